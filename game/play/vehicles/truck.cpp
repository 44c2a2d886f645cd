#include "game/play/vehicles/truck.h"

BW_DEFINE_TYPE(TRUCK, "TRUCK", nullptr, CAR::StaticType());

TRUCK::TRUCK(SCENE* scene) : CAR(scene) { kind = OBJECT_KIND_TRUCK; }

TRUCK::~TRUCK() = default;

int32_t TRUCK::Create(const char*, const char*, int32_t, int32_t, float, const RwMatrix*) { return 1; }

#include "game/play/vehicles/car.h"

BW_DEFINE_TYPE(CAR, "CAR", nullptr, VEHICLE::StaticType());

CAR::CAR(SCENE* scene) : VEHICLE(scene) { kind = OBJECT_KIND_CAR; }

CAR::~CAR() = default;

int32_t CAR::Create(const char*, const char*, int32_t, int32_t, float, const RwMatrix*) { return 1; }

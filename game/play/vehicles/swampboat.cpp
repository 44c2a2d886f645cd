#include "game/play/vehicles/swampboat.h"

BW_DEFINE_TYPE(SWAMPBOAT, "SWAMPBOAT", nullptr, VEHICLE::StaticType());

SWAMPBOAT::SWAMPBOAT(SCENE* scene) : VEHICLE(scene) { kind = OBJECT_KIND_SWAMPBOAT; }

SWAMPBOAT::~SWAMPBOAT() = default;

int32_t SWAMPBOAT::Create(const char*, const char*, int32_t, int32_t, float, const RwMatrix*) { return 1; }
void SWAMPBOAT::ResetToStart(int32_t) {}

#include "game/play/vehicles/truck.h"

BW_DEFINE_TYPE(TRUCK, "TRUCK", nullptr, CAR::StaticType());

TRUCK::TRUCK(SCENE* scene) : CAR(scene) { kind = OBJECT_KIND_TRUCK; }

TRUCK::~TRUCK() = default;

// The truck is a car with a catapult: it is built as one; the catapult comes later.
int32_t TRUCK::Create(const char* ignored, const char* folderPath, int32_t number, int32_t player, float trackFraction,
                      const RwMatrix* start) {
    return CAR::Create(ignored, folderPath, number, player, trackFraction, start);
}

void TRUCK::ShowCatapult(int32_t on) { catapultShown = on ? 1 : 0; }

#include "game/play/vehicles/vehicle.h"

BW_DEFINE_TYPE(VEHICLE, "VEHICLE", nullptr, OBJECT::StaticType());

VEHICLE::VEHICLE(SCENE* scene) : OBJECT(scene), handbrake(0), stepTime(0.0f) { kind = OBJECT_KIND_VEHICLE; }

VEHICLE::~VEHICLE() = default;

void VEHICLE::Throttle(float) {}
void VEHICLE::ReleaseThrottle() {}
void VEHICLE::ThrottleAxis(float) {}
void VEHICLE::Reverse(float) {}
void VEHICLE::ReleaseReverse() {}
void VEHICLE::ReverseAxis(float) {}
void VEHICLE::Brake(float) {}
void VEHICLE::ReleaseBrake() {}
void VEHICLE::Handbrake(float) {}
void VEHICLE::ReleaseHandbrake() {}
void VEHICLE::BrakeAxis(float) {}
void VEHICLE::Steer(float) {}
void VEHICLE::ReleaseSteer() {}
void VEHICLE::SteerAxis(float) {}
void VEHICLE::Boost() {}
void VEHICLE::ShiftDown() {}
void VEHICLE::ShiftUp() {}
int32_t VEHICLE::Create(const char*, const char*, int32_t, int32_t, float, const RwMatrix*) { return 0; }

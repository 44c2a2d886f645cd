// VehicleWheel: one wheel of a vehicle, found in the model by name; its rest position,
// radius and the ground it stands on.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class SCENE;
class VEHICLE;
struct RwAtomic;
struct RwFrame;

constexpr int32_t VEHICLE_WHEEL_COUNT = 4;  // left front, right front, left back, right back
constexpr float WHEEL_DEFAULT_RADIUS = 0.34f;

struct VehicleWheel {
    VEHICLE* owner = nullptr;
    RwFrame* parentFrame = nullptr;
    int32_t index = 0;
    SCENE* scene = nullptr;
    RwFrame* frame = nullptr;
    RwAtomic* atomic = nullptr;
    float radius = WHEEL_DEFAULT_RADIUS;
    uint32_t contact = 0;
    uint32_t contactPrev = 0;
    RwV3d restPos = {};
    int32_t surface = -1;
    int32_t material = -1;
    int32_t groundAlpha = 255;  // average vertex alpha of the ground triangle under the wheel
    RwMatrix worldMatrix = {};
    // State words of a display-only car's wheel, handed to the skid trails and replayed.
    uint32_t skid = 0;
    uint32_t spin = 0;
    uint32_t driftFlag = 0;

    explicit VehicleWheel(VEHICLE* vehicle);
    // Takes the wheel's atomic (null fails, logged), its rest position raised by the
    // height adjustment and its radius. 1, or 0.
    int32_t Create(RwAtomic* wheelAtomic, int32_t wheelIndex, int32_t flag, float heightAdjust);
};

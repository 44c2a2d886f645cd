// SPLINEOBJECT: the base of objects that ride a spline: the actor that rides it, the
// spline and the progress along it. No loader makes a plain one; subclasses (the
// dragonflies) bring their own create and update.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;
struct RwSpline;

class SPLINEOBJECT : public OBJECT {
public:
    Actor* actor;
    RwSpline* spline;
    float splineDistance;  // progress in control points, 0 up to splineLength
    float splineLength;    // the spline's number of control points
    RwV3d previousPosition;
    float speed;

    explicit SPLINEOBJECT(SCENE* scene);
    ~SPLINEOBJECT() override;

    BW_DECLARE_TYPE();

    // Frees the spline and the actor (with the model it owns). 1.
    int32_t Destroy() override;
};

#include "game/level/props/spline_object.h"

#include "engine/world/plugins/rw_spline.h"
#include "game/level/actor.h"

BW_DEFINE_TYPE(SPLINEOBJECT, "SPLINEOBJECT", nullptr, OBJECT::StaticType());

SPLINEOBJECT::SPLINEOBJECT(SCENE* owner)
    : OBJECT(owner),
      actor(nullptr),
      spline(nullptr),
      splineDistance(0.0f),
      splineLength(0.0f),
      previousPosition{0.0f, 0.0f, 0.0f},
      speed(1.0f) {}

SPLINEOBJECT::~SPLINEOBJECT() {
    // This class's own Destroy, whatever a subclass overrides: the subclass is gone.
    SPLINEOBJECT::Destroy();
    spline = nullptr;
    splineDistance = 0.0f;
    splineLength = 0.0f;
}

int32_t SPLINEOBJECT::Destroy() {
    if (spline) RwSplineDestroy(spline);
    spline = nullptr;
    // The actor owns the model: its deletion unloads it.
    delete actor;
    actor = nullptr;
    clump = nullptr;
    frame = nullptr;
    return 1;
}

/*
 * Binds a wheel to its atomic in the vehicle's model, taking its rest position, parent frame and
 * radius from there.
 */
#include "game/play/vehicles/vehicle_wheel.h"

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "game/level/props/prop_bounds.h"
#include "game/play/vehicles/vehicle.h"

VehicleWheel::VehicleWheel(VEHICLE* vehicle) : owner(vehicle) {}

int32_t VehicleWheel::Create(RwAtomic* wheelAtomic, int32_t wheelIndex, int32_t, float adjust) {
    Log("Creating wheel");
    index = wheelIndex;
    scene = owner ? owner->scene : nullptr;
    atomic = wheelAtomic;
    // On failure index, scene and atomic are already overwritten, while frame, restPos and radius
    // keep their earlier values.
    if (!atomic || !RwAtomicGetFrame(atomic)) {
        LogError("ERROR: Invalid Wheel Atomic %i/0", index);
        return 0;
    }
    frame = RwAtomicGetFrame(atomic);
    RwMatrix* m = RwFrameGetMatrix(frame);
    restPos = m->pos;
    // The raised position goes back into the frame too, so the model's wheel and restPos agree.
    if (adjust != 0.0f) {
        restPos.y += adjust;
        m->pos = restPos;
        FrameMatrixChanged(frame);
    }
    LogVector("Wheel Rest pos ", &restPos.x);
    LogVector("Wheel Axel ", &m->right.x);
    parentFrame = RwFrameGetParent(frame);
    // The world sphere brings the atomic's bounds up to date; the radius is the model's.
    RwAtomicGetWorldBoundingSphere(atomic);
    radius = atomic->boundingSphere.radius;
    return 1;
}

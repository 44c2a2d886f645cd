/*
 * Looks up the skinning hierarchy of a clump, plays animations on it and runs a morph on the
 * clump's first atomic. The hierarchy from the setup call is what the set and advance calls work
 * on; both normally end by posing it, so frames and skin follow the new time. The caller's done
 * flag links these two: the loop callback raises it and the advance call then stops stepping. The
 * morph calls are separate and keep their state in the atomic.
 */
#include "app/clump_animation.h"

#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"

namespace {

RwAnimInterpolator* SetDone(RwAnimInterpolator* interpolator, void* data) {
    *static_cast<int*>(data) = 1;
    return interpolator;
}

void Pose(RwHAnimHierarchy* hierarchy) {
    RwHAnimHierarchyAttach(hierarchy);
    RwHAnimHierarchyUpdateMatrices(hierarchy);
}

// Depth-first search below a frame; data is the hierarchy found so far.
RwFrame* FindHierarchy(RwFrame* frame, void* data) {
    auto* found = static_cast<RwHAnimHierarchy**>(data);
    *found = RwHAnimFrameGetHierarchy(frame);
    // Children are visited only while nothing is found, so a frame's own hierarchy wins over any
    // below it.
    if (*found == nullptr) RwFrameForAllChildren(frame, FindHierarchy, data);
    // Null ends the walk at this level, and the test repeats in each parent call. Without it the
    // next sibling would overwrite the hit in data.
    return *found == nullptr ? frame : nullptr;
}

RwAtomic* SetSkinHierarchy(RwAtomic* atomic, void* data) {
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry != nullptr && RwSkinGeometryGetSkin(geometry) != nullptr) {
        RwSkinAtomicSetHierarchy(atomic, static_cast<RwHAnimHierarchy*>(data));
    }
    return atomic;
}

// Clump walks that stop after the first atomic.
RwAtomic* SetupFirst(RwAtomic* atomic, void*) {
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    const RwInt32 targets = geometry != nullptr ? geometry->numMorphTargets : 0;
    // Each target past the first takes two entries, out and back: 3 targets give 2 * 3 - 2 = 4.
    // With one target there is nothing to swing to.
    if (targets > 1 && RwMorphGeometryCreateInterpolators(geometry, 2 * targets - 2) != nullptr) {
        for (RwInt32 k = 1; k < targets; ++k) {
            // With 3 targets: entry 0 goes 0 to 1 in 0.5 s, entry 1 back in 1 s, entry 2 goes 0 to
            // 2 in 1 s, entry 3 back in 1.5 s.
            RwMorphGeometrySetInterpolator(geometry, 2 * k - 2, 0, k, 0.5f * (float)k);
            RwMorphGeometrySetInterpolator(geometry, 2 * k - 1, k, 0, 0.5f * (float)(k + 1));
        }
        RwMorphAtomicSetCurrentInterpolator(atomic, 0);
    }
    return nullptr;
}

RwAtomic* AdvanceFirst(RwAtomic* atomic, void* data) {
    RwMorphAtomicAddTime(atomic, *static_cast<float*>(data));
    return nullptr;
}

}  // namespace

RwHAnimHierarchy* ClumpSetupSkinHierarchy(RwClump* clump) {
    RwFrame* root = RwClumpGetFrame(clump);
    if (root == nullptr) return nullptr;
    RwHAnimHierarchy* hierarchy = RwHAnimFrameGetHierarchy(root);
    // The child walk does not visit the root itself, hence the separate test before it.
    if (hierarchy == nullptr) RwFrameForAllChildren(root, FindHierarchy, &hierarchy);
    if (hierarchy == nullptr) return nullptr;
    RwClumpForAllAtomics(clump, SetSkinHierarchy, hierarchy);
    hierarchy->flags |= rwHANIMHIERARCHYUPDATEMODELLINGMATRICES | rwHANIMHIERARCHYUPDATELTMS;
    return hierarchy;
}

int HierarchySetAnimation(RwHAnimHierarchy* hierarchy, RwAnimAnimation* animation, int* doneFlag) {
    RwAnimInterpolator* interpolator = hierarchy->interpolator;
    RwAnimInterpolatorSetCurrentAnim(interpolator, animation);
    if (doneFlag != nullptr) RwAnimInterpolatorSetLoopCallback(interpolator, SetDone, doneFlag);
    Pose(hierarchy);
    return 1;
}

int HierarchyAdvanceAnimation(RwHAnimHierarchy* hierarchy, float dt, float speed, int* doneFlag) {
    // Nothing here clears the flag, so the caller must zero it before playing another animation
    // with it.
    if (doneFlag != nullptr && *doneFlag) return 1;
    RwAnimInterpolator* interpolator = hierarchy->interpolator;
    const float t = dt * speed;
    if (t < 0.0f) {
        RwAnimInterpolatorSubTime(interpolator, -t);
    } else if (interpolator->pNextFrame == nullptr) {
        // Not stepped yet: start the animation afresh at the time it should have reached.
        const float time = interpolator->currentTime + t;
        // Making the animation current again rewinds it to 0, so the target time is taken first:
        // at 0.2 s with a step of 0.1 s it resumes at 0.3 s.
        RwAnimInterpolatorSetCurrentAnim(interpolator, interpolator->pCurrentAnim);
        RwAnimInterpolatorSetCurrentTime(interpolator, time);
    } else {
        RwAnimInterpolatorAddTime(interpolator, t);
    }
    // The step itself may have raised the flag through SetDone. Returning before Pose keeps the
    // matrices of the previous call instead of showing the wrapped time.
    if (doneFlag != nullptr && *doneFlag) return 1;
    Pose(hierarchy);
    return 1;
}

void ClumpSetupMorphPingPong(RwClump* clump) { RwClumpForAllAtomics(clump, SetupFirst, nullptr); }

void ClumpAdvanceMorph(RwClump* clump, float dt) {
    if (dt > 0.0f) RwClumpForAllAtomics(clump, AdvanceFirst, &dt);
}

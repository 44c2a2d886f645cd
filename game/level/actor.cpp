/*
 * Runs one skinned character: its model, its animations, its physics ragdoll and the head and
 * weapon that can come off it. Load or LoadFromClump comes first, because Setup finds the bone
 * hierarchy that playback and AddRagdoll work on. Update then drives everything: it advances the
 * interpolators and rebuilds the bone matrices, while OnAnimEnd, called back from inside that
 * advance, only sets flags that Update acts on. Once the ragdoll is in a physics world, Update
 * leaves the animation alone and moves the head copy instead. Ownership varies by part: shared
 * models and animations are left to their owner, and a dropped weapon passes to its pickup.
 */
#include "game/level/actor.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/clump_animation.h"
#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/model_cache.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

namespace {

constexpr const char* DEFAULT_MODEL = "actor.dff";
// How the ragdoll and the thrown head join the kit's world.
constexpr int32_t PHYSICS_GROUP_ANY = -1;
constexpr uint32_t RAGDOLL_ADD_FLAGS = 1;
constexpr uint32_t HEAD_ADD_FLAGS = 0;
// Bits of the ragdoll's flag word: cleared when it is built, set when it takes over.
constexpr uint32_t RAGDOLL_FLAG_BUILT_CLEARED = 0x10;
constexpr uint32_t RAGDOLL_FLAG_TAKEN_OVER = 0x10000;
constexpr float PART_RESTITUTION = 0.5f;
constexpr float PART_FRICTION = 0.1f;
constexpr float HEAD_MASS = 1.0f;
constexpr float HEAD_DAMPING = 0.5f;
// The head copy sits this far along the neck body's right axis.
constexpr float HEAD_OFFSET = 0.25f;
// A dropped weapon lies this far above the actor's origin.
constexpr float WEAPON_DROP_HEIGHT = 0.5f;
// Joint attachment points further apart than this (squared) are pulled together.
constexpr float JOINT_GAP_SQ = 0.01f;
// The ragdoll body the head follows and forces push.
constexpr int32_t RAGDOLL_NECK_BODY = 1;

// The order is a priority, and the callers of FirstNamed pass the length 3 by hand, so a name
// added to either list needs those calls changed too.
const char* const HEAD_NAMES[] = {"head", "head01", "head03"};
const char* const WEAPON_NAMES[] = {"gun", "rifle", "sword"};

// The outer loop runs over the names, not the atomics, so an earlier name wins wherever it sits in
// the model: with both "head01" and "head" present, "head" is returned. Null when no name matches.
RwAtomic* FirstNamed(RwClump* clump, const char* const* names, int count) {
    for (int i = 0; i < count; ++i)
        if (RwAtomic* atomic = FindAtomicByUserData(clump, names[i])) return atomic;
    return nullptr;
}

// Returning the atomic keeps RwClumpForAllAtomics going; a null return would end the walk before
// the remaining atomics got their flags.
RwAtomic* SetFlagsCB(RwAtomic* atomic, void* data) {
    RwAtomicSetFlags(atomic, *static_cast<uint8_t*>(data));
    return atomic;
}

// Showing a model leaves out the atomic that carries its physics body: that proxy is
// the body's shape, never drawn (its owner gave it its flags).
RwAtomic* ShowFlagsCB(RwAtomic* atomic, void* data) {
    if (!RwpAtomicGetBody(atomic)) RwAtomicSetFlags(atomic, *static_cast<uint8_t*>(data));
    return atomic;
}

void SetFlags(RwAtomic* atomic, uint8_t flags) {
    if (atomic) RwAtomicSetFlags(atomic, flags);
}

// The physics world, as opposed to the render world that MainWorld gives. It is looked up at each
// use and is null without a scene or a universe, so callers test it first.
RwpWorld* KitWorld(SCENE* scene) { return scene && scene->universe ? RwpUniverseGetWorld(scene->universe) : nullptr; }

RwWorld* MainWorld(SCENE* scene) { return scene ? scene->world : nullptr; }

// Asks the atomic for its world instead of using the scene's, so it works for an atomic in another
// world and does nothing for one that is in none.
void TakeOutOfWorld(RwAtomic* atomic) {
    if (!atomic) return;
    if (RwWorld* world = RwAtomicGetWorld(atomic)) RwWorldRemoveAtomic(world, atomic);
}

// The frame is detached, not destroyed, because it can belong to the caller or to a skeleton. The
// caller's pointer is cleared through the reference, so a second call does nothing.
void DestroyAtomicAlone(RwAtomic*& atomic) {
    if (!atomic) return;
    TakeOutOfWorld(atomic);
    RwAtomicSetFrame(atomic, nullptr);
    RwAtomicDestroy(atomic);
    atomic = nullptr;
}

void DestroyFrame(RwFrame*& frame) {
    if (!frame) return;
    RwFrameDestroy(frame);
    frame = nullptr;
}

// Parent index of every node from the push and pop flags, in node order: a node's parent
// is the node before it unless that one popped, in which case it comes off a stack where
// push nodes leave their own parent (so that their next sibling finds it).
std::vector<int32_t> NodeParents(const RwHAnimHierarchy* hierarchy) {
    // Entry 0, the root, keeps 0 as its own parent, so a root cannot be told from a child of the
    // root by this value alone.
    const int32_t n = hierarchy->numNodes;
    std::vector<int32_t> parents(static_cast<size_t>(n), 0);
    std::vector<int32_t> stack;
    for (int32_t i = 1; i < n; ++i) {
        const int32_t before = i - 1;
        const uint32_t flags = hierarchy->pNodeInfo[before].flags;
        // The push is handled before the pop, so a node with both flags stores its own parent and
        // takes it straight back, which makes the next node its sibling. Example with node 1
        // pushing and node 2 popping: node 1 gets parent 0, node 2 gets parent 1, and node 3 takes
        // the stored 0, giving {0, 0, 1, 0}.
        if (flags & rwHANIMPUSHPARENTMATRIX) stack.push_back(parents[static_cast<size_t>(before)]);
        int32_t parent = before;
        if (flags & rwHANIMPOPPARENTMATRIX) {
            // A pop with nothing stored falls back to the root instead of reading an empty stack.
            parent = stack.empty() ? 0 : stack.back();
            if (!stack.empty()) stack.pop_back();
        }
        parents[static_cast<size_t>(i)] = parent;
    }
    return parents;
}

// An animation goes back to the model cache when it came from there, else it is freed.
void DropAnim(RwAnimAnimation* animation) {
    if (animation && !ModelCacheReleaseAnim(animation)) RwFree(animation);
}

}  // namespace

// Null for a null clump or one without atomics, since the callback then never runs and the
// starting value stays.
RwAtomic* GetFirstAtomic(RwClump* clump) {
    RwAtomic* first = nullptr;
    if (clump)
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void* data) -> RwAtomic* {
                *static_cast<RwAtomic**>(data) = atomic;
                // Null stops the walk after the first atomic; otherwise the last one would be
                // returned.
                return nullptr;
            },
            &first);
    return first;
}

Actor::Actor(SCENE* owner) : scene(owner) {}

// Unload comes before the final frees because it walks the animation list to release its entries;
// freeing the list first would lose them. The ragdoll goes only after the joint has been released.
Actor::~Actor() {
    ReleaseJoint();
    Unload();
    DestroyHead();
    // A ragdoll that never joined the world, or was left there, goes with the actor.
    if (ragdoll) {
        RwpRagdollDestroy(ragdoll);
        ragdoll = nullptr;
    }
    DestroyFrame(weaponDropFrame);
    if (talkingHeadAnim) RwDMorphAnimationDestroy(talkingHeadAnim);
    talkingHeadAnim = nullptr;
    anims.Free();
    extraAnims.Free();
}

// The copy is destroyed before its frame, so that no atomic is left attached to a frame that is
// gone. Each pointer is cleared, so calling this without a head, or twice, has no effect.
void Actor::DestroyHead() {
    if (headBody) {
        RwpBodyDestroy(headBody);
        headBody = nullptr;
    }
    DestroyAtomicAlone(headCopy);
    DestroyFrame(headCopyFrame);
}

// Shared last step of both load methods. On failure it returns 0 and leaves the clump to the
// caller, because only the caller knows whether it may be destroyed.
int32_t Actor::Setup() {
    hierarchy = ClumpSetupSkinHierarchy(clump);
    if (!hierarchy) {
        LogError("Actor %s%s has no animation hierarchy", folder, fileName);
        return 0;
    }
    RwHAnimHierarchyAttach(hierarchy);
    queuedAnim = ACTOR_NO_QUEUED_ANIM;
    queuedReady = 0;
    ResetPlayFlags();
    playingBase = 0;
    blending = 0;
    return 1;
}

// The folder and file name are joined without a separator, so the folder must end in one. The
// folder is kept, because AddAnim and AddRagdoll build their paths from it. A model already held
// must be unloaded first, since the clump pointer is simply overwritten.
int32_t Actor::Load(const char* modelFolder, const char* file) {
    std::snprintf(folder, sizeof(folder), "%s", modelFolder ? modelFolder : "");
    std::snprintf(fileName, sizeof(fileName), "%s", file ? file : DEFAULT_MODEL);
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s", folder, fileName);
    Log("Loading Actor %s", path);
    RwClump* model = ModelCacheLoadClump(path);
    if (!model) return 0;
    clump = model;
    sharedClump = 0;
    if (!Setup()) {
        // A model without a skeleton cannot be animated: it is not kept.
        RwClumpDestroy(clump);
        clump = nullptr;
        return 0;
    }
    return 1;
}

// The model stays the caller's: sharedClump makes Unload take it out of its world without
// destroying it, and a failed Setup merely forgets the pointer. The file name is set to the
// default, as no file is read here, and serves only for log messages.
int32_t Actor::LoadFromClump(const char* modelFolder, RwClump* model) {
    std::snprintf(folder, sizeof(folder), "%s", modelFolder ? modelFolder : "");
    std::snprintf(fileName, sizeof(fileName), "%s", DEFAULT_MODEL);
    if (!model) return 0;
    clump = model;
    sharedClump = 1;
    if (!Setup()) {
        clump = nullptr;
        return 0;
    }
    return 1;
}

// The head copy is a clone outside the clump, so it has to be taken out of the world separately;
// it stays allocated until DestroyHead.
void Actor::Unload() {
    TakeOutOfWorld(headCopy);
    if (clump) {
        // A clump has to leave its world before it is destroyed, or the world would keep links to
        // freed atomics. A shared clump leaves as well, but lives on.
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        if (!sharedClump) RwClumpDestroy(clump);
        clump = nullptr;
        hierarchy = nullptr;
        // The parts went with the model.
        holsterAtomic = eyeLeftAtomic = eyeRightAtomic = nullptr;
        headAtomic = weaponAtomic = talkingHeadAtomic = nullptr;
        headFrame = weaponFrame = nullptr;
    }
    // With shared animations only the list itself is freed below; the animations in it belong to
    // someone else.
    if (!sharedAnims) {
        DropAnim(baseAnim);
        for (int i = 0; i < anims.count; ++i)
            DropAnim(anims.data[i]);
    }
    baseAnim = nullptr;
    currentAnim = nullptr;
    anims.Free();
    visible = inWorld = active = playingBase = 0;
}

// The world test keeps a clump from being added twice. Without a model or a render world nothing
// happens and inWorld keeps its value.
void Actor::AddToWorld() {
    if (!clump || !MainWorld(scene)) return;
    if (!RwClumpGetWorld(clump)) RwWorldAddClump(MainWorld(scene), clump);
    inWorld = 1;
}

void Actor::RemoveFromWorld() {
    if (clump)
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    inWorld = 0;
}

// One flag value goes to all atomics without a physics body, so calls that hide a single part,
// such as ShowWeapon(0), have to come after this one.
void Actor::Show(int32_t collidable) {
    uint8_t flags = collidable ? ACTOR_ATOMIC_RENDER_COLLIDE : ACTOR_ATOMIC_RENDER;
    if (clump) RwClumpForAllAtomics(clump, ShowFlagsCB, &flags);
    visible = 1;
}

void Actor::Hide() {
    uint8_t flags = ACTOR_ATOMIC_HIDDEN;
    if (clump) RwClumpForAllAtomics(clump, SetFlagsCB, &flags);
    visible = 0;
}

void Actor::SetTransform(const RwMatrix* matrix) {
    if (!clump || !matrix) return;
    RwFrame* frame = RwClumpGetFrame(clump);
    if (!frame) return;
    *RwFrameGetMatrix(frame) = *matrix;
    // The matrix was written directly, so the frame must be told; without this the world matrices
    // of it and its children would stay at the old place.
    RwFrameMarkDirty(frame);
}

void Actor::SetActive(int32_t on) { active = on; }

void Actor::ShowWeapon(int32_t on) {
    if (!weaponAtomic) return;
    RwAtomicSetFlags(weaponAtomic, on ? ACTOR_ATOMIC_RENDER : ACTOR_ATOMIC_HIDDEN);
    weaponShown = on ? 1 : 0;
}

void Actor::ReleaseBone(RwFrame* frame) {
    // The node is found by its id; a frame that is no node of this skeleton is left alone.
    if (!hierarchy || !frame) return;
    const RwInt32 id = RwHAnimFrameGetID(frame);
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        if (hierarchy->pNodeInfo[i].nodeID == id) {
            RwHAnimHierarchyClearNodeFrame(hierarchy, i);
            return;
        }
    }
}

// Animation.

RwAnimAnimation* Actor::AnimAt(int32_t index) const {
    // The base animation lives outside the list and has an index of its own, so it is tested
    // before the range check. Any other index outside 0 to count - 1 gives null, which the callers
    // treat as failure.
    if (index == ACTOR_BASE_ANIM) return baseAnim;
    if (index < 0 || index >= anims.count) return nullptr;
    return anims.data[index];
}

void Actor::ResetPlayFlags() { loop = holdLast = holdFirst = heldLast = heldFirst = reverse = 0; }

void Actor::UpdateMatrices() {
    if (hierarchy) RwHAnimHierarchyUpdateMatrices(hierarchy);
}

// The animation is appended, so the first one added has index 0, the next 1. If the list cannot
// take it, it is released again here, since nobody else would hold it.
int32_t Actor::AddAnim(const char* file) {
    if (animLocked || !file) return 0;
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s", folder, file);
    RwAnimAnimation* animation = ModelCacheLoadAnim(path);
    if (!animation) {
        Log("Could not load Anim %s", path);
        return 0;
    }
    if (!anims.Add(&animation)) {
        DropAnim(animation);
        return 0;
    }
    Log("Added Anim %s", path);
    return 1;
}

// Ends any blend and starts the animation with all play flags cleared, so it runs forward and does
// not loop. SetLoop, HoldLastFrame and the like must therefore be called after it. A bad index
// returns 0 and leaves the current animation running.
int32_t Actor::PlayAnim(int32_t index) {
    if (animLocked || !hierarchy) return 0;
    RwAnimAnimation* animation = AnimAt(index);
    if (!animation) return 0;
    currentAnim = animation;
    blendSourceAnim = blendTargetAnim = nullptr;
    blending = 0;
    RwAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, animation);
    // The callback receives this actor as its data, which is how the static OnAnimEnd reaches the
    // flags.
    RwAnimInterpolatorSetLoopCallback(hierarchy->interpolator, OnAnimEnd, this);
    UpdateMatrices();
    playingBase = 0;
    ResetPlayFlags();
    currentAnimIndex = index;
    return 1;
}

// Unlike PlayAnim, this sets the loop flag itself, so the base animation needs no SetLoop call.
int32_t Actor::PlayBaseAnim() {
    if (animLocked || !baseAnim || !hierarchy) return 0;
    currentAnim = baseAnim;
    RwAnimInterpolatorSetCurrentAnim(hierarchy->interpolator, baseAnim);
    RwAnimInterpolatorSetLoopCallback(hierarchy->interpolator, OnAnimEnd, this);
    UpdateMatrices();
    holdLast = holdFirst = heldLast = heldFirst = reverse = 0;
    playingBase = 1;
    loop = 1;
    currentAnimIndex = ACTOR_BASE_ANIM;
    return 1;
}

// Sets only the first half of a blend; blending is switched on by SetBlendTarget. The play flags
// are cleared here, so flags meant for the blend have to be set afterwards.
int32_t Actor::SetBlendSource(int32_t index) {
    if (animLocked || !blendSource) return 0;
    RwAnimAnimation* animation = AnimAt(index);
    if (!animation) return 0;
    blendSourceAnim = animation;
    RwAnimInterpolatorSetCurrentAnim(blendSource->interpolator, animation);
    playingBase = 0;
    ResetPlayFlags();
    return 1;
}

int32_t Actor::SetBlendTarget(int32_t index) {
    if (animLocked || !blendTarget) return 0;
    RwAnimAnimation* animation = AnimAt(index);
    if (!animation) return 0;
    blendTargetAnim = animation;
    RwAnimInterpolatorSetCurrentAnim(blendTarget->interpolator, animation);
    // From now on Update feeds the main interpolator from the two blend interpolators instead of
    // from currentAnim, until PlayAnim clears this flag.
    blending = 1;
    return 1;
}

// Turns the animation into differences from its own pose at time 0, the form that can be added
// onto another animation. The change is permanent for this actor.
int32_t Actor::SetPoseFromAnim(int32_t index) {
    if (animLocked || !hierarchy) return 0;
    RwAnimAnimation* animation = AnimAt(index);
    if (!animation) return 0;
    // The pose is made in place: an animation shared with other actors through the model
    // cache is first swapped for a copy of this actor's own.
    if (const char* path = ModelCacheAnimPath(animation)) {
        RwAnimAnimation* own = RwAnimAnimationRead(path);
        // Returning here, before any pointer has changed, leaves the actor on the shared animation
        // when the copy cannot be read.
        if (!own) return 0;
        if (index == ACTOR_BASE_ANIM)
            baseAnim = own;
        else
            anims.data[index] = own;
        // Every pointer and interpolator that still uses the shared animation must move to the
        // copy before DropAnim, which may free the shared one.
        for (RwAnimAnimation** user : {&currentAnim, &blendSourceAnim, &blendTargetAnim})
            if (*user == animation) *user = own;
        for (RwHAnimHierarchy* h : {hierarchy, blendSource, blendTarget})
            if (h && h->interpolator->pCurrentAnim == animation) RwAnimInterpolatorSetCurrentAnim(h->interpolator, own);
        DropAnim(animation);
        animation = own;
    }
    return RwAnimAnimationMakeDelta(animation, hierarchy->numNodes, 0.0f) ? 1 : 0;
}

void Actor::SetLoop(int32_t on) { loop = on; }

// heldLast starts at 0, so the animation still plays to its end; OnAnimEnd then sets it and Update
// pins the clock to the duration.
void Actor::HoldLastFrame() {
    holdLast = 1;
    heldLast = 0;
    loop = 0;
}

// Played forward, the first frame is held at once. In reverse, heldFirst stays 0 until OnAnimEnd
// reports that the start was reached. PlayReverse(1) clears these flags, so it has to be called
// before this method.
void Actor::HoldFirstFrame() {
    holdFirst = 1;
    loop = 0;
    heldFirst = reverse ? 0 : 1;
}

// The clock is not moved: playback runs back from wherever it stands. Without clearQueue, a queued
// animation and the hold flags stay in force.
void Actor::PlayReverse(int32_t clearQueue) {
    reverse = 1;
    if (clearQueue) {
        queuedAnim = ACTOR_NO_QUEUED_ANIM;
        queuedReady = 0;
        holdLast = holdFirst = heldLast = heldFirst = loop = 0;
    }
}

void Actor::PlayForward() {
    queuedAnim = ACTOR_NO_QUEUED_ANIM;
    queuedReady = 0;
    holdLast = holdFirst = heldLast = heldFirst = loop = 0;
    reverse = 0;
}

// The fraction is of the whole duration: 0.25 of a 4 second animation sets the clock to 1 second.
// It is not clamped, so callers should stay within 0 to 1.
void Actor::SetAnimPosition(float fraction) {
    if (!hierarchy || !currentAnim) return;
    RwAnimInterpolatorSetCurrentTime(hierarchy->interpolator, fraction * currentAnim->duration);
    UpdateMatrices();
}

float Actor::GetAnimDuration() const { return currentAnim ? currentAnim->duration : 0.0f; }

float Actor::GetAnimTime() const { return currentAnim && hierarchy ? hierarchy->interpolator->currentTime : 0.0f; }

// Runs inside the interpolator's time step, so it changes flags only and leaves switching
// animations to Update. animEnded stays 1 only for a plain end: a hold that takes effect, or a
// queued animation, sets it back to 0.
RwAnimInterpolator* Actor::OnAnimEnd(RwAnimInterpolator* interpolator, void* data) {
    auto* actor = static_cast<Actor*>(data);
    actor->animEnded = 1;
    if (!actor->reverse && actor->holdLast) {
        actor->heldLast = 1;
        actor->animEnded = 0;
    }
    if (actor->reverse && actor->holdFirst) {
        actor->heldFirst = 1;
        actor->animEnded = 0;
    }
    if (actor->queuedAnim != ACTOR_NO_QUEUED_ANIM) {
        actor->queuedReady = 1;
        actor->animEnded = 0;
    }
    return interpolator;
}

int32_t Actor::Update(float dt) {
    // Ragdoll mode: while the ragdoll is in the world it owns the pose, simulating for its
    // first seconds and frozen after; the animation is not applied over it.
    if (RagdollInWorld()) {
        if (RagdollEnabled()) {
            ragdollTime += dt;
            // The object is disabled but not removed, so RagdollInWorld stays true and the
            // animation does not take the pose back.
            if (ragdollTime >= ACTOR_RAGDOLL_SECONDS) RwpWorldEnableObject(ragdoll->world, ragdoll, 0);
            FixRagdollJoints();
        }
        if (headAttached && headCopyFrame) PlaceHeadCopy();
        return 1;
    }
    if (animLocked || !hierarchy) return 1;
    // Cleared before the clocks move, so after an animated update it tells only of an end reached
    // in that update.
    animEnded = 0;
    RwAnimInterpolator* main = hierarchy->interpolator;
    if (blending && blendSource && blendTarget) {
        // Both clocks advance by the same dt before their poses are summed into the main
        // interpolator. A sum, unlike a mix, makes sense when one side holds differences, as
        // SetPoseFromAnim produces.
        RwAnimInterpolatorAddTime(blendSource->interpolator, dt);
        RwAnimInterpolatorAddTime(blendTarget->interpolator, dt);
        RwAnimInterpolatorAddTogether(main, blendSource->interpolator, blendTarget->interpolator);
        UpdateMatrices();
    } else if (currentAnim && reverse) {
        if (heldFirst) {
            RwAnimInterpolatorSetCurrentTime(main, 0.0f);
        } else {
            RwAnimInterpolatorSubTime(main, dt);
            // heldFirst is tested again because OnAnimEnd may have set it during the step just
            // made; the clock is then put exactly on the start instead of where the step left it.
            if (heldFirst) RwAnimInterpolatorSetCurrentTime(main, 0.0f);
        }
        UpdateMatrices();
    } else if (currentAnim) {
        if (heldLast) {
            RwAnimInterpolatorSetCurrentTime(main, currentAnim->duration);
            UpdateMatrices();
        } else if (heldFirst) {
            RwAnimInterpolatorSetCurrentTime(main, 0.0f);
            UpdateMatrices();
        } else if (main->pNextFrame == nullptr && main->currentTime >= currentAnim->duration) {
            // Out of key frames: only a looping animation keeps its clock running.
            if (loop) main->currentTime += dt;
        } else {
            RwAnimInterpolatorAddTime(main, dt);
            // The same second test for the other end: OnAnimEnd may have set heldLast during this
            // step.
            if (heldLast) RwAnimInterpolatorSetCurrentTime(main, currentAnim->duration);
            UpdateMatrices();
        }
    }
    // The queued index is played only now, after the interpolator has finished its step.
    // PlayForward empties the queue but also clears loop, so loop is set after it. If the index is
    // bad, PlayAnim changes nothing and the current animation restarts as a loop.
    if (queuedReady) {
        const int32_t next = queuedAnim;
        queuedReady = 0;
        PlayAnim(next);
        PlayForward();
        loop = 1;
        if (hierarchy) RwAnimInterpolatorSetCurrentTime(main, 0.0f);
        UpdateMatrices();
    }
    if (talkingHeadOn) UpdateTalkingHead(dt);
    return 1;
}

// Ragdoll, head and weapon.

int32_t Actor::RagdollEnabled() const { return ragdoll && ragdoll->world && ragdoll->enabled ? 1 : 0; }

int32_t Actor::RagdollInWorld() const { return ragdoll && ragdoll->world ? 1 : 0; }

// An actor takes one ragdoll, so a second call returns 0. A file that cannot be opened fails
// without an error message, while one that opens but cannot be read is logged.
int32_t Actor::AddRagdoll(const char* file, int32_t addToWorld) {
    if (!file || !clump || !hierarchy || ragdoll) return 0;
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s", folder, file);
    int32_t opened = 0;
    RwRagdollDef* def = ModelCacheLoadRagdollDef(path, &opened);
    if (!opened) return 0;
    if (!def) {
        LogError("Could not read ragdoll %s", path);
        return 0;
    }

    // Ids and parents are both in node order, so entry i of each describes the same bone when the
    // bodies are matched to the skeleton.
    std::vector<uint32_t> ids(static_cast<size_t>(hierarchy->numNodes));
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        ids[static_cast<size_t>(i)] = (uint32_t)hierarchy->pNodeInfo[i].nodeID;
    const std::vector<int32_t> parents = NodeParents(hierarchy);
    RwRagdollDefMapBodiesToBones(def, ids.data(), parents.data(), (uint32_t)hierarchy->numNodes);

    // The parts bounce little and slide easily.
    for (uint16_t i = 0; i < def->numBodies && i < rwpRAGDOLLMAXBODIES; ++i) {
        if (RwpVolume* volume = def->bodies ? def->bodies[i].volume : nullptr) {
            RwpVolumeSetRestitution(volume, PART_RESTITUTION);
            RwpVolumeSetFriction(volume, PART_FRICTION);
        }
    }
    ragdoll = RwpRagdollCreate(def);
    // The ragdoll holds its own reference when it was made.
    if (RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
    if (!ragdoll) {
        LogError("Could not create ragdoll %s", path);
        return 0;
    }
    // The hierarchy frame first, so that the bodies start at the bones' world poses.
    RwpRagdollSetHierarchy(ragdoll, reinterpret_cast<const RwpMatrix*>(RwFrameGetLTM(RwClumpGetFrame(clump))));
    // The ragdoll is given the hierarchy's own matrix array, not a copy. The casts here rely on
    // RwMatrix and RwpMatrix having the same layout.
    RwpRagdollSetBoneMatrices(ragdoll, reinterpret_cast<RwpMatrix*>(RwHAnimHierarchyGetMatrixArray(hierarchy)));
    ragdoll->flags &= ~RAGDOLL_FLAG_BUILT_CLEARED;
    if (addToWorld) AddRagdollToWorld();

    headAtomic = FirstNamed(clump, HEAD_NAMES, 3);
    if (headAtomic) {
        // The head's body is a sphere of the head's bounding radius, or 0.5 when there is no
        // geometry or the radius is zero. It is created only if its mass could be computed, so
        // headBody may stay null and later code tests it.
        RwpBodyDef* headDef = RwpBodyDefCreate();
        if (headDef) {
            RwGeometry* geometry = RwAtomicGetGeometry(headAtomic);
            const float radius = geometry ? geometry->morphTarget[0].boundingSphere.radius : 0.0f;
            headVolume = &headDef->volume;
            RwpSphereInit(headVolume, radius > 0.0f ? radius : HEAD_DAMPING);
            RwpVolumeSetRestitution(headVolume, PART_RESTITUTION);
            RwpVolumeSetFriction(headVolume, PART_FRICTION);
            headDef->damping[0] = headDef->damping[1] = HEAD_DAMPING;
            if (RwpBodyDefComputeMass(headDef, HEAD_MASS, 0)) headBody = RwpBodyCreate(headDef);
            // The body keeps its own copy of the shape.
            headVolume = nullptr;
            RwpBodyDefRelease(headDef);
        }
        headFrame = RwAtomicGetFrame(headAtomic);
        headCopyFrame = RwFrameCreate();
        headCopy = RwAtomicClone(headAtomic);
        if (headCopy) {
            // The clone is cut loose from the skeleton so that its own frame places it; otherwise
            // the bones would go on moving it.
            RwSkinAtomicSetHierarchy(headCopy, nullptr);
            RwAtomicSetFrame(headCopy, headCopyFrame);
        }
        eyeLeftAtomic = FindAtomicByUserData(clump, "eyel");
        eyeRightAtomic = FindAtomicByUserData(clump, "eyer");
    }
    weaponAtomic = FirstNamed(clump, WEAPON_NAMES, 3);
    if (weaponAtomic) {
        weaponShown = 1;
        weaponFrame = RwAtomicGetFrame(weaponAtomic);
        if (!weaponDropFrame) weaponDropFrame = RwFrameCreate();
    }
    holsterAtomic = FindAtomicByUserData(clump, "holster");
    return 1;
}

// Adding is enough to stop the animation, since Update tests RagdollInWorld; the simulation is
// switched on separately by SetRagdoll. Success is read from the ragdoll's world pointer, so a
// ragdoll that was already in a world also returns 1.
int32_t Actor::AddRagdollToWorld() {
    RwpWorld* world = KitWorld(scene);
    if (!ragdoll || !world) return 0;
    if (!ragdoll->world) RwpWorldAddObject(world, ragdoll, PHYSICS_GROUP_ANY, RAGDOLL_ADD_FLAGS);
    return ragdoll->world ? 1 : 0;
}

// Either of the two can be the visible one, depending on AddTalkingHead, so both are hidden and
// SetFlags skips a missing one.
void Actor::HideHead() {
    SetFlags(headAtomic, ACTOR_ATOMIC_HIDDEN);
    SetFlags(talkingHeadAtomic, ACTOR_ATOMIC_HIDDEN);
}

// The rotation comes from the actor's model and only the position from the neck. Example: a neck
// at (2, 1, 0) whose right axis is (0, 1, 0) puts the head at (2, 1.25, 0). Without a neck body
// the copy sits at the model's origin.
void Actor::PlaceHeadCopy() {
    if (!ragdoll || !headCopyFrame || !clump) return;
    const RwpMatrix* neck = RwpObjectGetBodyMatrix(ragdoll, RAGDOLL_NECK_BODY);
    RwMatrix* m = RwFrameGetMatrix(headCopyFrame);
    *m = *RwFrameGetMatrix(RwClumpGetFrame(clump));
    if (neck) {
        m->pos.x = neck->pos.x + HEAD_OFFSET * neck->right.x;
        m->pos.y = neck->pos.y + HEAD_OFFSET * neck->right.y;
        m->pos.z = neck->pos.z + HEAD_OFFSET * neck->right.z;
    }
    RwFrameMarkDirty(headCopyFrame);
}

// Returns 0 when there is no ragdoll or it cannot be put into a physics world. The throwHead and
// dropWeapon arguments are read only when turning on.
int32_t Actor::SetRagdoll(int32_t on, int32_t throwHead, int32_t dropWeapon) {
    if (!ragdoll) return 0;
    if (!on) {
        if (!RagdollEnabled()) return 1;
        // Kept in a local because the ragdoll's own world pointer cannot be relied on once it has
        // been removed.
        RwpWorld* world = ragdoll->world;
        RwpWorldSetObjectActive(world, ragdoll, 0);
        RwpWorldSleepObject(world, ragdoll);
        RwpWorldRemoveObject(world, ragdoll);
        if (headCopy && headAttached) {
            TakeOutOfWorld(headCopy);
            // Restores the split that AddTalkingHead made: the original head collides unseen while
            // the talking head is drawn. Without a talking head the original does both.
            if (talkingHeadAtomic) {
                SetFlags(headAtomic, ACTOR_ATOMIC_COLLIDE);
                SetFlags(talkingHeadAtomic, ACTOR_ATOMIC_RENDER);
            } else {
                SetFlags(headAtomic, ACTOR_ATOMIC_RENDER_COLLIDE);
            }
        }
        if (weaponAtomic) {
            RwAtomicSetFlags(weaponAtomic, ACTOR_ATOMIC_RENDER);
            weaponHeld = 1;
        }
        SetFlags(eyeLeftAtomic, ACTOR_ATOMIC_RENDER);
        SetFlags(eyeRightAtomic, ACTOR_ATOMIC_RENDER);
        return 1;
    }
    if (RagdollEnabled()) return 1;
    if (!AddRagdollToWorld()) return 0;
    RwpWorld* world = ragdoll->world;
    RwpWorldSetObjectActive(world, ragdoll, 1);
    RwpWorldWakeObject(world, ragdoll);
    RwpWorldEnableObject(world, ragdoll, 1);
    // Restarts the simulation period that Update counts up to ACTOR_RAGDOLL_SECONDS.
    ragdollTime = 0.0f;
    ragdoll->flags |= RAGDOLL_FLAG_TAKEN_OVER;
    if (throwHead) {
        DetachHead();
    } else if (headAtomic && headCopy && headAttached) {
        HideHead();
        PlaceHeadCopy();
        if (MainWorld(scene) && !RwAtomicGetWorld(headCopy)) RwWorldAddAtomic(MainWorld(scene), headCopy);
        headAttached = 1;
    }
    if (weaponAtomic) {
        if (dropWeapon) {
            DropWeapon();
        } else {
            RwAtomicSetFlags(weaponAtomic, ACTOR_ATOMIC_HIDDEN);
            weaponHeld = 1;
        }
    }
    SetFlags(eyeLeftAtomic, ACTOR_ATOMIC_HIDDEN);
    SetFlags(eyeRightAtomic, ACTOR_ATOMIC_HIDDEN);
    return 1;
}

// Moves the weapon from the skeleton to a frame of its own and hands both to a new pickup. Its x
// and z come from the hand, its height from the actor: a weapon at (3, 1.4, -2) on an actor whose
// origin is at height 0 lands at (3, 0.5, -2).
void Actor::DropWeapon() {
    RwAtomic* weapon = weaponAtomic;
    const RwV3d at = weaponFrame ? RwFrameGetLTM(weaponFrame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
    const float height = RwFrameGetLTM(RwClumpGetFrame(clump))->pos.y + WEAPON_DROP_HEIGHT;
    // The skin link, the world and the clump are each given up before the new frame is set. An
    // atomic left in the clump would be destroyed with the model while the pickup still used it.
    RwSkinAtomicSetHierarchy(weapon, nullptr);
    TakeOutOfWorld(weapon);
    RwClumpRemoveAtomic(clump, weapon);
    if (!weaponDropFrame) weaponDropFrame = RwFrameCreate();
    RwFrame* frame = weaponDropFrame;
    RwFrameSetIdentity(frame);
    RwFrameGetMatrix(frame)->pos = {at.x, height, at.z};
    RwFrameMarkDirty(frame);
    RwAtomicSetFrame(weapon, frame);
    // From here the pickup owns the weapon's atomic and its frame.
    weaponAtomic = nullptr;
    weaponDropFrame = nullptr;
    weaponFrame = nullptr;
    weaponShown = 0;
    weaponHeld = 0;
    OBJECT* pickup = LevelLinkCreatePickupAt(scene, weapon, weaponPickupKind);
    if (pickup) {
        pickup->kind = OBJECT_KIND_PICKUP;
    } else {
        LogError("Actor %s%s: the dropped weapon has no pickup", folder, fileName);
        // No pickup took ownership and the members are already cleared, so the weapon and its
        // frame must be destroyed here or they would leak.
        RwAtomicSetFrame(weapon, nullptr);
        RwAtomicDestroy(weapon);
        RwFrameDestroy(frame);
    }
    SetFlags(holsterAtomic, ACTOR_ATOMIC_HIDDEN);
}

// Swaps the drawn head for the copy at the same world pose, then gives the copy a physics body
// when there is one. Without a body or a physics world the copy just stays where it was placed.
void Actor::DetachHead() {
    if (!headAtomic || !headCopy) return;
    HideHead();
    *RwFrameGetMatrix(headCopyFrame) = *RwFrameGetLTM(headFrame);
    RwFrameMarkDirty(headCopyFrame);
    if (MainWorld(scene) && !RwAtomicGetWorld(headCopy)) RwWorldAddAtomic(MainWorld(scene), headCopy);
    RwpWorld* world = KitWorld(scene);
    if (headBody && world) {
        RwpAtomicSetBody(headCopy, headBody);
        if (!headBody->world) RwpWorldAddObject(world, headBody, PHYSICS_GROUP_ANY, HEAD_ADD_FLAGS);
        RwpWorldSetObjectActive(world, headBody, 1);
        RwpWorldWakeObject(world, headBody);
        RwpWorldEnableObject(world, headBody, 1);
        RwpBodySetMatrix(headBody, reinterpret_cast<RwpMatrix*>(RwFrameGetLTM(headFrame)));
        RwpBodySetMatrix(headBody, nullptr);
    }
    // Stops Update from pulling the copy back to the neck, and keeps SetRagdoll(0) from restoring
    // the original head.
    headAttached = 0;
}

// The force goes to the neck body whatever the point is, and is ignored while the simulation is
// off, which includes the time after Update has frozen the ragdoll.
void Actor::AddRagdollForce(const RwV3d* force, const RwV3d* point) {
    if (!RagdollEnabled() || !force || !point) return;
    RwpBody* body = RwpObjectGetBody(ragdoll, RAGDOLL_NECK_BODY);
    if (body) {
        const RwpV3d f = {force->x, force->y, force->z};
        const RwpV3d p = {point->x, point->y, point->z};
        RwpBodyAddForceAtPos(body, &f, &p);
    }
}

// Closes joints that have drifted apart by shifting the second body by the gap between the two
// attachment points, without turning it. Points 0.05 apart give 0.0025 and are left alone; points
// 0.2 apart give 0.04, above the limit of 0.01, so the body moves by the full 0.2.
void Actor::FixRagdollJoints() {
    if (!RagdollEnabled()) return;
    for (int32_t i = 0; i < rwpRAGDOLLMAXJOINTS && i < ragdoll->numJoints; ++i) {
        RwpJoint* j = RwpRagdollGetJoint(ragdoll, i);
        RwpV3d first, second;
        if (!j || !RwpJointQuery(j, &first, &second)) continue;
        const RwpV3d gap = {first.x - second.x, first.y - second.y, first.z - second.z};
        if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z <= JOINT_GAP_SQ) continue;
        RwpBody* body = j->bodies[1];
        if (!body) continue;
        RwpMatrix* m = RwpObjectGetBodyMatrix(ragdoll, body->index);
        if (!m) continue;
        m->pos.x += gap.x;
        m->pos.y += gap.y;
        m->pos.z += gap.z;
    }
}

// The joint is taken out of its world only when that is still the scene's physics world; it is
// destroyed in either case.
void Actor::ReleaseJoint() {
    if (!joint) return;
    if (joint->world && joint->world == KitWorld(scene)) RwpWorldRemoveJoint(joint->world, joint);
    RwpJointDestroy(joint);
    joint = nullptr;
    jointWorld = nullptr;
}

// Talking head.

int32_t Actor::AddTalkingHead(const char* name) {
    if (!name || !clump) return 0;
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char path[2048];
    std::snprintf(path, sizeof(path), "%s\\Heads\\%s.dff", models, name);
    RwClump* loaded = LoadClump(path, 1, 0);
    if (!loaded) return 0;
    RwAtomic* head = GetFirstAtomic(loaded);
    if (!head) {
        RwClumpDestroy(loaded);
        return 0;
    }
    talkingHeadOn = 1;
    Log("Added Talking Head");
    talking = 0;
    // The loaded clump is only a container and is destroyed at the end, so the head has to leave
    // it first.
    RwClumpRemoveAtomic(loaded, head);
    talkingHeadAtomic = head;
    std::snprintf(path, sizeof(path), "%s\\Heads\\%s.dma", models, name);
    talkingHeadAnim = RwDMorphAnimationRead(path);
    if (!headAtomic) headAtomic = FirstNamed(clump, HEAD_NAMES, 3);
    // The talking head joins the actor's model, on the head's frame (or the model's root
    // when there is no head), and the actor's world when the model is in one.
    RwAtomicSetFrame(head, headAtomic ? RwAtomicGetFrame(headAtomic) : RwClumpGetFrame(clump));
    RwClumpAddAtomic(clump, head);
    // Adding an atomic to a clump that is already in a world does not put the atomic in that
    // world, so it is added explicitly.
    if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldAddAtomic(world, head);
    if (headAtomic) {
        TakeOutOfWorld(headAtomic);
        RwAtomicSetFlags(headAtomic, ACTOR_ATOMIC_COLLIDE);
        RwAtomicSetFlags(head, ACTOR_ATOMIC_RENDER);
        // A head copy already made by AddRagdoll is replaced by a clone of the talking head, so
        // that the ragdoll wears the same face. The old copy is destroyed but its frame is reused.
        if (headCopyFrame) {
            DestroyAtomicAlone(headCopy);
            headCopy = RwAtomicClone(head);
            if (headCopy) RwAtomicSetFrame(headCopy, headCopyFrame);
        }
    }
    RwGeometry* geometry = RwAtomicGetGeometry(head);
    if (talkingHeadAnim && geometry && RwDMorphGeometryGetNumDMorphTargets(geometry) > 0)
        RwDMorphAtomicSetAnimation(head, talkingHeadAnim);
    RwClumpDestroy(loaded);
    return 1;
}

void Actor::StartTalking() { talking = 1; }

void Actor::StopTalking() { talking = 0; }

// Update calls this after its ragdoll branch has returned, so the face stands still in ragdoll
// mode. Pausing keeps the position: after StopTalking and StartTalking the animation goes on from
// where it was.
void Actor::UpdateTalkingHead(float dt) {
    if (!talking || !talkingHeadAnim || !talkingHeadAtomic) return;
    RwGeometry* geometry = RwAtomicGetGeometry(talkingHeadAtomic);
    if (geometry && RwDMorphGeometryGetNumDMorphTargets(geometry) > 0) RwDMorphAtomicAddTime(talkingHeadAtomic, dt);
}

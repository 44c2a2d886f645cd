// Actor: an animated, skinned character model. It holds the clump loaded from a folder,
// the hierarchy that skins it, the animations added to it with the play flags (loop,
// hold the first or last frame, reverse, a queued next animation, a two-animation blend),
// a ragdoll that takes over the pose when the character falls, a head that can be thrown
// as a physics body, a weapon that can be dropped as a pickup, and an optional talking
// head driven by a delta-morph animation. Owners (the player, creatures, props, the sky
// box) drive it each frame with Update.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "platform/physics/rwp_volume.h"

class SCENE;
struct RwAnimAnimation;
struct RwAnimInterpolator;
struct RwAtomic;
struct RwClump;
struct RwDMorphAnimation;
struct RwFrame;
struct RwHAnimHierarchy;
struct RwpBody;
struct RwpJoint;
struct RwpRagdoll;

// Atomic flag values of an actor's parts.
constexpr uint8_t ACTOR_ATOMIC_HIDDEN = 0;
constexpr uint8_t ACTOR_ATOMIC_COLLIDE = 1;
constexpr uint8_t ACTOR_ATOMIC_RENDER = 4;
constexpr uint8_t ACTOR_ATOMIC_RENDER_COLLIDE = 5;

// queuedAnim when nothing is queued; the animation index of the base animation.
constexpr int32_t ACTOR_NO_QUEUED_ANIM = -2;
constexpr int32_t ACTOR_BASE_ANIM = -1;
// The pickup kind a dropped weapon becomes, unless the owner says otherwise.
constexpr int32_t ACTOR_DEFAULT_WEAPON_PICKUP = 10;
// The object kind code of a dropped weapon's pickup.
constexpr int32_t OBJECT_KIND_PICKUP = 40;
// Seconds a ragdoll simulates before it freezes where it lies.
constexpr float ACTOR_RAGDOLL_SECONDS = 5.0f;

class Actor {
public:
    int32_t visible = 0;
    int32_t blending = 0;
    int32_t animEnded = 0;
    int32_t talkingHeadOn = 0;
    int32_t headAttached = 1;
    int32_t weaponHeld = 1;
    RwAtomic* holsterAtomic = nullptr;
    RwAtomic* eyeLeftAtomic = nullptr;
    RwAtomic* eyeRightAtomic = nullptr;
    char folder[1024] = {};
    char fileName[1024] = {};
    SCENE* scene = nullptr;
    RwClump* clump = nullptr;
    RwHAnimHierarchy* hierarchy = nullptr;
    RwHAnimHierarchy* blendTarget = nullptr;
    RwHAnimHierarchy* blendSource = nullptr;
    RwAnimAnimation* currentAnim = nullptr;
    RwAnimAnimation* blendSourceAnim = nullptr;
    RwAnimAnimation* blendTargetAnim = nullptr;
    RwAnimAnimation* baseAnim = nullptr;
    int32_t currentAnimIndex = 0;
    PointerArray<RwAnimAnimation*> anims;
    PointerArray<void*> extraAnims;
    int32_t inWorld = 0;
    int32_t active = 0;
    int32_t playingBase = 0;
    int32_t heldLast = 0;
    int32_t heldFirst = 0;
    int32_t holdLast = 0;
    int32_t holdFirst = 0;
    int32_t loop = 0;
    int32_t sharedClump = 0;
    int32_t sharedAnims = 0;
    int32_t queuedAnim = ACTOR_NO_QUEUED_ANIM;
    int32_t queuedReady = 0;
    int32_t reverse = 0;
    int32_t animLocked = 0;
    RwpRagdoll* ragdoll = nullptr;
    RwAtomic* talkingHeadAtomic = nullptr;
    RwDMorphAnimation* talkingHeadAnim = nullptr;
    int32_t talking = 0;
    RwAtomic* headAtomic = nullptr;
    RwFrame* headCopyFrame = nullptr;
    RwFrame* headFrame = nullptr;
    RwpVolume* headVolume = nullptr;
    RwpBody* headBody = nullptr;
    RwAtomic* weaponAtomic = nullptr;
    RwFrame* weaponDropFrame = nullptr;
    int32_t weaponShown = 0;
    int32_t weaponPickupKind = ACTOR_DEFAULT_WEAPON_PICKUP;
    RwFrame* weaponFrame = nullptr;
    float ragdollTime = 0.0f;
    RwAtomic* headCopy = nullptr;
    RwpJoint* joint = nullptr;
    // The world the joint was added to by its owner, or null.
    void* jointWorld = nullptr;

    explicit Actor(SCENE* owner);
    ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    int32_t Load(const char* modelFolder, const char* file);
    int32_t LoadFromClump(const char* modelFolder, RwClump* model);
    void Unload();
    void AddToWorld();
    void RemoveFromWorld();
    void Show(int32_t collidable);
    void Hide();
    void SetTransform(const RwMatrix* matrix);
    void SetActive(int32_t on);
    void ShowWeapon(int32_t on);
    void ReleaseBone(RwFrame* frame);

    int32_t AddAnim(const char* file);
    int32_t PlayAnim(int32_t index);
    int32_t PlayBaseAnim();
    int32_t SetBlendSource(int32_t index);
    int32_t SetBlendTarget(int32_t index);
    int32_t SetPoseFromAnim(int32_t index);
    void SetLoop(int32_t on);
    void HoldLastFrame();
    void HoldFirstFrame();
    void PlayReverse(int32_t clearQueue);
    void PlayForward();
    void SetAnimPosition(float fraction);
    float GetAnimDuration() const;
    float GetAnimTime() const;
    // The main interpolator's loop callback; data is the actor.
    static RwAnimInterpolator* OnAnimEnd(RwAnimInterpolator* interpolator, void* data);
    int32_t Update(float dt);

    int32_t AddRagdoll(const char* file, int32_t addToWorld);
    int32_t AddRagdollToWorld();
    int32_t SetRagdoll(int32_t on, int32_t throwHead, int32_t dropWeapon);
    void DetachHead();
    void AddRagdollForce(const RwV3d* force, const RwV3d* point);
    void FixRagdollJoints();
    void ReleaseJoint();
    // 1 while the ragdoll is in the kit's world and simulating.
    int32_t RagdollEnabled() const;
    // 1 while the ragdoll is in the kit's world, simulating or frozen.
    int32_t RagdollInWorld() const;

    int32_t AddTalkingHead(const char* name);
    void StartTalking();
    void StopTalking();
    void UpdateTalkingHead(float dt);

private:
    int32_t Setup();
    RwAnimAnimation* AnimAt(int32_t index) const;
    void ResetPlayFlags();
    void UpdateMatrices();
    void PlaceHeadCopy();
    void HideHead();
    void DropWeapon();
    void DestroyHead();
};

// The clump's first atomic, or null.
RwAtomic* GetFirstAtomic(RwClump* clump);

// CONFEDERATE: the ghost soldier. Ghosts come in threes (an officer leading two soldiers
// who keep formation one unit behind him and to each side) walking a path, or stand at
// their placements alone or in threes. When the player on foot comes near they charge and
// strike him at arm's length; a light hit staggers them, a heavy one or the driven car
// knocks them down for a while, and a killing hit or a vehicle leaves them lying for good.
// They exist only near the camera. The loader reads the level's "Ghosts" folder.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"

class Actor;
struct PlayerWeapon;
struct RwFrame;
struct RwSpline;
struct SoundRecord;

// The ghost's tuning.
constexpr float CONFEDERATE_HEALTH = 150.0f;
constexpr float CONFEDERATE_HEIGHT = 2.0f;
constexpr float CONFEDERATE_START_CHASE = 100.0f;  // the player on foot this near is charged
constexpr float CONFEDERATE_KEEP_CHASE = 150.0f;   // a chase goes on while this near
constexpr float CONFEDERATE_STRIKE_REACH = 2.1f;
constexpr float CONFEDERATE_STRIKE_DAMAGE = 2.0f;
constexpr float CONFEDERATE_STRIKE_PUSH = 20.0f;
constexpr float CONFEDERATE_STAGGER_SECONDS = 0.25f;
constexpr float CONFEDERATE_DOWN_SECONDS = 5.0f;
constexpr float CONFEDERATE_DEATH_SECONDS = 30.0f;
constexpr float CONFEDERATE_PATH_REACH = 2.2f;
constexpr float CONFEDERATE_GOAL_REACH = 2.0f;
constexpr float CONFEDERATE_DETOUR_REACH = 0.5f;
constexpr int32_t CONFEDERATE_WEAPON_ROW = 26;
constexpr int32_t CONFEDERATE_GROUP = 3;
constexpr int32_t CONFEDERATE_QUIP = 2;
// The slots of a group's soldiers on the leader's frame: one unit to the side, one behind.
constexpr RwV3d CONFEDERATE_SLOT_LEFT = {-1.0f, 0.0f, -1.0f};
constexpr RwV3d CONFEDERATE_SLOT_RIGHT = {1.0f, 0.0f, -1.0f};

// Animation indices in the order Create adds them ("walk.anm", then "anim1.anm" to
// "anim9.anm").
enum ConfederateAnim : int32_t {
    CONFEDERATE_ANIM_WALK = 0,
    CONFEDERATE_ANIM_STAND = 1,
    CONFEDERATE_ANIM_STRIKE = 2,  // 2 to 4: the three strikes
    CONFEDERATE_ANIM_STAGGER = 6,
    CONFEDERATE_ANIM_GETUP = 8,
    CONFEDERATE_ANIM_COUNT = 10,
};
constexpr int32_t CONFEDERATE_STRIKES = 3;

class CONFEDERATE : public CharacterControl {
public:
    Actor* actor = nullptr;          // owned
    PlayerWeapon* weapon = nullptr;  // owned; null without an "attack01" atomic
    RwSpline* path = nullptr;        // owned; null for a placed ghost
    float pathPoint = 0.0f;
    float pathCount = 0.0f;
    // (the control block is CharacterControl's)
    uint32_t chasing = 0;
    float deathTimer = 0.0f;
    uint32_t knockedDown = 0;
    float knockedDownTimer = 0.0f;
    uint32_t staggered = 0;
    float staggerTimer = 0.0f;
    RwV3d pushForce = {};
    uint32_t detouring = 0;
    RwV3d detourPoint = {};
    float idleSoundTimer = 0.0f;
    uint32_t follower = 0;
    CONFEDERATE* leader = nullptr;
    RwFrame* followFrame = nullptr;
    RwFrame* slotLeft = nullptr;  // children of the ghost's frame, owned
    RwFrame* slotRight = nullptr;
    SoundRecord* idleSound = nullptr;  // the game mode's; not owned
    SoundRecord* attackSound = nullptr;
    SoundRecord* hurtSound = nullptr;
    // Beside them: the in-world (its target record follows it), hold and dead words.
    uint32_t inWorld = 0;
    uint32_t hold = 0;
    uint32_t dead = 0;
    // Seconds before the next strike when the strike animation could not be played (a
    // model without its strike files would otherwise strike every frame).
    float strikeGuard = 0.0f;

    explicit CONFEDERATE(SCENE* scene);
    ~CONFEDERATE() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t CheckVehicleHit(float dt) override;
    int32_t IsAlive() const override { return dead ? 0 : 1; }
    using OBJECT::Create;
    // (actor folder, path file or null, group number, position in group 0..2, start matrix
    // or null). 1, or 0 with nothing of the ghost left in the worlds.
    virtual int32_t Create(const char* actorFolder, const char* pathFile, int32_t group, int32_t position,
                           const RwMatrix* matrix);
    // The upright capsule. 1, or 0.
    int32_t CreatePhysics();
    // The group's first member (no follower).
    void SetLeader(int32_t on);
    // Follows the leader in its left (side 0) or right (1) slot, moved onto that slot.
    void FollowLeader(CONFEDERATE* groupLeader, int32_t side);

    // The steps of the AI the tests drive one by one.
    // The chase decision for the controlled object at that distance: 1 while chasing.
    int32_t DecideChase(const OBJECT* controlled, float distance);
    // A strike at the controlled object when it is within reach and the last animation
    // ended. 1 when struck.
    int32_t TryStrike(OBJECT* controlled, float distance);
    // The hit reaction: stagger or knock-down by the impulse.
    void ReactToHit();
    // Dead: counted, a ragdoll with the head off, pushed by the last hit.
    void Kill();
    // The path parameter a group number starts at: points / 6 x group, within the path.
    static float StartPoint(float points, int32_t group);

private:
    void UndoCreate();
    void PlayLooping(int32_t anim);
    int32_t Finished() const;
    void StartGetUp();
    void PushRagdoll(const RwV3d* force, const RwV3d* point);
    // The two obstacle probes ahead; on a hit a detour point is chosen. 1 on a hit.
    int32_t ProbeObstacles(const RwMatrix* own);
};

// The loader: three ghosts for each "<folder>Ghosts\*.spl" path, then one or three ghosts
// (file names holding "herd") for each "<folder>Ghosts\*.dff" placement; clear empties
// g_Confederates first. 1, or 0 when the folder holds no placement.
int CreateConfederates(SCENE* scene, const char* folder, int32_t clear);

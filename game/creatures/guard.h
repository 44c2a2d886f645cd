// GUARD: the armed guards of the plant levels and, with the deputy flag, the town's
// lawmen. A guard stands at its post and sweeps its head, spots and shoots the player,
// raises the alarm from the control room, walks out of the plant's lift, chats with the
// others until disturbed, and rises as a zombie thirty seconds after it died. Deputies
// fight the monsters near them, greet the player, and turn on the player once a deputy was
// shot. The loaders read the level's Guards and Deputies folders.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/creatures/creature_weapon.h"
#include "game/play/character_control.h"
#include "game/play/weapons/player_weapon.h"

class Actor;
class ELEVATOR;
class ZOMBIE;
struct SoundRecord;

// The guard's tuning.
constexpr float GUARD_HEALTH = 12.0f;
constexpr float GUARD_GATE_DISTANCE = 200.0f;  // leaves both worlds beyond it
constexpr float GUARD_RISE_SECONDS = 30.0f;    // dead this long, it rises as a zombie
constexpr float GUARD_SIGHT_RANGE = 20.0f;
constexpr float GUARD_SENTRY_RANGE = 50.0f;
constexpr float GUARD_NO_TARGET_DISTANCE = 1000.0f;
constexpr float GUARD_IDLE_SECONDS = 10.0f;
constexpr float GUARD_RETARGET_SECONDS = 0.5f;
constexpr float GUARD_CHAT_SPAWN_TIMER = 10.0f;  // the first line comes 10 s after the player is near
constexpr float GUARD_CHAT_TIMER = 5.0f;         // ... or 15 s
constexpr float GUARD_CHAT_SECONDS = 20.0f;      // between two lines
constexpr float GUARD_CHAT_TALK_SECONDS = 3.0f;  // the talking head moves this long
constexpr float GUARD_ALARM_SEEN = 9.0f;         // the control room's countdown after a sighting
constexpr float GUARD_ALARM_CLOSE = 12.0f;       // ... after the player came close unseen
constexpr int32_t GUARD_PISTOL_ROW = 23;
constexpr int32_t GUARD_RIFLE_ROW = 24;
// The pickups the dropped weapons become.
constexpr int32_t GUARD_PISTOL_PICKUP = 10;
constexpr int32_t GUARD_RIFLE_PICKUP = 12;
// The aim height above a guard's target when the class gives none: the player on foot, in
// a car.
constexpr float GUARD_AIM_ON_FOOT = 0.4f;
constexpr float GUARD_AIM_IN_CAR = 0.2f;

// The role bits. A role of exactly 0 is the informant.
constexpr uint32_t GUARD_ROLE_INFORMANT = 0x0;
constexpr uint32_t GUARD_ROLE_ATTACKER = 0x1;
constexpr uint32_t GUARD_ROLE_CONTROL = 0x2;
constexpr uint32_t GUARD_ROLE_CHAT = 0x4;
constexpr uint32_t GUARD_ROLE_ALERTED = 0x20;
constexpr uint32_t GUARD_ROLE_ELEVATOR = 0x100;
constexpr uint32_t GUARD_ROLE_WALK_OUT = 0x200;
constexpr uint32_t GUARD_ROLE_SENTRY = 0x400;
constexpr uint32_t GUARD_ROLE_ALARM = 0x800;
constexpr uint32_t GUARD_ROLE_SECOND_LEG = 0x1000;

// The five voice slots: a guard's "guards\*.smx" calls; a deputy has defend and offense.
enum GuardVoice : int32_t {
    GUARD_VOICE_ALERT,
    GUARD_VOICE_CONFUSED,
    GUARD_VOICE_DEFEND,
    GUARD_VOICE_OFFENSE,
    GUARD_VOICE_SIGHTED,
    GUARD_VOICES,
};
// The deputies' voice set in the game mode's voice sets.
constexpr int32_t GUARD_DEPUTY_VOICE_SET = 15;

// The animations in the order Create adds them; the weapon record keeps idle, fire, reload
// and stow, these the others.
enum GuardAnim : int32_t {
    GUARD_ANIM_WALK,
    GUARD_ANIM_RUN,
    GUARD_ANIM_DODGE_LEFT,
    GUARD_ANIM_DODGE_RIGHT,
    GUARD_ANIM_DUCK,
    GUARD_ANIM_DUCK_REVERSE,
    GUARD_ANIM_OTHERS,
};

class GUARD : public CharacterControl {
public:
    Actor* actor = nullptr;
    float deathTimer = 0.0f;
    float weaponTimer = 0.0f;
    PlayerWeapon weapon = {};
    int32_t reloadPending = 0;
    float idleDelay = GUARD_IDLE_SECONDS;
    float idleTimer = GUARD_IDLE_SECONDS;
    int32_t drawRequest = 0;
    float retargetTimer = 0.0f;
    float targetDistance = GUARD_NO_TARGET_DISTANCE;
    RwV3d targetDir = {};
    float targetHeading = 0.0f;
    uint32_t canSee = 0;
    uint32_t calm = 0;
    float headAngle = 0.0f;
    float headSweep = 1.0f;
    RwMatrix headRest = {};
    RwV3d headForward = {0.0f, 0.0f, 1.0f};
    RwV3d headToTarget = {0.0f, 0.0f, 1.0f};
    RwMatrix post = {};
    // (the control block is CharacterControl's)
    float chatTimer = 0.0f;
    ELEVATOR* elevator = nullptr;
    float elevatorTimer = 0.0f;
    float alarmTimer = 0.0f;
    float sightRange = GUARD_SIGHT_RANGE;
    OBJECT* prey = nullptr;  // what the guard aims at
    uint32_t shotByPlayer = 0;
    SoundRecord* voice[GUARD_VOICES] = {};
    uint32_t inJail = 0;
    uint32_t role = GUARD_ROLE_ATTACKER;
    uint32_t isDeputy = 0;
    // Beside the class's own fields: the aim height, the words the object keeps (dead,
    // knocked down, in the worlds, death sound played), the animations beside the
    // weapon's, and whether the placement path names an "elevator" (read every frame by
    // the game mode's lift).
    float aimHeight = GUARD_AIM_ON_FOOT;
    uint32_t dead = 0;
    uint32_t knockedDown = 0;
    uint32_t inWorld = 0;
    uint32_t deathSoundPlayed = 0;
    int32_t anims[GUARD_ANIM_OTHERS] = {};
    uint32_t elevatorPath = 0;

    explicit GUARD(SCENE* scene);
    ~GUARD() override;

    BW_DECLARE_TYPE();

    using OBJECT::Create;
    // (model folder, placement model, talking head name). 1, or 0 with nothing of the guard
    // left in the worlds.
    int32_t Create(const char* modelFolder, const char* placePath, const char* name);
    int32_t CreatePhysics();
    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    void Turn(float value) override;
    int32_t IsAlive() const override;

    // Ragdoll, weapon dropped, dead for 30 s: 1 when it died now, 0 when already down.
    int32_t Die();
    // The rise of a dead guard: the new zombie, or null.
    ZOMBIE* Rise();
    // Leaves or rejoins the worlds by the camera distance.
    void GateByDistance(float cameraDistance);

    // The AI's steps.
    int32_t CanSeeTarget() const;
    void InformantStep(float dt);
    void SentryStep(float dt);
    void AttackStep(float dt);
    void DeputyAttackStep(float dt);
    void ChooseDeputyTarget();
    void ControlRoomStep(float dt);
    void ElevatorStep(float dt);
    void ChatStep(float dt);
    void TryFire(float dt);
    void WeaponStep();
    void ScanHead(float dt);
    void TrackHead(float dt);

    // The game mode's queries over g_Guards.
    static int32_t AllDown();
    static int32_t ElevatorGuardsDown();

private:
    void LoadWeapon(int32_t row);
    void RefillWeapon();
    CreatureWeapon WeaponView();
    void LeaveWorld();
    void PlayLooping(int32_t index);
    void LoopIdle();
    void Alert();
    void AimAtTarget();
    void ComputeHead();
    void ReactToHurt();
    void WalkToPost(int32_t turn);
    void StopChat();
    int32_t Say(SoundRecord* sound, int32_t attached);
    void UndoCreate();
};

// The voices of a guard or a deputy from the game mode's loaded sounds.
void SetGuardVoices(GUARD* guard);

// TOWNSFOLK: the ordinary townspeople. They stand at a placement or walk a path, greet the
// player, draw a pistol against the monsters near them (or against the player once hurt
// by the player), dodge cars, die to shots, bites, cars or the town's outbreak, and rise as
// zombies thirty seconds later. Their loader reads the level's Townsfolk folder.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"
#include "game/creatures/creature_weapon.h"
#include "game/play/weapons/player_weapon.h"

class Actor;
class ZOMBIE;
struct RwClump;
struct RwSpline;
struct SoundRecord;
struct VoiceSet;

// The townsperson's tuning.
constexpr float TOWNSFOLK_HEALTH = 12.0f;
constexpr float TOWNSFOLK_GATE_DISTANCE = 100.0f;  // leaves both worlds beyond it
constexpr float TOWNSFOLK_RUN_OVER_MPH = 5.0f;     // a car faster than this kills
constexpr float TOWNSFOLK_RISE_SECONDS = 30.0f;    // dead this long, it rises as a zombie
constexpr float TOWNSFOLK_GREET_DISTANCE = 3.0f;
constexpr float TOWNSFOLK_GREET1_COOLDOWN = 3.0f;  // shared by every townsperson
constexpr float TOWNSFOLK_GREET2_COOLDOWN = 8.0f;
constexpr int32_t TOWNSFOLK_WEAPON_ROW = 23;  // the pistol
constexpr int32_t TOWNSFOLK_CLIPS = 1000;

// The state bits.
constexpr uint32_t TOWNSFOLK_STANDING = 0x01;
constexpr uint32_t TOWNSFOLK_WALKER = 0x08;
constexpr uint32_t TOWNSFOLK_ARMED = 0x20;

// The animation roles in the order Create loads them. A missing file leaves its role at
// TOWNSFOLK_ANIM_MISSING and the later roles take the indices one lower.
enum TownsfolkAnim : int32_t {
    TOWNSFOLK_ANIM_IDLE,
    TOWNSFOLK_ANIM_FIRE,
    TOWNSFOLK_ANIM_RELOAD,
    TOWNSFOLK_ANIM_STOW,  // drawn by playing it backwards
    TOWNSFOLK_ANIM_WALK,
    TOWNSFOLK_ANIM_RUN,
    TOWNSFOLK_ANIM_DODGE_LEFT,
    TOWNSFOLK_ANIM_DODGE_RIGHT,
    TOWNSFOLK_ANIM_DUCK,
    TOWNSFOLK_ANIM_DUCK_REVERSE,
    TOWNSFOLK_ANIM_HIT,
    TOWNSFOLK_ANIM_GETUP,
    TOWNSFOLK_ANIM_COUNT,
};
constexpr int32_t TOWNSFOLK_ANIM_MISSING = -2;

class TOWNSFOLK : public CharacterControl {
public:
    Actor* actor = nullptr;
    PlayerWeapon weapon = {};
    float weaponCooldown = 0.0f;
    int32_t reloading = 0;
    int32_t drawRequest = 0;
    float aimOffset = 0.0f;
    uint32_t greetAlternate = 0;
    uint32_t greeted = 0;
    uint32_t deathSoundPlayed = 0;
    uint32_t dying = 0;
    uint32_t dead = 0;
    float groundOffset = 0.0f;
    uint32_t dodging = 0;
    float dodgeClock = 0.0f;
    RwV3d dodgeDir = {};
    float pauseClock = 0.0f;
    float riseTimer = 0.0f;
    float retargetClock = 0.0f;
    float targetDistance = 0.0f;
    RwV3d targetDir = {};
    float targetHeading = 0.0f;
    uint32_t lineOfSight = 0;
    uint32_t headIdle = 0;
    float headAngle = 0.0f;
    float headSwing = 1.0f;
    RwMatrix headRest = {};
    RwV3d headForward = {};
    RwV3d headToTarget = {};
    // (the control block is CharacterControl's)
    SoundRecord* defendSound = nullptr;
    uint32_t hitReacting = 0;
    float hitTimer = 0.0f;
    RwV3d hitImpulse = {};
    uint32_t hostileToPlayer = 0;
    OBJECT* prey = nullptr;  // the current target
    uint32_t splineFollower = 0;
    RwSpline* spline = nullptr;
    float splinePos = 0.0f;
    float splinePoints = 0.0f;
    float pauseTimer = 0.0f;
    float pauseCooldown = 0.0f;
    uint32_t reverse = 0;
    float stuckClock = 0.0f;
    SoundRecord* currentSound = nullptr;
    float chatClock = 0.0f;
    uint32_t state = 0;
    uint32_t male = 0;
    // Beside the Part's fields: the active word (the record's visibility word), the
    // animation index of each role, and the placement model while Create reads it.
    uint32_t active = 0;
    int32_t anims[TOWNSFOLK_ANIM_COUNT] = {};
    RwClump* placement = nullptr;

    explicit TOWNSFOLK(SCENE* scene);
    ~TOWNSFOLK() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    using OBJECT::Create;
    // (model folder, placement model or null, talking head name, path file or null, start
    // index): exactly one of the placement and the path. 1, or 0 with nothing of the
    // townsperson left in the worlds and lists.
    virtual int32_t Create(const char* modelFolder, const char* pointFile, const char* headName, const char* splineFile,
                           int32_t startIndex);
    // The capsule body ("Karmalize"). 1, or 0 when it cannot be made.
    int32_t CreatePhysics();
    int32_t IsAlive() const override;

    // The behaviour's steps.
    int32_t Die(float dt);
    void FindTarget();
    int32_t HasLineOfSight() const;
    int32_t UpdateStanding(float dt);
    int32_t FollowSpline(float dt);
    void UpdateAim(float dt);
    void WeaponStep();
    void ScanHead(float dt);
    void TrackHead(float dt);
    // One greeting of the man's or the woman's set; lastGreeter makes this townsperson the
    // game mode's last greeter. 1 when a voice started.
    int32_t Greet(int32_t lastGreeter);
    // Leaves or rejoins the worlds by the camera distance: 1 while active.
    int32_t GateByDistance(float cameraDistance);
    // The run-over test against the controlled vehicle: 1 when it killed the townsperson.
    int32_t CheckRunOver(OBJECT* vehicle, float speedMph);
    // The dead rise: the new zombie, or null (also when its model cannot be made).
    ZOMBIE* Rise();

private:
    void LeaveWorld();
    void EnterWorld();
    void PlayLooping(int32_t role);
    int32_t Playing(int32_t role) const;
    int32_t AnimEnded() const;
    void DrawPistol();
    void Arm();
    void Disarm();
    void ReactToHit();
    void ReactAfterHit(float dt);
    void PushHit(float dt);
    void SetBodyMatrix(const RwMatrix* matrix);
    void RefillWeapon();
    void LoadWeapon();
    int32_t IsLastGreeter() const;
    CreatureWeapon WeaponView();
    void UndoCreate();
};

// The townspeople of the level.
int CreateTownsfolk(SCENE* scene, const char* folder, int32_t clearList);
// The zombie model folder name a townsperson's lower-cased name asks for ("woman" before
// "man"; ZombieMan3 for anything else).
const char* TownsfolkZombieModel(const char* lowerName);
// The man's (male 1) or the woman's voice set of the game mode, or null.
VoiceSet* TownsfolkVoices(uint32_t male);
// The next greeting of the set (which 1 or 2), moving its rotating index on and wrapping at
// the set's count; null for an empty set.
SoundRecord* TakeGreeting(VoiceSet* set, int which);

// ZOMBIE: the common enemy. It lies buried until the player comes near, gets up, walks
// its path or stands, hunts the nearest living human, animal or the player, bites close
// up and vomits from a little further, staggers or falls under hits, dies headless and can
// be run over. Its loaders read the level's Zombies and Packs folders.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"
#include "game/play/weapons/player_weapon.h"

class Actor;
struct RwFrame;
struct RwSpline;
struct SoundRecord;

// The zombie's tuning.
constexpr float ZOMBIE_HEALTH = 150.0f;
constexpr float ZOMBIE_GATE_DISTANCE = 100.0f;   // leaves both worlds beyond it
constexpr float ZOMBIE_STAGGER_IMPULSE = 19.0f;  // a stronger hit knocks it down
constexpr float ZOMBIE_DOWN_SECONDS = 5.0f;
constexpr float ZOMBIE_PUSH_SECONDS = 0.25f;
constexpr float ZOMBIE_RUN_OVER_MPH = 5.0f;  // a vehicle faster than this kills
constexpr float ZOMBIE_DEAD_SECONDS = 30.0f;
constexpr float ZOMBIE_PATH_REACH = 2.2f;     // a path point this near is passed
constexpr float ZOMBIE_BITE_INTERVAL = 0.5f;  // at most one bite per this many seconds
constexpr int32_t ZOMBIE_SPIT_WEAPON_ROW = 26;
// Save point above which the groans come half as often.
constexpr int32_t ZOMBIE_QUIET_SAVE_POINT = 6;

// Animation indices in the order Create adds them.
enum ZombieAnim : int32_t {
    ZOMBIE_ANIM_WALK = 0,
    ZOMBIE_ANIM_IDLE = 1,
    ZOMBIE_ANIM_BITE = 2,
    ZOMBIE_ANIM_ATTACK2 = 3,
    ZOMBIE_ANIM_EAT = 4,
    ZOMBIE_ANIM_HIT = 5,
    ZOMBIE_ANIM_VOMIT = 6,
    ZOMBIE_ANIM_GETUP = 7,
    ZOMBIE_ANIM_ATTACK3 = 8,
};

// The zombie voices are the game mode's creature voice sets: "zombiem" (male) and
// "zombief" (female) groan, cry when hurt and bite; "zombie" vomits. Null without a game
// mode or without that sound.
SoundRecord* ZombieGroanSound(uint32_t male);
SoundRecord* ZombieHurtSound(uint32_t male);
SoundRecord* ZombieBiteSound(uint32_t male);
SoundRecord* ZombieVomitSound();

class ZOMBIE : public CharacterControl {
public:
    float attackCooldown = 0.0f;
    uint32_t buried = 1;
    uint32_t rising = 0;
    float riseTimer = 30.0f;
    uint32_t approached = 0;
    Actor* actor = nullptr;
    RwSpline* path = nullptr;
    float pathPoint = 0.0f;
    float pathPoints = 0.0f;
    uint32_t male = 1;
    float deadTimer = 0.0f;
    // (the control block is CharacterControl's)
    uint32_t engaged = 0;
    uint32_t wasEngaged = 0;
    float targetHeading = 0.0f;
    RwV3d steerPoint = {};
    PlayerWeapon* spitWeapon = nullptr;
    SoundRecord* spitSound = nullptr;
    float groanTimer = 0.0f;
    uint32_t down = 0;
    uint32_t staggered = 0;
    float downTimer = 0.0f;
    float pushTimer = 0.0f;
    RwV3d push = {};
    OBJECT* prey = nullptr;  // the current target
    uint32_t hasPath = 0;
    float retargetTimer = 0.0f;
    int32_t* waitWord = nullptr;
    int32_t* doorWord = nullptr;
    uint32_t risen = 0;
    // Beside the record: the dead and in-world words, the hit count and the bite guard.
    uint32_t dead = 0;
    uint32_t inWorld = 0;
    int32_t hitCount = 0;
    float biteGuard = 0.0f;
    uint32_t hold = 0;

    explicit ZOMBIE(SCENE* scene);
    ~ZOMBIE() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t CheckVehicleHit(float dt) override;
    void Respawn() override;
    // Neither dead nor still in its grave.
    int32_t IsAlive() const override { return !dead && !buried ? 1 : 0; }
    using OBJECT::Create;
    // (model folder, path file or null, index (unused), start point, placement or null).
    // 1, or 0 with nothing of the zombie left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t index, int32_t startPoint,
                           const RwMatrix* matrix);

    void ChooseTarget();
    // Health below 0 (exactly 0 is alive): ragdoll, head off, counted, dead for 30 s.
    int32_t CheckDeath();
    // The hit reaction of the motion step: stagger or knock-down by the impulse.
    void ReactToHit();
    // The run-over test against the controlled vehicle: 1 when it killed the zombie.
    int32_t CheckRunOver(OBJECT* vehicle, float speedMph);
    // The next path point: passes points within reach and wraps. Answers the goal point.
    RwV3d AdvancePath(const RwV3d* position);
    // The groan interval for the profile's save point and one random draw.
    static float GroanInterval(int32_t savePoint, int32_t random);
    // Leaves or rejoins the worlds by the camera distance: 1 while in the world.
    int32_t GateByDistance(float cameraDistance);
    void Kill();

private:
    void LeaveWorld();
    void EnterWorld();
    void ReturnFromRagdoll();
    void PlayLooping(int32_t anim);
    int32_t Finished() const;
    void PushBody(const RwV3d* force, const RwV3d* point, int32_t ragdoll);
    void CountKill(int32_t byPlayer);
    void UndoCreate();
};

// The model folder a zombie file name asks for ("woman" before "man"), or -1 for none.
int32_t ZombieModelFromName(const char* lowerName);
// The model folder name of an index (ZombieGuard, ZombieDeputy, ZombieGrubwellFat,
// ZombieGrubwellSlim, ZombieWoman0-3, ZombieMan0-3).
const char* ZombieModelName(int32_t model);
// The random model of a path or horde zombie (rand() % 8) and of a pack zombie (rand() % 10).
int32_t ZombieRandomModel(int32_t draw);
int32_t ZombiePackModel(int32_t draw);
// The farmhouse door's state word (the open word of the level's door "house0"), or null
// when the level has no such door: farm zombies rise only while it is non-zero.
int32_t* FarmHouseDoorWord();
// The loaders.
int CreateZombies(SCENE* scene, const char* folder, int clearList, int risen);
int CreateZombiePacks(SCENE* scene, const char* folder);
// A dead human rises as a zombie of the model folder at the matrix (raised by raise);
// the new zombie, or null.
ZOMBIE* RaiseZombie(OBJECT* human, const char* modelFolder, float raise, uint32_t male);

// MUTANT: the mutated farm animals (cow, deer and horse mutants, and the boss group of six
// mutant goats). They roam in packs of a leader and two followers or alone, hunt the
// humans, animals and the player near them, butt what they hunt, are knocked back by hits
// and hurt by the vehicle the player drives into them. Their loaders read the level's
// Mutants and Packs folders.
//
// The AI and the motion step are written once, in MutantKind, over a variant record that
// says what each kind of mutant does differently; MUTANT fills it with the farm mutant's
// values and adds the pack.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"

class Actor;
struct RwAtomic;
struct RwFrame;
struct SoundRecord;

// Animation indices in the order Create adds them.
enum MutantAnim : int32_t {
    MUTANT_ANIM_WALK = 0,
    MUTANT_ANIM_IDLE = 1,
    MUTANT_ANIM_BUTT = 2,
    MUTANT_ANIM_IDLE2 = 3,
    MUTANT_ANIM_DEATH = 4,  // also the heavy hit
    MUTANT_ANIM_DEATH2 = 5,
    MUTANT_ANIM_COUNT = 6,
};

// The creature sound rows (the game mode's voice sets) of the mutant kinds.
constexpr uint32_t MUTANT_SOUND_HORSE = 7;
constexpr uint32_t MUTANT_SOUND_COW = 8;
constexpr uint32_t MUTANT_SOUND_DEER = 11;
constexpr uint32_t MUTANT_SOUND_GOAT = 17;

// The farm mutant's tuning.
constexpr float MUTANT_HEALTH = 50.0f;
constexpr float MUTANT_GATE_DISTANCE = 100.0f;
constexpr float MUTANT_RETARGET_SECONDS = 0.5f;
constexpr float MUTANT_AIM_RAISE = 0.2f;
constexpr float MUTANT_ENGAGE = 20.0f;
constexpr float MUTANT_KEEP_ENGAGED = 50.0f;
constexpr float MUTANT_BOSS_ENGAGE = 10.0f;
constexpr float MUTANT_BOSS_KEEP_ENGAGED = 20.0f;
constexpr float MUTANT_VEHICLE_LEAST_MPH = 5.0f;
constexpr float MUTANT_BUTT_REACH = 2.1f;
constexpr float MUTANT_BUTT_FACING = 0.5f;
constexpr float MUTANT_BUTT_DAMAGE = 2.0f;
constexpr float MUTANT_BUTT_PUSH = 20.0f;
constexpr float MUTANT_BUTT_COOLDOWN = 2.0f;
constexpr float MUTANT_STOP_DISTANCE = 2.0f;
constexpr float MUTANT_DEAD_SECONDS = 10.0f;
constexpr float MUTANT_RUN_OVER_SECONDS = 30.0f;
constexpr float MUTANT_KNOCK_SECONDS = 1.0f;
constexpr float MUTANT_HEAVY_IMPULSE = 190.0f;  // a stronger hit shows the fall
constexpr float MUTANT_RAM_LIGHT_MPH = 25.0f;   // up to this a ram costs a quarter of the speed
constexpr float MUTANT_RAM_VEHICLE_SHARE = 0.15f;
constexpr float MUTANT_WALK_ANIM_RATE = 2.0f;
constexpr float MUTANT_SLOT_OFFSET = 4.0f;  // followers stand this far behind and aside
// A garbled pack marker may not ask for more mutants than this.
constexpr int32_t MUTANT_PACK_MOST = 64;
constexpr int32_t MUTANT_BOSS_GOATS = 6;

// Where a death counts.
enum MutantCountRule : int32_t {
    // The running challenge's kill count, else the profile's mutant kills when the player's
    // weapon struck.
    MUTANT_COUNT_CHALLENGE_FIRST = 0,
    // Only when the player's weapon struck: the profile's mutant kills when no challenge runs,
    // otherwise the challenge's count.
    MUTANT_COUNT_PLAYER_HIT_ONLY = 1,
};
// What a vehicle driven into a mutant does.
enum MutantRamRule : int32_t {
    // Health -= speed x 0.25 up to 25 mph, else speed; the vehicle loses vehicleShare x speed.
    MUTANT_RAM_HURT = 0,
    // Above 25 mph the mutant is run over at once: dead for 30 s without the death step (no
    // pose, no count); the vehicle as above.
    MUTANT_RAM_RUN_OVER = 1,
};
// How a mutant dies.
enum MutantDeathRule : int32_t {
    MUTANT_DEATH_POSE = 0,                // death animation from its start, eyes out
    MUTANT_DEATH_POSE_IN_WORLD = 1,       // death animation only with a body in the kit world, eyes lit
    MUTANT_DEATH_RAGDOLL = 2,             // the body leaves the kit world and the ragdoll goes on
    MUTANT_DEATH_POSE_IN_WORLD_DARK = 3,  // as MUTANT_DEATH_POSE_IN_WORLD, the eyes go out
};
// What a mutant hunting the player does when the player gets into a vehicle.
enum MutantDroveOffRule : int32_t {
    MUTANT_DROVE_OFF_WAIT = 0,      // stops hunting and keeps the player as its target
    MUTANT_DROVE_OFF_RETARGET = 1,  // drops him and chooses again at once
    MUTANT_DROVE_OFF_IGNORE = 2,    // goes on hunting the player himself
};

// What a kind of mutant does differently from the others.
struct MutantVariant {
    const char* name;  // "MUTANT": the log lines "Creating %s", "%s Created", "Destroyed %s Object %i"
    float health;
    // Distance gate: in the world while the camera is nearer than this; gateChallenge 1:
    // out of it while a challenge other than the mutant challenge runs.
    float gateDistance;
    int32_t gateChallenge;
    // Distances: engage and keep-engaged (the boss group has its own pair); engageNeedsFree
    // 1: the near test needs the mutant neither held nor dead.
    float engage;
    float keepEngaged;
    float bossEngage;
    float bossKeepEngaged;
    int32_t engageNeedsFree;
    // Reach and facing: a butt lands within buttReach (x scale when reachScaled) and, with
    // facing set, when targetDir . at is above buttFacing; it stops within stopDistance
    // (x scale when reachScaled).
    float buttReach;
    float stopDistance;
    int32_t reachScaled;
    int32_t facing;
    float buttFacing;
    // Damage of a butt and its push along the at vector.
    float buttDamage;
    float buttPush;
    // Drive: the step is moveForce x dt, times the scale when driveScaled.
    int32_t driveScaled;
    // Freeze: 1 freezes a standing mutant in place (damping and disabled body) and leaves a
    // held or dead one alone; 0 keeps a standing one enabled and lets the motion step pick
    // walk or idle, and keeps a held or dead body awake (a corpse falls and can be pushed).
    int32_t freezeStanding;
    // The heavy hit hides the eyes; a hit counts toward the player's animal-hit quip.
    int32_t heavyHitHidesEyes;
    int32_t hitQuip;
    MutantDeathRule death;
    MutantCountRule count;
    MutantRamRule ram;
    float ramVehicleShare;
    // The six animation files (null: the farm mutant's) and the red of the eye coronas.
    const char* const* animFiles = nullptr;
    uint8_t eyeRed = 255;
    // 1: the chase walks around walls and picks the walk and idle animations itself; 0: it
    // goes straight for the target and leaves the animations to the motion step.
    int32_t steerAroundWalls = 1;
    MutantDroveOffRule droveOff = MUTANT_DROVE_OFF_WAIT;
    // 1: the corpse animates only until its death animation ends, for deadTimer seconds.
    int32_t deadTimerRuns = 0;
    // 1: the ground probe meets water as well as the collision world.
    int32_t waterGround = 1;
    // The knock-back step ends a fall (animation 4 and above) with the idle looping (1), or
    // plays the idle once after animation 4 (0).
    int32_t knockIdleLoops = 1;
};

extern const MutantVariant MUTANT_VARIANT;

// 1 when a mutant hunts the vehicle driving at that speed: forward at 5.0 miles per hour
// or more, and never the swamp boat.
int32_t MutantHuntsVehicle(const OBJECT* vehicle, float speedMph);

// The shared body of the mutant kinds: fields, Create, the AI and the motion step. Each
// kind fills its variant record and answers its own target choice, roaming and death.
class MutantKind : public CharacterControl {
public:
    uint32_t soundRow = 0;
    Actor* actor = nullptr;
    float deadTimer = 0.0f;
    float attackCooldown = 1.0f;
    // (the control block is CharacterControl's)
    uint32_t engaged = 0;
    uint32_t wasEngaged = 0;
    RwV3d targetDir = {};
    float targetHeading = 0.0f;
    RwV3d steerPoint = {};
    float idleTimer = 0.0f;
    float knockTimer = 0.0f;
    RwV3d knockForce = {};
    OBJECT* prey = nullptr;  // the current target
    float retargetTimer = 0.0f;
    // Beside the record: the hit count, the death-handled, dead, in-world and hold words.
    int32_t hitCount = 0;
    uint32_t deathHandled = 0;
    uint32_t dead = 0;
    uint32_t inWorld = 0;
    uint32_t hold = 0;
    RwFrame* leftSlot = nullptr;  // the formation frames (children of the own frame)
    RwFrame* rightSlot = nullptr;
    const MutantVariant* variant;

    MutantKind(SCENE* scene, const MutantVariant* variant);
    ~MutantKind() override;

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    int32_t IsAlive() const override { return dead ? 0 : 1; }
    using OBJECT::Create;
    // (model folder, path file (unused here), index, start point, placement). 1, or 0 with
    // nothing of the mutant left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t index, int32_t startPoint,
                           const RwMatrix* matrix);
    // The capsule of the kind; 1, or 0 when it cannot be made.
    virtual int32_t CreatePhysics();
    // Chooses what the mutant hunts.
    virtual void FindTarget();

    // Update's steps, also for the tests.
    // Leaves or rejoins the worlds by the camera distance: 1 while in the world.
    int32_t GateByDistance(float cameraDistance);
    // Health 0 or below: counted, the death pose, the kind's death work. 1 when it died now.
    int32_t CheckDeath(float dt);
    // The engage test and the butt. distance: to the target.
    void EngageAndButt(float distance, float dt);
    // The ram of the driven vehicle at speed s (miles per hour, either sign) when the boxes
    // overlap. 1 on a ram.
    int32_t Ram(OBJECT* vehicle, float speedMph);
    // The motion step's hit reaction: knock-back by the impulse.
    void ReactToHit();
    // The nearest living human or animal within the class ranges, then the controlled object.
    void ChooseNearestTarget();

protected:
    // The kind's work at death (the pack's succession for MUTANT).
    virtual void OnDeath() {}
    // Not hunting: MUTANT stands idle; a kind that walks a line or a path goes on with it.
    virtual void Roam(float dt);
    // The drive step's factor: the scale when the variant scales the drive, else 1.0; a kind
    // may add its own factors (a chase, a challenge).
    virtual float DriveFactor() const;
    // The boss group's distances apply.
    virtual int32_t UsesBossDistances() const { return 0; }
    // A butt may land at this distance with this facing (targetDir . at).
    virtual int32_t ButtInReach(float distance, float facing) const;
    // After a butt landed on the victim (its health already lowered).
    virtual void OnButt(OBJECT* victim) { (void)victim; }
    // The walk animation's rate (times dt).
    virtual float WalkAnimRate() const;
    void LeaveWorld();
    void EnterWorld();
    void PlayLooping(int32_t anim);
    void PlayHolding(int32_t anim);
    int32_t Playing(int32_t anim) const;
    int32_t Finished() const;
    void HideEyes();
    void CountKill();
    void ApplyKnock(float dt);
    void Steer(const RwV3d& here, const RwMatrix* own);
    float Reach(float distance) const;
    SoundRecord* Voice(int32_t which) const;
    void UndoCreate();
};

class MUTANT : public MutantKind {
public:
    uint32_t isLeader = 0;
    uint32_t isFollower = 0;
    MUTANT* leader = nullptr;
    RwFrame* slotFrame = nullptr;
    MUTANT* leftFollower = nullptr;
    MUTANT* rightFollower = nullptr;
    uint32_t bossGroup = 0;

    explicit MUTANT(SCENE* scene);
    ~MUTANT() override;

    BW_DECLARE_TYPE();

    void Respawn() override;
    void FindTarget() override;
    // Makes this mutant a follower of leader (side 0 left, 1 right) at that formation frame.
    void AttachToLeader(MUTANT* leader, int32_t side);
    // 1: a leader with no followers; 0: neither leader nor follower.
    void SetHerdRole(int32_t lead);
    // A dying leader hands the pack on: the left follower leads and the right one takes its
    // left slot; else the right one leads.
    void PassOnLead();

protected:
    void OnDeath() override;
    int32_t UsesBossDistances() const override { return bossGroup ? 1 : 0; }
};

// The first atomic of the clump's list, and the atomic at 0-based position n; null for none.
RwAtomic* FindFirstAtomic(RwClump* clump);
RwAtomic* FindAtomicByIndex(RwClump* clump, int32_t n);
// The species of a pack member from one draw (rand() % 8): 0-1 cow, 2-3 deer, else horse;
// writes the model folder name and answers the sound row.
uint32_t MutantSpecies(int32_t draw, const char** folderName);
// How many mutants a pack marker of that width and depth makes (0 to MUTANT_PACK_MOST).
int32_t MutantPackSize(float width, float depth);
// The loaders.
int CreateMutants(SCENE* scene, const char* folder, int32_t clearList);
int CreateMutantPacks(SCENE* scene, const char* folder, int32_t clearList);

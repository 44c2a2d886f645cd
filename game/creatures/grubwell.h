// GRUBWELL: the armed farm family. The men stand guard in groups of three (a fat leader
// with a slim man on either side), look about, turn toward and shoot at the player and at
// the farm's monsters, call out taunts, flinch when hit, die as ragdolls dropping their
// rifle and rise thirty seconds later as zombies. They never walk: the capsule turns in
// place. The loader reads the level's Grubwells folder.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/creatures/creature_weapon.h"
#include "game/play/character_control.h"
#include "game/play/weapons/player_weapon.h"

class Actor;
struct RwFrame;
struct RwSpline;
struct SoundRecord;

// The farm family's tuning.
constexpr float GRUBWELL_HEALTH = 30.0f;
constexpr float GRUBWELL_GATE_DISTANCE = 100.0f;  // leaves both worlds beyond it
constexpr float GRUBWELL_RISE_SECONDS = 30.0f;    // dead this long, it rises as a zombie
constexpr float GRUBWELL_RETARGET_SECONDS = 0.5f;
constexpr float GRUBWELL_PUSH_SECONDS = 0.5f;
constexpr float GRUBWELL_NO_TARGET_DISTANCE = 1000.0f;
constexpr int32_t GRUBWELL_WEAPON_ROW = 30;
constexpr int32_t GRUBWELL_CLIPS = 1000;
// The pickup a dropped rifle becomes.
constexpr int32_t GRUBWELL_RIFLE_PICKUP = 11;
// Taunt spacing: after a line its own voice set waits this long, the other set the other.
constexpr float GRUBWELL_TAUNT_SAME_SET = 20.0f;
constexpr float GRUBWELL_TAUNT_OTHER_SET = 10.0f;
// Taunts of a set after a hurt before its "defend" cry may come again.
constexpr int16_t GRUBWELL_DEFEND_COUNTDOWN = 3;

// The state bits: watching (always set) and alerted.
constexpr uint32_t GRUBWELL_STATE_WATCH = 0x1;
constexpr uint32_t GRUBWELL_STATE_START = 0x9;
constexpr uint32_t GRUBWELL_STATE_ALERTED = 0x20;

// The animation roles in the order Create adds their files; a missing file leaves its role
// at GRUBWELL_ANIM_MISSING and the steps that play it are skipped.
enum GrubwellAnim : int32_t {
    GRUBWELL_ANIM_BASE_WALK,
    GRUBWELL_ANIM_IDLE,
    GRUBWELL_ANIM_FIRE,
    GRUBWELL_ANIM_RELOAD,
    GRUBWELL_ANIM_STOW,
    GRUBWELL_ANIM_WALK,
    GRUBWELL_ANIM_HIT,
    GRUBWELL_ANIM_GETUP,
    GRUBWELL_ANIM_ROLES,
};
constexpr int32_t GRUBWELL_ANIM_MISSING = -2;

// The group slots of a leader: its left and right members.
constexpr int32_t GRUBWELL_LEFT = 0;
constexpr int32_t GRUBWELL_RIGHT = 1;

class GRUBWELL : public CharacterControl {
public:
    Actor* actor = nullptr;
    uint32_t male = 1;
    float riseTimer = 0.0f;
    PlayerWeapon weapon = {};
    int32_t reloading = 0;
    int32_t drawRequest = 0;
    int32_t stowRequest = 0;
    float retargetTimer = GRUBWELL_RETARGET_SECONDS;
    float targetDistance = GRUBWELL_NO_TARGET_DISTANCE;
    RwV3d targetDir = {};
    float targetHeading = 0.0f;
    uint32_t targetVisible = 0;
    uint32_t calm = 1;
    float headAngle = 0.0f;
    float headSweep = 1.0f;
    RwMatrix headRest = {};
    RwV3d headAt = {};
    RwV3d headToTarget = {};
    // (the control block is CharacterControl's)
    uint32_t staggered = 0;
    float pushTimer = 0.0f;
    RwV3d push = {};
    uint32_t hitByPlayer = 0;
    OBJECT* prey = nullptr;  // the current target
    uint32_t leader = 0;
    RwFrame* slotFrame = nullptr;
    GRUBWELL* members[2] = {};
    RwFrame* slotFrames[2] = {};
    uint32_t state = 0;
    uint32_t slim = 0;
    float aimHeight = 0.0f;
    // Beside the Part's fields: the weapon's cooldown, the animation of each role,
    // the dead, held and in-world words and the path read at Create (never walked).
    float weaponCooldown = 0.0f;
    int32_t anims[GRUBWELL_ANIM_ROLES] = {};
    uint32_t dead = 0;
    uint32_t hold = 0;
    uint32_t inWorld = 0;
    RwSpline* path = nullptr;
    SoundRecord* tauntPlaying = nullptr;  // the last taunt line, until it stops
    char label[16] = {};                  // the loader's name for the man (Man0 to Man3)

    explicit GRUBWELL(SCENE* scene);
    ~GRUBWELL() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    int32_t IsAlive() const override;
    using OBJECT::Create;
    // (model folder, placement model, name (unused), path file). 1, or 0 with nothing of
    // the grubwell left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* placementFile, const char* name, const char* pathFile);

    // Leads a group (on) or not; the member list is cleared either way.
    void SetLeader(uint32_t on);
    // Stands at the leader's left (side 0) or right (1) slot, dropped onto the ground.
    void JoinLeader(GRUBWELL* groupLeader, int32_t side);
    // Ragdoll, rifle dropped, the group handed over, dead for 30 s. 0 when already dead or
    // held.
    int32_t Die();
    void ChooseTarget();
    void WeaponCycle();
    // Alerted from calm: the rifle comes out (drawn, or the fire pose when shown).
    void Alert();
    // The taunt step of the update: 1 when a line was started.
    int32_t Taunt();
    // Leaves or rejoins the worlds by the camera distance.
    void GateByDistance(float cameraDistance);
    // The rise of a dead grubwell: 1 on the frame it became a zombie.
    int32_t CountDownToRise(float dt);
    // The run-over test against the controlled object: 1 when it killed the grubwell.
    int32_t CheckRunOver(OBJECT* controlled);

private:
    void LeaveWorld();
    void EnterWorld();
    void PlayAnimRole(int32_t role);
    int32_t Finished() const;
    void ReactToHit();
    void UpdateSight();
    void UpdateHead(float dt);
    CreatureWeapon WeaponView();
    void UndoCreate();
};

// The loader: three grubwells from each placement of "<folder>Grubwells\". 1.
int CreateGrubwells(SCENE* scene, const char* folder, int32_t clearList);

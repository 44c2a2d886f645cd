// GOAT: the pet goat Velmira, held in the laboratory level and, once rescued, the player's
// companion. She waits until the player comes near, then trots after him with her bell
// ringing and an occasional bleat; she leaves the world while he drives and comes back
// where she was when he walks again; a killing hit leaves her limp for good. The laboratory
// boss releases her from her pen, and she walks out of it. Reaching the player while a
// charge lies placed, she sets it off, may trip the laboratory's trigger arms and charges
// the nearest enemy.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/creatures/creature_walk_step.h"
#include "game/play/character_control.h"

class Actor;
struct SoundRecord;

// The game mode's voice set of the goat.
constexpr int32_t GOAT_VOICE_SET = 17;
constexpr float GOAT_HEALTH = 12.0f;
constexpr int32_t GOAT_TARGET_KIND = 80;
constexpr float GOAT_WAIT_REACH = 3.0f;  // the player this near ends her waiting
constexpr float GOAT_RELEASE_SPEED = 2.0f;
constexpr float GOAT_RELEASE_SECONDS = 6.0f;
constexpr float GOAT_DEAD_SECONDS = 30.0f;
constexpr float GOAT_GOAL_REACH = 2.0f;  // she stops this near her goal
constexpr float GOAT_ARM_REACH = 2.0f;   // a charge set off this near an arm trips the arms
constexpr float GOAT_ENGAGE_RANGE = 20.0f;
constexpr float GOAT_BUTT_REACH = 2.1f;
constexpr float GOAT_BUTT_DAMAGE = 2.0f;
constexpr float GOAT_BUTT_PUSH = 20.0f;
constexpr float GOAT_ATTACK_COOLDOWN = 1.0f;
constexpr float GOAT_RESPAWN_BEHIND = 3.0f;
// The laboratory level, where she is held.
constexpr int32_t GOAT_PEN_LEVEL = 6;

// The actor's animations, in the order Create adds them.
enum GoatAnim : int32_t {
    GOAT_ANIM_WALK = 0,
    GOAT_ANIM_IDLE = 1,
    GOAT_ANIM_ATTACK = 2,
    GOAT_ANIM_IDLE_SPARE = 3,
    GOAT_ANIM_DEATH = 4,
    GOAT_ANIM_DEATH_SPARE = 5,
    GOAT_ANIM_COUNT
};

class GOAT : public CharacterControl {
public:
    Actor* actor = nullptr;  // owned
    float deadTimer = 0.0f;  // 30.0 once she died; nothing counts it down
    float attackCooldown = GOAT_ATTACK_COOLDOWN;
    // (the control block is CharacterControl's)
    int32_t engaged = 0;
    float targetHeading = 0.0f;
    SoundRecord* attackSound = nullptr;  // the voice set's; not owned
    SoundRecord* defendSound = nullptr;
    SoundRecord* idleSound = nullptr;
    float bleatTimer = 0.0f;
    float stunTimer = 0.0f;
    OBJECT* prey = nullptr;  // what a butt hits
    float releaseTimer = GOAT_RELEASE_SECONDS;
    RwV3d goal = {};
    int32_t waiting = 1;
    int32_t atArm = 0;
    int32_t following = 0;
    int32_t charging = 0;
    int32_t released = 0;
    float bellTimer = 0.0f;
    SoundRecord* bellSound = nullptr;  // "cowbell.wav"; owned
    SoundRecord* trotSound = nullptr;  // "trotloop.wav"; owned
    // Beside them: the in-world word (her target record follows it) and the dead word.
    uint32_t inWorld = 0;
    uint32_t dead = 0;

    explicit GOAT(SCENE* scene);
    ~GOAT() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t CheckVehicleHit(float dt) override;
    void Respawn() override;
    int32_t IsAlive() const override { return dead ? 0 : 1; }
    using OBJECT::Create;
    // (model folder, path (unused: she is placed by the matrix), spare, start point, placement).
    // 1, or 0 with nothing of her left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t spare, int32_t startIndex,
                           const RwMatrix* placement);
    // The capsule standing on the frame, in the scene's physics world. 1, or 0.
    int32_t CreatePhysics();
    // The nearest live enemy within 20.0 while she charges, else the controlled object.
    void FindTarget();
    // Back into the worlds at the matrix (a dead goat's body stays out of the kit world).
    void PlaceAt(const RwMatrix* matrix);

private:
    void UndoCreate();
    void LeaveWorld();
    void EnterWorld();
    void ReleaseWalk(float dt);
    void Die();
    void Attack(const RwV3d& here, float dt);
    void Steer(const RwV3d& here);
    void ResetState();
};

// The one goat of the level, or null (g_Velmira as a GOAT).
GOAT* Velmira();
// The laboratory boss opens her pen: her released flag is set. Nothing without her.
void ReleaseVelmira();
// The loaders: one goat per placement of "<folder>Goat\*.dff" (the laboratory level), and
// the rescued goat behind the player in the later levels. 1, or 0 when nothing was found
// or she could not be made.
int CreateGoat(SCENE* scene, const char* folder, int32_t flag);
int CreateVelmira(SCENE* scene, const char* folder, int32_t flag);

// CHICKEN: the hostile farm chicken. Each starts as an egg at its place on a looping path;
// once the player has passed the first save point the egg hatches after ten seconds, the
// chick growing to full size in the last one. A hatched chicken walks its path and, while
// the player is on foot, chases the nearest dog, townsperson or farm man within 20.0 (else
// the controlled object) and pecks it once a second. Six chickens share each path file of
// a level's "Chickens" folder; they exist only near the game camera.
#pragma once

#include <cstdint>

#include "game/play/character_control.h"

class Actor;
struct RwClump;
struct RwSpline;
struct SoundRecord;

constexpr float CHICKEN_HEALTH = 12.0f;
constexpr int32_t CHICKENS_PER_PATH = 6;
constexpr float CHICKEN_EGG_SECONDS = 10.0f;
constexpr float CHICKEN_EGG_SCALE = 0.01f;
constexpr float CHICKEN_HATCH_SECONDS = 1.0f;  // the chick grows during the egg's last second
constexpr float CHICKEN_DEAD_SECONDS = 30.0f;
constexpr float CHICKEN_RETARGET_SECONDS = 0.5f;
constexpr float CHICKEN_TARGET_RANGE = 20.0f;  // prey nearer than this is chased
constexpr float CHICKEN_ENGAGE = 20.0f;
constexpr float CHICKEN_KEEP_ENGAGED = 50.0f;
constexpr float CHICKEN_PECK_REACH = 2.1f;
constexpr float CHICKEN_PECK_DAMAGE = 2.0f;
constexpr float CHICKEN_PECK_SECONDS = 1.0f;
constexpr float CHICKEN_HOP_CHARGE = 10.0f;
constexpr float CHICKEN_PATH_REACH = 2.2f;
constexpr float CHICKEN_STOP = 1.0f;          // stops this near a path point or a steering point
constexpr float CHICKEN_CHASE_STOP = 2.0f;    // stops this near its target
constexpr float CHICKEN_WALL_BEHIND = 0.05f;  // the wall probe starts this far behind the body

class CHICKEN : public CharacterControl {
public:
    Actor* actor = nullptr;    // owned
    RwSpline* path = nullptr;  // owned
    float pathPoint = 0.0f;    // current control point
    float pathPoints = 0.0f;   // control points of the path
    float deadTimer = 0.0f;    // 30.0 once dead; nothing counts it down
    float attackCooldown = CHICKEN_PECK_SECONDS;
    uint32_t engaged = 0;
    uint32_t wasEngaged = 0;
    float targetHeading = 0.0f;
    RwV3d avoidPoint = {};
    float eggTimer = 0.0f;               // seconds until hatching
    float hatchScale = 1.0f;             // the model's scale; 0.01 in the egg
    RwClump* eggModel = nullptr;         // owned
    SoundRecord* attackSound = nullptr;  // the "chicken" voice set's; not owned
    SoundRecord* defendSound = nullptr;
    SoundRecord* idleSound = nullptr;
    float cluckTimer = 0.0f;
    float stunTimer = 0.0f;  // the walking step's stun
    OBJECT* prey = nullptr;  // the current target
    float retargetTimer = CHICKEN_RETARGET_SECONDS;
    uint32_t inEgg = 0;  // 1 while the chicken is still in its egg
    // Beside the record: the object's bitten, dead and in-world words.
    uint32_t bitten = 0;
    uint32_t dead = 0;
    uint32_t inWorld = 0;

    explicit CHICKEN(SCENE* scene);
    ~CHICKEN() override;

    BW_DECLARE_TYPE();

    using OBJECT::Create;
    // (model folder, path file, spare (not read), start index 0..5): 1, or 0 with nothing of
    // the chicken left in the worlds.
    int32_t Create(const char* modelFolder, const char* pathFile, int32_t spare, int32_t startIndex);
    // The capsule, built out of the kit world. 1, or 0 when it cannot be made.
    int32_t CreatePhysics();
    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    int32_t IsAlive() const override { return dead || inEgg ? 0 : 1; }
    // The nearest living dog, townsperson or farm man within 20.0, else the controlled
    // object.
    void FindTarget();

    // Update's steps, also for the tests.
    // The egg: emitters, growth, hatching and the countdown (only once the save point was
    // reached). 1 while the chicken was still in its egg this update.
    int32_t UpdateEgg(float dt);
    // A hit through the record's bitten flag: ragdoll and death. 1 when it died now.
    int32_t CheckHit();
    // The engage test, then the peck or the cluck.
    void EngageAndPeck(float dt);
    // Walks the path (not engaged) or chases the target.
    void Steer();
    // Killed by the controlled vehicle's box. 1 when run over now.
    int32_t CheckRunOver();

private:
    // Undoes Create: out of the lists and worlds, the path, actor and egg freed (once).
    void UndoCreate();
    // Dies as a ragdoll: the body out of its kit world, the actor limp.
    void Die();
    RwV3d BodyPosition() const;
};

// The loader CreateChickens is declared with the others in creature_loaders.h.

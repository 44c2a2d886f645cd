// CEREBRUS: the three-headed hound. It waits where the level places it, charges the player
// on foot who comes near, bites, steers round walls, is knocked back when shot and dies
// after its health runs out or under a vehicle. It exists only near the camera. The loader
// reads the level's Cerebrus folder; the farm family shoots at the members of g_Cerebrus.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/creatures/creature_walk_step.h"
#include "game/play/character_control.h"

class Actor;
struct SoundRecord;

// Animation indices in the order Create adds them (the walking step plays the flinch and
// the middle death).
enum CerebrusAnim : int32_t {
    CEREBRUS_ANIM_RUN = 0,
    CEREBRUS_ANIM_IDLE = 1,
    CEREBRUS_ANIM_ATTACK_LEFT = 2,
    CEREBRUS_ANIM_ATTACK_MIDDLE = 3,
    CEREBRUS_ANIM_ATTACK_RIGHT = 4,
    CEREBRUS_ANIM_HIT = 5,
    CEREBRUS_ANIM_DEATH_LEFT = 6,
    CEREBRUS_ANIM_DEATH_MIDDLE = 7,
    CEREBRUS_ANIM_DEATH_RIGHT = 8,
    CEREBRUS_ANIM_COUNT = 9,
};

// The game mode's voice set of the hound.
constexpr int32_t VOICE_SET_CEREBRUS = 5;

// The hound's tuning.
constexpr float CEREBRUS_HEALTH = 100.0f;
constexpr float CEREBRUS_ENGAGE = 20.0f;        // the player on foot this near is charged
constexpr float CEREBRUS_KEEP_ENGAGED = 50.0f;  // and chased until he is this far
constexpr float CEREBRUS_BITE_REACH = 2.1f;
constexpr float CEREBRUS_BITE_DAMAGE = 2.0f;
constexpr float CEREBRUS_BITE_PUSH = 20.0f;
constexpr float CEREBRUS_BITE_COOLDOWN = 1.0f;
constexpr float CEREBRUS_STOP_DISTANCE = 2.0f;
constexpr float CEREBRUS_NEAR_VEHICLE = 3.0f;  // on levels 0 and 1 it steers on beside the vehicle
constexpr float CEREBRUS_RETARGET_SECONDS = 0.5f;
constexpr float CEREBRUS_AIM_RAISE = 0.2f;
constexpr int32_t CEREBRUS_TAUNT = 34;  // the player's taunt at the first charge
constexpr float CEREBRUS_TAUNT_DELAY = 0.1f;
// Levels below this one keep it steering beside the player's vehicle.
constexpr int32_t CEREBRUS_NEAR_VEHICLE_LEVELS = 2;

class CEREBRUS : public CharacterControl {
public:
    int32_t engagedOnce = 0;  // the first charge has asked for the player's taunt
    Actor* actor = nullptr;
    float attackCooldown = 1.0f;
    // (the control block is CharacterControl's)
    int32_t engaged = 0;
    int32_t wasEngaged = 0;
    float targetHeading = 0.0f;
    RwV3d steerPoint = {};
    SoundRecord* attackSound = nullptr;  // the game mode's, not owned
    SoundRecord* defendSound = nullptr;
    SoundRecord* idleSound = nullptr;
    float barkTimer = 0.0f;
    // The walking step's state: the knock-back, the dead word and its timer.
    WalkState walk;
    OBJECT* prey = nullptr;  // always the controlled object
    float retargetTimer = CEREBRUS_RETARGET_SECONDS;
    uint32_t inWorld = 0;  // in the render and physics worlds (near the camera)

    explicit CEREBRUS(SCENE* scene);
    ~CEREBRUS() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    void Respawn() override;
    int32_t IsAlive() const override { return walk.dead ? 0 : 1; }
    using OBJECT::Create;
    // (model folder, path file or null, spare (unused), start index, placement or null):
    // placed by the placement, else at the start index's point of the path. 1, or 0 with
    // nothing of the hound left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t spare, int32_t startIndex,
                           const RwMatrix* matrix);
    // The capsule, built outside the kit world. 1, or 0 when it cannot be made.
    int32_t CreatePhysics();

    // Update's steps, also for the tests.
    // The charge test, the first charge's taunt and the bite; distance: to the prey.
    void EngageAndBite(float distance, float dt);
    // The controlled vehicle running it over: 1 when it died under it now.
    int32_t CheckRunOver(OBJECT* controlled);

private:
    void Die();
    void Chase(const RwV3d& here, float distance);
    void Bark(float dt);
    int32_t Playing(int32_t anim) const;
    void PlayLooping(int32_t anim);
    void UndoCreate();
};

// One hound per placement of "<folder>Cerebrus\*.dff" (the list emptied first). 1, or 0
// when the folder holds no placement.
int CreateCerebrus(SCENE* scene, const char* folder, int32_t flag);

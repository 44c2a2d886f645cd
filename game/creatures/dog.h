// DOG: the farm dog that trots along a looping path, barks now and then, flinches and is
// knocked back when shot, dies when its health runs out or a vehicle runs it over, and
// goes limp when the driven car touches it. Dogs exist only near the camera. Each dog is
// placed from one path file of the level's "Dogs" folder.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/creatures/creature_walk_step.h"
#include "game/play/character_control.h"

class Actor;
struct RwSpline;
struct SoundRecord;

// The game mode's voice set of the dogs.
constexpr int32_t DOG_VOICE_SET = 4;
constexpr float DOG_HEALTH = 12.0f;
constexpr float DOG_GROUND_OFFSET = 0.25f;
constexpr float DOG_PATH_REACH = 2.2f;  // a path point counts as reached this near
constexpr float DOG_PATH_STOP = 1.0f;
constexpr float DOG_RETARGET_SECONDS = 0.5f;
constexpr int32_t DOG_START_SHARES = 6;  // start index n begins at points / 6 x n

// The actor's animations, in the order Create adds them.
enum DogAnim : int32_t {
    DOG_ANIM_WALK = 0,
    DOG_ANIM_IDLE = 1,
    DOG_ANIM_ATTACK = 2,
    DOG_ANIM_FLINCH = 3,
    DOG_ANIM_DEATH = 4,
    DOG_ANIM_COUNT
};

class DOG : public CharacterControl {
public:
    float groundOffset = DOG_GROUND_OFFSET;
    Actor* actor = nullptr;    // owned
    RwSpline* path = nullptr;  // owned
    float pathPoint = 0.0f;
    float pathPoints = 0.0f;
    float deadTimer = 0.0f;  // 30.0 once dead; nothing counts it down
    float attackCooldown = 1.0f;
    // (the control block is CharacterControl's)
    SoundRecord* attackSound = nullptr;  // the voice set's; not owned
    SoundRecord* defendSound = nullptr;
    SoundRecord* idleSound = nullptr;
    float barkTimer = 0.0f;
    float stunTimer = 0.0f;
    RwV3d push = {};
    float retargetTimer = DOG_RETARGET_SECONDS;
    // Beside them: the in-world word (its target record follows it) and the dead word.
    uint32_t inWorld = 0;
    uint32_t dead = 0;

    explicit DOG(SCENE* scene);
    ~DOG() override;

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
    // (model folder, path file, spare, start index). 1, or 0 with nothing of the dog left.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t spare, int32_t startIndex);
    // The capsule standing on the frame, left out of the kit world. 1, or 0.
    int32_t CreatePhysics();
    // The controlled vehicle's box over the dog's: dead and limp. 1 when run over.
    int32_t CheckRunOver(OBJECT* controlled);

private:
    void UndoCreate();
    void Die(int32_t withAnimation);
};

// The loader: one dog per path of "<folder>Dogs\*.spl"; emptyFirst empties g_Dogs first.
// 1, or 0 when the folder holds no path.
int CreateDogs(SCENE* scene, const char* folder, int32_t emptyFirst);

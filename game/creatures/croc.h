// CROC: the swamp crocodile. It swims on the water surface (the water counts as ground for
// its capsule), patrols back and forth between its placement and a point ahead of it while
// the player is about, goes for a townsperson, a member of the farm family or the player
// that comes close and bites, and hurts and is hurt by the boats and cars that ram it. Its
// eyes and teeth are separate atomics that vanish when it dies; it is drawn larger than
// its model. The loader reads the level's Crock folder.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"

class Actor;
struct RwFrame;
struct SoundRecord;

// The crocodile's tuning.
constexpr float CROC_HEALTH = 100.0f;
constexpr float CROC_PATROL_LENGTH = 20.0f;  // the patrol point lies this far ahead of the start
constexpr float CROC_GOAL_REACHED = 1.0f;
constexpr float CROC_WAIT_DISTANCE = 50.0f;  // it waits while the controlled object is this far or more
constexpr float CROC_CHASE_START = 5.0f;
constexpr float CROC_CHASE_KEEP = 10.0f;
constexpr float CROC_CHASE_STOP = 2.0f;  // it stops swimming this near its prey
constexpr float CROC_BITE_REACH = 0.5f;
constexpr float CROC_BITE_FACING = 0.5f;  // the dot of its facing with the way to the prey
constexpr float CROC_BITE_DAMAGE = 2.0f;
constexpr float CROC_BITE_COOLDOWN = 2.0f;
constexpr float CROC_BITE_PUSH = 20.0f;
constexpr float CROC_AIM_RAISE = 0.2f;
constexpr float CROC_RETARGET_SECONDS = 0.5f;
constexpr float CROC_TOWNSFOLK_REACH = 20.0f;
constexpr float CROC_GRUBWELL_REACH = 100.0f;
constexpr float CROC_PUSH_IMPULSE = 190.0f;  // a harder hit flashes the death animation
constexpr float CROC_PUSH_SECONDS = 1.0f;
constexpr float CROC_DEATH_SECONDS = 10.0f;
constexpr float CROC_RAMMED_DEATH_SECONDS = 30.0f;
// Ramming: a boat at this engine value or more kills it at once, below it both lose the
// boat's share of the value each frame; a car faster than the speed kills it, slower both
// lose the car's share of the speed.
constexpr float CROC_BOAT_KILL_ENGINE = 1000.0f;
constexpr float CROC_BOAT_SHARE = 0.025f;
constexpr float CROC_CAR_KILL_MPH = 25.0f;
constexpr float CROC_CAR_SHARE = 0.25f;
constexpr float CROC_DRAW_SCALE = 1.75f;
constexpr float CROC_SOUND_SCALE = 2.5f;
constexpr int32_t CROC_QUIP = 27;
// The game mode's voice set of the crocodiles ("gator").
constexpr uint32_t VOICE_SET_GATOR = 9;

// Animation indices in the order Create adds them (Idle1 is loaded and never played).
enum CrocAnim : int32_t {
    CROC_ANIM_SWIM = 0,
    CROC_ANIM_IDLE0 = 1,
    CROC_ANIM_ATTACK = 2,
    CROC_ANIM_IDLE1 = 3,
    CROC_ANIM_DEATH = 4,
};

class CROC : public CharacterControl {
public:
    Actor* actor = nullptr;
    // (the control block is CharacterControl's)
    uint32_t inWorld = 0;  // near the camera, with its body in the kit world
    uint32_t hold = 0;
    uint32_t dead = 0;
    uint32_t chasing = 0;
    float deathTimer = 0.0f;
    float pushTimer = 0.0f;
    RwV3d pushForce = {};
    OBJECT* prey = nullptr;  // what it goes for, or null
    float retargetTime = 0.0f;
    float biteCooldown = 0.0f;
    float idleSoundTimer = 0.0f;
    RwV3d startPoint = {};
    RwV3d patrolPoint = {};
    uint32_t returning = 0;  // 1 while swimming back to startPoint
    RwFrame* slots[2] = {};  // behind-left and behind-right child frames

    explicit CROC(SCENE* scene);
    ~CROC() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t IsAlive() const override { return dead ? 0 : 1; }
    using OBJECT::Create;
    // (model folder, path (unused), group (unused), position in group (unused), start
    // matrix). 1, or 0 with nothing of the crocodile left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t group, int32_t position,
                           const RwMatrix* matrix);
    // The capsule on the frame, built outside the kit world (it joins near the camera). 1, or 0.
    int32_t CreatePhysics();

    // The hit reaction of the motion step: a push, or after a hard hit the death animation
    // flashed, the eyes and teeth gone and a stronger push.
    void ReactToHit();
    // Health at 0 or below while alive: it dies, counted. 1 when it died now.
    int32_t CheckDeath();
    // Drops a prey that is dead, or that the player left or boarded, and chooses one when
    // it has none: the nearest living townsperson within reach, else a living member of
    // the farm family nearer still, else the controlled object.
    void ChooseTarget();
    // The controlled vehicle driving into it: 1 on overlap.
    int32_t CheckRam(OBJECT* vehicle);
    // The bite at the prey, when it may bite: 1 when it bit.
    int32_t TryBite(float distance, const RwV3d* direction);

private:
    void Die(float seconds, int32_t byPlayer);
    void HideEyesAndTeeth();
    void PlayLooping(int32_t anim);
    void PlayHeld(int32_t anim);
    int32_t Playing(int32_t anim) const;
    void TickIdleVoice(float dt);
    void Drive(float distance, float heading, const OBJECT* controlled);
    void Rescale();
    void UndoCreate();
};

// The chase from one frame to the next: kept while the prey is within CROC_CHASE_KEEP,
// started within CROC_CHASE_START.
uint32_t CrocChasing(uint32_t chasing, float distance);
// A bite needs the prey within reach, in front (facing above CROC_BITE_FACING), the
// cooldown run out and no bite under way.
int32_t CrocMayBite(float distance, float facing, float cooldown, int32_t biting);
// It waits (neither patrolling nor chasing) while the controlled object is this far away.
int32_t CrocWaits(float controlledDistance);
// The boat's engine value the crocodile reads: its engine level (0 for anything else).
float CrocBoatEngine(const OBJECT* vehicle);
// The loader: one crocodile per placement of "<folder>Crock". 1, or 0 when the folder
// holds none. Empties the class list first when asked.
int CreateCrocs(SCENE* scene, const char* folder, int clearList);

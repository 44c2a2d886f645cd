// The walking step of the four-legged and small creatures (the goat, the chicken, the dog
// and the three-headed dog): one step over a class record that says what each class does
// differently (its forces, its gate, stun or knock-back, its animation rule, its death and
// flinch animations and its defend sound).
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class Actor;
class CharacterControl;
struct SoundRecord;

// How a class answers a hit: a plain stun (the hit pushes the body, control stops for a
// second) or the knock-back (death or flinch animation, then a decaying push).
enum WalkHitRule : int32_t {
    WALK_HIT_STUN = 0,
    WALK_HIT_KNOCKBACK = 1,
};
// The animations the step plays: idle 1 / walk 0, none, or restart the walk when standing.
enum WalkAnimRule : int32_t {
    WALK_ANIM_IDLE_WALK = 0,
    WALK_ANIM_NONE = 1,
    WALK_ANIM_RESTART_WALK = 2,
};
// The profile counter a death by the player's weapon raises.
enum WalkKillCounter : int32_t {
    WALK_COUNT_NONE = 0,
    WALK_COUNT_CITIZENS = 1,
    WALK_COUNT_MUTANTS = 2,
};

struct WalkStepClass {
    const char* name;
    float moveForce;
    float jumpForce;
    int32_t addedByPhysicsSetup;  // the physics set-up puts the body into the world, enabled
    int32_t gated;                // the step waits while the creature is released or out of the world
    WalkHitRule hit;
    WalkAnimRule anims;
    int32_t deathAnim;  // knock-back classes
    int32_t flinchAnim;
    int32_t defendSound;  // logs "defend sound(update)" and plays the defend sound on a hit
    WalkKillCounter counter;
};

extern const WalkStepClass WALK_GOAT;
extern const WalkStepClass WALK_CHICKEN;
extern const WalkStepClass WALK_DOG;
extern const WalkStepClass WALK_CEREBRUS;

// The class's own state that the step reads and writes.
struct WalkState {
    float stunTimer = 0.0f;
    RwV3d push = {};  // knock-back push
    int32_t dead = 0;
    float deadTimer = 0.0f;
    int32_t released = 0;  // the goat walks out of her pen
    int32_t inWorld = 1;
    SoundRecord* defendSound = nullptr;
};

// Seconds a dead creature lies before anything else happens to it.
constexpr float WALK_DEAD_SECONDS = 30.0f;

// The walkers' capsule: a 0.5 x 1.8 box, radius 0.25 and half length 0.65, raised by half
// the height so that it stands on the frame's origin, with the class's drive and jump; left
// out of the kit world unless the class's physics set-up adds it. 1, or 0 without a body.
int32_t CreateWalkerCapsule(CharacterControl* creature, const WalkStepClass* cls);

// One physics step of dt seconds. Always 1.
int32_t CreatureWalkStep(CharacterControl* creature, Actor* actor, const WalkStepClass* cls, WalkState* state,
                         float dt);

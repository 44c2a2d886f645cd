/*
 * Moves one creature body per step: it senses the ground, reacts to a change of health, then
 * steers the body and picks the animation. A hit is noticed by comparing health with startHealth
 * in the target record, and both hit answers copy the one into the other so that the same hit is
 * not answered again on the next step. They also start stunTimer in WalkState, which makes the
 * following steps return before any steering until it has run out.
 */
#include "game/creatures/creature_walk_step.h"

#include <cmath>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/play/character_control.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

//                                        move    jump   added gated hit                 anims                   death
//                                        flinch defend counter
const WalkStepClass WALK_GOAT = {"GOAT", 500.0f, 30.0f,          1, 1, WALK_HIT_STUN, WALK_ANIM_IDLE_WALK, 0,
                                 0,      0,      WALK_COUNT_NONE};
const WalkStepClass WALK_CHICKEN = {"CHICKEN", 200.0f, 10.0f,          0, 0, WALK_HIT_STUN, WALK_ANIM_NONE, 0,
                                    0,         0,      WALK_COUNT_NONE};
const WalkStepClass WALK_DOG = {
    "DOG", 200.0f, 30.0f, 0, 0, WALK_HIT_KNOCKBACK, WALK_ANIM_RESTART_WALK, 4, 3, 0, WALK_COUNT_CITIZENS};
const WalkStepClass WALK_CEREBRUS = {
    "CEREBRUS", 500.0f, 30.0f, 0, 0, WALK_HIT_KNOCKBACK, WALK_ANIM_RESTART_WALK, 7, 5, 1, WALK_COUNT_MUTANTS};

int32_t CreateWalkerCapsule(CharacterControl* creature, const WalkStepClass* cls) {
    // The sizes agree with each other: half length 0.65 plus radius 0.25 is 0.9, half of the 1.8
    // height, and the 0.5 width is twice the radius. Change them together. The last value is the
    // inverse of addedByPhysicsSetup.
    const CapsuleShape shape = {
        0.5f, 1.8f, 0.5f, 0.25f, 0.65f, 0.5f, cls->moveForce, cls->jumpForce, cls->addedByPhysicsSetup ? 0 : 1};
    return CreateCreatureCapsule(creature, &shape);
}

namespace {

constexpr int32_t ANIM_WALK = 0;
constexpr int32_t ANIM_IDLE = 1;
constexpr float STUN_SECONDS = 1.0f;
constexpr float KNOCKBACK_SECONDS = 0.5f;
constexpr float STUN_IMPULSE_SCALE = 10.0f;
constexpr float STUN_DAMPING = 1.0f;
constexpr float KNOCKBACK_SCALE = 3.0f;
constexpr float KNOCKBACK_LIFT = 0.25f;

// Zeroes the flags and both pairs of axis values, so that no input from before the hit stays in
// force during the stun.
void ClearSteering(CharacterControl* creature) {
    ControlFlags& c = creature->controls;
    c.flags = 0;
    c.turnAxis = 0.0f;
    c.turn = 0.0f;
    c.moveAxis = 0.0f;
    c.move = 0.0f;
}

RwpV3d Kit(const RwV3d& v) { return {v.x, v.y, v.z}; }

// A body without an attached matrix keeps its position in its own one.
RwpV3d BodyCentre(const RwpBody* body) {
    const RwpMatrix* m = body->matrix ? body->matrix : &body->ownMatrix;
    return m->pos;
}

void PlayLooping(Actor* actor, int32_t index) {
    // The step asks for the same animation again and again, so a request for the one already
    // playing must not start it over.
    if (!actor || actor->currentAnimIndex == index) return;
    actor->PlayAnim(index);
    actor->SetLoop(1);
}

// The knock-back of a hit: death or flinch, then a push proportional to the impulse with
// an upward part.
void KnockBack(CharacterControl* creature, Actor* actor, const WalkStepClass* cls, WalkState* state) {
    TargetRecord& t = creature->target;
    RwpBody* body = creature->body;
    t.startHealth = t.health;
    if (body->world) RwpWorldEnableObject(body->world, body, 1);
    if (t.health <= 0.0f) {
        // The kill is counted only as the death animation starts, so a body already playing it
        // does not raise the profile counter again.
        if (actor && actor->currentAnimIndex != cls->deathAnim) {
            actor->PlayAnim(cls->deathAnim);
            actor->HoldLastFrame();
            if (TargetPlayerHit(t)) {
                if (cls->counter == WALK_COUNT_CITIZENS) ++g_Profile.citizensKilled;
                if (cls->counter == WALK_COUNT_MUTANTS) ++g_Profile.mutantsKilled;
            }
        }
        t.destroyed = 0;
        state->dead = 1;
        state->deadTimer = WALK_DEAD_SECONDS;
    } else if (actor) {
        actor->PlayAnim(cls->flinchAnim);
        actor->HoldLastFrame();
    }
    state->stunTimer = KNOCKBACK_SECONDS;
    const RwV3d j = t.hitVector;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    // The lift is a quarter of the hit's length, so even a level hit throws the body upward: a hit
    // of (3, 0, 4) has length 5 and gives a push of (9, 3.75, 12).
    state->push = {j.x * KNOCKBACK_SCALE, (j.y + KNOCKBACK_LIFT * length) * KNOCKBACK_SCALE, j.z * KNOCKBACK_SCALE};
    const RwpV3d push = Kit(state->push);
    const RwpV3d centre = BodyCentre(body);
    RwpBodyAddForceAtPos(body, &push, &centre);
}

// The plain stun of a hit: the impulse, ten times over, at the hit position.
void Stun(CharacterControl* creature, WalkState* state) {
    TargetRecord& t = creature->target;
    RwpBody* body = creature->body;
    t.startHealth = t.health;
    if (body->world) RwpWorldEnableObject(body->world, body, 1);
    body->damping[0] = body->damping[1] = STUN_DAMPING;
    const RwpV3d impulse = {t.hitVector.x * STUN_IMPULSE_SCALE, t.hitVector.y * STUN_IMPULSE_SCALE,
                            t.hitVector.z * STUN_IMPULSE_SCALE};
    const RwpV3d at = Kit(t.hitOrigin);
    RwpBodyAddForceAtPos(body, &impulse, &at);
    // The hit is used up here, so its position and vector do not linger in the target record.
    t.hitOrigin = {};
    t.hitVector = {};
    state->stunTimer = STUN_SECONDS;
}

}  // namespace

int32_t CreatureWalkStep(CharacterControl* creature, Actor* actor, const WalkStepClass* cls, WalkState* state,
                         float dt) {
    if (cls->gated && (state->released || !state->inWorld)) return 1;
    creature->stepTime = dt;
    RwpBody* body = creature->body;
    TargetRecord& t = creature->target;
    const bool knockback = cls->hit == WALK_HIT_KNOCKBACK;

    if (knockback) {
        // The body tests come before the stun, the bitten and dead test after it.
        if (!body || !body->world) return 1;
        if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
        if (state->stunTimer > 0.0f) {
            state->stunTimer -= dt;
            RwpWorldWakeObject(body->world, body);
            RwpWorldEnableObject(body->world, body, 1);
            const RwpV3d push = Kit(state->push);
            const RwpV3d centre = BodyCentre(body);
            RwpBodyAddForceAtPos(body, &push, &centre);
            // The push is applied again on each stunned step and shrinks by the step's share: at
            // dt 0.02 it keeps 98 percent per step, about 60 percent after the half second.
            const float decay = 1.0f - dt;
            state->push = {state->push.x * decay, state->push.y * decay, state->push.z * decay};
            return 1;
        }
        // Tested after the stun so that a creature killed by the hit is still pushed for the rest
        // of its knock-back, and only then lies still.
        if (t.destroyed || state->dead) return 1;
    } else {
        // This stun counts down before the body is looked at, so it runs out even for a creature
        // without a body or outside the world.
        if (state->stunTimer > 0.0f) {
            ClearSteering(creature);
            state->stunTimer -= dt;
            return 1;
        }
        if (t.destroyed || state->dead || !body || !body->world) return 1;
        if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    }
    if (!creature->frame) return 1;

    const int32_t inElevator = CreatureSenseGround(creature);

    if (t.health != t.startHealth) {
        if (knockback) {
            if (cls->defendSound) {
                Log("defend sound(update)");
                if (g_SoundSystem) g_SoundSystem->PlayFollow(state->defendSound, creature->frame);
            }
            KnockBack(creature, actor, cls, state);
            return 1;
        }
        if (!t.destroyed) {
            Stun(creature, state);
            return 1;
        }
    }

    const int32_t steered = CreatureSteerBody(creature, dt, inElevator);
    // Only these two results touch the animation; with any other result the current one plays on.
    if (steered == CREATURE_STEER_STANDING) {
        if (cls->anims == WALK_ANIM_IDLE_WALK) PlayLooping(actor, ANIM_IDLE);
        if (cls->anims == WALK_ANIM_RESTART_WALK && actor && actor->currentAnimIndex == ANIM_WALK) {
            actor->PlayAnim(ANIM_WALK);
            actor->SetLoop(1);
        }
    } else if (steered == CREATURE_STEER_MOVING) {
        if (cls->anims == WALK_ANIM_IDLE_WALK) PlayLooping(actor, ANIM_WALK);
    }
    return 1;
}

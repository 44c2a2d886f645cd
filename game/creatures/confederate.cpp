/*
 * Runs the ghost soldiers that patrol, chase and strike the player, from loading them to removing
 * them. The loader at the end turns path files and placed models into ghosts, the first of a group
 * leading and the others walking in slot frames attached to it. Each step, Update picks the state
 * and goal and writes the movement controls, while PreUpdate deals with hits and steers the
 * physics body. The two share flags and timers (staggered, knockedDown, dead, hold, chasing,
 * detouring), and most of these states end Update early, so the order of its tests decides which
 * one wins. Physics runs on a capsule while the ghost stands and on the actor's ragdoll while it
 * lies.
 */
#include "game/creatures/confederate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_weapon.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/player_weapon.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(CONFEDERATE, "CONFEDERATE", nullptr, CharacterControl::StaticType());

namespace {

// The game mode's voice set of the ghosts (the zombies' "zombie" set).
constexpr int32_t VOICE_SET_GHOST = 12;
constexpr float VOICE_DISTANCE_SCALE = 2.0f;
constexpr float QUIP_DELAY = 2.0f;
constexpr float AIM_RAISE = 0.2f;
constexpr float PATH_START_SHARE = 1.0f / 6.0f;
constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 7.8f;
constexpr float SHADOW_SCALE = 1.0f;
constexpr float HIT_DAMPING = 1.0f;
// Used only when a strike animation could not be started. A strike that did start is paced by its
// own length, because TryStrike waits for it to finish.
constexpr float STRIKE_GUARD_SECONDS = 0.5f;
// The obstacle probes: from 0.25 behind (the first) or ahead (the second) of the body and
// 0.5 up, 3.0 along the facing. A hit nearer than 1.0 turns the detour back a unit.
constexpr float PROBE_BACK = 0.25f;
constexpr float PROBE_UP = 0.5f;
constexpr float PROBE_LENGTH = 3.0f;
// Compared with dx * dx + dz * dz without a square root, so a new distance must be entered
// squared: 1.5 units would be 2.25.
constexpr float DETOUR_NEAR_SQUARED = 1.0f;
constexpr float DETOUR_SIDE = 2.0f;
constexpr float DETOUR_SIDE_NEAR = 1.0f;
constexpr float DETOUR_BACK_NEAR = 1.0f;
constexpr RwRGBA EYE_COLOUR = {192, 0, 0, 255};
constexpr int32_t CORONA_EYE = 8;
constexpr int32_t RAGDOLL_FIRST_BODY = 0;
const char* const RAGDOLL_FILE = "Ragdoll.rws";
const char* const WEAPON_TAG = "attack01";
const char* const WALK_ANIM_FILE[] = {"walk.anm"};  // then "anim<i>.anm" for the others

const CapsuleShape CONFEDERATE_CAPSULE = {0.5f, CONFEDERATE_HEIGHT, 0.5f, 0.25f, 0.75f, 0.45f, 400.0f, 30.0f};

void PlayAttached(SoundRecord* sound, Actor* actor) {
    if (g_SoundSystem && sound && actor && actor->clump)
        g_SoundSystem->PlayAttached(sound, RwClumpGetFrame(actor->clump));
}

// The length is in units of the direction vector, so it is a true distance only for a direction of
// length 1. A negative length goes the other way, which the probes and the detour use to step
// back.
RwV3d Along(const RwV3d& from, const RwV3d& direction, float length) {
    return {from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length};
}

// The nearest triangle of the world atomics with a physics body of another clump than the
// ghost's, met by a line.
struct BodyProbe {
    RwIntersection line;
    const RwClump* own;
    const RwClump* prey;  // the controlled object's: what it runs at is no obstacle
    float nearest;        // line parameter 0..1 of the nearest hit; above 1 for none
    RwV3d centre;         // the centre of the atomic met nearest
    // Set by BodyAtomicCB before an atomic's triangles are tested. BodyTriangleCB copies it to
    // centre only on a nearer hit, so an atomic that is merely visited never changes the result.
    RwV3d candidateCentre;
};

// Keeps the smallest line parameter seen over every atomic tested, since nearest lives in the
// shared probe. It returns the intersection even after a hit, because a null return would end the
// enumeration and a nearer triangle could be missed.
RwIntersection* BodyTriangleCB(RwIntersection* intersection, RwCollTriangle*, RwReal distance, void* data) {
    auto* probe = static_cast<BodyProbe*>(data);
    if (distance < probe->nearest) {
        probe->nearest = distance;
        probe->centre = probe->candidateCentre;
    }
    return intersection;
}

RwIntersection* BodyAtomicCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* probe = static_cast<BodyProbe*>(data);
    const RwClump* owner = RwAtomicGetClump(atomic);
    // The check that owner is not null matters when nothing is controlled: prey is then null as
    // well, and an atomic without a clump would otherwise match it and be left out as if it were
    // the player.
    if (owner == probe->own || (owner && owner == probe->prey) || !RwpAtomicGetBody(atomic)) return intersection;
    probe->candidateCentre = RwAtomicGetWorldBoundingSphere(atomic)->center;
    RwIntersection line = probe->line;
    RwAtomicForAllIntersections(atomic, &line, BodyTriangleCB, probe);
    return intersection;
}

}  // namespace

CONFEDERATE::CONFEDERATE(SCENE* owner) : CharacterControl(owner) { idleSoundTimer = CreatureVoiceInterval(); }

// UndoCreate may already have run through Destroy or a failed Create, and running it again is
// harmless. Followers are not detached here but in Destroy, so a leader with soldiers has to pass
// through Destroy before it is deleted.
CONFEDERATE::~CONFEDERATE() {
    Log("Destroyed CONFEDERATE Object %i", listIndex);
    UndoCreate();
    RemoveFromClassList(g_Confederates, static_cast<OBJECT*>(this));
}

// Frees everything Create made; every pointer is cleared, so a second call frees nothing.
void CONFEDERATE::UndoCreate() {
    // The ghost is withdrawn first, while its model and body still exist; the actor and path are
    // released last because the weapon was set up on that actor. The three sounds are only
    // cleared, not freed, as they were taken from a shared voice set.
    CreatureWithdraw(this);
    idleSound = attackSound = hurtSound = nullptr;
    if (weapon) {
        ReleaseCreatureWeapon(weapon);
        delete weapon;
        weapon = nullptr;
    }
    FreeCreatureSlotFrame(&slotLeft);
    FreeCreatureSlotFrame(&slotRight);
    followFrame = nullptr;
    leader = nullptr;
    ReleaseCreatureActor(this, &actor, &path, 1);
    inWorld = 0;
}

int32_t CONFEDERATE::Destroy() {
    // The soldiers of its group stop following a leader that is gone.
    for (int32_t i = 0; i < g_Confederates.count; ++i) {
        // The list holds OBJECT pointers, but only ghosts are added to it, which is what makes
        // this downcast valid.
        auto* other = static_cast<CONFEDERATE*>(g_Confederates.data[i]);
        if (other && other != this && other->leader == this) {
            // followFrame points at a slot frame that belongs to the leader, and UndoCreate below
            // frees it, so this loop has to come first. The follower flag stays set, but Update
            // takes a null leader to mean no group and falls back to chasing or to the soldier's
            // own path.
            other->leader = nullptr;
            other->followFrame = nullptr;
        }
    }
    UndoCreate();
    return 1;
}

// Spreads ghosts along a path by a sixth of its length each. With 12 control points, group 4
// starts at 8.0, and group 7 would be 14.0, which wraps to 2.0. The negated test also turns a NaN
// away, and with no points the start is 0.
float CONFEDERATE::StartPoint(float points, int32_t group) {
    if (!(points > 0.0f)) return 0.0f;
    // From the seventh ghost on the share passes the path's end: it wraps round.
    return std::fmod(points * PATH_START_SHARE * static_cast<float>(group), points);
}

// A ghost needs either a path file or a matrix; with both, the path decides where it starts. A
// path that cannot be read fails before anything else is made, while the later failures call
// UndoCreate, so a return of 0 leaves nothing of the ghost behind.
int32_t CONFEDERATE::Create(const char* actorFolder, const char* pathFile, int32_t group, int32_t,
                            const RwMatrix* matrix) {
    if (!actorFolder) return 0;
    std::snprintf(name, sizeof(name), "%s", actorFolder);
    if (pathFile) {
        std::snprintf(folder, sizeof(folder), "%s", pathFile);
        path = ReadCreaturePath(pathFile, "CONFEDERATE");
        if (!path) return 0;
        pathCount = static_cast<float>(RwSplineGetNumControlPoints(path));
        pathPoint = StartPoint(pathCount, group);
    } else if (!matrix) {
        return 0;
    }

    Log("Creating CONFEDERATE");
    actor = CreateCreatureActor(scene, actorFolder, WALK_ANIM_FILE, "animation");
    for (int32_t i = 1; i < CONFEDERATE_ANIM_COUNT; ++i) {
        // Slot 0 was filled by walk.anm when the actor was made, so the files are added in order
        // from anim1.anm and the CONFEDERATE_ANIM_ values serve as their indices. A missing file
        // is only logged and does not fail the creation.
        char file[32];
        std::snprintf(file, sizeof(file), "anim%i.anm", i);
        if (!actor->AddAnim(file)) Log("Could not add animation %s", file);
    }

    // The weapon is optional: a model without an atomic tagged attack01 gets none, and weapon
    // stays null, which UndoCreate allows for.
    if (actor->clump && FindAtomicByUserData(actor->clump, WEAPON_TAG)) {
        weapon = new PlayerWeapon{};
        const CreatureWeaponSetup setup = {CONFEDERATE_WEAPON_ROW, 0, 0, WEAPON_TAG, nullptr, nullptr, 0};
        SetupCreatureWeapon(weapon, actor, scene, &setup);
    }

    PlayLooping(CONFEDERATE_ANIM_WALK);
    TakeCreatureVoices(VOICE_SET_GHOST, VOICE_DISTANCE_SCALE, &idleSound, &attackSound, &hurtSound);
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ACTOR_ATOMIC_RENDER_COLLIDE);
    SetupCreatureTarget(this, &inWorld, CONFEDERATE_HEALTH, TARGET_KIND_CREATURE);
    ReadyCreature(this, &inWorld, 1);

    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    RwMatrix start = {};
    if (path) {
        CreaturePathMatrix(path, pathPoint, pathCount, &start);
        StandMatrixUpright(&start);
    } else {
        start = *matrix;
    }
    PlaceCreatureOnGround(this, &start, DROP_UP, DROP_DOWN, 0.0f);
    startMatrix = start;

    // Out of the kit world: an actor whose ragdoll lies in the world shows no animation.
    if (!actor->AddRagdoll(RAGDOLL_FILE, 0)) {
        Log("Could not add ragdoll %s%s", actorFolder, RAGDOLL_FILE);
        UndoCreate();
        return 0;
    }
    // These frames hang from the ghost's own frame, so they move and turn with it. Every ghost
    // gets both, though only those of a leader are ever followed.
    slotLeft = AddCreatureSlotFrame(frame, CONFEDERATE_SLOT_LEFT);
    slotRight = AddCreatureSlotFrame(frame, CONFEDERATE_SLOT_RIGHT);

    ListCreature(this, &inWorld, SHADOW_SCALE);
    CollectEmitters(clump);

    for (const char* eye : {"eyel", "eyer"}) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye)) {
            // The corona is given the addresses of inWorld and dead rather than their values, so
            // those members must keep their place for as long as the corona may read them.
            LevelLinkAddCorona(RwAtomicGetFrame(atomic), reinterpret_cast<int32_t*>(&inWorld), &EYE_COLOUR, CORONA_EYE,
                               &dead);
        }
    }
    target.headAtomic = actor->headAtomic;

    // The range step brings it in when the camera comes near.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    CreatureWaitOutside(actor, &inWorld);
    Log("CONFEDERATE Created");
    return 1;
}

int32_t CONFEDERATE::CreatePhysics() { return CreateCreatureCapsule(this, &CONFEDERATE_CAPSULE); }

// A leader points at itself but has follower at 0, so Update never treats it as walking in a slot.
void CONFEDERATE::SetLeader(int32_t on) {
    follower = 0;
    followFrame = nullptr;
    leader = on ? this : nullptr;
}

// Takes side 0 for the left slot and anything else for the right. The soldier is also moved from
// where Create put it to the slot's place on the ground, and that place becomes its startMatrix. A
// null leader changes nothing, and a leader without the slot frame leaves the soldier standing
// where it was.
void CONFEDERATE::FollowLeader(CONFEDERATE* groupLeader, int32_t side) {
    if (!groupLeader) return;
    leader = groupLeader;
    followFrame = side == 0 ? groupLeader->slotLeft : groupLeader->slotRight;
    follower = 1;
    if (!followFrame) return;
    RwMatrix m = *RwFrameGetWorldMatrix(followFrame);
    PlaceCreatureOnGround(this, &m, DROP_UP, DROP_DOWN, 0.0f);
    startMatrix = m;
}

void CONFEDERATE::PlayLooping(int32_t anim) { CreaturePlayLooping(actor, anim); }

int32_t CONFEDERATE::Finished() const { return CreatureAnimFinished(actor); }

void CONFEDERATE::PushRagdoll(const RwV3d* force, const RwV3d* point) {
    // The push is dropped unless the ragdoll is live, so callers must switch it on before pushing.
    // Kill and ReactToHit both do so in that order.
    if (!actor || !actor->RagdollEnabled()) return;
    if (RwpBody* first = RwpObjectGetBody(actor->ragdoll, RAGDOLL_FIRST_BODY)) {
        const RwpV3d f = {force->x, force->y, force->z};
        const RwpV3d p = {point->x, point->y, point->z};
        RwpBodyAddForceAtPos(first, &f, &p);
    }
}

// Answers a hit that did not kill. An impulse up to CREATURE_STAGGER_IMPULSE makes the ghost
// stagger on its feet, and a stronger one drops it as a ragdoll that takes the same push at the
// point of the hit.
void CONFEDERATE::ReactToHit() {
    // Levels the two health values, so that PreUpdate, which compares them, reacts once to each
    // hit and not again on every step.
    target.startHealth = target.health;
    if (body) {
        if (body->world) RwpWorldEnableObject(body->world, body, 1);
        body->damping[0] = body->damping[1] = HIT_DAMPING;
    }
    const RwV3d j = target.hitVector;
    pushForce = j;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    if (length <= CREATURE_STAGGER_IMPULSE) {
        staggered = 1;
        staggerTimer = CONFEDERATE_STAGGER_SECONDS;
        // The returned force replaces the raw hit vector; PreUpdate applies it to the body on each
        // step of the stagger and lets it fade.
        pushForce = CreatureStagger(this, actor, CONFEDERATE_ANIM_STAGGER, &j);
    } else {
        CreatureKnockDown(this, actor);
        knockedDown = 1;
        knockedDownTimer = CONFEDERATE_DOWN_SECONDS;
        PushRagdoll(&j, &target.hitOrigin);
    }
    // Cleared only after the push has been handed over, so that a later Kill does not push with
    // this old hit.
    target.hitOrigin = {};
    target.hitVector = {};
}

// Comes before steering in a fixed order: stagger, then the states that cannot walk, then the
// ground, the animation and a new hit. The controls take effect through CreatureSteerBody only
// when none of the earlier cases has returned.
int32_t CONFEDERATE::PreUpdate(float dt) {
    // Stored before any return because Reflect and Unreflect pass it on even for a ghost that is
    // out of the world.
    stepTime = dt;
    if (!inWorld || !body || !body->world) return 1;
    RwpWorld* world = body->world;
    if (!body->active) RwpWorldSetObjectActive(world, body, 1);
    if (staggerTimer > 0.0f) {
        staggerTimer -= dt;
        // Update may have left walking controls behind; they are wiped so that only the push moves
        // a staggering ghost.
        controls.flags = 0;
        controls.turnAxis = controls.turn = controls.moveAxis = controls.move = 0.0f;
        const RwV3d centre = CreaturePosition(this);
        CreaturePushBody(this, actor, &pushForce, &centre, 0);
        // The push shrinks by a share of the step. At 60 steps a second each leaves 59/60 of it,
        // so after one second about 0.36 of the force remains.
        const float decay = 1.0f - dt;
        pushForce = {pushForce.x * decay, pushForce.y * decay, pushForce.z * decay};
        return 1;
    }
    if (hold || dead || knockedDown) return 1;
    // The walking step without the water probe: only ground or an elevator carries it.
    const int32_t inElevator = CreatureSenseGround(this, 0);
    if (actor && actor->currentAnimIndex == CONFEDERATE_ANIM_GETUP) StopMove();
    if ((controls.move != 0.0f || controls.strafe != 0.0f) && actor &&
        actor->currentAnimIndex != CONFEDERATE_ANIM_WALK) {
        // A strike in progress plays to its end: walking on from it would let the next
        // frame strike again at once.
        const int32_t striking = actor->currentAnimIndex >= CONFEDERATE_ANIM_STRIKE &&
                                 actor->currentAnimIndex < CONFEDERATE_ANIM_STRIKE + CONFEDERATE_STRIKES;
        if (!striking || Finished()) PlayLooping(CONFEDERATE_ANIM_WALK);
    }
    if (target.health != target.startHealth && !target.destroyed) {
        ReactToHit();
        return 1;
    }
    CreatureSteerBody(this, dt, inElevator);
    return 1;
}

void CONFEDERATE::Kill() {
    CountCreatureKill(TargetPlayerHit(target), 1);
    if (actor && !actor->RagdollEnabled()) {
        // The capsule leaves its world before the ragdoll goes live, so the two do not collide
        // with each other. A ghost already lying as a ragdoll skips this and is only pushed.
        if (body && body->world) RwpWorldRemoveObject(body->world, body);
        actor->SetRagdoll(1, 1, 0);
    }
    PushRagdoll(&target.hitVector, &target.hitOrigin);
    // The kill request is used up here; left set, Update would call Kill and count the kill again
    // on the next frame.
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    StopMove();
    hold = 0;
    dead = 1;
    deathTimer = CONFEDERATE_DEATH_SECONDS;
}

// Only starts the rise: the ragdoll is switched off so the animation can show again, and the last
// frame is held. knockedDown stays set until Update sees this animation finished, which keeps
// PreUpdate from steering the ghost while it rises.
void CONFEDERATE::StartGetUp() {
    knockedDownTimer = 0.0f;
    if (!actor) return;
    // A ragdoll frozen after its seconds is still in the kit world: it is woken to be let go.
    if (actor->RagdollInWorld() && !actor->RagdollEnabled())
        RwpWorldEnableObject(actor->ragdoll->world, actor->ragdoll, 1);
    actor->SetRagdoll(0, 0, 0);
    actor->PlayAnim(CONFEDERATE_ANIM_GETUP);
    actor->PlayForward();
    actor->HoldLastFrame();
}

// Uses two separate tests so that a chase does not flicker at one distance. Starting needs a
// living ghost that is not held and a player on foot; keeping on needs only the keep distance, so
// getting into a vehicle does not end a chase by itself. Without a controlled object the answer is
// 0.
int32_t CONFEDERATE::DecideChase(const OBJECT* controlled, float distance) {
    const bool keep = chasing && distance < CONFEDERATE_KEEP_CHASE;
    const bool start = !hold && !dead && CreaturePlayerOnFoot(controlled) && distance < CONFEDERATE_START_CHASE;
    chasing = controlled && (keep || start) ? 1 : 0;
    return static_cast<int32_t>(chasing);
}

int32_t CONFEDERATE::TryStrike(OBJECT* controlled, float distance) {
    if (!controlled || !actor || !frame || !(distance < CONFEDERATE_STRIKE_REACH) || strikeGuard > 0.0f) return 0;
    // The ghost may strike out of its walk, or once the animation now playing has finished. While
    // a strike is still running this returns 0, so one swing does damage once.
    if (actor->currentAnimIndex != CONFEDERATE_ANIM_WALK && !Finished()) return 0;
    const RwMatrix* own = RwFrameGetMatrix(frame);
    controlled->target.destroyed = 1;
    controlled->target.hitOrigin = own->pos;
    // The hit vector is the ghost's facing times CONFEDERATE_STRIKE_PUSH, so the target is thrown
    // the way the ghost looks and not along the line between them.
    controlled->target.hitVector = {own->at.x * CONFEDERATE_STRIKE_PUSH, own->at.y * CONFEDERATE_STRIKE_PUSH,
                                    own->at.z * CONFEDERATE_STRIKE_PUSH};
    controlled->target.health -= CONFEDERATE_STRIKE_DAMAGE;
    if (actor->PlayAnim(CONFEDERATE_ANIM_STRIKE + crt_rand() % CONFEDERATE_STRIKES)) {
        actor->HoldLastFrame();
    } else {
        // With no animation to wait for, the ghost would stay in its walk and strike on every
        // frame; the guard spaces the strikes half a second apart instead.
        strikeGuard = STRIKE_GUARD_SECONDS;
    }
    PlayAttached(attackSound, actor);
    return 1;
}

// Looks for something in the way, first in the collision world and, only if that is clear, among
// atomics with physics bodies. The first obstacle met sets detourPoint beside the ghost; Update
// then steers there until it is reached. Returns 1 while something is in the way.
int32_t CONFEDERATE::ProbeObstacles(const RwMatrix* own) {
    // The facing is flattened so that the probe runs level. It is not brought back to length 1, so
    // a tilted ghost probes a little less far.
    const RwV3d at = {own->at.x, 0.0f, own->at.z};
    const RwV3d base = {own->pos.x, own->pos.y + PROBE_UP, own->pos.z};
    const RwV3d start = Along(base, at, -PROBE_BACK);
    const RwV3d end = Along(start, at, PROBE_LENGTH);
    // The probe's length squared, 9.0. ProbeLine gets it as the limit, and only a result below it
    // counts as a hit.
    const float seed = PROBE_LENGTH * PROBE_LENGTH;
    NearestTriangle wall = {};
    RwV3d hit = {};
    RwV3d away = {};  // from the obstacle toward the ghost's side of it
    bool met = false;
    if (ProbeLine(CreatureCollisionWorld(scene), &start, &end, seed, &wall) < seed) {
        met = true;
        hit = wall.point;
        away = wall.normal;
    } else if (scene && scene->world) {
        BodyProbe probe = {};
        probe.own = clump;
        const OBJECT* controlled = LevelLinkControlledObject();
        probe.prey = controlled ? controlled->clump : nullptr;
        // Any value above 1 stands for no hit, since parameters on the line run from 0 to 1. A hit
        // at 0.5 lies 1.5 units from the probe's start, which is 1.75 ahead of the ghost.
        probe.nearest = 2.0f;
        probe.line.type = rwINTERSECTLINE;
        probe.line.t.line.start = Along(base, at, PROBE_BACK);
        probe.line.t.line.end = Along(probe.line.t.line.start, at, PROBE_LENGTH);
        RwIntersection line = probe.line;
        RwWorldForAllAtomicIntersections(scene->world, &line, BodyAtomicCB, &probe);
        if (probe.nearest <= 1.0f) {
            met = true;
            hit = Along(probe.line.t.line.start, at, PROBE_LENGTH * probe.nearest);
            away = {own->pos.x - probe.centre.x, 0.0f, own->pos.z - probe.centre.z};
        }
    }
    if (!met) return 0;
    // The point already chosen is kept. Picking a new one on every frame could switch sides and
    // leave the ghost swaying in front of the obstacle.
    if (detouring) return 1;
    // The side of the obstacle the ghost is already on: away from it.
    const float side = RwV3dDotProduct(&away, &own->right) >= 0.0f ? 1.0f : -1.0f;
    const float dx = hit.x - own->pos.x;
    const float dz = hit.z - own->pos.z;
    const RwV3d right = {own->right.x * side, 0.0f, own->right.z * side};
    // An obstacle 2.0 ahead gives 4.0, so the ghost sidesteps by 2.0. One 0.5 ahead gives 0.25,
    // too close to turn past, so the point lies 1.0 to the side and 1.0 behind.
    if (dx * dx + dz * dz >= DETOUR_NEAR_SQUARED) {
        detourPoint = Along(own->pos, right, DETOUR_SIDE);
    } else {
        detourPoint = Along(Along(own->pos, right, DETOUR_SIDE_NEAR), at, -DETOUR_BACK_NEAR);
    }
    detouring = 1;
    return 1;
}

// Each state that rules out walking returns before the goal is chosen: out of the world, disabled,
// killed, down, staggered, dead, held. A new state has to be placed with that order in mind.
int32_t CONFEDERATE::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    strikeGuard -= dt;

    // Range: in the worlds near the camera only. A ghost knocked down as it leaves gets up
    // where it lay (its ragdoll goes), instead of freezing with no way back.
    const uint32_t wasIn = inWorld;
    CreaturePresence(this, actor, &inWorld, static_cast<int32_t>(dead));
    if (wasIn && !inWorld && knockedDown) StartGetUp();
    if (!inWorld) return 1;

    OBJECT* controlled = LevelLinkControlledObject();
    int32_t& quipped = g_Profile.quipFlags[PROFILE_QUIP_GHOST];
    // The tests run from left to right, so the quip is queued only once the player faces a ghost.
    // The flag is a reference into the profile and is set only if queueing worked, so a refused
    // quip is tried again.
    if (!quipped && controlled && frame && controlled->IsFacingFrame(frame) && QueueQuip(CONFEDERATE_QUIP, QUIP_DELAY))
        quipped = 1;

    if (!enabled) return 1;
    if (target.destroyed) {
        Kill();
        return 1;
    }
    if (knockedDown) {
        // Lying and rising are told apart by the ragdoll. While it is in the world the timer runs;
        // after StartGetUp has taken it out, the end of the rising animation clears knockedDown.
        const bool live = actor && actor->RagdollInWorld();
        if (actor && !live && actor->currentAnimIndex == CONFEDERATE_ANIM_GETUP && Finished()) {
            knockedDown = 0;
            PlayLooping(CONFEDERATE_ANIM_WALK);
        } else if (live) {
            knockedDownTimer -= dt;
            if (knockedDownTimer <= 0.0f) {
                if (!dead) CreatureBodyIntoWorld(this);
                StartGetUp();
            }
        }
        // The actor's step also brings a live ragdoll's pose into the model.
        if (actor) actor->Update(dt);
        return 1;
    }
    if (staggered) {
        // The stagger ends with its animation, not with staggerTimer, which only tells PreUpdate
        // how long to keep pushing.
        if (actor && Finished() && !actor->RagdollInWorld()) {
            actor->PlayForward();
            PlayLooping(CONFEDERATE_ANIM_WALK);
            staggered = 0;
        }
        if (actor) actor->Update(dt);
        return 1;
    }
    if (deathTimer > 0.0f) {
        if (actor && actor->RagdollInWorld()) actor->Update(dt);
        return 1;
    }
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (hold) {
        // A held ghost is laid to rest.
        hold = 0;
        dead = 1;
        deathTimer = CONFEDERATE_DEATH_SECONDS;
        StopMove();
        return 1;
    }
    if (dead || !inWorld) return 1;

    if (target.health < target.startHealth) {
        CreaturePlayFollow(hurtSound, frame);
        target.startHealth = target.health;
    }

    const RwV3d here = CreaturePosition(this);
    RwV3d there = controlled && controlled->frame ? CreaturePosition(controlled) : here;
    const RwV3d raised = {there.x - here.x, there.y + AIM_RAISE - here.y, there.z - here.z};
    const float toPlayer = HeadingOfDirection(&raised, HeadingOfMatrix(RwFrameGetMatrix(frame), 0.0f));
    // With nothing to chase, the keep distance itself is used. DecideChase compares with a strict
    // less-than, so the keep test fails and a running chase ends.
    const float distance = controlled && controlled->frame ? CreatureDistance(here, there) : CONFEDERATE_KEEP_CHASE;

    if (!DecideChase(controlled, distance)) {
        idleSoundTimer -= dt;
        if (idleSoundTimer < 0.0f) {
            PlayAttached(idleSound, actor);
            idleSoundTimer = CreatureVoiceInterval();
        }
        const int32_t idle = path ? CONFEDERATE_ANIM_WALK : CONFEDERATE_ANIM_STAND;
        if (actor && actor->currentAnimIndex != idle) PlayLooping(idle);
    } else if (!TryStrike(controlled, distance) && Finished()) {
        PlayLooping(CONFEDERATE_ANIM_WALK);
    }

    // The goal: the player, the soldier's slot beside a leader that stands, or the path.
    RwV3d goal = there;
    bool moves = chasing != 0;
    bool ownGoal = false;
    const CONFEDERATE* head = follower ? leader : nullptr;
    // This comes before the chase: a soldier whose leader stands keeps to its slot even while
    // chasing is set, though TryStrike above still lets it hit a player in reach. Once the leader
    // dies, falls or staggers, the soldier runs at the player or walks its own path.
    if (head && followFrame && !head->dead && !head->knockedDown && !head->staggered) {
        goal = RwFrameGetWorldMatrix(followFrame)->pos;
        moves = ownGoal = true;
    } else if (!chasing && path) {
        goal = AdvanceCreaturePath(path, &pathPoint, pathCount, &here, CONFEDERATE_PATH_REACH, 0);
        moves = ownGoal = true;
    }
    if (moves) {
        const RwV3d toGoal = {goal.x - here.x, 0.0f, goal.z - here.z};
        // A goal of its own is faced along the ground from here. When the goal is the player, the
        // heading worked out above is used again.
        const float heading = ownGoal ? HeadingOfDirection(&toGoal, toPlayer) : toPlayer;
        const RwMatrix* own = RwFrameGetMatrix(frame);
        ProbeObstacles(own);
        if (detouring) {
            if (CreatureDistance(detourPoint, here) > CONFEDERATE_DETOUR_REACH) {
                Move(1.0f);
                if (Finished()) PlayLooping(CONFEDERATE_ANIM_WALK);
                const RwV3d toDetour = {detourPoint.x - here.x, 0.0f, detourPoint.z - here.z};
                TurnAxis(HeadingOfDirection(&toDetour, heading));
            } else {
                // Nothing is steered on the frame the point is reached; the next one heads for the
                // real goal, unless the probe finds another obstacle and starts a new detour.
                detouring = 0;
            }
        } else {
            if (CreatureDistance(goal, here) > CONFEDERATE_GOAL_REACH) {
                Move(1.0f);
                if (Finished()) PlayLooping(CONFEDERATE_ANIM_WALK);
            } else {
                StopMove();
                if (actor && actor->currentAnimIndex == CONFEDERATE_ANIM_WALK) PlayLooping(CONFEDERATE_ANIM_STAND);
            }
            TurnAxis(heading);
        }
    } else {
        StopMove();
    }

    // A vehicle driven into the ghost lays it to rest.
    if (CreatureRunOver(this, controlled)) {
        Kill();
        return 1;
    }
    if (actor && actor->active) actor->Update(dt);
    if (emitters.count > 0) UpdateEmitters(dt);
    return 1;
}

int32_t CONFEDERATE::CheckVehicleHit(float) {
    if (dead || knockedDown || !CreatureTouchedByCar(actor)) return 1;
    // The car's touch is a heavy hit: knocked down, its capsule out of the world until it
    // gets up, so it neither walks nor strikes meanwhile.
    CreatureKnockDown(this, actor);
    knockedDown = 1;
    knockedDownTimer = CONFEDERATE_DOWN_SECONDS;
    return 1;
}

int32_t CONFEDERATE::Reflect() { return CreatureWalkerReflect(this, actor, stepTime); }

int32_t CONFEDERATE::Unreflect() { return CreatureWalkerUnreflect(this, actor, stepTime, 1); }

namespace {

// One scan is shared by all files of both folder scans, so numbering runs on from file to file and
// ghosts of a later path do not all start at the same share.
struct GhostScan {
    SCENE* scene;
    int32_t made;  // ghosts created by this loader so far: the next group number
};

// One member of a group made and filed: the leader first, the soldiers in its slots. Null
// (the ghost discarded) when its Create failed.
CONFEDERATE* MakeGhost(GhostScan* scan, const char* model, const char* pathFile, int32_t position,
                       const RwMatrix* matrix, CONFEDERATE* groupLeader) {
    char actorFolder[1024];
    CreatureModelFolder(model, actorFolder, sizeof(actorFolder));
    auto* ghost = new CONFEDERATE(scan->scene);
    if (!FileCreature(ghost, ghost->Create(actorFolder, pathFile, scan->made, position, matrix), OBJECT_KIND_MONSTER,
                      nullptr))
        return nullptr;
    // Counted only after a successful Create, so a ghost that failed leaves no gap in the spacing
    // along the path.
    ++scan->made;
    if (position == 0) {
        ghost->SetLeader(1);
    } else {
        ghost->FollowLeader(groupLeader, position - 1);
    }
    // The list stores OBJECT pointers and Add takes the address of one, so the conversion to the
    // base class goes through a variable of that type.
    OBJECT* object = ghost;
    g_Confederates.Add(&object);
    return ghost;
}

void GhostPathFound(const char* path, const char*, void* data) {
    auto* scan = static_cast<GhostScan*>(data);
    CONFEDERATE* groupLeader = nullptr;
    for (int32_t position = 0; position < CONFEDERATE_GROUP; ++position) {
        CONFEDERATE* ghost = MakeGhost(scan, position == 0 ? "ConfederateOfficer" : "ConfederateSoldier", path,
                                       position, nullptr, groupLeader);
        // Ghosts already made stay in the level. If the leader fails, no soldier is tried, so a
        // soldier always has a leader to follow.
        if (!ghost) return;  // the rest of the group is skipped
        if (position == 0) groupLeader = ghost;
    }
}

// Places ghosts from a model's placement without a path. A file name containing "herd" in any
// letter case gives a whole group, any other name one ghost, which becomes its own leader and
// stands until it has someone to chase.
void GhostPlacementFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<GhostScan*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    const int32_t members = std::strstr(lower, "herd") ? CONFEDERATE_GROUP : 1;
    CONFEDERATE* groupLeader = nullptr;
    for (int32_t position = 0; position < members; ++position) {
        RwMatrix m = placement;
        if (position > 0) {
            const float side = position == 1 ? -1.0f : 1.0f;
            // Member 1 goes one unit against right and member 2 one unit along it, both one unit
            // back. From (10, 0, 5) with right (1, 0, 0) and at (0, 0, 1) these are (9, 0, 4) and
            // (11, 0, 4). FollowLeader then moves each to the leader's slot if that frame exists.
            m.pos = {m.pos.x + side * m.right.x - m.at.x, m.pos.y + side * m.right.y - m.at.y,
                     m.pos.z + side * m.right.z - m.at.z};
        }
        CONFEDERATE* ghost = MakeGhost(scan, "ConfederateSoldier", nullptr, position, &m, groupLeader);
        if (!ghost) return;
        if (position == 0) groupLeader = ghost;
    }
}

}  // namespace

int CreateConfederates(SCENE* scene, const char* folder, int32_t clear) {
    if (clear) g_Confederates.Free();
    Log("Loading Confederates");
    GhostScan scan = {scene, 0};
    ScanCreatureFolder(nullptr, folder, "Ghosts", "*.spl", GhostPathFound, &scan);
    return ScanCreatureFolder("CreateConfederates", folder, "Ghosts", "*.dff", GhostPlacementFound, &scan) > 0 ? 1 : 0;
}

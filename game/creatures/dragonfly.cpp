/*
 * Flies a dragonfly along a looping spline until the player comes near, then hovers about the
 * player and attacks with two weapons. Each running Update first measures direction and distance
 * in Aim, then lets DragonflyAttacks choose between cruising and fighting, moves the frame, and
 * puts the drawing scale on last. In a fight AvoidObstacles, ChooseMoveTarget and Fly run in that
 * order and share moveTarget, the detour and the hop pattern, while hopCooldown links them to the
 * attacks. Death takes the dragonfly out of the world without deleting it. The loader makes one
 * for each path file and keeps the last success in g_Dragonfly.
 */
#include "game/creatures/dragonfly.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/render_callbacks.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_weapon.h"
#include "game/creatures/zanna.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "platform/crt/crt.h"

BW_DEFINE_TYPE(DRAGONFLY, "DRAGONFLY", nullptr, SPLINEOBJECT::StaticType());

namespace {

constexpr const char* MODEL_FILE = "dragonfly.dff";
// The animations are later picked by the order in which they are added here, and ANIM_ERRORS is
// read with the same index, so the lists must change together.
constexpr const char* ANIM_FILES[] = {"flying.anm", "attack1.anm", "attack2.anm"};
constexpr const char* ANIM_ERRORS[] = {"Could not add idle %s", "Could not add attack0 %s", "Could not add attack2 %s"};
constexpr const char* WING_TAG = "root";
constexpr const char* WEAPON1_TAG = "attack01";
constexpr const char* WEAPON2_TAG = "attack02";
constexpr const char* EYE_TAGS[] = {"eyel", "eyer"};
constexpr RwRGBA EYE_COLOUR = {0, 192, 0, 255};
constexpr int32_t CORONA_EYE = 8;
constexpr float VOICE_DISTANCE_SCALE = 2.0f;
constexpr float AIM_RAISE = 0.2f;
// The obstacle probe: from behind and above the position, along the facing.
constexpr float PROBE_BACK = 0.25f;
constexpr float PROBE_UP = 0.5f;
constexpr float PROBE_LENGTH = 3.0f;
constexpr float DETOUR_SIDE = 2.0f;
constexpr float DETOUR_UP = 2.0f;
constexpr float DETOUR_REACHED = 0.5f;
constexpr float HOP_ENTRY_RIGHT = 1.0f;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};

// The hops of both patterns: the offset of each step (right, up); the fifth changes the
// pattern and starts the other one's first step.
constexpr DragonflyHopOffset HOPS[2][DRAGONFLY_HOP_STEPS] = {
    {{0.0f, 2.0f}, {-2.0f, 0.0f}, {0.0f, -2.0f}, {1.0f, 0.0f}, {-1.0f, 2.0f}},
    {{2.0f, 0.0f}, {-2.0f, -2.0f}, {2.0f, 0.0f}, {-1.0f, 1.0f}, {1.0f, 0.0f}}};

// Returns a + b * s; with a unit vector for b, s is the distance moved.
RwV3d Add(const RwV3d& a, const RwV3d& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }

float Length(const RwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The unit vector of v, or keep when v has no length.
RwV3d Unit(const RwV3d& v, const RwV3d& keep) {
    const float length = Length(v);
    // The negated test also catches a length that is not a number. Dividing by zero or by an
    // infinite length would spoil the axes built from the result.
    if (!(length > 0.0f) || !std::isfinite(length)) return keep;
    return {v.x / length, v.y / length, v.z / length};
}

// The order of the arguments sets the sign: up (0, 1, 0) crossed with at (0, 0, 1) gives (1, 0,
// 0), the right axis that Fly needs.
RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A missing game mode or a missing g_Zanna does not count as a pause; each is tested before it is
// read.
int32_t Paused() {
    const GAMEMODE* mode = g_GameMode;
    if (mode && mode->player && mode->player->dead) return 1;
    if (CreatureSequenceRunning()) return 1;
    const auto* zanna = static_cast<const ZANNA*>(g_Zanna);
    return zanna && zanna->sceneRunning ? 1 : 0;
}

OBJECT* ControlledObject() { return g_GameMode ? g_GameMode->Controlled() : nullptr; }

// The weapon record on the model's tagged atomic, or null when the model lacks it.
PlayerWeapon* MakeWeapon(Actor* actor, SCENE* scene, int32_t row, const char* tag, SoundRecord* sound) {
    if (!actor || !actor->clump || !FindAtomicByUserData(actor->clump, tag)) return nullptr;
    auto* record = new (std::nothrow) PlayerWeapon{};
    if (!record) return nullptr;
    const CreatureWeaponSetup setup = {row, CREATURE_SOUND_WEAPON2, CREATURE_SOUND_WEAPON2, tag, nullptr, nullptr, 0};
    SetupCreatureWeapon(record, actor, scene, &setup);
    // Set after SetupCreatureWeapon, so that the caller's sound replaces whatever the setup left
    // there. It may be null when there is no game mode.
    record->shootSound = sound;
    record->reloadSound = nullptr;
    record->damageScale = 1.0f;
    return record;
}

// Takes the address of the pointer in order to clear it, so a second Destroy finds nothing left to
// free.
void FreeWeapon(PlayerWeapon** record) {
    if (!*record) return;
    ReleaseCreatureWeapon(*record);
    delete *record;
    *record = nullptr;
}

// The frame's matrix with unit axes (the frame carries the drawing scale).
RwMatrix UnscaledMatrix(RwFrame* frame) {
    RwMatrix m = *RwFrameGetMatrix(frame);
    // An axis without length falls back to the matching world axis, so the probe and the hops get
    // usable directions.
    m.right = Unit(m.right, {1.0f, 0.0f, 0.0f});
    m.up = Unit(m.up, WORLD_UP);
    m.at = Unit(m.at, {0.0f, 0.0f, 1.0f});
    return m;
}

}  // namespace

float DragonflyCruiseSpeed(uint32_t trailer) {
    return trailer ? DRAGONFLY_TRAILER_CRUISE_SPEED : DRAGONFLY_CRUISE_SPEED;
}

// Starting and keeping up a fight use separate ranges, so the distance that begins an attack need
// not be the one that ends it. The trailer flag changes the starting range alone.
int32_t DragonflyAttacks(uint32_t attacking, uint32_t trailer, float playerDistance) {
    if (attacking) return playerDistance < DRAGONFLY_KEEP_RANGE ? 1 : 0;
    return playerDistance < (trailer ? DRAGONFLY_TRAILER_ATTACK_RANGE : DRAGONFLY_ATTACK_RANGE) ? 1 : 0;
}

// The sign of the draw is dropped and the rest after division picks a step, so the interval runs
// from DRAGONFLY_ATTACK_BASE up to the base plus DRAGONFLY_ATTACK_DRAWS - 1 steps.
float DragonflyAttackInterval(int32_t draw) {
    const int32_t n = draw < 0 ? -draw : draw;
    return DRAGONFLY_ATTACK_BASE + static_cast<float>(n % DRAGONFLY_ATTACK_DRAWS) * DRAGONFLY_ATTACK_STEP;
}

// Returns the offset of the current step and moves the caller's mode and step on. At step 4 of the
// first pattern it returns (-1, 2) and switches to the second pattern, so the next call returns
// (2, 0). A step outside the table starts again at 0; a mode without a pattern returns no offset
// and changes nothing.
DragonflyHopOffset DragonflyNextHop(int32_t* mode, int32_t* step) {
    if (!mode || !step || (*mode != DRAGONFLY_HOP_FIRST && *mode != DRAGONFLY_HOP_SECOND)) return {0.0f, 0.0f};
    if (*step < 0 || *step >= DRAGONFLY_HOP_STEPS) *step = 0;
    // The row index needs DRAGONFLY_HOP_SECOND to be one above DRAGONFLY_HOP_FIRST; other values
    // would read outside the table.
    const DragonflyHopOffset hop = HOPS[*mode - DRAGONFLY_HOP_FIRST][*step];
    if (*step == DRAGONFLY_HOP_STEPS - 1) {
        *mode = *mode == DRAGONFLY_HOP_FIRST ? DRAGONFLY_HOP_SECOND : DRAGONFLY_HOP_FIRST;
        *step = 0;
    } else {
        ++*step;
    }
    return hop;
}

float DragonflyDetourSide(const RwV3d* right, const RwV3d* hitNormal) {
    if (!right || !hitNormal) return 1.0f;
    // The sign of the dot product tells which side the surface faces. With right (1, 0, 0) and
    // normal (-0.6, 0, 0.8) it is -0.6, so the detour goes left; a surface met head-on gives 0 and
    // counts as right.
    const float along = right->x * hitNormal->x + right->y * hitNormal->y + right->z * hitNormal->z;
    return along < 0.0f ? -1.0f : 1.0f;
}

// Keeps the path time at or above 0 and below points: 9.5 plus 2 on a path of 10 gives 1.5, and
// 0.5 minus 1 gives 9.5. A path without points gives 0, which avoids a division by zero.
float DragonflyWrapPath(float point, float step, float points) {
    if (!(points > 0.0f)) return 0.0f;
    float next = std::fmod(point + step, points);
    if (next < 0.0f) next += points;
    // A value a rounding step below points wraps to it: keep it inside.
    return next >= points ? 0.0f : next;
}

DRAGONFLY::DRAGONFLY(SCENE* owner) : SPLINEOBJECT(owner) {}

DRAGONFLY::~DRAGONFLY() { DRAGONFLY::Destroy(); }

// Also used by CreateFromModel after a failure, when some parts do not exist yet, hence the null
// tests. The weapons and the clump's effects belong to the model's parts, so they must go before
// the base class destroys the model.
int32_t DRAGONFLY::Destroy() {
    CreatureWithdraw(this);
    if (path) {
        RwSplineDestroy(path);
        path = nullptr;
    }
    FreeWeapon(&weapon1);
    FreeWeapon(&weapon2);
    attackSound = hurtSound = idleSound = nullptr;
    if (actor && actor->clump) {
        actor->RemoveFromWorld();
        LevelLinkRemoveClumpEffects(actor->clump);
    }
    target.clump = nullptr;
    inWorld = 0;
    // Another dragonfly may have taken the global since, and its pointer must stay.
    if (g_Dragonfly == this) g_Dragonfly = nullptr;
    // The actor goes with its model; the clump and frame pointers are cleared.
    return SPLINEOBJECT::Destroy();
}

// Failures after the path is read go through Destroy, which frees what exists so far. A model
// without a weapon's tagged atomic is no failure: that weapon stays null and its attack is
// skipped.
int32_t DRAGONFLY::CreateFromModel(const char* pathFile, int32_t, int32_t) {
    if (!pathFile) return 0;
    std::snprintf(name, sizeof(name), "%s", pathFile);
    path = ReadCreaturePath(pathFile, "DRAGONFLY");
    if (!path) return 0;
    pathPoint = 0.0f;
    pathCount = static_cast<float>(RwSplineGetNumControlPoints(path));

    char modelFolder[1024];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\Dragonfly\\", g_Manager ? g_Manager->modelsFolder : "");
    std::snprintf(folder, sizeof(folder), "%s", modelFolder);
    char images[300];
    std::snprintf(images, sizeof(images), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    // The image path is a global setting of the engine and has to point at the textures before the
    // model is loaded.
    RwImageSetPath(images);
    actor = new (std::nothrow) Actor(scene);
    if (!actor) {
        Log("Could not allocate Actor %s", modelFolder);
        Destroy();
        return 0;
    }
    if (!actor->Load(modelFolder, MODEL_FILE) || !actor->clump) {
        Log("Could not Create Actor %s", modelFolder);
        Destroy();
        return 0;
    }
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(ANIM_FILES)); ++i) {
        if (!actor->AddAnim(ANIM_FILES[i])) {
            Log(ANIM_ERRORS[i], ANIM_FILES[i]);
            Destroy();
            return 0;
        }
    }

    PlayLooping(DRAGONFLY_ANIM_FLYING);
    clump = actor->clump;
    frame = RwClumpGetFrame(clump);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
    collidable = enabled = 1;
    inWorld = 1;
    Log("Prepping Object");

    RwMatrix start = {};
    CreaturePathMatrix(path, pathPoint, pathCount, &start);
    *RwFrameGetMatrix(frame) = start;
    FrameMatrixChanged(frame);
    startMatrix = start;
    savedMatrix = start;
    // The first flight target is its own place, so it has nowhere to fly until ChooseMoveTarget
    // sets another.
    moveTarget = start.pos;
    // A far distance stands here until Aim has measured the real one.
    playerDistance = 1000.0f;
    AddToUpdateList(1);
    SetupCreatureTarget(this, &inWorld, DRAGONFLY_HEALTH, OBJECT_KIND_DRAGONFLY);
    kind = OBJECT_KIND_DRAGONFLY;

    TakeCreatureVoices(DRAGONFLY_VOICE_SET, VOICE_DISTANCE_SCALE, &idleSound, &attackSound, &hurtSound);
    if (g_GameMode) {
        const VoiceSet& set = g_GameMode->voiceSets[DRAGONFLY_VOICE_SET];
        // TakeCreatureVoices fills three sounds, and the second attack sound is not among them, so
        // it gets its distance scale here.
        if (set.attack2) set.attack2->distanceScale = VOICE_DISTANCE_SCALE;
        weapon1 = MakeWeapon(actor, scene, DRAGONFLY_WEAPON_CLOSE, WEAPON1_TAG, set.attack);
        weapon2 = MakeWeapon(actor, scene, DRAGONFLY_WEAPON_SHOT, WEAPON2_TAG, set.attack2);
    } else {
        weapon1 = MakeWeapon(actor, scene, DRAGONFLY_WEAPON_CLOSE, WEAPON1_TAG, nullptr);
        weapon2 = MakeWeapon(actor, scene, DRAGONFLY_WEAPON_SHOT, WEAPON2_TAG, nullptr);
    }
    weapon2FireTimer = -1.0f;
    if (RwAtomic* wings = FindAtomicByUserData(clump, WING_TAG)) AddSortedAtomic(wings);
    for (const char* eye : EYE_TAGS) {
        // The corona is given the addresses of inWorld and dead, not their values, so it must not
        // outlive this object; Destroy removes the clump's effects.
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye))
            LevelLinkAddCorona(RwAtomicGetFrame(atomic), &inWorld, &EYE_COLOUR, CORONA_EYE, &dead);
    }
    scale = DRAGONFLY_DEFAULT_SCALE;
    return 1;
}

void DRAGONFLY::PlayLooping(int32_t index) { CreaturePlayLooping(actor, index); }

void DRAGONFLY::PlayHeld(int32_t index) { CreaturePlayHeld(actor, index); }

void DRAGONFLY::IdleVoice() {
    CreaturePlayAttached(idleSound, frame);
    if (weapon1) CreatureStopSound(weapon1->shootSound);
    if (weapon2) CreatureStopSound(weapon2->shootSound);
}

void DRAGONFLY::Die() {
    if (TargetPlayerHit(target)) ++g_Profile.mutantsKilled;
    if (actor) {
        actor->RemoveFromWorld();
        actor->SetActive(0);
    }
    inWorld = 0;
    enabled = 0;
    hold = dead = 1;
    target.destroyed = 0;
    CreaturePlayAttached(hurtSound, frame);
    CreatureStopSound(idleSound);
    weapon2FireTimer = -1.0f;
}

// Without a controlled object the last direction and distance stay as they were. The direction is
// also kept when the two places coincide, so toPlayer does not become a zero vector here.
void DRAGONFLY::Aim() {
    OBJECT* controlled = ControlledObject();
    if (!controlled || !frame) return;
    const RwV3d here = RwFrameGetMatrix(frame)->pos;
    RwV3d there = CreaturePosition(controlled);
    there.y += AIM_RAISE;
    const RwV3d to = {there.x - here.x, there.y - here.y, there.z - here.z};
    playerDistance = Length(to);
    toPlayer = Unit(to, toPlayer);
}

int32_t DRAGONFLY::CloseAttack() {
    // A model without the close attack's atomic has no such attack.
    if (!weapon1) return 0;
    attackTimer = DragonflyAttackInterval(crt_rand());
    CreaturePlayAttached(attackSound, frame);
    CreaturePlayAttached(weapon1->shootSound, frame);
    PlayHeld(DRAGONFLY_ANIM_ATTACK1);
    weapon1->aimed = 1;
    weapon1->aimDirection = toPlayer;
    OBJECT* controlled = ControlledObject();
    weapon1->aimPoint = controlled ? CreaturePosition(controlled) : RwFrameGetMatrix(frame)->pos;
    // Both cooldowns start together but hold back different things: shotCooldown delays the next
    // ranged attack, while hopCooldown delays both attacks and the next hop.
    shotCooldown = hopCooldown = DRAGONFLY_COOLDOWN;
    SpawnProjectile(weapon1, nullptr);
    // The damage is taken here at once, apart from whatever the projectile does.
    if (controlled) controlled->target.health -= DRAGONFLY_CLOSE_DAMAGE;
    return 1;
}

int32_t DRAGONFLY::RangedAttack() {
    if (!weapon2) return 0;
    attackTimer = DragonflyAttackInterval(crt_rand());
    CreaturePlayAttached(attackSound, frame);
    CreaturePlayAttached(weapon2->shootSound, frame);
    PlayHeld(DRAGONFLY_ANIM_ATTACK2);
    weapon2->aimed = 1;
    weapon2->aimDirection = toPlayer;
    shotCooldown = hopCooldown = DRAGONFLY_COOLDOWN;
    weapon2FireTimer = -1.0f;
    // The shot goes along the aim at the player.
    RwMatrix aim = {};
    RwMatrixSetIdentity(&aim);
    aim.at = toPlayer;
    FireWeaponAt(weapon2, &aim);
    return 1;
}

// The distances, cooldowns and animation choose the branch, and only then does attackTimer decide
// whether an attack takes place. The last branch returns a finished attack animation to the flying
// loop.
void DRAGONFLY::Attack(float) {
    attacking = 1;
    if (weapon2 && weapon2FireTimer > 0.0f) {
        RwMatrix aim = {};
        RwMatrixSetIdentity(&aim);
        aim.at = toPlayer;
        FireWeaponAt(weapon2, &aim);
    }
    // A close attack may interrupt the flying loop, but an attack animation has to finish first.
    const int32_t ready = actor && (actor->currentAnimIndex == DRAGONFLY_ANIM_FLYING || CreatureAnimFinished(actor));
    if (hopCooldown <= 0.0f && playerDistance < DRAGONFLY_CLOSE_RANGE && ready) {
        if (attackTimer < 0.0f) CloseAttack();
        weapon2FireTimer = -1.0f;
    } else if (hopCooldown <= 0.0f && playerDistance < DRAGONFLY_SHOT_RANGE && shotCooldown <= 0.0f) {
        if (attackTimer < 0.0f) RangedAttack();
    } else if (CreatureAnimFinished(actor)) {
        weapon2FireTimer = -1.0f;
        IdleVoice();
        PlayLooping(DRAGONFLY_ANIM_FLYING);
    }
}

// The place comes wholly from pathPoint, which stands still during a fight, so the dragonfly takes
// the path up again at the point where it left it.
void DRAGONFLY::Cruise(float dt) {
    RwMatrix m = {};
    CreaturePathMatrix(path, pathPoint, pathCount, &m);
    m.pos.y += DRAGONFLY_CRUISE_LIFT;
    *RwFrameGetMatrix(frame) = m;
    // A long frame wraps as often as it needs.
    pathPoint = DragonflyWrapPath(pathPoint, dt * DragonflyCruiseSpeed(trailer), pathCount);
    if (actor && actor->currentAnimIndex != DRAGONFLY_ANIM_FLYING && CreatureAnimFinished(actor))
        PlayLooping(DRAGONFLY_ANIM_FLYING);
}

void DRAGONFLY::AvoidObstacles() {
    const RwMatrix m = UnscaledMatrix(frame);
    const RwV3d start = Add(Add(m.pos, m.at, -PROBE_BACK), WORLD_UP, PROBE_UP);
    const RwV3d end = Add(start, m.at, PROBE_LENGTH);
    NearestTriangle hit = {};
    const float seed = PROBE_LENGTH * PROBE_LENGTH;
    // The probe gets its squared length, 3 x 3 = 9, as the distance to beat; a result of 9 or more
    // means that nothing lies in the way. A detour already under way keeps its point, so new hits
    // cannot shift it from frame to frame.
    if (ProbeLine(CreatureCollisionWorld(scene), &start, &end, seed, &hit) >= seed || detouring) return;
    // Round the obstacle on the side its surface faces.
    const float side = DragonflyDetourSide(&m.right, &hit.normal);
    detourPoint = Add(Add(m.pos, m.right, DETOUR_SIDE * side), m.up, DETOUR_UP);
    detouring = 1;
}

// A detour comes first, until the dragonfly is within 0.5 of its point. Near the player, with
// height left out, the hop pattern owns moveTarget, and this method sets it just once on entry.
// Farther off, the target is chosen anew each time from the direction and distance that Aim
// measured.
void DRAGONFLY::ChooseMoveTarget(const RwV3d& controlled) {
    const RwV3d here = RwFrameGetMatrix(frame)->pos;
    if (detouring) {
        if (CreatureDistance(here, detourPoint) > DETOUR_REACHED) {
            moveTarget = detourPoint;
            return;
        }
        detouring = 0;
    }
    const float dx = controlled.x - here.x;
    const float dz = controlled.z - here.z;
    if (std::sqrt(dx * dx + dz * dz) < DRAGONFLY_CLOSE_RANGE) {
        // A pattern already begun goes on from its current step when the dragonfly comes close
        // again.
        if (hopMode == DRAGONFLY_HOP_NONE) {
            hopMode = DRAGONFLY_HOP_FIRST;
            hopStep = 0;
            const RwMatrix m = UnscaledMatrix(frame);
            moveTarget = Add(here, m.right, HOP_ENTRY_RIGHT);
        }
        return;
    }
    // The target lies on the line to the player at the hover distance. When the player is nearer
    // than that the amount is negative, and the dragonfly backs away.
    moveTarget = Add(here, toPlayer, playerDistance - DRAGONFLY_HOVER_DISTANCE);
}

void DRAGONFLY::Fly(float dt, const RwV3d& controlled) {
    RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d here = m->pos;
    const RwV3d toTarget = {moveTarget.x - here.x, moveTarget.y - here.y, moveTarget.z - here.z};
    const float d = Length(toTarget);
    const RwV3d direction = Unit(toTarget, {0.0f, 0.0f, 0.0f});

    // It faces the player, upright.
    const RwV3d flat = {controlled.x - here.x, 0.0f, controlled.z - here.z};
    // With the player straight above or below there is no flat direction, so the present heading
    // is kept, and a fixed one serves if that has no length either.
    const RwV3d at = Unit(flat, Unit({m->at.x, 0.0f, m->at.z}, {0.0f, 0.0f, 1.0f}));
    m->at = at;
    m->up = WORLD_UP;
    // The axes are of unit length again here, without the drawing scale of the last frame, so the
    // hop offsets below are true distances.
    m->right = Unit(Cross(WORLD_UP, at), {1.0f, 0.0f, 0.0f});
    // Never below the player's head: from the next frame's flight on.
    if (moveTarget.y < controlled.y + DRAGONFLY_ABOVE_PLAYER) moveTarget.y = controlled.y + DRAGONFLY_ABOVE_PLAYER;

    if (d > DRAGONFLY_ARRIVED) {
        // The step is capped at the distance left, so a long frame lands on the target and does
        // not fly past it.
        const float step = std::fmin(d, dt * DRAGONFLY_FLIGHT_SPEED);
        m->pos = Add(here, direction, step);
    } else if (hopCooldown > 0.0f) {
        // The hop cooldown runs down only while the dragonfly is at its target. A long flight
        // therefore also holds back the attacks that wait for it.
        hopCooldown -= dt;
    } else if (hopMode != DRAGONFLY_HOP_NONE) {
        const DragonflyHopOffset hop = DragonflyNextHop(&hopMode, &hopStep);
        // The hop is measured from the place reached, not from the previous target, so the offsets
        // of a pattern follow on from one another.
        moveTarget = Add(Add(here, m->right, hop.right), m->up, hop.up);
    }
}

int32_t DRAGONFLY::Update(float dt) {
    // The return comes before the timers are reduced, so a pause does not use up the wait for the
    // next attack.
    if (!enabled || !frame || Paused()) return 1;
    attackTimer -= dt;
    if (hold || dead) return 1;
    if (target.destroyed) {
        Die();
        return 1;
    }

    // Must come before the choice below, which depends on this frame's playerDistance.
    Aim();
    shotCooldown -= dt;
    OBJECT* controlled = ControlledObject();
    if (controlled && DragonflyAttacks(attacking, trailer, playerDistance)) {
        Attack(dt);
    } else {
        attacking = 0;
        if (actor && actor->currentAnimIndex != DRAGONFLY_ANIM_FLYING && CreatureAnimFinished(actor)) IdleVoice();
    }

    if (attacking) {
        // attacking is set here only when Attack has just run, and that needs a controlled object,
        // so the pointer is not null.
        const RwV3d there = CreaturePosition(controlled);
        AvoidObstacles();
        ChooseMoveTarget(there);
        Fly(dt, there);
    } else {
        Cruise(dt);
    }

    RwMatrix m = UnscaledMatrix(frame);
    // The scale goes on last, over unit axes, so it cannot build up from frame to frame.
    SetMatrix(&m, DRAGONFLY_DRAW_SCALE);
    savedMatrix = m;
    if (actor) actor->Update(dt * DRAGONFLY_ANIM_RATE);
    return 1;
}

namespace {

struct DragonflyLoad {
    SCENE* scene;
};

void DragonflyPathFound(const char* path, const char* fileName, void* data) {
    auto* load = static_cast<DragonflyLoad*>(data);
    auto* dragonfly = new (std::nothrow) DRAGONFLY(load->scene);
    if (!dragonfly) return;
    if (!dragonfly->CreateFromModel(path, 0, 0)) {
        DiscardCreature(dragonfly);
        Log("Failed to create dragonfly %s", path);
        return;
    }
    // The name is compared in lower case, so a file called Trailer1.spl sets the flag too. The
    // flag selects the other cruise speed and starting range.
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    dragonfly->trailer = std::strstr(lower, "trailer") ? 1 : 0;
    dragonfly->kind = OBJECT_KIND_DRAGONFLY;
    g_Dragonfly = dragonfly;
}

}  // namespace

int CreateDragonflys(SCENE* scene, const char* folder, int32_t clear) {
    // This forgets the pointer but does not delete the dragonfly behind it.
    if (clear) g_Dragonfly = nullptr;
    Log("Loading Dragonflys");
    char images[300];
    std::snprintf(images, sizeof(images), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    RwImageSetPath(images);
    DragonflyLoad load = {scene};
    // As the callback returns nothing, 1 means that path files were found, even if a dragonfly
    // could not be made from one of them.
    if (ScanCreatureFolder(nullptr, folder, "Dragonflys", "*.spl", DragonflyPathFound, &load) > 0) return 1;
    Log("CreateDragonflys:Could not find any Splines at %sDragonflys\\*.spl", folder ? folder : "");
    return 0;
}

/*
 * Runs a water creature that patrols between two points, picks a living prey, chases and bites it,
 * and can itself be shot or rammed. PreUpdate handles the physics step: knock-back, ground
 * sensing, steering and the swim or idle animation. Update makes the decisions: death, choice of
 * prey, biting, movement axes and ramming. The two meet in the target record, where health that
 * differs from startHealth marks a hit still to be answered, and in the dead, hold and pushTimer
 * fields, which cut either step short. The folder scan at the end creates one object per placement
 * and gives it a patrol point, which needs the start point that Create stores.
 */
#include "game/creatures/croc.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/swampboat.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(CROC, "CROC", nullptr, CharacterControl::StaticType());

namespace {

constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 7.8f;
constexpr float SHADOW_SCALE = 1.0f;
// A hit pushes with 3 x its impulse, lifted by a quarter of its length (0.3 for a heavy one).
const CreatureKnock CROC_KNOCK = {3.0f, 0.25f, 0.3f, CROC_PUSH_IMPULSE, 1.0f};
constexpr float QUIP_DELAY = 2.0f;
constexpr float AXIS_EPSILON = 1e-6f;
constexpr uint8_t ATOMIC_HIDDEN = 0;
constexpr uint8_t ATOMIC_SHOWN = 5;
// The behind-left and behind-right child frames.
constexpr RwV3d SLOT_POINTS[2] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
// The capsule: a 2 x 1 x 1 box, a capsule of radius 1.0 and half length 0.5 standing with
// its centre 1.5 above the frame; built outside the kit world, which it joins near the camera.
const CapsuleShape CROC_CAPSULE = {2.0f, 1.0f, 10.0f, 1.0f, 0.5f, 1.5f, 10000.0f, 30.0f, 1, 1.0f};
// A standing crocodile floats on: neither frozen nor damped harder.
const CreatureSteerOptions CROC_STEER = {1, 0.0f, 1.0f, 1};

// The CROC_ANIM_ indices pick from this list by position, so a change of order here has to be
// matched there.
const char* const ANIM_FILES[] = {"swim.anm", "Idle0.anm", "Attack.anm", "Idle1.anm", "Death.anm"};
const char* const PART_TAGS[] = {"eyel", "eyer", "teeth_lower", "teeth_upper"};

// Answers null before a game mode exists, and the three sound getters below pass that null on. The
// voices started with PlayAttached test for it first.
const VoiceSet* GatorVoices() { return g_GameMode ? &g_GameMode->voiceSets[VOICE_SET_GATOR] : nullptr; }
SoundRecord* GatorIdle() { return GatorVoices() ? GatorVoices()->idle1 : nullptr; }
SoundRecord* GatorAttack() { return GatorVoices() ? GatorVoices()->attack : nullptr; }
SoundRecord* GatorHurt() { return GatorVoices() ? GatorVoices()->defend : nullptr; }

// A vector no longer than AXIS_EPSILON comes back unchanged, which avoids a division by zero;
// callers then get a vector that is not of unit length. For example {0, 3, 4} has length 5 and
// gives {0, 0.6, 0.8}.
RwV3d Normalised(const RwV3d& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > AXIS_EPSILON ? RwV3d{v.x / l, v.y / l, v.z / l} : v;
}

// Distance on the water's plane: the patrol's ends lie at the height of the ground below.
float Across(const RwV3d& a, const RwV3d& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// The limit depends on the previous answer: a calm crocodile starts below CROC_CHASE_START, a
// chasing one goes on below CROC_CHASE_KEEP. Separate limits keep a prey hovering near one of them
// from switching the chase on and off. A distance equal to the limit ends or prevents the chase.
uint32_t CrocChasing(uint32_t chasing, float distance) {
    return distance < (chasing ? CROC_CHASE_KEEP : CROC_CHASE_START) ? 1u : 0u;
}

// All four conditions must hold. facing is expected to be the dot product of two unit vectors, and
// the biting flag stops a new bite from restarting an attack animation that is still playing.
int32_t CrocMayBite(float distance, float facing, float cooldown, int32_t biting) {
    return distance < CROC_BITE_REACH && cooldown <= 0.0f && !biting && facing > CROC_BITE_FACING ? 1 : 0;
}

// The limit itself counts as waiting. Drive relies on this when there is no controlled object: it
// passes exactly CROC_WAIT_DISTANCE and gets 1.
int32_t CrocWaits(float controlledDistance) { return controlledDistance >= CROC_WAIT_DISTANCE ? 1 : 0; }

// The kind is tested before the cast, because engineLevel exists only in a SWAMPBOAT. Anything
// else, null included, answers 0, which CheckRam would turn into no damage.
float CrocBoatEngine(const OBJECT* vehicle) {
    if (!vehicle || vehicle->kind != OBJECT_KIND_SWAMPBOAT) return 0.0f;
    return static_cast<const SWAMPBOAT*>(vehicle)->engineLevel;
}

CROC::CROC(SCENE* owner) : CharacterControl(owner) {}

// Repeats the clean-up for an object deleted without Destroy, then leaves g_Crocs so that the list
// keeps no pointer to freed memory.
CROC::~CROC() {
    UndoCreate();
    RemoveFromClassList(g_Crocs, static_cast<OBJECT*>(this));
}

// Frees everything Create made; safe to call twice.
void CROC::UndoCreate() {
    CreatureWithdraw(this);
    ReleaseCreatureActor(this, &actor, nullptr, 0);
    // Only the pointers are dropped here. The slot frames were added under the creature's frame,
    // and the prey is another object that this one does not own.
    slots[0] = slots[1] = nullptr;
    prey = nullptr;
    inWorld = 0;
}

int32_t CROC::Destroy() {
    UndoCreate();
    return 1;
}

// Builds the actor, the model, the target record and the physics capsule in that order, and only
// then places the creature. Without a matrix or folder it answers 0 before anything is made; a
// failed model or capsule goes through UndoCreate first, so a 0 leaves nothing half built. The
// unnamed parameters are ignored.
int32_t CROC::Create(const char* modelFolder, const char*, int32_t, int32_t, const RwMatrix* matrix) {
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    if (!matrix || !modelFolder) return 0;

    Log("Creating CROC");
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "animation");
    PlayLooping(CROC_ANIM_SWIM);
    TakeCreatureVoices(static_cast<int32_t>(VOICE_SET_GATOR), CROC_SOUND_SCALE, nullptr, nullptr, nullptr);
    idleSoundTimer = CreatureVoiceInterval();
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_SHOWN);
    SetupCreatureTarget(this, &inWorld, CROC_HEALTH, TARGET_KIND_CREATURE);
    SizeCreatureTarget(this, &bbox);
    ReadyCreature(this, nullptr, 1);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // A copy, because the placement works on the matrix through a pointer and the caller's is
    // const. The start matrix and point are taken afterwards, so the patrol returns to the placed
    // position and not to the one passed in.
    RwMatrix spawn = *matrix;
    PlaceCreatureOnGround(this, &spawn, DROP_UP, DROP_DOWN, 0.0f);
    startMatrix = spawn;
    startPoint = spawn.pos;
    for (int i = 0; i < 2; ++i)
        slots[i] = AddCreatureSlotFrame(frame, SLOT_POINTS[i]);

    ListCreature(this, &inWorld, SHADOW_SCALE);
    CollectEmitters(clump);
    // Starting with the full interval already elapsed makes the first Update that gets as far as
    // choosing look for a prey at once.
    retargetTime = CROC_RETARGET_SECONDS;
    prey = nullptr;
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    // Out of the worlds until the camera comes near.
    CreatureWaitOutside(actor, &inWorld);
    Log("CROC Created");
    return 1;
}

int32_t CROC::CreatePhysics() { return CreateCreatureCapsule(this, &CROC_CAPSULE); }

void CROC::PlayLooping(int32_t anim) { CreaturePlayLooping(actor, anim); }

void CROC::PlayHeld(int32_t anim) { CreaturePlayHeld(actor, anim); }

int32_t CROC::Playing(int32_t anim) const { return CreaturePlaying(actor, anim); }

// Used wherever the creature is killed or knocked hard. A tag the model lacks is skipped, and
// nothing in this class shows the parts again after Create.
void CROC::HideEyesAndTeeth() {
    for (const char* tag : PART_TAGS) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, tag)) RwAtomicSetFlags(atomic, ATOMIC_HIDDEN);
    }
}

// startHealth is brought level with health first, so the same loss is answered once and the hurt
// voice in Update stops seeing it. Setting pushTimer hands the following PreUpdate calls to the
// knock step.
void CROC::ReactToHit() {
    target.startHealth = target.health;
    if (CreatureKnockHit(this, &CROC_KNOCK, &pushForce)) {
        PlayHeld(CROC_ANIM_DEATH);
        HideEyesAndTeeth();
    }
    pushTimer = CROC_PUSH_SECONDS;
}

int32_t CROC::PreUpdate(float dt) {
    // Kept for Reflect and Unreflect, which receive no time step of their own.
    stepTime = dt;
    if (!inWorld) return 1;
    // While the push lasts, neither steering nor the hit test below is reached, so a further hit
    // waits in the target record until the timer has run out.
    if (pushTimer > 0.0f) {
        pushTimer -= dt;
        CreatureKnockStep(this, &pushForce, CreaturePosition(this), dt);
        // A hard hit shows the death animation for one step only.
        if (Playing(CROC_ANIM_DEATH)) PlayLooping(CROC_ANIM_IDLE0);
        return 1;
    }
    if (!body || !body->world || !frame) return 1;
    if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    // A held or dead body is not steered, but it is kept awake and enabled so that the physics
    // goes on moving it.
    if (hold || dead) {
        RwpWorldWakeObject(body->world, body);
        RwpWorldEnableObject(body->world, body, 1);
        return 1;
    }
    // A reference into the profile, so the quip is spent for all crocodiles at once. The flag is
    // set only when QueueQuip accepts; a refused quip is tried again on a later step.
    int32_t& quipped = g_Profile.quipFlags[PROFILE_QUIP_CROC];
    if (!quipped) {
        OBJECT* controlled = LevelLinkControlledObject();
        if (controlled && controlled->IsFacingFrame(frame) && QueueQuip(CROC_QUIP, QUIP_DELAY)) quipped = 1;
    }
    // The standard step with the water surface as ground.
    const int32_t inElevator = CreatureSenseGround(this, 1);
    if (target.health != target.startHealth && !target.destroyed) {
        ReactToHit();
        return 1;
    }
    const int32_t steer = CreatureSteerBody(this, dt, inElevator, &CROC_STEER);
    // Standing replaces only the swim animation, so an attack or death pose is left to play.
    // Moving replaces whatever is playing.
    if (steer == CREATURE_STEER_STANDING && Playing(CROC_ANIM_SWIM)) PlayLooping(CROC_ANIM_IDLE0);
    if (steer == CREATURE_STEER_MOVING && !Playing(CROC_ANIM_SWIM)) PlayLooping(CROC_ANIM_SWIM);
    return 1;
}

// The shared end of a death by lost health and by ramming. dead makes CheckDeath and CheckRam
// return early from then on, so a kill is counted once, and deathTimer is what Update counts down.
void CROC::Die(float seconds, int32_t byPlayer) {
    CountCreatureKill(byPlayer, 1);
    target.destroyed = 0;
    hold = 0;
    dead = 1;
    chasing = 0;
    prey = nullptr;
    deathTimer = seconds;
}

int32_t CROC::CheckDeath() {
    if (target.health > 0.0f || dead) return 0;
    if (body && body->world) {
        // A push still running would let PreUpdate replace the death animation with the idle one,
        // so it is ended before the animation starts.
        pushTimer = 0.0f;
        PlayHeld(CROC_ANIM_DEATH);
        HideEyesAndTeeth();
    }
    Die(CROC_DEATH_SECONDS, TargetPlayerHit(target));
    return 1;
}

// Keeps a valid prey however far off it is and however near another has come. Otherwise it takes
// the nearest member of the two lists, and failing that the controlled object.
void CROC::ChooseTarget() {
    OBJECT* controlled = LevelLinkControlledObject();
    if (prey) {
        // A dead prey is let go; so is the player who got into a vehicle, and a vehicle
        // the player left.
        const bool gone = prey->target.health <= 0.0f || !CreatureAlive(prey);
        const bool left = (prey->kind == OBJECT_KIND_PLAYER || CreatureIsVehicle(prey)) && prey != controlled;
        if (!gone && !left) return;
        prey = nullptr;
        chasing = 0;
    }
    const RwV3d here = CreaturePosition(this);
    // Carried through both loops, so the lists compete: with a townsperson at 12 and a grubwell
    // member at 9, both within their reach, the member wins. The comparison is strict, so on a tie
    // the one found first stays.
    float best = 1000.0f;
    OBJECT* found = nullptr;
    for (int32_t i = 0; i < g_Townsfolk.count; ++i) {
        OBJECT* person = g_Townsfolk.data[i];
        if (!person || !person->frame || !CreatureAlive(person) || person->target.health <= 0.0f) continue;
        const float d = CreatureDistance(CreaturePosition(person), here);
        if (d < best && d < CROC_TOWNSFOLK_REACH) {
            best = d;
            found = person;
        }
    }
    for (int32_t i = 0; i < g_Grubwells.count; ++i) {
        OBJECT* member = g_Grubwells.data[i];
        if (!member || !member->frame || !CreatureAlive(member) || member->target.health <= 0.0f) continue;
        const float d = CreatureDistance(CreaturePosition(member), here);
        if (d < best && d < CROC_GRUBWELL_REACH) {
            best = d;
            found = member;
        }
    }
    // The controlled object is taken at any distance, since CrocChasing decides later whether it
    // is near enough to chase. It may be null, in which case Update asks again on its next pass.
    prey = found ? found : controlled;
}

int32_t CROC::TryBite(float distance, const RwV3d* direction) {
    if (!prey || !frame) return 0;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d at = Normalised(m->at);
    // direction must have unit length, as Update passes it. The product is then the cosine of the
    // angle to the prey: 1 straight ahead, 0.5 at 60 degrees, 0 at the side, negative behind.
    const float facing = at.x * direction->x + at.y * direction->y + at.z * direction->z;
    if (!CrocMayBite(distance, facing, biteCooldown, Playing(CROC_ANIM_ATTACK))) {
        // PlayHeld leaves the attack on its last frame. Returning to idle here ends the biting
        // state, without which CrocMayBite would go on refusing.
        if (Playing(CROC_ANIM_ATTACK) && actor && actor->heldLast) PlayLooping(CROC_ANIM_IDLE0);
        return 0;
    }
    PlayHeld(CROC_ANIM_ATTACK);
    // The damage is written into the prey's own record as the attack starts, not when the
    // animation ends. The push follows the crocodile's heading rather than the line to the prey.
    TargetRecord& victim = prey->target;
    victim.destroyed = 1;
    victim.hitOrigin = m->pos;
    victim.hitVector = {at.x * CROC_BITE_PUSH, at.y * CROC_BITE_PUSH, at.z * CROC_BITE_PUSH};
    victim.health -= CROC_BITE_DAMAGE;
    biteCooldown = CROC_BITE_COOLDOWN;
    if (victim.health > 0.0f) {
        if (g_SoundSystem && GatorAttack() && actor && actor->clump)
            g_SoundSystem->PlayAttached(GatorAttack(), RwClumpGetFrame(actor->clump));
        CreatureStopSound(GatorHurt());
        CreatureStopSound(GatorIdle());
    } else {
        // Clearing this now sends Drive, later in the same Update, past its chase branch.
        chasing = 0;
    }
    return 1;
}

// Called only while not chasing, so the timer stands still during a chase. It restarts even when
// there is no sound to play.
void CROC::TickIdleVoice(float dt) {
    idleSoundTimer -= dt;
    if (idleSoundTimer >= 0.0f) return;
    if (g_SoundSystem && GatorIdle() && actor && actor->clump)
        g_SoundSystem->PlayAttached(GatorIdle(), RwClumpGetFrame(actor->clump));
    CreatureStopSound(GatorAttack());
    CreatureStopSound(GatorHurt());
    idleSoundTimer = CreatureVoiceInterval();
}

// Tries three behaviours in turn: follow the prey, wait when the controlled object is far away,
// else patrol. A vehicle as prey skips the first two, so the crocodile keeps patrolling.
void CROC::Drive(float distance, float heading, const OBJECT* controlled) {
    const bool vehicle = CreatureIsVehicle(prey) != 0;
    if (chasing && !vehicle && !Playing(CROC_ANIM_ATTACK)) {
        // Inside the stop distance it no longer swims forward but still turns to face the prey,
        // which a bite requires.
        if (distance > CROC_CHASE_STOP) {
            Move(1.0f);
        } else {
            StopMove();
        }
        TurnAxis(heading);
        return;
    }
    const RwV3d here = CreaturePosition(this);
    const float away = controlled ? CreatureDistance(CreaturePosition(controlled), here) : CROC_WAIT_DISTANCE;
    if (!vehicle && CrocWaits(away)) {
        if (!Playing(CROC_ANIM_IDLE0) && !Playing(CROC_ANIM_ATTACK)) PlayLooping(CROC_ANIM_IDLE0);
        StopMove();
        TurnAxis(0.0f);
        return;
    }
    // The patrol: out to the patrol point and back to the start.
    if (!returning && Across(here, patrolPoint) < CROC_GOAL_REACHED) returning = 1;
    if (returning && Across(here, startPoint) < CROC_GOAL_REACHED) returning = 0;
    const RwV3d goal = returning ? startPoint : patrolPoint;
    // The height is left out so that the heading depends only on the positions across the water,
    // as the arrival tests do.
    const RwV3d to = {goal.x - here.x, 0.0f, goal.z - here.z};
    Move(1.0f);
    TurnAxis(HeadingOfDirection(&to, controls.turnAxis));
}

void CROC::Rescale() {
    if (!frame) return;
    // From orthonormal axes, so that a frame the motion step left alone is not scaled twice.
    RwMatrix m = *RwFrameGetMatrix(frame);
    m.right = Normalised(m.right);
    m.up = Normalised(m.up);
    m.at = Normalised(m.at);
    SetMatrix(&m, CROC_DRAW_SCALE);
}

int32_t CROC::CheckRam(OBJECT* vehicle) {
    if (!vehicle || dead || !frame) return 0;
    if (vehicle->kind == OBJECT_KIND_SWAMPBOAT) {
        if (!ObjectBoxesOverlap(this, vehicle)) return 0;
        // For the boat the engine level, not the speed, decides both the kill and the damage.
        const float s = CrocBoatEngine(vehicle);
        if (s >= CROC_BOAT_KILL_ENGINE) {
            if (!Playing(CROC_ANIM_DEATH)) PlayHeld(CROC_ANIM_DEATH);
            HideEyesAndTeeth();
            Die(CROC_RAMMED_DEATH_SECONDS, 1);
        } else {
            // CheckDeath has already run in this Update, so health brought to 0 here is noticed on
            // the next one.
            target.health -= s * CROC_BOAT_SHARE;
        }
        vehicle->target.destroyed = 1;
        vehicle->target.hitOrigin = CreaturePosition(this);
        // The boat loses the same amount whether the crocodile survives or not.
        vehicle->target.health -= s * CROC_BOAT_SHARE;
        return 1;
    }
    const float speed = DrivenVehicleSpeedMph(vehicle);
    // RamCreatureAt decides whether there was contact; only then does a speed strictly above the
    // limit kill outright. The kill is credited to the player because Update passes in only the
    // controlled vehicle.
    if (!RamCreatureAt(this, vehicle, speed, CROC_CAR_SHARE)) return 0;
    if (speed > CROC_CAR_KILL_MPH) {
        if (!Playing(CROC_ANIM_DEATH)) PlayHeld(CROC_ANIM_DEATH);
        HideEyesAndTeeth();
        Die(CROC_RAMMED_DEATH_SECONDS, 1);
    }
    return 1;
}

int32_t CROC::Update(float dt) {
    // Cleared on each call, so an early return below leaves no axis from the previous step in
    // force.
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    controls.flags &= ~(CF_TURN_AXIS | CF_MOVE_AXIS);
    if (!enabled || CreaturePlayerDead() || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    if (!CreaturePresence(this, actor, &inWorld, dead ? 1 : 0)) return 1;
    if (CheckDeath() && actor) actor->Update(dt);
    // Until the timer runs out, only the death animation advances, stopping at its held last
    // frame. After that the dead test below still keeps the creature from acting.
    if (deathTimer > 0.0f) {
        if (actor && (Playing(CROC_ANIM_DEATH) || Playing(CROC_ANIM_DEATH + 1)) && !actor->heldLast) actor->Update(dt);
        deathTimer -= dt;
        return 1;
    }
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (hold || dead) return 1;

    // PreUpdate levels startHealth when it answers a hit, so this catches losses it has not yet
    // handled.
    if (target.health < target.startHealth) {
        CreaturePlayFollow(GatorHurt(), frame);
        CreatureStopSound(GatorAttack());
        CreatureStopSound(GatorIdle());
    }

    OBJECT* controlled = LevelLinkControlledObject();
    retargetTime += dt;
    if (retargetTime >= CROC_RETARGET_SECONDS || !prey) {
        ChooseTarget();
        retargetTime = 0.0f;
    } else if (prey && (prey->kind == OBJECT_KIND_PLAYER || CreatureIsVehicle(prey)) && prey != controlled) {
        // The player got into a vehicle (or out of one): chosen again at once.
        ChooseTarget();
    }
    // Runs on below 0, which is harmless because CrocMayBite only asks for 0 or less.
    biteCooldown -= dt;
    float distance = 0.0f;
    float heading = 0.0f;
    if (prey && prey->frame) {
        const RwV3d here = CreaturePosition(this);
        const RwV3d there = CreaturePosition(prey);
        // Aims CROC_AIM_RAISE above the prey's position, so the distance used for chasing and
        // biting includes that height.
        RwV3d to = {there.x - here.x, there.y + CROC_AIM_RAISE - here.y, there.z - here.z};
        distance = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
        heading = HeadingOfDirection(&to, controls.turnAxis);
        to = Normalised(to);
        // A vehicle is never chased, and so never bitten, even while it is the chosen prey.
        chasing = CreatureIsVehicle(prey) ? 0u : CrocChasing(chasing, distance);
        if (chasing) {
            TryBite(distance, &to);
        } else {
            TickIdleVoice(dt);
        }
    } else {
        chasing = 0;
        TickIdleVoice(dt);
    }
    Drive(distance, heading, controlled);

    if (controlled && controlled->kind != OBJECT_KIND_PLAYER && CreatureIsVehicle(controlled)) CheckRam(controlled);
    // A fatal ram has just started the death animation; the timer branch above takes over on the
    // next Update.
    if (dead) return 1;
    if (actor && actor->active) {
        Rescale();
        actor->Update(dt);
    }
    return 1;
}

// The actor is advanced by the step PreUpdate stored, as no time is passed in; Unreflect does the
// same.
int32_t CROC::Reflect() {
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t CROC::Unreflect() {
    if (CreatureUnreflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

namespace {

// Receives the scene through the untyped data pointer, as CreateCrocs handed it to the scan. An
// unreadable placement creates nothing, and after a failed FileCreature the object is not touched
// again.
void CrocFound(const char* path, const char*, void* data) {
    auto* scene = static_cast<SCENE*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    char modelFolder[1024];
    CreatureModelFolder("Crock", modelFolder, sizeof(modelFolder));
    auto* croc = new CROC(scene);
    if (!FileCreature(croc, croc->Create(modelFolder, nullptr, 0, 0, &placement), OBJECT_KIND_MONSTER, &g_Crocs))
        return;
    // The patrol runs from the start point along the placement's at axis. With a start of {10, 0,
    // 5} and an axis of {0, 0, 2}, normalised to {0, 0, 1}, only z grows, by CROC_PATROL_LENGTH.
    const RwV3d at = Normalised(placement.at);
    const RwV3d& start = croc->startPoint;
    croc->patrolPoint = {start.x + at.x * CROC_PATROL_LENGTH, start.y + at.y * CROC_PATROL_LENGTH,
                         start.z + at.z * CROC_PATROL_LENGTH};
}

}  // namespace

// Answers 1 when the scan reports more than zero and 0 otherwise, so a folder without crocodiles
// also gives 0. Without clearList the new ones join those already listed.
int CreateCrocs(SCENE* scene, const char* folder, int clearList) {
    if (clearList) g_Crocs.Free();
    Log("Loading Crocs");
    return ScanCreatureFolder("CreateCrocs", folder, "Crock", "*.dff", CrocFound, scene) > 0 ? 1 : 0;
}

/*
 * Runs hostile animals that hunt, butt, get knocked about and die, and builds them from placement
 * markers. Update makes the decisions: it gates the animal by camera distance, handles death,
 * picks prey and sets the move and turn inputs, while PreUpdate runs the physics side, either a
 * knock in progress or normal steering. Hits travel through the shared target record: the striker
 * writes health and hitVector, then CheckDeath or ReactToHit consumes them. MutantKind holds this
 * behaviour and bends it by the numbers in a MutantVariant; MUTANT adds packs with a leader and
 * two followers, and boss groups. The marker callbacks at the end create mutants and file them in
 * g_Mutants, and Create must succeed before a mutant is listed.
 */
#include "game/creatures/mutant.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_weapon.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(MUTANT, "MUTANT", nullptr, CharacterControl::StaticType());

// The initialisers are positional, so their order has to match the fields of MutantVariant.
// Several neighbours are plain 1s, and swapping two of those would compile without a word.
const MutantVariant MUTANT_VARIANT = {
    "MUTANT",
    MUTANT_HEALTH,
    MUTANT_GATE_DISTANCE,
    1,
    MUTANT_ENGAGE,
    MUTANT_KEEP_ENGAGED,
    MUTANT_BOSS_ENGAGE,
    MUTANT_BOSS_KEEP_ENGAGED,
    1,
    MUTANT_BUTT_REACH,
    MUTANT_STOP_DISTANCE,
    1,
    1,
    MUTANT_BUTT_FACING,
    MUTANT_BUTT_DAMAGE,
    MUTANT_BUTT_PUSH,
    1,
    1,
    1,
    1,
    MUTANT_DEATH_POSE,
    MUTANT_COUNT_CHALLENGE_FIRST,
    MUTANT_RAM_HURT,
    MUTANT_RAM_VEHICLE_SHARE,
};

namespace {

// RwAtomicSetFlags replaces the whole flag set, so writing 0 also drops the render bit: the atomic
// stays in the clump but is no longer drawn.
constexpr uint8_t ATOMIC_HIDDEN = 0;
constexpr uint8_t ATOMIC_BODY = 5;  // collision-tested and rendered
// Zero-based positions in the order RwClumpForAllAtomics visits the clump. A model exported with
// its atomics in another order needs other numbers here.
constexpr int32_t BODY_ATOMIC_COW = 2;
constexpr int32_t BODY_ATOMIC_HORSE_DEER = 3;
constexpr int32_t CORONA_EYE = 8;
constexpr const char* EYE_TAGS[] = {"eyel", "eyer"};
// The position in this array is the animation's index on the actor, so the order has to agree with
// the MUTANT_ANIM constants.
constexpr const char* ANIM_FILES[MUTANT_ANIM_COUNT] = {"walk.anm",  "Idle0.anm",     "Attack.anm",
                                                       "Idle1.anm", "DeathLeft.anm", "DeathRight.anm"};
constexpr float SPAWN_PROBE_UP = 0.2f;
constexpr float SPAWN_PROBE_LENGTH = 8.0f;
constexpr float KNOCK_SCALE = 3.0f;
constexpr float KNOCK_LIFT_LIGHT = 0.25f;
constexpr float KNOCK_LIFT_HEAVY = 0.3f;
constexpr float HIT_DAMPING = 1.0f;
constexpr float QUIP_DELAY = 2.0f;
constexpr int32_t QUIP_ANIMAL_HIT_EVEN = 22;
constexpr int32_t QUIP_ANIMAL_HIT_ODD = 21;
constexpr int32_t HITS_BEFORE_QUIP = 15;
constexpr float STEER_REACHED = 0.5f;
constexpr float AVOID_GOAL = 2.0f;
constexpr float LAST_VEHICLE_AVOID = 3.0f;
constexpr float TARGET_SEARCH = 1000.0f;
constexpr float HUMAN_RANGE = 50.0f;
constexpr float GRUBWELL_RANGE = 100.0f;

// The farm mutant's capsule: a box 3.0 wide, 1.0 high and deep; the capsule of radius 1.5
// stands on the frame's position (raised by twice the box height).
const CapsuleShape MUTANT_CAPSULE = {3.0f, 1.0f, 10.0f, 1.5f, 0.5f, 2.0f, 5000.0f, 30.0f, 0, 1.0f};
constexpr float MUTANT_FRICTION = 0.3f;

enum MutantVoice : int32_t { VOICE_IDLE, VOICE_ATTACK, VOICE_DEFEND };

// Prefers the physics body's position and falls back to the frame's when there is no body or no
// body matrix. Wall probes and knock forces start from this point.
RwV3d BodyPosition(const OBJECT* object) {
    if (object->body) {
        if (const RwpMatrix* kit = RwpObjectGetBodyMatrix(object->body, 0)) return {kit->pos.x, kit->pos.y, kit->pos.z};
    }
    return CreaturePosition(object);
}

// The player's last vehicle on foot: mutants this near it walk around it.
const OBJECT* LastVehicle() {
    // Gives null for an index outside the vehicle slots, and the slot itself may be empty, so
    // Steer tests both the object and its frame.
    const GAMEMODE* mode = g_GameMode;
    if (!mode || mode->vehicleIndex < 0 || mode->vehicleIndex >= GAME_VEHICLE_SLOTS) return nullptr;
    return mode->vehicles[mode->vehicleIndex];
}

// Search state for AtomicAtCB: index counts down to zero, and found stays null when the clump has
// too few atomics.
struct AtomicAt {
    int32_t index;
    RwAtomic* found;
};

// Returning null ends the clump walk early. For index 2 the first two visits count down 2, 1, 0,
// and the third stores its atomic and stops.
RwAtomic* AtomicAtCB(RwAtomic* atomic, void* data) {
    auto* at = static_cast<AtomicAt*>(data);
    if (at->index == 0) {
        at->found = atomic;
        return nullptr;
    }
    --at->index;
    return atomic;
}

}  // namespace

// A negative n is refused up front because the countdown would move away from zero and match
// nothing.
RwAtomic* FindAtomicByIndex(RwClump* clump, int32_t n) {
    if (!clump || n < 0) return nullptr;
    AtomicAt at = {n, nullptr};
    RwClumpForAllAtomics(clump, AtomicAtCB, &at);
    return at.found;
}

RwAtomic* FindFirstAtomic(RwClump* clump) { return FindAtomicByIndex(clump, 0); }

// The speed is compared with its sign, so a negative reading falls below a positive limit and the
// vehicle is left alone. A speed exactly at the limit counts as huntable.
int32_t MutantHuntsVehicle(const OBJECT* vehicle, float speedMph) {
    // The boat is tested first: it has no car model to ask.
    if (!vehicle || vehicle->kind == OBJECT_KIND_SWAMPBOAT) return 0;
    return speedMph < MUTANT_VEHICLE_LEAST_MPH ? 0 : 1;
}

// The cooldown starts at 1.0 and Update counts it down, so a fresh mutant cannot butt during its
// first second of active updates.
MutantKind::MutantKind(SCENE* owner, const MutantVariant* kindVariant) : CharacterControl(owner), variant(kindVariant) {
    attackCooldown = 1.0f;
    moveForce = 10.0f;
    jumpForce = 20.0f;
}

MutantKind::~MutantKind() {
    Log("Destroyed %s Object %i", variant->name, listIndex);
    UndoCreate();
}

// Reached from a failed Create, from Destroy and from the destructor, so one object can pass
// through it more than once and in a half-built state. Each step has to accept what is already
// released. The slot frames go before the actor, whose model carries the frame they were added to.
void MutantKind::UndoCreate() {
    CreatureWithdraw(this);
    FreeCreatureSlotFrame(&leftSlot);
    FreeCreatureSlotFrame(&rightSlot);
    // The shadow goes with the model: it reads the clump and the mutant's word.
    ReleaseCreatureActor(this, &actor, nullptr, 0);
}

int32_t MutantKind::Destroy() {
    UndoCreate();
    return 1;
}

// Builds in dependency order: actor, model, target, physics, ground placement, then listing and
// effects. A failure after the actor is requested undoes the work and returns 0, and MakeMutant
// then discards the object.
int32_t MutantKind::Create(const char* modelFolder, const char*, int32_t, int32_t, const RwMatrix* matrix) {
    hitCount = 0;
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    if (!matrix || !modelFolder) return 0;

    Log("Creating %s", variant->name);
    actor = CreateCreatureActor(scene, modelFolder, variant->animFiles ? variant->animFiles : ANIM_FILES,
                                MUTANT_ANIM_COUNT, "Actor");
    PlayLooping(MUTANT_ANIM_IDLE);
    idleTimer = CreatureVoiceInterval();
    PlayLooping(MUTANT_ANIM_WALK);
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }

    // The body atomic: the model folder names the species (the loaders' folders name none,
    // and their first atomic is the body).
    RwAtomic* bodyAtomic = nullptr;
    // The search is case-sensitive and covers the whole path: a folder called "CowMut" does not
    // match "cow" and falls through to the first atomic.
    if (std::strstr(modelFolder, "cow")) {
        bodyAtomic = FindAtomicByIndex(clump, BODY_ATOMIC_COW);
    } else if (std::strstr(modelFolder, "horse") || std::strstr(modelFolder, "deer")) {
        bodyAtomic = FindAtomicByIndex(clump, BODY_ATOMIC_HORSE_DEER);
    } else {
        bodyAtomic = FindFirstAtomic(clump);
    }
    if (bodyAtomic) RwAtomicSetFlags(bodyAtomic, ATOMIC_BODY);

    target.headAtomic = nullptr;
    SetupCreatureTarget(this, &inWorld, variant->health, TARGET_KIND_CREATURE);

    ReadyCreature(this, &inWorld, 1);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // Works on a copy because the caller's matrix is const and shared by the marker code.
    // startMatrix takes the copy after the ground placement, so Respawn can put the mutant back
    // without probing again.
    RwMatrix spawn = *matrix;
    PlaceCreatureOnGround(this, &spawn, SPAWN_PROBE_UP, SPAWN_PROBE_LENGTH - SPAWN_PROBE_UP, 0.0f);
    targetDir = spawn.at;
    startMatrix = spawn;

    // The timer starts full, so the first Update that gets as far as targeting looks for prey at
    // once instead of waiting out an interval.
    retargetTimer = MUTANT_RETARGET_SECONDS;
    prey = nullptr;
    knockTimer = 0.0f;
    knockForce = {};
    targetHeading = 0.0f;
    ListCreature(this, &inWorld, 1.0f);
    engaged = wasEngaged = 0;

    // The formation frames: the places of the left and right follower behind it.
    const RwV3d slots[2] = {{-MUTANT_SLOT_OFFSET, 0.0f, -MUTANT_SLOT_OFFSET},
                            {MUTANT_SLOT_OFFSET, 0.0f, -MUTANT_SLOT_OFFSET}};
    // The slots are added to this mutant's own frame, so they move and turn with it.
    // AttachToLeader reads their world matrix to find where a follower belongs.
    leftSlot = AddCreatureSlotFrame(frame, slots[0]);
    rightSlot = AddCreatureSlotFrame(frame, slots[1]);

    const RwRGBA eyeColour = {variant->eyeRed, 0, 0, 255};
    // A model without a tagged eye gets no corona for it. The link is given the addresses of
    // inWorld and dead, not their present values.
    for (const char* eye : EYE_TAGS) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye)) {
            LevelLinkAddCorona(RwAtomicGetFrame(atomic), reinterpret_cast<int32_t*>(&inWorld), &eyeColour, CORONA_EYE,
                               &dead);
        }
    }
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    // A new mutant enters the world through the distance gate of its first update.
    CreatureWaitOutside(actor, &inWorld);
    Log("%s Created", variant->name);
    return 1;
}

// Copies the shared capsule before scaling it, so one mutant's size does not leak into the next.
// The radius alone is scaled: scale 2 turns 1.5 into 3.0 and leaves the box as it is. A scale of
// zero or less counts as 1.
int32_t MutantKind::CreatePhysics() {
    CapsuleShape shape = MUTANT_CAPSULE;
    shape.radius *= scale > 0.0f ? scale : 1.0f;
    if (!CreateCreatureCapsule(this, &shape)) return 0;
    RwpVolumeSetFriction(&volume, MUTANT_FRICTION);
    return 1;
}

void MutantKind::PlayLooping(int32_t anim) { CreaturePlayLooping(actor, anim); }

void MutantKind::PlayHolding(int32_t anim) { CreaturePlayHeld(actor, anim); }

int32_t MutantKind::Playing(int32_t anim) const { return CreaturePlaying(actor, anim); }

// An animation counts as ended when the actor holds it at either end. Without an actor the answer
// is 0, so nothing waits on a finished pose that is not there.
int32_t MutantKind::Finished() const { return actor && (actor->heldLast || actor->heldFirst) ? 1 : 0; }

void MutantKind::HideEyes() {
    for (const char* eye : EYE_TAGS) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye)) RwAtomicSetFlags(atomic, ATOMIC_HIDDEN);
    }
}

// Gives null when there is no game mode or soundRow lies past the voice sets, and a set's own
// entry may be null too. Callers therefore test the result before they play it. A value other than
// idle or attack selects the defend voice.
SoundRecord* MutantKind::Voice(int32_t which) const {
    if (!g_GameMode || soundRow >= static_cast<uint32_t>(GAME_VOICE_SETS)) return nullptr;
    const VoiceSet& set = g_GameMode->voiceSets[soundRow];
    return which == VOICE_IDLE ? set.idle1 : which == VOICE_ATTACK ? set.attack : set.defend;
}

// Stretches a distance by the mutant's size for variants that ask for it, so a mutant at scale 2
// stops and butts from twice as far. An unset scale leaves the distance unchanged.
float MutantKind::Reach(float distance) const {
    return variant->reachScaled ? distance * (scale > 0.0f ? scale : 1.0f) : distance;
}

void MutantKind::LeaveWorld() { CreatureLeaveWorld(this, actor, 1, &inWorld); }

void MutantKind::EnterWorld() { CreatureEnterWorld(this, actor, !dead, 0, &inWorld); }

// Changes state only on a crossing, so LeaveWorld and EnterWorld are not repeated while the mutant
// stays on one side. A running challenge other than the sewer one keeps gated variants out at any
// distance. Update stops for this frame when the result is 0.
int32_t MutantKind::GateByDistance(float cameraDistance) {
    const GAMEMODE* mode = g_GameMode;
    const bool otherChallenge =
        variant->gateChallenge && mode && mode->challengeActive && mode->challengeKind != CHALLENGE_SEWER;
    const bool may = cameraDistance < variant->gateDistance && !otherChallenge;
    if (!may && inWorld) LeaveWorld();
    if (may && !inWorld) EnterWorld();
    return inWorld ? 1 : 0;
}

// A player's kill during a ride-along, with no challenge running, goes straight to the challenge
// count and returns, so it is not counted a second time below. Variants that count for the
// challenge first skip that shortcut. CheckDeath calls this before it touches target, while the
// last hit's data is still there.
void MutantKind::CountKill() {
    const int32_t byPlayer = TargetPlayerHit(target);
    // The jeep chase's tally is the challenge count.
    if (variant->count != MUTANT_COUNT_CHALLENGE_FIRST && byPlayer && g_RideAlong && !CreatureChallengeRunning()) {
        if (g_GameMode) ++g_GameMode->challengeCount;
        return;
    }
    CountCreatureKill(byPlayer, variant->count == MUTANT_COUNT_CHALLENGE_FIRST ? 1 : 0);
}

// Runs once per life: dead blocks a second pass until Respawn clears it. It returns 1 in the frame
// of death, which ends Update there; later frames go through the dead timer branch instead.
int32_t MutantKind::CheckDeath(float dt) {
    if (target.health > 0.0f || dead) return 0;
    CountKill();
    // Two of the pose kinds and the ragdoll change the look only while the body is in the physics
    // world. Outside it the mutant is still counted and marked dead, just without pose or ragdoll.
    const bool inKitWorld = body && body->world;
    switch (variant->death) {
    case MUTANT_DEATH_POSE:
        knockTimer = 0.0f;
        if (actor) actor->PlayForward();
        PlayHolding(MUTANT_ANIM_DEATH);
        HideEyes();
        break;
    case MUTANT_DEATH_POSE_IN_WORLD:
    case MUTANT_DEATH_POSE_IN_WORLD_DARK:
        if (inKitWorld) {
            knockTimer = 0.0f;
            PlayHolding(MUTANT_ANIM_DEATH);
            if (variant->death == MUTANT_DEATH_POSE_IN_WORLD_DARK) HideEyes();
        }
        break;
    case MUTANT_DEATH_RAGDOLL:
        if (inKitWorld) {
            knockTimer = 0.0f;
            // The capsule leaves the physics world before the ragdoll starts, so the two do not
            // collide. Update later recognises a ragdoll by this missing world.
            RwpWorldRemoveObject(body->world, body);
            if (actor) actor->SetRagdoll(1, 1, 0);
        }
        break;
    }
    // Keeps the herd handover in OnDeath from running twice for the same death.
    if (!deathHandled) {
        deathHandled = 1;
        OnDeath();
    }
    target.destroyed = 0;
    hold = 0;
    dead = 1;
    deadTimer = MUTANT_DEAD_SECONDS;
    // Update returns right after this, so the actor is advanced here to show the new pose in the
    // same frame.
    if (actor) actor->Update(dt);
    return 1;
}

// Two distances keep the mutant from flickering between states: a shorter one to engage and a
// longer one to stay engaged. Were they 10 and 15, a mutant at 12 would stay engaged but would not
// start. It needs Update to have set targetDir, wasEngaged and attackCooldown first.
void MutantKind::EngageAndButt(float distance, float dt) {
    const bool boss = UsesBossDistances() != 0;
    const float keep = boss ? variant->bossKeepEngaged : variant->keepEngaged;
    const float near = boss ? variant->bossEngage : variant->engage;
    const bool free = !variant->engageNeedsFree || (!hold && !dead);
    const bool engage = prey && ((wasEngaged && distance < keep) || (free && distance < near));
    if (!engage) {
        engaged = 0;
        idleTimer -= dt;
        // A new interval is drawn even when there is no sound to play, so the timer does not keep
        // firing each frame.
        if (idleTimer < 0.0f) {
            if (g_SoundSystem && Voice(VOICE_IDLE)) g_SoundSystem->PlayFollow(Voice(VOICE_IDLE), frame);
            idleTimer = CreatureVoiceInterval();
        }
        return;
    }
    engaged = 1;
    // A boat or a slow vehicle is dropped as quarry but stays as prey. Since wasEngaged copies
    // this 0 in the next Update, the mutant must come within the shorter distance to engage again.
    if (CreatureIsVehicle(prey) && !MutantHuntsVehicle(prey, DrivenVehicleForwardMph(prey))) engaged = 0;
    const RwMatrix* own = RwFrameGetMatrix(frame);
    // For unit vectors the dot product is the cosine of the angle to the target: 1 is dead ahead
    // and 0 is to the side. Testing that the butt is not already playing stops a second hit from
    // one charge.
    if (engaged && attackCooldown <= 0.0f && !Playing(MUTANT_ANIM_BUTT) &&
        ButtInReach(distance, RwV3dDotProduct(&targetDir, &own->at))) {
        PlayHolding(MUTANT_ANIM_BUTT);
        // The butt does not call into the victim. It leaves origin, push and lost health in the
        // victim's target record for the victim's own code to pick up.
        prey->target.destroyed = 1;
        prey->target.hitOrigin = own->pos;
        prey->target.hitVector = {own->at.x * variant->buttPush, own->at.y * variant->buttPush,
                                  own->at.z * variant->buttPush};
        prey->target.health -= variant->buttDamage;
        attackCooldown = MUTANT_BUTT_COOLDOWN;
        // prey is read again just below, so an OnButt override must leave it pointing at the
        // victim.
        OnButt(prey);
        if (g_SoundSystem && Voice(VOICE_ATTACK)) g_SoundSystem->PlayFollow(Voice(VOICE_ATTACK), frame);
        if (prey->target.health <= 0.0f) {
            prey = nullptr;
            FindTarget();
        }
        return;
    }
    // A held animation stays on its last pose, and while the butt plays Update neither steers nor
    // roams. This switch back to idle is what lets the mutant move again.
    if (Playing(MUTANT_ANIM_BUTT) && Finished()) PlayLooping(MUTANT_ANIM_IDLE);
}

// Needs a prey, which Update checks before the call. Simple variants head straight for it; the
// others first look for a wall ahead and, if there is one, walk to a point beside it for this
// frame.
void MutantKind::Steer(const RwV3d& here, const RwMatrix* own) {
    const RwV3d there = CreaturePosition(prey);
    const float distance = CreatureDistance(there, here);
    const OBJECT* controlled = LevelLinkControlledObject();
    const OBJECT* lastVehicle = LastVehicle();
    // True when the player is on foot and the mutant is within 3.0 of the vehicle he last used.
    const bool besideVehicle = controlled && controlled->kind == OBJECT_KIND_PLAYER && lastVehicle &&
                               lastVehicle->frame &&
                               IsWithinDistance(&RwFrameGetMatrix(lastVehicle->frame)->pos, LAST_VEHICLE_AVOID);
    if (!variant->steerAroundWalls) {
        // Straight for the target; the motion step picks walk or idle.
        if (distance < Reach(variant->stopDistance)) {
            StopMove();
        } else {
            Move(1.0f);
        }
        TurnAxis(targetHeading);
        return;
    }
    // Within 2.0 of the prey the wall test is skipped, so a wall behind the prey does not turn the
    // mutant away at the last moment. Near the player's vehicle the test stays on at any distance.
    if (distance > AVOID_GOAL || besideVehicle) {
        const RwV3d start = BodyPosition(this);
        NearestTriangle front = {};
        if (CreatureWallAlong(scene, &start, &own->at, &front)) {
            steerPoint = CreatureSteerAside(scene, &start, own, &front);
            // The height is dropped so that the heading comes from the level direction alone.
            const RwV3d toSteer = {steerPoint.x - here.x, 0.0f, steerPoint.z - here.z};
            const float steerHeading = HeadingOfDirection(&toSteer, targetHeading);
            if (CreatureDistance(steerPoint, here) > STEER_REACHED) {
                Move(1.0f);
                if (Finished() && !Playing(MUTANT_ANIM_WALK)) PlayLooping(MUTANT_ANIM_WALK);
            } else {
                StopMove();
            }
            TurnAxis(steerHeading);
            return;
        }
    }
    if (distance < Reach(variant->stopDistance)) {
        StopMove();
        if (!Playing(MUTANT_ANIM_IDLE) && !Playing(MUTANT_ANIM_BUTT)) PlayLooping(MUTANT_ANIM_IDLE);
    } else {
        Move(1.0f);
        if (!Playing(MUTANT_ANIM_WALK)) PlayLooping(MUTANT_ANIM_WALK);
    }
    TurnAxis(targetHeading);
}

// Uses the size of the speed, so reversing at -30 hits as hard as driving at 30. A held or dead
// mutant is not rammed again.
int32_t MutantKind::Ram(OBJECT* vehicle, float speedMph) {
    if (!vehicle || hold || dead) return 0;
    const float s = std::fabs(speedMph);
    if (variant->ram == MUTANT_RAM_RUN_OVER && s > MUTANT_RAM_LIGHT_MPH && ObjectBoxesOverlap(this, vehicle)) {
        // Run over at once: dead without the death step (no pose, no count); the vehicle
        // pays as for any ram.
        RamCreatureAt(this, vehicle, s, variant->ramVehicleShare);
        target.destroyed = 1;
        target.hitOrigin = CreaturePosition(this);
        hold = 0;
        dead = 1;
        deadTimer = MUTANT_RUN_OVER_SECONDS;
        return 1;
    }
    return RamCreatureAt(this, vehicle, s, variant->ramVehicleShare);
}

// The list search starts with a best distance of 1000 and looks 50 out, or 100 for grubwells. The
// controlled object then wins if it is nearer: a townsperson at 30 loses to a player at 20. With
// nothing found the old prey is kept, and prey can still end up null.
void MutantKind::ChooseNearestTarget() {
    const CreatureTargetList lists[] = {{&g_Townsfolk, HUMAN_RANGE, 0.0f, 0},
                                        {&g_Guards, HUMAN_RANGE, 0.0f, 0},
                                        {&g_Grubwells, GRUBWELL_RANGE, 0.0f, 0},
                                        {&g_Dogs, HUMAN_RANGE, 0.0f, 0},
                                        {&g_Animals, HUMAN_RANGE, 0.0f, 0}};
    OBJECT* chosen = nullptr;
    float best = TARGET_SEARCH;
    FindNearestTarget(this, lists, static_cast<int32_t>(sizeof(lists) / sizeof(lists[0])), &best, &chosen, nullptr,
                      nullptr, nullptr);
    // The controlled object when it is nearer still, or when there is no target at all.
    OBJECT* pick = chosen ? chosen : prey;
    OBJECT* controlled = LevelLinkControlledObject();
    if (controlled && controlled->frame &&
        (CreatureDistance(CreaturePosition(controlled), CreaturePosition(this)) < best || !pick)) {
        pick = controlled;
    }
    prey = pick;
}

void MutantKind::FindTarget() { ChooseNearestTarget(); }

// Both limits are strict, and the facing test is passed over for variants that do not use it.
int32_t MutantKind::ButtInReach(float distance, float facing) const {
    return distance < Reach(variant->buttReach) && (!variant->facing || facing > variant->buttFacing) ? 1 : 0;
}

float MutantKind::WalkAnimRate() const { return MUTANT_WALK_ANIM_RATE * (scale > 0.0f ? scale : 1.0f); }

// Without engaged prey the mutant stands still and idles. A butt animation under way is not cut
// off.
void MutantKind::Roam(float) {
    if (!Playing(MUTANT_ANIM_IDLE) && !Playing(MUTANT_ANIM_BUTT)) PlayLooping(MUTANT_ANIM_IDLE);
    StopMove();
    TurnAxis(0.0f);
}

float MutantKind::DriveFactor() const { return variant->driveScaled && scale > 0.0f ? scale : 1.0f; }

// The early returns are in order of priority: player dead or a sequence running, not enabled, out
// of range, dying, dead. Targeting, butting and steering run only for a live mutant in the world.
int32_t MutantKind::Update(float dt) {
    // Cleared before the first return, so no path below leaves the previous frame's turn or
    // movement in force.
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    const GAMEMODE* mode = g_GameMode;
    if (mode && ((mode->player && mode->player->dead) || CreatureSequenceRunning())) {
        StopMove();
        return 1;
    }
    if (!enabled || !frame) return 1;
    // Without a camera the mutant's own position stands in, which makes the distance 0 and does
    // not push it out of range.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    if (!GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)))) return 1;
    if (CheckDeath(dt)) return 1;
    // With deadTimerRuns off the timer never shrinks and the actor keeps updating. Otherwise it
    // counts down, and once it is used up the hold or dead test below ends the update, leaving the
    // corpse without further animation.
    if (deadTimer > 0.0f) {
        if (!variant->deadTimerRuns) {
            if (actor) actor->Update(dt);
        } else {
            // The death animation until it ends, or a ragdoll (its body out of the kit world);
            // a run-over corpse stays frozen.
            const bool ragdoll = variant->death == MUTANT_DEATH_RAGDOLL && body && !body->world;
            const bool dying = ragdoll || ((Playing(MUTANT_ANIM_DEATH) || Playing(MUTANT_ANIM_DEATH2)) && !Finished());
            if (actor && dying) actor->Update(dt);
            deadTimer -= dt;
        }
        return 1;
    }
    savedMatrix = *RwFrameGetMatrix(frame);
    if (hold || dead) return 1;

    // Health below startHealth marks a hit not yet answered. ReactToHit levels the two, which ends
    // the condition.
    if (target.health < target.startHealth && g_SoundSystem && Voice(VOICE_DEFEND)) {
        g_SoundSystem->PlayFollow(Voice(VOICE_DEFEND), frame);
    }
    retargetTimer += dt;
    // Prey that died by any hand is let go here, before the steps below aim at it or butt it.
    if (prey && prey->target.health <= 0.0f) {
        engaged = 0;
        prey = nullptr;
        PlayLooping(MUTANT_ANIM_IDLE);
    }
    if (retargetTimer >= MUTANT_RETARGET_SECONDS || !prey) {
        FindTarget();
        retargetTimer = 0.0f;
    }

    const RwV3d here = CreaturePosition(this);
    const RwV3d world = RwFrameGetWorldMatrix(frame)->pos;
    float distance = 0.0f;
    if (prey && prey->frame) {
        const RwV3d there = CreaturePosition(prey);
        // Aims at a point raised above the prey and scales the offset to length 1: (3, 0, 4) has
        // length 5 and gives (0.6, 0, 0.8). At length zero the old direction stays, which avoids a
        // division by zero.
        RwV3d d = {there.x - world.x, there.y + MUTANT_AIM_RAISE - world.y, there.z - world.z};
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (length > 0.0f) targetDir = {d.x / length, d.y / length, d.z / length};
        targetHeading = HeadingOfDirection(&targetDir, targetHeading);
        distance = CreatureDistance(there, here);
    }
    // Must be copied before EngageAndButt, which overwrites engaged and needs last frame's value
    // to choose between the two distances.
    wasEngaged = engaged;
    attackCooldown -= dt;
    EngageAndButt(distance, dt);

    OBJECT* controlled = LevelLinkControlledObject();
    if (prey && prey->kind == OBJECT_KIND_PLAYER && controlled != prey &&
        variant->droveOff != MUTANT_DROVE_OFF_IGNORE) {
        // The player sits in a vehicle: the mutant waits for him, or looks for other prey.
        engaged = 0;
        // The new prey is not chased in this frame, because engaged stays 0. The next Update
        // decides on it by the shorter engage distance.
        if (variant->droveOff == MUTANT_DROVE_OFF_RETARGET) {
            prey = nullptr;
            FindTarget();
        }
        idleTimer -= dt;
        if (idleTimer < 0.0f) {
            if (variant->droveOff == MUTANT_DROVE_OFF_RETARGET && g_SoundSystem && Voice(VOICE_IDLE))
                g_SoundSystem->PlayFollow(Voice(VOICE_IDLE), frame);
            idleTimer = CreatureVoiceInterval();
        }
    }

    const RwMatrix* own = RwFrameGetMatrix(frame);
    // The mutant stands rooted while the butt plays, so steering cannot slide it or swap the
    // animation.
    if (Playing(MUTANT_ANIM_BUTT)) {
        StopMove();
        TurnAxis(0.0f);
    } else if (!engaged || !prey) {
        Roam(dt);
    } else {
        Steer(here, own);
    }

    if (controlled && controlled->kind != OBJECT_KIND_PLAYER) Ram(controlled, DrivenVehicleSpeedMph(controlled));
    if (actor && actor->active) {
        // Only the walk is played at its own rate, which grows with the mutant's size; other
        // animations run at the plain frame time.
        actor->Update(Playing(MUTANT_ANIM_WALK) ? dt * WalkAnimRate() : dt);
    }
    return 1;
}

// Turns a survived hit into a knock. Levelling startHealth with health marks the hit as handled;
// PreUpdate compares the two and would otherwise react to it again.
void MutantKind::ReactToHit() {
    target.startHealth = target.health;
    if (variant->hitQuip && TargetPlayerHit(target)) {
        ++hitCount;
        // The quip needs more than 15 hits, so the 16th is the first that can trigger it. The
        // profile flag is set only when the quip was accepted, which leaves later hits free to try
        // again.
        if (!g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] && hitCount > HITS_BEFORE_QUIP &&
            QueueQuip(crt_rand() % 2 == 0 ? QUIP_ANIMAL_HIT_EVEN : QUIP_ANIMAL_HIT_ODD, QUIP_DELAY)) {
            g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] = 1;
        }
    }
    if (body) {
        if (body->world) RwpWorldEnableObject(body->world, body, 1);
        body->damping[0] = body->damping[1] = HIT_DAMPING;
    }
    const RwV3d j = target.hitVector;
    // The strength of the push splits light from heavy. Both add lift in proportion to it: for (3,
    // 0, 4) the strength is 5, the light lift 0.25 * 5 = 1.25, and after the factor 3 the force is
    // (9, 3.75, 12). With the heavy lift of 0.3 the height would be 4.5.
    const float m = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    if (m <= MUTANT_HEAVY_IMPULSE) {
        knockForce = {KNOCK_SCALE * j.x, KNOCK_SCALE * (j.y + KNOCK_LIFT_LIGHT * m), KNOCK_SCALE * j.z};
        if (body) {
            const RwV3d at = BodyPosition(this);
            const RwpV3d f = {knockForce.x, knockForce.y, knockForce.z};
            const RwpV3d p = {at.x, at.y, at.z};
            RwpBodyAddForceAtPos(body, &f, &p);
        }
    } else {
        // The death animation doubles as the fall from a heavy hit. ApplyKnock finds it playing
        // and brings the mutant back to idle.
        PlayHolding(MUTANT_ANIM_DEATH);
        if (variant->heavyHitHidesEyes) HideEyes();
        knockForce = {KNOCK_SCALE * j.x, KNOCK_SCALE * (j.y + KNOCK_LIFT_HEAVY * m), KNOCK_SCALE * j.z};
    }
    target.hitVector = {};
    target.hitOrigin = {};
    // While this runs, PreUpdate hands each step to ApplyKnock instead of the steering.
    knockTimer = MUTANT_KNOCK_SECONDS;
}

void MutantKind::ApplyKnock(float dt) {
    knockTimer -= dt;
    CreatureKnockStep(this, &knockForce, BodyPosition(this), dt);
    if (!actor) return;
    if (variant->knockIdleLoops) {
        // The comparison takes in both death poses, since they are the last two entries of the
        // animation table. The other branch tests for the first of them alone and plays idle
        // through PlayAnim.
        if (actor->currentAnimIndex >= MUTANT_ANIM_DEATH) PlayLooping(MUTANT_ANIM_IDLE);
    } else if (actor->currentAnimIndex == MUTANT_ANIM_DEATH) {
        actor->PlayAnim(MUTANT_ANIM_IDLE);
    }
}

// Needs the inputs that Update wrote. The order matters: a knock outranks steering, a corpse is
// handled before the ground is sensed, and an unanswered hit ends the step before the body is
// steered.
int32_t MutantKind::PreUpdate(float dt) {
    // Stored ahead of the returns because Reflect and Unreflect advance the actor by this step.
    stepTime = dt;
    if (!inWorld) return 1;
    if (knockTimer > 0.0f) {
        ApplyKnock(dt);
        return 1;
    }
    if (!body || !body->world || !frame) return 1;
    if (hold || dead) {
        // An unfrozen kind's corpse keeps falling and can be pushed.
        if (!variant->freezeStanding) {
            RwpWorldWakeObject(body->world, body);
            RwpWorldEnableObject(body->world, body, 1);
        }
        return 1;
    }
    if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    const int32_t inElevator = CreatureSenseGround(this, variant->waterGround);
    if (target.health != target.startHealth && !target.destroyed) {
        ReactToHit();
        return 1;
    }
    const CreatureSteerOptions options = {variant->freezeStanding ? 0u : 1u, 0.0f, DriveFactor()};
    const int32_t steer = CreatureSteerBody(this, dt, inElevator, &options);
    if (!variant->freezeStanding) {
        // Not frozen: the step shows the walk while moving and the idle while standing.
        if (steer == CREATURE_STEER_MOVING && !Playing(MUTANT_ANIM_WALK)) PlayLooping(MUTANT_ANIM_WALK);
        if (steer == CREATURE_STEER_STANDING && Playing(MUTANT_ANIM_WALK)) PlayLooping(MUTANT_ANIM_IDLE);
    }
    return 1;
}

// Reads actor without testing it, so this relies on CreatureReflect returning 0 when there is no
// actor. Unreflect leans on CreatureUnreflect in the same way.
int32_t MutantKind::Reflect() {
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t MutantKind::Unreflect() {
    if (CreatureUnreflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

// Resets the state of the last life, then returns the body to the physics world before placing it
// at the matrix saved by Create. The full retarget timer makes the next active Update search for
// prey.
void MutantKind::Respawn() {
    if (!actor) return;
    RenewCreatureTarget(this);
    hold = 0;
    dead = 0;
    prey = nullptr;
    knockTimer = 0.0f;
    knockForce = {};
    targetHeading = 0.0f;
    deadTimer = 0.0f;
    engaged = wasEngaged = 0;
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    PlayLooping(MUTANT_ANIM_WALK);
    actor->AddToWorld();
    actor->SetActive(1);
    inWorld = 1;
    enabled = 1;
    retargetTimer = MUTANT_RETARGET_SECONDS;
}

MUTANT::MUTANT(SCENE* owner) : MutantKind(owner, &MUTANT_VARIANT) {}

MUTANT::~MUTANT() {
    // No pack link and no class list keeps a freed mutant.
    for (int32_t i = 0; i < g_Mutants.count; ++i) {
        auto* other = static_cast<MUTANT*>(g_Mutants.data[i]);
        if (!other || other == this) continue;
        // The slot frame belongs to the leader and is freed by the base destructor that runs after
        // this one, so a follower has to drop it together with the link.
        if (other->leader == this) {
            other->leader = nullptr;
            other->slotFrame = nullptr;
            other->isFollower = 0;
        }
        if (other->leftFollower == this) other->leftFollower = nullptr;
        if (other->rightFollower == this) other->rightFollower = nullptr;
    }
    RemoveFromClassList(g_Mutants, static_cast<OBJECT*>(this));
}

// A respawned boss animal is no longer tied to the controlled object and picks its prey like the
// others.
void MUTANT::Respawn() {
    MutantKind::Respawn();
    bossGroup = 0;
}

// A boss animal goes for whatever the player controls, and a follower copies its living leader's
// prey. A leader without prey is no help, so the follower then searches for itself.
void MUTANT::FindTarget() {
    if (bossGroup) {
        prey = LevelLinkControlledObject();
        return;
    }
    if (isFollower && leader && !leader->dead && leader->prey) {
        prey = leader->prey;
        return;
    }
    ChooseNearestTarget();
}

// Forgets both followers, so it has to run before they attach. The old leader pointer is left
// alone; with isFollower at 0 FindTarget does not look at it.
void MUTANT::SetHerdRole(int32_t lead) {
    isLeader = lead ? 1 : 0;
    isFollower = 0;
    leftFollower = rightFollower = nullptr;
}

// Side 0 takes the left slot and other values the right, replacing whoever was linked there. The
// mutant is moved to the slot at once; if the leader has no slot frame the link still stands and
// the position is kept.
void MUTANT::AttachToLeader(MUTANT* newLeader, int32_t side) {
    if (!newLeader) return;
    leader = newLeader;
    if (side == 0) {
        slotFrame = newLeader->leftSlot;
        newLeader->leftFollower = this;
    } else {
        slotFrame = newLeader->rightSlot;
        newLeader->rightFollower = this;
    }
    isFollower = 1;
    if (!slotFrame) return;
    RwMatrix m = *RwFrameGetWorldMatrix(slotFrame);
    PlaceCreatureOnGround(this, &m, SPAWN_PROBE_UP, SPAWN_PROBE_LENGTH - SPAWN_PROBE_UP, 0.0f);
}

// The living left follower is preferred and the right one then moves to its left slot. If only the
// right one lives it leads alone, and with both dead the pack ends. The new leader's role is set
// first, because SetHerdRole would wipe a link made before it.
void MUTANT::PassOnLead() {
    MUTANT* left = leftFollower && !leftFollower->dead ? leftFollower : nullptr;
    MUTANT* right = rightFollower && !rightFollower->dead ? rightFollower : nullptr;
    if (left) {
        left->SetHerdRole(1);
        if (right) right->AttachToLeader(left, 0);
    } else if (right) {
        right->SetHerdRole(1);
    }
}

void MUTANT::OnDeath() {
    if (isLeader) PassOnLead();
}

uint32_t MutantSpecies(int32_t draw, const char** folderName) {
    constexpr int32_t SPECIES_DRAWS = 8;
    constexpr int32_t COW_BELOW = 2;
    constexpr int32_t DEER_BELOW = 4;
    // The second modulo brings negative draws into 0 to 7: -3 gives -3, then 5, a horse. Values 0
    // and 1 are cows, 2 and 3 deer and 4 to 7 horses, so half the range goes to horses.
    const int32_t r = ((draw % SPECIES_DRAWS) + SPECIES_DRAWS) % SPECIES_DRAWS;
    if (r < COW_BELOW) {
        *folderName = "CowMut";
        return MUTANT_SOUND_COW;
    }
    if (r < DEER_BELOW) {
        *folderName = "DeerMut";
        return MUTANT_SOUND_DEER;
    }
    *folderName = "HorseMut";
    return MUTANT_SOUND_HORSE;
}

int32_t MutantPackSize(float width, float depth) {
    // fmin ignores a single NaN and would return the other side, so both are tested first.
    if (std::isnan(width) || std::isnan(depth)) return 0;
    const float half = std::fmin(width, depth) * 0.5f;
    if (!(half >= 1.0f)) return 0;
    // Half the shorter side is the pack size: 10 by 7 gives 3.5, cut to 3 if the cap allows. The
    // cap comes before the cast, since converting a float too large for the integer is undefined.
    if (half >= static_cast<float>(MUTANT_PACK_MOST)) return MUTANT_PACK_MOST;
    return static_cast<int32_t>(half);
}

namespace {

void ModelFolder(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "", name);
}

// One mutant made and filed, or discarded when its create fails.
MUTANT* MakeMutant(SCENE* scene, const char* folderName, uint32_t soundRow, const RwMatrix* matrix) {
    char modelFolder[1024];
    ModelFolder(folderName, modelFolder, sizeof(modelFolder));
    auto* mutant = new MUTANT(scene);
    mutant->soundRow = soundRow;
    if (!mutant->Create(modelFolder, nullptr, 0, 0, matrix)) {
        DiscardCreature(mutant);
        return nullptr;
    }
    // Set and filed only after Create succeeded, so the class list holds no half-built mutant.
    mutant->kind = OBJECT_KIND_MONSTER;
    OBJECT* object = mutant;
    g_Mutants.Add(&object);
    return mutant;
}

// Moves along the axes of from and writes the position alone, so the rotation already in m
// survives. With unit axes and no turn, right 4 and at -4 land at x + 4, z - 4.
void Offset(RwMatrix* m, const RwMatrix* from, float right, float at) {
    m->pos = {from->pos.x + from->right.x * right + from->at.x * at,
              from->pos.y + from->right.y * right + from->at.y * at,
              from->pos.z + from->right.z * right + from->at.z * at};
}

// Called once per marker file, with the scene passed through data. A name containing "boss" in any
// case makes goats; other names make a pack of three.
void MutantMarkerFound(const char* path, const char* fileName, void* data) {
    auto* scene = static_cast<SCENE*>(data);
    RwMatrix marker = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &marker, extents)) return;
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    const float w = extents[0];
    const float d = extents[2];
    if (std::strstr(lower, "boss")) {
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        for (int32_t i = 0; i < MUTANT_BOSS_GOATS; ++i) {
            RwMatrix m = {};
            RwMatrixRotate(&m, &up, static_cast<float>(crt_rand() % 360), rwCOMBINEREPLACE);
            // Spreads the goats along a diagonal of the marker's area. With 4 goats on 8 by 8 the
            // offsets run -4, -2, 0, 2, so the far corner stays empty.
            const float step = static_cast<float>(i) / static_cast<float>(MUTANT_BOSS_GOATS);
            Offset(&m, &marker, -w * 0.5f + step * w, -d * 0.5f + step * d);
            // The position was written directly into the matrix, and RenderWare wants
            // RwMatrixUpdate after such a change.
            RwMatrixUpdate(&m);
            if (MUTANT* goat = MakeMutant(scene, "Goat", MUTANT_SOUND_GOAT, &m)) {
                // Each goat leads only itself. bossGroup is what sends it after the controlled
                // object.
                goat->bossGroup = 1;
                goat->SetHerdRole(1);
            }
        }
        return;
    }
    // A pack of three: the leader at the marker, its followers 4.0 behind and to either side.
    const float sides[3] = {0.0f, -MUTANT_SLOT_OFFSET, MUTANT_SLOT_OFFSET};
    MUTANT* leader = nullptr;
    for (int32_t i = 0; i < 3; ++i) {
        const char* folderName = nullptr;
        const uint32_t row = MutantSpecies(crt_rand(), &folderName);
        RwMatrix m = marker;
        if (i > 0) Offset(&m, &marker, sides[i], -MUTANT_SLOT_OFFSET);
        RwMatrixUpdate(&m);
        MUTANT* member = MakeMutant(scene, folderName, row, &m);
        if (i == 0) {
            // Followers of a leader that could not be made would follow nothing.
            if (!member) {
                Log("CreateMutants: no leader at %s, its followers skipped", fileName);
                return;
            }
            leader = member;
            leader->SetHerdRole(1);
        } else if (member) {
            // Members 1 and 2 become sides 0 and 1, left and right, matching the signs in the
            // sides table.
            member->AttachToLeader(leader, i - 1);
        }
    }
}

void MutantPackFound(const char* path, const char* fileName, void* data) {
    auto* scene = static_cast<SCENE*>(data);
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    if (!std::strstr(lower, "mutant")) return;
    RwMatrix marker = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &marker, extents)) return;
    LogVector("Mutant Pack Point ", &marker.pos.x);
    const float w = extents[0];
    const float d = extents[2];
    // With a size of 0 the loop is skipped, so the divisions by n below do not happen.
    const int32_t n = MutantPackSize(w, d);
    // Logs only when a whole mutant is lost to the cap; a fraction above it would have been cut
    // off anyway.
    if (std::fmin(w, d) * 0.5f >= static_cast<float>(MUTANT_PACK_MOST + 1))
        Log("CreateMutantPacks: %s asks for more than %i mutants", fileName, MUTANT_PACK_MOST);
    // Lives outside the loop because it carries the spiral's progress from one mutant to the next.
    CreatureSpiral spiral;
    for (int32_t i = 0; i < n; ++i) {
        const char* folderName = nullptr;
        const uint32_t row = MutantSpecies(crt_rand(), &folderName);
        RwMatrix m = {};
        NextSpiralMatrix(&spiral, &marker, w / static_cast<float>(n), d / static_cast<float>(n), n, &m);
        // Pack members here have no links: each is a leader without followers and finds its own
        // prey.
        if (MUTANT* mutant = MakeMutant(scene, folderName, row, &m)) mutant->SetHerdRole(1);
    }
}

}  // namespace

// Clears the list before the scan, since the callbacks add to it. CreateMutantPacks appends
// without clearing, so a call here with clearList set has to come first.
int CreateMutants(SCENE* scene, const char* folder, int32_t clearList) {
    if (clearList) g_Mutants.Free();
    Log("Loading Mutants");
    return ScanCreatureFolder("CreateMutants", folder, "Mutants", "*.dff", MutantMarkerFound, scene) > 0 ? 1 : 0;
}

int CreateMutantPacks(SCENE* scene, const char* folder, int32_t) {
    Log("Loading Mutant Packs");
    return ScanCreatureFolder("CreateMutantPacks", folder, "Packs", "*.dff", MutantPackFound, scene) > 0 ? 1 : 0;
}

/*
 * Runs a computer-driven walker that hunts the controlled object, from loading its actor, voices
 * and capsule to its death and return. In Update, control passes from the choice of prey and
 * heading to EngageAndBite, which sets engaged, and then to Chase, which reads it and sets the
 * move and turn controls. PreUpdate hands the lasting walk state to the common walking step; its
 * dead word and timer also tie together Die, Update and the eye coronas. A load that fails once
 * the actor exists is rolled back by UndoCreate, and Respawn returns the hound to the matrix
 * Create stored.
 */
#include "game/creatures/cerebrus.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/vehicle.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"

BW_DEFINE_TYPE(CEREBRUS, "CEREBRUS", nullptr, CharacterControl::StaticType());

namespace {

// The order must match CerebrusAnim, because those values are the indices passed to the actor:
// CEREBRUS_ANIM_ATTACK_MIDDLE is 3 and picks AttackM.anm.
constexpr const char* ANIM_FILES[CEREBRUS_ANIM_COUNT] = {"Run.anm",       "Idle0.anm",       "AttackL.anm",
                                                         "AttackM.anm",   "AttackR.anm",     "Hit.anm",
                                                         "DeathLeft.anm", "DeathMiddle.anm", "DeathRight.anm"};
// Create and UndoCreate both walk this list, so a tag added here gets its corona and loses it
// again. A tag the model lacks is skipped.
constexpr const char* EYE_TAGS[] = {"eyel", "eyer", "eyel01", "eyer01", "eyel02", "eyer02"};
constexpr int32_t CORONA_EYE = 8;
constexpr RwRGBA EYE_COLOUR = {192, 0, 0, 255};
constexpr uint8_t ATOMIC_BODY = 5;  // collision-tested and rendered
constexpr float SOUND_DISTANCE_SCALE = 2.0f;
constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 8.0f;
constexpr float SHADOW_SCALE = 1.0f;
constexpr float STEER_REACHED = 0.5f;
// A path file's start points are sixths of its control points.
constexpr float PATH_START_SHARE = 1.0f / 6.0f;

// The player's vehicle (the current one of the game mode), or null.
const OBJECT* CurrentVehicle() {
    const GAMEMODE* mode = g_GameMode;
    // The index is checked at both ends before the array is read, so a negative index or one past
    // the slots gives null instead of a stray pointer.
    if (!mode || mode->vehicleIndex < 0 || mode->vehicleIndex >= GAME_VEHICLE_SLOTS) return nullptr;
    return mode->vehicles[mode->vehicleIndex];
}

}  // namespace

CEREBRUS::CEREBRUS(SCENE* owner) : CharacterControl(owner) {}

// Runs UndoCreate itself, so a hound deleted without a call to Destroy still gives up its actor
// and coronas.
CEREBRUS::~CEREBRUS() {
    Log("Destroyed CEREBRUS Object %i", listIndex);
    UndoCreate();
    // No class list keeps a freed hound (the loader deletes a failed one from the object
    // list only).
    RemoveFromClassList(g_Cerebrus, static_cast<OBJECT*>(this));
}

// Frees everything Create made; safe to call twice.
void CEREBRUS::UndoCreate() {
    CreatureWithdraw(this);
    // The coronas go before the actor is released, because they are found through its clump. They
    // were also given the addresses of inWorld and walk.dead, which lie inside this object and
    // would dangle once it is deleted.
    if (actor && actor->clump) {
        for (const char* eye : EYE_TAGS) {
            if (RwAtomic* atomic = FindAtomicByUserData(actor->clump, eye))
                LevelLinkRemoveCoronasOfFrame(RwAtomicGetFrame(atomic));
        }
    }
    ReleaseCreatureActor(this, &actor, nullptr, 0);
    inWorld = 0;
}

int32_t CEREBRUS::Destroy() {
    UndoCreate();
    return 1;
}

// Returns 0 before making anything when the model folder is null or there is neither a placement
// nor a path. A given matrix wins, and the path file is then not read. Later failures, of the
// model or the capsule, go through UndoCreate first.
int32_t CEREBRUS::Create(const char* modelFolder, const char* pathFile, int32_t, int32_t startIndex,
                         const RwMatrix* matrix) {
    engagedOnce = 0;
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    std::snprintf(folder, sizeof(folder), "%s", pathFile ? pathFile : "");
    if (!modelFolder || (!matrix && !pathFile)) return 0;
    // Without a placement the path file gives the start: its point at the start index's
    // share of the control points.
    RwMatrix placement = {};
    if (matrix) {
        placement = *matrix;
    } else {
        RwSpline* path = ReadCreaturePath(pathFile, "CEREBRUS");
        if (!path) return 0;
        const float points = static_cast<float>(RwSplineGetNumControlPoints(path));
        // With 12 control points and start index 2 the position is 12 * 1/6 * 2 = 4; index 0 gives
        // position 0.
        CreaturePathMatrix(path, points * PATH_START_SHARE * static_cast<float>(startIndex), points, &placement);
        // The spline serves just to find the start and is freed here, since the hound steers by
        // its prey and by walls, not along a path.
        RwSplineDestroy(path);
    }

    Log("Creating CEREBRUS");
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "Actor");
    PlayLooping(CEREBRUS_ANIM_IDLE);
    PlayLooping(CEREBRUS_ANIM_RUN);
    TakeCreatureVoices(VOICE_SET_CEREBRUS, SOUND_DISTANCE_SCALE, &idleSound, &attackSound, &defendSound);
    walk.defendSound = defendSound;
    barkTimer = CreatureVoiceInterval();
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_BODY);

    target.headAtomic = nullptr;
    target.hitState[0] = target.hitState[1] = 0;
    SetupCreatureTarget(this, &inWorld, CEREBRUS_HEALTH, TARGET_KIND_CREATURE);
    SizeCreatureTarget(this);
    ReadyCreature(this, &inWorld, 1);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }
    // The placement keeps its turn; only its height comes from the ground below it.
    PlaceCreatureOnGround(this, &placement, DROP_UP, DROP_DOWN, 0.0f);
    // Respawn puts the hound back at this matrix, so it is stored once the placing is done.
    startMatrix = placement;

    // Starting at the full interval makes the first live update choose a prey instead of waiting
    // half a second.
    retargetTimer = CEREBRUS_RETARGET_SECONDS;
    prey = nullptr;
    engaged = wasEngaged = 0;
    attackCooldown = CEREBRUS_BITE_COOLDOWN;
    // The fresh WalkState wipes the defend sound stored in walk further up, so the sound has to be
    // set again after it.
    walk = WalkState{};
    walk.defendSound = defendSound;
    targetHeading = 0.0f;
    ListCreature(this, &inWorld, SHADOW_SCALE);
    // The glowing eyes go out with its death.
    for (const char* eye : EYE_TAGS) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye))
            LevelLinkAddCorona(RwAtomicGetFrame(atomic), reinterpret_cast<int32_t*>(&inWorld), &EYE_COLOUR, CORONA_EYE,
                               &walk.dead);
    }
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    // It enters the worlds through the presence test of its first update.
    CreatureWaitOutside(actor, &inWorld);
    Log("CEREBRUS Created");
    return 1;
}

int32_t CEREBRUS::CreatePhysics() { return CreateWalkerCapsule(this, &WALK_CEREBRUS); }

int32_t CEREBRUS::Playing(int32_t anim) const { return CreaturePlaying(actor, anim); }

void CEREBRUS::PlayLooping(int32_t anim) { CreaturePlayLooping(actor, anim); }

// Clears the hit flag so that the same hit is not handled again, and starts the dead timer. While
// that timer is above zero Update does no more than play the animation out; walk.dead keeps the
// hound still afterwards.
void CEREBRUS::Die() {
    target.destroyed = 0;
    walk.dead = 1;
    walk.deadTimer = WALK_DEAD_SECONDS;
}

// Two distances keep the charge from flickering: it starts below 20 and, once begun, lasts below
// 50. At distance 30 a waiting hound goes on waiting while a charging one goes on charging. A
// player who is not on foot ends the charge at any distance.
void CEREBRUS::EngageAndBite(float distance, float dt) {
    OBJECT* controlled = LevelLinkControlledObject();
    const bool near = !target.destroyed && !walk.dead && distance < CEREBRUS_ENGAGE;
    const bool holds =
        prey && CreaturePlayerOnFoot(controlled) && ((wasEngaged && distance < CEREBRUS_KEEP_ENGAGED) || near);
    if (!holds) {
        engaged = 0;
        // Run and idle are the two lowest indices, so this test leaves an attack, flinch or death
        // animation alone.
        if (actor && actor->currentAnimIndex <= CEREBRUS_ANIM_IDLE) {
            PlayLooping(CEREBRUS_ANIM_RUN);
            actor->SetActive(1);
        }
        Bark(dt);
        return;
    }
    // The first charge asks for the player's taunt, again each update until the game mode
    // takes it.
    GAMEMODE* mode = g_GameMode;
    // A taunt timer at zero or above blocks the request, so a timer already set is not
    // overwritten.
    if (!engagedOnce && mode && mode->tauntTimer < 0.0f && mode->tauntEnabled) {
        engagedOnce = 1;
        mode->tauntTimer = CEREBRUS_TAUNT_DELAY;
        mode->tauntId = CEREBRUS_TAUNT;
    }
    engaged = 1;
    // The reach of 2.1 is slightly more than the 2.0 at which Chase halts, so a hound that has
    // stopped before its prey can still bite. Update counts the cooldown down, which puts at least
    // a second between bites.
    if (distance < CEREBRUS_BITE_REACH && attackCooldown <= 0.0f && !Playing(CEREBRUS_ANIM_ATTACK_LEFT)) {
        if (actor) {
            actor->PlayAnim(CEREBRUS_ANIM_ATTACK_MIDDLE);
            actor->HoldLastFrame();
        }
        const RwMatrix* own = RwFrameGetMatrix(frame);
        // Here destroyed marks a hit, not a death: it is set although the bite takes just 2
        // health, so a prey at 10 goes to 8. The push is the hound's forward axis times 20; facing
        // (0, 0, 1) it gives (0, 0, 20).
        prey->target.destroyed = 1;
        prey->target.hitOrigin = own->pos;
        prey->target.hitVector = {own->at.x * CEREBRUS_BITE_PUSH, own->at.y * CEREBRUS_BITE_PUSH,
                                  own->at.z * CEREBRUS_BITE_PUSH};
        prey->target.health -= CEREBRUS_BITE_DAMAGE;
        attackCooldown = CEREBRUS_BITE_COOLDOWN;
        if (prey->target.health > 0.0f) {
            CreaturePlayAttached(attackSound, frame);
        } else {
            // The killing bite ends the chase without a sound.
            engaged = wasEngaged = 0;
        }
        return;
    }
    const bool attacking = Playing(CEREBRUS_ANIM_ATTACK_LEFT) || Playing(CEREBRUS_ANIM_ATTACK_MIDDLE) ||
                           Playing(CEREBRUS_ANIM_ATTACK_RIGHT);
    // An attack that holds its last frame has ended and gives way to idle; one still moving is not
    // touched here.
    if (attacking && actor->heldLast) PlayLooping(CEREBRUS_ANIM_IDLE);
}

// Called only while the hound is not engaged, so the timer stands still during a charge. A bark
// cuts off the attack and defend voices and then draws the next interval.
void CEREBRUS::Bark(float dt) {
    barkTimer -= dt;
    if (barkTimer >= 0.0f) return;
    CreaturePlayAttached(idleSound, frame);
    CreatureStopSound(attackSound);
    CreatureStopSound(defendSound);
    barkTimer = CreatureVoiceInterval();
}

// Turns the decision of EngageAndBite into controls. The first case that fits wins: attacking, not
// engaged, close enough, wall ahead, open ground. The first two stand without turning, while the
// close case stops but keeps turning to face the prey.
void CEREBRUS::Chase(const RwV3d& here, float distance) {
    if (Playing(CEREBRUS_ANIM_ATTACK_MIDDLE) || Playing(CEREBRUS_ANIM_ATTACK_RIGHT)) {
        PlayLooping(CEREBRUS_ANIM_IDLE);
        StopMove();
        TurnAxis(0.0f);
        return;
    }
    if (Playing(CEREBRUS_ANIM_ATTACK_LEFT)) {
        StopMove();
        TurnAxis(0.0f);
        return;
    }
    if (!engaged) {
        if (!Playing(CEREBRUS_ANIM_IDLE) && !Playing(CEREBRUS_ANIM_ATTACK_LEFT)) PlayLooping(CEREBRUS_ANIM_IDLE);
        StopMove();
        TurnAxis(0.0f);
        return;
    }
    const OBJECT* controlled = LevelLinkControlledObject();
    const OBJECT* vehicle = CurrentVehicle();
    // Being beside the vehicle lifts the early stop below, so the wall test still runs. With the
    // prey at 1.5 and a wall ahead the hound steers aside; with no wall it stops all the same.
    const bool nearVehicle = CreaturePlayerOnFoot(controlled) && g_LevelIndex < CEREBRUS_NEAR_VEHICLE_LEVELS &&
                             vehicle && vehicle->frame &&
                             CreatureDistance(CreaturePosition(vehicle), here) < CEREBRUS_NEAR_VEHICLE;
    if (distance <= CEREBRUS_STOP_DISTANCE && !nearVehicle) {
        StopMove();
        TurnAxis(targetHeading);
        return;
    }
    const RwMatrix* own = RwFrameGetMatrix(frame);
    NearestTriangle front = {};
    // The probe goes from the hound's position along its forward axis. On a hit the steer point
    // replaces the prey as the goal, with height left out so that the ground direction alone sets
    // the heading. Within 0.5 of that point the hound stops walking and just turns.
    if (CreatureWallAlong(scene, &here, &own->at, &front)) {
        steerPoint = CreatureSteerAside(scene, &here, own, &front);
        const RwV3d toSteer = {steerPoint.x - here.x, 0.0f, steerPoint.z - here.z};
        if (CreatureDistance(steerPoint, here) > STEER_REACHED) {
            Move(1.0f);
        } else {
            StopMove();
        }
        TurnAxis(HeadingOfDirection(&toSteer, targetHeading));
        return;
    }
    if (distance > CEREBRUS_STOP_DISTANCE) {
        Move(1.0f);
    } else {
        StopMove();
    }
    TurnAxis(targetHeading);
}

// The dead test comes first, so a body driven over again is not counted a second time.
int32_t CEREBRUS::CheckRunOver(OBJECT* controlled) {
    if (walk.dead || !CreatureRunOver(this, controlled)) return 0;
    // Under the wheels: counted, dead where it lies (no ragdoll).
    ++g_Profile.mutantsKilled;
    Die();
    return 1;
}

// The controls are cleared before the first return, so a hound that is held, dead or away keeps no
// move or turn from the update before.
int32_t CEREBRUS::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    const GAMEMODE* mode = g_GameMode;
    if (!enabled || !frame || (mode && mode->player && mode->player->dead) || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    // Presence comes before the death tests, so a body is still handled as the camera comes and
    // goes, and inWorld is current for the test further down.
    CreaturePresence(this, actor, &inWorld, walk.dead);

    if (walk.deadTimer > 0.0f) {
        if (actor && actor->currentAnim && !actor->heldLast) actor->Update(dt);
        return 1;
    }
    savedMatrix = *RwFrameGetMatrix(frame);
    // A hit flag still set here ends in Die whatever health is left. The inner test decides
    // whether the death animation and the kill count are still due.
    if (target.destroyed) {
        // A shot that took the last of its health before its walking step saw it: the death
        // the step would have shown and counted.
        if (target.health != target.startHealth && target.health <= 0.0f) {
            // Bringing startHealth level with health makes the test above fail from now on, so the
            // same loss is not shown or counted twice.
            target.startHealth = target.health;
            if (actor && !Playing(CEREBRUS_ANIM_DEATH_MIDDLE)) {
                actor->PlayAnim(CEREBRUS_ANIM_DEATH_MIDDLE);
                actor->HoldLastFrame();
                if (TargetPlayerHit(target)) ++g_Profile.mutantsKilled;
            }
        }
        Die();
        if (actor && actor->currentAnim) actor->Update(dt);
        return 1;
    }
    // After the dead timer has run out, walk.dead still stops the hound here until Respawn clears
    // it. A hound outside the worlds neither targets nor moves.
    if (walk.dead || !inWorld) return 1;

    retargetTimer += dt;
    // The prey is looked up again every half second, or at once when it is null. At 0.25 seconds
    // per update that is every second update.
    if (retargetTimer >= CEREBRUS_RETARGET_SECONDS || !prey) {
        prey = LevelLinkControlledObject();
        retargetTimer = 0.0f;
    }
    const RwV3d here = CreaturePosition(this);
    float distance = 0.0f;
    if (prey && prey->frame) {
        const RwV3d world = RwFrameGetWorldMatrix(frame)->pos;
        const RwV3d there = CreaturePosition(prey);
        // The heading aims 0.2 above the prey's position, but the distance is measured without
        // that raise, so the engage and bite limits are not stretched by it.
        const RwV3d d = {there.x - world.x, there.y + CEREBRUS_AIM_RAISE - world.y, there.z - world.z};
        targetHeading = HeadingOfDirection(&d, targetHeading);
        distance = CreatureDistance(there, here);
    }
    attackCooldown -= dt;
    // Must come before EngageAndBite, which overwrites engaged and needs the last update's value
    // to apply the longer keep distance.
    wasEngaged = engaged;
    EngageAndBite(distance, dt);
    Chase(here, distance);

    CheckRunOver(LevelLinkControlledObject());
    if (actor && actor->currentAnim) actor->Update(dt);
    return 1;
}

// The step gets the presence through walk, so it is copied in first. As walk is a member, the
// knock-back, stun and dead timer carry over from one step to the next.
int32_t CEREBRUS::PreUpdate(float dt) {
    walk.inWorld = static_cast<int32_t>(inWorld);
    return CreatureWalkStep(this, actor, &WALK_CEREBRUS, &walk, dt);
}

int32_t CEREBRUS::Reflect() { return CreatureWalkerReflect(this, actor, stepTime); }

int32_t CEREBRUS::Unreflect() { return CreatureWalkerUnreflect(this, actor, stepTime, 0); }

// Brings the hound back without loading anything again. Stun and push are cleared so that a
// knock-back from before does not move it at its start; attackCooldown keeps the value it had.
void CEREBRUS::Respawn() {
    if (!actor) return;
    // Living or dead, it comes back whole at its placement (the first charge's taunt is
    // not asked again).
    RenewCreatureTarget(this);
    target.hitState[0] = target.hitState[1] = 0;
    walk.dead = 0;
    walk.deadTimer = 0.0f;
    walk.stunTimer = 0.0f;
    walk.push = {};
    prey = nullptr;
    engaged = wasEngaged = 0;
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    PlayLooping(CEREBRUS_ANIM_RUN);
    actor->AddToWorld();
    actor->SetActive(1);
    inWorld = 1;
    enabled = 1;
    retargetTimer = CEREBRUS_RETARGET_SECONDS;
}

namespace {

// Runs for each placement file found. The matrix read from the file places the hound, so Create
// gets no path and its start index goes unused. A file whose placement cannot be read is passed
// over, and the others still load.
void CerebrusFound(const char* path, const char*, void* data) {
    auto* scene = static_cast<SCENE*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    char modelFolder[1024];
    CreatureModelFolder("Cerebrus", modelFolder, sizeof(modelFolder));
    auto* hound = new CEREBRUS(scene);
    FileCreature(hound, hound->Create(modelFolder, nullptr, 0, 0, &placement), OBJECT_KIND_MONSTER, &g_Cerebrus);
}

}  // namespace

// Freeing the list first means that a second call replaces the hounds listed so far instead of
// adding to them.
int CreateCerebrus(SCENE* scene, const char* folder, int32_t) {
    g_Cerebrus.Free();
    Log("Loading Cerebrus");
    return ScanCreatureFolder("CreateCerebrus", folder, "Cerebrus", "*.dff", CerebrusFound, scene) > 0 ? 1 : 0;
}

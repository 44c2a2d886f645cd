/*
 * Runs the zombies of a level, from loading to attacks, falls and death. The loaders scan a folder
 * and have MakeZombie create each one and file it in g_Zombies; Create leaves it hidden and out of
 * the world until GateByDistance finds the camera near. PreUpdate drives the body: it times the
 * rise from the ground and turns hits into a stagger or a knockdown. Update checks for death,
 * picks prey, chooses animations and sets the move and turn that the body follows. Both read the
 * state words buried, rising, down and dead, which decide how far each gets in a frame.
 */
#include "game/creatures/zombie.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/door.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(ZOMBIE, "ZOMBIE", nullptr, CharacterControl::StaticType());

namespace {

// riseTimer serves two waits. Create sets it to 0.5; when that has run out, PreUpdate sets rising
// and gives it 10 seconds, which run only while the way is clear. The 30 from the constructor is
// replaced in Create.
constexpr float RISE_TIMER_START = 30.0f;
constexpr float RISE_TIMER_CREATED = 0.5f;
constexpr float RISE_TIMER_AGAIN = 10.0f;
constexpr float RETARGET_SECONDS = 0.5f;
constexpr float APPROACH_DISTANCE = 20.0f;
// A zombie takes up prey inside this distance but lets go only at KEEP_ENGAGED_DISTANCE. The gap
// stops it from switching to and fro at one limit: prey taken up at 19 is still chased at 45 and
// lost at 50.
constexpr float ENGAGE_DISTANCE = 20.0f;
constexpr float ENGAGE_DISTANCE_CHALLENGE = 80.0f;
constexpr float KEEP_ENGAGED_DISTANCE = 50.0f;
constexpr float BITE_DISTANCE = 2.1f;
constexpr float BITE_DAMAGE = 2.0f;
constexpr float VOMIT_DISTANCE = 5.0f;
constexpr float FACING_DOT = 0.9f;
constexpr float AIM_RAISE = 0.2f;
constexpr float GOAL_REACHED = 2.0f;
constexpr float STEER_REACHED = 0.5f;
constexpr float TARGET_SEARCH = 100.0f;
constexpr float PLAYER_SEARCH = 1000.0f;
constexpr float QUIP_DELAY = 2.0f;
constexpr int32_t QUIP_FIRST_HIT = 5;
constexpr int32_t QUIP_FIRST_SIGHT = 29;
constexpr int32_t QUIP_ANIMAL_HIT_EVEN = 22;
constexpr int32_t QUIP_ANIMAL_HIT_ODD = 21;
constexpr int32_t HITS_BEFORE_QUIP = 15;
constexpr float VOMIT_COOLDOWN = 3.5f;
constexpr float VOMIT_COOLDOWN_STEP = 0.005f;
constexpr float GROAN_BASE = 10.0f;
constexpr float GROAN_STEP = 0.1f;
constexpr float GROAN_BASE_QUIET = 20.0f;
constexpr float GROAN_STEP_QUIET = 0.2f;
constexpr float PUSH_SCALE = 3.0f;
constexpr float KNOCKDOWN_LIFT = 0.5f;
constexpr float HIT_DAMPING = 1.0f;
constexpr float SPAWN_PROBE_UP = 1.0f;
constexpr float SPAWN_PROBE_DOWN = 7.0f;
constexpr float PATH_START_STEP = 1.0f / 6.0f;
constexpr uint8_t ATOMIC_HIDDEN = 0;
constexpr uint8_t ATOMIC_SHOWN = 5;
constexpr RwRGBA EYE_COLOUR = {192, 0, 0, 255};
constexpr int32_t CORONA_EYE = 8;

const CapsuleShape ZOMBIE_CAPSULE = {0.5f, 2.0f, 0.5f, 0.25f, 0.75f, 0.5f, 200.0f, 30.0f};

// An animation's index is its place in this list, the order in which Create adds them, and the
// ZOMBIE_ANIM numbers have to match. Attack.anm is repeated to fill three of those places.
const char* const ANIM_FILES[] = {"walk.anm", "Idle.anm", "Attack.anm", "Attack.anm", "Eat.anm",
                                  "Hit.anm",  "Puke.anm", "getup.anm",  "Attack.anm"};
const char* const HIDDEN_TAGS[] = {"gun", "pistol", "holster", "rifle"};

enum ZombieModel : int32_t {
    MODEL_GUARD,
    MODEL_DEPUTY,
    MODEL_GRUBWELL_FAT,
    MODEL_GRUBWELL_SLIM,
    MODEL_WOMAN0,
    MODEL_WOMAN1,
    MODEL_WOMAN2,
    MODEL_WOMAN3,
    MODEL_MAN0,
    MODEL_MAN1,
    MODEL_MAN2,
    MODEL_MAN3,
    MODEL_COUNT,
};
// Indexed by ZombieModel and used as the name of the model's folder, so the order has to follow
// the enum.
const char* const MODEL_NAMES[MODEL_COUNT] = {"ZombieGuard",  "ZombieDeputy", "ZombieGrubwellFat", "ZombieGrubwellSlim",
                                              "ZombieWoman0", "ZombieWoman1", "ZombieWoman2",      "ZombieWoman3",
                                              "ZombieMan0",   "ZombieMan1",   "ZombieMan2",        "ZombieMan3"};
// Neither this table nor the one for packs holds the guard or the deputy, so a draw never gives
// them; the loaders get them from a file name.
const int32_t RANDOM_MODELS[] = {MODEL_WOMAN2, MODEL_WOMAN0, MODEL_WOMAN3, MODEL_WOMAN1,
                                 MODEL_MAN1,   MODEL_MAN2,   MODEL_MAN3,   MODEL_MAN0};
const int32_t PACK_MODELS[] = {MODEL_WOMAN2, MODEL_WOMAN0, MODEL_GRUBWELL_FAT,  MODEL_WOMAN3, MODEL_WOMAN1,
                               MODEL_MAN1,   MODEL_MAN2,   MODEL_GRUBWELL_SLIM, MODEL_MAN3,   MODEL_MAN0};
// These counts have to equal the lengths of the two tables above, because the draws are wrapped
// with them.
constexpr int32_t RANDOM_MODEL_COUNT = 8;
constexpr int32_t PACK_MODEL_COUNT = 10;

GAMEMODE* Mode() { return g_GameMode; }

int32_t ControlledFaces(const OBJECT* zombie) {
    OBJECT* controlled = LevelLinkControlledObject();
    return controlled && zombie->frame ? controlled->IsFacingFrame(zombie->frame) : 0;
}

void PlayFollow(SoundRecord* sound, RwFrame* frame) {
    if (g_SoundSystem && sound) g_SoundSystem->PlayFollow(sound, frame);
}

// The second tag is tried only when the first finds nothing; a null second means there is no
// fallback.
RwAtomic* FindTagged(RwClump* clump, const char* first, const char* second) {
    RwAtomic* atomic = FindAtomicByUserData(clump, first);
    return atomic || !second ? atomic : FindAtomicByUserData(clump, second);
}

void ModelFolder(int32_t model, char* out, size_t size) {
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    std::snprintf(out, size, "%s\\%s\\", models, ZombieModelName(model));
}

// The game mode's voice sets of the zombies.
constexpr int32_t VOICE_SET_ZOMBIE = 12;
constexpr int32_t VOICE_SET_ZOMBIE_MALE = 13;
constexpr int32_t VOICE_SET_ZOMBIE_FEMALE = 14;
constexpr float VOMIT_SOUND_SCALE = 2.0f;

// The player on foot on the town and farm levels beside the vehicle last driven: zombies
// this near it walk around it.
constexpr float LAST_VEHICLE_AVOID = 3.0f;
constexpr int32_t LAST_VEHICLE_LEVELS = 1;  // levels 0 to this

bool BesideLastVehicle(const RwV3d& here) {
    const GAMEMODE* mode = Mode();
    if (!mode || g_LevelIndex < 0 || g_LevelIndex > LAST_VEHICLE_LEVELS) return false;
    const OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || controlled->kind != OBJECT_KIND_PLAYER) return false;
    // The range test comes before the slot is read. An empty slot or a vehicle without a frame
    // then counts as not near.
    if (mode->vehicleIndex < 0 || mode->vehicleIndex >= GAME_VEHICLE_SLOTS) return false;
    const OBJECT* vehicle = mode->vehicles[mode->vehicleIndex];
    return vehicle && vehicle->frame && CreatureDistance(CreaturePosition(vehicle), here) < LAST_VEHICLE_AVOID;
}

const VoiceSet* VoiceSetOf(int32_t set) { return g_GameMode ? &g_GameMode->voiceSets[set] : nullptr; }
// The set is looked up at each call, so a zombie whose male word is set after Create, as in
// RaiseZombie, still gets the matching voice. Without a game mode the answer is null and
// PlayFollow plays nothing.
const VoiceSet* VoiceOf(uint32_t male) { return VoiceSetOf(male ? VOICE_SET_ZOMBIE_MALE : VOICE_SET_ZOMBIE_FEMALE); }

}  // namespace

SoundRecord* ZombieGroanSound(uint32_t male) {
    const VoiceSet* set = VoiceOf(male);
    return set ? set->idle1 : nullptr;
}

SoundRecord* ZombieHurtSound(uint32_t male) {
    const VoiceSet* set = VoiceOf(male);
    return set ? set->defend : nullptr;
}

SoundRecord* ZombieBiteSound(uint32_t male) {
    const VoiceSet* set = VoiceOf(male);
    return set ? set->attack : nullptr;
}

SoundRecord* ZombieVomitSound() {
    const VoiceSet* set = VoiceSetOf(VOICE_SET_ZOMBIE);
    return set ? set->attack2 : nullptr;
}

// Gives the address of the door's own isOpen, not a copy, so a zombie's doorWord follows the door
// as it opens. Null when there is no farm house door.
int32_t* FarmHouseDoorWord() { return g_FarmHouseDoor ? &g_FarmHouseDoor->isOpen : nullptr; }

ZOMBIE::ZOMBIE(SCENE* owner) : CharacterControl(owner) {
    buried = 1;
    riseTimer = RISE_TIMER_START;
    moveForce = 10.0f;
    jumpForce = 20.0f;
    hitCount = 0;
}

ZOMBIE::~ZOMBIE() {
    Log("Destroyed ZOMBIE Object %i", listIndex);
    UndoCreate();
    // No class list keeps a freed zombie.
    RemoveFromClassList(g_Zombies, static_cast<OBJECT*>(this));
}

// Frees everything Create made: the body leaves its world, the actor's model leaves the
// scene, path and records go. Safe to call twice.
void ZOMBIE::UndoCreate() {
    // The weapon points at the clump and a mouth frame, and the glows follow frames too, so both
    // go before CreatureDestroy takes the actor. The pointers cleared on the way let the
    // destructor run this again after Destroy.
    CreatureWithdraw(this);
    delete spitWeapon;
    spitWeapon = nullptr;
    if (actor) {
        actor->SetRagdoll(0, 0, 0);
        actor->RemoveFromWorld();
    }
    // --- props2 ---
    // The eye glows follow frames of the model and read the zombie's words.
    if (actor) LevelLinkRemoveClumpEffects(actor->clump);
    CreatureDestroy(this, &actor, &path);
    body = nullptr;
    target.clump = nullptr;
}

int32_t ZOMBIE::Destroy() {
    UndoCreate();
    return 1;
}

// Needs a path file or a matrix to know where to spawn. Failures before the actor exists just
// return 0; later ones go through UndoCreate. On success the zombie has its health, capsule and
// ragdoll but is still buried, hidden and out of the world.
int32_t ZOMBIE::Create(const char* modelFolder, const char* pathFile, int32_t, int32_t startPoint,
                       const RwMatrix* matrix) {
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    if (pathFile) {
        std::snprintf(folder, sizeof(folder), "%s", pathFile);
        RwSpline* read = ReadCreaturePath(pathFile, "Zombie");
        if (!read) return 0;
        path = read;
        hasPath = 1;
        pathPoints = static_cast<float>(RwSplineGetNumControlPoints(path));
        // Each start point lies a sixth of the path further on: with 12 control points, start
        // point 2 gives 12 / 6 * 2 = 4.
        pathPoint = pathPoints * PATH_START_STEP * static_cast<float>(startPoint);
    } else {
        if (!matrix) return 0;
        hasPath = 0;
    }

    Log("Creating ZOMBIE");
    RwImageSetPath(modelFolder);
    actor = new Actor(scene);
    if (!actor->Load(modelFolder, "base.dff")) {
        // A failed load is only logged here; it is the answer of TakeCreatureModel further down
        // that ends the creation.
        Log("Could not Create Actor %s", modelFolder);
    }
    for (const char* file : ANIM_FILES)
        actor->AddAnim(file);
    actor->PlayAnim(ZOMBIE_ANIM_WALK);
    actor->SetLoop(1);

    if (actor->clump) {
        RwAtomic* mouth = FindTagged(actor->clump, "mouthpoint", "head");
        // Without a mouth or head atomic there is no spit weapon. Update then still plays the
        // sound and animation of the vomit but sends no projectile.
        if (mouth) {
            // The vomit: a projectile of the weapon table's spit row from the mouth, along
            // the aim the zombie gives it when it vomits.
            spitWeapon = new PlayerWeapon();
            spitWeapon->type = WEAPON_SPIT;
            std::snprintf(spitWeapon->name, sizeof(spitWeapon->name), "%s", g_WeaponDefs[WEAPON_SPIT].Name);
            spitWeapon->scene = scene;
            spitWeapon->ownerClump = actor->clump;
            spitWeapon->muzzleFrame = RwAtomicGetFrame(mouth);
            spitWeapon->aimed = 1;
        }
    }
    spitSound = ZombieVomitSound();
    // The record belongs to the game mode's voice set, so this sets the scale on one record that
    // the zombies share.
    if (spitSound) spitSound->distanceScale = VOMIT_SOUND_SCALE;
    mass = 82.0f;
    // The first frame of getting up is the pose of a zombie still in the ground. It is held until
    // PreUpdate plays the animation forward.
    actor->PlayAnim(ZOMBIE_ANIM_GETUP);
    actor->HoldFirstFrame();
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_SHOWN);
    if (!actor->AddRagdoll("Ragdoll.rws", 0)) {
        Log("Could not add ragdoll %sRagdoll.rws", modelFolder);
        UndoCreate();
        return 0;
    }

    SetupCreatureTarget(this, &inWorld, ZOMBIE_HEALTH, TARGET_KIND_CREATURE);
    // The weapons test their hits against the head for headshots.
    target.headAtomic = actor->headAtomic;
    if (actor->headAtomic) RwAtomicSetFlags(actor->headAtomic, ATOMIC_SHOWN);
    ReadyCreature(this, &inWorld, 1);

    if (!CreateCreatureCapsule(this, &ZOMBIE_CAPSULE)) {
        UndoCreate();
        return 0;
    }

    RwMatrix spawn = {};
    if (path) {
        CreaturePathMatrix(path, pathPoint, pathPoints, &spawn);
        StandMatrixUpright(&spawn);
    } else {
        spawn = *matrix;
    }
    PlaceCreatureOnGround(this, &spawn, SPAWN_PROBE_UP, SPAWN_PROBE_DOWN, 0.0f);
    // Kept so that Respawn can put the zombie back where it was created.
    startMatrix = spawn;
    targetHeading = 0.0f;
    engaged = wasEngaged = 0;

    ListCreature(this, &inWorld, 1.0f);
    CollectEmitters(clump);
    pushTimer = 0.0f;
    rising = 0;
    waitWord = doorWord = nullptr;
    riseTimer = RISE_TIMER_CREATED;
    // Starts full, so the first Update that gets as far as the target choice makes one.
    retargetTimer = RETARGET_SECONDS;

    for (const char* eye : {"eyel", "eyer"}) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, eye)) {
            // The glow is given the addresses of inWorld and dead, not their values, so it must
            // not outlive this object; UndoCreate removes it. The cast relies on inWorld being as
            // wide as an int32_t.
            LevelLinkAddCorona(RwAtomicGetFrame(atomic), reinterpret_cast<int32_t*>(&inWorld), &EYE_COLOUR, CORONA_EYE,
                               &dead);
        }
    }
    for (const char* tag : HIDDEN_TAGS) {
        if (RwAtomic* atomic = FindAtomicByUserData(clump, tag)) RwAtomicSetFlags(atomic, ATOMIC_HIDDEN);
    }

    // A new zombie enters the world through the distance gate of its first update.
    actor->Hide();
    actor->SetActive(0);
    LeaveWorld();
    Log("ZOMBIE Created");
    return 1;
}

void ZOMBIE::LeaveWorld() { CreatureLeaveWorld(this, actor, 0, &inWorld); }

void ZOMBIE::EnterWorld() { CreatureEnterWorld(this, actor, !dead, 1, &inWorld); }

// Ends a fall: the capsule goes back into the physics world unless the zombie is dead, and the
// ragdoll is switched off. It does nothing when no ragdoll is live, so Update can call it without
// asking first.
void ZOMBIE::ReturnFromRagdoll() {
    if (!actor || !actor->RagdollInWorld()) return;
    if (!dead) CreatureBodyIntoWorld(this);
    actor->SetRagdoll(0, 0, 0);
}

void ZOMBIE::PlayLooping(int32_t anim) { CreaturePlayLooping(actor, anim); }

// An animation held on its first frame counts as finished too, not just one that has reached its
// last.
int32_t ZOMBIE::Finished() const { return actor && (actor->heldLast || actor->heldFirst) ? 1 : 0; }

int32_t ZOMBIE::GateByDistance(float cameraDistance) {
    const bool bottles = Mode() && Mode()->challengeActive && Mode()->challengeKind == CHALLENGE_BOTTLES;
    // During the bottle challenge the zombies stay out at any distance. The negated test also
    // treats a distance that is not a number as too far.
    if (!(cameraDistance < ZOMBIE_GATE_DISTANCE) || bottles) {
        if (inWorld) LeaveWorld();
        return 0;
    }
    // A dead zombie leaves the world when the camera goes away and is not taken in again.
    if (!inWorld && !dead) EnterWorld();
    return inWorld ? 1 : 0;
}

void ZOMBIE::CountKill(int32_t byPlayer) { CountCreatureKill(byPlayer, 1); }

// Counts nothing itself: CheckDeath and CheckRunOver call CountKill just before it, and their
// tests of dead keep one zombie from being counted twice.
void ZOMBIE::Kill() {
    // The ragdoll stands in for the capsule from here on, so the capsule leaves the world first.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) {
        actor->ShowWeapon(0);
        actor->SetRagdoll(1, 1, 0);
    }
    hold = 0;
    dead = 1;
    deadTimer = ZOMBIE_DEAD_SECONDS;
}

int32_t ZOMBIE::CheckDeath() {
    // Health has to fall below zero; a zombie at exactly 0 is still alive here.
    if (!(target.health < 0.0f) || dead) return 0;
    CountKill(TargetPlayerHit(target));
    if (!actor || !actor->RagdollInWorld()) {
        Kill();
    } else {
        // A zombie already lying as a ragdoll needs no second switch to one, so the words Kill
        // would set are set here instead, and the head comes off if it is still on.
        if (actor->headAttached) actor->DetachHead();
        hold = 0;
        dead = 1;
        deadTimer = ZOMBIE_DEAD_SECONDS;
    }
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    risen = buried = rising = down = 0;
    return 1;
}

int32_t ZOMBIE::CheckRunOver(OBJECT* vehicle, float speedMph) {
    if (!vehicle || dead) return 0;
    if (vehicle->kind != OBJECT_KIND_CAR && vehicle->kind != OBJECT_KIND_TRUCK) return 0;
    // Both boxes are sorted after their turn, so a vehicle at any heading hits.
    if (!ObjectBoxesOverlap(this, vehicle)) return 0;
    // The sign of the speed is dropped, so a vehicle in reverse kills as well. The kill goes to
    // the player because Update passes the vehicle the player controls.
    if (!(std::fabs(speedMph) > ZOMBIE_RUN_OVER_MPH)) return 0;
    CountKill(1);
    Kill();
    return 1;
}

// Seconds until the next groan, from a draw of 0 to 99. Up to ZOMBIE_QUIET_SAVE_POINT that is 10
// to 19.9, later 20 to 39.8. A random value of 250 gives a draw of 50, so 15 or 30 seconds.
float ZOMBIE::GroanInterval(int32_t savePoint, int32_t random) {
    const float draw = static_cast<float>(random % 100);
    return savePoint <= ZOMBIE_QUIET_SAVE_POINT ? GROAN_BASE + draw * GROAN_STEP
                                                : GROAN_BASE_QUIET + draw * GROAN_STEP_QUIET;
}

// Besides giving the next goal it can move pathPoint on, so it is no plain query; Update calls it
// once a frame while the zombie roams.
RwV3d ZOMBIE::AdvancePath(const RwV3d* position) {
    return AdvanceCreaturePath(path, &pathPoint, pathPoints, position, ZOMBIE_PATH_REACH, 0);
}

// Finds the nearest living creature of five lists within 100 units, then lets the controlled
// object win if it is nearer. With a dog at 30 and the player at 50 the dog is chosen; with no
// creature in reach the player counts up to 1000 units. If nothing qualifies the old prey stays,
// and without one the controlled object becomes prey at any distance.
void ZOMBIE::ChooseTarget() {
    const RwV3d here = CreaturePosition(this);
    OBJECT* best = nullptr;
    float bestDistance = TARGET_SEARCH;
    const ObjectArray* lists[] = {&g_Townsfolk, &g_Guards, &g_Grubwells, &g_Dogs, &g_Animals};
    for (const ObjectArray* list : lists) {
        for (int i = 0; i < list->count; ++i) {
            OBJECT* candidate = list->data[i];
            if (!candidate || !candidate->frame || candidate->target.health <= 0.0f) continue;
            const float d = CreatureDistance(CreaturePosition(candidate), here);
            if (d < bestDistance) {
                bestDistance = d;
                best = candidate;
            }
        }
    }
    OBJECT* controlled = LevelLinkControlledObject();
    if (controlled && controlled->frame) {
        const float limit = best ? bestDistance : PLAYER_SEARCH;
        if (CreatureDistance(CreaturePosition(controlled), here) < limit) best = controlled;
    }
    if (best) {
        prey = best;
    } else if (!prey) {
        prey = controlled;
    }
}

void ZOMBIE::PushBody(const RwV3d* force, const RwV3d* point, int32_t ragdoll) {
    // The ragdoll's second body takes the push, while the ragdoll is live.
    CreaturePushBody(this, actor, force, point, ragdoll);
}

// Called by PreUpdate for a new hit. It counts the player's hits, marks the damage as dealt with,
// then staggers the zombie or knocks it down by the length of the hit vector. The hit is cleared
// at the end so that it is not used twice.
void ZOMBIE::ReactToHit() {
    if (TargetPlayerHit(target)) {
        // QueueQuip stands last, so nothing is queued unless the other tests hold, and the flag is
        // set only when the line was accepted. A refused line can be tried again at the next hit.
        if (!g_Profile.quipFlags[PROFILE_QUIP_FIRST_HIT] && ControlledFaces(this) &&
            QueueQuip(QUIP_FIRST_HIT, QUIP_DELAY)) {
            g_Profile.quipFlags[PROFILE_QUIP_FIRST_HIT] = 1;
        }
        ++hitCount;
        // The count has to be above 15, so the line comes with the sixteenth hit on the same
        // zombie at the earliest.
        if (hitCount > HITS_BEFORE_QUIP && !g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] &&
            QueueQuip(crt_rand() % 2 == 0 ? QUIP_ANIMAL_HIT_EVEN : QUIP_ANIMAL_HIT_ODD, QUIP_DELAY)) {
            g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] = 1;
        }
    }
    // Levels the two values so that the next PreUpdate sees no new hit. Update then plays no hurt
    // sound for this one either, as it looks for the same difference.
    target.startHealth = target.health;
    if (body) {
        if (body->world) RwpWorldSetObjectActive(body->world, body, 1);
        body->damping[0] = body->damping[1] = HIT_DAMPING;
    }
    const RwV3d j = target.hitVector;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    if (length <= ZOMBIE_STAGGER_IMPULSE) {
        staggered = 1;
        pushTimer = ZOMBIE_PUSH_SECONDS;
        push = CreatureStagger(this, actor, ZOMBIE_ANIM_HIT, &j);
    } else {
        CreatureKnockDown(this, actor);
        down = 1;
        downTimer = ZOMBIE_DOWN_SECONDS;
        // The push gets an upward share of half the hit's length and is then tripled. A hit of
        // (60, 0, 80), if above the limit, has length 100 and gives (180, 150, 240).
        push = {PUSH_SCALE * j.x, PUSH_SCALE * (j.y + KNOCKDOWN_LIFT * length), PUSH_SCALE * j.z};
        PushBody(&push, &target.hitOrigin, 1);
    }
    target.hitOrigin = {};
    target.hitVector = {};
}

// Handles the body's side of a frame and returns early for each state with a rule of its own:
// rising, pushed, or held, dead and down. Motion and hits are dealt with only when none of these
// applies.
int32_t ZOMBIE::PreUpdate(float dt) {
    if (!inWorld) return 1;
    if (buried && rising) {
        if (actor && actor->currentAnimIndex != ZOMBIE_ANIM_GETUP) {
            actor->PlayAnim(ZOMBIE_ANIM_GETUP);
            actor->HoldFirstFrame();
        }
        // A missing word does not hold the zombie back. Otherwise waitWord has to be 0 and
        // doorWord nonzero. While one of them says no, or the player has not come near, the timer
        // stands still but keeps its value.
        const bool waitClear = !waitWord || *waitWord == 0;
        const bool doorOpen = !doorWord || *doorWord != 0;
        if (approached && waitClear && doorOpen) riseTimer -= dt;
        if (riseTimer <= 0.0f) {
            // The rest of the rise is left to the down state: Update waits there for the getup
            // animation to finish and then starts the walk.
            buried = 0;
            down = 1;
            downTimer = ZOMBIE_DOWN_SECONDS;
            if (actor) {
                actor->PlayForward();
                actor->HoldLastFrame();
            }
        }
        // Keeps the capsule from gathering force or spin while the zombie is rising, and upright.
        // The bounds are refreshed last because the pose has changed.
        if (body && body->world) {
            RwpWorldWakeObject(body->world, body);
            force = {0.0f, 0.0f, 0.0f};
            body->angularVelocity = {0.0f, 0.0f, 0.0f};
            StandCreatureBodyUpright(body);
            RwpBodyUpdateBounds(body);
        }
        return 1;
    }
    if (buried) {
        riseTimer -= dt;
        if (riseTimer <= 0.0f) {
            riseTimer = RISE_TIMER_AGAIN;
            rising = 1;
        }
    }
    stepTime = dt;
    // The push of a hit replaces the steering until the timer runs out. Each step takes the share
    // dt off it, so 0.02 seconds turn a push of 100 into 98. It goes to the capsule while that is
    // in a world, otherwise to the ragdoll.
    if (pushTimer > 0.0f) {
        controls.flags = 0;
        controls.turnAxis = controls.turn = controls.moveAxis = controls.move = 0.0f;
        pushTimer -= dt;
        const RwV3d centre = CreaturePosition(this);
        PushBody(&push, &centre, body && body->world ? 0 : 1);
        const float decay = 1.0f - dt;
        push = {push.x * decay, push.y * decay, push.z * decay};
        return 1;
    }
    if (hold || dead || down) return 1;
    if (actor && actor->currentAnimIndex == ZOMBIE_ANIM_GETUP) StopMove();
    // startHealth is the health last dealt with, so a difference is a new hit. With destroyed set,
    // a loss is left to Update, which answers it with a sound but no push.
    const int32_t hit = target.health != target.startHealth && !target.destroyed;
    CreatureMotionStep(this, dt, hit);
    if (hit) ReactToHit();
    return 1;
}

// Makes the decisions of a frame in a fixed order: the distance gate, death, then the states
// buried, down and staggered, each of which steps the actor and returns. Target choice, attacks
// and steering are therefore reached only by a zombie on its feet.
int32_t ZOMBIE::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    // Both waits run before the first early return, so they also get shorter while the zombie
    // lies, is held still or is out of range.
    attackCooldown -= dt;
    biteGuard -= dt;
    if (!enabled || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    // With no camera the zombie's own position stands in, which makes the distance 0 and lets it
    // through the gate.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    if (!GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)))) return 1;

    OBJECT* controlled = LevelLinkControlledObject();
    if (!g_Profile.quipFlags[PROFILE_QUIP_FIRST_RISE] && !g_Profile.quipFlags[PROFILE_QUIP_FIRST_SIGHT] && approached &&
        ControlledFaces(this) && QueueQuip(QUIP_FIRST_SIGHT, QUIP_DELAY)) {
        g_Profile.quipFlags[PROFILE_QUIP_FIRST_SIGHT] = 1;
    }
    if (CheckDeath()) return 1;

    if (buried) {
        if (controlled && rising && IsWithinDistance(&RwFrameGetMatrix(controlled->frame)->pos, APPROACH_DISTANCE)) {
            // Stays set once the controlled object has been within 20 units during the rise, so
            // going away again does not stop the timer in PreUpdate.
            approached = 1;
        }
        // A zombie marked as risen skips the climb: it is put on its feet and walks the first time
        // it gets here.
        if (risen) {
            buried = 0;
            rising = 1;
            down = 0;
            downTimer = 0.0f;
            ReturnFromRagdoll();
            PlayLooping(ZOMBIE_ANIM_WALK);
        }
        if (actor) actor->Update(dt);
        return 1;
    }
    if (down) {
        // A fall goes through this block in stages. downTimer runs while the ragdoll lies, then
        // the capsule comes back and the getup animation starts, and once that has finished the
        // zombie walks. One coming out of the ground arrives with the animation already running.
        if (actor && actor->currentAnimIndex == ZOMBIE_ANIM_GETUP && Finished() && !actor->RagdollInWorld()) {
            down = 0;
            PlayLooping(ZOMBIE_ANIM_WALK);
        } else {
            downTimer -= dt;
            if (downTimer <= 0.0f) {
                downTimer = 0.0f;
                ReturnFromRagdoll();
                if (actor && actor->currentAnimIndex != ZOMBIE_ANIM_GETUP) {
                    actor->PlayAnim(ZOMBIE_ANIM_GETUP);
                    actor->PlayForward();
                    actor->HoldLastFrame();
                }
            }
        }
        if (actor) actor->Update(dt);
        return 1;
    }
    if (staggered) {
        if (actor && Finished() && !actor->RagdollInWorld()) {
            PlayLooping(ZOMBIE_ANIM_WALK);
            staggered = 0;
        }
        if (actor) actor->Update(dt);
        return 1;
    }
    if (deadTimer > 0.0f) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (hold || dead || !inWorld) return 1;

    // ReactToHit has levelled the values for the hits it took, so this is damage that PreUpdate
    // passed over.
    if (target.health < target.startHealth) {
        PlayFollow(ZombieHurtSound(male), frame);
        target.startHealth = target.health;
        if (TargetPlayerHit(target)) {
            ++hitCount;
            if (hitCount > HITS_BEFORE_QUIP && !g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] &&
                QueueQuip(crt_rand() % 2 == 0 ? QUIP_ANIMAL_HIT_EVEN : QUIP_ANIMAL_HIT_ODD, QUIP_DELAY)) {
                g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT] = 1;
            }
        }
    }

    retargetTimer += dt;
    if (prey && prey != this && prey->target.health <= 0.0f) prey = nullptr;
    // A new choice is made every half second, which keeps the search through the lists from
    // running each frame. Dead prey was dropped just above, so it is replaced at once.
    if (retargetTimer >= RETARGET_SECONDS || !prey) {
        ChooseTarget();
        retargetTimer = 0.0f;
    }

    const RwV3d here = CreaturePosition(this);
    const RwMatrix* own = frame ? RwFrameGetMatrix(frame) : nullptr;
    RwV3d d = {};
    float length = 0.0f;
    if (prey && prey->frame) {
        const RwV3d there = CreaturePosition(prey);
        const RwV3d raised = {there.x - here.x, there.y + AIM_RAISE - here.y, there.z - here.z};
        targetHeading = HeadingOfDirection(&raised, targetHeading);
        d = {there.x - here.x, there.y - here.y, there.z - here.z};
        length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    const float engageRange = CreatureChallengeRunning() ? ENGAGE_DISTANCE_CHALLENGE : ENGAGE_DISTANCE;
    wasEngaged = engaged;
    // The first part keeps a chase going up to 50 units; the second starts one, and in a
    // challenge, with its range of 80, also carries it on beyond 50.
    const bool engage = prey && ((wasEngaged && length < KEEP_ENGAGED_DISTANCE) || (!hold && length < engageRange));
    if (!engage) {
        engaged = 0;
        groanTimer -= dt;
        if (groanTimer < 0.0f) {
            PlayFollow(ZombieGroanSound(male), frame);
            groanTimer = GroanInterval(g_Profile.savePoint, crt_rand());
        }
        const int32_t roam = hasPath ? ZOMBIE_ANIM_WALK : ZOMBIE_ANIM_IDLE;
        if (actor && actor->currentAnimIndex != roam) PlayLooping(roam);
    } else {
        const bool facing = own && RwV3dDotProduct(&own->at, &d) > FACING_DOT;
        // A vehicle is chosen as prey but not engaged: it is neither bitten nor spat at, and a
        // zombie with a path keeps to that path.
        engaged = CreatureIsVehicle(prey) ? 0 : 1;
        // An attack under way makes this false, so it plays to its end before the next one can
        // start.
        const bool free = actor && (actor->currentAnimIndex == ZOMBIE_ANIM_WALK || Finished());
        if (engaged && length < BITE_DISTANCE && facing && free) {
            // A missing animation leaves the bite finished at once: one bite per guard time.
            if (biteGuard <= 0.0f) {
                prey->target.destroyed = 1;
                prey->target.hitOrigin = here;
                prey->target.health -= BITE_DAMAGE;
                actor->PlayAnim(ZOMBIE_ANIM_BITE);
                actor->HoldLastFrame();
                PlayFollow(ZombieBiteSound(male), frame);
                biteGuard = ZOMBIE_BITE_INTERVAL;
            }
        } else if (engaged && length < VOMIT_DISTANCE) {
            if (free) {
                if (attackCooldown < 0.0f && facing) {
                    // The wait is 3.5 to 3.995 seconds; a draw of 40 gives 3.7.
                    attackCooldown = VOMIT_COOLDOWN + static_cast<float>(crt_rand() % 100) * VOMIT_COOLDOWN_STEP;
                    if (g_SoundSystem && spitSound && actor->clump) {
                        g_SoundSystem->PlayAttached(spitSound, RwClumpGetFrame(actor->clump));
                    }
                    actor->PlayAnim(ZOMBIE_ANIM_VOMIT);
                    actor->HoldLastFrame();
                    actor->SetActive(1);
                    if (spitWeapon) {
                        // The aim is where the head faces, not the line to the prey, so an
                        // animation that turns the head turns the aim as well. Without a head
                        // atomic the line to the prey is used.
                        spitWeapon->aimDirection =
                            actor->headAtomic ? RwFrameGetWorldMatrix(RwAtomicGetFrame(actor->headAtomic))->at : d;
                        SpawnProjectile(spitWeapon, nullptr);
                    }
                } else if (actor->currentAnimIndex != ZOMBIE_ANIM_WALK) {
                    PlayLooping(ZOMBIE_ANIM_WALK);
                }
            }
        } else if (actor && (Finished() || actor->currentAnimIndex == ZOMBIE_ANIM_IDLE || !engaged) &&
                   actor->currentAnimIndex != ZOMBIE_ANIM_WALK) {
            PlayLooping(ZOMBIE_ANIM_WALK);
        }
    }

    // The goal: the target, or the next path point while roaming.
    bool moves = engaged != 0;
    RwV3d goal = prey ? CreaturePosition(prey) : here;
    float goalHeading = targetHeading;
    // pathPoint moves on only here, so a chase leaves it alone and the zombie takes up its path
    // again from the same point. Without a path an unengaged zombie stands still.
    if (!engaged && hasPath) {
        goal = AdvancePath(&here);
        const RwV3d toGoal = {goal.x - here.x, 0.0f, goal.z - here.z};
        goalHeading = HeadingOfDirection(&toGoal, goalHeading);
        moves = true;
    }
    if (moves && own) {
        const bool vomiting = actor && actor->currentAnimIndex == ZOMBIE_ANIM_VOMIT;
        const float goalDistance = CreatureDistance(goal, here);
        bool steered = false;
        // Beside the player's parked vehicle the zombie steers round it as round a wall.
        const bool besideVehicle = BesideLastVehicle(here);
        // Within 2 units of the goal no wall is looked for. Beside the vehicle the steering runs
        // at any distance.
        if (goalDistance > GOAL_REACHED || besideVehicle) {
            // Starts zeroed because CreatureSteerAside is given it even when the vehicle alone is
            // the reason and no wall was found.
            NearestTriangle front = {};
            const bool wallAhead = CreatureWallAlong(scene, &here, &own->at, &front);
            if (wallAhead || besideVehicle) {
                steerPoint = CreatureSteerAside(scene, &here, own, &front);
                const RwV3d toSteer = {steerPoint.x - here.x, 0.0f, steerPoint.z - here.z};
                const float steerHeading = HeadingOfDirection(&toSteer, goalHeading);
                // A vomiting zombie stops walking but still turns, since TurnAxis is called in
                // either case.
                if (CreatureDistance(steerPoint, here) > STEER_REACHED && !vomiting) {
                    Move(1.0f);
                    if (Finished()) PlayLooping(ZOMBIE_ANIM_WALK);
                } else {
                    StopMove();
                }
                TurnAxis(steerHeading);
                steered = true;
            }
        }
        if (!steered) {
            if (goalDistance > GOAL_REACHED && !vomiting) {
                Move(1.0f);
                if (Finished()) PlayLooping(ZOMBIE_ANIM_WALK);
            } else {
                StopMove();
                if (actor && actor->currentAnimIndex == ZOMBIE_ANIM_WALK) PlayLooping(ZOMBIE_ANIM_IDLE);
            }
            TurnAxis(goalHeading);
        }
    } else {
        StopMove();
    }

    // Tested against the vehicle the player controls and no other, so a parked one does not run a
    // zombie over here.
    if (CreatureIsVehicle(controlled)) CheckRunOver(controlled, DrivenVehicleSpeedMph(controlled));
    if (actor && actor->active) actor->Update(dt);
    if (emitters.count > 0) UpdateEmitters(dt);
    return 1;
}

int32_t ZOMBIE::CheckVehicleHit(float) {
    if (dead || !CreatureTouchedByCar(actor)) return 1;
    // A contact with the car is a big hit: the zombie is knocked down, its capsule out of
    // the world until it gets up, so it neither walks nor bites meanwhile.
    CreatureKnockDown(this, actor);
    down = 1;
    downTimer = ZOMBIE_DOWN_SECONDS;
    return 1;
}

int32_t ZOMBIE::Reflect() {
    // Reflect is given no time of its own, so it uses the step that PreUpdate stored.
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t ZOMBIE::Unreflect() {
    CreatureUnreflect(this, actor);
    return 1;
}

// Gives a living zombie its full health and its first place again; a dead one stays as it is. The
// ragdoll is switched off before the capsule returns, and only then is the zombie placed.
void ZOMBIE::Respawn() {
    if (dead || !actor) return;
    target.clump = clump;
    target.startHealth = target.health = target.maxHealth;
    hold = 0;
    dead = 0;
    prey = nullptr;
    retargetTimer = RETARGET_SECONDS;
    down = staggered = 0;
    downTimer = pushTimer = 0.0f;
    deadTimer = 0.0f;
    engaged = wasEngaged = 0;
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    actor->SetRagdoll(0, 0, 0);
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    actor->PlayAnim(ZOMBIE_ANIM_GETUP);
    actor->HoldFirstFrame();
    actor->AddToWorld();
    actor->SetActive(1);
    // Set directly because body and model were put back above without EnterWorld; left at 0, the
    // distance gate would enter them a second time.
    inWorld = 1;
    rising = 0;
    riseTimer = RISE_TIMER_CREATED;
}

// Expects a lower-case name and takes the first word of the table found anywhere in it:
// zombieman2.dff gives MODEL_MAN2, and a name with both deputy and fat gives the deputy. With no
// match it answers -1, and the loaders draw a model instead.
int32_t ZombieModelFromName(const char* lowerName) {
    if (!lowerName) return -1;
    struct Keyword {
        const char* word;
        int32_t model;
    };
    // "woman" comes before "man": "woman1" holds "man1".
    static const Keyword KEYWORDS[] = {
        {"guard", MODEL_GUARD},   {"deputy", MODEL_DEPUTY}, {"fat", MODEL_GRUBWELL_FAT}, {"slim", MODEL_GRUBWELL_SLIM},
        {"woman0", MODEL_WOMAN0}, {"woman1", MODEL_WOMAN1}, {"woman2", MODEL_WOMAN2},    {"woman3", MODEL_WOMAN3},
        {"man0", MODEL_MAN0},     {"man1", MODEL_MAN1},     {"man2", MODEL_MAN2},        {"man3", MODEL_MAN3},
    };
    for (const Keyword& k : KEYWORDS) {
        if (std::strstr(lowerName, k.word)) return k.model;
    }
    return -1;
}

const char* ZombieModelName(int32_t model) { return model >= 0 && model < MODEL_COUNT ? MODEL_NAMES[model] : ""; }

int32_t ZombieRandomModel(int32_t draw) {
    // The double remainder keeps the index in range for a negative draw too: -3 % 8 is -3, plus 8
    // is 5, which is MODEL_MAN2. A draw of 11 gives 3, MODEL_WOMAN1.
    return RANDOM_MODELS[(draw % RANDOM_MODEL_COUNT + RANDOM_MODEL_COUNT) % RANDOM_MODEL_COUNT];
}

int32_t ZombiePackModel(int32_t draw) {
    // The same wrap over ten places: a draw of 12 gives 2, MODEL_GRUBWELL_FAT.
    return PACK_MODELS[(draw % PACK_MODEL_COUNT + PACK_MODEL_COUNT) % PACK_MODEL_COUNT];
}

namespace {

// One zombie made and filed, or discarded when its create fails.
ZOMBIE* MakeZombie(SCENE* scene, int32_t model, const char* pathFile, int32_t index, const RwMatrix* matrix) {
    char modelFolder[1024];
    ModelFolder(model, modelFolder, sizeof(modelFolder));
    auto* zombie = new ZOMBIE(scene);
    if (!zombie->Create(modelFolder, pathFile, index, 0, matrix)) {
        DiscardCreature(zombie);
        return nullptr;
    }
    zombie->kind = OBJECT_KIND_MONSTER;
    // Filed as an OBJECT pointer, the form in which the destructor looks for itself in the list,
    // and only after Create has succeeded.
    OBJECT* object = zombie;
    g_Zombies.Add(&object);
    return zombie;
}

// A horde of count zombies spread over the placement's box, each facing its own way.
void MakeHorde(SCENE* scene, const RwMatrix* placement, const float extents[3], int32_t count, bool pack) {
    // Lives outside the loop because it carries the place reached from one zombie to the next. The
    // box is shared out by the count: an extent of 30 for 10 zombies gives steps of 3.
    CreatureSpiral spiral;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t model = pack ? ZombiePackModel(crt_rand()) : ZombieRandomModel(crt_rand());
        RwMatrix m = {};
        NextSpiralMatrix(&spiral, placement, extents[0] / static_cast<float>(count),
                         extents[2] / static_cast<float>(count), count, &m);
        if (ZOMBIE* zombie = MakeZombie(scene, model, nullptr, i, &m)) {
            zombie->risen = 1;
            if (pack) {
                zombie->approached = 1;
                zombie->rising = 1;
                zombie->riseTimer = 0.0f;
            }
        }
    }
}

// Travels through the folder scan as its data pointer. In CreateZombies one of these serves both
// scans, so count runs on from the paths to the placements.
struct ZombieScan {
    SCENE* scene;
    int32_t count;
    int32_t risen;
};

void ZombiePathFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<ZombieScan*>(data);
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    int32_t model = ZombieModelFromName(lower);
    if (model < 0) model = ZombieRandomModel(crt_rand());
    if (ZOMBIE* zombie = MakeZombie(scan->scene, model, path, scan->count, nullptr)) {
        zombie->risen = 1;
        ++scan->count;
    }
}

// The least number plus a draw below the spread: a horde has 10 to 14 zombies, a pack 3 to 9.
constexpr int32_t HORDE_LEAST = 10;
constexpr int32_t HORDE_SPREAD = 5;
constexpr int32_t PACK_LEAST = 3;
constexpr int32_t PACK_SPREAD = 7;
constexpr int32_t LEVEL_TOWN = 0;
constexpr int32_t LEVEL_FARM = 1;
// Upper limits for a draw of 0 to 99, a quarter for each side: 10 goes back, 30 to the front, 60
// left and 90 right.
constexpr int32_t SHIFT_BACK = 25;
constexpr int32_t SHIFT_FRONT = 50;
constexpr int32_t SHIFT_LEFT = 75;

void ZombiePlacementFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<ZombieScan*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    // Tested on the name as written, before the lower-case copy is made, so it has to be spelled
    // with a capital H.
    if (std::strstr(fileName, "Huge")) {
        MakeHorde(scan->scene, &placement, extents, HORDE_LEAST + crt_rand() % HORDE_SPREAD, false);
        return;
    }
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    int32_t model = ZombieModelFromName(lower);
    if (model < 0) model = ZombieRandomModel(crt_rand());
    const int32_t shift = crt_rand() % 100;
    // The zombie is moved off its mark by one length of the chosen axis. This first value, to the
    // right, stands for draws from 75 up.
    RwV3d step = placement.right;
    if (shift < SHIFT_BACK) {
        step = {-placement.at.x, -placement.at.y, -placement.at.z};
    } else if (shift < SHIFT_FRONT) {
        step = placement.at;
    } else if (shift < SHIFT_LEFT) {
        step = {-placement.right.x, -placement.right.y, -placement.right.z};
    }
    placement.pos = {placement.pos.x + step.x, placement.pos.y + step.y, placement.pos.z + step.z};
    ZOMBIE* zombie = MakeZombie(scan->scene, model, nullptr, scan->count, &placement);
    if (!zombie) return;
    if (g_LevelIndex == LEVEL_TOWN && std::strstr(lower, "deputy") && g_GameMode) {
        // Handed over as a pointer, so PreUpdate sees the word change and lets the deputy rise
        // once it is 0. A zombie marked as risen does not wait for it.
        zombie->waitWord = &g_GameMode->jailCellWord;
    }
    if (g_LevelIndex == LEVEL_FARM && (std::strstr(path, "Farm") || std::strstr(path, "farm"))) {
        if (int32_t* door = FarmHouseDoorWord()) zombie->doorWord = door;
    }
    // A single placement takes the caller's choice, while zombies on a path and in hordes are
    // marked as risen whatever it is.
    zombie->risen = static_cast<uint32_t>(scan->risen);
    ++scan->count;
}

void ZombiePackFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<ZombieScan*>(data);
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    if (std::strstr(lower, "mutant")) return;
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    MakeHorde(scan->scene, &placement, extents, PACK_LEAST + crt_rand() % PACK_SPREAD, true);
}

}  // namespace

int CreateZombies(SCENE* scene, const char* folder, int clearList, int risen) {
    // Has to come before the scans, since they add the new zombies to this same list.
    if (clearList) g_Zombies.Free();
    Log("Loading Zombies");
    ZombieScan scan = {scene, 0, risen};
    ScanCreatureFolder(nullptr, folder, "Zombies", "*.spl", ZombiePathFound, &scan);
    // With no placement the scan logs its line; the packs follow either way.
    ScanCreatureFolder("CreateZombies", folder, "Zombies", "*.dff", ZombiePlacementFound, &scan);
    CreateZombiePacks(scene, folder);
    return 1;
}

int CreateZombiePacks(SCENE* scene, const char* folder) {
    Log("Loading Zombies Packs");
    ZombieScan scan = {scene, 0, 1};
    // The answer tells whether the scan found something; CreateZombies does not look at it, so a
    // level without packs still loads.
    return ScanCreatureFolder("CreateZombies", folder, "Packs", "*.dff", ZombiePackFound, &scan) > 0 ? 1 : 0;
}

// Makes a zombie where a human stands and leaves the human as it is. Only the heading is taken
// from the human's matrix, so one who lies tilted still gives an upright spawn. raise lifts the
// point before Create looks for the ground. The new zombie is buried and not marked as risen until
// a caller changes that.
ZOMBIE* RaiseZombie(OBJECT* human, const char* modelFolder, float raise, uint32_t male) {
    if (!human || !human->frame) return nullptr;
    RwMatrix m = {};
    const RwMatrix* from = RwFrameGetMatrix(human->frame);
    SetMatrixHeading(&m, HeadingOfMatrix(from, 0.0f));
    m.pos = {from->pos.x, from->pos.y + raise, from->pos.z};
    auto* zombie = new ZOMBIE(human->scene);
    if (!zombie->Create(modelFolder, nullptr, 0, 0, &m)) {
        DiscardCreature(zombie);
        return nullptr;
    }
    zombie->kind = OBJECT_KIND_MONSTER;
    zombie->male = male;
    OBJECT* object = zombie;
    g_Zombies.Add(&object);
    return zombie;
}

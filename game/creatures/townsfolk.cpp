/*
 * Runs the townspeople of a level: people who stand at a point or walk a path, greet the player,
 * draw a pistol on creatures or on a player who hurt them, and rise as zombies after death.
 * PreUpdate drives the physics body, by steering or by the push of a hit, while Update chooses
 * target, animation, voice and the movement for steering to carry out. They share the target
 * record's health and startHealth, whose difference marks a fresh hit, and the state flags for
 * standing, walking and armed. Greeting cooldown, last greeter and voice lines live in the game
 * mode, shared between townspeople.
 */
#include "game/creatures/townsfolk.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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
#include "game/creatures/creature_weapon.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(TOWNSFOLK, "TOWNSFOLK", nullptr, CharacterControl::StaticType());

namespace {

// Seconds between two calls of FindTarget while a prey is held. Create and Respawn start the clock
// at this value, so the first full Update searches at once.
constexpr float RETARGET_SECONDS = 0.5f;
constexpr float NO_TARGET_DISTANCE = 1000.0f;
// Share of the path per start index: on a path of 20 points, index 4 starts at 20 * 0.1 * 4 = 8.0.
constexpr float SPLINE_START_STEP = 0.1f;
constexpr float GROUND_PROBE_UP = 0.2f;
constexpr float GROUND_PROBE_DOWN = 8.0f;
constexpr float RANDOM_STEP_LEAST = 25.0f;  // the first animation step, in hundredths
constexpr int32_t RANDOM_STEP_SPREAD = 75;
constexpr float HUNDREDTH = 0.01f;
constexpr float HIT_SECONDS = 0.5f;
constexpr float CORPSE_PUSH_SECONDS = 0.25f;
constexpr float PUSH_SCALE = 3.0f;
constexpr float PUSH_LIFT = 0.75f;
constexpr float CORPSE_LIFT = 0.25f;
constexpr float HIT_DAMPING = 1.0f;
// A walker is stuck while it makes less than this many units a second. The drive of a
// townsperson (a force of the step time times 100 on a body of 0.5 under the walking damping
// of 12) reaches about 0.3 units a second at a step of 1/60 s, less the ground's friction:
// about 0.2. A fixed distance a frame (0.01, that is 0.6 a second at 60 frames) took every
// walker for stuck and turned it round each second.
constexpr float STUCK_SPEED = 0.1f;
constexpr float STUCK_SECONDS = 1.0f;
constexpr float AIM_RAISE = 0.2f;
constexpr float DODGE_DISTANCE = 8.0f;
constexpr float DODGE_SECONDS = 2.0f;
constexpr float RISE_RAISE = 0.1f;
constexpr int32_t QUIP_AFTER_WOMAN = 36;
constexpr int32_t QUIP_AFTER_WOMAN_SPAN = 9;
constexpr int32_t QUIP_AFTER_MAN = 41;
constexpr int32_t QUIP_AFTER_MAN_SPAN = 6;
constexpr float QUIP_DELAY_GREET1 = 2.0f;
constexpr float QUIP_DELAY_GREET2 = 5.0f;
// Cosine of 60 degrees: the player counts as in front within 60 degrees to either side of the way
// the townsperson looks.
constexpr float FRONT_DOT = 0.5f;
// Compared with the direction from townsperson to player, so a player who looks back at the
// townsperson gives a value near -1 and passes below -0.5.
constexpr float FACES_DOT = -0.5f;
constexpr float PAUSE_SECONDS = 5.0f;
constexpr float PAUSE_COOLDOWN = 10.0f;
constexpr float PAUSE_AFTER_WALK = 10.0f;
constexpr int32_t PAUSE_CHANCE = 75;  // rand() % 100 above this pauses
constexpr float CHAT_SECONDS = 10.0f;
constexpr float CLOSE_GREET_DISTANCE = 0.5f;
constexpr float SPLINE_REACH = 2.2f;
constexpr float SPLINE_ARRIVED = 1.0f;
constexpr float AIM_PAUSE = 2.0f;
constexpr float VIEW_DOT = 0.5f;
constexpr float HEAD_TRACK_NEAR = 5.0f;
constexpr float TARGET_SEARCH = 100.0f;
constexpr float TARGET_RANGE = 20.0f;
constexpr float AIM_CHICKEN = 0.25f;
constexpr float AIM_ZOMBIE = 1.0f;
constexpr int32_t AIM_ZOMBIE_DRAW = 50;
constexpr float AIM_MUTANT = 1.0f;
constexpr float AIM_CAR = 0.2f;
constexpr float AIM_PLAYER = 0.6f;
constexpr uint8_t ATOMIC_SHOWN = 5;
constexpr int32_t MODEL_KINDS = 4;  // Man0-3 and Woman0-3
constexpr int32_t SECOND_WALKER_OFFSET = 4;

const CapsuleShape TOWNSFOLK_CAPSULE = {0.5f, 2.0f, 0.5f, 0.25f, 0.75f, 0.5f, 100.0f, 30.0f};

// One file per role, in the same order as the where table in LoadWeapon; the two are paired by
// index, so a role inserted in one must go into the other at the same place. The third entry,
// whose index goes to the weapon's reload, repeats the fire animation's file.
const char* const ANIM_FILES[TOWNSFOLK_ANIM_COUNT] = {"Idle.anm", "Fire.anm",        "Fire.anm",      "stow.anm",
                                                      "walk.anm", "run.anm",         "DodgeLeft.anm", "DodgeRight.anm",
                                                      "Duck.anm", "DuckReverse.anm", "Hit.anm",       "GetUp.anm"};

// ---- Local helpers ------------------------------------------------------------------------

float Length(const RwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A vector of length zero comes back as zero instead of dividing by it. Its dot product with
// anything is 0, so the tests against 0.5 in this code then fail: two positions that coincide
// count as not in front.
RwV3d Normalised(const RwV3d& v) {
    const float l = Length(v);
    return l > 0.0f ? RwV3d{v.x / l, v.y / l, v.z / l} : RwV3d{0.0f, 0.0f, 0.0f};
}

float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

int32_t Paused() { return g_GameMode && g_GameMode->gamePaused ? 1 : 0; }

int32_t IsCarOrTruck(const OBJECT* object) {
    return object && (object->kind == OBJECT_KIND_CAR || object->kind == OBJECT_KIND_TRUCK) ? 1 : 0;
}

int32_t IsPlayerOnFoot(const OBJECT* object) { return object && object->kind == OBJECT_KIND_PLAYER ? 1 : 0; }

// The kind is tested before the cast: the controlled object may be a vehicle, whose memory is not
// laid out as a PLAYER.
int32_t PlayerFiredThisFrame(const OBJECT* controlled) {
    return IsPlayerOnFoot(controlled) && static_cast<const PLAYER*>(controlled)->shotFired ? 1 : 0;
}

int32_t ControlledDead(const OBJECT* controlled) {
    return IsPlayerOnFoot(controlled) && static_cast<const PLAYER*>(controlled)->dead ? 1 : 0;
}

// A null sound counts as not playing. Update relies on this to end the talking animation once
// currentSound has been cleared.
int32_t SoundPlaying(SoundRecord* sound) { return g_SoundSystem && sound && g_SoundSystem->IsPlaying(sound) ? 1 : 0; }

// Null when there is no actor or no head; callers either test for it or hand it on in a
// CreatureHead.
RwFrame* HeadFrame(const Actor* actor) {
    return actor && actor->headAtomic ? RwAtomicGetFrame(actor->headAtomic) : nullptr;
}

// The heading of a direction through a matrix built on it, as the AI measures it.
float HeadingOfAim(const RwV3d& direction, float keep) { return HeadingOfDirection(&direction, keep); }

int32_t TownOutbreak() { return g_GameMode && g_GameMode->missionFlagC ? 1 : 0; }

// A pointer, since Greet writes the cooldown and the behaviour methods read it. It is null without
// a game mode, which the readers take as no cooldown running.
float* GreetingCooldown() { return g_GameMode ? &g_GameMode->greetingCooldown : nullptr; }

}  // namespace

// ---- Voices -------------------------------------------------------------------------------

VoiceSet* TownsfolkVoices(uint32_t isMale) {
    // The result points into the game mode, so it is fetched anew at each use here and not kept by
    // a townsperson.
    if (!g_GameMode) return nullptr;
    return &g_GameMode->voiceSets[isMale ? VOICE_SET_TOWNFOLK_MALE : VOICE_SET_TOWNFOLK_FEMALE];
}

SoundRecord* TakeGreeting(VoiceSet* set, int which) {
    if (!set) return nullptr;
    const int count = which == 1 ? set->greet1Count : set->greet2Count;
    // An empty voice folder has no line (and nothing to wrap at).
    if (count <= 0) return nullptr;
    uint8_t& next = which == 1 ? set->nextGreet1 : set->nextGreet2;
    // The stored position is reduced by the count before it is used as an index, so a value left
    // at or beyond the count still lands inside the list.
    const int index = next % count;
    next = static_cast<uint8_t>((index + 1) % count);
    return which == 1 ? set->greet1[index] : set->greet2[index];
}

// Finds the zombie that replaces a dead townsperson by searching the lower-cased model folder kept
// in name. The match is case-sensitive, so the lowering done in Create is needed for the keys to
// be found.
const char* TownsfolkZombieModel(const char* lowerName) {
    // "woman" comes before "man": "woman1" holds "man1".
    static const char* const KEYS[][2] = {
        {"woman0", "ZombieWoman0"}, {"woman1", "ZombieWoman1"}, {"woman2", "ZombieWoman2"}, {"woman3", "ZombieWoman3"},
        {"man0", "ZombieMan0"},     {"man1", "ZombieMan1"},     {"man2", "ZombieMan2"}};
    for (const auto& key : KEYS) {
        if (lowerName && std::strstr(lowerName, key[0])) return key[1];
    }
    // Stands for man3, which has no key, and also answers a null or unmatched name.
    return "ZombieMan3";
}

// ---- Life cycle ---------------------------------------------------------------------------

TOWNSFOLK::TOWNSFOLK(SCENE* owner) : CharacterControl(owner) {
    // Until LoadWeapon fills them, the roles hold the missing mark, which Playing and PlayLooping
    // test before they use an index.
    headSwing = 1.0f;
    moveForce = 10.0f;
    jumpForce = 20.0f;
    for (int32_t& anim : anims)
        anim = TOWNSFOLK_ANIM_MISSING;
    // Add takes the address of a pointer, and this has no address of its own, hence the local
    // copy.
    OBJECT* object = this;
    g_Townsfolk.Add(&object);
}

TOWNSFOLK::~TOWNSFOLK() {
    Log("Destroyed TOWNSFOLK Object %i", listIndex);
    // Repeats the cleanup for an object deleted without Destroy. After a Destroy or a failed
    // Create it finds the pointers already cleared.
    UndoCreate();
    // The loader deletes a failed townsperson from g_ObjectList only: no class list keeps it.
    RemoveFromClassList(g_Townsfolk, static_cast<OBJECT*>(this));
}

// Frees everything Create made, once: the body leaves its world, the actor, path, sounds
// and records go, and every pointer is cleared. Safe to call again.
void TOWNSFOLK::UndoCreate() {
    // The order matters: the body is withdrawn first, and the steps that compare or use frame and
    // actor run before CreatureDestroy takes the model away.
    CreatureWithdraw(this);
    if (placement) {
        // The clump has to leave its world before it is destroyed, or the world would keep a link
        // to freed memory.
        if (RwWorld* world = RwClumpGetWorld(placement)) RwWorldRemoveClump(world, placement);
        RwClumpDestroy(placement);
        placement = nullptr;
    }
    // Compared while frame still belongs to this townsperson. Left in place, the game mode's
    // pointer would name a frame that is about to be freed.
    if (g_GameMode && frame && g_GameMode->lastGreeter == frame) g_GameMode->lastGreeter = nullptr;
    ReleaseCreatureWeapon(&weapon);
    defendSound = currentSound = nullptr;
    // The ragdoll is switched off and the actor taken out of its world while the model they work
    // on still exists.
    if (actor) {
        actor->SetRagdoll(0, 0, 0);
        actor->RemoveFromWorld();
    }
    CreatureDestroy(this, &actor, &spline);
    body = nullptr;  // its proxy atomic went with the model
    // The target record is part of the object and outlives the model, so its pointers into the
    // model are cleared by hand.
    target.clump = nullptr;
    target.headAtomic = nullptr;
    prey = nullptr;
}

int32_t TOWNSFOLK::Destroy() {
    UndoCreate();
    return 1;
}

int32_t TOWNSFOLK::IsAlive() const { return dead || dying ? 0 : 1; }

void TOWNSFOLK::LoadWeapon() {
    // The weapon cycle plays the record's idle, fire, reload and stow; the other roles are
    // the townsperson's own.
    int32_t* const where[TOWNSFOLK_ANIM_COUNT] = {&weapon.idle.index,
                                                  &weapon.fire.index,
                                                  &weapon.reload.index,
                                                  &weapon.stow.index,
                                                  &anims[TOWNSFOLK_ANIM_WALK],
                                                  &anims[TOWNSFOLK_ANIM_RUN],
                                                  &anims[TOWNSFOLK_ANIM_DODGE_LEFT],
                                                  &anims[TOWNSFOLK_ANIM_DODGE_RIGHT],
                                                  &anims[TOWNSFOLK_ANIM_DUCK],
                                                  &anims[TOWNSFOLK_ANIM_DUCK_REVERSE],
                                                  &anims[TOWNSFOLK_ANIM_HIT],
                                                  &anims[TOWNSFOLK_ANIM_GETUP]};
    // Each entry pairs a file name with the address that receives its animation index, so
    // SetupCreatureWeapon can fill the weapon record and the anims array in one pass.
    CreatureWeaponAnimFile files[TOWNSFOLK_ANIM_COUNT] = {};
    for (int32_t role = 0; role < TOWNSFOLK_ANIM_COUNT; ++role)
        files[role] = {ANIM_FILES[role], where[role]};
    const CreatureWeaponSetup setup = {
        TOWNSFOLK_WEAPON_ROW, CREATURE_SOUND_WEAPON2, CREATURE_SOUND_WEAPON2, "GunPoint", "Gun", files,
        TOWNSFOLK_ANIM_COUNT};
    SetupCreatureWeapon(&weapon, actor, scene, &setup);
    // The four roles written into the weapon record are copied back, so that Playing, PlayLooping
    // and Arm can look up every role in anims alone.
    anims[TOWNSFOLK_ANIM_IDLE] = weapon.idle.index;
    anims[TOWNSFOLK_ANIM_FIRE] = weapon.fire.index;
    anims[TOWNSFOLK_ANIM_RELOAD] = weapon.reload.index;
    anims[TOWNSFOLK_ANIM_STOW] = weapon.stow.index;
    reloading = 0;
}

// Restores ammunition and the table values without loading animations or sounds again, which is
// what Respawn needs.
void TOWNSFOLK::RefillWeapon() {
    const WeaponDef& row = g_WeaponDefs[TOWNSFOLK_WEAPON_ROW];
    weapon.Clips = CREATURE_WEAPON_CLIPS;
    weapon.CurrentClip = row.AmmoPerClip;
    weapon.shootDistance = row.ShootDistance;
    weapon.hasTracer = row.HasTracer;
    reloading = 0;
}

// Builds a view of pointers to this object's own fields, so what the weapon cycle writes through
// it lands in the townsperson. The view is made afresh for each call: a kept one would hold a
// stale actor or frame after the model changes.
CreatureWeapon TOWNSFOLK::WeaponView() {
    CreatureWeapon view = {};
    view.record = &weapon;
    view.actor = actor;
    view.frame = frame;
    view.cooldown = &weaponCooldown;
    view.reloading = &reloading;
    view.drawRequest = &drawRequest;
    view.stowRequest = nullptr;
    view.headAt = &headForward;
    view.headToTarget = &headToTarget;
    view.target = &prey;
    view.aimHeight = &aimOffset;
    view.scatter = CREATURE_SCATTER_XZ;
    view.soundFollows = 1;
    view.flashOnBody = 0;
    return view;
}

// Exactly one source of the position is used: pointFile when it is not null, otherwise splineFile,
// which makes a walker. Failures past the first load go through UndoCreate and return 0, leaving
// the caller to discard the object. The order of the steps counts: the model must exist before the
// body, the body before placement, and the head's rest matrix is read before the talking head is
// added.
int32_t TOWNSFOLK::Create(const char* modelFolder, const char* pointFile, const char* headName, const char* splineFile,
                          int32_t startIndex) {
    Log("Creating TOWNSFOLK");
    CreatureLowerCopy(modelFolder, name, sizeof(name));
    if (pointFile) {
        Log("Load Point");
        CreatureLowerCopy(pointFile, folder, sizeof(folder));
        placement = LoadClump(pointFile, 1, 0);
        if (!placement || !RwClumpGetFrame(placement)) {
            Log("Could not load the placement %s", pointFile);
            UndoCreate();
            return 0;
        }
    } else {
        Log("Load Spline");
        spline = ReadCreaturePath(splineFile, "TOWNSFOLK");
        // Nothing has been built at this point, so there is nothing to undo.
        if (!spline) return 0;
        splineFollower = 1;
        splinePoints = static_cast<float>(RwSplineGetNumControlPoints(spline));
        // The start is spread along the path by index. The loader passes 0 to 7, so on 20 points
        // the last possible start is 20 * 0.1 * 7 = 14.0.
        splinePos = splinePoints * SPLINE_START_STEP * static_cast<float>(startIndex);
    }

    // The texture search path has to be set before the model is read, since its textures are
    // looked up while it loads.
    RwImageSetPath(g_Manager ? g_Manager->texturesFolder : "");
    Log("Create Actor");
    actor = new Actor(scene);
    // A failed load is only logged here; the test for a missing clump further down is what ends
    // Create.
    if (!actor->Load(modelFolder, "base.dff")) Log("Could not Create Actor %s", modelFolder);

    Log("Load Weapons");
    LoadWeapon();

    Log("Prep Object");
    actor->AddToWorld();
    actor->SetActive(1);
    actor->PlayAnim(anims[TOWNSFOLK_ANIM_IDLE]);
    actor->HoldFirstFrame();

    if (!actor->clump) {
        Log("No Clump");
        UndoCreate();
        return 0;
    }
    clump = actor->clump;
    frame = RwClumpGetFrame(clump);
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_SHOWN);
    // The box is emptied first and then grown over the model, so its sides measure this model
    // alone.
    RwBBox box = {};
    ResetBox(&box);
    GrowBoxOverClump(clump, &box);
    const float ex = box.sup.x - box.inf.x;
    const float ey = box.sup.y - box.inf.y;
    const float ez = box.sup.z - box.inf.z;
    SetupCreatureTarget(this, &active, TOWNSFOLK_HEALTH, OBJECT_KIND_HUMAN);
    // The longest of three differing sides becomes the target size: 0.6 by 1.8 by 0.4 gives 1.8.
    target.size = (ey > ex && ey > ez) ? ey : (ex > ey && ex > ez) ? ex : ez;
    collidable = visible = enabled = 1;
    active = 1;

    Log("Karmalize");
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    Log("Positioning Object");
    RwMatrix spawn = {};
    if (spline) {
        // A walker starts at its place on the path, a standing townsperson at the matrix of the
        // placement model. That model has served its purpose once the matrix is copied, and is
        // freed.
        CreaturePathMatrix(spline, splinePos, splinePoints, &spawn);
        state = TOWNSFOLK_STANDING | TOWNSFOLK_WALKER;
    } else {
        spawn = *RwFrameGetMatrix(RwClumpGetFrame(placement));
        state = TOWNSFOLK_STANDING;
        if (RwWorld* world = RwClumpGetWorld(placement)) RwWorldRemoveClump(world, placement);
        RwClumpDestroy(placement);
        placement = nullptr;
    }
    PlaceCreatureOnGround(this, &spawn, GROUND_PROBE_UP, GROUND_PROBE_DOWN, groundOffset);
    // Respawn puts the townsperson back at this matrix.
    startMatrix = spawn;

    retargetClock = RETARGET_SECONDS;
    targetDistance = NO_TARGET_DISTANCE;
    hostileToPlayer = 0;
    prey = nullptr;
    lineOfSight = 0;
    targetHeading = 0.0f;
    hitReacting = 0;
    hitTimer = 0.0f;
    hitImpulse = {};

    Log("Adding Ragdoll");
    if (!actor->AddRagdoll("Ragdoll.rws", 0)) {
        Log("Could not add ragdoll %sRagdoll.rws", modelFolder);
        UndoCreate();
        return 0;
    }
    target.headAtomic = actor->headAtomic;
    if (actor->headAtomic) RwAtomicSetFlags(actor->headAtomic, ATOMIC_SHOWN);
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    AddActorShadow(clump, reinterpret_cast<int32_t*>(&active), 1.0f);

    // Taken after placement, because Update compares the walker's position with savedMatrix to
    // find out whether it is stuck.
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    AddToThinkList(1);
    CollectEmitters(clump);
    // The head's resting matrix, handed to the sweep and the tracking as their base. It is read
    // before the head is moved by either.
    if (RwFrame* head = HeadFrame(actor)) headRest = *RwFrameGetMatrix(head);
    headForward = headToTarget = {0.0f, 0.0f, 1.0f};

    if (actor->AddTalkingHead(headName) && actor->talkingHeadAtomic) {
        PrepareCreatureAtomicCB(actor->talkingHeadAtomic, nullptr);
    }
    // Read again, since adding the talking head may have changed which atomic is the head.
    target.headAtomic = actor->headAtomic;
    actor->SetTransform(&spawn);
    actor->RemoveFromWorld();
    actor->SetActive(0);
    actor->AddToWorld();
    actor->SetActive(1);
    actor->ShowWeapon(0);
    actor->StartTalking();
    // Advances the animation by a random 0.25 to 0.99 seconds, so neighbours made in the same
    // frame do not move in step. A draw of 130 gives 130 % 75 = 55, plus 25 is 80, so 0.80
    // seconds.
    actor->Update(static_cast<float>(crt_rand() % RANDOM_STEP_SPREAD + RANDOM_STEP_LEAST) * HUNDREDTH);
    actor->StopTalking();

    // A new townsperson enters the worlds through the distance gate of its first update.
    LeaveWorld();
    Log("TOWNSFOLK Created");
    return 1;
}

int32_t TOWNSFOLK::CreatePhysics() {
    if (!CreateCreatureCapsule(this, &TOWNSFOLK_CAPSULE)) return 0;
    return 1;
}

void TOWNSFOLK::SetBodyMatrix(const RwMatrix* matrix) { PlaceCreature(this, matrix); }

void TOWNSFOLK::LeaveWorld() { CreatureLeaveWorld(this, actor, 1, &active); }

void TOWNSFOLK::EnterWorld() { CreatureEnterWorld(this, actor, 1, 0, &active); }

// Takes the townsperson out of the worlds when the camera is too far or a challenge runs, and back
// in when neither holds. A dead one may leave but does not come back in. Returns whether it is
// active, which Update reads from the field instead.
int32_t TOWNSFOLK::GateByDistance(float cameraDistance) {
    const int32_t contest = CreatureChallengeRunning();
    if (cameraDistance > TOWNSFOLK_GATE_DISTANCE || contest) {
        if (active) LeaveWorld();
        return 0;
    }
    if (!active && !dead && (!body || !body->world)) EnterWorld();
    return active ? 1 : 0;
}

// Resets a living townsperson to its start: full health, calm towards the player, pistol away and
// refilled. The dead are left alone, as their return is the zombie made by Rise. Walkers get the
// walker flag back with the standing one; without it they would stay where they are put.
void TOWNSFOLK::Respawn() {
    if (dead || !actor) return;
    target.clump = clump;
    target.ownerBlock = &active;
    // The hit record is cleared together with health and startHealth. A leftover difference
    // between the two would be taken by PreUpdate as a new hit.
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    target.hitState[0] = target.hitState[1] = 0;
    target.health = target.startHealth = target.maxHealth = TOWNSFOLK_HEALTH;
    dying = dead = 0;
    hostileToPlayer = 0;
    prey = nullptr;
    hitReacting = 0;
    hitTimer = 0.0f;
    hitImpulse = {};
    lineOfSight = 0;
    riseTimer = 0.0f;
    retargetClock = RETARGET_SECONDS;
    targetDistance = NO_TARGET_DISTANCE;
    actor->SetRagdoll(0, 0, 0);
    CreatureBodyIntoWorld(this);
    SetBodyMatrix(&startMatrix);
    actor->AddToWorld();
    actor->SetActive(1);
    active = 1;
    actor->ShowWeapon(0);
    actor->StartTalking();
    actor->Update(static_cast<float>(crt_rand() % RANDOM_STEP_SPREAD + RANDOM_STEP_LEAST) * HUNDREDTH);
    actor->StopTalking();
    RefillWeapon();
    actor->PlayAnim(anims[TOWNSFOLK_ANIM_IDLE]);
    actor->HoldFirstFrame();
    drawRequest = 0;
    // The voice is stopped only if the game mode still names this townsperson as last greeter;
    // otherwise the sound is left to run.
    if (IsLastGreeter()) CreatureStopSound(currentSound);
    currentSound = nullptr;
    state = splineFollower ? (TOWNSFOLK_STANDING | TOWNSFOLK_WALKER) : TOWNSFOLK_STANDING;
}

// Uses the step time kept by PreUpdate, since no time is passed in here.
int32_t TOWNSFOLK::Reflect() {
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t TOWNSFOLK::Unreflect() {
    CreatureUnreflect(this, actor);
    return 1;
}

// ---- Motion step --------------------------------------------------------------------------

namespace {

// The townsperson's drive: a standing body stays enabled, held by an upward 10.0 (added to
// the drive when it moves). Its ground probe leaves the water world out.
const CreatureSteerOptions TOWNSFOLK_STEER = {1, 10.0f};
constexpr int32_t NO_WATER_PROBE = 0;

}  // namespace

// Applies the remaining push of a hit, to the body of a living townsperson or the ragdoll of a
// corpse, whose body Die has taken out of its world. PreUpdate calls it instead of steering while
// hitTimer runs, and the controls are zeroed so no earlier movement request survives.
void TOWNSFOLK::PushHit(float dt) {
    hitTimer -= dt;
    controls.flags = 0;
    controls.move = controls.strafe = controls.turn = controls.moveAxis = controls.turnAxis = 0.0f;
    float decay = dt;
    // The timer has already been lowered, so a corpse gets no force in the call that runs it out,
    // while a living body still gets one.
    if (!body || !body->world) {
        // A corpse being pushed: its ragdoll takes the push while time remains.
        if (hitTimer > 0.0f && actor && actor->ragdoll && actor->ragdoll->world) {
            RwpWorldWakeObject(actor->ragdoll->world, actor->ragdoll);
            RwpWorldEnableObject(actor->ragdoll->world, actor->ragdoll, 1);
            if (RwpBody* second = RwpObjectGetBody(actor->ragdoll, 1)) {
                const RwpV3d f = {hitImpulse.x, hitImpulse.y, hitImpulse.z};
                const RwpV3d p = second->matrix->pos;
                RwpBodyAddForceAtPos(second, &f, &p);
            }
            decay = dt * 2.0f;
        }
    } else {
        if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
        RwpWorldWakeObject(body->world, body);
        RwpWorldEnableObject(body->world, body, 1);
        const RwpV3d f = {hitImpulse.x, hitImpulse.y, hitImpulse.z};
        const RwV3d centre = CreaturePosition(this);
        const RwpV3d p = {centre.x, centre.y, centre.z};
        RwpBodyAddForceAtPos(body, &f, &p);
    }
    // The push fades with time. At a step of 0.02 seconds a living body keeps 0.98 of it per call
    // and a pushed corpse 0.96, as its decay is doubled.
    const float keep = 1.0f - decay;
    hitImpulse = {hitImpulse.x * keep, hitImpulse.y * keep, hitImpulse.z * keep};
    StandCreatureBodyUpright(body);
}

// Turns damage found by PreUpdate into a push, the hit animation and, if the player did it,
// lasting hostility. It only starts the reaction: PushHit carries the force over the next steps,
// and Update waits for the animation before ReactAfterHit draws the pistol.
void TOWNSFOLK::ReactToHit() {
    const RwFrame* head = HeadFrame(actor);
    Log("Actor->GetHead()=%i", actor && actor->headAtomic ? 1 : 0);
    const RwV3d headPos = head ? RwFrameGetMatrix(const_cast<RwFrame*>(head))->pos : RwV3d{};
    const float headPosition[3] = {headPos.x, headPos.y, headPos.z};
    LogVector("Headpos =", headPosition);
    // Marks the damage as handled; otherwise PreUpdate would start the same reaction again.
    target.startHealth = target.health;
    if (TargetPlayerHit(target)) {
        hostileToPlayer = 1;
        if (g_GameMode) g_GameMode->townsfolkAttacked = 1;
    }
    if (body) {
        if (body->world) RwpWorldEnableObject(body->world, body, 1);
        // The damping used for walking would brake the push almost at once, so it is lowered here.
        body->damping[0] = body->damping[1] = HIT_DAMPING;
    }
    const RwV3d j = target.hitVector;
    const float length = Length(j);
    // The lift grows with the strength of the hit. For a hit of (3, 0, 4) the length is 5, so the
    // height is 3 * (0 + 0.75 * 5) = 11.25 and the push (9, 11.25, 12).
    hitImpulse = {PUSH_SCALE * j.x, PUSH_SCALE * (j.y + PUSH_LIFT * length), PUSH_SCALE * j.z};
    if (actor) {
        actor->PlayAnim(anims[TOWNSFOLK_ANIM_HIT]);
        actor->HoldLastFrame();
    }
    hitReacting = 1;
    hitTimer = HIT_SECONDS;
    // Cleared after the push is computed from it, so the next hit starts from an empty record.
    target.hitVector = {};
    target.hitOrigin = {};
}

// The physics half of the frame. A running push comes before everything else, then a new hit on a
// corpse, and only a living townsperson with a body in a world gets as far as steering. Time is
// kept before the active test, so stepTime is current even for one who is out of the worlds.
int32_t TOWNSFOLK::PreUpdate(float dt) {
    if (Paused()) return 1;
    stepTime = dt;
    if (!active) return 1;
    if (hitTimer > 0.0f) {
        PushHit(dt);
        return 1;
    }
    if (dead && target.destroyed) {
        // The corpse was hit again: a short push on its ragdoll.
        hitTimer = CORPSE_PUSH_SECONDS;
        const RwV3d j = target.hitVector;
        // Unlike the push on the living, this one is not scaled by 3 and lifts less: a hit of (3,
        // 0, 4) gives (3, 1.25, 4).
        hitImpulse = {j.x, j.y + CORPSE_LIFT * Length(j), j.z};
        if (actor && actor->ragdoll && actor->ragdoll->world) {
            RwpWorldWakeObject(actor->ragdoll->world, actor->ragdoll);
            const RwpV3d f = {hitImpulse.x, hitImpulse.y, hitImpulse.z};
            for (int32_t part : {1, 4}) {
                RwpBody* limb = RwpObjectGetBody(actor->ragdoll, part);
                if (!limb) continue;
                // Strong angular damping on this part, set by the step: 1 / (2 * 0.02) = 25 at a
                // step of 0.02 seconds. A step of zero would divide by zero, hence the test.
                if (part == 4 && dt > 0.0f) limb->damping[1] = 1.0f / (2.0f * dt);
                const RwpV3d p = limb->matrix->pos;
                RwpBodyAddForceAtPos(limb, &f, &p);
            }
        }
        // One hit starts one push; later steps are carried by hitTimer through PushHit.
        target.destroyed = 0;
    }
    if (dying || dead || !body || !body->world) return 1;
    // A hit is a change of health since it was last marked as handled. A killing hit is left to
    // Update, which calls Die, and a townsperson already in ragdoll does not react.
    const int32_t hit = target.health != target.startHealth && !target.destroyed && !(actor && actor->RagdollEnabled());
    if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    const int32_t inElevator = CreatureSenseGround(this, NO_WATER_PROBE);
    if (hit) {
        ReactToHit();
        return 1;
    }
    CreatureSteerBody(this, dt, inElevator, &TOWNSFOLK_STEER);
    return 1;
}

// ---- Behaviour ----------------------------------------------------------------------------

int32_t TOWNSFOLK::IsLastGreeter() const { return g_GameMode && frame && g_GameMode->lastGreeter == frame ? 1 : 0; }

// A missing role never counts as playing, even if the actor's current index happened to equal the
// missing mark.
int32_t TOWNSFOLK::Playing(int32_t role) const {
    return actor && anims[role] != TOWNSFOLK_ANIM_MISSING && actor->currentAnimIndex == anims[role] ? 1 : 0;
}

int32_t TOWNSFOLK::AnimEnded() const { return CreatureAnimFinished(actor); }

// Does nothing when the role is already playing, so it can be called each frame without throwing
// the animation back to its start.
void TOWNSFOLK::PlayLooping(int32_t role) {
    if (!actor || anims[role] == TOWNSFOLK_ANIM_MISSING || Playing(role)) return;
    actor->PlayAnim(anims[role]);
    actor->SetLoop(1);
}

// The request is set before the cycle runs, because the cycle sees drawRequest through the view.
void TOWNSFOLK::DrawPistol() {
    drawRequest = 1;
    const CreatureWeapon view = WeaponView();
    CreatureWeaponCycle(&view);
    if (actor) actor->ShowWeapon(1);
}

// Armed: the pistol comes out, or with it out the aiming pose (the fire animation held on
// its first frame).
void TOWNSFOLK::Arm() {
    state |= TOWNSFOLK_ARMED;
    if (!actor) return;
    if (!actor->weaponShown) {
        DrawPistol();
    } else if (anims[TOWNSFOLK_ANIM_FIRE] != TOWNSFOLK_ANIM_MISSING) {
        actor->PlayAnim(anims[TOWNSFOLK_ANIM_FIRE]);
        actor->HoldFirstFrame();
    }
}

// Clears the flag and hides the pistol together; Arm looks at both to choose between drawing and
// aiming.
void TOWNSFOLK::Disarm() {
    state &= ~TOWNSFOLK_ARMED;
    if (actor) actor->ShowWeapon(0);
    PlayLooping(TOWNSFOLK_ANIM_IDLE);
}

// Says a line from the first or second greeting set in turn and starts the cooldown shared by the
// town, so one greeting keeps the others quiet too. lastGreeter asks for this townsperson to be
// recorded in the game mode, which lets Die and Respawn cut the voice off. Returns 0 when the set
// has no line, with neither the turn nor the cooldown changed.
int32_t TOWNSFOLK::Greet(int32_t lastGreeter) {
    const int which = greetAlternate ? 2 : 1;
    SoundRecord* voice = TakeGreeting(TownsfolkVoices(male), which);
    // An empty voice folder says nothing.
    if (!voice) return 0;
    greetAlternate = which == 1 ? 1 : 0;
    if (float* cooldown = GreetingCooldown()) {
        *cooldown = which == 1 ? TOWNSFOLK_GREET1_COOLDOWN : TOWNSFOLK_GREET2_COOLDOWN;
    }
    currentSound = voice;
    if (g_SoundSystem && frame) g_SoundSystem->PlayAttached(voice, frame);
    if (actor) actor->StartTalking();
    if (lastGreeter && g_GameMode) g_GameMode->lastGreeter = frame;
    // The player's answer is queued only when no voice delay is running and the game mode is ready
    // for one. It waits longer after a second-set greeting, 5 seconds against 2.
    if (g_GameMode && g_GameMode->voiceTimer < 0.0f && g_GameMode->voiceReady) {
        const int32_t quip =
            male ? DrawQuip(QUIP_AFTER_MAN, QUIP_AFTER_MAN_SPAN) : DrawQuip(QUIP_AFTER_WOMAN, QUIP_AFTER_WOMAN_SPAN);
        QueueQuip(quip, which == 1 ? QUIP_DELAY_GREET1 : QUIP_DELAY_GREET2);
    }
    return 1;
}

// Goes straight to dead; there is no separate dying phase, and a second call returns 0 without
// counting again. The body leaves its world before the ragdoll takes over, since both would
// otherwise act for the same person. The kill is counted only for one who had turned hostile to
// the player. riseTimer starts the wait that Update ends with Rise.
int32_t TOWNSFOLK::Die(float) {
    if (dying || dead) return 0;
    if (hostileToPlayer) ++g_Profile.citizensKilled;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) actor->SetRagdoll(1, 0, 1);
    if (!deathSoundPlayed) {
        deathSoundPlayed = 1;
        // A greeting cut short by death is stopped before the death cry is attached to the same
        // frame.
        if (IsLastGreeter()) CreatureStopSound(currentSound);
        const VoiceSet* set = TownsfolkVoices(male);
        if (g_SoundSystem && set && set->death && frame) g_SoundSystem->PlayAttached(set->death, frame);
    }
    dying = 0;
    dead = 1;
    riseTimer = TOWNSFOLK_RISE_SECONDS;
    return 1;
}

// Makes the zombie first, while the dead model is still in place to copy from, and then retires
// this object. With enabled at 0, Update returns near its top and the timer does not run again.
ZOMBIE* TOWNSFOLK::Rise() {
    ZOMBIE* zombie = RaiseDeadHuman(this, TownsfolkZombieModel(name), RISE_RAISE, male);
    riseTimer = 0.0f;
    enabled = 0;
    LeaveWorld();
    return zombie;
}

// The cheap kind test comes before the box overlap. Returns 1 only when this call killed the
// townsperson.
int32_t TOWNSFOLK::CheckRunOver(OBJECT* vehicle, float speedMph) {
    if (dying || dead || !IsCarOrTruck(vehicle)) return 0;
    if (!ObjectBoxesOverlap(this, vehicle)) return 0;
    // The absolute value makes reversing count too. Written as a negated comparison, it also
    // rejects a speed that is not a number.
    if (!(std::fabs(speedMph) > TOWNSFOLK_RUN_OVER_MPH)) return 0;
    return Die(0.0f);
}

// Looks for the nearest creature in the four lists, then weighs the controlled object against it.
// With no creature found the player is the prey at whatever distance, so the head has something to
// look at. A creature is given up for the player only by a hostile townsperson, and only if the
// player is nearer: a zombie at 15 and the player at 10 gives the player.
void TOWNSFOLK::FindTarget() {
    const CreatureTargetList lists[] = {{&g_Chickens, TARGET_RANGE, AIM_CHICKEN, 0},
                                        {&g_Zombies, TARGET_RANGE, AIM_ZOMBIE, AIM_ZOMBIE_DRAW},
                                        {&g_Mutants, TARGET_RANGE, AIM_MUTANT, 0},
                                        {&g_RoadMutants, TARGET_RANGE, AIM_MUTANT, 0}};
    float best = TARGET_SEARCH;
    FindNearestTarget(
        this, lists, static_cast<int32_t>(sizeof(lists) / sizeof(lists[0])), &best, &prey, &aimOffset,
        [](void* owner) {
            auto* self = static_cast<TOWNSFOLK*>(owner);
            // Arm on someone already armed would throw the fire animation back to its first frame
            // at each search, so the flag is tested first.
            if (!(self->state & TOWNSFOLK_ARMED)) self->Arm();
        },
        this);
    OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || !controlled->frame) return;
    const bool nearer = CreatureDistance(CreaturePosition(controlled), CreaturePosition(this)) < best;
    if (!prey || (hostileToPlayer && nearer)) {
        prey = controlled;
        if (!hostileToPlayer) {
            // A calm townsperson puts the pistol away for the player.
            if ((state & TOWNSFOLK_ARMED) || (actor && actor->weaponShown)) Disarm();
        } else if (!(state & TOWNSFOLK_ARMED)) {
            Arm();
        }
        aimOffset = controlled->kind == OBJECT_KIND_CAR ? AIM_CAR : AIM_PLAYER;
    }
}

// Probes the scene from one step ahead of the townsperson to the prey. Answers 0 when either has
// no frame or there is no world to probe.
int32_t TOWNSFOLK::HasLineOfSight() const {
    if (!prey || !prey->frame || !frame || !scene || !scene->world) return 0;
    const RwMatrix* own = RwFrameGetMatrix(frame);
    const RwV3d start = {own->pos.x + own->at.x, own->pos.y + own->at.y, own->pos.z + own->at.z};
    const RwV3d end = CreaturePosition(prey);
    const float d = CreatureDistance(start, end);
    // The probe works in squared distances and starts from the full length of the line. With the
    // prey 10 away the seed is 100; a wall at 6 brings it to 36, which is less, so the view is
    // blocked.
    const float seed = d * d;
    return !(ProbeLine(scene->world, &start, &end, seed, nullptr) < seed) ? 1 : 0;
}

// Decides for someone who is not dodging: arm when shot, greet a player who comes near in front,
// then walk the path or face the target. A walker is handed on to FollowSpline as long as it is
// unarmed.
int32_t TOWNSFOLK::UpdateStanding(float dt) {
    OBJECT* controlled = LevelLinkControlledObject();
    const bool armed = (state & TOWNSFOLK_ARMED) != 0;
    if (lineOfSight && PlayerFiredThisFrame(controlled) && target.health != target.startHealth) {
        if (!armed) Arm();
        state |= TOWNSFOLK_ARMED;
        if (TargetPlayerHit(target)) {
            hostileToPlayer = 1;
            if (g_GameMode) g_GameMode->townsfolkAttacked = 1;
        }
    }
    // Read again, because the block above may just have armed the townsperson.
    const bool nowArmed = (state & TOWNSFOLK_ARMED) != 0;
    const RwV3d there = CreaturePosition(controlled);
    if (controlled && controlled->frame && !nowArmed && IsWithinHorizontalDistance(&there, TOWNSFOLK_GREET_DISTANCE)) {
        pauseClock = 0.0f;
        const RwV3d toward = Normalised({there.x - CreaturePosition(this).x, there.y - CreaturePosition(this).y,
                                         there.z - CreaturePosition(this).z});
        if (Dot(RwFrameGetMatrix(frame)->at, toward) > FRONT_DOT) {
            // Set again each frame while the player stays in range and in front, so a walker waits
            // as long as that lasts and for about 5 seconds after.
            pauseTimer = PAUSE_SECONDS;
            PlayLooping(TOWNSFOLK_ANIM_IDLE);
            const float* cooldown = GreetingCooldown();
            // greeted allows one greeting per visit; it is cleared below once the player goes out
            // of range or the townsperson is armed.
            if (!greeted && (!cooldown || *cooldown <= 0.0f)) {
                Greet(1);
                greeted = 1;
            }
        }
    } else {
        greeted = 0;
    }
    if (!nowArmed) {
        if (state & TOWNSFOLK_WALKER) return FollowSpline(dt);
        PlayLooping(TOWNSFOLK_ANIM_IDLE);
    } else {
        // An armed townsperson stands its ground and only turns towards the heading Update worked
        // out for the prey.
        StopMove();
        TurnAxis(targetHeading);
    }
    headIdle = nowArmed ? 0 : 1;
    return 1;
}

// Walks the path with pauses, using four clocks: pauseTimer is the pause still to run,
// pauseCooldown the time after it before another may start, pauseClock the walking time since the
// last, and chatClock the gap between greetings. Greeting and pausing are settled first, so a
// pause begun in this call already stops the step.
int32_t TOWNSFOLK::FollowSpline(float dt) {
    chatClock -= dt;
    OBJECT* controlled = LevelLinkControlledObject();
    const bool armed = (state & TOWNSFOLK_ARMED) != 0;
    const bool noPause = pauseTimer == 0.0f && pauseCooldown == 0.0f;
    const RwV3d here = CreaturePosition(this);
    const RwV3d there = CreaturePosition(controlled);
    const bool haveControlled = controlled && controlled->frame;
    const float* cooldown = GreetingCooldown();
    const bool mayGreet = !cooldown || *cooldown <= 0.0f;
    if (noPause && haveControlled && !armed && IsWithinHorizontalDistance(&there, TOWNSFOLK_GREET_DISTANCE)) {
        pauseClock = 0.0f;
        const RwV3d toward = Normalised({there.x - here.x, there.y - here.y, there.z - here.z});
        if (Dot(RwFrameGetMatrix(frame)->at, toward) > FRONT_DOT) {
            pauseTimer = PAUSE_SECONDS;
            PlayLooping(TOWNSFOLK_ANIM_IDLE);
        }
        // toward points from the townsperson to the player, so a player looking back at the
        // townsperson looks against it.
        const bool faces = Dot(RwFrameGetMatrix(controlled->frame)->at, toward) < FACES_DOT;
        if (!greeted && faces && !SoundPlaying(currentSound) && mayGreet) {
            Greet(0);
            chatClock = CHAT_SECONDS;
            greeted = 1;
        }
    } else {
        const bool close = haveControlled && IsWithinHorizontalDistance(&there, CLOSE_GREET_DISTANCE);
        if (!close || armed) {
            if (noPause) {
                pauseClock += dt;
                // After 10 seconds of walking a draw is made per call, and 76 to 99 out of 0 to 99
                // start a pause, 24 in 100. A failed draw leaves pauseClock running, so the pause
                // follows within a few frames.
                if (pauseClock > PAUSE_AFTER_WALK && crt_rand() % 100 > PAUSE_CHANCE) {
                    pauseClock = 0.0f;
                    pauseTimer = PAUSE_SECONDS;
                    PlayLooping(TOWNSFOLK_ANIM_IDLE);
                }
            }
        } else if (chatClock < 0.0f && !SoundPlaying(currentSound) && mayGreet) {
            chatClock = CHAT_SECONDS;
            greetAlternate = 0;  // the close greeting is always a first-set one
            Greet(1);
        }
    }
    if (pauseTimer > 0.0f) {
        // A pause holds the walker still and returns before the path is advanced. When it runs
        // out, the timer is set to exactly 0, which the noPause test compares against, and the
        // cooldown begins.
        pauseTimer -= dt;
        StopMove();
        StopTurn();
        if (pauseTimer <= 0.0f) {
            pauseTimer = 0.0f;
            pauseCooldown = PAUSE_COOLDOWN;
        }
        return 1;
    }
    if (pauseCooldown > 0.0f) {
        pauseCooldown -= dt;
        // Clamped to exactly 0 for the same reason: noPause asks for equality, and a value below 0
        // would rule out further pauses.
        if (pauseCooldown < 0.0f) pauseCooldown = 0.0f;
    }
    if (!spline || splinePoints <= 0.0f) return 1;
    // The goal runs ahead of the walker along the path, and splinePos keeps how far it has got.
    // The reverse flag, turned over by the stuck test in Update, sends it the other way.
    const RwV3d goal = AdvanceCreaturePath(spline, &splinePos, splinePoints, &here, SPLINE_REACH, reverse ? 1 : 0);
    const RwV3d toGoal = {goal.x - here.x, goal.y - here.y, goal.z - here.z};
    // The present heading is passed as the one to keep, for a goal that gives no usable direction.
    const float heading = HeadingOfAim(Normalised(toGoal), HeadingOfMatrix(RwFrameGetMatrix(frame)));
    if (Length(toGoal) > SPLINE_ARRIVED) {
        PlayLooping(TOWNSFOLK_ANIM_WALK);
        Move(1.0f);
    } else {
        PlayLooping(TOWNSFOLK_ANIM_IDLE);
        StopMove();
    }
    TurnAxis(heading);
    return 1;
}

// Fires only with a clear line, within the weapon's range, and with the head within 60 degrees of
// the target. A dead player is not shot at.
void TOWNSFOLK::UpdateAim(float) {
    OBJECT* controlled = LevelLinkControlledObject();
    if (ControlledDead(controlled)) return;
    const float range = g_WeaponDefs[TOWNSFOLK_WEAPON_ROW].ShootDistance;
    if (lineOfSight && targetDistance < range && Dot(headToTarget, headForward) > VIEW_DOT) {
        // The weapon cycle moves on only after the current animation has ended, so a shot or
        // reload is played out first.
        if (AnimEnded()) WeaponStep();
    }
    if (targetDistance > range) {
        PlayLooping(TOWNSFOLK_ANIM_IDLE);
        pauseTimer = AIM_PAUSE;
        // Only the flag falls here; while the pistol is still shown, a later Arm goes directly to
        // the aiming pose.
        state &= ~TOWNSFOLK_ARMED;
    }
}

void TOWNSFOLK::WeaponStep() {
    const CreatureWeapon view = WeaponView();
    CreatureWeaponCycle(&view);
}

void TOWNSFOLK::ScanHead(float dt) {
    const CreatureHead head = {HeadFrame(actor), &headRest, &headAngle, &headSwing};
    CreatureHeadSweep(&head, dt);
}

// Turns the head to the prey when armed or when it is nearer than 5; otherwise the head goes back
// to looking straight ahead.
void TOWNSFOLK::TrackHead(float dt) {
    const CreatureHead head = {HeadFrame(actor), &headRest, &headAngle, &headSwing};
    const bool near = (state & TOWNSFOLK_STANDING) && targetDistance < HEAD_TRACK_NEAR;
    const RwV3d ahead = {0.0f, 0.0f, 1.0f};
    const RwV3d direction = near || (state & TOWNSFOLK_ARMED) ? headToTarget : ahead;
    CreatureHeadTrack(&head, &direction, dt, CREATURE_HEAD_CENTRE);
}

// After the hit animation: the townsperson arms (or, armed already, takes its aim again)
// and cries out, unless its own greeting is the one playing.
void TOWNSFOLK::ReactAfterHit(float dt) {
    const VoiceSet* set = TownsfolkVoices(male);
    defendSound = set ? set->defend : nullptr;
    const bool canCry = defendSound && !CreatureSequenceRunning() && !SoundPlaying(defendSound);
    const auto cry = [&]() {
        if (actor) actor->StartTalking();
        currentSound = defendSound;
        if (g_SoundSystem && frame) g_SoundSystem->PlayAttached(defendSound, frame);
        if (IsLastGreeter()) CreatureStopSound(currentSound);
    };
    if (!(state & TOWNSFOLK_ARMED)) {
        PlayLooping(TOWNSFOLK_ANIM_WALK);
        hitReacting = 0;
        if (actor) actor->Update(dt);
        state |= TOWNSFOLK_STANDING | TOWNSFOLK_ARMED;
        if (actor && !actor->weaponShown) {
            DrawPistol();
        } else if (actor && anims[TOWNSFOLK_ANIM_FIRE] != TOWNSFOLK_ANIM_MISSING) {
            actor->PlayAnim(anims[TOWNSFOLK_ANIM_FIRE]);
            actor->HoldFirstFrame();
        }
        if (TargetPlayerHit(target)) hostileToPlayer = 1;
        if (canCry) cry();
    } else if (canCry) {
        PlayLooping(TOWNSFOLK_ANIM_IDLE);
        hitReacting = 0;
        if (actor) actor->Update(dt);
        cry();
        Arm();
    }
}

// The deciding half of the frame. Controls are cleared at the start, so movement has to be asked
// for again each frame. Then come the distance gate, death and rising, the stuck test and the hit
// reaction, which can each end the call early; after them target, dodge, standing behaviour, aim
// and animation. Each later step uses what the earlier ones set, such as targetDistance and
// lineOfSight for UpdateAim.
int32_t TOWNSFOLK::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.flags &= ~(CF_TURN_AXIS | CF_MOVE_AXIS);
    controls.moveAxis = 0.0f;
    if (!enabled || Paused()) return 1;

    // With no camera its own position stands in, giving a distance of 0, so the gate does not
    // remove the townsperson for being far away.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)));

    // A killing hit is handled here and the mark cleared, so it is not taken for a hit on the
    // corpse later.
    if (target.destroyed) {
        if (!dead) Die(dt);
        target.destroyed = 0;
        return 1;
    }
    if (dead) {
        if (riseTimer > 0.0f) {
            riseTimer -= dt;
            if (riseTimer >= 0.0f) {
                // The actor is still updated while the corpse waits to rise.
                if (actor) actor->Update(dt);
            } else {
                Rise();
            }
        }
        return 1;
    }
    if (!active) return 1;
    // With this flag set, each active townsperson dies and later rises as a zombie; one out of the
    // worlds follows once the gate lets it back in.
    if (TownOutbreak()) {
        Die(dt);
        return 1;
    }

    const RwMatrix* own = RwFrameGetMatrix(frame);
    // At a step of 0.02 seconds the limit is 0.1 * 0.02 = 0.002 units, while a walker at 0.2 units
    // a second covers 0.004. Only the walk animation is tested, so someone standing still is not
    // taken for stuck.
    if (Playing(TOWNSFOLK_ANIM_WALK) && CreatureDistance(own->pos, savedMatrix.pos) < STUCK_SPEED * dt) {
        stuckClock += dt;
        if (stuckClock > STUCK_SECONDS) {
            reverse = reverse ? 0 : 1;
            stuckClock = 0.0f;
        }
    } else {
        stuckClock = 0.0f;
    }
    // Stored after the comparison; stored before it, the distance would be 0 each time.
    savedMatrix = *own;

    if (hitReacting) {
        // Without a hit animation there is nothing to wait for: the reaction goes on at once.
        const bool hitOver = !actor || anims[TOWNSFOLK_ANIM_HIT] == TOWNSFOLK_ANIM_MISSING || AnimEnded();
        // Until the hit animation ends only the actor is advanced: no targets, no movement, no
        // shots.
        if (!hitOver || (actor && actor->RagdollEnabled())) {
            if (actor) actor->Update(dt);
            return 1;
        }
        ReactAfterHit(dt);
    }

    weaponCooldown -= dt;
    retargetClock += dt;
    // A dead prey is dropped, and the empty prey forces a new search in this same call instead of
    // waiting out the half second.
    if (prey && prey->target.health <= 0.0f) prey = nullptr;
    const RwV3d here = CreaturePosition(this);
    if (retargetClock >= RETARGET_SECONDS || !prey) {
        FindTarget();
        retargetClock = 0.0f;
        if (RwFrame* head = HeadFrame(actor)) {
            const RwMatrix* h = RwFrameGetWorldMatrix(head);
            // headForward and headToTarget are refreshed only with a search, so the view test in
            // UpdateAim can work with directions up to half a second old.
            headForward = h->at;
            const RwV3d there = CreaturePosition(prey);
            if (prey) headToTarget = Normalised({there.x - h->pos.x, there.y - h->pos.y, there.z - h->pos.z});
        }
    }
    if (prey && prey->frame) {
        const RwV3d there = CreaturePosition(prey);
        // Measured to a point 0.2 above the prey's position. The old heading is passed along for
        // the case where the direction gives none.
        const RwV3d toward = {there.x - here.x, there.y + AIM_RAISE - here.y, there.z - here.z};
        targetDistance = Length(toward);
        targetDir = Normalised(toward);
        targetHeading = HeadingOfAim(targetDir, targetHeading);
    } else {
        targetDistance = NO_TARGET_DISTANCE;
    }
    lineOfSight = static_cast<uint32_t>(HasLineOfSight());

    OBJECT* controlled = LevelLinkControlledObject();
    // A dodge starts when the controlled object is not the player on foot and comes within 8.
    // pauseClock has to be 0, so a walker whose walking time is already being counted does not
    // dodge.
    if (controlled && controlled->frame && !IsPlayerOnFoot(controlled) &&
        CreatureDistance(CreaturePosition(controlled), here) < DODGE_DISTANCE && !dodging && pauseClock == 0.0f) {
        const RwMatrix* car = RwFrameGetMatrix(controlled->frame);
        RwV3d side = Normalised({car->right.x, 0.0f, car->right.z});
        const RwV3d away = {here.x - car->pos.x, here.y - car->pos.y, here.z - car->pos.z};
        // Picks the side of the vehicle the townsperson is already on, so it does not cross in
        // front. With the side at (1, 0, 0) and the townsperson 3 to the left, the dot product is
        // -3 and the side becomes (-1, 0, 0).
        if (Dot(side, away) < 0.0f) side = {-side.x, -side.y, -side.z};
        dodgeDir = side;
        RwMatrix m = *own;
        m.at = side;
        m.right = {side.z, 0.0f, -side.x};  // up x at, levelled
        m.up = {0.0f, 1.0f, 0.0f};
        RwMatrixUpdate(&m);
        // The body is turned to the side at once rather than steered round, so the run begins in
        // the right direction.
        SetBodyMatrix(&m);
        dodgeClock = 0.0f;
        dodging = 1;
    }
    // While the dodge lasts it takes the place of UpdateStanding, so no greeting or path step can
    // change the movement.
    if (dodging) {
        run = 1;
        Move(1.0f);
        dodgeClock += dt;
        PlayLooping(TOWNSFOLK_ANIM_RUN);
        if (dodgeClock > DODGE_SECONDS) {
            dodging = 0;
            run = 0;
            // The dodge ends where it ran to: a standing townsperson does not walk on.
            StopMove();
            PlayLooping(TOWNSFOLK_ANIM_WALK);
        }
    } else if (state & TOWNSFOLK_STANDING) {
        UpdateStanding(dt);
    }
    if (state & TOWNSFOLK_ARMED) UpdateAim(dt);

    // Ends the mouth movement when the voice is over, and also when currentSound is null.
    if (actor && actor->talking && !SoundPlaying(currentSound)) actor->StopTalking();

    if (!dying && !dead && active && IsCarOrTruck(controlled))
        CheckRunOver(controlled, DrivenVehicleSpeedMph(controlled));

    if (actor) {
        if (state & TOWNSFOLK_ARMED) {
            const CreatureWeapon view = WeaponView();
            // An armed actor is advanced through the weapon code, which is given the walk and run
            // roles as well; an unarmed one is advanced directly.
            CreatureWeaponAnimate(&view, dt, anims[TOWNSFOLK_ANIM_WALK], anims[TOWNSFOLK_ANIM_RUN]);
        } else {
            actor->Update(dt);
        }
    }

    if (emitters.count > 0) UpdateEmitters(dt);
    if (headIdle) {
        ScanHead(dt);
    } else {
        TrackHead(dt);
    }
    target.hitState[0] = 0;
    // Marks the damage seen so far as handled. It comes last because UpdateStanding still compares
    // the two values earlier in this call.
    target.startHealth = target.health;
    return 1;
}

// ---- Loader -------------------------------------------------------------------------------

namespace {

// Carried through both folder scans, so the alternation of man and woman goes on from the point
// models into the paths. After three point models, Man0, Woman0 and Man1, the first path begins
// with Woman1.
struct TownsfolkScan {
    SCENE* scene;
    int32_t model;  // 0 to 3: Man<model> then Woman<model>
    int32_t woman;  // the next one is a woman
    int32_t made;
};

// Makes one townsperson and moves the scan on only on success, so a failed placement leaves the
// same model for the next file. A failed object is discarded and null returned.
TOWNSFOLK* MakeTownsfolk(TownsfolkScan* scan, const char* pointFile, const char* splineFile, int32_t startIndex) {
    const char* kind = scan->woman ? "Woman" : "Man";
    char modelFolder[1024];
    char headName[64];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s%i\\", g_Manager ? g_Manager->modelsFolder : "", kind,
                  scan->model);
    std::snprintf(headName, sizeof(headName), "%s%i", kind, scan->model);
    auto* person = new TOWNSFOLK(scan->scene);
    if (!person->Create(modelFolder, pointFile, headName, splineFile, startIndex)) {
        DiscardCreature(person);
        return nullptr;
    }
    person->kind = OBJECT_KIND_HUMAN;
    person->male = scan->woman ? 0 : 1;
    person->greetAlternate = person->greeted = person->deathSoundPlayed = 0;
    // The model number rises after the woman, so the order is Man0, Woman0, Man1, Woman1 and so
    // on, and after Woman3 it wraps to Man0.
    if (scan->woman) scan->model = (scan->model + 1) % MODEL_KINDS;
    scan->woman = scan->woman ? 0 : 1;
    ++scan->made;
    return person;
}

void TownsfolkPointFound(const char* path, const char*, void* data) {
    MakeTownsfolk(static_cast<TownsfolkScan*>(data), path, nullptr, 0);
}

void TownsfolkSplineFound(const char* path, const char*, void* data) {
    auto* scan = static_cast<TownsfolkScan*>(data);
    // Two walkers share a path file, and each reads its own copy of it. With model at 1 and a man
    // due, the man starts at index 1 and the woman at 1 + 4 = 5, four tenths of the path apart.
    MakeTownsfolk(scan, nullptr, path, scan->model);
    MakeTownsfolk(scan, nullptr, path, scan->model + SECOND_WALKER_OFFSET);
}

}  // namespace

// Scans the point models first and the paths second. The result depends on the path scan alone: 1
// when it reports more than 0, otherwise 0, even if the point models produced townspeople.
int CreateTownsfolk(SCENE* scene, const char* folder, int32_t clearList) {
    if (clearList) g_Townsfolk.Free();
    Log("Loading Men");
    TownsfolkScan scan = {scene, 0, 0, 0};
    ScanCreatureFolder(nullptr, folder, "Townsfolk", "*.dff", TownsfolkPointFound, &scan);
    return ScanCreatureFolder("CreateTownsfolk", folder, "Townsfolk", "*.spl", TownsfolkSplineFound, &scan) > 0 ? 1 : 0;
}

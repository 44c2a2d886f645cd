/*
 * Builds, places, kills, respawns and frees an armed guard, and fills a level with guards from
 * folders of placement files. The folder scan makes one GUARD per accepted file; Create then reads
 * the placement, loads the model and weapon, adds the body and ragdoll, and turns keywords in the
 * path into the role bits that the per-frame steps run on. The order matters, since later steps
 * use the actor and clump made by earlier ones, and a failure after the actor exists goes through
 * UndoCreate. The list g_Guards, restarted by each loader call, answers the game mode's queries.
 */
#include "game/creatures/guard.h"

#include <cctype>
#include <cstdio>
#include <cstring>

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
#include "game/creatures/creature_loaders.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/elevator.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(GUARD, "GUARD", nullptr, CharacterControl::StaticType());

namespace {

constexpr uint8_t ATOMIC_SHOWN = 5;
constexpr float RISE_RAISE = 0.1f;
constexpr float PLACE_PROBE_UP = 0.2f;
constexpr float PLACE_PROBE_DOWN = 7.8f;
constexpr float ELEVATOR_STANDING = 1.2f;  // above the lift's floor
constexpr float CONTROL_ROOM_BACK = 4.0f;  // on the plant level the control-room guard stands behind its post
constexpr int32_t PLANT_LEVEL = 3;
constexpr int32_t SENTRY_LEVEL = 8;
constexpr int32_t NAME_COUNT = 4;
constexpr float RANDOM_STEP_LEAST = 25.0f;  // the first animation step, in hundredths
constexpr int32_t RANDOM_STEP_SPREAD = 75;
constexpr float HUNDREDTH = 0.01f;
// Turn draws a remainder of 0 to 999 and speaks on 0 to 4, so a mutter comes about once in 200
// calls.
constexpr int32_t MUTTER_ODDS = 1000;
constexpr int32_t MUTTER_CHANCE = 5;

// The capsule: 1.8 tall, 0.5 wide, the capsule's middle half the height up.
const CapsuleShape GUARD_CAPSULE = {0.5f, 1.8f, 0.5f, 0.25f, 0.65f, 0.5f, 1000.0f, 30.0f};

// The order is fixed: LoadWeapon pairs entry i with the i-th destination of its own table. A file
// inserted here without a destination at the same place shifts the later animations into the wrong
// slots.
const char* const GUARD_ANIM_FILES[] = {"Idle.anm", "Fire.anm",      "Reload.anm",     "stow.anm", "walk.anm",
                                        "run.anm",  "DodgeLeft.anm", "DodgeRight.anm", "Duck.anm", "DuckReverse.anm"};
constexpr int32_t GUARD_ANIM_FILE_COUNT = static_cast<int32_t>(sizeof(GUARD_ANIM_FILES) / sizeof(GUARD_ANIM_FILES[0]));

// Null text counts as not found. The comparison is case-sensitive and the keys are lower case, so
// callers pass text that went through CreatureLowerCopy.
int32_t Contains(const char* text, const char* key) { return text && std::strstr(text, key) ? 1 : 0; }

int32_t RifleWanted(const char* lowerPath) { return Contains(lowerPath, "m16") || Contains(lowerPath, "mg"); }

// The part of a lower-cased placement path below the levels folder: its folder and file
// names give the guard's weapon and role ("nuke" of the plant's folder makes sentries). The
// installation's folders above it name no role: a game installed under a folder named
// with "mg" or "chat" would otherwise change every guard.
const char* PlacementKeywords(const char* lowerPath) {
    // Without a manager the folder is empty, n stays 0 and the whole path is searched. Only the
    // folder's letters are lowered in the comparison, because the path must already be lower case.
    const char* levels = g_Manager ? g_Manager->levelsFolder : "";
    size_t n = 0;
    while (levels[n] && lowerPath[n] &&
           std::tolower(static_cast<unsigned char>(levels[n])) == static_cast<unsigned char>(lowerPath[n]))
        ++n;
    // The prefix is cut only when the whole folder name matched: with "X:\Lv\" the path
    // "x:\lv\nuke\a.dff" gives "nuke\a.dff", while a partial match returns the full path. The
    // result points into the argument and lives as long as it does.
    return n > 0 && levels[n] == '\0' ? lowerPath + n : lowerPath;
}

}  // namespace

// ---- Voices -------------------------------------------------------------------------------

void SetGuardVoices(GUARD* guard) {
    // Clearing first leaves the slots null when there is no game mode, and keeps the three slots a
    // deputy doesn't use null. The players of these sounds test for null.
    for (SoundRecord*& v : guard->voice)
        v = nullptr;
    GAMEMODE* mode = g_GameMode;
    if (!mode) return;
    // isDeputy has to be set before this runs, or a deputy gets the guards' calls.
    if (!guard->isDeputy) {
        // The game mode loads the calls alert, confused, defend, offense, sighted.
        static_assert(GUARD_VOICES == GUARD_CALL_SOUNDS, "one voice per guard call");
        for (int32_t i = 0; i < GUARD_VOICES; ++i)
            guard->voice[i] = mode->guardCalls[i];
        return;
    }
    const VoiceSet& set = mode->voiceSets[GUARD_DEPUTY_VOICE_SET];
    guard->voice[GUARD_VOICE_DEFEND] = set.defend;
    guard->voice[GUARD_VOICE_OFFENSE] = set.attack;
}

// ---- Life cycle ---------------------------------------------------------------------------

GUARD::GUARD(SCENE* owner) : CharacterControl(owner) {
    moveForce = 10.0f;
    jumpForce = 20.0f;
    // The header zeroes these indices, but the code that plays them tests for
    // CREATURE_ANIM_MISSING, so an animation not loaded must carry that value.
    for (int32_t& index : anims)
        index = CREATURE_ANIM_MISSING;
    SetMatrixHeading(&post, 0.0f);
    targetDir = post.at;
    OBJECT* self = this;
    // The guard is listed from construction on, before Create has succeeded; the destructor takes
    // it off again.
    g_Guards.Add(&self);
}

GUARD::~GUARD() {
    Log("Destroyed GUARD Object %i", listIndex);
    UndoCreate();
    RemoveFromClassList(g_Guards, static_cast<OBJECT*>(this));
}

// Frees everything Create made, once: the body leaves its world, the shootable record its
// lists, the weapon its sounds and effects, the actor goes. Safe to call again.
void GUARD::UndoCreate() {
    // The order goes from users to used: the actor leaves the world and its clump's effects are
    // removed while the clump still exists, and only then does CreatureDestroy run. The pointers
    // cleared afterwards would otherwise refer to a model that is gone; prey and elevator are
    // merely forgotten, as the guard doesn't own them.
    CreatureWithdraw(this);
    ReleaseCreatureWeapon(&weapon);
    for (SoundRecord*& v : voice)
        v = nullptr;
    if (actor) {
        actor->SetRagdoll(0, 0, 0);
        actor->RemoveFromWorld();
        LevelLinkRemoveClumpEffects(actor->clump);
    }
    CreatureDestroy(this, &actor, nullptr);
    body = nullptr;  // its proxy atomic went with the model
    target.clump = nullptr;
    target.headAtomic = nullptr;
    prey = nullptr;
    elevator = nullptr;
}

// Gives up what Create made but keeps the object itself; the destructor repeats UndoCreate and
// then takes the guard off g_Guards.
int32_t GUARD::Destroy() {
    UndoCreate();
    return 1;
}

int32_t GUARD::IsAlive() const { return dead || knockedDown ? 0 : 1; }

// Needs a loaded actor. Each animation file is paired with the address that receives its index:
// the first four go into the weapon record, the other six into anims.
void GUARD::LoadWeapon(int32_t row) {
    int32_t* const where[GUARD_ANIM_FILE_COUNT] = {&weapon.idle.index,
                                                   &weapon.fire.index,
                                                   &weapon.reload.index,
                                                   &weapon.stow.index,
                                                   &anims[GUARD_ANIM_WALK],
                                                   &anims[GUARD_ANIM_RUN],
                                                   &anims[GUARD_ANIM_DODGE_LEFT],
                                                   &anims[GUARD_ANIM_DODGE_RIGHT],
                                                   &anims[GUARD_ANIM_DUCK],
                                                   &anims[GUARD_ANIM_DUCK_REVERSE]};
    CreatureWeaponAnimFile files[GUARD_ANIM_FILE_COUNT] = {};
    for (int32_t i = 0; i < GUARD_ANIM_FILE_COUNT; ++i)
        files[i] = {GUARD_ANIM_FILES[i], where[i]};
    const CreatureWeaponSetup setup = {row,   CREATURE_SOUND_WEAPON6, CREATURE_SOUND_WEAPON2, "GunPoint", "Gun",
                                       files, GUARD_ANIM_FILE_COUNT};
    // The reset must come before the setup, because four of the destination pointers lead into
    // this record and a later reset would wipe the indices just stored.
    weapon = PlayerWeapon{};
    SetupCreatureWeapon(&weapon, actor, scene, &setup);
    // Drawing and stowing share one animation. The copy has to wait until the setup has filled in
    // the stow index.
    weapon.draw = weapon.stow;
    reloadPending = 0;
}

// Restores ammunition and the row's firing values for a respawn but keeps the animation indices,
// so nothing is loaded again. The row is used without a null test, so weapon.type must already
// name a valid row.
void GUARD::RefillWeapon() {
    const WeaponDef* row = WeaponDefAt(weapon.type);
    weapon.Clips = CREATURE_WEAPON_CLIPS;
    weapon.CurrentClip = row->AmmoPerClip;
    weapon.shootDistance = row->ShootDistance;
    weapon.hasTracer = row->HasTracer;
    reloadPending = 0;
}

int32_t GUARD::Create(const char* modelFolder, const char* placePath, const char* headName) {
    if (!placePath) return 0;
    // The lowered path is kept for good: the keyword tests below read it, and ElevatorStep later
    // looks for a digit in its file name.
    CreatureLowerCopy(placePath, folder, sizeof(folder));
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    RwMatrix placed = {};
    float placedExtents[3] = {};
    // Nothing has been made yet at this point, so this failure needs no UndoCreate.
    if (!ReadPlacement(placePath, &placed, placedExtents)) {
        Log("Could not load the placement %s", placePath);
        return 0;
    }
    Log("Creating GUARD %s", folder);
    const char* keywords = PlacementKeywords(folder);
    // Set independently of the role: "spawnelevator" contains both "spawnele" and "elevator",
    // whereas "spawnele2" gives the lift role without this flag.
    elevatorPath = Contains(keywords, "elevator");

    // RenderWare looks for textures along this path while a model is read, so it is set before the
    // actor loads.
    RwImageSetPath(g_Manager ? g_Manager->texturesFolder : "");
    actor = new Actor(scene);
    // A failed load is only logged here; the test for a missing clump further down ends the
    // creation.
    if (!actor->Load(modelFolder, "base.dff")) Log("Could not Create Actor %s", modelFolder ? modelFolder : "");
    const int32_t row = RifleWanted(keywords) ? GUARD_RIFLE_ROW : GUARD_PISTOL_ROW;
    actor->weaponPickupKind = row == GUARD_RIFLE_ROW ? GUARD_RIFLE_PICKUP : GUARD_PISTOL_PICKUP;
    LoadWeapon(row);
    actor->AddToWorld();
    actor->SetActive(1);
    if (weapon.stow.index != CREATURE_ANIM_MISSING) actor->PlayAnim(weapon.stow.index);
    actor->HoldFirstFrame();

    if (!actor->clump) {
        Log("No Clump");
        UndoCreate();
        return 0;
    }
    clump = actor->clump;
    frame = RwClumpGetFrame(clump);
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_SHOWN);
    target.clump = clump;
    target.frame = nullptr;
    // Health and startHealth must start equal, because Update takes a difference between them as a
    // fresh hit.
    target.health = target.startHealth = target.maxHealth = GUARD_HEALTH;
    target.targetKind = OBJECT_KIND_HUMAN;
    target.owner = this;
    target.ownerBlock = &inWorld;
    // The list receives a pointer to a member of this guard, so the record has to be withdrawn
    // before the guard is freed.
    TargetRecord* record = &target;
    g_CreatureTargets.Add(&record);
    collidable = visible = enabled = 1;
    inWorld = 1;

    Log("Prepping Object");
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // The placement: the post as found; the roles by the keywords of the path below the levels folder, the first that
    // matches.
    post = placed;
    // home is the copy that gets moved to the standing place; post keeps the position as found in
    // the file.
    RwMatrix home = placed;
    if (Contains(keywords, "spawnele")) {
        role = GUARD_ROLE_ELEVATOR;
        // Only the first lift of the level is used. With its floor at height 10 the guard's
        // position goes to 11.2.
        elevator = g_Elevators.count > 0 ? g_Elevators.data[0] : nullptr;
        if (elevator) {
            home.pos.y = elevator->GetFloorHeight() + ELEVATOR_STANDING;
        } else {
            // A lift guard on a level without a lift stands where it was placed.
            Log("GUARD %s: no elevator in the level, placed on the ground", folder);
            if (!DropOntoGround(scene, &home, PLACE_PROBE_UP, PLACE_PROBE_DOWN, 0.0f)) home.pos.y -= PLACE_PROBE_DOWN;
        }
    } else {
        role = GUARD_ROLE_ATTACKER;
        // The order of the tests decides when several keywords match. On the sentry level a guard
        // that is neither a lift guard nor an informant becomes a sentry, whatever "chat",
        // "control" or "alarm" says.
        if (Contains(keywords, "informant")) {
            role = GUARD_ROLE_INFORMANT;
        } else if (g_LevelIndex == SENTRY_LEVEL || Contains(keywords, "nuke")) {
            role = GUARD_ROLE_SENTRY;
            sightRange = GUARD_SENTRY_RANGE;
        } else if (Contains(keywords, "chat")) {
            role = GUARD_ROLE_CHAT;
            // These are substring tests, so "chatspawn21" also matches "chatspawn2". A match
            // starts the timer at 10 instead of 5, which brings the first line five seconds
            // sooner.
            const bool spawn = Contains(keywords, "chatspawn0") || Contains(keywords, "chatspawn2") ||
                               Contains(keywords, "chatspawn4") || Contains(keywords, "chatspawn6");
            chatTimer = spawn ? GUARD_CHAT_SPAWN_TIMER : GUARD_CHAT_TIMER;
        } else if (Contains(keywords, "control")) {
            role = GUARD_ROLE_CONTROL;
            if (g_LevelIndex == PLANT_LEVEL) {
                // Steps back 4 units along the facing: facing +z at z 20 it starts at z 16. The
                // post isn't moved, so it lies 4 units ahead, and ControlRoomStep walks the guard
                // to it on this level.
                home.pos.x -= home.at.x * CONTROL_ROOM_BACK;
                home.pos.y -= home.at.y * CONTROL_ROOM_BACK;
                home.pos.z -= home.at.z * CONTROL_ROOM_BACK;
            }
        } else if (Contains(keywords, "alarm")) {
            // The alarm bit makes AttackStep wait until the alarm is raised, although the attacker
            // bit is set from the start.
            role = GUARD_ROLE_ATTACKER | GUARD_ROLE_ALARM;
        }
        // When no ground is found the guard is lowered by the full probe depth: a placement at
        // height 10 ends at 2.2.
        if (!DropOntoGround(scene, &home, PLACE_PROBE_UP, PLACE_PROBE_DOWN, 0.0f)) home.pos.y -= PLACE_PROBE_DOWN;
    }
    // The position was written directly into the matrix, and RenderWare requires this call after
    // such a change.
    RwMatrixUpdate(&home);
    PlaceCreature(this, &home);
    // Respawn puts the guard back here, at the adjusted place and not at the raw placement.
    startMatrix = home;
    targetDir = home.at;

    Log("Adding Ragdoll");
    if (!actor->AddRagdoll("Ragdoll.rws", 0)) {
        Log("Could not add ragdoll %sRagdoll.rws", modelFolder ? modelFolder : "");
        UndoCreate();
        return 0;
    }
    target.headAtomic = actor->headAtomic;
    if (actor->headAtomic) RwAtomicSetFlags(actor->headAtomic, ATOMIC_SHOWN);
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);

    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    AddToThinkList(1);
    CollectEmitters(clump);
    // Kept as the head's rest matrix, which ScanHead and TrackHead hand to the head helpers every
    // time they run.
    if (actor->headFrame) headRest = *RwFrameGetMatrix(actor->headFrame);
    headForward = headToTarget = {0.0f, 0.0f, 1.0f};

    // A missing talking head is no failure; the guard is completed without one.
    if (actor->AddTalkingHead(headName) && actor->talkingHeadAtomic) {
        PrepareCreatureAtomicCB(actor->talkingHeadAtomic, nullptr);
    } else {
        Log("GUARD %s: no talking head %s", folder, headName ? headName : "");
    }
    SetGuardVoices(this);

    actor->SetTransform(&home);
    actor->RemoveFromWorld();
    actor->AddToWorld();
    actor->SetActive(1);
    actor->ShowWeapon(0);
    actor->StartTalking();
    // The remainder is 0 to 74, so the first step lasts 0.25 to 0.99 seconds and guards loaded
    // together don't move in unison.
    actor->Update(static_cast<float>(crt_rand() % RANDOM_STEP_SPREAD + RANDOM_STEP_LEAST) * HUNDREDTH);
    actor->StopTalking();
    // A new guard enters the worlds through the distance gate of its first update.
    LeaveWorld();
    Log("GUARD Created");
    return 1;
}

int32_t GUARD::CreatePhysics() { return CreateCreatureCapsule(this, &GUARD_CAPSULE); }

void GUARD::LeaveWorld() {
    // The ragdoll goes off with the weapon kept: leaving the worlds drops no pickup.
    CreatureLeaveWorld(this, actor, 1, &inWorld);
}

// A distance of exactly 200 already counts as outside. Leaving is open to a dead guard too, but
// coming back requires that it is alive and that its body is in no world, so the body isn't added
// twice.
void GUARD::GateByDistance(float cameraDistance) {
    if (!(cameraDistance < GUARD_GATE_DISTANCE)) {
        if (inWorld) LeaveWorld();
        return;
    }
    if (!inWorld && !dead && body && !body->world) CreatureEnterWorld(this, actor, 1, 0, &inWorld);
}

// Adds a rare mutter to the base class's turning, which happens in every case. Deputies have no
// sighted voice and so stay silent here.
void GUARD::Turn(float value) {
    SoundRecord* sighted = voice[GUARD_VOICE_SIGHTED];
    if (sighted && crt_rand() % MUTTER_ODDS < MUTTER_CHANCE && !CreatureSequenceRunning() && g_SoundSystem &&
        !g_SoundSystem->IsPlaying(sighted)) {
        if (actor) actor->StartTalking();
        if (frame) g_SoundSystem->PlayAttached(sighted, frame);
    }
    CharacterControl::Turn(value);
}

// Returns 0 when the guard is already down, so the kill is counted and the timer started once. The
// body leaves the physics world before the ragdoll takes over, and deathTimer then starts the
// countdown in Update. inWorld stays set, so the corpse remains visible.
int32_t GUARD::Die() {
    if (knockedDown || dead) return 0;
    if (TargetPlayerHit(target)) ++g_Profile.citizensKilled;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) actor->SetRagdoll(1, 0, 1);
    if (!deathSoundPlayed) {
        deathSoundPlayed = 1;
        // A deputy's cry comes straight from the voice set, as its own slots hold no death sound;
        // a guard uses its defend call.
        SoundRecord* cry = isDeputy ? (g_GameMode ? g_GameMode->voiceSets[GUARD_DEPUTY_VOICE_SET].death : nullptr)
                                    : voice[GUARD_VOICE_DEFEND];
        if (cry && g_SoundSystem && frame) g_SoundSystem->PlayAttached(cry, frame);
    }
    knockedDown = 0;
    dead = 1;
    deathTimer = GUARD_RISE_SECONDS;
    return 1;
}

// The helper gets the guard while it is still in the worlds; the guard leaves them afterwards.
// With enabled at 0, Update returns early from then on. The position computed first serves only
// the log.
ZOMBIE* GUARD::Rise() {
    const RwV3d at = CreaturePosition(this);
    const float position[3] = {at.x, at.y + RISE_RAISE, at.z};
    LogVector("ZGuard Pos ", position);
    ZOMBIE* zombie = RaiseDeadHuman(this, isDeputy ? "ZombieDeputy" : "ZombieGuard", RISE_RAISE, 1);
    // The guard is gone for good, whether or not its zombie could be made.
    deathTimer = 0.0f;
    enabled = 0;
    LeaveWorld();
    return zombie;
}

// Does nothing for a dead guard, so this resets living guards only. Health and startHealth are
// made equal again so that Update sees no hit, and the ammunition is refilled without reloading
// animations.
void GUARD::Respawn() {
    if (dead || !actor) return;
    target.clump = clump;
    target.ownerBlock = &inWorld;
    knockedDown = dead = 0;
    retargetTimer = GUARD_RETARGET_SECONDS;
    shotByPlayer = 0;
    prey = nullptr;
    targetDistance = GUARD_NO_TARGET_DISTANCE;
    targetHeading = 0.0f;
    canSee = 0;
    deathTimer = 0.0f;
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    target.hitState[0] = target.hitState[1] = 0;
    target.health = target.startHealth = target.maxHealth = GUARD_HEALTH;
    actor->SetRagdoll(0, 1, 1);
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    actor->AddToWorld();
    actor->SetActive(1);
    inWorld = 1;
    RefillWeapon();
    if (weapon.stow.index != CREATURE_ANIM_MISSING) actor->PlayAnim(weapon.stow.index);
    actor->HoldFirstFrame();
    idleDelay = idleTimer = GUARD_IDLE_SECONDS;
    drawRequest = 0;
}

int32_t GUARD::Reflect() {
    // Reflect is given no time, so the animation advances by the step that PreUpdate stored.
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t GUARD::Unreflect() {
    CreatureUnreflect(this, actor);
    return 1;
}

// ---- Motion step --------------------------------------------------------------------------

namespace {

// A standing guard keeps its body enabled; nothing lifts it.
const CreatureSteerOptions GUARD_STEER = {1, 0.0f};
constexpr int32_t NO_WATER_PROBE = 0;

}  // namespace

int32_t GUARD::PreUpdate(float dt) {
    if (g_GameMode && g_GameMode->gamePaused) return 1;
    // Stored before the early returns below, because Reflect needs the step even when the body
    // isn't steered.
    stepTime = dt;
    if (!inWorld || knockedDown || dead || !body || !body->world || !frame) return 1;
    if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    // The ground is sensed before steering, since the result tells the steering whether the guard
    // stands in a lift.
    const int32_t inElevator = CreatureSenseGround(this, NO_WATER_PROBE);
    RwpWorldEnableObject(body->world, body, 1);
    CreatureSteerBody(this, dt, inElevator, &GUARD_STEER);
    return 1;
}

// ---- The game mode's queries --------------------------------------------------------------

int32_t GUARD::AllDown() {
    // An empty list counts as all down. Chat guards are ignored as long as they keep the chat bit:
    // a disturbed one keeps it, but one that saw the player fire has its role replaced and is
    // counted from then on.
    for (int32_t i = 0; i < g_Guards.count; ++i) {
        const auto* guard = static_cast<const GUARD*>(g_Guards.data[i]);
        if (!(guard->role & GUARD_ROLE_CHAT) && !guard->dead) return 0;
    }
    return 1;
}

// Tests elevatorPath and not the role, because ElevatorStep replaces the whole role when a lift
// guard attacks. An empty list again gives 1.
int32_t GUARD::ElevatorGuardsDown() {
    for (int32_t i = 0; i < g_Guards.count; ++i) {
        const auto* guard = static_cast<const GUARD*>(g_Guards.data[i]);
        if (guard->elevatorPath && !guard->dead) return 0;
    }
    return 1;
}

// ---- The loaders --------------------------------------------------------------------------

namespace {

// Carries the loader's settings and counters through the untyped data pointer of the folder scan.
struct GuardScan {
    SCENE* scene;
    int32_t halve;
    int32_t deputies;
    int32_t fileNumber;  // files seen, from 1
    int32_t nameNumber;  // Guard0-3 / Deputy0-3, round
};

void GuardPlacementFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<GuardScan*>(data);
    // Counted before the filter, so the lighter set drops files 1, 3 and 5 and keeps 2 and 4; a
    // folder with a single file then yields no guard.
    ++scan->fileNumber;
    // The lighter set keeps every second file.
    if (scan->halve && scan->fileNumber % 2 == 1) return;
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char modelFolder[1024];
    // The model follows the file name alone, while Create picks the weapon row from the path below
    // the levels folder. Deputies have one model, whatever the file is called.
    const char* model = scan->deputies ? "DeputyPistol" : (RifleWanted(lower) ? "GuardM16" : "GuardPistol");
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s\\", models, model);
    char headName[16];
    std::snprintf(headName, sizeof(headName), scan->deputies ? "Deputy%i" : "Guard%i",
                  static_cast<int>(scan->nameNumber));
    auto* guard = new GUARD(scan->scene);
    // Both flags are set before Create, which already picks the voices by isDeputy.
    guard->isDeputy = scan->deputies ? 1 : 0;
    guard->inJail = scan->deputies && Contains(lower, "jail") ? 1 : 0;
    if (!guard->Create(modelFolder, path, headName)) {
        DiscardCreature(guard);
        return;
    }
    Log(scan->deputies ? "create deputy" : "create guard");
    guard->kind = OBJECT_KIND_HUMAN;
    SetGuardVoices(guard);
    // Advances after a success only, so a failed file doesn't use up a head name: 0, 1, 2, 3, then
    // 0 again.
    scan->nameNumber = (scan->nameNumber + 1) % NAME_COUNT;
}

int LoadGuards(SCENE* scene, const char* folder, int32_t halve, int32_t deputies) {
    // Each loader call starts the list afresh: the guards of earlier calls live on unlisted.
    g_Guards.Free();
    Log(deputies ? "Loading Deputies" : "Loading Guards");
    GuardScan scan = {scene, halve, deputies, 0, 0};
    const int32_t files = ScanCreatureFolder("CreateGuards", folder, deputies ? "Deputies" : "Guards", "*.dff",
                                             GuardPlacementFound, &scan);
    // The result follows the count returned by the scan, so it can be 1 even when no guard could
    // be created.
    return files > 0 ? 1 : 0;
}

}  // namespace

int CreateGuards(SCENE* scene, const char* folder, int32_t lighterSet) {
    return LoadGuards(scene, folder, lighterSet, 0);
}

// The third argument is ignored: deputies are never thinned out.
int CreateDeputies(SCENE* scene, const char* folder, int32_t) { return LoadGuards(scene, folder, 0, 1); }

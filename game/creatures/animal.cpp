/*
 * Keeps a cow, deer or horse going from model load to carcass, and fills a level with lone animals
 * or herds. A folder scan hands each placement to a callback, which picks the kind from the file
 * name and has MakeAnimal build and list the animal. PreUpdate then drives the physics body, while
 * Update handles camera distance, death, voice, ramming and animation. Both read the target's
 * health: a value that differs from startHealth is a hit not yet handled, which ReactToHit levels
 * and turns into a timed push. Once dead is set, steering and voice stop and the actor just plays
 * out its death animation.
 */
#include "game/creatures/animal.h"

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
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(ANIMAL, "ANIMAL", nullptr, CharacterControl::StaticType());

namespace {

constexpr float TARGET_SIZE = 2.0f;
constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 8.0f;
constexpr float SHADOW_SCALE = 1.0f;
// A hit pushes with 3 x its impulse, lifted by 0.75 of its length (0.9 for a heavy one).
const CreatureKnock ANIMAL_KNOCK = {3.0f, 0.75f, 0.9f, ANIMAL_PUSH_IMPULSE, 1.0f};
constexpr float WALK_ANIM_SPEED = 2.0f;
constexpr float QUIP_DELAY = 2.0f;
constexpr int32_t QUIP_ANIMAL_HIT_EVEN = 22;
constexpr int32_t QUIP_ANIMAL_HIT_ODD = 21;
// The behind-left and behind-right formation points.
constexpr RwV3d FORMATION_POINTS[2] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
// The capsule: a 2 x 1 x 1 box, a capsule of radius 1.0 and half length 0.5 standing with
// its centre 1.5 above the frame, so that it touches the ground the frame stands on.
const CapsuleShape ANIMAL_CAPSULE = {2.0f, 1.0f, 10.0f, 1.0f, 0.5f, 1.5f, 10000.0f, 30.0f, 0, 1.0f};

// The position in this list is the index given to PlayAnim, so it must match AnimalAnim. The files
// are not in numeric order: index 2 is Idle2 and index 3 is Idle1.
const char* const ANIM_FILES[] = {"walk.anm", "Idle0.anm", "Idle2.anm", "Idle1.anm", "DeathLeft.anm", "DeathRight.anm"};

// An index outside the game mode's table gives null rather than a read past its end, so the
// callers test the result before they take a sound from it.
const VoiceSet* VoiceSetOf(uint32_t set) {
    return g_GameMode && set < static_cast<uint32_t>(GAME_VOICE_SETS) ? &g_GameMode->voiceSets[set] : nullptr;
}

}  // namespace

// Searches for the kind as a substring, so "brown_cow01.dff" gives Cow. The search is
// case-sensitive, hence the lower-cased name, and the first match wins in the order cow, deer,
// horse.
int32_t AnimalKindFromName(const char* lowerName, const char** folderName, uint32_t* soundSet) {
    if (!lowerName) return 0;
    const char* folder = nullptr;
    uint32_t set = 0;
    if (std::strstr(lowerName, "cow")) {
        folder = "Cow";
        set = VOICE_SET_COW;
    } else if (std::strstr(lowerName, "deer")) {
        folder = "Deer";
        set = VOICE_SET_DEER;
    } else if (std::strstr(lowerName, "horse")) {
        folder = "Horse";
        set = VOICE_SET_HORSE;
    } else {
        // Leaves both outputs as they were. The loaders rely on this: they pass in their default
        // or last kind and ignore the return value.
        return 0;
    }
    if (folderName) *folderName = folder;
    if (soundSet) *soundSet = set;
    return 1;
}

SoundRecord* AnimalHurtSound(uint32_t soundSet) {
    const VoiceSet* set = VoiceSetOf(soundSet);
    return set ? set->defend : nullptr;
}

SoundRecord* AnimalLowSound(uint32_t soundSet) {
    const VoiceSet* set = VoiceSetOf(soundSet);
    return set ? set->idle1 : nullptr;
}

ANIMAL::ANIMAL(SCENE* owner) : CharacterControl(owner) {
    target.size = TARGET_SIZE;
    moveForce = 10.0f;
    jumpForce = 20.0f;
}

ANIMAL::~ANIMAL() {
    UndoCreate();
    // No class list keeps a freed animal (the loaders delete a failed one from the object
    // list only).
    RemoveFromClassList(g_Animals, static_cast<OBJECT*>(this));
}

// Frees everything Create made; safe to call twice.
void ANIMAL::UndoCreate() {
    // Runs for a failed Create, for Destroy and again from the destructor, so each step must cope
    // with an animal that is half built or already undone.
    CreatureWithdraw(this);
    ReleaseCreatureActor(this, &actor, nullptr, 0);
    formation[0] = formation[1] = nullptr;
    active = 0;
}

int32_t ANIMAL::Destroy() {
    UndoCreate();
    return 1;
}

// Builds in stages: actor, model, target, physics body, ground placement, then listing. A failure
// up to the physics body goes through UndoCreate, and the animal is listed only after the last
// stage that can fail.
int32_t ANIMAL::Create(const char* modelFolder, const char*, int32_t, int32_t, const RwMatrix* matrix) {
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    if (!matrix || !modelFolder) return 0;

    Log("Creating ANIMAL");
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "Actor");
    actor->PlayAnim(ANIMAL_ANIM_WALK);
    actor->SetLoop(1);
    lowClock = CreatureVoiceInterval();
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    SetupCreatureTarget(this, &active, ANIMAL_HEALTH, TARGET_KIND_CREATURE);
    SizeCreatureTarget(this);
    ReadyCreature(this, &active, 1);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // The caller's matrix is const, so the ground placement works on a copy. startMatrix is taken
    // after that call, not from the raw placement.
    RwMatrix spawn = *matrix;
    PlaceCreatureOnGround(this, &spawn, DROP_UP, DROP_DOWN, 0.0f);
    startMatrix = spawn;

    ListCreature(this, &active, SHADOW_SCALE);
    pushTimer = 0.0f;
    pushImpulse = {};

    for (int i = 0; i < 2; ++i)
        formation[i] = AddCreatureSlotFrame(frame, FORMATION_POINTS[i]);
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    Log("ANIMAL Created");
    return 1;
}

int32_t ANIMAL::CreatePhysics() {
    if (!CreateCreatureCapsule(this, &ANIMAL_CAPSULE)) return 0;
    if (body && body->world) RwpWorldEnableObject(body->world, body, 1);
    return 1;
}

void ANIMAL::Deactivate() { CreatureLeaveWorld(this, actor, 1, &active); }

void ANIMAL::Activate() { CreatureEnterWorld(this, actor, 1, 0, &active); }

// At exactly 100 the animal still counts as near. The result tells Update whether to go on, so a
// distant animal spends no time on voice, animation or its death check.
int32_t ANIMAL::GateByDistance(float cameraDistance) {
    if (cameraDistance > ANIMAL_GATE_DISTANCE) {
        if (active) Deactivate();
        return 0;
    }
    // A dead animal that went out stays out: its carcass is not shown again.
    if (!active && !dead && !(body && body->world)) Activate();
    return active ? 1 : 0;
}

// Acts once per animal, because dead blocks every later call. Health of exactly 0 counts as death.
int32_t ANIMAL::CheckDeath() {
    if (target.health > 0.0f || dead) return 0;
    ++g_Profile.mutantsKilled;
    // Must be cleared. With time left on it, PreUpdate would keep pushing the carcass, take the
    // death animation for the flash of a hard hit and switch back to idle.
    pushTimer = 0.0f;
    if (actor) {
        actor->PlayAnim(ANIMAL_ANIM_DEATH_LEFT);
        actor->PlayForward();
        actor->HoldLastFrame();
    }
    dead = 1;
    target.destroyed = 0;
    dying = 0;
    // Update only asks whether this is above zero; that sends a dead animal down the short path
    // that finishes the animation.
    deathTimer = ANIMAL_DEATH_SECONDS;
    return 1;
}

int32_t ANIMAL::CheckRam(OBJECT* vehicle) {
    // A carcass, or an animal whose health has run out but whose death is not yet counted, can no
    // longer be rammed.
    if (!vehicle || dead || target.health <= 0.0f) return 0;
    return RamCreature(this, vehicle, ANIMAL_RAM_VEHICLE_SHARE);
}

void ANIMAL::ReactToHit() {
    // Levels the two values first, so the same loss of health is not taken for a new hit on the
    // next step.
    target.startHealth = target.health;
    if (TargetPlayerHit(target)) {
        ++g_Profile.citizensKilled;
        ++hitCount;
        int32_t& quipped = g_Profile.quipFlags[PROFILE_QUIP_ANIMAL_HIT];
        // The count is kept per animal and the flag in the profile. With a limit of 15, the 16th
        // player hit on one animal is the first that can queue the quip. The flag is set only when
        // QueueQuip accepts it, so a refused quip is tried again at the next hit.
        if (hitCount > static_cast<uint32_t>(ANIMAL_HITS_BEFORE_QUIP) && !quipped &&
            QueueQuip(crt_rand() % 2 == 0 ? QUIP_ANIMAL_HIT_EVEN : QUIP_ANIMAL_HIT_ODD, QUIP_DELAY)) {
            quipped = 1;
        }
    }
    if (CreatureKnockHit(this, &ANIMAL_KNOCK, &pushImpulse) && actor) {
        actor->PlayAnim(ANIMAL_ANIM_DEATH_LEFT);
        actor->HoldLastFrame();
    }
    // Set for every hit, hard or not. For this second PreUpdate runs the knock step in place of
    // steering and looks for no new hit.
    pushTimer = ANIMAL_PUSH_SECONDS;
}

int32_t ANIMAL::PreUpdate(float dt) {
    // Kept for Reflect, which gets no time step of its own. It is stored before the early exits so
    // that it is current even for a held animal.
    stepTime = dt;
    if (!active || hold) return 1;
    if (pushTimer > 0.0f) {
        pushTimer -= dt;
        CreatureKnockStep(this, &pushImpulse, CreaturePosition(this), dt);
        // A hard hit shows the death animation for one step only.
        if (actor && actor->currentAnimIndex == ANIMAL_ANIM_DEATH_LEFT) {
            actor->PlayAnim(ANIMAL_ANIM_IDLE0);
            actor->SetLoop(1);
        }
        return 1;
    }
    if (dying || dead || !body || !body->world || !frame) return 1;
    // An inactive body is made active again before it is steered.
    if (!body->active) RwpWorldSetObjectActive(body->world, body, 1);
    // The standard step, without the water world under the animal.
    const int32_t inElevator = CreatureSenseGround(this, 0);
    // A hit ends the step here, so the push starts on the next step and the body is not steered in
    // this one.
    if (target.health != target.startHealth && !target.destroyed) {
        ReactToHit();
        return 1;
    }
    CreatureSteerBody(this, dt, inElevator);
    // The controls last for one step. Without this reset an old turn or move would steer the body
    // again on the next one.
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    return 1;
}

int32_t ANIMAL::Update(float dt) {
    if (!enabled) return 1;
    // The fallback is the animal's own position, which gives a distance of 0: with no scene camera
    // the animal counts as near and stays active.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    // The distance gate comes before the death check, so an animal that is out of the worlds is
    // not counted as killed until it is active again.
    if (!GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)))) return 1;
    if (CheckDeath()) return 1;
    if (deathTimer > 0.0f) {
        // Stops advancing once the last frame is held, which leaves the carcass in its final pose.
        if (actor && !actor->heldLast) actor->Update(dt);
        return 1;
    }
    // Placed after the death exits, so savedMatrix keeps the last place the animal had while
    // alive.
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (dying || dead) return 1;

    // Only a loss that ReactToHit has not levelled yet makes it cry.
    if (target.health < target.startHealth) CreaturePlayFollow(AnimalHurtSound(soundSet), frame);
    lowClock -= dt;
    if (lowClock < 0.0f) {
        CreaturePlayFollow(AnimalLowSound(soundSet), frame);
        lowClock = CreatureVoiceInterval();
    }
    if (actor && actor->currentAnimIndex != ANIMAL_ANIM_IDLE0) {
        actor->PlayAnim(ANIMAL_ANIM_IDLE0);
        actor->SetLoop(1);
    }
    // Animals never walk.
    StopMove();
    TurnAxis(0.0f);

    OBJECT* controlled = LevelLinkControlledObject();
    // A player on foot is skipped; whatever else is under control is tested as the ramming
    // vehicle.
    if (controlled && controlled->kind != OBJECT_KIND_PLAYER) CheckRam(controlled);

    if (actor && actor->active) {
        actor->Update(actor->currentAnimIndex == ANIMAL_ANIM_WALK ? WALK_ANIM_SPEED * dt : dt);
    }
    return 1;
}

int32_t ANIMAL::Reflect() {
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t ANIMAL::Unreflect() {
    CreatureUnreflect(this, actor);
    return 1;
}

namespace {

// Carried through one folder scan as the callback's data. The names it points to are string
// literals, so they outlive the scan.
struct AnimalScan {
    SCENE* scene;
    // The kind of the herd made last, kept for a herd file that names none.
    const char* folderName;
    uint32_t soundSet;
};

// One animal made and filed, or discarded when its create fails.
ANIMAL* MakeAnimal(SCENE* scene, const char* folderName, uint32_t soundSet, const RwMatrix* matrix) {
    char modelFolder[1024];
    CreatureModelFolder(folderName, modelFolder, sizeof(modelFolder));
    auto* animal = new ANIMAL(scene);
    if (!FileCreature(animal, animal->Create(modelFolder, nullptr, 0, 0, matrix), OBJECT_KIND_HUMAN, &g_Animals))
        return nullptr;
    // Set after Create, which does not use it. Until then the set is 0, which is none of the three
    // animal sets.
    animal->soundSet = soundSet;
    return animal;
}

// One file gives one animal. The kind starts as Horse for each file, so "barn.dff" makes a horse
// even right after a cow.
void AnimalFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<AnimalScan*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    const char* folderName = "Horse";
    uint32_t soundSet = VOICE_SET_HORSE;
    AnimalKindFromName(lower, &folderName, &soundSet);
    MakeAnimal(scan->scene, folderName, soundSet, &placement);
}

void HerdFound(const char* path, const char* fileName, void* data) {
    auto* scan = static_cast<AnimalScan*>(data);
    RwMatrix placement = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &placement, extents)) return;
    char lower[260];
    CreatureLowerCopy(fileName, lower, sizeof(lower));
    // Writes straight into the scan, so the kind carries over: after "cow1.dff", a file named
    // "field.dff" makes cows too.
    AnimalKindFromName(lower, &scan->folderName, &scan->soundSet);
    // The remainder runs from 0 to 4, so the count runs from 10 to 14.
    const int32_t count = ANIMAL_HERD_LEAST + crt_rand() % ANIMAL_HERD_SPREAD;
    const float n = static_cast<float>(count);
    // One spiral serves the whole herd, because each call continues from where the last one
    // stopped.
    CreatureSpiral spiral;
    for (int32_t i = 0; i < count; ++i) {
        RwMatrix m = {};
        // The step shrinks as the herd grows: an extent of 40 with 10 animals gives 40 / 10 * 0.5
        // = 2.0 along that axis.
        NextSpiralMatrix(&spiral, &placement, extents[0] / n * 0.5f, extents[2] / n * 0.5f, count, &m);
        // A herd whose animal cannot be made is given up.
        if (!MakeAnimal(scan->scene, scan->folderName, scan->soundSet, &m)) return;
    }
}

}  // namespace

int CreateAnimals(SCENE* scene, const char* folder, int clearList) {
    if (clearList) g_Animals.Free();
    Log("Loading Animals");
    // AnimalFound reads only the scene from this; the kind matters to HerdFound.
    AnimalScan scan = {scene, "Horse", VOICE_SET_HORSE};
    return ScanCreatureFolder("CreateAnimals", folder, "Animals", "*.dff", AnimalFound, &scan) > 0 ? 1 : 0;
}

int CreateHerds(SCENE* scene, const char* folder, int) {
    // The list is not emptied here: the level makes its lone animals first (CreateAnimals
    // empties it then), and the herds join them in it.
    Log("Loading Herds");
    // Horse is the kind of the leading herds until a file names another.
    AnimalScan scan = {scene, "Horse", VOICE_SET_HORSE};
    return ScanCreatureFolder("CreateAnimals", folder, "Herds", "*.dff", HerdFound, &scan) > 0 ? 1 : 0;
}

/*
 * Moves a dog round a looping path, lets it bark, and handles its being shot, run over or touched
 * by the driven car. Create builds the path, actor, target and capsule and leaves the dog waiting
 * outside the world, until CreaturePresence in Update reports it present. Update sets the movement
 * axes and decides on death, while PreUpdate passes push, stun and death state through the shared
 * walk step. Die sets dead and deadTimer, after which Update goes no further than the death
 * animation. CreateDogs starts it all by scanning a folder for path files.
 */
#include "game/creatures/dog.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_spline.h"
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
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(DOG, "DOG", nullptr, CharacterControl::StaticType());

namespace {

constexpr float VOICE_DISTANCE_SCALE = 2.0f;
constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 8.0f;
constexpr float SHADOW_SCALE = 1.0f;
constexpr uint8_t FIRST_ATOMIC_FLAGS = ACTOR_ATOMIC_RENDER_COLLIDE;
// The order must match DogAnim, because PlayAnim is given those indexes. Attack.anm is listed
// twice, so the attack and the flinch entries show the same motion.
const char* const ANIM_FILES[DOG_ANIM_COUNT] = {"walk.anm", "Idle0.anm", "Attack.anm", "Attack.anm", "Death.anm"};
// Limp on the driven car's touch and dead when run over: the ragdoll, when the model has one.
const char* const RAGDOLL_FILE = "Ragdoll.rws";

// Creature voices play while a game mode runs: nothing in this game silences them.
int32_t VoicesOn() { return g_GameMode ? 1 : 0; }

}  // namespace

DOG::DOG(SCENE* owner) : CharacterControl(owner) { barkTimer = CreatureVoiceInterval(); }

// Leaving g_Dogs here keeps the list from holding a pointer to a deleted dog.
DOG::~DOG() {
    Log("Destroyed DOG Object %i", uniqueId);
    UndoCreate();
    RemoveFromClassList(g_Dogs, static_cast<OBJECT*>(this));
}

// Frees everything Create made; every pointer is cleared, so a second call frees nothing.
void DOG::UndoCreate() {
    // The withdrawal comes first, while the actor and the path still exist.
    CreatureWithdraw(this);
    attackSound = defendSound = idleSound = nullptr;
    ReleaseCreatureActor(this, &actor, &path, 1);
    inWorld = 0;
}

// Frees the parts but leaves the object in g_Dogs; the destructor takes it off the list.
int32_t DOG::Destroy() {
    UndoCreate();
    return 1;
}

// A missing argument or path returns at once, as nothing has been made yet; the later failures go
// through UndoCreate. The model must be taken before the target, the capsule and the placing,
// which work on its clump and frame.
int32_t DOG::Create(const char* modelFolder, const char* pathFile, int32_t, int32_t startIndex) {
    if (!pathFile || !modelFolder) return 0;
    std::snprintf(name, sizeof(name), "%s", modelFolder);
    std::snprintf(folder, sizeof(folder), "%s", pathFile);
    path = ReadCreaturePath(pathFile, "DOG");
    if (!path) return 0;
    pathPoints = static_cast<float>(RwSplineGetNumControlPoints(path));
    // The division is rounded down before it is multiplied: with 20 points and start index 2,
    // floor(20 / 6) = 3, so the dog starts at point 6. A path of fewer than six points starts at
    // point 0 whatever the index.
    pathPoint = std::floor(pathPoints / static_cast<float>(DOG_START_SHARES)) * static_cast<float>(startIndex);

    Log("Creating DOG");
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "Actor");
    actor->PlayAnim(DOG_ANIM_WALK);
    actor->SetLoop(1);
    TakeCreatureVoices(DOG_VOICE_SET, VOICE_DISTANCE_SCALE, &idleSound, &attackSound, &defendSound);
    barkTimer = CreatureVoiceInterval();
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, FIRST_ATOMIC_FLAGS);

    SetupCreatureTarget(this, &inWorld, DOG_HEALTH, OBJECT_KIND_DOG);
    SizeCreatureTarget(this);
    ReadyCreature(this, &inWorld, 0);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    RwMatrix start = {};
    CreaturePathMatrix(path, pathPoint, pathPoints, &start);
    PlaceCreatureOnGround(this, &start, DROP_UP, DROP_DOWN, groundOffset);
    // Stored after the dog has been set on the ground, so Respawn brings it back to the settled
    // place and not to the raw path point.
    startMatrix = start;

    retargetTimer = DOG_RETARGET_SECONDS;
    deadTimer = stunTimer = 0.0f;
    push = {};
    attackCooldown = 1.0f;
    // Out of the kit world: an actor whose ragdoll lies in the world shows no animation.
    if (!actor->AddRagdoll(RAGDOLL_FILE, 0)) Log("Could not add ragdoll %s%s", modelFolder, RAGDOLL_FILE);
    ListCreature(this, &inWorld, SHADOW_SCALE);
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);

    // The AI brings it in when the camera comes near.
    CreatureWaitOutside(actor, &inWorld);
    Log("DOG Created");
    return 1;
}

// Uses the same WALK_DOG record as the walk step in PreUpdate, so the capsule and the walking
// follow one set of values.
int32_t DOG::CreatePhysics() { return CreateWalkerCapsule(this, &WALK_DOG); }

// The walk step works on a copy of the dog's state, and the fields copied back are the ones it may
// change. inWorld and defendSound are input: a change the step made to them in the copy would be
// lost.
int32_t DOG::PreUpdate(float dt) {
    WalkState state;
    state.stunTimer = stunTimer;
    state.push = push;
    state.dead = static_cast<int32_t>(dead);
    state.deadTimer = deadTimer;
    state.inWorld = static_cast<int32_t>(inWorld);
    state.defendSound = defendSound;
    CreatureWalkStep(this, actor, &WALK_DOG, &state, dt);
    stunTimer = state.stunTimer;
    push = state.push;
    dead = static_cast<uint32_t>(state.dead);
    deadTimer = state.deadTimer;
    return 1;
}

void DOG::Die(int32_t withAnimation) {
    // The test on the current animation keeps a repeated call from restarting the clip or counting
    // the kill twice. Without animation the caller has to count the kill itself, as CheckRunOver
    // does.
    if (withAnimation && actor && actor->currentAnimIndex != DOG_ANIM_DEATH) {
        actor->PlayAnim(DOG_ANIM_DEATH);
        actor->HoldLastFrame();
        if (TargetPlayerHit(target)) ++g_Profile.citizensKilled;
    }
    // Cleared so that Update does not take the same killing shot as a new one.
    target.destroyed = 0;
    dead = 1;
    deadTimer = WALK_DEAD_SECONDS;
}

int32_t DOG::CheckRunOver(OBJECT* controlled) {
    if (dead || !CreatureRunOver(this, controlled)) return 0;
    if (TargetPlayerHit(target)) ++g_Profile.citizensKilled;
    CreatureGoLimp(this, actor);
    Die(0);
    return 1;
}

// The tests go from away, through paused and dying, to dead, and what is left is the patrol. The
// axes are zeroed before them, so an early return leaves no movement order from the frame before.
int32_t DOG::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    if (!CreaturePresence(this, actor, &inWorld, static_cast<int32_t>(dead))) {
        // Away, a ragdoll left lying (frozen after its seconds) leaves the kit world too.
        if (actor && actor->ragdoll && actor->ragdoll->world)
            RwpWorldRemoveObject(actor->ragdoll->world, actor->ragdoll);
        return 1;
    }
    if (!enabled || CreaturePlayerDead() || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    if (deadTimer > 0.0f) {
        if (actor && !actor->heldLast) actor->Update(dt);
        return 1;
    }
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    // A killing shot: it falls where it stood (its walk would otherwise run on in place).
    if (target.destroyed) Die(1);
    if (dead) return 1;

    // This compares with the starting health, so it holds for as long as the dog is wounded, not
    // just on the frame of a hit.
    if (target.health < target.startHealth) {
        CreaturePlayFollow(defendSound, frame);
        CreatureStopSound(attackSound);
        CreatureStopSound(idleSound);
    }
    barkTimer -= dt;
    // A new interval is drawn only in this branch. Without a game mode the timer keeps falling,
    // and the dog barks as soon as a mode exists.
    if (barkTimer < 0.0f && VoicesOn()) {
        if (g_SoundSystem && idleSound && actor && actor->clump)
            g_SoundSystem->PlayAttached(idleSound, RwClumpGetFrame(actor->clump));
        CreatureStopSound(attackSound);
        CreatureStopSound(defendSound);
        barkTimer = CreatureVoiceInterval();
    }

    // The patrol: one point further each time it comes within reach, looping.
    const RwV3d here = CreaturePosition(this);
    const RwV3d goal = AdvanceCreaturePath(path, &pathPoint, pathPoints, &here, DOG_PATH_REACH, 0);
    const RwV3d to = {goal.x - here.x, 0.0f, goal.z - here.z};
    // The goal moves on at 2.2 but the dog halts only within 1.0, so on a path with well spaced
    // points it gets its next goal before it would stop.
    if (CreatureDistance(here, goal) > DOG_PATH_STOP) {
        Move(1.0f);
    } else {
        StopMove();
    }
    TurnAxis(HeadingOfDirection(&to, 0.0f));

    CheckRunOver(LevelLinkControlledObject());
    if (actor) actor->Update(dt);
    return 1;
}

// A dead dog stays dead. For a living one the ragdoll is ended and the body put back before the
// placing, since CheckVehicleHit may have taken the capsule out of the world.
void DOG::Respawn() {
    if (dead) return;
    RenewCreatureTarget(this);
    deadTimer = stunTimer = 0.0f;
    push = {};
    retargetTimer = DOG_RETARGET_SECONDS;
    if (actor) actor->SetRagdoll(0, 0, 0);
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    if (actor) {
        actor->PlayAnim(DOG_ANIM_WALK);
        actor->SetLoop(1);
    }
    CreatureEnterWorld(this, actor, 1, 0, &inWorld);
    enabled = 1;
}

int32_t DOG::Reflect() { return CreatureWalkerReflect(this, actor, stepTime); }

int32_t DOG::Unreflect() { return CreatureWalkerUnreflect(this, actor, stepTime, 1); }

// The touch itself costs no health and counts no kill; being run over is the separate test in
// CheckRunOver.
int32_t DOG::CheckVehicleHit(float) {
    if (!CreatureTouchedByCar(actor)) return 1;
    actor->SetRagdoll(1, 1, 1);
    // A living dog lies limp: its capsule stays out of the kit world until the dog leaves
    // the camera's range, which ends the ragdoll.
    if (!dead && body && body->world) RwpWorldRemoveObject(body->world, body);
    return 1;
}

namespace {

void DogPathFound(const char* path, const char*, void* data) {
    char modelFolder[1024];
    CreatureModelFolder("Dog", modelFolder, sizeof(modelFolder));
    auto* dog = new DOG(static_cast<SCENE*>(data));
    FileCreature(dog, dog->Create(modelFolder, path, 0, 0), OBJECT_KIND_DOG, &g_Dogs);
}

}  // namespace

// The result says that paths were found, not that each dog could be made, because the callback
// reports nothing back.
int CreateDogs(SCENE* scene, const char* folder, int32_t emptyFirst) {
    if (emptyFirst) g_Dogs.Free();
    Log("Loading Dogs");
    return ScanCreatureFolder("CreateDogs", folder, "Dogs", "*.spl", DogPathFound, scene) > 0 ? 1 : 0;
}

/*
 * Runs a small walker that hatches from an egg, patrols a looping path and leaves it to chase and
 * peck a target. While inEgg is set, Update stops after UpdateEgg; later it goes on through hits
 * and death to FindTarget, EngageAndPeck, which sets engaged, and Steer, which reads it to choose
 * between patrol and chase. PreUpdate lends the chicken's timers to the common walking step and
 * takes them back. The matrix stored by Create holds the chicken in place in the egg and is where
 * Respawn returns it.
 */
#include "game/creatures/chicken.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/creature_walk_step.h"
#include "game/creatures/creature_weapon.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(CHICKEN, "CHICKEN", nullptr, CharacterControl::StaticType());

namespace {

constexpr int32_t ANIM_WALK = 0;
// ANIM_WALK is an index into this list, so walk.anm must stay first.
constexpr const char* ANIM_FILES[] = {"walk.anm"};
constexpr const char* RAGDOLL_FILE = "Ragdoll.rws";
constexpr int32_t VOICE_SET_CHICKEN = 6;  // the game mode's "chicken" voice set
constexpr float SOUND_DISTANCE_SCALE = 2.0f;
constexpr float PLACE_PROBE_UP = 0.2f;
constexpr float PLACE_PROBE_DOWN = 8.0f;
constexpr float AIM_RAISE = 0.2f;  // the heading aims this far above the target's position
constexpr float SHADOW_RADIUS = 1.0f;
// Stands for "far away": the target search starts with it as the best distance, and EngageAndPeck
// uses it when there is no prey.
constexpr float TARGET_SEARCH = 1000.0f;

RwV3d Minus(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

// The forces come from WALK_CHICKEN, the same record PreUpdate hands to the walking step, so both
// work from one set of values.
CHICKEN::CHICKEN(SCENE* owner) : CharacterControl(owner) {
    moveForce = WALK_CHICKEN.moveForce;
    jumpForce = WALK_CHICKEN.jumpForce;
}

CHICKEN::~CHICKEN() {
    Log("Destroyed CHICKEN Object %i", listIndex);
    UndoCreate();
    RemoveFromClassList(g_Chickens, static_cast<OBJECT*>(this));
}

void CHICKEN::UndoCreate() {
    CreatureWithdraw(this);
    // The egg leaves its world before it is destroyed, or the world would keep a freed clump.
    // Setting eggModel to null lets a second call, such as the destructor's after Destroy, skip
    // this block.
    if (eggModel) {
        if (RwWorld* world = RwClumpGetWorld(eggModel)) RwWorldRemoveClump(world, eggModel);
        RwClumpDestroy(eggModel);
        eggModel = nullptr;
    }
    // The egg's emitters went with it.
    emitters.count = 0;
    // The shadow goes with the model: it reads the clump and the chicken's word.
    ReleaseCreatureActor(this, &actor, &path, 0);
    // The head atomic was taken from the actor that has just been released, so the target record
    // must not keep it.
    target.headAtomic = nullptr;
    inWorld = 0;
}

int32_t CHICKEN::Destroy() {
    UndoCreate();
    return 1;
}

// Refuses a null or empty path and a null model folder before anything is made. When the model,
// ragdoll or capsule fails, UndoCreate also releases the path read here. A missing egg model is no
// failure.
int32_t CHICKEN::Create(const char* modelFolder, const char* pathFile, int32_t, int32_t startIndex) {
    // 1. The path.
    if (!pathFile || !pathFile[0] || !modelFolder) return 0;
    std::snprintf(name, sizeof(name), "%s", modelFolder);
    std::snprintf(folder, sizeof(folder), "%s", pathFile);
    path = ReadCreaturePath(pathFile, "CHICKEN");
    if (!path) return 0;
    Log("Creating CHICKEN");
    pathPoints = static_cast<float>(RwSplineGetNumControlPoints(path));
    // Spreads the chickens of one path evenly along it. With 20 points and, say, four chickens to
    // a path, start indices 0 to 3 would give points 0, 5, 10 and 15.
    pathPoint = pathPoints * (1.0f / CHICKENS_PER_PATH) * static_cast<float>(startIndex);

    // 2-3. The actor, its sounds and its clump.
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "Actor");
    actor->PlayAnim(ANIM_WALK);
    actor->SetLoop(1);
    TakeCreatureVoices(VOICE_SET_CHICKEN, SOUND_DISTANCE_SCALE, &idleSound, &attackSound, &defendSound);
    cluckTimer = CreatureVoiceInterval();
    actor->PlayAnim(ANIM_WALK);
    actor->SetLoop(1);
    actor->Show(1);
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }

    // 4. The ragdoll it dies as.
    Log("Adding Ragdoll");
    if (!actor->AddRagdoll(RAGDOLL_FILE, 0)) {
        Log("Could not add ragdoll %s%s", modelFolder, RAGDOLL_FILE);
        UndoCreate();
        return 0;
    }

    // 5. The shootable record and the body.
    target.headAtomic = actor->headAtomic;
    SetupCreatureTarget(this, &inWorld, CHICKEN_HEALTH, TARGET_KIND_CREATURE);
    SizeCreatureTarget(this);
    ReadyCreature(this, &inWorld, 1);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // 6. On its path, standing on the ground.
    RwMatrix placement = {};
    CreaturePathMatrix(path, pathPoint, pathPoints, &placement);
    // The two probe lengths passed are 0.2 and 8.0 - 0.2 = 7.8, so together they span 8.0.
    PlaceCreatureOnGround(this, &placement, PLACE_PROBE_UP, PLACE_PROBE_DOWN - PLACE_PROBE_UP, 0.0f);
    // The egg's frame, UpdateEgg and Respawn all use this matrix, so it is stored before the egg
    // is loaded.
    startMatrix = placement;
    Log("Find Head");

    // 7. The egg; without its model the chicken starts hatched.
    char eggPath[1024];
    std::snprintf(eggPath, sizeof(eggPath), "%s\\Egg\\Egg.dff", g_Manager ? g_Manager->modelsFolder : "");
    eggModel = LoadClump(eggPath, 1, 0);
    if (eggModel) {
        if (RwFrame* eggFrame = RwClumpGetFrame(eggModel)) {
            *RwFrameGetMatrix(eggFrame) = startMatrix;
            RwFrameMarkDirty(eggFrame);
        }
        // A clump belongs to one world at a time, so the egg leaves the one it may already be in
        // before it joins the scene's.
        if (RwWorld* world = RwClumpGetWorld(eggModel)) RwWorldRemoveClump(world, eggModel);
        if (scene && scene->world) RwWorldAddClump(scene->world, eggModel);
        CollectEmitters(eggModel);
        inEgg = 1;
        eggTimer = CHICKEN_EGG_SECONDS;
        hatchScale = CHICKEN_EGG_SCALE;
    } else {
        inEgg = 0;
        eggTimer = 0.0f;
        hatchScale = 1.0f;
    }

    // 8. Shadow, lists and lighting.
    ListCreature(this, &inWorld, SHADOW_RADIUS);
    engaged = wasEngaged = 0;
    stunTimer = 0.0f;
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);

    // 9. The first updates bring it in when the camera is near.
    CreatureWaitOutside(actor, &inWorld);
    Log("CHICKEN Created");
    return 1;
}

int32_t CHICKEN::CreatePhysics() { return CreateWalkerCapsule(this, &WALK_CHICKEN); }

// The chicken keeps these values in its own fields, so a temporary WalkState is filled before the
// step and read back after it. Whatever else the state holds, such as the push, starts from its
// default each time. A value that must last from step to step has to be copied both ways.
int32_t CHICKEN::PreUpdate(float dt) {
    WalkState state;
    state.stunTimer = stunTimer;
    state.dead = static_cast<int32_t>(dead);
    state.deadTimer = deadTimer;
    state.inWorld = static_cast<int32_t>(inWorld);
    state.defendSound = defendSound;
    CreatureWalkStep(this, actor, &WALK_CHICKEN, &state, dt);
    stunTimer = state.stunTimer;
    dead = state.dead ? 1 : 0;
    deadTimer = state.deadTimer;
    return 1;
}

// Steer measures from the physics body; without a body, or without a matrix for it, the creature's
// own position stands in.
RwV3d CHICKEN::BodyPosition() const {
    if (body) {
        if (const RwpMatrix* kit = RwpObjectGetBodyMatrix(body, 0)) return {kit->pos.x, kit->pos.y, kit->pos.z};
    }
    return CreaturePosition(this);
}

// Returns 1 while the egg takes up the update, the hatching one included, so walking starts with
// the next. Above CHICKEN_HATCH_SECONDS just the emitters run, from there down to zero the chicken
// also grows, and at zero it is out. The timer falls only once the save point is reached.
int32_t CHICKEN::UpdateEgg(float dt) {
    if (!inEgg) return 0;
    if (eggTimer > CHICKEN_HATCH_SECONDS) {
        if (emitters.count > 0) UpdateEmitters(dt);
    } else if (eggTimer > 0.0f) {
        // Scale grows by one per second up to full size: from 0.4, an update of 0.25 seconds gives
        // 0.65.
        hatchScale = std::fmin(hatchScale + dt, 1.0f);
        if (emitters.count > 0) UpdateEmitters(dt);
    } else {
        hatchScale = 1.0f;
        inEgg = 0;
        // The egg is taken out of the world but not destroyed, because Respawn can put it back.
        if (eggModel) {
            if (RwWorld* world = RwClumpGetWorld(eggModel)) RwWorldRemoveClump(world, eggModel);
        }
    }
    // Written on each update in the egg, this holds the chicken at its start whatever else moved
    // it. In the hatching update it leaves the chicken at full size.
    SetMatrix(&startMatrix, hatchScale);
    if (g_GameMode && g_GameMode->savePointReached) eggTimer -= dt;
    if (actor && actor->currentAnim) actor->Update(dt);
    return 1;
}

// Used when the chicken is run over. It does not count the kill, so CheckRunOver does that before
// calling it.
void CHICKEN::Die() {
    CreatureGoLimp(this, actor);
    bitten = 0;
    dead = 1;
    deadTimer = CHICKEN_DEAD_SECONDS;
}

// One hit is enough, as the remaining health is not tested. The kill counts for the profile only
// if TargetPlayerHit holds. The hit vector is cleared after CreatureShotDown, so it is still set
// while the chicken goes down.
int32_t CHICKEN::CheckHit() {
    if (!target.destroyed) return 0;
    if (TargetPlayerHit(target)) ++g_Profile.mutantsKilled;
    CreatureShotDown(this, actor);
    target.hitVector = {};
    bitten = 0;
    dead = 1;
    deadTimer = CHICKEN_DEAD_SECONDS;
    return 1;
}

// Looks among dogs, townsfolk and grubwells first. When none is found within CHICKEN_TARGET_RANGE
// the controlled object becomes the prey, however far away it is; prey stays null if there is no
// such object.
void CHICKEN::FindTarget() {
    float best = TARGET_SEARCH;
    const CreatureTargetList lists[] = {{&g_Dogs, CHICKEN_TARGET_RANGE, 0.0f, 0},
                                        {&g_Townsfolk, CHICKEN_TARGET_RANGE, 0.0f, 0},
                                        {&g_Grubwells, CHICKEN_TARGET_RANGE, 0.0f, 0}};
    float aim = 0.0f;
    OBJECT* found = nullptr;
    FindNearestTarget(this, lists, 3, &best, &found, &aim, nullptr, nullptr);
    prey = found && best <= CHICKEN_TARGET_RANGE ? found : LevelLinkControlledObject();
}

// Sets engaged, which Steer reads next. A chicken already engaged holds on below
// CHICKEN_KEEP_ENGAGED, while another must be below CHICKEN_ENGAGE and neither hit nor dead. The
// on-foot test looks at the player even when the prey is a dog or one of the townsfolk.
void CHICKEN::EngageAndPeck(float dt) {
    OBJECT* controlled = LevelLinkControlledObject();
    const float distance = prey ? CreatureDistance(CreaturePosition(this), CreaturePosition(prey)) : TARGET_SEARCH;
    // No chicken attacks while the player drives, not even one that was already engaged.
    if (!CreaturePlayerOnFoot(controlled) || !prey) {
        engaged = 0;
    } else if (engaged && distance < CHICKEN_KEEP_ENGAGED) {
        engaged = 1;
    } else {
        engaged = !target.destroyed && !dead && distance < CHICKEN_ENGAGE ? 1 : 0;
    }
    if (engaged) {
        if (distance < CHICKEN_PECK_REACH && attackCooldown <= 0.0f) {
            // Here destroyed marks a hit on the prey, which may well survive it. The zero vector
            // means that a peck, unlike a shot, brings no push of its own.
            prey->target.destroyed = 1;
            prey->target.hitOrigin = CreaturePosition(this);
            prey->target.hitVector = {};
            prey->target.health -= CHICKEN_PECK_DAMAGE;
            attackCooldown = CHICKEN_PECK_SECONDS;
            // The hop is asked for only with ground underfoot, so a peck in mid-air adds no second
            // jump.
            if (onGround) {
                controls.jumpCharge = CHICKEN_HOP_CHARGE;
                controls.jumpRequest = 1;
            }
            // A fatal peck ends the engagement at once, so Steer already goes back to the patrol
            // in this same update.
            if (prey->target.health <= 0.0f) {
                engaged = wasEngaged = 0;
            } else if (g_SoundSystem && attackSound) {
                g_SoundSystem->PlayAttached(attackSound, frame);
            }
        }
        return;
    }
    // Reached only when the chicken is not engaged, so the cluck timer stands still during a
    // chase. The next interval is drawn even when there is no sound to play.
    cluckTimer -= dt;
    if (cluckTimer < 0.0f && g_GameMode) {
        if (g_SoundSystem && idleSound) g_SoundSystem->PlayAttached(idleSound, frame);
        cluckTimer = CreatureVoiceInterval();
    }
}

// Chooses between patrol and chase by engaged. The chase leaves pathPoint alone, so a chicken that
// gives up goes on with its patrol from the point it had reached.
void CHICKEN::Steer() {
    const RwV3d here = BodyPosition();
    if (!engaged) {
        // Patrol: the next point of the looping path.
        const RwV3d goal = AdvanceCreaturePath(path, &pathPoint, pathPoints, &here, CHICKEN_PATH_REACH, 0);
        RwV3d to = Minus(goal, here);
        if (CreatureDistance(goal, here) > CHICKEN_STOP) {
            Move(1.0f);
        } else {
            StopMove();
        }
        TurnAxis(HeadingOfDirection(&to, targetHeading));
        return;
    }
    const float distance = prey ? CreatureDistance(here, CreaturePosition(prey)) : 0.0f;
    if (distance > CHICKEN_CHASE_STOP && frame) {
        const RwMatrix* own = RwFrameGetMatrix(frame);
        // The wall probe starts behind the chicken, so a wall that already touches its front still
        // lies ahead of the start. With a setback of 0.5, a chicken at z = 10 facing (0, 0, 1)
        // would probe from z = 9.5.
        const RwV3d start = {here.x - own->at.x * CHICKEN_WALL_BEHIND, here.y - own->at.y * CHICKEN_WALL_BEHIND,
                             here.z - own->at.z * CHICKEN_WALL_BEHIND};
        NearestTriangle wall = {};
        if (CreatureWallAlong(scene, &start, &own->at, &wall)) {
            if (onGround) {
                controls.jumpCharge = CHICKEN_HOP_CHARGE;
                controls.jumpRequest = 1;
            }
            // Blocked, the chicken makes for a point beside the wall and stops walking once it is
            // within CHICKEN_STOP of it. The raise below changes the heading's direction alone;
            // the distance is taken to the point as it is.
            avoidPoint = CreatureSteerAside(scene, &start, own, &wall);
            RwV3d to = Minus(avoidPoint, here);
            to.y += AIM_RAISE;
            const float heading = HeadingOfDirection(&to, targetHeading);
            if (CreatureDistance(avoidPoint, here) > CHICKEN_STOP) {
                Move(1.0f);
            } else {
                StopMove();
            }
            TurnAxis(heading);
            return;
        }
    }
    // With no wall ahead it walks until CHICKEN_CHASE_STOP, then stands and keeps turning to the
    // heading Update worked out toward the prey.
    if (distance > CHICKEN_CHASE_STOP) {
        Move(1.0f);
    } else {
        StopMove();
    }
    TurnAxis(targetHeading);
}

// Makes no test for a dead chicken itself. It relies on Update having returned earlier for one, or
// a body driven over again would be counted twice.
int32_t CHICKEN::CheckRunOver() {
    OBJECT* controlled = LevelLinkControlledObject();
    if (!CreatureRunOver(this, controlled)) return 0;
    ++g_Profile.mutantsKilled;
    Die();
    return 1;
}

// The order of the steps carries the rules. UpdateEgg returns before CheckHit, so Update handles
// no hit while the chicken is in its egg, and presence comes before both, so egg and body alike
// follow the camera.
int32_t CHICKEN::Update(float dt) {
    // 1. Held still.
    if (!enabled || CreaturePlayerDead() || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    // 2-3. Controls cleared; presence near the camera.
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    CreaturePresence(this, actor, &inWorld, static_cast<int32_t>(dead));
    // 4. The egg.
    if (UpdateEgg(dt)) return 1;
    // 5-7. Hit, dead, out of the world.
    if (CheckHit()) return 1;
    // While the timer runs the body is left to its ragdoll, without animation or steering.
    // Afterwards the dead word stops the update a few lines down.
    if (deadTimer > 0.0f) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    // A bitten chicken dies without going limp and without a kill being counted, unlike one that
    // is shot or run over.
    if (bitten) {
        bitten = 0;
        dead = 1;
        deadTimer = CHICKEN_DEAD_SECONDS;
    }
    if (dead || !inWorld) return 1;
    // 8. Pain.
    if (target.health < target.startHealth && g_SoundSystem && defendSound)
        g_SoundSystem->PlayFollow(defendSound, frame);
    // 9. The target and the heading toward it.
    retargetTimer += dt;
    // Between searches the prey is kept even if something nearer turns up; a null prey starts a
    // search at once.
    if (retargetTimer >= CHICKEN_RETARGET_SECONDS || !prey) {
        FindTarget();
        retargetTimer = 0.0f;
    }
    if (prey && frame) {
        RwV3d aim = CreaturePosition(prey);
        aim.y += AIM_RAISE;
        const RwV3d to = Minus(aim, CreaturePosition(this));
        targetHeading = HeadingOfDirection(&to, targetHeading);
    }
    // 10-14. Engage, peck or cluck, and walk.
    wasEngaged = engaged;
    // Counted down before EngageAndPeck, so a cooldown that runs out in this update already allows
    // a peck.
    attackCooldown -= dt;
    EngageAndPeck(dt);
    Steer();
    // 15. Run over.
    if (CheckRunOver()) return 1;
    // 16.
    if (actor && actor->currentAnim) actor->Update(dt);
    return 1;
}

int32_t CHICKEN::Reflect() { return CreatureWalkerReflect(this, actor, stepTime); }

int32_t CHICKEN::Unreflect() { return CreatureWalkerUnreflect(this, actor, stepTime, 0); }

// Clears the marks of death and the old prey, then brings back the body, the placement and the
// actor. The full retarget timer makes the next free update look for a target straight away.
void CHICKEN::Respawn() {
    RenewCreatureTarget(this);
    bitten = 0;
    dead = 0;
    prey = nullptr;
    stunTimer = 0.0f;
    targetHeading = 0.0f;
    deadTimer = 0.0f;
    engaged = wasEngaged = 0;
    if (actor) actor->SetRagdoll(0, 1, 1);
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    if (actor) {
        actor->PlayAnim(ANIM_WALK);
        actor->SetLoop(1);
        actor->AddToWorld();
        actor->SetActive(1);
    }
    inWorld = 1;
    enabled = 1;
    retargetTimer = CHICKEN_RETARGET_SECONDS;
    // A hatched chicken goes back into its egg; one still in it keeps its time.
    if (eggModel && !RwClumpGetWorld(eggModel)) {
        // UpdateEgg takes the egg out of its world on hatching, so an egg without a world tells a
        // hatched chicken from one still inside. A chicken that has no egg model comes back
        // hatched.
        if (scene && scene->world) RwWorldAddClump(scene->world, eggModel);
        inEgg = 1;
        eggTimer = CHICKEN_EGG_SECONDS;
        hatchScale = CHICKEN_EGG_SCALE;
    }
}

namespace {

// Carries the scene through the scan's untyped pointer. It is a local of CreateChickens, so it
// must not be kept beyond the scan.
struct ChickenLoad {
    SCENE* scene;
};

void ChickenPathFound(const char* pathFile, const char*, void* data) {
    auto* load = static_cast<ChickenLoad*>(data);
    char modelFolder[1024];
    CreatureModelFolder("Chicken", modelFolder, sizeof(modelFolder));
    // The loop index becomes the start index, which sets the chickens of one file at different
    // points of the same path. Each Create reads the file again, so every chicken owns its spline.
    for (int32_t i = 0; i < CHICKENS_PER_PATH; ++i) {
        auto* chicken = new CHICKEN(load->scene);
        // A file that failed one chicken yields no more.
        if (!FileCreature(chicken, chicken->Create(modelFolder, pathFile, 0, i), OBJECT_KIND_MONSTER, &g_Chickens))
            return;
    }
}

}  // namespace

// With clearList zero the new chickens join those already listed; otherwise the old ones are freed
// first. The result is 1 when the scan's count is above zero.
int CreateChickens(SCENE* scene, const char* folder, int32_t clearList) {
    if (clearList) g_Chickens.Free();
    Log("Loading Chickens");
    ChickenLoad load = {scene};
    return ScanCreatureFolder("CreateChickens", folder, "Chickens", "*.spl", ChickenPathFound, &load) > 0 ? 1 : 0;
}

#include "game/level/props/breakable.h"

#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/prop_actor.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(BREAKABLE, "BREAKABLE", nullptr, OBJECT::StaticType());

PropActorOps g_PropActorOps;

namespace {
constexpr float BREAKABLE_MASS = 5.0f;
constexpr float BREAKABLE_HEALTH = 1.0f;
}  // namespace

BREAKABLE::BREAKABLE(SCENE* owner) : OBJECT(owner), actor(nullptr), breaking(0) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = BREAKABLE_MASS;
}

BREAKABLE::~BREAKABLE() {
    // The actor owns the clump.
    if (actor && g_PropActorOps.destroy) {
        if (clump) {
            if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
            RemovePropTarget(clump);
        }
        g_PropActorOps.destroy(actor);
        clump = nullptr;
        frame = nullptr;
    }
    actor = nullptr;
}

int32_t BREAKABLE::CreateFromModel(const char* path, const char* modelName, const char* placementFolder) {
    const PropActorOps& ops = g_PropActorOps;
    char modelFile[300], animFile[300], modelsFolder[1024];
    std::snprintf(modelFile, sizeof(modelFile), "%s.dff", modelName ? modelName : "");
    std::snprintf(animFile, sizeof(animFile), "%s.anm", modelName ? modelName : "");
    std::snprintf(modelsFolder, sizeof(modelsFolder), "%s\\Objects\\", g_Manager ? g_Manager->modelsFolder : "");
    actor = ops.create ? ops.create(scene) : nullptr;
    if (!actor) return 0;
    if (!ops.load || !ops.load(actor, modelsFolder, modelFile)) Log("Could not Create Actor %s", modelFile);
    if (!ops.addAnim || !ops.addAnim(actor, animFile)) Log("Could not add idle %s", animFile);
    if (ops.playAnim) ops.playAnim(actor, 0);
    if (ops.holdFirstFrame) ops.holdFirstFrame(actor);
    std::snprintf(name, sizeof(name), "%s", path ? path : "");
    std::snprintf(folder, sizeof(folder), "%s", placementFolder ? placementFolder : "");
    RwClump* placement = path ? LoadClump(path, 1, 0) : nullptr;
    if (!placement) {
        Log("No pClump");
        return 0;
    }
    clump = ops.clump ? ops.clump(actor) : nullptr;
    if (!clump || !RwClumpGetFrame(clump)) {
        clump = nullptr;
        RwClumpDestroy(placement);
        return 0;
    }
    Log("Point Use Model %s", modelFile);
    RwFrame* placementFrame = RwClumpGetFrame(placement);
    if (!placementFrame) {
        Log("No Model Frame");
        RwClumpDestroy(placement);
        return 0;
    }
    TakePlacementStart(placement, placementFrame, &startMatrix, 0);
    if (ops.addToWorld) ops.addToWorld(actor);
    if (ops.show) ops.show(actor, 1);
    if (ops.setActive) ops.setActive(actor, 1);
    frame = RwClumpGetFrame(clump);
    *RwFrameGetMatrix(frame) = startMatrix;
    FrameMatrixChanged(frame);
    collidable = 1;
    visible = 1;
    enabled = 1;
    target.clump = clump;
    target.frame = nullptr;
    target.destroyed = 0;
    target.hitState[0] = 0;
    target.hitState[1] = 0;
    target.targetKind = TARGET_KIND_BREAKABLE;
    target.health = BREAKABLE_HEALTH;
    target.maxHealth = BREAKABLE_HEALTH;
    target.startHealth = BREAKABLE_HEALTH;
    TargetRecord* record = &target;
    g_PropTargets.Add(&record);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Point Object %i %s", listIndex, name);
    return 1;
}

int32_t BREAKABLE::Update(float dt) {
    if (!enabled || !frame) return 1;
    savedMatrix = *RwFrameGetMatrix(frame);
    if (frozen || !visible) return 1;
    const PropActorOps& ops = g_PropActorOps;
    if (target.destroyed) {
        int32_t* challenge = LevelLinkChallengeActive();
        int32_t* count = LevelLinkBreakCount();
        if (challenge && *challenge && count) {
            ++*count;
            if (*count > BREAK_CHALLENGE_COUNT) {
                ++g_Profile.lives;
                LevelLinkPlayModeSound("counter.wav");
                *challenge = 0;
                LevelLinkShowMissionText(MISSION_TEXT_EXTRA_LIFE);
            }
        }
        if (actor && ops.playForward) ops.playForward(actor);
        if (actor && ops.holdLastFrame) ops.holdLastFrame(actor);
        breaking = 1;
        LevelLinkSpawnEffect16(RwFrameGetMatrix(frame), BREAK_SPRAY_VALUE, BREAK_SPRAY_SYSTEM);
        LevelLinkPlayModeSound("glass.smx");
        target.destroyed = 0;
    }
    if (!actor) return 1;
    if (breaking && ops.atFirstOrStopped && ops.atFirstOrStopped(actor)) {
        if (ops.setActive) ops.setActive(actor, 0);
        if (ops.hide) ops.hide(actor);
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        visible = 0;
        frozen = 1;
        breaking = 0;
    }
    if (ops.update) ops.update(actor, dt);
    return 1;
}

namespace {

constexpr PlacedPropFolder BREAKABLE_FOLDER = {
    "Loading Breakable Objects", "%sBreakables\\*.dff",
    "%sBreakables\\%s",          "%sBreakables\\",
    OBJECT_KIND_BREAKABLE,       "CreateBREAKABLEs:Could not find any Models at %s"};

OBJECT* NewBreakable(SCENE* scene) { return new BREAKABLE(scene); }

int32_t CreateBreakable(OBJECT* object, const char* path, const char* name, const char* folder) {
    return static_cast<BREAKABLE*>(object)->CreateFromModel(path, name, folder);
}

}  // namespace

int CreateBREAKABLEs(SCENE* scene, const char* objectFolder) {
    LoadPlacedProps(scene, objectFolder, BREAKABLE_FOLDER, NewBreakable, CreateBreakable, 0);
    return 1;
}

/*
 * Makes props that shatter when their target record is marked destroyed. The visible model is an
 * Actor held on the first frame of its break animation, while a separate placement model only
 * supplies the position. Update reacts to target.destroyed, lets the animation run to its end,
 * then takes the actor out of the world and freezes the object. Breaks also count towards a
 * challenge shared through the level link.
 */
#include "game/level/props/breakable.h"

#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(BREAKABLE, "BREAKABLE", nullptr, OBJECT::StaticType());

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
    if (actor) {
        // The target record lies inside this object and is looked up by clump, so it must leave
        // the list before the actor and its clump are gone. Clearing clump and frame afterwards
        // keeps later teardown off the deleted model.
        if (clump) RemovePropTarget(clump);
        delete actor;
        clump = nullptr;
        frame = nullptr;
    }
    actor = nullptr;
}

// path is the placement model and modelName the one shown, taken from the models folder's
// "Objects". A 0 can leave the actor allocated; the destructor frees it.
int32_t BREAKABLE::CreateFromModel(const char* path, const char* modelName, const char* placementFolder) {
    char modelFile[300], animFile[300], modelsFolder[1024];
    std::snprintf(modelFile, sizeof(modelFile), "%s.dff", modelName ? modelName : "");
    std::snprintf(animFile, sizeof(animFile), "%s.anm", modelName ? modelName : "");
    std::snprintf(modelsFolder, sizeof(modelsFolder), "%s\\Objects\\", g_Manager ? g_Manager->modelsFolder : "");
    actor = new Actor(scene);
    // A failed load is only logged here; the check of actor->clump further down is what stops
    // creation.
    if (!actor->Load(modelsFolder, modelFile)) Log("Could not Create Actor %s", modelFile);
    if (!actor->AddAnim(animFile)) Log("Could not add idle %s", animFile);
    actor->PlayAnim(0);
    // Keeps the prop whole: the animation waits on its first frame until Update calls PlayForward.
    actor->HoldFirstFrame();
    std::snprintf(name, sizeof(name), "%s", path ? path : "");
    std::snprintf(folder, sizeof(folder), "%s", placementFolder ? placementFolder : "");
    RwClump* placement = path ? LoadClump(path, 1, 0) : nullptr;
    if (!placement) {
        Log("No pClump");
        return 0;
    }
    clump = actor->clump;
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
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
    frame = RwClumpGetFrame(clump);
    *RwFrameGetMatrix(frame) = startMatrix;
    // The matrix was written directly, so the frame has to be told before its dependants pick up
    // the new position.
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
    // The list stores a pointer to the member, so the object must not move or die while listed.
    g_PropTargets.Add(&record);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Point Object %i %s", listIndex, name);
    return 1;
}

int32_t BREAKABLE::Update(float dt) {
    if (!enabled || !frame) return 1;
    savedMatrix = *RwFrameGetMatrix(frame);
    // A finished break sets frozen and clears visible, so later calls end here.
    if (frozen || !visible) return 1;
    if (target.destroyed) {
        int32_t* challenge = LevelLinkChallengeActive();
        int32_t* count = LevelLinkBreakCount();
        if (challenge && *challenge && count) {
            ++*count;
            // The comparison is strict: the extra life comes with the break that takes the count
            // past the limit. Clearing the challenge flag then stops further counting.
            if (*count > BREAK_CHALLENGE_COUNT) {
                ++g_Profile.lives;
                LevelLinkPlayModeSound("counter.wav");
                *challenge = 0;
                LevelLinkShowMissionText(MISSION_TEXT_EXTRA_LIFE);
            }
        }
        if (actor) {
            actor->PlayForward();
            actor->HoldLastFrame();
        }
        breaking = 1;
        LevelLinkSpawnEffect16(RwFrameGetMatrix(frame), BREAK_SPRAY_VALUE, BREAK_SPRAY_SYSTEM);
        LevelLinkPlayModeSound("glass.smx");
        // Clearing the flag makes the effects, sound and count happen once per destruction;
        // breaking carries the state on until the animation stops.
        target.destroyed = 0;
    }
    if (!actor) return 1;
    // Tested before actor->Update, so an end reached in that call is noticed on the next one.
    if (breaking && ActorAnimationStopped(actor)) {
        actor->SetActive(0);
        actor->Hide();
        actor->RemoveFromWorld();
        visible = 0;
        frozen = 1;
        breaking = 0;
    }
    actor->Update(dt);
    return 1;
}

namespace {

constexpr PlacedPropFolder BREAKABLE_FOLDER = {
    "Loading Breakable Objects", "%sBreakables\\*.dff",
    "%sBreakables\\%s",          "%sBreakables\\",
    OBJECT_KIND_BREAKABLE,       "CreateBREAKABLEs:Could not find any Models at %s"};

OBJECT* NewBreakable(SCENE* scene) { return new BREAKABLE(scene); }

// Fits CreateFromModel to the loader's callback shape. The cast holds because NewBreakable makes
// the objects.
int32_t CreateBreakable(OBJECT* object, const char* path, const char* name, const char* folder) {
    return static_cast<BREAKABLE*>(object)->CreateFromModel(path, name, folder);
}

}  // namespace

int CreateBREAKABLEs(SCENE* scene, const char* objectFolder) {
    LoadPlacedProps(scene, objectFolder, BREAKABLE_FOLDER, NewBreakable, CreateBreakable, 0);
    return 1;
}

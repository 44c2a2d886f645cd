/*
 * Loads the models of the "Animations\" folder and keeps them moving. CreateFromFile looks for
 * animation data beside the model and settles on one of three drivers, recorded in mode: delta
 * morph, skin hierarchy or plain morph targets. Update then advances the chosen driver by frame
 * time. The file's own name also decides extras such as the fan sound, water surfaces and light
 * beam sorting. The loaded animations belong to the object and are released in its destructor.
 */
#include "game/level/props/animate_object.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/clump_animation.h"
#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "app/render_callbacks.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_memory.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "platform/crt/crt.h"

BW_DEFINE_TYPE(ANIMATEOBJECT, "ANIMATEOBJECT", nullptr, OBJECT::StaticType());

namespace {

constexpr float ANIMATE_MASS = 10.0f;
constexpr uint8_t ATOMIC_RENDER_COLLIDE = 5;
constexpr float HEAD_SPEED_BASE = 0.8f;
constexpr int HEAD_SPEED_STEPS = 40;
constexpr float HEAD_SPEED_STEP = 0.01f;
char g_FanSoundName[] = "fan.smx";

RwAtomic* AnimateRenderCollideCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_RENDER_COLLIDE);
    return atomic;
}

bool HasDMorphTargets(RwAtomic* atomic) {
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    return geometry && RwDMorphGeometryGetNumDMorphTargets(geometry) > 0;
}

RwAtomic* SetDMorphAnimationCB(RwAtomic* atomic, void* data) {
    // Atomics without delta-morph targets are skipped, here and in DMorphAddTimeCB by the same
    // test, so time is added just to atomics that were given the animation.
    if (HasDMorphTargets(atomic)) RwDMorphAtomicSetAnimation(atomic, static_cast<RwDMorphAnimation*>(data));
    return atomic;
}

RwAtomic* DMorphAddTimeCB(RwAtomic* atomic, void* data) {
    if (HasDMorphTargets(atomic)) RwDMorphAtomicAddTime(atomic, *static_cast<const float*>(data));
    return atomic;
}

// The file-name part of a path (what follows its last separator).
const char* FileOfPath(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    const char* forward = std::strrchr(path, '/');
    // Paths may mix both separators, so the later one wins: "a/b\c.dff" gives "c.dff". A path with
    // neither is returned whole.
    if (forward && (!slash || forward > slash)) slash = forward;
    return slash ? slash + 1 : path;
}

// Only text is lower-cased, so part must already be lower case to match.
bool ContainsNoCase(const char* text, const char* part) {
    char lower[512];
    ItemNameFromFile(text, "", lower, sizeof(lower));
    return std::strstr(lower, part) != nullptr;
}

}  // namespace

ANIMATEOBJECT::ANIMATEOBJECT(SCENE* owner)
    : OBJECT(owner),
      hierarchy(nullptr),
      animation(nullptr),
      dmorphAnimation(nullptr),
      currentAnimation(nullptr),
      speed(0.0f),
      mode(0),
      sound(nullptr) {
    // The object stays hidden, disabled and without collision until CreateFromFile has a clump, so
    // a failed load can simply be deleted.
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    enabled = 0;
    mass = ANIMATE_MASS;
}

ANIMATEOBJECT::~ANIMATEOBJECT() {
    // The clump goes first: its atomics still point at the delta-morph animation.
    OBJECT::Destroy();
    if (dmorphAnimation) RwDMorphAnimationDestroy(dmorphAnimation);
    dmorphAnimation = nullptr;
    // currentAnimation is an alias of this block and must not be freed as well.
    if (animation) RwFree(animation);
    animation = nullptr;
    if (sound && g_SoundSystem) g_SoundSystem->DestroySound(sound);
    sound = nullptr;
    Log("Destroyed Animate Object %i", listIndex);
}

// Returns 0 only for a null argument or a model that doesn't load, before anything is added to the
// world. Missing animation files are no failure: the object falls back to morph targets.
int32_t ANIMATEOBJECT::CreateFromFile(const char* path, const char* objectName) {
    if (!path || !objectName) return 0;
    clump = LoadClump(path, 1, 0);
    if (!clump) return 0;
    std::snprintf(name, sizeof(name), "%s", objectName);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    if (frame) startMatrix = *RwFrameGetMatrix(frame);
    collidable = 1;
    visible = 1;
    enabled = 1;
    mode = ANIMATE_MODE_NONE;
    RwClumpForAllAtomics(clump, AnimateRenderCollideCB, nullptr);
    // The name rules look at the file's own name only, never at the folders above it.
    const char* file = FileOfPath(path);
    // This test and the "Head" one below are case-sensitive, unlike the ContainsNoCase checks.
    if (std::strstr(file, "Lightbeam"))
        if (RwAtomic* beam = GetFirstAtomic(clump)) AddSortedAtomic(beam);

    char animPath[1100];
    // objectName keeps its folders, so the animation is looked for beside the model:
    // "x\animations\fan.dff" leads to "x\animations\fan.dma", then "x\animations\fan.anm".
    std::snprintf(animPath, sizeof(animPath), "%s.dma", objectName);
    dmorphAnimation = RwDMorphAnimationRead(animPath);
    if (dmorphAnimation) {
        Log("animation-morph");
        RwClumpForAllAtomics(clump, SetDMorphAnimationCB, dmorphAnimation);
        mode = ANIMATE_MODE_DMORPH;
    } else {
        Log("animation-heir");
        hierarchy = ClumpSetupSkinHierarchy(clump);
        std::snprintf(animPath, sizeof(animPath), "%s.anm", objectName);
        if (hierarchy) animation = RwAnimAnimationRead(animPath);
        if (hierarchy && animation) {
            HierarchySetAnimation(hierarchy, animation, nullptr);
            currentAnimation = animation;
            mode = ANIMATE_MODE_HIERARCHY;
        } else {
            // hierarchy may be set here with no animation to play. currentAnimation is then still
            // null, which lets Update pass its hierarchy branch and reach the morph one.
            mode = ANIMATE_MODE_MORPH;
            ClumpSetupMorphPingPong(clump);
        }
    }

    speed = GetUserDataValue(clump, "AnimSpeed", 1.0f);
    if (g_LevelIndex >= ANIMATE_RANDOM_HEAD_LEVEL && std::strstr(file, "Head")) {
        // Replaces the user data speed with one from 0.80 to 1.19: a random 57 leaves 17, giving
        // 0.8 + 0.17 = 0.97. The second draw reverses about half of them.
        speed = HEAD_SPEED_BASE + static_cast<float>(crt_rand() % HEAD_SPEED_STEPS) * HEAD_SPEED_STEP;
        if (crt_rand() & 1) speed = -speed;
    }

    ScanAtomicUserData(name);
    if (ContainsNoCase(file, "pool") || ContainsNoCase(file, "creek") || ContainsNoCase(file, "water"))
        AddToWaterSurfaces(1);
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    CollectEmitters(clump);
    if (ContainsNoCase(file, "fan") && g_SoundSystem) {
        sound = g_SoundSystem->LoadPositionalSound(g_FanSoundName);
        if (sound && frame) g_SoundSystem->PlayAttached(sound, frame);
    }
    Log("Created Animate Point Object %s", name);
    return 1;
}

// Without a frame nothing is animated, though the call still returns 1. savedMatrix is copied
// before the animation advances, so it holds the matrix from the start of this step.
int32_t ANIMATEOBJECT::Update(float dt) {
    if (sound && frame && g_SoundSystem) g_SoundSystem->PlayAttached(sound, frame);
    if (!frame && clump) frame = RwClumpGetFrame(clump);
    if (!frame) return 1;
    savedMatrix = *RwFrameGetMatrix(frame);
    if (mode == ANIMATE_MODE_DMORPH) {
        const float step = dt * speed;
        // The callback only reads step, through a pointer to this local. The cast just fits the
        // void* parameter.
        RwClumpForAllAtomics(clump, DMorphAddTimeCB, const_cast<float*>(&step));
    } else if (currentAnimation && hierarchy) {
        // dt enters twice: stored speeds were tuned to this step.
        HierarchyAdvanceAnimation(hierarchy, dt, dt * speed, nullptr);
    } else if (mode == ANIMATE_MODE_MORPH) {
        // A dt of 0.02 moves the morph on by 0.2.
        ClumpAdvanceMorph(clump, dt * ANIMATE_MORPH_RATE);
    }
    if (emitters.count > 0) UpdateEmitters(dt);
    return 1;
}

int CreateAnimateObjects(SCENE* scene, const char* objectFolder) {
    Log("Loading Animate Point Objects");
    if (!objectFolder) objectFolder = "";
    // The callback captures nothing, so the scene and folder reach it through the data pointer.
    struct Scan {
        SCENE* scene;
        const char* objectFolder;
    } scan = {scene, objectFolder};
    ScanPlacementFolder(
        objectFolder, "Animations\\", "CreateAnimateObjects:Could not find any Models at %s",
        [](const char* fileName, void* data) {
            const auto* s = static_cast<const Scan*>(data);
            char path[2048], objectName[2048];
            std::snprintf(path, sizeof(path), "%sAnimations\\%s", s->objectFolder, fileName);
            // The path without its extension: the dot of a folder above stays.
            ItemNameFromFile(path, "", objectName, sizeof(objectName));
            // "v1.2\animations\fan.dff" loses ".dff". In "v1.2\animations\fan" the last dot lies
            // before the file name, so nothing is cut.
            if (char* dot = std::strrchr(objectName, '.'); dot && dot >= FileOfPath(objectName)) *dot = '\0';
            auto* object = new ANIMATEOBJECT(s->scene);
            // kind is set only on success; a failed object is deleted at once.
            if (object->CreateFromFile(path, objectName))
                object->kind = OBJECT_KIND_ANIMATE;
            else
                delete object;
        },
        &scan);
    return 1;
}

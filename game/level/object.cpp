/*
 * Loads a level object's clump, places it in a world, sorts it into the global lists that
 * level-wide loops walk, and tears it down again. The placed-model creates first load and show the
 * model, then let words in its path and its user data decide on water, glass, sun and emitter
 * handling, and save the frame matrix last as the base for motion tests. CreatePhysicsBox measures
 * the vertices, builds a box volume and body from them and ties the body to the clump's frame
 * through an undrawn atomic. Lists and globals hold raw pointers, so Destroy clears those to the
 * clump before freeing it, and the destructor clears those to the object.
 */
#include "game/level/object.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "app/render_callbacks.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/ambient_manager.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/light_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/level/volume_atomic.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(OBJECT, "OBJECT", nullptr, Type::StaticType());

ObjectArray g_ObjectList(6);
ObjectArray g_ThinkList(6);
ObjectArray g_UpdateList(6);
ObjectArray g_RenderList(6);
ObjectArray g_WaterSurfaces(6);
// The first model with "sun" in its name fills this frame and g_SunClump; later ones go to
// g_SunClumps. Destroy empties the pair when that clump goes.
RwFrame* g_SunFrame = nullptr;
RwClump* g_SunClump = nullptr;
PointerArray<RwClump*> g_SunClumps(6);
int32_t g_SunHidden = 0;
RwAtomic* g_FountainWater = nullptr;
// Reflect takes the height of the mirror plane from this object's frame, or 0 when it is null.
OBJECT* g_CurrentWaterSurface = nullptr;
WaterPlane g_WaterPlane = {};
int32_t g_ReflectionsEnabled = 0;
int32_t g_ObjectCount = 0;
ObjectsCreatedHook g_ObjectsCreatedHook = nullptr;
PointerArray<RootModel*> g_RootModels(6);

namespace {

// An "empty" box: every later point both raises sup and lowers inf.
constexpr float BOX_EMPTY_SUP = -3.4028235e+38f;
constexpr float BOX_EMPTY_INF = 3.4028235e+38f;
constexpr int32_t OBJECT_COUNTER_START = 100;
constexpr float LIGHT_TUNNEL_RAISE = 5.0f;
// A glass model's fluid channel without a value is full.
constexpr uint8_t FLUID_CHANNEL_FULL = 255;
constexpr float FACING_RANGE = 6.0f;
// Cosine limit for a unit at row: -0.91 accepts about 24 degrees either side of looking straight
// at the other frame.
constexpr float FACING_DOT = -0.91f;
// 0.85 accepts directions up to about 32 degrees away from the camera's at row.
constexpr float CAMERA_VIEW_DOT = 0.85f;
constexpr float PHYSICS_RESTITUTION = 0.1f;
constexpr float PHYSICS_FRICTION = 0.1f;
constexpr RwRGBA PROXY_COLOUR = {255, 0, 0, 128};
constexpr int32_t PHYSICS_GROUP_DEFAULT = -1;
constexpr uint32_t PHYSICS_ADD_FLAGS = 7;
constexpr uint32_t BODY_FLAG_SET = 0x1;
constexpr uint32_t BODY_FLAG_CLEARED = 0x2;
constexpr uint8_t ATOMIC_RENDER_ONLY = rwATOMICFLAGRENDER;
constexpr uint8_t ATOMIC_COLLIDE_RENDER = rwATOMICFLAGCOLLIDE | rwATOMICFLAGRENDER;
// Kinds that never move, for HasMoved.
constexpr int32_t NEVER_MOVING_KINDS[] = {0, 1, 5, 12, 13, 20, 21, 28};
// Models whose name holds "lighttunnel03" sit 5 units too low.
constexpr const char* LIGHT_TUNNEL_NAME = "lighttunnel03";

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can be.
void LowerCase(char* text) {
    for (; *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Null becomes an empty name, and a path over 1023 characters is cut with its terminator kept.
void CopyName(char (&to)[1024], const char* from) { std::snprintf(to, sizeof(to), "%s", from ? from : ""); }

RwAtomic* SetFlagsCB(RwAtomic* atomic, void* data) {
    RwAtomicSetFlags(atomic, *static_cast<uint8_t*>(data));
    return atomic;
}

RwAtomic* AddSortedCB(RwAtomic* atomic, void*) {
    AddSortedAtomic(atomic);
    return atomic;
}

RwAtomic* CountCB(RwAtomic* atomic, void* data) {
    ++*static_cast<int*>(data);
    return atomic;
}

int AtomicCount(RwClump* clump) {
    int count = 0;
    if (clump) RwClumpForAllAtomics(clump, CountCB, &count);
    return count;
}

// A clump leaves its current world before it joins the next. With a null target world it ends up
// in no world at all, so it is not drawn by either.
void MoveClumpTo(RwClump* clump, RwWorld* world) {
    if (!clump) return;
    if (RwWorld* current = RwClumpGetWorld(clump)) RwWorldRemoveClump(current, clump);
    if (world) RwWorldAddClump(world, clump);
}

// Must follow each direct write to a frame's modelling matrix: the first call refreshes the
// matrix's cached flags, the second makes the world matrices of the frame and its children be
// recomputed.
void FrameChanged(RwFrame* frame) {
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

// Removes every entry holding the object; hint is a 1-based position where it may stand.
void RemoveFrom(ObjectArray& list, OBJECT* object, int32_t hint) {
    // A stored position can be stale once other entries have been removed, so it is used only when
    // it still points at this object.
    if (hint > 0 && hint <= list.count && list.data[hint - 1] == object) {
        list.RemoveAt(hint - 1);
        hint = 0;
    }
    // The full scan also catches an object that was added more than once. The index stays put
    // after a removal because another entry may now stand in that slot.
    for (int i = 0; i < list.count;) {
        if (list.data[i] == object)
            list.RemoveAt(i);
        else
            ++i;
    }
}

bool NameHas(const char* name, const char* word) { return std::strstr(name, word) != nullptr; }

bool IsWaterName(const char* name) { return NameHas(name, "pool") || NameHas(name, "creek") || NameHas(name, "water"); }

float RowDistance(const RwV3d& a, const RwV3d& b) {
    const RwV3d d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return RwV3dLength(&d);
}

}  // namespace

// Returns a pointer into the given name, not a copy. The last match wins and must be a whole
// folder: "c:\levels\x\Levels\town\sun.dff" gives "town\sun.dff", while "mylevels\a" is returned
// whole. Reading p[6] stays inside the string, since six characters have already matched.
const char* ObjectNameBelowLevels(const char* name) {
    if (!name) return "";
    const char* below = name;
    for (const char* p = name; *p; ++p) {
        if ((p == name || p[-1] == '\\' || p[-1] == '/') && strncasecmp(p, "levels", 6) == 0 &&
            (p[6] == '\\' || p[6] == '/'))
            below = p + 7;
    }
    return below;
}

// The object starts without a clump; a create or Load supplies one. uniqueId takes the count
// before this object raises it, so the first object gets 0.
OBJECT::OBJECT(SCENE* owner)
    : name(),
      folder(),
      scene(owner),
      clump(nullptr),
      savedMatrix(),
      bbox(),
      extents(),
      listIndex(-1),
      thinkIndex(0),
      updateIndex(0),
      renderIndex(0),
      waterIndex(0),
      startMatrix(),
      scale(1.0f),
      hiddenFlag(0),
      bodyArg(0),
      volume(),
      body(nullptr),
      mass(0.0f),
      collidable(0),
      visible(0),
      enabled(0),
      counter(OBJECT_COUNTER_START),
      counter2(1),
      uniqueId(g_ObjectCount),
      frozen(0),
      stateWord(0),
      reflectSaved(),
      reflectOffset(),
      waterLevelOffset(0.0f),
      emitters(6),
      target() {
    RwMatrixSetIdentity(&savedMatrix);
    RwMatrixSetIdentity(&startMatrix);
    RwMatrixSetIdentity(&reflectSaved);
    bbox.sup = {BOX_EMPTY_SUP, BOX_EMPTY_SUP, BOX_EMPTY_SUP};
    bbox.inf = {BOX_EMPTY_INF, BOX_EMPTY_INF, BOX_EMPTY_INF};
    RwpVolumeInit(&volume);
    target.owner = this;
    counted = 1;
    ++g_ObjectCount;
    OBJECT* self = this;
    // Add returns a 1-based position and takes the address of the entry. listIndex is kept
    // 0-based, unlike the other registry positions, so a first entry gives 1 - 1 = 0.
    listIndex = g_ObjectList.Add(&self) - 1;
    Log("Object Construct Called %i %i", listIndex, kind);
}

OBJECT::~OBJECT() {
    // Only the base Destroy can run here, because the subclass part of the object is already gone;
    // a subclass with its own clean-up has to do it in its own destructor.
    if (clump) OBJECT::Destroy();
    collidable = 0;
    visible = 0;
    // DecrementObjectCount may already have taken this object off the count, in which case counted
    // is 0 and the count stays.
    if (counted) --g_ObjectCount;
    counted = 0;
    LeaveRegistries();
    RwpVolumeRelease(&volume);
    emitters.Free();
}

// listIndex is raised by one because RemoveFrom expects 1-based hints; the other indices are
// stored that way. The target record lives inside the object, so pointers to it must go too.
void OBJECT::LeaveRegistries() {
    RemoveFrom(g_ObjectList, this, listIndex + 1);
    RemoveFrom(g_ThinkList, this, thinkIndex);
    RemoveFrom(g_UpdateList, this, updateIndex);
    RemoveFrom(g_RenderList, this, renderIndex);
    RemoveFrom(g_WaterSurfaces, this, waterIndex);
    RemoveTargetEverywhere(&target);
    if (g_CurrentWaterSurface == this) g_CurrentWaterSurface = nullptr;
}

// Replaces the whole flag byte of the atomics that are in the clump at this moment; atomics added
// later keep their own flags.
void OBJECT::SetAtomicFlagsAll(uint8_t flags) {
    if (clump) RwClumpForAllAtomics(clump, SetFlagsCB, &flags);
}

void OBJECT::RegisterAtomicsSorted() {
    if (clump) RwClumpForAllAtomics(clump, AddSortedCB, nullptr);
}

// Forwards through the virtual call, so a subclass that overrides CreateFromFile is reached from
// here as well.
int32_t OBJECT::CreateFromModel(const char* path, int32_t a, int32_t) { return CreateFromFile(path, a); }

// Needs clump and frame to be set. CreatePhysicsBox returns 1 even when no body could be made, so
// a model without physics still counts as created.
bool OBJECT::FinishModel(const char* path) {
    if (!CreatePhysicsBox(1, 1, nullptr)) return false;
    ScanAtomicUserData(path);
    CollectEmitters(nullptr);
    // The base Update has work for such a model only when there are emitters to advance, so others
    // stay off the update list.
    if (emitters.count > 0) AddToUpdateList(1);
    savedMatrix = *RwFrameGetMatrix(frame);
    return true;
}

int32_t OBJECT::CreateFromFile(const char* path, int32_t) {
    RwClump* model = LoadClump(path, 1, 0);
    if (!model) return 0;
    clump = model;
    CopyName(name, path);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    collidable = 0;
    visible = 1;
    enabled = 1;
    // Runs before FinishModel adds the physics proxy atomic, whose flags have to stay 0 to keep it
    // undrawn and out of collision tests.
    SetAtomicFlagsAll(ATOMIC_RENDER_ONLY);
    return FinishModel(name) ? 1 : 0;
}

// Takes over a clump that is already loaded: from here on Destroy frees it. One without a frame is
// refused, because FinishModel reads the frame's matrix.
int32_t OBJECT::CreateFromClump(RwClump* model, int32_t collide, int32_t show) {
    if (!model || !RwClumpGetFrame(model)) return 0;
    clump = model;
    name[0] = '\0';
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    collidable = collide;
    visible = show;
    enabled = 1;
    SetAtomicFlagsAll(show ? ATOMIC_COLLIDE_RENDER : 0);
    return FinishModel(name) ? 1 : 0;
}

int32_t OBJECT::Init(int32_t collide, int32_t show) {
    name[0] = '\0';
    clump = nullptr;
    frame = nullptr;
    hiddenFlag = 0;
    stateWord = 0;
    enabled = 0;
    collidable = collide;
    visible = show;
    return 1;
}

// The list stores a pointer to the record inside this object. The Find test keeps a second call
// from listing it twice, while the fields above are still refreshed.
void OBJECT::AddTarget(int32_t targetKind) {
    target.clump = clump;
    target.frame = nullptr;
    target.destroyed = 0;
    target.hitState[0] = 0;
    target.hitState[1] = 0;
    target.targetKind = targetKind;
    TargetRecord* record = &target;
    if (g_PropTargets.Find(&record, 0) < 0) g_PropTargets.Add(&record);
}

// Steps shared by the two placed-model creates: the model loads, joins the main world and
// shows, render only.
static bool LoadPlacedModel(OBJECT* object, const char* path) {
    // The name rules use case-sensitive searches for lower-case words, so the path is lowered in a
    // local copy before it is loaded and stored.
    char lowered[1024];
    std::snprintf(lowered, sizeof(lowered), "%s", path ? path : "");
    LowerCase(lowered);
    object->hiddenFlag = 0;
    object->stateWord = 0;
    RwClump* model = LoadClump(lowered, 1, 0);
    if (!model) return false;
    object->clump = model;
    std::snprintf(object->name, sizeof(object->name), "%s", lowered);
    Log("Creating Object %s", object->name);
    if (object->scene && object->scene->world) RwWorldAddClump(object->scene->world, model);
    object->frame = RwClumpGetFrame(model);
    if (object->frame) LogVector("Object Pos ", &RwFrameGetMatrix(object->frame)->pos.x);
    object->collidable = 0;
    object->visible = 1;
    object->enabled = 1;
    uint8_t flags = ATOMIC_RENDER_ONLY;
    RwClumpForAllAtomics(model, SetFlagsCB, &flags);
    return true;
}

// Runs before the callers save the matrix, so the lift below does not later count as movement.
// With special set, the hydrant rule is skipped.
void OBJECT::ScanNameRules(const char* path, bool special) {
    const char* rules = ObjectNameBelowLevels(name);
    if (NameHas(rules, LIGHT_TUNNEL_NAME) && frame) {
        // A tunnel light placed at y = -2 ends up at y = 3; FrameChanged then passes the move on
        // to the world matrix.
        RwFrameGetMatrix(frame)->pos.y += LIGHT_TUNNEL_RAISE;
        FrameChanged(frame);
    }
    if (!special && NameHas(rules, "hydrantbload") && frame) {
        LevelEmitter emitter;
        emitter.type = EMITTER_TYPE_HYDRANT_SPRAY;
        emitter.attached = 1;
        emitter.matrix = *RwFrameGetWorldMatrix(frame);
        // The spray is anchored at the ground point probed from the model's world position, and
        // its x and z come from that point rather than from the model.
        emitter.origin = LevelLinkProbeGround(&emitter.matrix.pos);
        emitter.sprayX = emitter.origin.x;
        emitter.sprayZ = emitter.origin.z;
        LevelLinkAddEmitter(&emitter);
    }
    // A plain substring test, so "sunset" matches too. Only the model that fills the empty
    // g_SunFrame starts the flare.
    if (NameHas(rules, "sun")) {
        if (!g_SunFrame) {
            g_SunFrame = frame;
            g_SunClump = clump;
            LevelLinkStartSunFlare();
        } else {
            RwClump* model = clump;
            g_SunClumps.Add(&model);
        }
    }
    (void)path;
}

int32_t OBJECT::Create(const char* path) {
    if (!LoadPlacedModel(this, path)) return 0;
    // Points into name, so name must not change while rules is in use.
    const char* rules = ObjectNameBelowLevels(name);
    if (g_LevelIndex != LEVEL_WITHOUT_USER_DATA_SCAN) ScanAtomicUserData(name);
    // Comes before the water test, which needs the emitter count: a water-named model that carries
    // emitters, such as a spray, does not become a reflecting surface.
    CollectEmitters(nullptr);
    if (emitters.count > 0) AddToUpdateList(1);
    if (IsWaterName(rules)) {
        if (AtomicCount(clump) > 0 && emitters.count == 0 && scene && scene->reflectionWorld) AddToWaterSurfaces(1);
        // Water takes part in collision tests and becomes a target whether or not it was accepted
        // as a reflecting surface.
        collidable = 1;
        SetAtomicFlagsAll(ATOMIC_COLLIDE_RENDER);
        target.name = name;
        AddTarget(TARGET_KIND_WATER);
    }
    ScanNameRules(path, false);
    if (NameHas(rules, "glass") || NameHas(rules, "window")) RegisterAtomicsSorted();
    // Without a reflection world the water is drawn as a sorted atomic instead. Only the word
    // "water" counts here, so a "creek" model is not registered by this line.
    if (!(scene && scene->reflectionWorld) && NameHas(rules, "water")) RegisterAtomicsSorted();
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    Log("Created Object %s", path);
    return 1;
}

// Unlike Create, this does no user-data scan and gives water no target. Its glass becomes a target
// that goes on the update list, so that Update can hide it once it is destroyed.
int32_t OBJECT::CreateSpecial(const char* path) {
    if (!LoadPlacedModel(this, path)) return 0;
    const char* rules = ObjectNameBelowLevels(name);
    CollectEmitters(nullptr);
    if (emitters.count > 0) AddToUpdateList(1);
    if (IsWaterName(rules) && AtomicCount(clump) > 0 && emitters.count == 0 && scene && scene->reflectionWorld)
        AddToWaterSurfaces(1);
    ScanNameRules(path, true);
    if (NameHas(rules, "glass") || NameHas(rules, "window")) {
        target.size = 3.0f;
        target.health = 0.5f;
        AddTarget(TARGET_KIND_GLASS);
        // A pane with emitters was put on the list above and has a non-zero updateIndex; the test
        // avoids a second entry, which would update it twice.
        if (!updateIndex) AddToUpdateList(1);
        RegisterAtomicsSorted();
        collidable = 1;
        SetAtomicFlagsAll(ATOMIC_COLLIDE_RENDER);
        if (FindAtomicByUserData(clump, "fluid")) {
            target.fluid = 1;
            // A missing channel reads as 255, so a fluid pane with only "red" set to 0 gets the
            // colour 0, 255, 255.
            target.fluidColour[0] = GetUserDataByte(clump, "red", FLUID_CHANNEL_FULL);
            target.fluidColour[1] = GetUserDataByte(clump, "green", FLUID_CHANNEL_FULL);
            target.fluidColour[2] = GetUserDataByte(clump, "blue", FLUID_CHANNEL_FULL);
        } else {
            target.fluid = 0;
        }
    }
    if (!(scene && scene->reflectionWorld) && NameHas(rules, "water")) RegisterAtomicsSorted();
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    Log("Created Object %s", path);
    return 1;
}

// Only forgets the clump and does not free it; a clump the object still owns has to go through
// Destroy first.
int32_t OBJECT::Reset() {
    clump = nullptr;
    frame = nullptr;
    hiddenFlag = 0;
    stateWord = 0;
    collidable = 0;
    visible = 0;
    enabled = 0;
    return 1;
}

namespace {

// Saved objects draw their textures with filter mode 4 (linear, mip-mapped nearest).
constexpr RwUInt8 SAVED_OBJECT_FILTER_MODE = 4;

RwMaterial* FilterTextureCB(RwMaterial* material, void*) {
    // The mode is written to the texture itself, so other materials that share the texture change
    // with it.
    if (material && material->texture) material->texture->filterMode = SAVED_OBJECT_FILTER_MODE;
    return material;
}

RwAtomic* FilterTexturesCB(RwAtomic* atomic, void*) {
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic))
        RwGeometryForAllMaterials(geometry, FilterTextureCB, nullptr);
    return atomic;
}

}  // namespace

// With reuse set, nothing is loaded: the existing model just takes the saved matrix, and the call
// returns 0 when there is no frame to put it on.
int32_t OBJECT::Load(const void* record, int32_t reuse) {
    const auto* saved = static_cast<const SavedObjectRecord*>(record);
    if (!saved) return 0;
    if (!reuse) {
        uniqueId = saved->id;
        kind = saved->kind;
        // The record's 256 characters may fill the field without a terminator; the extra zeroed
        // byte supplies one.
        char savedName[sizeof(saved->name) + 1] = {};
        std::memcpy(savedName, saved->name, sizeof(saved->name));
        CopyName(name, savedName);
        Log("Loading Object %i type %i %s", uniqueId, kind, name);
        RwClump* model = LoadClump(name, 1, 0);
        if (!model) return 0;
        clump = model;
        if (scene && scene->world) RwWorldAddClump(scene->world, clump);
        frame = RwClumpGetFrame(clump);
        collidable = 1;
        visible = 1;
        enabled = 1;
        SetAtomicFlagsAll(ATOMIC_COLLIDE_RENDER);
        RwClumpForAllAtomics(clump, FilterTexturesCB, nullptr);
        ScanAtomicUserData(name);
    }
    if (!frame) return 0;
    RwMatrix* m = RwFrameGetMatrix(frame);
    // Keeps the matrix from before the restore, so HasMoved measures the jump to the restored
    // place until the next save.
    savedMatrix = *m;
    m->pos = saved->pos;
    m->at = saved->at;
    m->up = saved->up;
    m->right = saved->right;
    FrameChanged(frame);
    return 1;
}

namespace {

RwAtomic* ReleaseEmittersCB(RwAtomic* atomic, void*) {
    LevelLinkRemoveEmittersOfFrame(RwAtomicGetFrame(atomic));
    return atomic;
}

}  // namespace

// Can be called again, or without a model. The object stays in the registries afterwards; only the
// destructor takes it out.
int32_t OBJECT::Destroy() {
    if (clump) {
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        if (g_SunClump == clump) {
            g_SunClump = nullptr;
            g_SunFrame = nullptr;
        }
        if (frame && g_EnvMapFrame == frame) g_EnvMapFrame = nullptr;
        // Asks the atomic for its clump, so this has to happen while the clump still exists.
        if (g_FountainWater && RwAtomicGetClump(g_FountainWater) == clump) g_FountainWater = nullptr;
        // Walks backwards so that a removal does not make the loop skip an entry.
        for (int i = g_SunClumps.count - 1; i >= 0; --i) {
            if (g_SunClumps.data[i] == clump) g_SunClumps.RemoveAt(i);
        }
        RemovePropTarget(clump);
        // Its shadow casters go before the clump does.
        ShadowRemoveClump(clump);
        // Decals laid on the clump's atomics end before the atomics are freed.
        LevelLinkRemoveObjectDecals(clump);
        // So do the emitters and particles that follow the clump's frames.
        RwClumpForAllAtomics(clump, ReleaseEmittersCB, nullptr);
        // The callback covers the atomics' frames; the clump's own root frame may carry emitters
        // without any atomic on it.
        LevelLinkRemoveEmittersOfFrame(RwClumpGetFrame(clump));
        RwClumpDestroy(clump);
    }
    clump = nullptr;
    // The frame hierarchy is destroyed together with the clump, so this pointer is dead as well.
    frame = nullptr;
    body = nullptr;
    collidable = 0;
    visible = 0;
    // The entries were atomics of the destroyed clump. Only the count is reset here; the array's
    // storage is released by the destructor.
    emitters.count = 0;
    Log("Destroyed Object %i Type %i", listIndex, kind);
    return 1;
}

// Sets the base for HasMoved, which then reports the movement made since this call.
int32_t OBJECT::PreUpdate(float) {
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    return 1;
}

int32_t OBJECT::Update(float dt) {
    // Flags of 0 take a broken pane out of both drawing and collision tests, and its record leaves
    // the target list so it can't be hit again.
    if (target.targetKind == TARGET_KIND_GLASS && target.destroyed && kind != TARGET_KIND_GLASS) {
        RemovePropTarget(target.clump);
        SetAtomicFlagsAll(0);
    }
    if (emitters.count > 0) UpdateEmitters(dt);
    return 1;
}

// Must be paired with Unreflect. A second Reflect in a row would save the already mirrored matrix
// and lose the real one.
int32_t OBJECT::Reflect() {
    if (!frame) return 0;
    RwMatrix* m = RwFrameGetMatrix(frame);
    reflectSaved = *m;
    float surfaceHeight = 0.0f;
    if (g_CurrentWaterSurface && g_CurrentWaterSurface->frame)
        surfaceHeight = RwFrameGetMatrix(g_CurrentWaterSurface->frame)->pos.y;
    // Mirror about the horizontal plane y = -distance: y' = -y - 2 distance.
    const float distance = waterLevelOffset - surfaceHeight;
    RwMatrix mirrored = *m;
    // Negating y in all three rows turns the model upside down and also flips its handedness, so
    // triangle winding is reversed in the mirrored image.
    mirrored.right.y = -m->right.y;
    mirrored.up.y = -m->up.y;
    mirrored.at.y = -m->at.y;
    // With waterLevelOffset 0 and a surface at height 2, distance is -2, and a model at y = 5 goes
    // to -5 + 4 = -1: three below the surface instead of three above.
    mirrored.pos.y = -m->pos.y - 2.0f * distance;
    mirrored.pos.x += reflectOffset.x;
    mirrored.pos.y += reflectOffset.y;
    mirrored.pos.z += reflectOffset.z;
    *m = mirrored;
    FrameChanged(frame);
    if (scene) MoveClumpTo(clump, scene->reflectionWorld);
    return 1;
}

// Discards changes made to the frame since Reflect and puts the clump in the main world.
int32_t OBJECT::Unreflect() {
    if (!frame) return 0;
    *RwFrameGetMatrix(frame) = reflectSaved;
    FrameChanged(frame);
    if (scene) MoveClumpTo(clump, scene->world);
    return 1;
}

int32_t OBJECT::CheckVehicleHit(float) { return 1; }

namespace {

// Writes the lowest byte first whatever the machine's own order, so 0x12345678 is stored as 78 56
// 34 12.
void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}
void PutF32(uint8_t* at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(at, bits);
}
float GetF32(const uint8_t* at) {
    const uint32_t bits = GetU32(at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
void PutV3d(uint8_t* at, const RwV3d& v) {
    PutF32(at, v.x);
    PutF32(at + 4, v.y);
    PutF32(at + 8, v.z);
}
RwV3d GetV3d(const uint8_t* at) { return {GetF32(at), GetF32(at + 4), GetF32(at + 8)}; }

// The 68-byte frame record: frame number, then right, flags, up, pad, at, pad, pos, pad.
void PackFrame(uint8_t (&out)[REPLAY_FRAME_SIZE], uint32_t frameNumber, const RwMatrix& m) {
    // Clearing first leaves the pads at offsets 32, 48 and 64 as zeros. The sizes add up to 4 + 4
    // * 16 = 68 bytes.
    std::memset(out, 0, sizeof(out));
    PutU32(out, frameNumber);
    PutV3d(out + 4, m.right);
    PutU32(out + 16, m.flags);
    PutV3d(out + 20, m.up);
    PutV3d(out + 36, m.at);
    PutV3d(out + 52, m.pos);
}

// A write that stops short counts as a failure, even when WriteFile itself reports success.
bool WriteAll(HANDLE file, const void* bytes, DWORD size) {
    DWORD written = 0;
    return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// t = 0 gives from and t = 1 gives to; t is not clamped, so values outside that range overshoot.
RwV3d Toward(const RwV3d& from, const RwV3d& to, float t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
}

}  // namespace

// Reads one frame record from the file's current position. The 8-byte header that Record writes
// before it is not read here, so the caller has to have consumed it already.
int32_t OBJECT::Play(HANDLE file, int32_t, int32_t interpolate, float t) {
    if (!frame) return 0;
    uint8_t bytes[REPLAY_FRAME_SIZE];
    DWORD got = 0;
    if (!ReadFile(file, bytes, sizeof(bytes), &got, nullptr)) got = 0;
    // A short read leaves the object where it was and returns the bytes actually read, so a caller
    // recognises success by comparing with REPLAY_FRAME_SIZE.
    if (got < sizeof(bytes)) {
        Log("ERROR::REPLAY::Play: Could not read Object Frame %i", uniqueId);
        return static_cast<int32_t>(got);
    }
    RwMatrix* m = RwFrameGetMatrix(frame);
    savedMatrix = *m;
    const RwV3d right = GetV3d(bytes + 4), up = GetV3d(bytes + 20), at = GetV3d(bytes + 36), pos = GetV3d(bytes + 52);
    // The blend starts from the frame's current matrix, not from the previous record: moving from
    // 0 towards 10 with t = 0.5 gives 5, and the same record applied again gives 7.5.
    if (interpolate) {
        m->right = Toward(m->right, right, t);
        m->up = Toward(m->up, up, t);
        m->at = Toward(m->at, at, t);
        m->pos = Toward(m->pos, pos, t);
    } else {
        m->right = right;
        m->up = up;
        m->at = at;
        m->pos = pos;
    }
    FrameChanged(frame);
    return REPLAY_FRAME_SIZE;
}

// Writes 8 + 68 = 76 bytes per object and frame. The header's id and kind let a reader find the
// object to hand the frame to.
int32_t OBJECT::Record(HANDLE file, int32_t frameNumber) {
    if (!frame) return 0;
    uint8_t header[REPLAY_HEADER_SIZE];
    PutU32(header, static_cast<uint32_t>(uniqueId));
    PutU32(header + 4, static_cast<uint32_t>(kind));
    if (!WriteAll(file, header, sizeof(header))) return 0;
    uint8_t record[REPLAY_FRAME_SIZE];
    PackFrame(record, static_cast<uint32_t>(frameNumber), *RwFrameGetMatrix(frame));
    return WriteAll(file, record, sizeof(record)) ? 1 : 0;
}

int32_t OBJECT::Animate(float) { return 1; }

int32_t OBJECT::Render(void*) { return 1; }

void OBJECT::Trigger(int32_t, int32_t) {}

int32_t OBJECT::HasMoved(float threshold) {
    if (!frame) return 0;
    for (int32_t still : NEVER_MOVING_KINDS) {
        if (kind == still) return 0;
    }
    const RwMatrix* m = RwFrameGetMatrix(frame);
    // Rows are compared as well as the position, so turning on the spot counts: a quarter turn
    // shifts the tip of a unit at row by about 1.41. Movement equal to the threshold does not
    // count.
    return RowDistance(m->pos, savedMatrix.pos) > threshold || RowDistance(m->at, savedMatrix.at) > threshold ||
                   RowDistance(m->up, savedMatrix.up) > threshold ||
                   RowDistance(m->right, savedMatrix.right) > threshold
               ? 1
               : 0;
}

void OBJECT::ResetPosition() {}

void OBJECT::Respawn() {
    target.startHealth = target.maxHealth;
    target.health = target.maxHealth;
}

// A null matrix keeps the current one and scales its rows again, so two such calls with 2 give a
// factor of 4. The position is not scaled.
void OBJECT::SetMatrix(const RwMatrix* matrix, float scaleBy) {
    if (!frame) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    if (matrix) *m = *matrix;
    // Zero or NaN selects the object's own scale, which also means a caller can't ask for a scale
    // of 0.
    const float s = (scaleBy == 0.0f || std::isnan(scaleBy)) ? scale : scaleBy;
    m->right = {m->right.x * s, m->right.y * s, m->right.z * s};
    m->up = {m->up.x * s, m->up.y * s, m->up.z * s};
    m->at = {m->at.x * s, m->at.y * s, m->at.z * s};
    FrameChanged(frame);
}

// Passing 0 does nothing; it does not take the object off the list. The same holds for the update,
// render and water lists below.
void OBJECT::AddToThinkList(int32_t on) {
    OBJECT* self = this;
    if (on) thinkIndex = g_ThinkList.Add(&self);
}

void OBJECT::AddToUpdateList(int32_t on) {
    OBJECT* self = this;
    if (on) updateIndex = g_UpdateList.Add(&self);
}

void OBJECT::AddToRenderList(int32_t on) {
    OBJECT* self = this;
    if (on) renderIndex = g_RenderList.Add(&self);
}

void OBJECT::AddToWaterSurfaces(int32_t on) {
    if (!on || !g_ReflectionsEnabled || !scene || !scene->reflectionWorld) return;
    OBJECT* self = this;
    waterIndex = g_WaterSurfaces.Add(&self);
    // From here on the surface is drawn with the reflection world and no longer with the main one.
    MoveClumpTo(clump, scene->reflectionWorld);
    if (clump) AddAdditiveClump(clump);
}

namespace {

struct BoxGrowth {
    RwMatrix toClump;  // inverse of the clump frame's world matrix
    RwBBox* box;
    // True until a vertex has been seen; if it is still true after the walk, the clump had no
    // usable geometry.
    bool first;
};

RwAtomic* GrowBoxCB(RwAtomic* atomic, void* data) {
    auto* growth = static_cast<BoxGrowth*>(data);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    RwFrame* atomicFrame = RwAtomicGetFrame(atomic);
    if (!geometry || !atomicFrame || geometry->numMorphTargets < 1) return atomic;
    const RwMorphTarget* target = RwGeometryGetMorphTarget(geometry, 0);
    if (!target || !target->verts) return atomic;
    RwMatrix toClump;
    // Takes a vertex from the atomic's space to world space and then into the clump's, so parts on
    // child frames land in the same box. Only morph target 0 is measured.
    RwMatrixMultiply(&toClump, RwFrameGetWorldMatrix(atomicFrame), &growth->toClump);
    for (int i = 0; i < geometry->numVertices; ++i) {
        RwV3d p;
        RwV3dTransformPoint(&p, &target->verts[i], &toClump);
        if (growth->first) {
            growth->box->sup = p;
            growth->box->inf = p;
            growth->first = false;
            continue;
        }
        growth->box->sup = {std::fmax(growth->box->sup.x, p.x), std::fmax(growth->box->sup.y, p.y),
                            std::fmax(growth->box->sup.z, p.z)};
        growth->box->inf = {std::fmin(growth->box->inf.x, p.x), std::fmin(growth->box->inf.y, p.y),
                            std::fmin(growth->box->inf.z, p.z)};
    }
    return atomic;
}

}  // namespace

int32_t OBJECT::CreatePhysicsBox(int32_t, int32_t b, const RwV3d* scaleBy) {
    if (!clump || !frame) return 1;
    bbox.sup = {BOX_EMPTY_SUP, BOX_EMPTY_SUP, BOX_EMPTY_SUP};
    bbox.inf = {BOX_EMPTY_INF, BOX_EMPTY_INF, BOX_EMPTY_INF};
    BoxGrowth growth = {{}, &bbox, true};
    // When the matrix can't be inverted, the identity is used and the bounds come out in world
    // space.
    if (!RwMatrixInvert(&growth.toClump, RwFrameGetWorldMatrix(frame))) RwMatrixSetIdentity(&growth.toClump);
    RwClumpForAllAtomics(clump, GrowBoxCB, &growth);
    // Without vertices the box still holds its empty limits, whose difference overflows to
    // infinity, so the extents are set to 0 instead.
    if (growth.first) {
        extents[0] = extents[1] = extents[2] = 0.0f;
    } else {
        extents[0] = std::fabs(bbox.sup.x - bbox.inf.x);
        extents[1] = std::fabs(bbox.sup.y - bbox.inf.y);
        extents[2] = std::fabs(bbox.sup.z - bbox.inf.z);
    }
    // Scales only the extents and so the physics box; bbox keeps the model's true bounds.
    if (scaleBy) {
        extents[0] *= scaleBy->x;
        extents[1] *= scaleBy->y;
        extents[2] *= scaleBy->z;
    }

    bodyArg = b;
    // The box is described by half sizes: an extent of 4 becomes 2 on either side of the centre.
    const RwpV3d half = {extents[0] * 0.5f, extents[1] * 0.5f, extents[2] * 0.5f};
    RwpBoxInit(&volume, &half);
    RwpVolumeSetRestitution(&volume, PHYSICS_RESTITUTION);
    RwpVolumeSetFriction(&volume, PHYSICS_FRICTION);
    RwpMatrix identity = {};
    identity.right.x = identity.up.y = identity.at.z = 1.0f;
    RwpVolumeSetTransform(&volume, &identity);
    RwpBodyDef* def = RwpBodyDefCreate();
    body = nullptr;
    if (def) {
        // Copied by value, so the volume's shape, friction, restitution and transform all have to
        // be set before this point.
        def->volume = volume;
        if (RwpBodyDefComputeMass(def, mass, 0)) body = RwpBodyCreate(def);
        RwpBodyDefRelease(def);
    }

    RwAtomic* proxy = CreateVolumeAtomic(&volume, 1);
    if (!proxy) {
        // Without the proxy nothing would link the body to the frame, so the body is dropped and
        // the object goes on without physics.
        if (body) RwpBodyDestroy(body);
        body = nullptr;
        return 1;
    }
    SetAtomicMaterialColor(proxy, &PROXY_COLOUR);
    // Sharing the clump's frame is what ties the body bound to this atomic to the model's
    // movement.
    RwAtomicSetFrame(proxy, frame);
    if (body) RwpAtomicSetBody(proxy, body);
    RwClumpAddAtomic(clump, proxy);
    RwAtomicSetFlags(proxy, 0);
    if (body && scene && scene->universe) {
        RwpWorldAddObject(RwpUniverseGetWorld(scene->universe), body, PHYSICS_GROUP_DEFAULT, PHYSICS_ADD_FLAGS);
        // Sets bit 0, clears bit 1 and leaves the rest alone, so 0x2 becomes 0x1 and 0x6 becomes
        // 0x5.
        body->flags = (body->flags | BODY_FLAG_SET) & ~BODY_FLAG_CLEARED;
    }
    return 1;
}

void OBJECT::ScanAtomicUserData(const char* objectName) { ScanModelUserData(clump, objectName, this); }

namespace {

RwAtomic* CollectEmitterCB(RwAtomic* atomic, void* data) {
    auto* object = static_cast<OBJECT*>(data);
    if (!RwParticleAtomicHasEmitters(atomic)) return atomic;
    object->emitters.Add(&atomic);
    RwParticleEmitter* emitter = RwParticleAtomicGetEmitter(atomic);
    if (emitter) {
        // Set up first, because the test below needs emitter->tank.
        RwParticleEmitterSetupTank(emitter);
        constexpr RwUInt32 PROPERTY_TANK_ALPHA = 6;
        constexpr RwUInt32 BLEND_SRC_ALPHA = 5;
        constexpr RwUInt32 BLEND_ONE = 2;
        constexpr RwUInt8 ADDRESS_CLAMP_UV = 0x33;
        // A negative index means the emitter class has no such property, and its blending is then
        // left alone.
        if (emitter->emtClass && emitter->emtClass->table &&
            RwParticlePropertyTableGetPropertyIndex(emitter->emtClass->table, PROPERTY_TANK_ALPHA) >= 0 &&
            emitter->tank) {
            Log("Set PTank Alpha");
            if (RwPTank* tank = RwPTankAtomicGetTank(emitter->tank)) {
                tank->data.vertexAlphaBlend = 1;
                // Source times its alpha is added to what is already on screen, so overlapping
                // particles brighten and black texels leave no trace.
                tank->data.srcBlend = BLEND_SRC_ALPHA;
                tank->data.dstBlend = BLEND_ONE;
                tank->instanceFlags |= rwPTANKIFLAGALPHABLENDING;
            }
            if (emitter->texture) {
                Log("Set Tex Mode");
                // Clamping in both directions keeps the opposite edge of the texture from bleeding
                // in at a particle's border.
                emitter->texture->addressing = ADDRESS_CLAMP_UV;
            }
        }
    }
    AddSortedAtomic(atomic);
    return atomic;
}

}  // namespace

// Null means the object's own clump. Emitters of another model passed in are also stored on this
// object, so that model has to outlive their use in UpdateEmitters.
void OBJECT::CollectEmitters(RwClump* model) {
    if (!model) model = clump;
    if (model) RwClumpForAllAtomics(model, CollectEmitterCB, this);
}

void OBJECT::UpdateEmitters(float dt) {
    for (int i = 0; i < emitters.count; ++i) {
        if (emitters.data[i]) RwParticleAtomicUpdate(emitters.data[i], &dt);
    }
}

int32_t OBJECT::IsWithinDistance(const RwV3d* point, float d) const {
    if (!frame || !point) return 0;
    // The leading :: picks the free function, since the member of the same name would hide it. The
    // position is relative to the parent frame and equals the world position only for a root
    // frame.
    return ::IsWithinDistance(&const_cast<RwFrame*>(frame)->modelling.pos, point, d);
}

int32_t OBJECT::IsWithinHorizontalDistance(const RwV3d* point, float d) const {
    if (!frame || !point) return 0;
    const RwV3d& pos = frame->modelling.pos;
    // Borrowing the point's own height removes the vertical part: an object at (0, 10, 0) is 5
    // away from (3, 0, 4).
    const RwV3d flat = {pos.x, point->y, pos.z};
    return ::IsWithinDistance(&flat, point, d);
}

int32_t OBJECT::IsFacingFrame(RwFrame* other) const {
    if (!frame || !other) return 0;
    const RwV3d& mine = frame->modelling.pos;
    const RwV3d& theirs = RwFrameGetMatrix(other)->pos;
    if (!::IsWithinDistance(&mine, &theirs, FACING_RANGE)) return 0;
    // Points from the other frame to this one, so facing it gives a negative product: with this
    // object at the origin, at = (0, 0, 1) and the other at (0, 0, 4), the result is -1, which
    // passes.
    RwV3d direction = {mine.x - theirs.x, mine.y - theirs.y, mine.z - theirs.z};
    if (RwV3dNormalizeFast(&direction, &direction) == 0.0f) return 0;
    const RwV3d& at = frame->modelling.at;
    return direction.x * at.x + direction.y * at.y + direction.z * at.z < FACING_DOT ? 1 : 0;
}

// Tests only the object's origin, not its bounds, so a large model whose origin is outside the
// cone counts as out of view. Distance and walls play no part.
int32_t OBJECT::IsInCameraView() const {
    if (!frame || !scene) return 0;
    RwMatrix* world = RwFrameGetWorldMatrix(const_cast<RwFrame*>(frame));
    const RwV3d& p = world->pos;
    const float* rect = scene->mapRect;
    // The rectangle is ordered highest x, lowest x, highest z, lowest z, with its edges included.
    if (!(p.x <= rect[0] && p.x >= rect[1] && p.z <= rect[2] && p.z >= rect[3])) return 0;
    // In the free debug view the camera direction is not tested, so a position inside the map is
    // enough.
    if (LevelLinkDebugFreeView()) return 1;
    RwFrame* cameraFrame = scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (!cameraFrame) return 0;
    const RwMatrix* cam = RwFrameGetWorldMatrix(cameraFrame);
    RwV3d direction = {p.x - cam->pos.x, p.y - cam->pos.y, p.z - cam->pos.z};
    // An object exactly at the camera has no direction and counts as not in view.
    if (RwV3dNormalizeFast(&direction, &direction) == 0.0f) return 0;
    return direction.x * cam->at.x + direction.y * cam->at.y + direction.z * cam->at.z > CAMERA_VIEW_DOT ? 1 : 0;
}

int32_t IsWithinDistance(const RwV3d* a, const RwV3d* b, float d) {
    if (!a || !b) return 0;
    const RwV3d diff = {a->x - b->x, a->y - b->y, a->z - b->z};
    // The limit is inclusive: points exactly d apart are within it.
    return RwSqrt(diff.x * diff.x + diff.y * diff.y + diff.z * diff.z) <= d ? 1 : 0;
}

void DecrementObjectCount(OBJECT* object) {
    if (object && !object->counted) return;
    --g_ObjectCount;
    if (object) object->counted = 0;
}

void SetObjectsCreatedHook(ObjectsCreatedHook hook) { g_ObjectsCreatedHook = hook; }

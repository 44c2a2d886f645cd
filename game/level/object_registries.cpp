// The registry loops the scene drives every frame and the level-wide object operations.
#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/ambient_manager.h"
#include "game/level/level_link.h"
#include "game/level/light_objects.h"
#include "game/level/object.h"
#include "game/level/props/ladder.h"
#include "game/level/scene.h"

namespace {

constexpr float WATER_SELECT_RANGE = 10000.0f;

// Calls op on every enabled entry of the list; an entry the op answers 0 for is deleted
// (its destructor takes it out of every registry). Null entries are dropped where met.
template <class Op>
bool RunLoop(ObjectArray& list, Op op, bool deleteOnZero) {
    bool allKept = true;
    for (int i = 0; i < list.count;) {
        OBJECT* object = list.data[i];
        if (!object) {
            list.RemoveAt(i);
            continue;
        }
        if (!object->enabled) {
            ++i;
            continue;
        }
        const int32_t result = op(object);
        if (result == 0 && deleteOnZero) {
            allKept = false;
            delete object;
            // The entry went with the object; the next one moved into this place.
            if (i < list.count && list.data[i] == object) ++i;
            continue;
        }
        if (i < list.count && list.data[i] == object) ++i;
    }
    return allKept;
}

}  // namespace

int32_t OBJECT::PreUpdateAll(float dt) {
    return RunLoop(
               g_ThinkList, [dt](OBJECT* object) { return object->PreUpdate(dt); }, true)
               ? 1
               : 0;
}

int32_t OBJECT::UpdateAll(float dt) {
    LadderUpdatePassStart();
    RunLoop(
        g_UpdateList, [dt](OBJECT* object) { return object->frozen ? 1 : object->Update(dt); }, false);
    return 1;
}

int32_t OBJECT::RenderAll(void* arg) {
    return RunLoop(
               g_RenderList, [arg](OBJECT* object) { return object->Render(arg); }, true)
               ? 1
               : 0;
}

int32_t OBJECT::SelectWaterPlane(SCENE* scene) {
    g_CurrentWaterSurface = nullptr;
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (!cameraFrame) return 1;
    const RwV3d eye = RwFrameGetMatrix(cameraFrame)->pos;
    float best = WATER_SELECT_RANGE;
    for (int i = 0; i < g_WaterSurfaces.count; ++i) {
        OBJECT* member = g_WaterSurfaces.data[i];
        if (!member || !member->enabled || !member->clump || !member->frame || !member->visible) continue;
        const RwV3d& at = RwFrameGetMatrix(member->frame)->pos;
        const RwV3d diff = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
        const float distance = RwV3dLength(&diff);
        if (distance < best) {
            best = distance;
            g_CurrentWaterSurface = member;
            // The plane through the surface with its normal pointing down: n . p + d = 0.
            g_WaterPlane.normal = {0.0f, -1.0f, 0.0f};
            g_WaterPlane.distance = at.y;
        }
    }
    return 1;
}

void OBJECT::RespawnAll() {
    for (int i = 0; i < g_ObjectList.count; ++i) {
        if (g_ObjectList.data[i]) g_ObjectList.data[i]->Respawn();
    }
}

void OBJECT::DestroyAll() {
    DestroyLightObjects();
    // The registries and the prop targets are emptied before the objects go, so that no
    // list holds a freed object while the rest are deleted.
    g_UpdateList.Free();
    g_ThinkList.Free();
    g_RenderList.Free();
    g_WaterSurfaces.Free();
    ClearPropTargets();
    g_CurrentWaterSurface = nullptr;
    ObjectArray doomed(6);
    doomed.MoveFrom(&g_ObjectList);
    for (int i = 0; i < doomed.count; ++i) {
        Log("Objects remaining %i", doomed.count - i);
        delete doomed.data[i];
    }
    doomed.Free();
    // Objects constructed by the destructors above (none should be) go too.
    while (g_ObjectList.count > 0) {
        Log("Objects remaining %i", g_ObjectList.count);
        delete g_ObjectList.TakeAt(0);
    }
    DestroyRootModels();
    g_ObjectList.Free();
    ClearPropTargets();
    g_ObjectCount = 0;
}

void OBJECT::ClearLists() {
    g_ObjectList.Free();
    g_ThinkList.Free();
    g_UpdateList.Free();
    g_RenderList.Free();
    g_WaterSurfaces.Free();
    LevelLinkClearCreatureLists();
}

void ToggleSunObjects(SCENE* scene) {
    if (!g_SunClump) return;
    if (RwWorld* world = RwClumpGetWorld(g_SunClump)) {
        RwWorldRemoveClump(world, g_SunClump);
        for (int i = 0; i < g_SunClumps.count; ++i) {
            RwClump* clump = g_SunClumps.data[i];
            if (clump && RwClumpGetWorld(clump)) RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
        }
        g_SunHidden = 1;
    } else {
        RwWorld* main = scene ? scene->world : nullptr;
        if (main) RwWorldAddClump(main, g_SunClump);
        for (int i = 0; i < g_SunClumps.count; ++i) {
            RwClump* clump = g_SunClumps.data[i];
            if (main && clump && !RwClumpGetWorld(clump)) RwWorldAddClump(main, clump);
        }
        g_SunHidden = 0;
    }
    AmbientAdvanceSun(0.0f);
}

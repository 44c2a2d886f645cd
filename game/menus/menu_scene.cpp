/*
 * Makes and frees the scene that front-end screens draw on, either through an installed pair of
 * calls or with a plain screen camera built here. The camera, its two rasters and its frame are
 * created together and released by one helper that also copes with a half-built set. The 2D layer
 * is started on the camera last and has to be ended before the camera goes.
 */
#include "game/menus/menu_scene.h"

#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "game/level/scene.h"

SCENE* g_MenuScene = nullptr;
MenuSceneCalls g_MenuSceneCalls;

namespace {

// Clip planes of the screen camera: it draws only 2D.
constexpr float kNearClip = 0.1f;
constexpr float kFarClip = 100.0f;

void DestroyScreenCamera(RwCamera* camera) {
    if (!camera) return;
    if (camera->frameBuffer) RwRasterDestroy(camera->frameBuffer);
    if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
    camera->frameBuffer = camera->zBuffer = nullptr;
    // The frame is fetched before it is detached, because afterwards the camera no longer leads to
    // it and it could not be destroyed.
    RwFrame* frame = RwCameraGetFrame(camera);
    RwCameraSetFrame(camera, nullptr);
    if (frame) RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

}  // namespace

SCENE* CreateScreenScene() {
    if (!g_Manager) return nullptr;
    SCENE* scene = new (std::nothrow) SCENE();
    if (!scene) return nullptr;
    RwCamera* camera = RwCameraCreate();
    if (camera) {
        RwCameraSetFrame(camera, RwFrameCreate());
        camera->frameBuffer = RwRasterCreate(g_Manager->screenWidth, g_Manager->screenHeight, 0, rwRASTERTYPECAMERA);
        camera->zBuffer = RwRasterCreate(g_Manager->screenWidth, g_Manager->screenHeight, 0, rwRASTERTYPEZBUFFER);
        RwCameraSetNearClipPlane(camera, kNearClip);
        RwCameraSetFarClipPlane(camera, kFarClip);
    }
    if (!camera || !camera->frameBuffer || !camera->zBuffer) {
        DestroyScreenCamera(camera);
        delete scene;
        LogError("ERROR::MENU:Could not create the screen camera");
        return nullptr;
    }
    scene->camera = scene->camera2d = camera;
    if (!g_Manager->Activate(scene)) {
        // The 2D layer is ended first, while the camera it was being started on still exists.
        g_Manager->Term2D();
        DestroyScreenScene(scene);
        return nullptr;
    }
    return scene;
}

void DestroyScreenScene(SCENE* scene) {
    if (!scene) return;
    // camera and camera2d are the same object here, so one call frees both.
    DestroyScreenCamera(scene->camera);
    scene->camera = scene->camera2d = nullptr;
    delete scene;
}

SCENE* CreateMenuScene() {
    // Both calls must be set, and DestroyMenuScene repeats this test. The pair must not change
    // while a scene exists, or it would be freed by the wrong side.
    if (g_MenuSceneCalls.create && g_MenuSceneCalls.destroy) return g_MenuSceneCalls.create();
    return CreateScreenScene();
}

void DestroyMenuScene(SCENE* scene) {
    if (!scene) return;
    // The 2D layer drawn on this scene's camera goes with it.
    if (g_Manager) g_Manager->Term2D();
    if (g_MenuSceneCalls.create && g_MenuSceneCalls.destroy)
        g_MenuSceneCalls.destroy(scene);
    else
        DestroyScreenScene(scene);
}

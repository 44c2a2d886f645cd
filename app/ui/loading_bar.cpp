/*
 * Builds and draws a two-layer progress bar from 2D paths filled with the manager's brushes.
 * Create must succeed before Begin or Advance does anything; both return 1 without drawing while a
 * path or the owner is missing. Each of them updates percent, rebuilds the filled path through
 * SetBar and paints both layers through Draw. Begin relies on a 2D pass that is already open,
 * while Advance opens its own and presents the result. Destroy also clears the owner, which turns
 * later Begin and Advance calls into no-ops.
 */
#include "app/ui/loading_bar.h"

#include "app/game_link.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/win_main.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_2d.h"

namespace {

constexpr int kFrameBrush = 1;  // black
constexpr int kBarBrush = 2;    // red

Rw2dBrush* ManagerBrush(int index) { return g_Manager ? g_Manager->brushes[index] : nullptr; }

}  // namespace

LoadingBar::LoadingBar(SCENE* owner_) : owner(owner_), bar(nullptr), frame(nullptr), percent(0) {}

LoadingBar::~LoadingBar() { Destroy(); }

int LoadingBar::Create() {
    percent = 0;
    // Existing paths are reused, so a repeated call leaks nothing. If only one can be made, it is
    // kept until Destroy.
    if (!bar) {
        bar = Rw2dPathCreate();
    }
    if (!frame) {
        frame = Rw2dPathCreate();
    }
    if (!bar || !frame) {
        return 0;
    }
    Rw2dPathLock(frame);
    Rw2dPathEmpty(frame);
    Rw2dPathRect(frame, 0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    Rw2dPathUnlock(frame);
    return 1;
}

void LoadingBar::SetBar() {
    Rw2dPathLock(bar);
    // Emptied first so that the old rectangle does not stay in the path. At 25 percent the new one
    // is 100 pixels wide, and at 100 percent it is 400, the full kWidth.
    Rw2dPathEmpty(bar);
    Rw2dPathRect(bar, 0.0f, 0.0f, static_cast<float>(percent) * 4.0f, static_cast<float>(kHeight));
    Rw2dPathUnlock(bar);
}

// The bar is centred across the screen, its bottom edge kBottom pixels above the screen's.
void LoadingBar::Draw() {
    int screenWidth = g_Manager ? g_Manager->screenWidth : 0;
    Rw2dCTMPush();
    Rw2dCTMSetIdentity();
    // On a screen 1024 pixels wide the left edge falls at 512 - 200 = 312.
    Rw2dCTMTranslate(static_cast<float>(screenWidth / 2 - kWidth / 2), static_cast<float>(kBottom));
    // The frame goes first because the bar is painted over its left part.
    if (Rw2dBrush* brush = ManagerBrush(kFrameBrush)) {
        Rw2dPathFill(frame, brush);
    }
    if (Rw2dBrush* brush = ManagerBrush(kBarBrush)) {
        Rw2dPathFill(bar, brush);
    }
    Rw2dCTMPop();
}

int LoadingBar::Begin() {
    if (!owner || !bar || !frame) {
        return 1;
    }
    percent = 1;
    SetBar();
    Draw();
    return 1;
}

int LoadingBar::Advance(int amount) {
    if (!owner || !bar || !frame) {
        return 1;
    }
    // Clamped at both ends, so 95 plus 10 gives 100 and a negative amount cannot go below 0.
    percent += amount;
    if (percent > 100) {
        percent = 100;
    }
    if (percent < 0) {
        percent = 0;
    }
    SetBar();
    SceneLink* scene = GameLinkScene(owner);
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwRaster* target = camera ? camera->frameBuffer : nullptr;
    // Each closing call runs only if its opening call succeeded, which keeps the raster context
    // and the camera update balanced.
    if (target && RwRasterPushContext(target)) {
        if (scene->camera2d && RwCameraBeginUpdate(scene->camera2d)) {
            Draw();
            RwCameraEndUpdate(scene->camera2d);
        }
        RwRasterPopContext();
    }
    // Runs even when the drawing above was skipped; a missing camera or a failed show is only
    // logged.
    if (!camera || !RwCameraShowRaster(camera, g_AppWindow, 0)) {
        Log("Could not show raster");
    }
    return 1;
}

void LoadingBar::Destroy() {
    percent = 0;
    if (bar) {
        Rw2dPathDestroy(bar);
    }
    if (frame) {
        Rw2dPathDestroy(frame);
    }
    bar = frame = nullptr;
    owner = nullptr;
}

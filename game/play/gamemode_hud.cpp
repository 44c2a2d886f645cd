// The game mode's 3D and 2D passes, its mission titles, message lines and per-frame
// timers. The status display itself is not drawn yet: the 2D pass keeps the frame skip,
// the fade, the level-change bar and the input flush.
#include <cstdio>

#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/ui/loading_bar.h"
#include "engine/core/rw_camera.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"

namespace {

// Seconds a mission title stays.
constexpr float MISSION_TITLE_SECONDS = 5.0f;

const char* MissionTitleText(int32_t id) {
    switch (id) {
    case MISSION_TITLE_EXTRA_LIFE: return "Earned an Extra Life";
    case MISSION_TITLE_BETTER_LUCK: return "Better Luck Next Time";
    case MISSION_TITLE_THREE: return "3";
    case MISSION_TITLE_TWO: return "2";
    case MISSION_TITLE_ONE: return "1";
    case MISSION_TITLE_GO: return "GO!";
    default: return nullptr;
    }
}

}  // namespace

int GAMEMODE::PreRender(float dt) {
    if (!scene) return 1;
    scene->Render(nullptr, 1);
    if (scene->camera && RwCameraBeginUpdate(scene->camera)) {
        OBJECT::RenderAll(&dt);
        RwCameraEndUpdate(scene->camera);
    }
    return 1;
}

int GAMEMODE::Render(float dt) {
    if (skipRenderFrames) {
        skipRenderFrames = 0;
        skipRenderSecond = 1;
        return 1;
    }
    if (skipRenderSecond) {
        skipRenderFrames = skipRenderSecond = 0;
        return 1;
    }
    RwCamera* camera2d = scene ? scene->camera2d : nullptr;
    if (camera2d && RwCameraBeginUpdate(camera2d)) {
        RenderHud(dt);
        if (g_CameraManager && g_CameraManager->fadeType != FADE_NONE) g_CameraManager->RenderFade();
        if (levelChangeBar) {
            if (scene->loadingBar) scene->loadingBar->Begin();
            levelChangeBar = 0;
            levelChangeReady = 1;
        } else if (levelChangePending) {
            if (scene->loadingBar) scene->loadingBar->Begin();
            levelChangeBar = 1;
            levelChangeReady = 0;
        }
        levelChangePending = 0;
        RwCameraEndUpdate(camera2d);
    }
    if (flushInputRequest) {
        MANAGER* m = manager ? manager : g_Manager;
        if (m && m->inputManager) {
            m->inputManager->CentreMouse();
            m->inputManager->Flush();
        }
        if (player) {
            player->pitch = player->lookYaw = 0.0f;
            player->controls.flags = 0;
            player->controls.turn = 0.0f;
        }
        flushInputRequest = 0;
    }
    return 1;
}

// The status display is drawn by the HUD code still to come.
int GAMEMODE::RenderHud(float) { return 1; }

void GAMEMODE::ShowMissionText(int32_t id) {
    missionTitle.id = id;
    missionTitle.idleTime = 0.0f;
    missionTitle.time = MISSION_TITLE_SECONDS;
    if (const char* text = MissionTitleText(id))
        std::snprintf(missionTitle.text, sizeof(missionTitle.text), "%s", text);
}

void GAMEMODE::SetHudMessage(int32_t line, const char* text) {
    if (line < 0 || line >= HUD_MESSAGE_LINES) return;
    std::snprintf(hudMessage.lines[line], sizeof(hudMessage.lines[line]), "%s", text ? text : "");
}

void GAMEMODE::ShowHudMessage(float seconds) { hudMessage.time = seconds; }

void GAMEMODE::UpdateTimers(float dt) {
    if (weaponNameTime > 0.0f) weaponNameTime -= dt;
    if (projectileCamTime > 0.0f) projectileCamTime -= dt;
    ambienceTimer -= dt;
    if (hudMessage.time > 0.0f) hudMessage.time -= dt;
    if (missionTitle.time > 0.0f) missionTitle.time -= dt;
}

void GAMEMODE::UpdateTimer(float dt) {
    if (countdownRunning) countdown.Subtract(dt);
}

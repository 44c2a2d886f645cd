/*
 * Plays the intro as a chain of stages and then hands over to the start menu. The flags
 * ratingDone, logoDone, titleDone and done are set in that order, by Render when a picture's time
 * runs out or a video ends, or by Skip on a released key or mouse button. Earlier flags stay set,
 * so both methods test the latest stage first. Execute waits for done before it switches modes.
 * The video helpers here also serve the start menu.
 */
#include "game/menus/splash.h"

#include <cstdio>
#include <new>

#include "app/game_link.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/video/bink_player.h"
#include "app/win_main.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_rgba.h"
#include "game/menus/menu_codes.h"
#include "game/menus/menu_scene.h"
#include "game/menus/start_menu.h"

BW_DEFINE_TYPE(SPLASH, "SPLASH", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kSplashJoystickRepeat = 400;
constexpr int kCursorHidden = 2;
constexpr int kMenuSong = 0;
constexpr int32_t kStartMenuFlags = InteractionMode::FLAG_ACTIVE;

void ClearCamera(RwCamera* camera) {
    RwRGBA black = {0, 0, 0, 255};
    RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
}

}  // namespace

int MenuVideosOn() { return !g_Windowed && g_DetailLevel != 0 ? 1 : 0; }

// Running out of memory is reported through the mode's Error, while a file that will not open is
// only logged. Both give null, so callers must test the pointer before use; a player that is
// returned belongs to the caller, who ends it with CloseMenuVideo.
BinkPlayer* OpenMenuVideo(InteractionMode* mode, const char* file, int32_t loop, const char* allocError,
                          const char* loadError) {
    BinkPlayer* video = new (std::nothrow) BinkPlayer();
    if (!video) {
        mode->Error("%s", allocError);
        return nullptr;
    }
    char path[600];
    std::snprintf(path, sizeof(path), "%s\\%s", g_Manager ? g_Manager->videoFolder : "", file);
    if (!video->Open(path, 0, loop, 1, 1)) {
        // The videos are optional: one that is missing or damaged is skipped (the player
        // has logged why it could not be opened).
        delete video;
        Log("%s:%s %s: skipped", mode->name, loadError, path);
        return nullptr;
    }
    return video;
}

// Takes the pointer by reference and nulls it, so a second call for the same video does nothing.
void CloseMenuVideo(BinkPlayer*& video) {
    if (!video) return;
    video->Close();
    delete video;
    video = nullptr;
}

SPLASH::SPLASH(MANAGER* owner, int modeId, int modeFlags)
    : InteractionMode(owner, modeId, modeFlags),
      openingVideo(nullptr),
      logoVideo(nullptr),
      titleImage(nullptr),
      ratingImage(nullptr),
      stageTimer(0.0f),
      logoDone(0),
      titleDone(0),
      done(0),
      ratingDone(0),
      musicStarted(0) {
    std::snprintf(name, sizeof(name), "%s", "SPLASH");
    SetMenuFolder("SPLASH");
}

SPLASH::~SPLASH() { FreeMedia(); }

// Runs from Deactivate and again from the destructor, so the pointers are nulled here; that also
// makes the next OnActivate load everything afresh.
void SPLASH::FreeMedia() {
    CloseMenuVideo(openingVideo);
    CloseMenuVideo(logoVideo);
    DestroyImage2D(titleImage);
    DestroyImage2D(ratingImage);
    titleImage = ratingImage = nullptr;
    DestroyMenuScene(scene);
    scene = nullptr;
}

int SPLASH::OnActivate() {
    Log("Load Splash");
    if (manager) manager->SetCursorFlags(kCursorHidden);
    flags |= FLAG_ACTIVE;
    if (manager && manager->inputManager) manager->inputManager->SetJoystickRepeat(kSplashJoystickRepeat);
    done = logoDone = titleDone = ratingDone = musicStarted = 0;
    if (!scene) {
        scene = CreateMenuScene();
        if (!scene) return Error("OnActivate: No Scene");
    } else if (manager) {
        manager->Term2D();
        manager->Activate(scene);
    }
    // Armed for the rating screen, the first stage. Render reloads it with the title's time once
    // the rating ends.
    stageTimer = kRatingSeconds;
    char folder[300];
    std::snprintf(folder, sizeof(folder), "%s\\Menu\\Splash\\", manager ? manager->texturesFolder : "");
    // The pictures below are asked for by bare name, so the image path has to be set before them.
    RwImageSetPath(folder);
    if (!MenuVideosOn()) {
        // With the videos off the whole sequence is passed over before any media is loaded: Render
        // draws nothing and the next Execute goes on to the start menu.
        done = 1;
        return 1;
    }
    // A video that cannot be opened leaves its stage out (Render passes over an empty one).
    if (!openingVideo)
        openingVideo = OpenMenuVideo(this, "Open.bik", 0, "OnActivate: Could not allocate Opener video",
                                     "OnActivate: Could not load Opener video");
    if (!logoVideo)
        logoVideo = OpenMenuVideo(this, "Logo.bik", 0, "OnActivate: Could not allocate Logo video",
                                  "OnActivate: Could not load Logo video");
    // Unlike a video, a picture that cannot be loaded ends the activation with an error.
    if (!titleImage && !(titleImage = CreateImage2D("Splash")))
        return Error("OnActivate: Could not load image %s", folder);
    if (!ratingImage && !(ratingImage = CreateImage2D("ESRB")))
        return Error("OnActivate: Could not load image %s", folder);
    return 1;
}

int SPLASH::Deactivate() {
    flags &= ~FLAG_ACTIVE;
    FreeMedia();
    return 1;
}

void SPLASH::StartMenuMusic() {
    // Skip, Render and Execute can each get here in one showing; the guard keeps a later call from
    // stopping and restarting the song.
    if (musicStarted) return;
    musicStarted = 1;
    if (g_SoundSystem) g_SoundSystem->StopAllAndRadio();
    if (manager) manager->PlaySong(kMenuSong);
}

// One call ends one stage. During the logo video only ratingDone is set, so the first release sets
// logoDone and starts the music, a second sets titleDone, and a third, during the opening video,
// sets done.
void SPLASH::Skip() {
    if (titleDone) {
        if (openingVideo) openingVideo->Pause(1);
        done = 1;
    } else if (logoDone) {
        titleDone = 1;
    } else if (ratingDone) {
        logoDone = 1;
        if (logoVideo) logoVideo->Pause(1);
        StartMenuMusic();
    }
    // The rating screen cannot be skipped.
}

int SPLASH::OnKey(uint8_t, uint8_t state) {
    if (state == MENU_STATE_UP) Skip();
    return 0;
}

int SPLASH::OnMouse(uint8_t code, uint8_t state, float, float) {
    if ((code == MENU_MOUSE_LEFT || code == MENU_MOUSE_RIGHT) && state == MENU_STATE_UP) Skip();
    return 0;
}

int SPLASH::Execute(float) {
    if (!(flags & FLAG_ACTIVE) || !done) return MODE_RESULT_CONTINUE;
    // Without videos the logo never ended: the menu music starts here.
    StartMenuMusic();
    // An existing start menu is reused; one is created only when the global pointer is null.
    if (!g_StartMenu) g_StartMenu = new (std::nothrow) STARTMENU(manager, 0, kStartMenuFlags);
    if (!g_StartMenu) return Error("Init: Interaction mode create failed; out of memory.");
    if (!manager || !manager->SwitchMode(g_StartMenu)) return Error("Init: Interaction mode Activate failed");
    return MODE_RESULT_COMMAND;
}

int SPLASH::Render(float dt) {
    if (!(flags & FLAG_ACTIVE) || done || !MenuVideosOn()) return 1;
    SceneLink* fields = GameLinkScene(scene);
    RwCamera* camera = fields ? fields->camera2d : nullptr;
    if (!camera || !RwCameraBeginUpdate(camera)) return 1;
    if (titleDone) {
        // A missing video counts as finished: the null test comes first, so RenderFrame is not
        // called and the stage ends in this frame.
        if (!openingVideo || !openingVideo->RenderFrame()) done = 1;
    } else if (logoDone) {
        ClearCamera(camera);
        if (titleImage) DrawImage2D(titleImage, 0, 0);
        stageTimer -= dt;
        if (stageTimer <= 0.0f) titleDone = 1;
    } else if (ratingDone) {
        if (!logoVideo || !logoVideo->RenderFrame()) {
            logoDone = 1;
            StartMenuMusic();
        }
    } else {
        ClearCamera(camera);
        if (ratingImage) DrawImage2D(ratingImage, 0, 0);
        stageTimer -= dt;
        if (stageTimer <= 0.0f) {
            // The logo video between the two pictures does not touch the timer, so the title gets
            // its full 4 seconds however long the video runs.
            stageTimer = kTitleSeconds;
            ratingDone = 1;
        }
    }
    // Every stage branch falls through to here, because a successful RwCameraBeginUpdate must be
    // matched by an end.
    RwCameraEndUpdate(camera);
    return 1;
}

// The application core's view of the game layers above it. The core reads a few fields of
// the level's scene, of the object the player controls and of the running game mode: they
// are plain records here that the game's classes derive from. The calls that go upward
// are one table that the program's entry file fills; while it is empty the core behaves as
// in the front end with no game running. No game header is included below this line.
#pragma once

#include <cstdint>

class InteractionMode;
class MANAGER;
class SCENE;
struct PlayerProfile;
struct RwCamera;
struct RwFrame;

// Kind code of the player object.
constexpr int32_t OBJECT_KIND_PLAYER = 3;

// A level object: OBJECT derives from it.
struct ObjectLink {
    int32_t kind = 0;          // kind code (OBJECT_KIND_PLAYER marks the player)
    RwFrame* frame = nullptr;  // the object's frame
};

// The level container: SCENE derives from it.
struct SceneLink {
    // The game camera: its frame-buffer raster is the render target the MANAGER presents,
    // and its frame is the sound listener when the controlled object is not the player.
    RwCamera* camera = nullptr;
    // The 2D camera, sharing the game camera's frame buffer.
    RwCamera* camera2d = nullptr;
};

// The mode that plays a level: GAMEMODE derives from it beside InteractionMode.
struct GameModeLink {
    // Either flag non-zero makes the MANAGER skip presenting the frame (the first two
    // frames after a level start).
    int32_t skipRenderFrames = 0;
    int32_t skipRenderSecond = 0;
    // The object the player controls: the PLAYER, or the vehicle the player drives.
    ObjectLink* controlled = nullptr;
    // Non-zero while a panel, a death or a dialogue holds the world still.
    int32_t gamePaused = 0;
};

// The calls into the game layers. Each may be null.
struct GameLink {
    // The running game mode as a mode, or null in the front end.
    InteractionMode* (*gameMode)() = nullptr;
    // The game-mode fields of a mode that gameMode returned.
    GameModeLink* (*gameModeFields)(InteractionMode* mode) = nullptr;
    // The core's fields of a scene.
    SceneLink* (*sceneFields)(SCENE* scene) = nullptr;
    // Deletes the running game mode and clears the game's pointer to it.
    void (*deleteGameMode)() = nullptr;
    // Creates the camera manager, which reads its textures from the given folder. 1 or 0.
    int (*createCameraManager)(const char* particlesFolder) = nullptr;
    void (*destroyCameraManager)() = nullptr;
    // Creates the first mode of the run, the splash screen, for the manager.
    InteractionMode* (*createSplash)(MANAGER* manager) = nullptr;
    // Copies the running game's live state (the game mode's key and winch flags, the
    // player's weapon slots, health, lighter flag and current slot) into the profile.
    // 1 when a game mode with a player answered, 0 when there is none.
    int (*copyLiveState)(PlayerProfile* profile) = nullptr;
};

extern GameLink g_GameLink;

// The running game mode, or null (also while the table is empty).
InteractionMode* GameLinkGameMode();
// The running game mode's fields, or null.
GameModeLink* GameLinkGameModeFields();
// A scene's fields, or null for a null scene.
SceneLink* GameLinkScene(SCENE* scene);

// 1 while the scene's game-camera update is open, 0 when a scene is created. Set by the
// level code, read by the application core's render lists.
extern int g_SceneRenderActive;

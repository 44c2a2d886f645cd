// The application manager: owns everything that lives for the whole run (the engine and
// its device, the folder paths, the display drivers, the sound system, the input manager,
// the interaction-mode stack, the menu sounds and songs) and runs one frame of the top
// mode. Reached through g_Manager.
#pragma once

#include "app/log.h"
#include "app/type.h"
#include "app/video/display_driver_list.h"
#include "platform/win32/win32_types.h"

class InputManager;
class InteractionMode;
class InteractionModeList;
class SCENE;
class Cursor;
class TEXT_MANAGER;
struct Rw2dBrush;
struct RwRGBA;
struct RwTexture;
struct SoundRecord;

// Receives the mode results other than 0, 1 and 2; its result is Execute's.
using ManagerResultCallback = int (*)(int result, float dt);

class MANAGER : public Type {
public:
    int active2d;                    // 1 between Activate and Term2D
    DisplayDriver* driverList;       // the display drivers and their modes
    SelectedDriver selectedDriver;   // the requested, then the chosen driver
    SelectedMode selectedMode;       // the requested, then the chosen video mode
    int musicOn;                     // [Options] MusicOn; cleared when no sound device is found
    SoundRecord* songs[3];           // "song0.wav" to "song2.wav"
    uint8_t songCount;               // songs that loaded
    uint8_t currentSong;             // index last passed to PlaySong
    HWND window;                     // the main window
    HINSTANCE instance;              // the module instance
    char systemFolder[260];          // absolute System folder (settings, log, bindings)
    char modelsFolder[260];          // Data\Models
    char texturesFolder[260];        // Data\Textures
    char levelsFolder[260];          // Data\Levels
    char soundsFolder[260];          // Data\Sounds
    char dataFolder[260];            // Data below the root
    char videoFolder[260];           // Data\Video
    char saveFolder[260];            // Save below the root (profiles, screenshots)
    char shadersFolder[260];         // Data\Shaders
    char rootFolder[260];            // the installation folder above System
    InteractionModeList* modeStack;  // the mode stack, top at the tail
    InputManager* inputManager;      // the input devices and event queue
    SoundRecord* clickOnSound;       // menu sounds
    SoundRecord* clickOffSound;
    SoundRecord* overSound;
    Cursor* cursor;         // the one cursor slot
    Cursor* currentCursor;  // the cursor UpdateCursor draws
    int cursorFlags;        // bit 0: wrap the mouse at the screen edges; bit 1: no cursor
    ManagerResultCallback resultCallback;
    int initStarted;  // 1 once Init has begun: the destructor then shuts everything down
    int screenWidth;  // the video mode's size in pixels
    int screenHeight;
    float screenScaleX;         // screen width / 800: widget sizes are given for an 800 x 600 screen
    float screenScaleY;         // screen height / 600
    TEXT_MANAGER* textManager;  // the one way text reaches the screen; null until 2D is set up
    // The colour brushes of the 2D toolkit by index: 0 white, 1 black, 2 red, 3 green,
    // 4 blue, 5 yellow, 6 dark yellow, 7 grey, 8 dark grey, 9 translucent white,
    // 10 half-transparent black, 11 half-transparent grey, 12 brown, 13 the user brush.
    static constexpr int BRUSH_COUNT = 14;
    static constexpr int USER_BRUSH = 13;
    Rw2dBrush* brushes[BRUSH_COUNT];

    // Sets the screen size and the scales derived from it.
    void SetScreenSize(int width, int height);
    // Creates the colour brushes (the toolkit must be open); one that cannot be created
    // stays null. The user brush starts as half-transparent grey.
    void CreateBrushes();
    // Destroys the colour brushes and clears them.
    void DestroyBrushes();
    // Sets all four corners of the user brush, when it exists.
    void SetUserBrush(const RwRGBA* colour);
    void SetUserBrushColour(int r, int g, int b, int a);

    MANAGER();
    ~MANAGER() override;
    MANAGER(const MANAGER&) = delete;
    MANAGER& operator=(const MANAGER&) = delete;

    BW_DECLARE_TYPE();

    // Start-up in its fixed order; 1, or 0 after logging the step that failed.
    int Init(HWND appWindow, HINSTANCE appInstance);
    // Shutdown in its fixed order, each step logged.
    int Kill();
    void SetResultCallback(ManagerResultCallback callback);
    // One frame: input to the top mode, its step, its result, rendering. 0 ends the program.
    int Execute(float dt);
    int Render(InteractionMode* top, float dt);
    // Logs "ERROR::MANAGER:" and the message as an error line; returns 0.
    int Error(const char* format, ...) BW_PRINTF_FORMAT(2, 3);
    int SetGameVMode();
    void SetDetail(int level);
    void SaveDetail();
    void GetScreenSize(int* width, int* height);

    // Mode stack operations; each resets the joystick repeat first.
    int PushMode(InteractionMode* mode);
    int SwitchMode(InteractionMode* mode);
    int PopMode(int activateBelow);
    // Pops every mode above the bottom one (without activating) and collapses that one.
    // Returns its Collapse result, 0 with an empty stack.
    int Collapse();
    InteractionMode* TopMode();

    // Folder paths from the current directory (which must be the System folder).
    int SetPaths();
    // The engine's texture read callback: DDS files first, then the engine's own reader.
    static RwTexture* TextureReadCB(const char* name, const char* maskName);
    // The 2D layer of a scene: toolkit on its 2D camera, brushes, fonts, text manager,
    // cursor. 1 or 0. Term2D takes it down again.
    int Activate(SCENE* scene);
    int Term2D();
    int LoadCursor(int slot, SCENE* scene);
    void FreeCursor(int slot);
    // Draws the current cursor at the mouse (wrapping it at the screen edges when asked).
    int UpdateCursor();
    void SetCursorFlags(int flags);
    int LoadSongs();
    int PlaySong(int index);
    int LoadMenuSounds();
    void FreeMenuSounds();
};

extern MANAGER* g_Manager;
// Seconds of the current frame, stored by MANAGER::Execute for all game code.
extern float g_FrameDelta;
// 1 when the device has vertex and pixel shaders of version 1.1 or later.
extern int g_ShaderSupport;
// The detail level 0, 1 or 2 ([Display] Detail).
extern int g_DetailLevel;
// Front-end modes that live in globals; the front end creates them, shutdown deletes them.
extern InteractionMode* g_StartMenu;
extern InteractionMode* g_TestMenu;
extern InteractionMode* g_MissionMenu;
extern InteractionMode* g_Splash;

// The engine's texture reader that MANAGER::TextureReadCB falls back on.
extern RwTexture* (*g_FallbackTextureReader)(const char* name, const char* maskName);

// Deletes the modes held in globals (the game mode first), each with its log line. 1.
int DeleteGlobalModes();

// Registers the engine's Windows file systems: "unc" on the working folder and one per
// drive letter; the working folder's drive becomes the default. 1 or 0.
int StartFileSystems();

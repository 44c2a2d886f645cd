// The application manager: owns everything that lives for the whole run and keeps the
// interaction-mode stack. Reached through g_Manager.
#pragma once

#include "app/type.h"
#include "engine/core/rw_rgba.h"

class InputManager;
class TEXT_MANAGER;
struct Rw2dBrush;
class InteractionMode;
class InteractionModeList;

class MANAGER : public Type {
public:
    int musicOn;                     // [Options] MusicOn; cleared when no sound device is found
    char systemFolder[260];          // absolute System folder (binding files)
    char texturesFolder[260];        // absolute Textures folder
    char soundsFolder[260];          // absolute Sounds folder
    char saveFolder[260];            // absolute Save folder
    InteractionModeList* modeStack;  // the mode stack, top at the tail
    InputManager* inputManager;      // the input devices and event queue
    int screenWidth;                 // the video mode's size in pixels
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

    // Mode stack operations; each resets the joystick repeat first.
    int PushMode(InteractionMode* mode);
    int SwitchMode(InteractionMode* mode);
    int PopMode(int activateBelow);
    // Pops every mode above the bottom one (without activating) and collapses that one.
    // Returns its Collapse result, 0 with an empty stack.
    int Collapse();
    InteractionMode* TopMode();
};

extern MANAGER* g_Manager;

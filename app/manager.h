// The application manager: owns everything that lives for the whole run and keeps the
// interaction-mode stack. Reached through g_Manager.
#pragma once

#include "app/type.h"

class InputManager;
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
    float screenScaleX;  // screen width / 800: widget sizes are given for an 800 x 600 screen
    float screenScaleY;  // screen height / 600

    // Sets the screen size and the scales derived from it.
    void SetScreenSize(int width, int height);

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

// Operations shared by the full-screen front-end modes (the start menu and the developer
// start screens): the answer to a child, the mouse on the buttons, the frames of the
// loading screen, the chain into the game and the switch to a developer screen.
#pragma once

#include <cstdint>

class InteractionMode;
class LoadingBar;
class MANAGER;

// The answer of a front-end mode that has no child modes: mouse smoothing 2, gamepad
// repeat 0, "Command Processed". Returns 1.
int MenuProcessCommand(InteractionMode* mode, int childId, int code);

// The mouse on a mode's buttons: the button under the cursor takes the highlight and
// becomes the current item; with none under it the highlight goes and the item stays.
// Returns the id of the button clicked, or -1.
int32_t MenuMouseItem(InteractionMode* mode, uint8_t code, uint8_t state);

// One frame of the loading screen: stage 1 becomes 2, 2 becomes 3, 3 sets goRequest.
// Returns 1 when a stage was set (this frame shows the loading screen), else 0.
int MenuAdvanceLoading(int32_t& stage1, int32_t& stage2, int32_t& stage3, int32_t& goRequest);

// Replaces g_GameMode by a new GAMEMODE (active, reading its own input) and puts it on
// the stack: pushed over the menu (push 1) or in the menu's place (push 0). Returns 3
// (the stack changed). When the game mode cannot be created returns 0 after the error
// line; when its level does not load, the error is logged, the run marked failed and the
// menu put back on top (2), or 0 when it cannot come back.
int MenuChainToGame(InteractionMode* menu, int push);

// Makes a developer screen (manager, id 0, active), or null.
using MenuModeFactory = InteractionMode* (*)(MANAGER* manager);
// Switches the stack from the menu to the screen held in *held, made by create when
// there is none. Returns 3, or 0 after the error line.
int MenuSwitchTo(InteractionMode* menu, InteractionMode** held, MenuModeFactory create);

// The last steps of a front-end mode's release: its loading bar (when it has one) is
// destroyed and freed, its buttons are already gone; then the menu scene the widgets were
// drawn on, the mode's scene pointer and its children.
void MenuReleaseLoadingBar(LoadingBar*& bar);
void MenuReleaseScene(InteractionMode* mode);

// The common start of a front-end mode's activation: the cursor shown, the mode active,
// the input flushed and the shared menu scene (made when missing) as the mode's scene.
// 1, or 0 without a scene.
int MenuActivateScene(InteractionMode* mode);

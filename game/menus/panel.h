// PANEL: the base of the small windows a host mode opens over itself (new game, pause,
// confirm and the others). A panel never sits on the mode stack: the host creates it
// inactive, adds it to its child modes, shows and hides it with the panel's own
// OnActivate and reads the user's answer from the code its Execute returns.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"
#include "engine/core/rw_rgba.h"
#include "game/menus/menu_codes.h"

class POPUP;
struct Image2D;

class PANEL : public InteractionMode {
public:
    int32_t originX;  // top-left corner in screen pixels, set by each showing
    int32_t originY;
    int32_t cancelRequest;  // the user backed out; read and cleared by Execute
    int32_t okRequest;      // the user confirmed; read and cleared by Execute

    // The host passes its child id and flags 1 (inactive). typeName becomes the mode's
    // name (the prefix of its error lines) and its menu folder.
    PANEL(MANAGER* manager, int childId, int flags, const char* typeName);

    using InteractionMode::OnActivate;
    // Panels only clear the active flag: they are never pushed on the stack.
    int Deactivate() override;
    // Logs "Collapsing <type name>", sets the active flag.
    int Collapse() override;

    // The shared Execute body: 5 on a cancel (which wins), 4 on a confirmation, else 2.
    int PanelExecute(float dt);

    // A design length of the 800 x 600 layout in screen pixels, truncated.
    int32_t ScaleX(float design) const;
    int32_t ScaleY(float design) const;
    // A design offset from the panel origin in screen pixels.
    int32_t PixelX(float dx) const { return originX + ScaleX(dx); }
    int32_t PixelY(float dy) const { return originY + ScaleY(dy); }

protected:
    // Hiding: clears the active flag, the buttons and both requests. 1.
    int Hide();
    // The common first steps of a showing: scene, cursor shown, active, joystick repeat,
    // origin (x or y of -1 takes the default), image path "<Textures>\Menu\".
    void ShowCommon(SCENE* showScene, int32_t x, int32_t y, int32_t defaultX, int32_t defaultY);
    // A visible translucent box or image box at a design offset; null when it cannot be
    // made (it is then skipped when drawing).
    POPUP* MakeBox(float dx, float dy, float w, float h, RwRGBA fill, RwRGBA outline);
    POPUP* MakeImageBox(float dx, float dy, float w, float h, const char* textureName);
    // Deletes a box and clears the pointer.
    static void DeleteBox(POPUP*& box);
    static void RenderBox(POPUP* box);
    // Appends a text button at a design offset (size in design units); an allocation
    // failure leaves it out.
    void AddTextButton(int32_t id, float dx, float dy, float w, float h, const char* text, int32_t font, int32_t normal,
                       int32_t pressed, int32_t highlighted, int32_t centred);
    // Appends an image button at a design offset (size in design units) whose pictures are
    // "<base>-Off" (normal and pressed) and "<base>-On" (highlighted), with the menu sounds.
    void AddImageButton(int32_t id, float dx, float dy, float w, float h, const char* base);
    // The cursor position in screen pixels.
    void MousePosition(int32_t* x, int32_t* y) const;
    // Highlights the button under the cursor; with none, highlightCurrent keeps the
    // current item's highlight, otherwise nothing changes. Returns the id clicked by the
    // event, or -1.
    int32_t MouseToButton(uint8_t code, uint8_t state, int highlightCurrent);
    // Up and Down on key up move the current item within 0..count-1 with wrap-around
    // and highlight it. 1 when the key was Up or Down (consumed on both states).
    int MoveHighlight(uint8_t code, uint8_t state, int32_t count);
    // Sound repeat guard of every panel Execute.
    static void UpdateSoundGuard(float dt);
    // --- devpages ---
    // Loads the slider track "Rule" and knob "Bar" from "<Textures>\Menu\Pause\" where
    // they are absent. 0 after the error line when one cannot be loaded: the panel is then
    // left inactive.
    int LoadSliderPictures(Image2D** track, Image2D** knob);
};

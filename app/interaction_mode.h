// Base class of the game mode and of every menu and front-end screen. The MANAGER keeps
// the modes in a stack whose top receives input, runs and renders every frame; a mode's
// child modes see input first and run and render after it.
#pragma once

#include <cstdint>

#include "app/interaction_mode_child.h"
#include "app/log.h"
#include "app/type.h"
#include "app/ui/button_list.h"

class MANAGER;
class SCENE;

// Results of InteractionMode::Execute for the mode stack. Other values go to the
// MANAGER's result callback.
enum InteractionModeResult {
    MODE_RESULT_POP = 0,       // pop this mode and re-activate the one below
    MODE_RESULT_COLLAPSE = 1,  // collapse the stack to its bottom mode
    MODE_RESULT_CONTINUE = 2,  // go on
    MODE_RESULT_COMMAND = 3,   // a child's command the owner passes on to the MANAGER
    MODE_RESULT_LEAVE_GAME = 6,
};

// Screenshots taken in this run: the number of the next one (a new run starts at 0).
extern int g_ScreenShotCount;

class InteractionMode : public Type {
public:
    // Flag bits.
    static constexpr int FLAG_ACTIVE = 2;       // the mode's own handlers and operations run
    static constexpr int FLAG_READS_INPUT = 8;  // the mode polls input by itself

    SCENE* scene;                   // the scene the mode shows; set by the subclass
    InteractionModeChild children;  // the child modes, not owned
    int flags;
    MANAGER* manager;    // the owner
    int id;              // passed to the owner's ProcessCommand when the mode is a child
    char folder[1024];   // the mode's art folder (SetMenuFolder)
    ButtonList buttons;  // the mode's buttons, owned; input reaches them through it
    int selectedIndex;   // the highlighted button of a menu
    char name[64];       // the mode's type name, used in error lines

    InteractionMode(MANAGER* manager, int id, int flags);
    ~InteractionMode() override;
    InteractionMode(const InteractionMode&) = delete;
    InteractionMode& operator=(const InteractionMode&) = delete;

    BW_DECLARE_TYPE();

    virtual int OnActivate();
    virtual int Deactivate();
    // Event handlers return 1 when they consumed the event.
    virtual int OnMouse(uint8_t code, uint8_t state, float value1, float value2);
    virtual int OnKey(uint8_t code, uint8_t state);
    virtual int OnJoystick(uint8_t code, uint8_t state, float value1, float value2);
    virtual int OnOtherDevice(uint8_t code, uint8_t state, float value1, float value2);
    // Called with a child's id and result when the child's Execute did not return 2.
    virtual int ProcessCommand(int childId, int childResult);
    // Returns an InteractionModeResult or a code for the result callback.
    virtual int Execute(float dt);
    // 2D drawing, inside the frame-buffer render context; 1 to go on.
    virtual int Render(float dt);
    // 3D drawing, before the 2D pass; 1 to go on.
    virtual int PreRender(float dt);
    // Called on the bottom mode when the stack collapses to it.
    virtual int Collapse();
    virtual int Release();

    // Offers the event to the children, then to this mode's handler for the device type
    // (1 keyboard, 2 mouse, 3 game controller, 4 other). 1 when consumed.
    int HandleEvent(uint8_t type, uint8_t code, uint8_t state, float value1, float value2);
    // One frame step of this mode and then its children. Returns the result code.
    int Update(float dt);
    // Draws this mode and then its children. 1, or the first result other than 1.
    int RenderAll(float dt);
    int PreRenderAll(float dt);
    // folder = "<Textures>\Menu\<name>\".
    void SetMenuFolder(const char* menuName);
    // Writes the game camera's frame buffer as "<Save>\screen<n>.bmp", n counting up
    // from 0 in every run. Does nothing without a scene camera raster.
    void ScreenShot();
    // Text through the manager's text manager (TEXT_MANAGER::DisplayText and
    // DisplayNumber, same arguments); nothing without one.
    void DrawText(int x, int y, const char* text, int font, int colour, uint32_t textFlags, int shadow, float angle);
    void DrawNumber(int x, int y, int value, int font, int colour, uint32_t textFlags, int shadow);
    // Logs "ERROR::<type name>:<message>" as an error. Returns 0.
    int Error(const char* format, ...) BW_PRINTF_FORMAT(2, 3);

private:
    void FlushInput();
};

// STARTMENU: the front end's main menu: a looping background video, the five buttons
// New, Load, Options, Credits and Exit, the panels they open, and the chain into the
// game once a new game or a save point is confirmed.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"

class BinkPlayer;
class CREDITS;
class LoadingBar;
class LOADGAME;
class NEWGAME;
class OPTIONS;
struct Image2D;

class STARTMENU : public InteractionMode {
public:
    // Items (button ids) and the child ids of the panels they open.
    static constexpr int32_t ITEM_NEW = 0;
    static constexpr int32_t ITEM_LOAD = 1;
    static constexpr int32_t ITEM_OPTIONS = 2;
    static constexpr int32_t ITEM_CREDITS = 3;
    static constexpr int32_t ITEM_EXIT = 4;
    static constexpr int32_t kItemCount = 5;

    int32_t goRequest;           // the loading screen was shown: Execute chains to the game
    int32_t exitRequest;         // Exit was chosen
    int32_t testMenuRequest;     // F1: switch to TESTMENU (only with [Debug] "DeveloperMenus")
    int32_t missionMenuRequest;  // F2: switch to MISSIONMENU (likewise)
    int32_t loadingStage1;       // the three frames of the loading screen
    int32_t loadingStage2;
    int32_t loadingStage3;
    LoadingBar* loadingBar;  // owned
    BinkPlayer* loopVideo;   // "Loop.bik", owned
    NEWGAME* newGamePanel;   // owned child panels, child ids 0 to 3
    LOADGAME* loadGamePanel;
    OPTIONS* optionsPanel;
    CREDITS* creditsPanel;
    Image2D* loadImage;  // "Load" of the loading screen, owned
    int32_t escDown;     // an Esc press reached this menu itself (not a panel that closed)

    STARTMENU(MANAGER* manager, int id, int flags);
    ~STARTMENU() override;

    BW_DECLARE_TYPE();

    int OnActivate() override;
    int Deactivate() override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int OnKey(uint8_t code, uint8_t state) override;
    int ProcessCommand(int childId, int code) override;
    int Execute(float dt) override;
    int Render(float dt) override;
    int PreRender(float dt) override;
    int Collapse() override;
    int Release() override;

    // Shows the item's panel and hides the others; Exit asks to leave.
    void DoItem(int32_t item);
};

// The level and start point of a save point.
struct SavePointStart {
    int32_t level;
    int32_t startIndex;
};
SavePointStart SavePointToStart(int32_t savePoint);

// The shared PreRender of the front-end modes: clears the camera to black. 1.
int MenuPreRender(InteractionMode* mode, float dt);

// MISSIONMENU: a developer screen that starts any of the game's 22 missions under the
// fixed player name "Cheater", without profiles or save points. F1 switches to TESTMENU.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"

class LoadingBar;
struct Image2D;

// One mission: its button text and where the game starts.
struct MissionStart {
    const char* text;
    int32_t level;
    int32_t startIndex;
};

class MISSIONMENU : public InteractionMode {
public:
    static constexpr int32_t kMissionCount = 22;
    // Items (button ids): the missions 0..21, then Exit.
    static constexpr int32_t ITEM_EXIT = kMissionCount;
    // Missions that also set story flags of the profile.
    static constexpr int32_t MISSION_PICKUP_MOONSHINE = 4;
    static constexpr int32_t MISSION_GUN_RIDE_2 = 9;

    int32_t goRequest;        // the loading screen was shown: Execute chains to the game
    int32_t exitRequest;      // Exit was chosen
    int32_t testMenuRequest;  // F1: switch to TESTMENU
    int32_t loadingStage1;    // the three frames of the loading screen
    int32_t loadingStage2;
    int32_t loadingStage3;
    LoadingBar* loadingBar;  // owned
    Image2D* background;     // "Back", owned

    MISSIONMENU(MANAGER* manager, int id, int flags);
    ~MISSIONMENU() override;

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

    // A mission sets where the game starts and shows the loading screen; Exit asks to leave.
    void DoItem(int32_t item);

    // The mission of a button id 0..21.
    static const MissionStart& Mission(int32_t item);
};

// Makes a MISSIONMENU (manager, id 0, active), or null.
InteractionMode* CreateMissionMenu(MANAGER* manager);

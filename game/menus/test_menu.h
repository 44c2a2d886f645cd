// TESTMENU: a developer screen that starts any of twenty levels at its first start point
// in a chosen vehicle, without profiles or save points. The game runs over it and it
// comes back with its defaults when the game ends.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"

class TESTMENU : public InteractionMode {
public:
    static constexpr int32_t kLevelCount = 20;
    static constexpr int32_t kVehicleCount = 4;
    // Items (button ids): START, EXIT, the levels from 2, the vehicles from 22.
    static constexpr int32_t ITEM_START = 0;
    static constexpr int32_t ITEM_EXIT = 1;
    static constexpr int32_t ITEM_FIRST_LEVEL = 2;
    static constexpr int32_t ITEM_FIRST_VEHICLE = ITEM_FIRST_LEVEL + kLevelCount;

    int32_t goRequest;       // START: Execute chains to the game
    int32_t exitRequest;     // EXIT was chosen
    int32_t levelListFocus;  // 1: Up and Down walk the level list, 0: they toggle START and EXIT
    int32_t level;           // 0..19
    int32_t vehicle;         // 0..3

    TESTMENU(MANAGER* manager, int id, int flags);
    ~TESTMENU() override;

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

    // START and EXIT ask to start or leave; a level or vehicle is chosen and the
    // keyboard moves on to the vehicles or to START.
    void DoItem(int32_t item);
};

// Makes a TESTMENU (manager, id 0, active), or null.
InteractionMode* CreateTestMenu(MANAGER* manager);

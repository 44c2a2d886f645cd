// INFO: the in-game map viewer (child 8 of the game mode): pages through the five map
// pictures, showing only the maps the player has found.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

struct Image2D;

class INFO : public PANEL {
public:
    static constexpr int32_t ID_PREVIOUS = 5;
    static constexpr int32_t ID_NEXT = 6;
    static constexpr int32_t ID_CLOSE = 7;
    static constexpr int32_t kMapCount = 5;

    POPUP* orangeBox;
    POPUP* frameBox;
    POPUP* greyBox;
    Image2D* mapImages[kMapCount];  // "Info\Map0".."Info\Map4", owned; a missing one stays null
    int32_t currentMap;             // 0..4
    int32_t shown;                  // 1 while shown (read by the HUD)

    INFO(MANAGER* manager, int childId, int flags);
    ~INFO() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides (the buttons stay); otherwise shows at the screen's centre, on map 0. x
    // and y are not used.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    // 5 the previous found map, 6 the next, 7 closes.
    void DoItem(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // 1 when map i has been found.
    static int MapFound(int32_t i);

private:
    // Steps currentMap by step (wrapping) until it is on a found map, at most five more
    // steps.
    void Step(int32_t step);
};

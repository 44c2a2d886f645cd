// CREDITS: the start menu's credits page: one tall picture in a frame. Esc closes it.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

class CREDITS : public PANEL {
public:
    POPUP* creditsBox;  // "Credits" of "<Textures>\Menu\Credits\"
    POPUP* frameBox;

    CREDITS(MANAGER* manager, int childId, int flags);
    ~CREDITS() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides; otherwise shows at (x, y) (-1: the default place).
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;
};

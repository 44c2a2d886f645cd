// PAUSE: the in-game pause menu (child 0 of the game mode): Continue, Maps, Restart,
// Options and Quit Game; after a death "You Have Died" with the choices left.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

class PAUSE : public PANEL {
public:
    static constexpr int32_t ID_CONTINUE = 0;
    static constexpr int32_t ID_MAPS = 1;
    static constexpr int32_t ID_RESTART = 2;
    static constexpr int32_t ID_LOAD = 3;  // no button carries it
    static constexpr int32_t ID_OPTIONS = 4;
    static constexpr int32_t ID_QUIT = 5;
    static constexpr int32_t kItemCount = 6;

    int32_t died;         // the death variant
    int32_t altContinue;  // Continue answers 11 in place of 4
    int32_t optionsRequest;
    int32_t loadRequest;
    int32_t mapsRequest;
    int32_t restartRequest;
    POPUP* orangeBox;
    POPUP* frameBox;
    int32_t shown;  // 1 while the menu is shown (read by the HUD)

    PAUSE(MANAGER* manager, int childId, int flags);
    ~PAUSE() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // x and y are ignored: the menu sits at the screen centre. Showing pauses every sound.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y, int32_t diedVariant, int32_t alternative);
    void DoItem(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;
};

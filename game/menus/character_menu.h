// CHARACTERMENU: the developer page of the player's movement, two sliders on the game
// mode's player: "Speed" (its move force) and "Jump" (its jump force). Without a player
// the page is empty.
#pragma once

#include "game/menus/dev_page.h"

class PLAYER;

class CHARACTERMENU : public DEVPAGE {
public:
    enum SliderId : int32_t { SLIDER_SPEED = 0, SLIDER_JUMP = 1 };

    CHARACTERMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

    // The game mode's player, or null.
    static PLAYER* Player();

protected:
    void BuildWidgets() override;
};

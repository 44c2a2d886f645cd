// DEVMENU: the developer menu, six text buttons that each open one tuning page. The game
// mode turns its answer 10 + the chosen button's id into the page.
#pragma once

#include <cstdint>

#include "game/menus/dev_page.h"

class DEVMENU : public DEVPAGE {
public:
    // The buttons, in the order of the pages they stand for.
    enum Choice : int32_t {
        CHOICE_CHARACTER = 0,
        CHOICE_VEHICLES = 1,
        CHOICE_LEVELS = 2,
        CHOICE_AI = 3,
        CHOICE_PARTICLES = 4,
        CHOICE_WEAPONS = 5,
        kChoiceCount = 6,
    };
    // The answer of the first button; the others follow it.
    static constexpr int32_t kFirstAnswer = 10;

    int32_t choices[kChoiceCount];  // set by a click or Enter, cleared by every showing

    DEVMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

    using DEVPAGE::OnActivate;
    // Clears the choices, then shows or hides as every page does.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);

protected:
    void BuildWidgets() override;
    void DoItem(int32_t id) override;
    void OnEnter() override { DoItem(selectedIndex); }
    int PendingAnswer() override;
};

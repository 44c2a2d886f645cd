// VEHICLEMENU: the developer page of the current vehicle: the garage's eight sliders with
// the same ranges and effects, acting at once. Without a current car that has a physics
// model there is nothing to tune and the page is empty.
#pragma once

#include "game/menus/dev_page.h"

class VEHICLEMENU : public DEVPAGE {
public:
    VEHICLEMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

protected:
    void BuildWidgets() override;
};

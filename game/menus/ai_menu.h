// AIMENU: the developer page of the creatures' behaviour. It has no controls yet: it shows
// nothing and answers only Esc and Enter.
#pragma once

#include "game/menus/dev_page.h"

class AIMENU : public DEVPAGE {
public:
    AIMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

protected:
    void BuildWidgets() override {}
    int32_t FirstItem() const override { return -1; }
};

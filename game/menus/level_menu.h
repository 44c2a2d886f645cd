// LEVELMENU: the developer page of the sky: the red, green and blue of the scene's clip
// colour (0..1 of full strength) and its cloud speed. Nothing is written to a file.
#pragma once

#include "game/menus/dev_page.h"

class LEVELMENU : public DEVPAGE {
public:
    enum SliderId : int32_t { SLIDER_RED = 0, SLIDER_GREEN = 1, SLIDER_BLUE = 2, SLIDER_CLOUD_SPEED = 3 };

    LEVELMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

protected:
    void BuildWidgets() override;
};

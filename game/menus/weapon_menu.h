// WEAPONMENU: the developer page of one row of the weapon table: the row of the weapon in
// the player's hands (row 0 while the player drives), fixed when the page is shown so that
// a weapon switch cannot move the edits to a row the page does not show. Fourteen sliders
// act on the row at once (the whole-number fields take the value truncated). Hiding writes
// the weapon table, but only when a slider moved: a round trip through the file would
// otherwise round its values.
#pragma once

#include <cstdint>

#include "game/menus/dev_page.h"

class WEAPONMENU : public DEVPAGE {
public:
    static constexpr int32_t ID_NAME = 0;
    static constexpr int32_t kSliderCount = 14;  // ids 1..14

    int32_t row;     // the weapon row shown and edited
    int32_t edited;  // a slider moved since the table was last written

    WEAPONMENU(MANAGER* manager, int childId, int flags);

    BW_DECLARE_TYPE();

    // The player's current weapon slot while the player is the controlled object, else 0.
    static int32_t CurrentRow();

protected:
    void OnHide() override;
    void BuildWidgets() override;
};

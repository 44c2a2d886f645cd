/*
 * A click or Enter ends in DoItem, which only marks the button in choices. The next
 * DEVPAGE::Execute collects the mark through PendingAnswer and returns it as the page's answer, so
 * input and answer are separate steps.
 */
#include "game/menus/dev_menu.h"

BW_DEFINE_TYPE(DEVMENU, "DEVMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr const char* kChoiceLabels[DEVMENU::kChoiceCount] = {"Character", "Vehicles",  "Levels",
                                                              "AI",        "Particles", "Weapons"};
constexpr int32_t kButtonWidth = 298;
constexpr int32_t kButtonHeight = 44;
constexpr int32_t kButtonX = 5;
constexpr int32_t kButtonY = 5;
constexpr int32_t kButtonStep = 40;

}  // namespace

DEVMENU::DEVMENU(MANAGER* owner, int childId, int modeFlags)
    : DEVPAGE(owner, childId, modeFlags, "DEVMENU"), choices{} {}

int DEVMENU::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    for (int32_t& choice : choices)
        choice = 0;
    return DEVPAGE::OnActivate(on, showScene, x, y);
}

void DEVMENU::BuildWidgets() {
    for (int32_t id = 0; id < kChoiceCount; ++id)
        AddPageButton(id, kButtonX, kButtonY + kButtonStep * id, kButtonWidth, kButtonHeight, kChoiceLabels[id],
                      MENU_COLOUR_WHITE, MENU_NO_OUTLINE);
}

void DEVMENU::DoItem(int32_t id) {
    if (id >= 0 && id < kChoiceCount) choices[id] = 1;
}

int DEVMENU::PendingAnswer() {
    for (int32_t id = 0; id < kChoiceCount; ++id) {
        if (!choices[id]) continue;
        // Clearing the whole array means one answer per collection, the lowest id winning: with 1
        // and 3 both marked the answer is 10 + 1 = 11 and 3 is dropped.
        for (int32_t& choice : choices)
            choice = 0;
        return kFirstAnswer + id;
    }
    return 0;
}

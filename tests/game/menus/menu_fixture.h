// Shared set-up of the panel tests: the drawing set-up of the menu tests (an engine on
// an 800 x 600 screen, the manager's folders in a temporary tree, the log captured and
// the menus' globals put back), with the panel under test owned by the fixture and
// destroyed before the engine closes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "menu_screen.h"

template <class Panel>
class PanelTest : public MenuScreenTest {
protected:
    PanelTest(int childId) : owner(new Panel(&manager, childId, 1)), panel(*owner) {}
    void TearDown() override {
        owner.reset();
        MenuScreenTest::TearDown();
    }

    std::unique_ptr<Panel> owner;
    Panel& panel;
};

// A key pressed and released.
template <class Mode>
void Tap(Mode& mode, uint8_t code) {
    mode.OnKey(code, 1);
    mode.OnKey(code, 2);
}

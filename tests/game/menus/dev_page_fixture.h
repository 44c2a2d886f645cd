// Shared set-up of the developer page tests: the panel set-up with the slider pictures
// "Rule" and "Bar" in the pause-menu folder and a bare game mode as g_GameMode.
#pragma once

#include <gtest/gtest.h>

#include "app/ui/t_slider.h"
#include "game/play/gamemode.h"
#include "menu_fixture.h"

template <class Page>
class DevPageTest : public PanelTest<Page> {
protected:
    explicit DevPageTest(int childId) : PanelTest<Page>(childId) {}
    void SetUp() override {
        PanelTest<Page>::SetUp();
        if (this->IsSkipped()) return;
        this->tree.MakeDir("Textures/Menu/Pause");
        this->Picture("Textures/Menu/Pause/Rule.bmp", 0x808080, 216, 8);
        this->Picture("Textures/Menu/Pause/Bar.bmp", 0xFFFF00, 8, 16);
        g_GameMode = new GAMEMODE(&this->manager, 0, 10);
    }
    void Show() { ASSERT_EQ(this->panel.OnActivate(1, &this->screen, 0, 0), 1); }
    void Hide() { EXPECT_EQ(this->panel.OnActivate(0, &this->screen, 0, 0), 1); }
    TSlider* Slider(int32_t id) { return static_cast<TSlider*>(this->panel.buttons.FindById(id)); }
    // Moves a slider as a drag does: the knob goes to the value and the callback runs.
    void Move(int32_t id, float value) {
        TSlider* s = Slider(id);
        ASSERT_NE(s, nullptr) << "slider " << id;
        s->SetValue(value);
        s->callback(s->userValue, value);
    }
};

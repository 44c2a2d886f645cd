/*
 * Exercises the garage panel against a real CAR whose physics model belongs to the fixture.
 * Opening the panel reads the car's values into sliders, and moving a slider writes straight back
 * to the car or its model, so the tests compare the two sides after each action. Some values are
 * rescaled on the way, which the worked numbers below cover. The remaining tests check key
 * handling, a current vehicle that cannot be tuned, and a picture that fails to load.
 */
#include "game/menus/garage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ui/button.h"
#include "app/ui/t_slider.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "menu_fixture.h"
#include "platform/physics/rwp_car.h"

namespace {

// The garage over a game mode whose current vehicle is a car with a physics model of its
// own (a bare model: the setters write its definition), a boat, or nothing.
class GarageTest : public PanelTest<GARAGE> {
protected:
    GarageTest() : PanelTest(12) {}
    void SetUp() override {
        PanelTest::SetUp();
        // A skipped base set-up ends here with car_ still null, which is why TearDown tests it.
        if (IsSkipped()) return;
        tree.MakeDir("Textures/Menu/Pause");
        Picture("Textures/Menu/Pause/Rule.bmp", 0x808080, 216, 8);
        Picture("Textures/Menu/Pause/Bar.bmp", 0xFFFF00, 8, 16);
        g_GameMode = new GAMEMODE(&manager, 0, 10);
        car_ = new CAR(&screen);
        // The model gets its definition before the car gets the model, so the car never points at
        // a model without one.
        model_.def = &def_;
        model_.rollControl = 2.0f;
        car_->physicsCar = &model_;
        car_->acceleration = 0.5f;
        car_->brakeStrength = 2.0f;
        car_->aeroDrag = 0.03f;
        // Slot 0 together with index 0 makes this the current vehicle. The tests swap vehicles by
        // changing the slot alone.
        g_GameMode->vehicles[0] = car_;
        g_GameMode->vehicleIndex = 0;
    }
    // The order matters: the panel goes first, then the game mode's slot is cleared so it keeps no
    // pointer to the deleted car. The physics model is detached before the delete because it is a
    // member of this fixture, not a heap object the car could free. The base tear-down comes last.
    void TearDown() override {
        if (car_) {
            owner.reset();  // the panel goes before the vehicle it tunes
            if (g_GameMode) g_GameMode->vehicles[0] = nullptr;
            car_->physicsCar = nullptr;
            delete car_;
            car_ = nullptr;
        }
        PanelTest::TearDown();
    }
    void Show() { ASSERT_EQ(panel.OnActivate(1, &screen, 0, 0), 1); }
    // The cast is unchecked, so pass only slider ids; ID_DONE and ID_CANCEL are not sliders. An
    // unknown id gives null.
    TSlider* Slider(int32_t id) { return static_cast<TSlider*>(panel.buttons.FindById(id)); }

    CAR* car_ = nullptr;
    RwpCarDef def_{};
    RwpCar model_{};
};

TEST_F(GarageTest, ShowsCentredWithTheCarsValuesAndSlidersActAtOnce) {
    Show();
    EXPECT_EQ(panel.originX, 200);
    EXPECT_EQ(panel.originY, 25);
    ASSERT_EQ(panel.buttons.count, GARAGE::kItemCount);
    EXPECT_EQ(panel.selectedIndex, 0);
    EXPECT_FLOAT_EQ(Slider(0)->value, 0.5f);
    EXPECT_FLOAT_EQ(Slider(1)->value, 2.0f);
    // With the set-up's roll control of 2.0 this is 1 - 2.0 x 0.05 = 0.9.
    EXPECT_FLOAT_EQ(Slider(5)->value, 0.9f) << "1 - roll control x 0.05";
    EXPECT_FLOAT_EQ(Slider(6)->value, 0.3f) << "drag shown ten times larger";
    struct Case {
        int32_t slider;
        float value;
        // A pointer to member lets one loop check different CAR fields.
        float CAR::*field;  // null: the model's roll control
        float expected;
    } cases[] = {
        {5, 1.0f, nullptr, 0.0f},          {5, 0.05f, nullptr, 19.0f},           {6, 0.5f, &CAR::aeroDrag, 0.05f},
        {7, 0.2f, &CAR::dragForce, 0.02f}, {1, 4.0f, &CAR::brakeStrength, 4.0f}, {2, 30.0f, &CAR::steerSpeed, 30.0f},
    };
    // The setters undo the display scaling. Roll control is (1 - value) / 0.05, so 1.0 gives 0 and
    // 0.05 gives 0.95 / 0.05 = 19. The two drag sliders are divided by ten, so 0.5 gives 0.05,
    // while brake and steering pass through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider);
        TSlider* s = Slider(c.slider);
        ASSERT_NE(s, nullptr);
        // Only the callback runs here; the knob itself is not moved.
        s->callback(s->userValue, c.value);
        EXPECT_NEAR(c.field ? car_->*c.field : model_.rollControl, c.expected, 1e-5f);
    }
    // Cancel closes and keeps the changes; the next showing reads them back.
    Tap(panel, MENU_KEY_ESC);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    panel.OnActivate(0, &screen, 0, 0);
    EXPECT_EQ(panel.buttons.count, 0);
    EXPECT_NEAR(car_->aeroDrag, 0.05f, 1e-5f);
    Show();
    EXPECT_NEAR(Slider(6)->value, 0.5f, 1e-5f);
}

TEST_F(GarageTest, KeysMoveTheHighlightAndOnlySlidersTakeLeftAndRight) {
    Show();
    EXPECT_EQ(panel.OnKey(MENU_KEY_UP, MENU_STATE_UP), 1);
    EXPECT_EQ(panel.selectedIndex, GARAGE::ID_CANCEL) << "Up from slider 0";
    Tap(panel, MENU_KEY_DOWN);
    EXPECT_EQ(panel.selectedIndex, 0) << "Down from Cancel";
    const float before = Slider(0)->value;
    Tap(panel, MENU_KEY_RIGHT);
    EXPECT_GT(Slider(0)->value, before);
    EXPECT_GT(car_->acceleration, 0.5f) << "the car follows the slider";
    // Puts the highlight straight on a button. Left is still consumed there, as the 1 shows, but
    // yields no result.
    panel.selectedIndex = GARAGE::ID_DONE;
    EXPECT_EQ(panel.OnKey(MENU_KEY_LEFT, MENU_STATE_DOWN), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "the arrows do not press a button";
    // Esc and Enter act on the release.
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, MENU_STATE_DOWN), 0);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, MENU_STATE_UP), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    EXPECT_EQ(panel.OnKey(57, MENU_STATE_DOWN), 0);
}

TEST_F(GarageTest, WithoutATunableCarOnlyTheButtonsAreShown) {
    SWAMPBOAT boat(&screen);
    // The same panel is shown and hidden twice, once with no vehicle and once with a boat. With no
    // sliders the highlight starts on Done, and Down alternates between the two buttons.
    for (VEHICLE* current : {static_cast<VEHICLE*>(nullptr), static_cast<VEHICLE*>(&boat)}) {
        g_GameMode->vehicles[0] = current;
        Show();
        EXPECT_EQ(panel.buttons.count, 2);
        EXPECT_EQ(panel.selectedIndex, GARAGE::ID_DONE);
        Tap(panel, MENU_KEY_DOWN);
        EXPECT_EQ(panel.selectedIndex, GARAGE::ID_CANCEL);
        Tap(panel, MENU_KEY_DOWN);
        EXPECT_EQ(panel.selectedIndex, GARAGE::ID_DONE);
        Tap(panel, MENU_KEY_ENTER);
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
        panel.OnActivate(0, &screen, 0, 0);
    }
    // The boat lives on this test's stack and is gone before TearDown runs, so the slot must not
    // keep its address. The fixture's car is still deleted through car_.
    g_GameMode->vehicles[0] = nullptr;
}

TEST_F(GarageTest, AMissingSliderPictureIsAnError) {
    // Set-up wrote both pictures, so removing one leaves Rule.bmp in place: a single missing
    // picture is enough to make the activation fail and leave no buttons behind.
    std::filesystem::remove(tree.Path("Textures/Menu/Pause/Bar.bmp"));
    EXPECT_EQ(panel.OnActivate(1, &screen, 0, 0), 0);
    EXPECT_GE(FindLine("ERROR::GARAGE:OnActivate: Could not load image "), 0);
    EXPECT_EQ(panel.buttons.count, 0);
}

}  // namespace

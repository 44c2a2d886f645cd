// The weapon page: the row of the weapon in the player's hands (row 0 while driving), fixed
// for as long as the page is shown, its fourteen sliders, and the weapon table written only
// after a slider moved.
#include "game/menus/weapon_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/ui/t_button.h"
#include "dev_page_fixture.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// Two rows of the table as a hand-edited file has them: "Damage=2.9" would come back as
// "2.00" from a rewrite.
const char* const kWeaponsDat = "[Weapon0]\nName=fists\nDamage=2.9\n[Weapon3]\nName=shotgun\nHasTracer=0\n";

class WeaponMenuTest : public DevPageTest<WEAPONMENU> {
protected:
    WeaponMenuTest() : DevPageTest(PANEL_DEV_WEAPON) {}
    void SetUp() override {
        DevPageTest::SetUp();
        if (IsSkipped()) return;
        SetFolder(manager.modelsFolder, "Models");
        tree.MakeDir("Models/Weapons");
        tree.WriteFile("Models/Weapons/weapons.dat", kWeaponsDat);
        std::strcpy(g_WeaponDefs[0].Name, "fists");
        std::strcpy(g_WeaponDefs[3].Name, "shotgun");
        std::strcpy(g_WeaponDefs[5].Name, "rifle");
        g_WeaponDefs[3].NumClips = 4;
        g_WeaponDefs[3].Damage = 2.0f;
        player_ = new PLAYER(&screen);
        player_->currentSlot = 3;
        car_ = new CAR(&screen);
        g_GameMode->player = player_;
        g_GameMode->controlled = player_;
    }
    void TearDown() override {
        owner.reset();
        if (g_GameMode) {
            g_GameMode->player = nullptr;
            g_GameMode->controlled = nullptr;
        }
        delete car_;
        delete player_;
        DevPageTest::TearDown();
    }
    std::string Title() { return static_cast<TButton*>(panel.buttons.FindById(WEAPONMENU::ID_NAME))->text; }
    std::string File() const { return tree.ReadFile("Models/Weapons/weapons.dat"); }

    PLAYER* player_ = nullptr;
    CAR* car_ = nullptr;
    ScopedValue<decltype(g_WeaponDefs)> rows_{g_WeaponDefs};
    ScopedValue<int32_t> edited_{g_WeaponTableEdited};
};

TEST_F(WeaponMenuTest, OnFootTheHeldRowStaysTheRowEditedAfterASwitch) {
    Show();
    EXPECT_GE(FindLine("currentweap 3"), 0);
    ASSERT_EQ(panel.buttons.count, 1 + WEAPONMENU::kSliderCount);
    EXPECT_EQ(Title(), "#3  shotgun");
    EXPECT_FLOAT_EQ(Slider(1)->value, 4.0f);
    EXPECT_EQ(Slider(14)->y, 490);
    // A weapon switch while the page is shown: the edits stay on the row shown.
    player_->currentSlot = 5;
    struct Case {
        int32_t slider;
        float value;
    } cases[] = {{3, 1.9f}, {1, 7.8f}, {14, 2.5f}, {10, 150.0f}};
    for (const Case& c : cases)
        Move(c.slider, c.value);
    EXPECT_EQ(g_WeaponDefs[3].HasTracer, 1) << "whole-number fields are truncated";
    EXPECT_EQ(g_WeaponDefs[3].NumClips, 7);
    EXPECT_FLOAT_EQ(g_WeaponDefs[3].Damage, 2.5f);
    EXPECT_FLOAT_EQ(g_WeaponDefs[3].ShootDistance, 150.0f);
    EXPECT_EQ(g_WeaponDefs[5].HasTracer, 0) << "the row in the hands now is not the one shown";
    EXPECT_EQ(g_WeaponTableEdited, 1) << "the weapon in the hands takes its row again";
}

TEST_F(WeaponMenuTest, WhileDrivingRowZeroIsShownAndEdited) {
    g_GameMode->controlled = car_;
    Show();
    EXPECT_GE(FindLine("currentweap 0"), 0);
    EXPECT_EQ(Title(), "#0  fists");
    Move(3, 1.0f);
    EXPECT_EQ(g_WeaponDefs[0].HasTracer, 1);
    EXPECT_EQ(g_WeaponDefs[3].HasTracer, 0);
}

TEST_F(WeaponMenuTest, HidingWritesTheTableOnlyAfterASliderMoved) {
    Show();
    Hide();
    EXPECT_EQ(File(), kWeaponsDat) << "opening the page must not round the tuning";
    Show();
    Move(14, 3.0f);
    Hide();
    const std::string written = File();
    EXPECT_NE(written.find("[Weapon31]"), std::string::npos) << "every row";
    EXPECT_NE(written.find("Damage=3.00"), std::string::npos);
    tree.WriteFile("Models/Weapons/weapons.dat", kWeaponsDat);
    Show();
    Hide();
    EXPECT_EQ(File(), kWeaponsDat) << "written once per change";
}

}  // namespace

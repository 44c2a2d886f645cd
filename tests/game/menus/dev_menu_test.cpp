// The developer menu and how the game mode opens and closes the developer pages: action
// 101 shows the menu, its answers 10..15 open a page, Esc closes the menu, and any page's
// answer closes every page.
#include "game/menus/dev_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/t_button.h"
#include "dev_page_fixture.h"
#include "game/menus/ai_menu.h"
#include "game/menus/level_menu.h"
#include "game/play/action_ids.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"

namespace {

class DevMenuTest : public DevPageTest<DEVMENU> {
protected:
    DevMenuTest() : DevPageTest(PANEL_DEV_MENU) {}
};

TEST_F(DevMenuTest, SixButtonsAtTheTopLeftAnswerTenPlusTheirId) {
    Show();
    EXPECT_EQ(panel.originX, 0);
    EXPECT_EQ(panel.originY, 0);
    ASSERT_EQ(panel.buttons.count, DEVMENU::kChoiceCount);
    const char* labels[] = {"Character", "Vehicles", "Levels", "AI", "Particles", "Weapons"};
    for (int32_t id = 0; id < DEVMENU::kChoiceCount; ++id) {
        SCOPED_TRACE(labels[id]);
        auto* b = static_cast<TButton*>(panel.buttons.FindById(id));
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->text, labels[id]);
        EXPECT_EQ(b->x, 5);
        EXPECT_EQ(b->y, 5 + 40 * id) << "offsets in screen pixels, not scaled";
    }
    EXPECT_EQ(panel.selectedIndex, 0);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
    // Down twice and Enter: "Levels".
    Tap(panel, MENU_KEY_DOWN);
    Tap(panel, MENU_KEY_DOWN);
    Tap(panel, MENU_KEY_ENTER);
    EXPECT_EQ(panel.Execute(0.0f), DEVMENU::kFirstAnswer + DEVMENU::CHOICE_LEVELS);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "the choice is answered once";
    // Up from the first button wraps to the last.
    panel.selectedIndex = 0;
    Tap(panel, MENU_KEY_UP);
    EXPECT_EQ(panel.selectedIndex, DEVMENU::CHOICE_WEAPONS);
    // A choice left over is forgotten by the next showing; Esc backs out.
    panel.choices[DEVMENU::CHOICE_AI] = 1;
    Show();
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, MENU_STATE_DOWN), 1) << "the game must not see the Esc";
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, MENU_STATE_UP), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    Hide();
    EXPECT_EQ(panel.buttons.count, 0);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, MENU_STATE_UP), 0) << "a hidden page takes no keys";
}

TEST_F(DevMenuTest, AMissingSliderPictureIsAnError) {
    std::filesystem::remove(tree.Path("Textures/Menu/Pause/Rule.bmp"));
    EXPECT_EQ(panel.OnActivate(1, &screen, 0, 0), 0);
    EXPECT_GE(FindLine("ERROR::DEVMENU:OnActivate: Could not load image "), 0);
    EXPECT_EQ(panel.buttons.count, 0);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "left inactive";
}

// The game mode with every developer page created through the program's link, as its
// level start does.
class DevPagesInGameTest : public DevMenuTest {
protected:
    void SetUp() override {
        DevMenuTest::SetUp();
        if (IsSkipped()) return;
        g_PlayLink.createPanel = CreateDeveloperPage;
        g_PlayLink.showPanel = [](InteractionMode* page, int32_t id, int32_t on, SCENE* s, int32_t) {
            return ShowDeveloperPage(page, id, on, s);
        };
        mode_ = g_GameMode;
        mode_->scene = &screen;
        // The game's actions reach their handlers only while something is controlled.
        walker_ = std::make_unique<PLAYER>(&screen);
        mode_->controlled = walker_.get();
        for (const Slot& slot : Slots()) {
            InteractionMode*& field = mode_->*slot.field;
            field = CreateDeveloperPage(&manager, slot.id);
            ASSERT_NE(field, nullptr) << slot.id;
            EXPECT_EQ(field->id, slot.id);
            mode_->children.Add(field);
        }
    }
    void TearDown() override {
        if (mode_) {
            mode_->children.Clear();
            for (const Slot& slot : Slots()) {
                delete (mode_->*slot.field);
                mode_->*slot.field = nullptr;
            }
            mode_->scene = nullptr;
            mode_->controlled = nullptr;
        }
        walker_.reset();
        DevMenuTest::TearDown();
    }
    struct Slot {
        int32_t id;
        InteractionMode* GAMEMODE::*field;
    };
    static std::vector<Slot> Slots() {
        return {{PANEL_DEV_MENU, &GAMEMODE::devMenu},        {PANEL_DEV_CHARACTER, &GAMEMODE::characterMenu},
                {PANEL_DEV_VEHICLE, &GAMEMODE::vehicleMenu}, {PANEL_DEV_LEVEL, &GAMEMODE::levelMenu},
                {PANEL_DEV_AI, &GAMEMODE::aiMenu},           {PANEL_DEV_PARTICLE, &GAMEMODE::particleMenu},
                {PANEL_DEV_WEAPON, &GAMEMODE::weaponMenu}};
    }
    // The pages shown, by child id.
    std::string Shown() const {
        std::string ids;
        for (const Slot& slot : Slots())
            if (static_cast<DEVPAGE*>(mode_->*slot.field)->shown) ids += std::to_string(slot.id) + " ";
        return ids;
    }
    // One frame of the game mode's child panels: their answers reach ProcessCommand.
    void RunChildren() { mode_->children.Update(mode_, 0.0f); }
    void Action(int32_t action) {
        KeymapResult record{action, 1.0f, 0.0f};
        mode_->OnAction(&record, MENU_STATE_UP, 1.0f, 0.0f);
    }

    GAMEMODE* mode_ = nullptr;
    std::unique_ptr<PLAYER> walker_;
    ScopedValue<PlayLink> playLink_{g_PlayLink};
};

TEST_F(DevPagesInGameTest, ActionOneHundredAndOneOpensTheMenuAndItsAnswerThePage) {
    Action(ACTION_DEV_MENU);
    EXPECT_EQ(Shown(), "1 ");
    EXPECT_NE(mode_->devMenu->flags & InteractionMode::FLAG_ACTIVE, 0);
    // "AI" chosen with the keys: the menu closes and the page opens, highlighting nothing.
    Tap(*mode_->devMenu, MENU_KEY_UP);
    Tap(*mode_->devMenu, MENU_KEY_UP);
    Tap(*mode_->devMenu, MENU_KEY_UP);
    Tap(*mode_->devMenu, MENU_KEY_ENTER);
    RunChildren();
    EXPECT_EQ(Shown(), "16 ");
    EXPECT_EQ(mode_->aiMenu->selectedIndex, -1);
    // Each answer of the menu opens its page.
    const int32_t pages[] = {PANEL_DEV_CHARACTER, PANEL_DEV_VEHICLE,  PANEL_DEV_LEVEL,
                             PANEL_DEV_AI,        PANEL_DEV_PARTICLE, PANEL_DEV_WEAPON};
    for (int32_t k = 0; k < DEVMENU::kChoiceCount; ++k) {
        SCOPED_TRACE(k);
        mode_->ProcessCommand(PANEL_DEV_AI, PANEL_RESULT_CANCEL);
        Action(ACTION_DEV_MENU);
        mode_->ProcessCommand(PANEL_DEV_MENU, DEVMENU::kFirstAnswer + k);
        EXPECT_EQ(Shown(), std::to_string(pages[k]) + " ");
    }
}

TEST_F(DevPagesInGameTest, EscClosesTheMenuAndAPagesAnswerClosesEveryPage) {
    Action(ACTION_DEV_MENU);
    Tap(*mode_->devMenu, MENU_KEY_ESC);
    RunChildren();
    EXPECT_EQ(Shown(), "") << "the menu's own Esc closes it";
    // A page closed with Esc closes every page, the menu shown beside it too.
    Action(ACTION_DEV_MENU);
    mode_->ProcessCommand(PANEL_DEV_MENU, DEVMENU::kFirstAnswer + DEVMENU::CHOICE_LEVELS);
    Action(ACTION_DEV_MENU);
    EXPECT_EQ(Shown(), "1 15 ");
    Tap(*mode_->levelMenu, MENU_KEY_ESC);
    RunChildren();
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(mode_->levelMenu->buttons.count, 0);
}

}  // namespace

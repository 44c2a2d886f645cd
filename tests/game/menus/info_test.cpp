/*
 * Checks the map panel, which lets the player step through the maps marked as found in g_Profile.
 * Each test sets the mapFound flags, shows the panel and sends it keys, then looks at the current
 * map and its image. A map needs both its flag and a loaded picture to be drawn, and the tests
 * take away one or the other.
 */
#include "game/menus/info.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/rw_raster.h"
#include "menu_fixture.h"

namespace {

class InfoTest : public PanelTest<INFO> {
protected:
    InfoTest() : PanelTest(8) {}
    void SetUp() override {
        PanelTest::SetUp();
        if (IsSkipped()) return;
        tree.MakeDir("Textures/Menu/Info");
        // Map 4 gets no picture on purpose, for the case of a map that is found but cannot be
        // drawn.
        for (int i = 0; i < INFO::kMapCount; ++i)
            if (i != 4) Picture("Textures/Menu/Info/Map" + std::to_string(i) + ".bmp", 0x102030u * (i + 1), 64, 64);
        // The profile is a global, so maps found in an earlier test must not carry over.
        ResetProfile(&g_Profile);
    }
    void Show() { ASSERT_EQ(panel.OnActivate(1, &screen, -1, 0), 1); }
    // The map drawn now: the current one when it is found and loaded, else -1.
    int Shown() const {
        return INFO::MapFound(panel.currentMap) && panel.mapImages[panel.currentMap] ? panel.currentMap : -1;
    }
    // Only the answer to the release is checked; the press is sent first to complete the stroke.
    void Press(uint8_t key) {
        panel.OnKey(key, 1);
        EXPECT_EQ(panel.OnKey(key, 2), 1) << int(key);
    }
};

TEST_F(InfoTest, OnlyFoundMapsAreShown) {
    g_Profile.mapFound[2] = 1;
    Show();
    EXPECT_GE(FindLine("INFO Activated"), 0);
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(panel.buttons.count, 3);
    EXPECT_EQ(panel.originX, 200) << "the fixed place, whatever x says";
    EXPECT_EQ(Shown(), -1) << "it starts on map 0, not found";
    Press(MENU_KEY_RIGHT);
    EXPECT_EQ(Shown(), 2);
    // With a single found map, stepping in any direction comes back to it.
    for (MenuKey key : {MENU_KEY_RIGHT, MENU_KEY_LEFT, MENU_KEY_UP, MENU_KEY_DOWN}) {
        Press(key);
        EXPECT_EQ(Shown(), 2) << int(key);
    }
    // Drawing needs a current raster, so the camera's frame buffer is pushed for the call and
    // popped afterwards.
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();

    // With no map found, stepping shows nothing.
    g_Profile.mapFound[2] = 0;
    Show();
    Press(MENU_KEY_LEFT);
    EXPECT_EQ(Shown(), -1);
    // A found map whose picture is missing draws nothing.
    g_Profile.mapFound[4] = 1;
    Show();
    Press(MENU_KEY_LEFT);
    EXPECT_EQ(panel.currentMap, 4);
    EXPECT_EQ(panel.mapImages[4], nullptr);
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
}

TEST_F(InfoTest, IEscEnterAndSpaceClose) {
    for (uint8_t key : {uint8_t(23), uint8_t(MENU_KEY_ESC), uint8_t(MENU_KEY_ENTER), uint8_t(57)}) {
        Show();
        EXPECT_EQ(panel.OnKey(key, 1), 0) << int(key);
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "the key acts on its release";
        EXPECT_EQ(panel.OnKey(key, 2), 1);
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK) << int(key);
    }
    EXPECT_EQ(panel.OnKey(30, 2), 0) << "other keys go on";
    panel.OnActivate(0, &screen, -1, 0);
    EXPECT_EQ(panel.shown, 0);
    EXPECT_EQ(panel.buttons.count, 3) << "hiding keeps the buttons";
    // Key 23 closed the panel above; once hidden, the panel no longer takes it.
    EXPECT_EQ(panel.OnKey(23, 2), 0);
}

}  // namespace

/*
 * Exercises the OPTIONS panel outside its key bindings: reading settings, the Video and Audio
 * pages, Help and moving the highlight. A showing reads the settings file and brings the values
 * into range; DoItem changes them in memory; Execute after Close writes them out, while Esc leaves
 * without writing the settings file. The view distance goes its own way, straight to the scene's
 * far clip and then to the level file. Tests look at the panel's fields, at the shared values it
 * changes and at the text of the files in the temporary tree.
 */
#include "game/menus/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "engine/core/rw_raster.h"
#include "options_fixture.h"
#include "platform/win32/win32_testing.h"

namespace {

TEST_F(OptionsTest, MissingKeysShowDefaultsAndOutOfRangeValuesAreBroughtIntoRange) {
    // Set before Show, because the panel derives its resolution line from the mode number while it
    // is being shown.
    manager.selectedMode.number = 3;
    Show();
    EXPECT_GE(FindLine("OPTIONS Activated"), 0);
    EXPECT_EQ(panel.foliage, 1);
    EXPECT_EQ(panel.particles, 2);
    EXPECT_EQ(panel.colourDepth, 32);
    EXPECT_EQ(panel.resolutionIndex, 0) << "a mode below 5 shows the first line";
    EXPECT_EQ(gParticleDensity, 1.0f);
    EXPECT_EQ(panel.page, OPTIONS::PAGE_VIDEO);
    EXPECT_EQ(panel.selectedIndex, OPTIONS::ID_CLOSE);
    const int32_t built = panel.buttons.count;
    // The terms are the groups of widgets, 56 together. Widgets of the hidden pages are counted
    // too, since they are built at the showing and merely disabled.
    EXPECT_EQ(built, 4 + 2 + 8 + 1 + 3 + 2 + 2 + 2 + 2 + 9 + 9 + 11 + 1);
    Show();
    EXPECT_EQ(panel.buttons.count, built) << "a second showing keeps one set of widgets";

    const struct {
        const char* display;
        int32_t mode, foliage, particles, depth, resolution;
    } cases[] = {
        {"Particles=7\nDepth=24\nFoliage=5\n", 20, 1, 2, 32, 7},
        {"Particles=-1\nDepth=16\nFoliage=0\n", 6, 0, 0, 16, 1},
        {"Particles=1\nDepth=abc\n", 12, 1, 1, 32, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        // The file is replaced and not added to, so a key a case leaves out is really missing. The
        // third case must therefore show foliage 1 again after the 0 of the second.
        tree.WriteFile("System/Brackwell.ini", std::string("[Display]\n") + c.display);
        manager.selectedMode.number = c.mode;
        Show();
        EXPECT_EQ(panel.foliage, c.foliage);
        EXPECT_EQ(panel.particles, c.particles);
        EXPECT_EQ(panel.colourDepth, c.depth);
        EXPECT_EQ(panel.resolutionIndex, c.resolution);
        // The density is half the particle level: 0, 0.5 or 1 for the levels 0, 1 and 2.
        EXPECT_EQ(gParticleDensity, 0.5f * static_cast<float>(c.particles));
    }
}

TEST_F(OptionsTest, CloseWritesTheDisplaySettingsInOrderAndEscWritesNone) {
    // A mode below 5 shows as the first line, which is why closing writes Mode=5 further down and
    // not 3.
    manager.selectedMode.number = 3;
    Show();
    panel.DoItem(OPTIONS::ID_PARTICLES_OFF + 1);
    panel.DoItem(OPTIONS::ID_DEPTH_16);
    panel.DoItem(OPTIONS::ID_FOLIAGE_OFF);
    // The volumes are set on the sound system, not on a slider, and closing takes them from there.
    sound_.soundVolume = 0.25f;
    sound_.musicVolume = 0.5f;
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    EXPECT_EQ(Ini(), "[Options]\nMouse=50\n") << "Esc writes nothing";
    EXPECT_FALSE(tree.Exists("System/Key.dat"));

    // The panel is not shown again after Esc, so the choices made above are still in its fields
    // and Close can write them.
    panel.DoItem(OPTIONS::ID_CLOSE);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    const std::string ini = Ini();
    // The offsets of the keys in the text serve to check the order in which they were written.
    const size_t mode = ini.find("Mode=5"), depth = ini.find("Depth=16"), particles = ini.find("Particles=1"),
                 foliage = ini.find("Foliage=0");
    ASSERT_NE(mode, std::string::npos) << ini;
    EXPECT_LT(mode, depth) << ini;
    EXPECT_LT(depth, particles) << ini;
    EXPECT_LT(particles, foliage) << ini;
    EXPECT_NE(ini.find("SoundVolume=0.2500"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MusicVolume=0.5000"), std::string::npos) << ini;
    EXPECT_EQ(screen.foliageOn, 0) << "the flora follows at once";
    EXPECT_EQ(gParticleDensity, 0.5f);
    EXPECT_TRUE(tree.Exists("System/Key.dat"));
}

TEST_F(OptionsTest, ResolutionLinesShowTheNoticeAndAreAbsentInAGame) {
    Show();
    EXPECT_TRUE(Enabled(OPTIONS::ID_FIRST_RESOLUTION));
    // The third line, index 2, stands for mode 5 + 2 = 7, the number written on closing.
    panel.DoItem(OPTIONS::ID_FIRST_RESOLUTION + 2);
    EXPECT_EQ(panel.resolutionChanged, 1);
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
    panel.DoItem(OPTIONS::ID_CLOSE);
    panel.Execute(0.0f);
    EXPECT_NE(Ini().find("Mode=7"), std::string::npos);

    // A game mode in the global is what makes the panel treat this as a running game. The
    // fixture's teardown deletes it.
    g_GameMode = new GAMEMODE(&manager, 0, 10);
    manager.selectedMode.number = 9;
    // Shown again because the panel looks for a running game and reads the mode number at a
    // showing.
    Show();
    EXPECT_EQ(panel.resolutionChanged, 0) << "the notice starts hidden at every showing";
    for (int32_t k = 0; k < OPTIONS::kResolutionCount; ++k)
        EXPECT_FALSE(Enabled(OPTIONS::ID_FIRST_RESOLUTION + k)) << k;
    panel.DoItem(OPTIONS::ID_CLOSE);
    panel.Execute(0.0f);
    EXPECT_NE(Ini().find("Mode=9"), std::string::npos) << "the current mode is written back";
}

TEST_F(OptionsTest, ViewDistanceFollowsADragAndReachesTheLevelFileOnceItEnds) {
    Show();
    TSlider* slider = Slider(OPTIONS::ID_VIEW_DISTANCE);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value, 300.0f);
    // Holding the flag by hand imitates a drag, and the slider's callback is called directly with
    // the panel's address as its context.
    slider->flags |= Button::FLAG_HELD;
    OPTIONS::ViewDistanceChanged(reinterpret_cast<uintptr_t>(&panel), 4000.0f);
    EXPECT_EQ(screen.farClip, 4000.0f) << "the far clip follows at once";
    panel.Execute(0.0f);
    EXPECT_EQ(tree.ReadFile("Level.dat"), "[General]\nClip=300\n") << "no write while the drag goes on";
    // Letting go is not enough by itself; the next step sees that the flag is gone and writes the
    // file.
    slider->flags &= ~Button::FLAG_HELD;
    panel.Execute(0.0f);
    EXPECT_NE(tree.ReadFile("Level.dat").find("Clip=4000"), std::string::npos) << "one write when it ends";

    // Default on the Video page writes 2000 at once, even when the panel is then left with Esc.
    panel.DoItem(OPTIONS::ID_PARTICLES_OFF);
    // Particles were just set to 0, so the 2 checked below comes from Default. No Execute runs
    // before the level file is read, which shows that the write is immediate.
    panel.DoItem(OPTIONS::ID_DEFAULT);
    EXPECT_NE(tree.ReadFile("Level.dat").find("Clip=2000"), std::string::npos);
    EXPECT_EQ(slider->value, 2000.0f);
    EXPECT_EQ(panel.particles, 2);
    EXPECT_EQ(panel.resolutionChanged, 0);
    Tap(panel, MENU_KEY_ESC);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    EXPECT_NE(tree.ReadFile("Level.dat").find("Clip=2000"), std::string::npos);

    // The front end's scene has no level file: nothing is written anywhere.
    screen.levelDatPath[0] = '\0';
    Show();
    // With an empty path the far clip must still follow the slider, although there is no file to
    // write.
    OPTIONS::ViewDistanceChanged(reinterpret_cast<uintptr_t>(&panel), 500.0f);
    panel.Execute(0.0f);
    EXPECT_EQ(screen.farClip, 500.0f);
}

TEST_F(OptionsTest, UpWalksDownThroughTheIdsAndWrapsToFive) {
    Show();
    std::vector<int32_t> seen;
    // The highlight starts on Close, 25, and moves one id down at each release, so entry i is 24 -
    // i as far as 0 at entry 24. The next step goes to 5 and the last to 4, which is why 27 steps
    // are needed.
    for (int i = 0; i < 27; ++i) {
        EXPECT_EQ(panel.OnKey(MENU_KEY_UP, 1), 1);
        panel.OnKey(MENU_KEY_UP, 2);
        seen.push_back(panel.selectedIndex);
    }
    EXPECT_EQ(seen.front(), 24);
    EXPECT_EQ(seen[24], 0);
    EXPECT_EQ(seen[25], 5);
    EXPECT_EQ(seen[26], 4);
    Show();
    Tap(panel, MENU_KEY_DOWN);
    // From 25 this reaches 26, a place the walk with Up did not visit.
    EXPECT_EQ(panel.selectedIndex, 26) << "Down from Close walks on without wrapping";
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 2), 0) << "no key presses the highlighted widget";
}

TEST_F(OptionsTest, PagesShowTheirOwnWidgetsAndHelpKeepsThePage) {
    Show();
    EXPECT_TRUE(Enabled(OPTIONS::ID_VIEW_DISTANCE));
    EXPECT_FALSE(Enabled(OPTIONS::ID_SOUND_VOLUME));
    EXPECT_FALSE(Enabled(OPTIONS::ID_FIRST_KEY_ROW));
    panel.DoItem(OPTIONS::ID_AUDIO);
    EXPECT_TRUE(Enabled(OPTIONS::ID_SOUND_VOLUME));
    EXPECT_TRUE(Enabled(OPTIONS::ID_MUSIC_VOLUME));
    EXPECT_FALSE(Enabled(OPTIONS::ID_VIEW_DISTANCE));
    EXPECT_FALSE(Enabled(OPTIONS::ID_FIRST_RESOLUTION));
    // Values away from the defaults, so that the slider positions below show Default at work.
    sound_.soundVolume = sound_.musicVolume = 0.1f;
    panel.DoItem(OPTIONS::ID_DEFAULT);
    EXPECT_EQ(Slider(OPTIONS::ID_SOUND_VOLUME)->value, 1.0f);
    EXPECT_EQ(Slider(OPTIONS::ID_MUSIC_VOLUME)->value, 0.45f);

    // Help opens the manual in the installation folder with the shell; the page stays.
    tree.WriteFile("Marrowfield Manual.doc", "manual");
    // Stands in for the program the shell would start: it writes its first argument, the path to
    // be opened, to a file the test can read.
    tree.WriteFile("open.sh", "#!/bin/sh\necho \"$1\" > \"" + tree.Path("opened.txt") + "\"\n");
    // The script must be executable by its owner, or the shell layer could not run it.
    ASSERT_EQ(chmod(tree.Path("open.sh").c_str(), 0700), 0);
    std::snprintf(manager.rootFolder, sizeof(manager.rootFolder), "%s", WindowsPath(tree.Path("")).c_str());
    Win32TestSetShellOpenProgram(tree.Path("open.sh").c_str());
    panel.DoItem(OPTIONS::ID_HELP);
    // The script runs as a program of its own, so reading opened.txt without waiting could come
    // too early.
    Win32TestWaitShellPrograms();
    Win32TestSetShellOpenProgram(nullptr);
    EXPECT_NE(tree.ReadFile("opened.txt").find("Marrowfield Manual.doc"), std::string::npos);
    EXPECT_EQ(panel.page, OPTIONS::PAGE_AUDIO);
    // A missing manual is only noted.
    std::remove(tree.Path("Marrowfield Manual.doc").c_str());
    panel.DoItem(OPTIONS::ID_HELP);
    EXPECT_GE(FindLine("OPTIONS: Could not open Marrowfield Manual.doc"), 0);
    EXPECT_EQ(panel.page, OPTIONS::PAGE_AUDIO);
}

TEST_F(OptionsTest, AMissingSliderPictureFailsTheShowing) {
    // Set-up wrote this picture, so it is taken away before the first showing tries to load it.
    std::remove(tree.Path("Textures/Menu/Pause/Bar.bmp").c_str());
    EXPECT_EQ(panel.OnActivate(1, &screen, -1, -1), 0);
    EXPECT_GE(FindLine("ERROR::OPTIONS:OnActivate: Could not load image "), 0);
    EXPECT_EQ(panel.buttons.count, 0) << "no widgets";
    // A step after the failed showing must be harmless and answer that nothing was chosen.
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
}

TEST_F(OptionsTest, HidingDropsTheWidgetsAndCollapseKeepsThePanelActive) {
    Show();
    // The first argument 0 hides the panel. It answers 1 for success, just as a showing does.
    EXPECT_EQ(panel.OnActivate(0, &screen, -1, -1), 1);
    EXPECT_EQ(panel.buttons.count, 0);
    EXPECT_EQ(panel.shown, 0);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 0) << "a hidden panel takes no keys";
    // Collapse answers 1 and logs its line even while the panel is hidden.
    EXPECT_EQ(panel.Collapse(), 1);
    EXPECT_GE(FindLine("Collapsing OPTIONS"), 0);
}

}  // namespace

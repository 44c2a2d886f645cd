// Set-up of the options panel tests: the panel test screen with the slider pictures, a
// settings file, a level file on the scene, the key mapper on its defaults with the
// binding files in the tree's System folder, and a sound system without a device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/input/keymapper.h"
#include "app/settings.h"
#include "app/sound/sound_system.h"
#include "app/ui/t_button.h"
#include "app/ui/t_slider.h"
#include "game/effects/effect_system.h"
#include "game/menus/options.h"
#include "menu_fixture.h"

// Replaces several of the program's globals with members of the fixture. Derived tests call Show
// themselves, which lets them change the settings or the mode number first.
class OptionsTest : public PanelTest<OPTIONS> {
protected:
    OptionsTest() : PanelTest(11) {}
    void SetUp() override {
        PanelTest::SetUp();
        if (IsSkipped()) return;
        // The old values are kept before anything below overwrites them; teardown depends on this
        // order.
        std::memcpy(savedIni_, g_IniPath, sizeof(savedIni_));
        savedKeymapper_ = g_Keymapper;
        savedSound_ = g_SoundSystem;
        savedDensity_ = gParticleDensity;
        tree.MakeDir("Textures/Menu/Pause");
        tree.MakeDir("System");
        // Both pictures have to exist before Show, because a showing fails when a slider picture
        // cannot be loaded.
        Picture("Textures/Menu/Pause/Rule.bmp", 0x808080, 216, 8);
        Picture("Textures/Menu/Pause/Bar.bmp", 0xFFFF00, 8, 16);
        // The file has no display keys, so a first showing falls back on the defaults.
        tree.WriteFile("System/Brackwell.ini", "[Options]\nMouse=50\n");
        std::snprintf(g_IniPath, sizeof(g_IniPath), "%s", WindowsPath(tree.Path("System/Brackwell.ini")).c_str());
        std::snprintf(manager.systemFolder, sizeof(manager.systemFolder), "%s",
                      WindowsPath(tree.Path("System")).c_str());
        tree.WriteFile("Level.dat", "[General]\nClip=300\n");
        std::snprintf(screen.levelDatPath, sizeof(screen.levelDatPath), "%s",
                      WindowsPath(tree.Path("Level.dat")).c_str());
        // Agrees with the Clip value in the level file, so the view distance slider starts at 300.
        screen.farClip = 300.0f;
        keymapper_.SetAllDefaults();
        g_Keymapper = &keymapper_;
        g_SoundSystem = &sound_;
        // Mode 5 is the first resolution line; the index on the panel is the mode number less 5.
        manager.selectedMode.number = 5;
        g_DetailLevel = 2;  // the far clip as asked (detail 0 halves it)
    }
    void TearDown() override {
        // After a skipped set-up the saved members still hold their initial zeros and nulls, and
        // restoring those would wipe the real globals.
        if (!IsSkipped()) {
            std::memcpy(g_IniPath, savedIni_, sizeof(savedIni_));
            // The mapper and sound system installed in set-up die with the fixture, so the globals
            // must stop pointing at them here.
            g_Keymapper = savedKeymapper_;
            g_SoundSystem = savedSound_;
            gParticleDensity = savedDensity_;
        }
        PanelTest::TearDown();
    }
    void Show() { ASSERT_EQ(panel.OnActivate(1, &screen, -1, -1), 1); }
    std::string Ini() const { return tree.ReadFile("System/Brackwell.ini"); }
    std::string Label(int32_t id) {
        TButton* button = static_cast<TButton*>(panel.buttons.FindById(id));
        return button ? button->text : "<none>";
    }
    // A widget that does not exist counts as disabled.
    bool Enabled(int32_t id) {
        Button* button = panel.buttons.FindById(id);
        return button && button->enabled;
    }
    // Null when no widget has the id. The id must be that of a slider, as the cast is unchecked.
    TSlider* Slider(int32_t id) { return static_cast<TSlider*>(panel.buttons.FindById(id)); }

    Keymapper keymapper_;
    SoundSystem sound_;

private:
    char savedIni_[sizeof(g_IniPath)] = {};
    Keymapper* savedKeymapper_ = nullptr;
    SoundSystem* savedSound_ = nullptr;
    float savedDensity_ = 1.0f;
};

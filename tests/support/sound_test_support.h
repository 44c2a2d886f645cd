// Test helpers for the sound system: a temporary Sounds folder with small WAV files, a
// MANAGER that points at it, a settings file, and frames built by hand.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/manager.h"
#include "app/settings.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "platform/win32/win32.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"

// Sets the manager's Sounds folder and music switch.
inline bool SetManagerSound(MANAGER* manager, const std::string& folder, int musicOn) {
    std::snprintf(manager->soundsFolder, sizeof(manager->soundsFolder), "%s", folder.c_str());
    manager->musicOn = musicOn;
    return true;
}

// A root frame with the given own (modelling) and world positions; no engine needed.
struct TestFrame {
    RwFrame frame{};
    TestFrame(RwV3d own, RwV3d world) {
        frame.root = &frame;
        frame.modelling.right = {1, 0, 0};
        frame.modelling.up = {0, 1, 0};
        frame.modelling.at = {0, 0, 1};
        frame.ltm = frame.modelling;
        frame.modelling.pos = own;
        frame.ltm.pos = world;
    }
    RwFrame* get() { return &frame; }
};

// A sound tree in the log's temporary folder, a manager pointing at it and the settings
// file beside it. Music is off unless asked for.
class SoundFixture {
public:
    explicit SoundFixture(int musicOn = 0) {
        root_ = log_.folder();
        sounds_ = root_ + "/Sounds";
        for (const char* sub : {"", "/Car", "/Car/chevy", "/Menu", "/Weapons", "/Stations"})
            std::filesystem::create_directories(sounds_ + sub);
        g_Manager = &manager_;
        ready_ = SetManagerSound(&manager_, WindowsPath(sounds_), musicOn);
        std::snprintf(g_IniPath, sizeof(g_IniPath), "%s", WindowsPath(root_ + "/Brackwell.ini").c_str());
    }
    SoundFixture(const SoundFixture&) = delete;
    SoundFixture& operator=(const SoundFixture&) = delete;

    bool ready() const { return ready_; }
    // A tone of the given length at <Sounds>/<relative>.
    void Tone(const std::string& relative, double seconds = 5.0) const {
        std::filesystem::create_directories(std::filesystem::path(sounds_ + "/" + relative).parent_path());
        WriteWav(sounds_ + "/" + relative, 8000, 1, ::Tone(8000, seconds));
    }
    const std::string& sounds() const { return sounds_; }
    const std::string& root() const { return root_; }
    LogCapture& log() { return log_; }
    static HWND Window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150)); }

private:
    LogCapture log_;
    std::string root_, sounds_;
    MANAGER manager_;
    ScopedValue<MANAGER*> savedManager_{g_Manager};
    ScopedValue<decltype(g_IniPath)> savedIni_{g_IniPath};
    bool ready_ = false;
};

#define REQUIRE_SOUND_FIXTURE(f) \
    if (!(f).ready()) GTEST_SKIP() << "the manager has no Sounds folder or music switch yet"

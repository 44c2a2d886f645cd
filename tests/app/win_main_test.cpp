#include "app/win_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_device.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/dsound/dsound.h"
#include "engine/d3d9/camera_fixture.h"
#include "support/game_stub.h"
#include "support/program_run.h"
#include "support/system_folder.h"
#include "support/wav_writer.h"

namespace {

// What the scripted first mode saw during one run of the program.
struct RunRecord {
    std::vector<float> deltas;              // dt of each step
    std::vector<std::pair<int, int>> keys;  // key code and state of each key event
    int renders = 0;                        // 3D passes (PreRender calls)
    int (*script)(int step) = nullptr;      // the step's result; 2 goes on
    std::vector<int> presents;              // the device's Present calls at each step
    int songs = -1;                         // songs the manager loaded, seen at the first step
    bool menuSounds = false;                // all three menu sounds loaded
};

RunRecord g_run;

// The program's first mode in these tests: owns a camera on the screen as its scene,
// clears it every frame and follows the test's script.
class ScriptedMode : public InteractionMode {
public:
    explicit ScriptedMode(MANAGER* owner) : InteractionMode(owner, 0, 2) {
        camera_ = DriverTestCamera(owner->screenWidth, owner->screenHeight, 0.1f);
        scene_.camera = camera_;
        scene = &scene_;
    }
    ~ScriptedMode() override { DriverTestCameraDestroy(camera_); }
    int OnKey(uint8_t code, uint8_t state) override {
        g_run.keys.emplace_back(code, state);
        return 1;
    }
    int Execute(float dt) override {
        g_run.deltas.push_back(dt);
        g_run.presents.push_back(D3D9TestCallCount(RwD3D9Globals.device, "Present"));
        const int step = static_cast<int>(g_run.deltas.size());
        if (step == 1) {
            g_run.songs = g_Manager->songCount;
            g_run.menuSounds = g_Manager->clickOnSound && g_Manager->clickOffSound && g_Manager->overSound;
        }
        if (step == 2) DInputTestKeyDown(DIK_SPACE);
        if (step == 3) ScreenShot();
        return g_run.script ? g_run.script(step) : 2;
    }
    int PreRender(float) override {
        ++g_run.renders;
        RwRGBA green = {0, 160, 0, 255};
        if (RwCameraBeginUpdate(camera_)) {
            RwCameraClear(camera_, &green, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
            RwCameraEndUpdate(camera_);
        }
        return 1;
    }

private:
    RwCamera* camera_;
    SCENE scene_;
};

// A data tree with System, Data and the settings the test gives, the current folder in
// System, and the game link's first mode set to the scripted one.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_run = RunRecord();
        saved_ = g_GameLink;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        g_GameLink.createSplash = [](MANAGER* owner) -> InteractionMode* { return new ScriptedMode(owner); };
        DInputTestReset();
        tree().MakeDir("Data/Textures");
        // A song and the menu sounds, as the data tree holds them.
        const std::vector<int16_t> tone(2205, 1000);
        tree().MakeDir("Data/Sounds/Stations");
        tree().MakeDir("Data/Sounds/Menu");
        WriteWav(tree().Path("Data/Sounds/Stations/song0.wav"), 22050, 1, tone);
        for (const char* name : {"Click-On.wav", "Click-Off.wav", "Over.smx"})
            WriteWav(tree().Path(std::string("Data/Sounds/Menu/") + name), 22050, 1, tone);
    }
    void TearDown() override {
        g_GameLink = saved_;
        DirectSoundSetFailCreate(0);
        DInputTestReset();
        // The program registers the texture module for the process; the other tests of
        // this binary start engines without it.
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }

    const TempTree& tree() const { return system_.tree(); }
    void WriteSettings(const std::string& text) const { tree().WriteFile("System/Brackwell.ini", text); }
    std::vector<std::string> LogLines() const { return system_.Lines("Brackwell.log"); }
    int Run() { return RunProgramInProcess(); }
    static int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
        return FindLogLine(lines, text, from);
    }

    SystemFolder system_;
    GameLink saved_;
};

TEST_F(ProgramRun, StartsRunsTheFirstModeAtThePacedRateAndShutsDownInOrder) {
    g_run.script = [](int step) { return step < 6 ? 2 : 0; };
    ASSERT_EQ(Run(), 0);

    // Six steps, each at least 1/60 s after the one before; input reached the mode.
    ASSERT_EQ(g_run.deltas.size(), 6u);
    for (float dt : g_run.deltas)
        EXPECT_GE(dt, 0.016666668f);
    EXPECT_EQ(g_run.renders, 5) << "the step that ends the mode renders nothing";
    if (g_run.songs >= 0 && Find(LogLines(), "**Sounds disabled") < 0) {
        EXPECT_EQ(g_run.songs, 1) << "the one song of the data tree";
        EXPECT_TRUE(g_run.menuSounds);
    }
    ASSERT_FALSE(g_run.keys.empty());
    EXPECT_EQ(g_run.keys.front(), std::make_pair(static_cast<int>(DIK_SPACE), 1));

    const std::vector<std::string> log = LogLines();
    int at = 0;
    for (const char* line : {"Starting Framework test",
                             "Application Window Created",
                             "****MANAGER Starting Init****",
                             "MANAGER::Init:Driver System Initialized",
                             "Set Display Mode #",
                             "MANAGER:Init: Created Engine",
                             "MANAGER::Init: Menu Manager Activated",
                             "MANAGER::Init: Menu Created",
                             "****MANAGER Init Finished****",
                             "Starting Message Loop",
                             "Screen Shot ",
                             "Exit Called",
                             "*****Closing Down*****",
                             "*******************************   manager kill",
                             "Destroy Game Objects",
                             "Delete Splash",
                             "Clear Stack",
                             "Destroy Cameras",
                             "Destroy Input",
                             "Destroy Sound System",
                             "Destroyed Driver List",
                             "Engine Stopped",
                             "Engine Closed",
                             "Engine Term",
                             "Killed All file systems",
                             "Manager Destroyed"}) {
        const int found = Find(log, line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line;
        if (found >= 0) at = found + 1;
    }
    EXPECT_EQ(Find(log, "ERROR"), -1);

    // The screenshot is a readable BMP of the screen in the Save folder.
    std::vector<uint8_t> bmp;
    for (int i = 0; i < 100 && bmp.empty(); ++i)
        bmp = ReadBytes(tree().Path("Save/screen" + std::to_string(i) + ".bmp"));
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    const int32_t width = bmp[18] | bmp[19] << 8 | bmp[20] << 16 | bmp[21] << 24;
    EXPECT_EQ(width, 800);
}

TEST_F(ProgramRun, ClosingTheWindowEndsTheProgram) {
    g_run.script = [](int step) {
        if (step == 3) PostMessageA(g_AppWindow, WM_CLOSE, 0, 0);
        return 2;
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_GE(g_run.deltas.size(), 3u);
    EXPECT_LE(g_run.deltas.size(), 5u) << "the loop ends on the quit message";
    EXPECT_GE(Find(LogLines(), "Manager Destroyed"), 0);
}

TEST_F(ProgramRun, ARunWithoutSoundKeepsTheSavedVolumes) {
    WriteSettings("[Options]\nSoundVolume=0.2500\nMusicVolume=0.7500\nMouse=40\n");
    DirectSoundSetFailCreate(1);
    g_run.script = [](int) { return 0; };
    ASSERT_EQ(Run(), 0);
    const std::vector<std::string> log = LogLines();
    EXPECT_GE(Find(log, "**Sounds disabled-No Sound Card detected**"), 0);
    const std::string settings = tree().ReadFile("System/Brackwell.ini");
    EXPECT_NE(settings.find("SoundVolume=0.2500"), std::string::npos) << settings;
    EXPECT_NE(settings.find("MusicVolume=0.7500"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Mouse=40"), std::string::npos) << "the mouse speed is written back unchanged";
}

TEST_F(ProgramRun, SurvivesALostDeviceAndPresentsAgainAfterTheReset) {
    g_run.script = [](int step) {
        if (step == 3) D3D9TestLoseDevice(RwD3D9Globals.device);
        if (step == 6) D3D9TestRestoreDevice(RwD3D9Globals.device);
        return step < 10 ? 2 : 0;
    };
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(g_run.deltas.size(), 10u) << "frames go on while the device is lost";
    EXPECT_EQ(g_run.renders, 9) << "the steps render throughout; the last one ends the mode";
    EXPECT_GT(g_run.presents[9], g_run.presents[6]) << "presenting resumes after the reset";
    const std::vector<std::string> log = LogLines();
    EXPECT_GE(Find(log, "Manager Destroyed"), 0);
    // Only the frames drawn while the device was lost (steps 3 to 5) fail to show.
    int failed = 0;
    for (const std::string& line : log) {
        if (line.find("ERROR") == std::string::npos) continue;
        EXPECT_EQ(line, "ERROR::MANAGER:Could not show raster");
        ++failed;
    }
    EXPECT_EQ(failed, 3);
}

// Start-up failures end the process with -1 after their messages.
class ProgramFailure : public ProgramRun {};

TEST_F(ProgramFailure, EndsWithTheMessagesOfTheStepThatFailed) {
    // The child is a fork of this process, so it writes its log into this test's tree.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char* name;
        const char* settings;
        bool outsideSystem;
        bool noDevice;
        const char* error;
    };
    const Case cases[] = {
        {"not in a System folder", "", true, false, "ERROR::MANAGER:Init: Could not set game paths"},
        {"no device", "", false, true, "ERROR::MANAGER:Init: Could not Start RW Engine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.settings);
        tree().MakeDir("Elsewhere");
        const std::string folder = WindowsPath(tree().Path(c.outsideSystem ? "Elsewhere" : "System"));
        SetCurrentDirectoryA(folder.c_str());
        D3D9TestConfig config = D3D9TestDefaultConfig();
        if (c.noDevice) config.createDeviceResult = D3DERR_NOTAVAILABLE;
        D3D9TestSetConfig(config);
        EXPECT_EXIT(Run(), ::testing::ExitedWithCode(255), "");
        D3D9TestResetConfig();
        const std::vector<std::string> log =
            ReadLines(tree().Path(std::string(c.outsideSystem ? "Elsewhere" : "System") + "/Brackwell.log"));
        EXPECT_GE(Find(log, c.error), 0) << ::testing::PrintToString(log);
        EXPECT_GE(Find(log, "ERROR::Could not Initialize Rendering Components"), 0);
    }
}

}  // namespace

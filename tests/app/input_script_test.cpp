#include "app/input_script.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/camera_fixture.h"
#include "platform/crt/crt.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"
#include "support/game_stub.h"
#include "support/image_fixture.h"
#include "support/program_run.h"
#include "support/scoped.h"
#include "support/system_folder.h"

// Inside a namespace of its own: the test files of this folder compile in batches.
namespace input_script_test {
namespace {

// What the recording mode saw: each event with the frame it came in, the frames it ran.
struct SeenEvent {
    int frame;
    int device;
    int code;
    int state;
    float value1;
    float value2;
};

struct ScriptRecord {
    std::vector<SeenEvent> events;
    std::vector<int> frames;   // the frame of each Execute
    std::vector<float> steps;  // its dt
    std::vector<int> randoms;  // the first crt_rand of the run
    int stopAt = 100000;       // Execute returns 0 (the program ends) from this frame on
};

ScriptRecord g_script;

// The colour the mode clears its camera with in a frame: a different one in every frame.
// Translucent: the back buffer keeps the alpha of what was drawn, which the screen never shows.
RwRGBA FrameColour(int frame) {
    return RwRGBA{static_cast<RwUInt8>(frame * 7), static_cast<RwUInt8>(255 - frame), static_cast<RwUInt8>(frame * 3),
                  96};
}

// The program's first mode in these tests: records every input event and step, logs a
// line at frame 5 for the scripts to wait on, clears its camera in the frame's colour.
class RecordingMode : public InteractionMode {
public:
    explicit RecordingMode(MANAGER* owner) : InteractionMode(owner, 0, 2) {
        camera_ = DriverTestCamera(owner->screenWidth, owner->screenHeight, 0.1f);
        scene_.camera = camera_;
        scene = &scene_;
    }
    ~RecordingMode() override { DriverTestCameraDestroy(camera_); }
    int OnKey(uint8_t code, uint8_t state) override { return Record(1, code, state, 0.0f, 0.0f); }
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override {
        return Record(2, code, state, value1, value2);
    }
    int OnJoystick(uint8_t code, uint8_t state, float value1, float value2) override {
        return Record(3, code, state, value1, value2);
    }
    int Execute(float dt) override {
        const int frame = ScriptedRunFrame();
        if (g_script.frames.empty()) g_script.randoms.push_back(crt_rand());
        g_script.frames.push_back(frame);
        g_script.steps.push_back(dt);
        if (frame == 5) Log("Recording mode at five");
        return frame >= g_script.stopAt ? 0 : 2;
    }
    int PreRender(float) override {
        RwRGBA colour = FrameColour(ScriptedRunFrame());
        if (RwCameraBeginUpdate(camera_)) {
            RwCameraClear(camera_, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
            RwCameraEndUpdate(camera_);
        }
        return 1;
    }

private:
    int Record(int device, uint8_t code, uint8_t state, float value1, float value2) {
        g_script.events.push_back(SeenEvent{ScriptedRunFrame(), device, code, state, value1, value2});
        return 1;
    }

    RwCamera* camera_;
    SCENE scene_;
};

// A data tree with System, Data and Save, the recording mode as the first mode, and the
// program run in this process with a script and the fixed step.
class ScriptedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = ScriptRecord();
        saved_ = g_GameLink;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        g_GameLink.createSplash = [](MANAGER* owner) -> InteractionMode* { return new RecordingMode(owner); };
        DInputTestReset();
        tree().MakeDir("Data/Textures");
        tree().MakeDir("Save");
    }
    void TearDown() override {
        g_GameLink = saved_;
        DInputTestReset();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }

    const TempTree& tree() const { return system_.tree(); }
    std::vector<std::string> LogLines() const { return system_.Lines("Brackwell.log"); }

    // Runs the program on the script with the fixed step.
    int RunScript(const std::string& script) {
        tree().WriteFile("script.txt", script);
        ScopedEnv path("BRACKWELL_INPUT_SCRIPT", tree().Path("script.txt").c_str());
        ScopedEnv step("BRACKWELL_FIXED_STEP", "1");
        return RunProgramInProcess();
    }

    // The log's error lines.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const std::string& line : LogLines())
            if (line.rfind("ERROR::", 0) == 0) errors.push_back(line);
        return errors;
    }

    SystemFolder system_;
    GameLink saved_;
};

std::vector<std::tuple<int, int, int, int>> KeyEvents(const std::vector<SeenEvent>& events, int state) {
    std::vector<std::tuple<int, int, int, int>> keys;
    for (const SeenEvent& e : events)
        if (e.device == 1 && e.state == state) keys.emplace_back(e.frame, e.device, e.code, e.state);
    return keys;
}

const SeenEvent* FindEvent(const std::vector<SeenEvent>& events, int device, int code, int state) {
    for (const SeenEvent& e : events)
        if (e.device == device && e.code == code && e.state == state) return &e;
    return nullptr;
}

TEST_F(ScriptedProgram, AScriptDrivesKeysMouseAndPadFrameByFrame) {
    const std::string script =
        "# keys\n"
        "2 key 30 down\n"
        "+1 key 30 up\n"
        "+2 tap 57\n"
        "wait \"Recording mode at five\" 20\n"
        "+2 type aB\n"
        "+1 mouse 148 132\n"
        "+1 click 300 200\n"
        "+2 button 1 down\n"
        "+1 button 1 up\n"
        "+1 pad axis 0 32767\n"
        "+1 pad button 3 1\n"
        "+1 quit\n";
    ASSERT_EQ(RunScript(script), 0);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    EXPECT_FALSE(ScriptedRunFailed());

    // Frames 0..n, one step each, exactly 1/60 s.
    ASSERT_FALSE(g_script.frames.empty());
    for (size_t i = 0; i < g_script.frames.size(); ++i) {
        EXPECT_EQ(g_script.frames[i], static_cast<int>(i));
        EXPECT_EQ(g_script.steps[i], 1.0f / 60.0f);
    }

    // Releases, in their frames: A (30) at 3, Space (57) tapped at 5 goes up at 6. The
    // wait ends in frame 5 (the line is written there), so typing starts at 7: 'a' down at
    // 7 and up at 8, Shift (42) and B (48) down at 9, B up at 10, Shift up at 11.
    const std::vector<std::tuple<int, int, int, int>> released = {
        {3, 1, 30, 2}, {6, 1, 57, 2}, {8, 1, 30, 2}, {10, 1, 48, 2}, {11, 1, 42, 2}};
    EXPECT_EQ(KeyEvents(g_script.events, 2), released);
    // Shift is held when B goes up.
    bool shiftHeldAtB = false;
    for (const SeenEvent& e : g_script.events)
        if (e.frame == 10 && e.device == 1 && e.code == 42 && e.state == 1) shiftHeldAtB = true;
    EXPECT_TRUE(shiftHeldAtB);

    // The pointer: placed at (148, 132) in frame 12, then (300, 200) with a click at 13.
    const SeenEvent* moved = FindEvent(g_script.events, 2, 5, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->frame, 12);
    EXPECT_EQ(moved->value1, 148.0f);
    EXPECT_EQ(moved->value2, 132.0f);
    const SeenEvent* left = FindEvent(g_script.events, 2, 1, 1);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->frame, 13);
    const SeenEvent* leftUp = FindEvent(g_script.events, 2, 1, 2);
    ASSERT_NE(leftUp, nullptr);
    EXPECT_EQ(leftUp->frame, 14);
    // The right button: down at 15, up at 16.
    const SeenEvent* right = FindEvent(g_script.events, 2, 2, 1);
    const SeenEvent* rightUp = FindEvent(g_script.events, 2, 2, 2);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(rightUp, nullptr);
    EXPECT_EQ(right->frame, 15);
    EXPECT_EQ(rightUp->frame, 16);

    // The scripted controller: X axis full right from 17, button 3 (code 4) from 18.
    const SeenEvent* axis = FindEvent(g_script.events, 3, 34, 0);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->frame, 17);
    EXPECT_EQ(axis->value1, 1000.0f);
    const SeenEvent* padButton = FindEvent(g_script.events, 3, 4, 1);
    ASSERT_NE(padButton, nullptr);
    EXPECT_EQ(padButton->frame, 18);

    // Quit in frame 19: that frame's step does not run; the program shuts down in order.
    EXPECT_EQ(g_script.frames.back(), 18);
    const std::vector<std::string> log = LogLines();
    EXPECT_GE(FindLogLine(log, "Input script: quit at frame 19"), 0);
    EXPECT_GE(FindLogLine(log, "Manager Destroyed"), 0);
}

TEST_F(ScriptedProgram, DumpsHoldTheirFramesPixelsAndTwoRunsAreAlike) {
    const std::string script = "3 dump third\n+2 dump fifth\n+1 quit\n";
    ScopedEnv frames("BRACKWELL_DUMP_FRAMES", "4");
    ASSERT_EQ(RunScript(script), 0);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
    const std::vector<uint8_t> third = ReadBytes(tree().Path("Save/dumps/third.png"));
    const std::vector<uint8_t> fourth = ReadBytes(tree().Path("Save/dumps/frame4.png"));
    const std::vector<uint8_t> fifth = ReadBytes(tree().Path("Save/dumps/fifth.png"));
    ASSERT_FALSE(third.empty());
    ASSERT_FALSE(fourth.empty());
    ASSERT_FALSE(fifth.empty());
    const int firstRandom = g_script.randoms.at(0);

    // Each dump is the whole screen in its frame's colour, opaque as the screen shows it.
    {
        ImageFixtureEnv env;
        ASSERT_TRUE(env.ok);
        const std::vector<std::pair<std::vector<uint8_t>, int>> dumps = {{third, 3}, {fourth, 4}, {fifth, 5}};
        for (const auto& [bytes, frame] : dumps) {
            SCOPED_TRACE(frame);
            env.WriteFile("dump.png", std::string(bytes.begin(), bytes.end()));
            RwImage* image = RwImageReadPNG(env.Path("dump.png").c_str());
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->width, 800);
            EXPECT_EQ(image->height, 600);
            const RwRGBA colour = FrameColour(frame);
            for (const auto& [px, py] : {std::pair{0, 0}, std::pair{799, 599}, std::pair{400, 300}}) {
                const RwUInt8* pixel = ImagePixel(image, px, py);
                EXPECT_EQ(pixel[0], colour.red);
                EXPECT_EQ(pixel[1], colour.green);
                EXPECT_EQ(pixel[2], colour.blue);
                EXPECT_EQ(pixel[3], 255);
            }
            RwImageDestroy(image);
        }
    }

    // A second run of the same script writes the same files, and the game's random
    // numbers start from the same seed.
    crt_rand();
    g_script = ScriptRecord();
    ASSERT_EQ(RunScript(script), 0);
    EXPECT_EQ(ReadBytes(tree().Path("Save/dumps/third.png")), third);
    EXPECT_EQ(ReadBytes(tree().Path("Save/dumps/frame4.png")), fourth);
    EXPECT_EQ(ReadBytes(tree().Path("Save/dumps/fifth.png")), fifth);
    EXPECT_EQ(g_script.randoms.at(0), firstRandom);
}

TEST_F(ScriptedProgram, AWaitThatTimesOutEndsTheRunWithAnError) {
    ASSERT_EQ(RunScript("wait \"A line nobody writes\" 4\n+1 tap 30\n"), 0);
    EXPECT_TRUE(ScriptedRunFailed());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "ERROR::INPUTSCRIPT:line 1: timed out waiting for \"A line nobody writes\"");
    ASSERT_FALSE(g_script.frames.empty());
    EXPECT_EQ(g_script.frames.back(), 4) << "four frames of waiting";
    EXPECT_GE(FindLogLine(LogLines(), "Manager Destroyed"), 0);
}

TEST_F(ScriptedProgram, AGarbledScriptEndsTheRunCleanlyNamingItsLine) {
    ASSERT_EQ(RunScript("# a comment\n1 tap 30\n2 jump 30\n"), 0);
    EXPECT_TRUE(ScriptedRunFailed());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("line 3: unknown command \"jump\": 2 jump 30"), std::string::npos) << errors[0];
    EXPECT_TRUE(g_script.frames.empty()) << "the run ends at its first frame";
    EXPECT_GE(FindLogLine(LogLines(), "Manager Destroyed"), 0);
}

TEST_F(ScriptedProgram, TheModeEndingTheRunEndsAScriptThatHasMoreToDo) {
    g_script.stopAt = 2;
    ASSERT_EQ(RunScript("10 tap 30\n"), 0);
    EXPECT_FALSE(ScriptedRunFailed());
    const std::vector<std::string> log = LogLines();
    EXPECT_GE(FindLogLine(log, "Input script: the run ended at frame 2 before line 1"), 0);
    EXPECT_GE(FindLogLine(log, "Exit Called"), 0);
}

TEST(InputScriptParse, ReadsEveryVerbAndTheFrameForms) {
    std::vector<InputScriptCommand> commands;
    std::string error;
    ASSERT_TRUE(
        InputScriptParse("  # comment\n\n12 key 30 down\r\n+3 tap 1\ntype Hi 2\nmouse 1 2\nbutton 3 up\n"
                         "click 5 6\npad axis 7 -32768\npad button 31 down\ndump a-b_c.1\n"
                         "wait \"Two  spaces \" 9\nwait \"x\"\nquit\n",
                         &commands, &error))
        << error;
    ASSERT_EQ(commands.size(), 12u);
    EXPECT_EQ(commands[0].line, 3);
    EXPECT_FALSE(commands[0].relative);
    EXPECT_EQ(commands[0].frame, 12);
    EXPECT_EQ(commands[0].verb, SCRIPT_KEY);
    EXPECT_EQ(commands[0].a, 30);
    EXPECT_EQ(commands[0].b, 1);
    EXPECT_TRUE(commands[1].relative);
    EXPECT_EQ(commands[1].frame, 3);
    EXPECT_EQ(commands[2].verb, SCRIPT_TYPE);
    EXPECT_EQ(commands[2].text, "Hi 2");
    EXPECT_TRUE(commands[2].relative);
    EXPECT_EQ(commands[2].frame, 0);
    EXPECT_EQ(commands[6].verb, SCRIPT_PAD_AXIS);
    EXPECT_EQ(commands[6].b, -32768);
    EXPECT_EQ(commands[7].verb, SCRIPT_PAD_BUTTON);
    EXPECT_EQ(commands[7].b, 1);
    EXPECT_EQ(commands[8].text, "a-b_c.1");
    EXPECT_EQ(commands[9].text, "Two  spaces ");
    EXPECT_EQ(commands[9].a, 9);
    EXPECT_EQ(commands[10].a, 600) << "the default limit";
    EXPECT_EQ(commands[11].verb, SCRIPT_QUIT);
}

TEST(InputScriptParse, NamesTheGarbledLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"key 0 down", "bad key code \"0\""},
        {"key 256 down", "bad key code \"256\""},
        {"key 30 sideways", "expected down or up, not \"sideways\""},
        {"key 30", "expected down or up, not \"\""},
        {"tap 30 31", "unexpected \"31\""},
        {"+x tap 30", "bad frame \"+x\""},
        {"99999999999 tap 30", "bad frame"},
        {"type", "nothing to type"},
        {"type a!", "no key types '!'"},
        {"button 4 down", "bad mouse button \"4\""},
        {"mouse 10", "bad y \"\""},
        {"pad hat 1 1", "expected pad axis or pad button"},
        {"pad axis 8 0", "bad axis \"8\""},
        {"pad axis 0 40000", "bad axis value \"40000\""},
        {"dump ../../etc/x", "bad dump name"},
        {"dump ..", "bad dump name"},
        {"dump", "bad dump name"},
        {"wait Start", "the awaited line goes in double quotes"},
        {"wait \"Start", "no closing quote"},
        {"wait \"Start\" 0", "bad frame limit \"0\""},
        {"quit now", "unexpected \"now\""},
        {"12", "no command"},
    };
    for (const auto& [line, why] : cases) {
        SCOPED_TRACE(line);
        std::vector<InputScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(InputScriptParse("tap 1\n" + line + "\n", &commands, &error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_NE(error.find(line), std::string::npos) << error;
    }
}

TEST(InputScriptParse, TypesTheUsKeyboardTable) {
    const std::vector<std::tuple<char, int, bool>> keys = {
        {'1', DIK_1, false}, {'0', DIK_0, false}, {'q', DIK_Q, false}, {'P', DIK_P, true},     {'a', DIK_A, false},
        {'L', DIK_L, true},  {'z', DIK_Z, false}, {'m', DIK_M, false}, {' ', DIK_SPACE, false}};
    for (const auto& [c, dik, shift] : keys) {
        uint8_t gotDik = 0;
        bool gotShift = false;
        ASSERT_TRUE(InputScriptKeyForChar(c, &gotDik, &gotShift)) << c;
        EXPECT_EQ(gotDik, dik) << c;
        EXPECT_EQ(gotShift, shift) << c;
    }
    uint8_t dik = 0;
    bool shift = false;
    for (char c : {'!', '-', '\0', '\t', '.'})
        EXPECT_FALSE(InputScriptKeyForChar(c, &dik, &shift)) << static_cast<int>(c);
}

}  // namespace
}  // namespace input_script_test

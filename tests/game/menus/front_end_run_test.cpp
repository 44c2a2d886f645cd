// The program run through its front end: started in a small data tree's System folder it
// shows the splash (nothing to show at detail 0), then the start menu, and keeps running
// it until the player presses Esc there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/win_main.h"
#include "engine/core/rw_engine.h"
#include "game/level/scene.h"
#include "app/input/input_manager.h"
#include "app/ui/button.h"
#include "game/menus/new_game.h"
#include "game/menus/splash.h"
#include "game/menus/start_menu.h"
#include "game/play/gamemode.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/dinput_testing.h"
#include "support/bmp_writer.h"
#include "support/met_writer.h"
#include "support/system_folder.h"
#include "support/wav_writer.h"

namespace {

// The steps of the start menu in one run, and the keys the test presses at each.
struct MenuRun {
    // Counts from 1: the first Execute of the start menu is step 1. After a run it holds the total
    // number of steps, which the tests check against a range.
    int steps = 0;
    // May be empty, in which case the menu runs without injected input. It gets the menu itself,
    // so a script can read its state as well as press keys.
    std::function<void(STARTMENU* menu, int step)> script;
};

// A global because the menu is created deep inside WinMain, by a link callback that has no access
// to the fixture. SetUp replaces it, so neither the count nor the script carries over from one
// test to the next.
MenuRun g_menuRun;

// The start menu the splash hands over to, with the test's script run before each step.
class ScriptedStartMenu : public STARTMENU {
public:
    using STARTMENU::STARTMENU;
    // The count goes up before the script is called, and the script runs before the real step, so
    // what it reads of the menu is the state left by the previous step.
    int Execute(float dt) override {
        ++g_menuRun.steps;
        if (g_menuRun.script) g_menuRun.script(this, g_menuRun.steps);
        return STARTMENU::Execute(dt);
    }
};

// Each test gets its own small data tree, sets g_menuRun.script and then calls Run, which blocks
// until the program ends. Checks therefore happen either inside the script, while the menu is
// alive, or afterwards on the step count and the log file.
class FrontEndRun : public ::testing::Test {
protected:
    void SetUp() override {
        g_menuRun = MenuRun();
        // Saved before any entry is replaced, so that TearDown puts back the whole link and not a
        // half-changed one.
        saved_ = g_GameLink;
        g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
        g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* { return static_cast<GAMEMODE*>(mode); };
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        // Clears the global along with the object, because the gameMode callback above hands out
        // that same pointer and would otherwise return a deleted game mode.
        g_GameLink.deleteGameMode = [] {
            delete g_GameMode;
            g_GameMode = nullptr;
        };
        // Creates two objects but returns only the splash. The start menu has to be in g_StartMenu
        // already when the splash hands over to it, and this is where the scripted one takes the
        // place of the plain STARTMENU.
        g_GameLink.createSplash = [](MANAGER* manager) -> InteractionMode* {
            g_StartMenu = new (std::nothrow) ScriptedStartMenu(manager, 0, InteractionMode::FLAG_ACTIVE);
            return new (std::nothrow) SPLASH(manager, 0, InteractionMode::FLAG_ACTIVE);
        };
        DInputTestReset();
        const TempTree& t = system_.tree();
        t.WriteFile("System/Brackwell.ini", "[Display]\nDetail=0\n");
        t.MakeDir("Data/Textures/Cursors");
        t.MakeDir("Data/Textures/Menu/Load");
        t.MakeDir("Data/Textures/Menu/Start");
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still
        // calls TearDown.
        ASSERT_TRUE(WriteSolidBmp(t.Path("Data/Textures/Cursors/cursor0.bmp"), 8, 8, 0xFFFFFF));
        ASSERT_TRUE(WriteSolidBmp(t.Path("Data/Textures/Menu/Load/Load.bmp"), 16, 16, 0x202020));
        for (const char* item : {"New", "Load", "Options", "Credits", "Exit"}) {
            ASSERT_TRUE(
                WriteSolidBmp(t.Path(std::string("Data/Textures/Menu/Start/") + item + "-Off.bmp"), 32, 8, 0x804000));
            ASSERT_TRUE(
                WriteSolidBmp(t.Path(std::string("Data/Textures/Menu/Start/") + item + "-On.bmp"), 32, 8, 0xFFC000));
        }
        // One bitmap font in every slot: a 64 x 64 page whose glyph 'a' is a box.
        std::string fonts;
        // Produces the sections [Font0] to [Font9], all naming the same file, so one metrics file
        // and one bitmap serve ten slots.
        for (int i = 0; i < 10; ++i)
            fonts += "[Font" + std::to_string(i) + "]\nFile=font\n";
        t.WriteFile("Data/Fonts.ini", fonts);
        t.MakeDir("Data/Textures/Fonts");
        t.WriteFile("Data/Textures/Fonts/font.met", MetMetrics1("font", 0, {{'a', 0, 0, 8, 16}}));
        ASSERT_TRUE(WriteSolidBmp(t.Path("Data/Textures/Fonts/font.bmp"), 64, 64, 0xFFFFFF));
        // 2205 samples at 22050 Hz in one channel last a tenth of a second.
        const std::vector<int16_t> tone(2205, 1000);
        t.MakeDir("Data/Sounds/Stations");
        t.MakeDir("Data/Sounds/Menu");
        WriteWav(t.Path("Data/Sounds/Stations/song0.wav"), 22050, 1, tone);
        // Over.smx gets the same WAV content as the other two; only its extension differs.
        for (const char* name : {"Click-On.wav", "Click-Off.wav", "Over.smx"})
            WriteWav(t.Path(std::string("Data/Sounds/Menu/") + name), 22050, 1, tone);
    }
    void TearDown() override {
        g_GameLink = saved_;
        DInputTestReset();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }

    // Runs the whole program inside the test process and returns its exit code.
    int Run() {
        const int result = WinMain(GetModuleHandleA(nullptr), nullptr, empty_, SW_SHOWNORMAL);
        MSG message;
        // Removes what is still in this thread's message queue. The queue outlives WinMain, so a
        // leftover message, WM_QUIT for instance, would otherwise reach the message loop of the
        // next run.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        return result;
    }

    // Finds the first line at or after from that begins with text; a match further along the line
    // does not count. A negative from is treated as 0, and -1 means there is no such line.
    static int Find(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
        for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
            if (lines[i].rfind(text, 0) == 0) return i;
        return -1;
    }

    SystemFolder system_;
    GameLink saved_;
    // A writable array, since WinMain takes its command line as a non-const char pointer.
    char empty_[1] = "";
};

TEST_F(FrontEndRun, DetailZeroRunsTheStartMenuUntilEscIsReleasedThere) {
    // Two key strokes in one run: SysRq goes down at step 3 and up at step 4, for the "Screen Shot
    // " line expected in the log, then Esc is held from step 8 to step 10. The gap before the
    // release is what tells quitting on the release from quitting on the press.
    g_menuRun.script = [](STARTMENU*, int step) {
        if (step == 3) DInputTestKeyDown(DIK_SYSRQ);
        if (step == 4) DInputTestKeyUp(DIK_SYSRQ);
        if (step == 8) DInputTestKeyDown(DIK_ESCAPE);
        if (step == 10) DInputTestKeyUp(DIK_ESCAPE);
        // A start menu that does not end is stopped here, failing the step count below.
        if (step == 100) DInputTestKeyUp(DIK_ESCAPE), PostMessageA(g_AppWindow, WM_CLOSE, 0, 0);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_GE(g_menuRun.steps, 10) << "the start menu keeps running until Esc";
    // Esc comes up at step 10, which leaves two further steps for the release to be noticed.
    EXPECT_LE(g_menuRun.steps, 12) << "the release of Esc ends it";

    const std::vector<std::string> log = system_.Lines("Brackwell.log");
    int at = 0;
    for (const char* line :
         {"MANAGER::Init: Menu Manager Activated", "Load Splash", "MANAGER::Init: Menu Created",
          "****MANAGER Init Finished****", "Activating Start Menu", "Start Menu Activated", "Screen Shot ",
          "Deactivate Start", "Exit Called", "Delete StartMenu", "Delete Splash", "Manager Destroyed"}) {
        // Each search starts after the previous hit, so the list checks order as well as presence.
        // When a line is missing, the start stays where it was and the remaining lines are still
        // checked.
        const int found = Find(log, line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line;
        if (found >= 0) at = found + 1;
    }
    // The second lookup is only for the failure message, and the test for -1 keeps it from
    // indexing the log with that value.
    EXPECT_EQ(Find(log, "ERROR"), -1) << (Find(log, "ERROR") >= 0 ? log[Find(log, "ERROR")] : "");
    EXPECT_EQ(Find(log, "Collapsing"), -1);
}

TEST_F(FrontEndRun, TheMouseOpensNewGameAndTheEscThatClosesItDoesNotQuit) {
    struct Seen {
        int hovered = -1;
        bool lit = false;
        bool panelShown = false;
        bool panelClosed = false;
        bool stillRunning = false;
    };
    // Static, so the lambda can use it without a capture. It is initialised only once per process,
    // hence the explicit reset that follows, which matters when the test is repeated.
    static Seen seen;
    seen = Seen();
    g_menuRun.script = [](STARTMENU* menu, int step) {
        int32_t x = 0, y = 0;
        g_Manager->inputManager->GetMousePosition(&x, &y);
        // The injected movement is relative, so the current position is subtracted: from x = 30
        // the move is 70 and ends at 100. The target (100, 130) lies inside the button, which
        // spans 20 to 276 across and 100 to 164 down.
        if (step == 2) DInputTestMouseMove(100 - x, 130 - y);  // over "New" at (20, 100), 256 x 64
        if (step == 4) {
            seen.hovered = menu->selectedIndex;
            Button* button = menu->buttons.FindById(STARTMENU::ITEM_NEW);
            seen.lit = button && button->highlight;
            DInputTestMouseButton(0, true);
        }
        if (step == 5) DInputTestMouseButton(0, false);
        if (step == 7) {
            // Both conditions are needed, because the panel pointer may be null and an existing
            // panel may be hidden.
            seen.panelShown = menu->newGamePanel && (menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE);
            DInputTestKeyDown(DIK_ESCAPE);
        }
        if (step == 8) DInputTestKeyUp(DIK_ESCAPE);
        if (step == 11) {
            // Three steps after Esc was released. That the script gets here at all shows the menu
            // is still being run; the second Esc then has to end it.
            seen.panelClosed = menu->newGamePanel && !(menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE);
            seen.stillRunning = true;
            DInputTestKeyDown(DIK_ESCAPE);
        }
        if (step == 12) DInputTestKeyUp(DIK_ESCAPE);
        // Closes the window if the menu never quits, so the test fails on the step count below
        // instead of hanging.
        if (step == 100) PostMessageA(g_AppWindow, WM_CLOSE, 0, 0);
    };
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(seen.hovered, STARTMENU::ITEM_NEW) << "hovering sets the current item";
    EXPECT_TRUE(seen.lit) << "and lights the button";
    EXPECT_TRUE(seen.panelShown) << "a click on New opens the new-game panel";
    EXPECT_TRUE(seen.panelClosed) << "Esc closed the panel";
    EXPECT_TRUE(seen.stillRunning) << "and did not quit the program";
    EXPECT_LE(g_menuRun.steps, 14) << "Esc pressed on the menu itself quits";
    const std::vector<std::string> log = system_.Lines("Brackwell.log");
    EXPECT_GE(Find(log, "NEWGAME Activated"), 0);
    EXPECT_GE(Find(log, "Manager Destroyed"), 0);
    EXPECT_EQ(Find(log, "ERROR"), -1) << (Find(log, "ERROR") >= 0 ? log[Find(log, "ERROR")] : "");
}

}  // namespace

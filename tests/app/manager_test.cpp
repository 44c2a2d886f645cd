/*
 * Checks how MANAGER runs one frame over its mode stack, derives the installation's folders,
 * searches for textures and answers song requests. In the frame tests the top mode returns a
 * scripted result, and that result decides whether modes are popped, a callback is asked or the
 * frame is rendered. The path tests enter a working folder inside a temporary tree and compare
 * what SetPaths builds from it. The texture tests need a started engine and replace the fallback
 * reader, so the answer of the DDS search can be seen by itself.
 */
#include "app/manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/win_main.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "support/game_stub.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/system_folder.h"
#include "support/test_device.h"

namespace {

// A mode whose step answers a scripted result and which counts its 3D passes.
class ResultMode : public InteractionMode {
public:
    explicit ResultMode(MANAGER* owner) : InteractionMode(owner, 0, FLAG_ACTIVE) {}
    int Execute(float) override { return result; }
    // Counting here shows whether Execute went on to the 3D pass after the step, since the result
    // code alone does not tell.
    int PreRender(float) override {
        ++renders;
        return 1;
    }
    int result = MODE_RESULT_CONTINUE;
    int renders = 0;
};

class ManagerFrame : public ::testing::Test {
protected:
    ManagerFrame() { manager.modeStack = new InteractionModeList(&manager); }
    ~ManagerFrame() override {
        // The stack points at modes that are members of this fixture, so it is emptied and deleted
        // while they still exist. The manager is destroyed later and must not keep the pointer to
        // the deleted list.
        manager.modeStack->Clear();
        delete manager.modeStack;
        manager.modeStack = nullptr;
    }

    LogCapture log;
    MANAGER manager;
    // Declared after manager, because both constructors take its address and members are built in
    // declaration order.
    ResultMode below{&manager}, top{&manager};
};

TEST_F(ManagerFrame, ResultCodesDecideWhatHappensToTheStackAndTheFrame) {
    struct Case {
        const char* name;
        int modes;          // 1: top only; 2: below and top
        int result;         // the top mode's step
        bool callback;      // OnModeResult installed
        int executeResult;  // what Execute answers
        int modesAfter;     // modes left on the stack
        int renders;        // 3D passes of the frame
    };
    // Execute answers 0 just when the stack runs empty. In the third row two modes are pushed and
    // the top one answers 0: one mode is left, the program goes on with 1, and the uncovered mode
    // is not rendered in that same frame.
    const Case cases[] = {
        {"continue renders", 1, 2, true, 1, 1, 1},
        {"0 pops the last mode and ends the program", 1, 0, true, 0, 0, 0},
        {"0 pops to the mode below", 2, 0, true, 1, 1, 0},
        {"1 collapses to the bottom mode", 2, 1, true, 1, 1, 0},
        {"7 goes to the callback without rendering", 1, 7, true, 1, 1, 0},
        {"7 without a callback renders", 1, 7, false, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The modes and their counters live through the whole loop, so the stack, the counts and
        // the flags are set back before each row.
        manager.modeStack->Clear();
        below.renders = top.renders = 0;
        below.flags = top.flags = InteractionMode::FLAG_ACTIVE;
        top.result = c.result;
        // The mode pushed last is the one that steps, so below has to go in first.
        if (c.modes == 2) manager.PushMode(&below);
        manager.PushMode(&top);
        manager.SetResultCallback(c.callback ? OnModeResult : nullptr);
        EXPECT_EQ(manager.Execute(0.02f), c.executeResult);
        EXPECT_EQ(manager.modeStack->count, c.modesAfter);
        EXPECT_EQ(top.renders + below.renders, c.renders);
        EXPECT_FLOAT_EQ(g_FrameDelta, 0.02f);
    }
    manager.modeStack->Clear();
    EXPECT_EQ(manager.Execute(0.02f), 0) << "an empty stack ends the program";
}

TEST_F(ManagerFrame, LeavingTheGameDeletesTheGameModeWithoutRendering) {
    GameStubGuard game;
    ScopedValue<MANAGER*> current(g_Manager);
    g_Manager = &manager;
    // A lambda turned into a plain function pointer cannot capture, so the flag is static. It is
    // cleared by hand because a static keeps its value when the test is repeated.
    static bool deleted;
    deleted = false;
    g_GameLink.deleteGameMode = [] {
        deleted = true;
        // The game mode is a local of the test and cannot really be deleted; clearing the current
        // pointer stands for its removal.
        GameStubGuard::current = nullptr;
    };
    StubGameMode playing(&manager, 1, InteractionMode::FLAG_ACTIVE);
    GameStubGuard::current = &playing;
    manager.PushMode(&below);
    manager.PushMode(&top);
    // Result 6 reaches OnModeResult, which calls deleteGameMode through the game link and leaves
    // below on top. Execute still answers 1, as a mode remains to run.
    top.result = 6;
    manager.SetResultCallback(OnModeResult);
    EXPECT_EQ(manager.Execute(0.02f), 1);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(manager.TopMode(), &below);
    EXPECT_EQ(below.renders + top.renders, 0);
}

// The folder paths below an installation whose working folder is System or Debug.
TEST(ManagerPaths, BuildsTheFoldersBelowTheRootAndMakesTheSaveFolder) {
    for (const char* working : {"System", "Debug"}) {
        SCOPED_TRACE(working);
        TempTree tree;
        tree.MakeDir(working);
        tree.MakeDir("Data");
        // SetPaths takes no argument and works from the current folder, so this has to come first.
        // The root is the parent of System or Debug, and Save is not made here, so finding it
        // later proves that SetPaths created it.
        SetCurrentDirectoryA(WindowsPath(tree.Path(working)).c_str());
        MANAGER manager;
        ASSERT_EQ(manager.SetPaths(), 1);
        const std::string root = tree.win();
        EXPECT_EQ(std::string(manager.rootFolder), root);
        EXPECT_EQ(std::string(manager.systemFolder), root + "\\" + working);
        EXPECT_EQ(std::string(manager.saveFolder), root + "\\Save");
        EXPECT_EQ(std::string(manager.texturesFolder), root + "\\Data\\Textures");
        EXPECT_EQ(std::string(manager.videoFolder), root + "\\Data\\Video");
        EXPECT_TRUE(tree.Exists("Save"));
        char current[260];
        GetCurrentDirectoryA(sizeof(current), current);
        EXPECT_EQ(std::string(current), root + "\\" + working) << "back in the working folder";
    }
    // An empty tree has no System or Debug folder to start from, and SetPaths answers 0.
    TempTree elsewhere;
    SetCurrentDirectoryA(elsewhere.win().c_str());
    MANAGER manager;
    EXPECT_EQ(manager.SetPaths(), 0);
}

// A Save folder that cannot be made or entered: the data folders still lie below the root,
// the failure is logged as an error and the run is marked failed for its exit code.
TEST(ManagerPaths, AnUnusableSaveFolderLeavesTheDataFoldersBelowTheRootAndFailsTheRun) {
    TempTree tree;
    tree.MakeDir("System");
    tree.MakeDir("Data");
    // A plain file that already holds the name stops the folder from being made and from being
    // entered.
    tree.WriteFile("Save", "a file where the folder belongs");
    SetCurrentDirectoryA(WindowsPath(tree.Path("System")).c_str());
    LogCapture log;
    // The flag is global: the holder puts the old value back, and the 0 set next ensures that a 1
    // comes from this call.
    ScopedValue<int> failed(g_RunFailed);
    g_RunFailed = 0;
    MANAGER manager;
    // The answer is still 1, so a caller learns of the failed Save folder through g_RunFailed and
    // the logged error, not through the return value.
    ASSERT_EQ(manager.SetPaths(), 1);
    const std::string root = tree.win();
    EXPECT_EQ(std::string(manager.dataFolder), root + "\\Data");
    EXPECT_EQ(std::string(manager.texturesFolder), root + "\\Data\\Textures");
    EXPECT_EQ(std::string(manager.levelsFolder), root + "\\Data\\Levels");
    EXPECT_EQ(g_RunFailed, 1);
    EXPECT_EQ(g_ErrorCount, 1);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 is a prefix test, which leaves the end of the message open.
    EXPECT_EQ(lines.back().rfind("ERROR::MANAGER:SetPaths: Could not make or enter the Save folder " + root, 0), 0u)
        << lines.back();
    char current[260];
    GetCurrentDirectoryA(sizeof(current), current);
    EXPECT_EQ(std::string(current), root + "\\System");
}

TEST(ManagerTextures, TheHookAsksForDdsFirstThenTheEngineReaderWithTheNameAsGiven) {
    // The hook runs inside a started engine: the DDS reader looks along its image path.
    ASSERT_TRUE(TestEngineStart());
    LogCapture log;
    static std::vector<std::string> asked;
    asked.clear();
    ScopedValue<decltype(g_FallbackTextureReader)> fallback(g_FallbackTextureReader);
    // Recording the name shows that the fallback gets "Wall.PNG" with its case and extension, not
    // the form used for the DDS search. Returning null then brings out the second log line for
    // each name.
    g_FallbackTextureReader = [](const char* name, const char*) -> RwTexture* {
        asked.emplace_back(name);
        return nullptr;
    };
    EXPECT_EQ(MANAGER::TextureReadCB("Wall.PNG", nullptr), nullptr);
    EXPECT_EQ(MANAGER::TextureReadCB("Grass", "GrassA"), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"Wall.PNG", "Grass"}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Loading Non DDS Wall.PNG", "Failed to load texture Wall.PNG",
                                                     "Loading Non DDS Grass", "Failed to load texture Grass"}));
    TestEngineStop();
}

// Which file the DDS reader looks for: a file that exists but cannot be read records no
// "not found" error. The file system matches names regardless of case, as Windows does.
TEST(ManagerTextures, TheDdsReaderLooksForTheLowerCasedNameWithTheDdsExtension) {
    ASSERT_TRUE(TestEngineStart());
    ASSERT_TRUE(RwFileSystemManagerOpen(4));
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    ASSERT_NE(fs, nullptr);
    ASSERT_TRUE(RwFileSystemManagerRegister(fs));
    // The manager is opened, the file system registered and then made the default, in that order,
    // so that file names without a file system of their own are looked up on it.
    RwFileSystemManagerSetDefault(fs);
    TempTree tree;
    // Seven bytes carry the DDS signature but are far too short for a header, so the file is found
    // and then fails to load.
    const std::vector<uint8_t> broken = {'D', 'D', 'S', ' ', 1, 2, 3};
    for (const char* file : {"wall.dds", "Grass.dds"})
        ASSERT_TRUE(WriteBytes(tree.Path(file), broken));
    ASSERT_NE(RwImageSetPath((tree.win() + "\\").c_str()), nullptr);
    LogCapture log;
    ScopedValue<decltype(g_FallbackTextureReader)> fallback(g_FallbackTextureReader);
    // This fallback records no error of its own, so the code read afterwards comes from the DDS
    // search.
    g_FallbackTextureReader = [](const char*, const char*) -> RwTexture* { return nullptr; };
    struct Case {
        const char* name;
        bool found;
    };
    // The png and bmp endings are replaced whatever their case, so "WALL.bmp" becomes wall.dds. A
    // jpg ending counts as part of the name and stays in front of .dds.
    const Case cases[] = {
        {"Wall.PNG", true},    // wall.dds
        {"WALL.bmp", true},    // wall.dds
        {"Grass", true},       // Grass.dds: no extension, the name as given
        {"Wall.jpg", false},   // Wall.jpg.dds is not there
        {"Floor.png", false},  // floor.dds is not there
    };
    for (const Case& c : cases) {
        RwError err = {0, 0};
        // RwErrorGet hands over the pending error and clears it, so this first call drops what an
        // earlier row left behind.
        RwErrorGet(&err);
        EXPECT_EQ(MANAGER::TextureReadCB(c.name, nullptr), nullptr) << c.name;
        RwErrorGet(&err);
        EXPECT_EQ(err.errorCode != rwERRORTEXTURENOTFOUND, c.found) << c.name;
    }
    RwFileSystemManagerClose();
    TestEngineStop();
}

TEST(ManagerSongs, MusicOffLoadsAndPlaysNothing) {
    MANAGER manager;
    manager.musicOn = 0;
    EXPECT_EQ(manager.LoadSongs(), 0);
    EXPECT_EQ(manager.PlaySong(1), 0);
    manager.musicOn = 1;
    // With music on, a slot that holds no song answers 1 although nothing plays; 0 is the answer
    // while music is off.
    EXPECT_EQ(manager.PlaySong(2), 1) << "an empty song slot plays nothing";
    EXPECT_EQ(manager.PlaySong(7), 1) << "a slot past the three songs counts as empty";
}

}  // namespace

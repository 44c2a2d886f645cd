/*
 * Tests the load-game panel, which lists the profiles in the Save folder, applies the selected one
 * to g_Profile and lets the player pick one of its save points. The fixture writes profile files
 * through the game's own serialiser, and the tests drive the panel with Select and key strokes. Up
 * and Down change only the panel's savePoint; Enter copies it to the profile. When a game is
 * running the folder is ignored and the current profile is offered instead.
 */
#include "game/menus/load_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/t_button.h"
#include "engine/core/rw_raster.h"
#include "menu_fixture.h"

namespace {

class LoadGameTest : public PanelTest<LOADGAME> {
protected:
    LoadGameTest() : PanelTest(1) {}
    void SetUp() override {
        PanelTest::SetUp();
        if (IsSkipped()) return;
        tree.MakeDir("Textures/Menu/Load");
    }
    // Writes "<file>.pqd" holding a profile of the stored name.
    void WriteProfile(const std::string& file, const char* stored, int32_t highest, int32_t difficulty = 2) {
        PlayerProfile p;
        // Gives the fields not set below their defaults before the profile is written out.
        ResetProfile(&p);
        std::snprintf(p.name, sizeof(p.name), "%s", stored);
        // Both are set to the same value, so a selected profile starts on its highest save point.
        p.highestSavePoint = p.savePoint = highest;
        p.difficulty = difficulty;
        std::vector<uint8_t> bytes(kProfileFileSize);
        ProfileToBytes(&p, bytes.data());
        WriteBytes(tree.Path("Save/" + file + ".pqd"), bytes);
    }
    void Show() { ASSERT_EQ(panel.OnActivate(1, &screen, -1, -1), 1); }
    // The placeholder turns a missing button into a readable mismatch instead of a null access.
    std::string Text(int32_t id) {
        TButton* button = static_cast<TButton*>(panel.buttons.FindById(id));
        return button ? button->text : "<none>";
    }
    // The save points Up or Down walk through from a start.
    std::vector<int32_t> Walk(int32_t from, int32_t id, int steps) {
        // The start is set directly, so a walk can begin anywhere without stepping there first.
        // The result holds the save point after each step, and a repeated value means the step was
        // refused.
        panel.savePoint = from;
        std::vector<int32_t> seen;
        for (int i = 0; i < steps; ++i) {
            panel.Select(id);
            seen.push_back(panel.savePoint);
        }
        return seen;
    }
};

TEST_F(LoadGameTest, ListsTenGoodProfilesInFolderOrderAndLeavesDamagedFilesAlone) {
    // Twelve files for ten rows, written from p11 down to p00, so the expected order cannot simply
    // be the order of creation. The two last in sorted order are left out.
    for (int i = 11; i >= 0; --i) {
        char name[8];
        std::snprintf(name, sizeof(name), "p%02d", i);
        WriteProfile(name, name, i);
    }
    WriteProfile("Magic", "Magic", 3);
    std::vector<uint8_t> bad = ReadBytes(tree.Path("Save/Magic.pqd"));
    // Inverting a byte always changes it, while the file keeps its proper length. The next file is
    // the opposite case, with good content but one byte short.
    bad[0x2A4] ^= 0xFF;
    WriteBytes(tree.Path("Save/Magic.pqd"), bad);
    WriteProfile("Short", "Short", 3);
    std::vector<uint8_t> shortFile = ReadBytes(tree.Path("Save/Short.pqd"));
    shortFile.pop_back();
    WriteBytes(tree.Path("Save/Short.pqd"), shortFile);
    // A file holding another player's profile would be saved back over that player's.
    WriteProfile("Other", "p03", 21);

    Show();
    EXPECT_GE(FindLine("LOADGAME Activated"), 0);
    ASSERT_EQ(panel.profiles.count, 10);
    for (int32_t row = 0; row < 10; ++row) {
        char name[8];
        std::snprintf(name, sizeof(name), "p%02d", row);
        EXPECT_EQ(Text(row), name) << "rows in the platform's sorted order";
    }
    EXPECT_EQ(panel.buttons.count, 14) << "ten rows, Delete, Up, Down and the save point";
    EXPECT_STREQ(g_Profile.name, "p00") << "row 0 is applied at once";
    // The selection is an entry of the list itself, not a separate object.
    EXPECT_EQ(panel.selected, panel.profiles.data[0]);
    EXPECT_EQ(panel.selectedIndex, 0);
    EXPECT_GE(FindLine("ERROR::LOADGAME:ListProfiles: Other.pqd holds the profile of p03"), 0);
    EXPECT_EQ(ReadBytes(tree.Path("Save/Short.pqd")).size(), 679u) << "a damaged file stays on disk";
    EXPECT_TRUE(tree.Exists("Save/Magic.pqd"));

    // Rows select their own profile; a row past the list changes nothing.
    panel.Select(7);
    EXPECT_STREQ(g_Profile.name, "p07");
    // The p07 file was written with 7 as its highest save point.
    EXPECT_EQ(panel.savePoint, 7);
    EXPECT_EQ(Text(LOADGAME::ID_SAVE_POINT), "Find the Winch");
    EXPECT_EQ(panel.OnActivate(1, &screen, -1, -1), 1);
    EXPECT_EQ(panel.buttons.count, 14) << "a second showing keeps one set of buttons";
    EXPECT_EQ(panel.profiles.count, 10);
}

TEST_F(LoadGameTest, AnEmptyRowChangesNothingAndWithoutProfilesEnterDoesNothing) {
    Show();
    EXPECT_EQ(panel.selected, nullptr);
    Tap(panel, MENU_KEY_ENTER);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "no profile, no name: nothing to start";
    WriteProfile("Ann", "Ann", 4);
    Show();
    panel.Select(3);
    EXPECT_EQ(panel.selected, panel.profiles.data[0]);
    // The row is recorded although it is empty; the selected profile and its save point stay with
    // Ann.
    EXPECT_EQ(g_LoadGameRow, 3);
    EXPECT_STREQ(g_Profile.name, "Ann");
    EXPECT_EQ(panel.savePoint, 4);
    // Enter's release chooses the save point shown.
    panel.Select(LOADGAME::ID_UP);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 1), 0);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 2), 1);
    // Up moved the panel from 4 to 3, and it is the release of Enter that stores this in the
    // profile.
    EXPECT_EQ(g_Profile.savePoint, 3);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    // Unlike Enter, Esc acts on the press.
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 1);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL);
    // Drawn over the screen with a profile selected.
    ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
    EXPECT_EQ(panel.Render(0.0f), 1);
    RwRasterPopContext();
}

TEST_F(LoadGameTest, SavePointsStepOverTheUnnamedOnesAndNeverPastTheHighest) {
    WriteProfile("a15", "a15", 15);
    WriteProfile("b13", "b13", 13);
    WriteProfile("c00", "c00", 0);
    Show();
    panel.Select(0);
    // The names sort as a15, b13, c00, so these are rows 0, 1 and 2. Down from 12 passes over 13
    // and 14 to reach 15, then stays there because 15 is the highest this profile has reached.
    EXPECT_EQ(Walk(11, LOADGAME::ID_DOWN, 3), (std::vector<int32_t>{12, 15, 15}));
    EXPECT_EQ(Walk(15, LOADGAME::ID_UP, 2), (std::vector<int32_t>{12, 11}));
    panel.Select(1);
    // The highest here is 13, which is itself stepped over, and the next stop lies beyond it, so
    // Down stays on 12.
    EXPECT_EQ(Walk(12, LOADGAME::ID_DOWN, 2), (std::vector<int32_t>{12, 12})) << "15 was not reached";
    panel.Select(2);
    EXPECT_EQ(Walk(0, LOADGAME::ID_DOWN, 1), (std::vector<int32_t>{0}));
    EXPECT_EQ(Walk(0, LOADGAME::ID_UP, 1), (std::vector<int32_t>{0}));
    EXPECT_EQ(Text(LOADGAME::ID_SAVE_POINT), "Talk to Boonder");
}

TEST(LoadGameNames, SavePointsAndDifficulties) {
    // Save point 13 shares the text of 12, and both 40 and -1 come out as "Zannas Callin".
    const struct {
        int32_t point;
        const char* name;
    } points[] = {{0, "Talk to Boonder"},  {9, "Nuke Plant Blowout"}, {12, "Swamp Boat"},   {13, "Swamp Boat"},
                  {21, "Velmira Rescued"}, {40, "Zannas Callin"},     {-1, "Zannas Callin"}};
    for (const auto& p : points)
        EXPECT_STREQ(LOADGAME::SavePointName(p.point), p.name) << p.point;
    // There are four distinct names; difficulty 4 gets the same one as 3.
    const char* difficulties[] = {"Wimp", "Bumpkin", "Brackwell", "Wrathell", "Wrathell"};
    for (int32_t d = 0; d < 5; ++d)
        EXPECT_STREQ(LOADGAME::DifficultyName(d), difficulties[d]) << d;
}

// The statistics block of the selected profile, each text at its place: the citizens line
// shows the citizens killed, the mutants line the mutants.
TEST(LoadGameNames, TheStatisticsShowEachCountOnItsOwnLine) {
    PlayerProfile profile{};
    // Every value is different, so a count shown on the wrong line cannot pass unnoticed.
    profile.difficulty = 1;
    profile.citizensKilled = 7;
    profile.mutantsKilled = 42;
    profile.lives = 3;
    LOADGAME::StatisticsLine lines[LOADGAME::kStatisticsLines];
    LOADGAME::StatisticsText(profile, lines);
    const struct {
        float dy;
        const char* text;
    } expected[] = {{100, "Select Save Point"}, {250, "Bumpkin"},     {275, "Body Count"},
                    {295, "Citizens: 7"},       {315, "Mutants: 42"}, {340, "Lives: 3"}};
    for (int i = 0; i < LOADGAME::kStatisticsLines; ++i) {
        EXPECT_STREQ(lines[i].text, expected[i].text) << i;
        EXPECT_FLOAT_EQ(lines[i].dx, 305.0f) << i;
        EXPECT_FLOAT_EQ(lines[i].dy, expected[i].dy) << i;
    }
}

TEST_F(LoadGameTest, InAGameTheCurrentProfileOffersItsSavePoints) {
    // A valid file that must not turn up: without it, an empty list would prove nothing.
    WriteProfile("Zed", "Zed", 5);
    ResetProfile(&g_Profile);
    std::snprintf(g_Profile.name, sizeof(g_Profile.name), "Cur");
    // The highest and the current save point differ, so the test can tell which of them the panel
    // starts from.
    g_Profile.highestSavePoint = 9;
    g_Profile.savePoint = 2;
    // A game mode in g_GameMode is what makes this showing differ from the earlier ones.
    g_GameMode = new GAMEMODE(&manager, 0, 10);
    Show();
    EXPECT_EQ(panel.buttons.count, 3) << "Up, Down and the save point only";
    EXPECT_EQ(panel.profiles.count, 0) << "the save folder is not listed";
    EXPECT_EQ(panel.selected, &g_Profile);
    EXPECT_EQ(panel.savePoint, 9) << "starts on the highest save point, not on 0";
    EXPECT_EQ(Text(LOADGAME::ID_SAVE_POINT), "Nuke Plant Blowout");
    panel.Select(LOADGAME::ID_UP);
    Tap(panel, MENU_KEY_ENTER);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    // One step up from 9. The choice goes into the running game's profile, whose name stays as it
    // was.
    EXPECT_EQ(g_Profile.savePoint, 8);
    EXPECT_STREQ(g_Profile.name, "Cur");
}

}  // namespace

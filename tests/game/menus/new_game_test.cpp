/*
 * Exercises the NEWGAME panel, which builds a player profile in g_Profile from typed keys and
 * button choices. Keys go in as scan codes with a press (1) and a release (2), and buttons go in
 * as ids through SetDifficulty. Neither closes the panel by itself: they leave a request, and the
 * next Execute carries it out and answers none, OK or cancel. A confirmed name of at least two
 * characters is saved as Save/<name>.pqd, which the tests read back byte by byte. Showing the
 * panel again resets the profile, so the tests do that between rounds.
 */
#include "game/menus/new_game.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "menu_fixture.h"

namespace {

// Scan codes of the US layout used below.
constexpr uint8_t kA = 30, kB = 48, kC = 46, kD = 32, kE = 18, kF = 33, kG = 34, kH = 35, kI = 23, kJ = 36;
constexpr uint8_t kF1 = 59, kMinus = 12, kComma = 51, kSpace = 57;

// Reads a little-endian 32-bit word, so the bytes 06 00 00 00 give 6. The top byte is widened to
// unsigned before its shift, because 0x80 or more would otherwise reach the sign bit of an int.
// The caller makes sure that at + 3 lies inside the vector.
uint32_t ProfileWord(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Shows the panel before each test, so the tests begin with an empty name and the default choices.
class NewGameTest : public PanelTest<NEWGAME> {
protected:
    NewGameTest() : PanelTest(0) {}
    void SetUp() override {
        PanelTest::SetUp();
        if (IsSkipped()) return;
        // The two -1 arguments ask for a centred panel; other values are taken as its origin, as
        // the first test shows with 10.
        ASSERT_EQ(panel.OnActivate(1, nullptr, -1, -1), 1);
    }
    void Type(std::initializer_list<uint8_t> keys) {
        for (uint8_t key : keys)
            Tap(panel, key);
    }
    // The length is bounded by the field, so a name without a terminator cannot run on into the
    // next members.
    std::string Name() const { return std::string(g_Profile.name, strnlen(g_Profile.name, sizeof(g_Profile.name))); }
};

// Dirties the name and the difficulty, then shows the panel again without hiding it, which is the
// case where old buttons or an old cursor could survive.
TEST_F(NewGameTest, OpensOnAFreshProfileEveryTime) {
    EXPECT_GE(FindLine("NEWGAME Activated"), 0);
    EXPECT_EQ(panel.buttons.count, 9) << "three difficulties, two reticle, three blood, Start Game";
    EXPECT_EQ(panel.originX, 200) << "centred on 800 x 600";
    EXPECT_EQ(panel.originY, 100);
    Type({kA, kB});
    panel.SetDifficulty(3);
    ASSERT_EQ(panel.OnActivate(1, nullptr, 10, 20), 1);
    EXPECT_EQ(panel.buttons.count, 9) << "a second showing keeps one set of buttons";
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(g_Profile.difficulty, 2);
    EXPECT_EQ(g_Profile.lives, 3);
    EXPECT_EQ(panel.selectedIndex, 1);
    EXPECT_EQ(panel.originX, 10);
    // Had the cursor stayed at 2 after "ab", this letter would have landed behind the terminator
    // and the name would still read as empty.
    Type({kC});
    EXPECT_EQ(Name(), "c") << "the cursor starts again at 0";
    panel.OnActivate(0, nullptr, -1, -1);
    EXPECT_EQ(panel.buttons.count, 0) << "hiding clears the buttons";
    EXPECT_FALSE(panel.flags & InteractionMode::FLAG_ACTIVE);
}

TEST_F(NewGameTest, TypesLettersDigitsAndSpaceWithShift) {
    // Shift counts while it is held: its press comes before B and its release after, so the
    // letters on either side stay small.
    Tap(panel, kA);
    panel.OnKey(MENU_KEY_LEFT_SHIFT, 1);
    Tap(panel, kB);
    panel.OnKey(MENU_KEY_LEFT_SHIFT, 2);
    Tap(panel, kC);
    EXPECT_EQ(Name(), "aBc");
    Type({kF1, MENU_KEY_LEFT, MENU_KEY_RIGHT, kMinus, kComma});
    EXPECT_EQ(Name(), "aBc") << "F1, arrows and punctuation add nothing";
    // 2 and 11 are the scan codes of the digit keys 1 and 0, so with the space this appends " 10".
    Type({kSpace, 2, 11});
    EXPECT_EQ(Name(), "aBc 10");
    // A key only adds on its release.
    panel.OnKey(kD, 1);
    EXPECT_EQ(Name(), "aBc 10");
}

TEST_F(NewGameTest, ALongNameKeepsTheFirstSevenAndTheLast) {
    // The letters a to g fill positions 0 to 6. The cursor then stays at 7, so h, i and j
    // overwrite one another there and j remains.
    Type({kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ});
    EXPECT_EQ(Name(), "abcdefgj");
    EXPECT_EQ(panel.textCursor, 7);
    // Backspace on the full name takes the eighth letter, then goes on backwards.
    Tap(panel, MENU_KEY_BACKSPACE);
    EXPECT_EQ(Name(), "abcdefg");
    Tap(panel, MENU_KEY_BACKSPACE);
    EXPECT_EQ(Name(), "abcdef");
    // Two removals left six letters, so the h goes to position 6 and not to the end of the field.
    Type({kH});
    EXPECT_EQ(Name(), "abcdefh");
}

TEST_F(NewGameTest, RemovingStaysInsideTheNameField) {
    Type({kA, kB, kC, kD, kE, kF, kG, kH});
    // Marks the fields outside the name after typing, so that a Backspace or Delete that runs over
    // either end of the name would show as a changed value.
    g_Profile.savePoint = 0x55;
    g_Profile.padding0[0] = 0x77;
    for (int i = 0; i < 8; ++i)
        Tap(panel, MENU_KEY_BACKSPACE);
    EXPECT_EQ(Name(), "");
    // The cursor is at 0 here, where one more step back would leave the name field.
    Tap(panel, MENU_KEY_BACKSPACE);
    Tap(panel, MENU_KEY_DELETE);
    EXPECT_EQ(Name(), "") << "nothing to remove at the start of an empty name";
    EXPECT_EQ(g_Profile.savePoint, 0x55) << "the fields behind the name are untouched";
    EXPECT_EQ(g_Profile.padding0[0], 0x77);
    EXPECT_EQ(g_Profile.name[8], 0);
    Type({kA, kB});
    Tap(panel, MENU_KEY_DELETE);
    EXPECT_EQ(Name(), "ab") << "Delete at the end of the name does nothing";
}

// First the refusal of a name that is too short, then three full rounds that compare the saved
// file with the choices made.
TEST_F(NewGameTest, StartGameWritesTheProfileOnlyForANameOfTwoOrMore) {
    Type({kA});
    Tap(panel, MENU_KEY_ENTER);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "a one-letter name does nothing";
    EXPECT_FALSE(tree.Exists("Save/a.pqd"));
    EXPECT_TRUE(panel.flags & InteractionMode::FLAG_ACTIVE);

    // Lives follow from the difficulty: 1 gives 6, 2 gives 3 and 3 gives 0. The reticle and blood
    // columns pair a button id with the value it must store.
    struct Case {
        int32_t difficulty, lives, reticleButton, reticle, bloodButton, blood;
    } cases[] = {
        {1, 6, NEWGAME::ID_RETICLE_OFF, 0, NEWGAME::ID_BLOOD_FULL, 2},
        {2, 3, NEWGAME::ID_RETICLE_ON, 1, NEWGAME::ID_BLOOD_HALF, 1},
        {3, 0, NEWGAME::ID_RETICLE_OFF, 0, NEWGAME::ID_BLOOD_OFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difficulty);
        tree.WriteFile("Save/keep.txt", "");
        // The rounds share one name, and a name already in use is refused, so the file of the
        // previous round has to go. In the first round there is nothing to remove and the failure
        // does not matter.
        std::remove(tree.Path("Save/ab.pqd").c_str());
        panel.OnActivate(1, nullptr, -1, -1);
        Type({kA, kB});
        panel.SetDifficulty(c.difficulty);
        // SetDifficulty also takes the ids of the other buttons, so the reticle, blood and Start
        // Game choices go through the same call.
        panel.SetDifficulty(c.reticleButton);
        panel.SetDifficulty(c.bloodButton);
        panel.OnKey(MENU_KEY_ENTER, 1);
        EXPECT_EQ(panel.OnKey(MENU_KEY_ENTER, 2), 1) << "Enter's release acts and is consumed";
        EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
        const std::vector<uint8_t> bytes = ReadBytes(tree.Path("Save/ab.pqd"));
        // The size is asserted before any word is read: the furthest read ends at byte 0x243, well
        // inside 680.
        ASSERT_EQ(bytes.size(), 680u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "ab");
        EXPECT_EQ(ProfileWord(bytes, 0x14), static_cast<uint32_t>(c.difficulty));
        EXPECT_EQ(ProfileWord(bytes, 0x18), static_cast<uint32_t>(c.lives));
        EXPECT_EQ(ProfileWord(bytes, 0x240), static_cast<uint32_t>(c.reticle)) << "reticle";
        EXPECT_EQ(ProfileWord(bytes, 0x23C), static_cast<uint32_t>(c.blood)) << "blood";
    }
}

// Covers the names that are compared or trimmed before saving: a clash that differs only in case,
// spaces alone, and spaces around a real name.
TEST_F(NewGameTest, ANameInUseOrOfSpacesIsRefused) {
    // An existing profile of the same name in another case keeps its progress.
    tree.WriteFile("Save/AB.pqd", "old progress");
    Type({kA, kB});
    panel.SetDifficulty(NEWGAME::ID_START);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
    EXPECT_EQ(panel.nameUsed, 1) << "the panel says \"Name already used\"";
    // Both spellings are checked, because a file system that tells case apart could hold a second
    // file beside the old one.
    EXPECT_EQ(tree.ReadFile("Save/AB.pqd"), "old progress");
    EXPECT_FALSE(tree.Exists("Save/ab.pqd"));
    Type({kC});
    EXPECT_EQ(panel.nameUsed, 0) << "typing clears the notice";

    panel.OnActivate(1, nullptr, -1, -1);
    Type({kSpace, kSpace});
    panel.SetDifficulty(NEWGAME::ID_START);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "a name of spaces is no name";
    EXPECT_FALSE(tree.Exists("Save/  .pqd"));

    panel.OnActivate(1, nullptr, -1, -1);
    // Four characters are typed, but the two that remain after trimming are what the file is named
    // after.
    Type({kSpace, kC, kD, kSpace});
    panel.SetDifficulty(NEWGAME::ID_START);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
    EXPECT_TRUE(tree.Exists("Save/cd.pqd")) << "the spaces around a name are dropped";
}

TEST_F(NewGameTest, AFailedSaveStillStartsTheGame) {
    // Points the save folder at a path that was not created, so writing the profile cannot
    // succeed.
    std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s",
                  WindowsPath(tree.Path("Missing/Folder")).c_str());
    Type({kA, kB});
    panel.SetDifficulty(NEWGAME::ID_START);
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_OK);
}

TEST_F(NewGameTest, EscBacksOutAndIsUsedUp) {
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 1), 1) << "the host must not see the Esc that closes the panel";
    // Raised by hand so that both requests are waiting in the same step. If the step cleared the
    // cancel alone, the second Execute would answer OK.
    panel.okRequest = 1;
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_CANCEL) << "a cancel wins over a confirmation";
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE) << "both requests were cleared";
    panel.OnActivate(0, nullptr, -1, -1);
    EXPECT_EQ(panel.OnKey(MENU_KEY_ESC, 2), 0) << "a hidden panel takes no keys";
    EXPECT_EQ(panel.Execute(0.0f), PANEL_RESULT_NONE);
}

// The selection starts at 1 and moves on the release. Two releases of Up go 1, 0, 5, and one of
// Down goes from 5 back to 0.
TEST_F(NewGameTest, UpAndDownWrapThroughTheFirstSixItems) {
    EXPECT_EQ(panel.OnKey(MENU_KEY_UP, 1), 1) << "consumed on key down too";
    EXPECT_EQ(panel.selectedIndex, 1);
    panel.OnKey(MENU_KEY_UP, 2);
    panel.OnKey(MENU_KEY_UP, 2);
    EXPECT_EQ(panel.selectedIndex, 5);
    panel.OnKey(MENU_KEY_DOWN, 2);
    EXPECT_EQ(panel.selectedIndex, 0);
}

}  // namespace

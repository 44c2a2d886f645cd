/*
 * Checks how a player profile becomes a 680-byte record, is saved under its name with the ending
 * .pqd, read back and applied. Most tests reset g_Profile, change a few fields and call
 * SaveProfile, then look at the file by byte offset or through ReadProfile. The fixture points
 * g_Manager at a manager whose save folder is the log capture's folder, so the log counts in the
 * directory listings too. Refused files, bad names and failed writes are judged by the answer, the
 * error count and what is left on disk.
 */
#include "app/player_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/save_file.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"
#include "platform/win32/win32_testing.h"

namespace {

// Reads four bytes with the lowest first, so 00 00 48 42 gives 0x42480000. The top byte is made
// unsigned before the shift because a value of 0x80 or more would run into the sign bit of an int.
// The caller must leave at least four bytes from the offset on.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Manager = &manager_;
        // The save folder in drive form, as the game builds it.
        std::snprintf(manager_.saveFolder, sizeof(manager_.saveFolder), "%s", WindowsPath(log_.folder()).c_str());
    }
    // Turns write failures off again even when a failed assertion has left a test early.
    void TearDown() override { Win32TestFailWritesAfter(-1); }
    std::string File(const char* name) const { return log_.folder() + "/" + name; }
    // Passing null resets the current profile g_Profile. The name is set after that, since it
    // decides the file that SaveProfile writes.
    void NewProfile(const char* name) {
        ResetProfile(nullptr);
        std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", name);
    }

    LogCapture log_;
    MANAGER manager_;
    // Built before SetUp changes g_Manager, so it holds the earlier pointer. Being declared last
    // it is destroyed first, which restores that pointer before manager_ is gone.
    ScopedValue<MANAGER*> savedManager_{g_Manager};
};

TEST_F(ProfileTest, NewProfileSavesAs680LittleEndianBytes) {
    NewProfile("Bob");
    ASSERT_EQ(SaveProfile(), 1);
    std::vector<uint8_t> b = ReadBytes(File("Bob.pqd"));
    ASSERT_EQ(b.size(), 680u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data())), "Bob");
    EXPECT_EQ(U32At(b, 0x18), 3u) << "lives";
    EXPECT_EQ(U32At(b, 0x14), 2u) << "difficulty";
    EXPECT_EQ(U32At(b, 0x28), 0x42480000u) << "50.0 as f32";
    // The three weapon tables hold 32 words each and follow one another 0x80 bytes apart. Slot 16
    // therefore lies at 0x70, 0xF0 and 0x170.
    EXPECT_EQ(U32At(b, 0x30 + 16 * 4), 1u) << "weapon slot 16, first value";
    EXPECT_EQ(U32At(b, 0xB0 + 16 * 4), 100u);
    EXPECT_EQ(U32At(b, 0x130 + 16 * 4), 99u);
    EXPECT_EQ(U32At(b, 0x29C), 15u);
    EXPECT_LT(b[0x2A0], 10) << "first random byte";
    // The magic is the last word of the record: 0x2A4 plus 4 bytes is 680.
    EXPECT_EQ(U32At(b, 0x2A4), kProfileMagic);
    EXPECT_FALSE(std::filesystem::exists(File("Bob.pqd.tmp"))) << "no temporary file left";
    auto lines = log_.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Profile Saved"), lines.end());
}

TEST(ProfileLayout, TheStoryWordsKeepTheirPlaceInTheRecord) {
    PlayerProfile p;
    ResetProfile(&p);
    struct Word {
        int32_t* field;
        size_t offset;
    } words[] = {{&p.catapultFound, 0x234}, {&p.winchFound, 0x238},  {&p.blood, 0x23C},         {&p.reticle, 0x240},
                 {&p.truckMovedA, 0x244},   {&p.truckMovedB, 0x248}, {&p.returnedToTown, 0x24C}};
    // Seven different values, 101 to 107, are handed out in table order, so two swapped fields
    // would show up. On the way back the fifth, truckMovedA, must be 105.
    int32_t value = 101;
    for (const Word& w : words)
        *w.field = value++;
    std::vector<uint8_t> b(kProfileFileSize);
    ProfileToBytes(&p, b.data());
    value = 101;
    for (const Word& w : words)
        EXPECT_EQ(U32At(b, w.offset), static_cast<uint32_t>(value++)) << std::hex << w.offset;
    PlayerProfile back;
    ProfileFromBytes(&back, b.data());
    EXPECT_EQ(back.truckMovedA, 105);
    EXPECT_EQ(back.returnedToTown, 107);
}

TEST_F(ProfileTest, SaveRaisesTheHighestSavePointOnly) {
    // The highest save point is the larger of the two: 5 over 3 raises it to 5, while 2 leaves an
    // earlier 5 alone.
    struct Case {
        int savePoint, highest, expected;
    } cases[] = {{5, 3, 5}, {2, 5, 5}, {4, 4, 4}};
    for (const Case& c : cases) {
        NewProfile("Ann");
        g_Profile.savePoint = c.savePoint;
        g_Profile.highestSavePoint = c.highest;
        ASSERT_EQ(SaveProfile(), 1);
        EXPECT_EQ(g_Profile.highestSavePoint, c.expected);
        // The file holds the raised value too, so the raise has to happen before the bytes are
        // made.
        EXPECT_EQ(U32At(ReadBytes(File("Ann.pqd")), 0x10), uint32_t(c.expected));
    }
}

TEST_F(ProfileTest, SaveTakesTheLiveStateAndItsSavedCopiesOnlyWithAGame) {
    ScopedValue<int (*)(PlayerProfile*)> link{g_GameLink.copyLiveState};
    struct Case {
        int (*copy)(PlayerProfile*);
        float health;
        int32_t savedMoonshine;
        // The saved copies follow the live values only when the link exists and answers nonzero.
        // Without a link, or with an answer of 0, health 30, moonshine 2 and drunkenness 50 stay
        // as the reset left them; in the last row 5 and 40 are copied and health comes from the
        // link.
        float savedDrunkenness;
    } cases[] = {
        {nullptr, 30.0f, 2, 50.0f},
        {[](PlayerProfile*) { return 0; }, 30.0f, 2, 50.0f},
        {[](PlayerProfile* p) {
             p->health = 12.0f;
             return 1;
         },
         12.0f, 5, 40.0f},
    };
    for (const Case& c : cases) {
        NewProfile("Liv");
        g_Profile.moonshine = 5;
        g_Profile.drunkenness = 40.0f;
        g_GameLink.copyLiveState = c.copy;
        ASSERT_EQ(SaveProfile(), 1);
        EXPECT_EQ(g_Profile.health, c.health);
        EXPECT_EQ(g_Profile.savedMoonshine, c.savedMoonshine);
        EXPECT_EQ(g_Profile.savedDrunkenness, c.savedDrunkenness);
    }
}

TEST_F(ProfileTest, SaveReadApplyRoundTrip) {
    NewProfile("Cy");
    g_Profile.savePoint = 7;
    g_Profile.keysFound[3] = 1;
    // Stored as 0 so that the 1 seen after ApplyProfile cannot be a plain copy of the record.
    g_Profile.slotValue1[0] = 0;
    g_Profile.drunkenness = 12.5f;
    g_Profile.quipFlags[6] = -4;
    ASSERT_EQ(SaveProfile(), 1);
    // Copied after the save, because SaveProfile can itself change g_Profile, for example by
    // raising highestSavePoint.
    PlayerProfile saved = g_Profile;

    PlayerProfile scratch;
    ASSERT_EQ(ReadProfile(&scratch, "Cy.pqd"), 1);
    uint8_t a[680], b[680];
    // The two records are compared as file bytes, since comparing the structs in memory would also
    // compare any padding.
    ProfileToBytes(&saved, a);
    ProfileToBytes(&scratch, b);
    EXPECT_EQ(std::memcmp(a, b, 680), 0) << "every field comes back";

    // With the current profile reset, the values checked below have to come from scratch.
    ResetProfile(nullptr);
    ApplyProfile(&scratch);
    EXPECT_STREQ(g_Profile.name, "Cy");
    EXPECT_EQ(g_Profile.savePoint, 7);
    EXPECT_EQ(g_Profile.keysFound[3], 1);
    EXPECT_EQ(g_Profile.drunkenness, 12.5f);
    EXPECT_EQ(g_Profile.slotValue1[0], 1) << "applying marks weapon slot 0 as held";
    EXPECT_EQ(ReadProfile(nullptr, "Cy.pqd"), 0) << "null record";
}

TEST_F(ProfileTest, DamagedFilesAreRefusedAndLogged) {
    NewProfile("Dee");
    g_Profile.savePoint = 9;
    ASSERT_EQ(SaveProfile(), 1);
    std::vector<uint8_t> good = ReadBytes(File("Dee.pqd"));
    // One byte less than a full record is already enough for a refusal.
    std::vector<uint8_t> shortFile(good.begin(), good.end() - 1);
    std::vector<uint8_t> badMagic = good;
    // The size stays right and one byte of the magic is flipped, so only the magic check can
    // refuse this file.
    badMagic[0x2A4] ^= 0xFF;
    WriteBytes(File("Short.pqd"), shortFile);
    WriteBytes(File("Magic.pqd"), badMagic);
    WriteBytes(File("Empty.pqd"), {});
    for (const char* name : {"Short.pqd", "Magic.pqd", "Empty.pqd"}) {
        int errors = g_ErrorCount;
        PlayerProfile p;
        // A stale value that must be gone afterwards: ReadProfile resets the record even when it
        // refuses the file.
        p.savePoint = 1234;
        EXPECT_EQ(ReadProfile(&p, name), 0) << name;
        EXPECT_EQ(g_ErrorCount, errors + 1) << name << " is refused with a logged error";
        EXPECT_EQ(p.savePoint, 0) << name << ": the record stays reset, nothing of the file reaches it";
    }
    PlayerProfile p;
    EXPECT_EQ(ReadProfile(&p, "Missing.pqd"), 0);
    EXPECT_EQ(ReadBytes(File("Dee.pqd")), good) << "reading never touches the good file";
}

TEST_F(ProfileTest, FailedSaveKeepsThePreviousProfile) {
    NewProfile("Eve");
    g_Profile.savePoint = 3;
    ASSERT_EQ(SaveProfile(), 1);
    std::vector<uint8_t> before = ReadBytes(File("Eve.pqd"));
    g_Profile.savePoint = 8;
    // The limit of 100 lies below the 680 bytes of a record, so the save breaks off before its
    // file is complete.
    Win32TestFailWritesAfter(100);  // the disk fills up part way
    EXPECT_EQ(SaveProfile(), 0);
    Win32TestFailWritesAfter(-1);
    EXPECT_EQ(ReadBytes(File("Eve.pqd")), before) << "the previous save survives";
    // The two entries are the log and Eve.pqd.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log_.folder()), {}), 2) << "no temporary is left";
    EXPECT_NE(log_.Lines().back().find("ERROR::SAVE:"), std::string::npos) << "the failed save is logged";
    PlayerProfile p;
    EXPECT_EQ(ReadProfile(&p, "Eve.pqd"), 1);
    EXPECT_EQ(p.savePoint, 3);
}

TEST_F(ProfileTest, ValuesOutOfRangeAreBroughtIntoItWithALoggedError) {
    NewProfile("Val");
    ASSERT_EQ(SaveProfile(), 1);
    const std::vector<uint8_t> good = ReadBytes(File("Val.pqd"));
    // Builds a copy of the good file with one word replaced, lowest byte first: -7 is 0xFFFFFFF9
    // and becomes F9 FF FF FF. The size and the magic stay valid, so a change in the result comes
    // from that word.
    auto with = [&](size_t offset, int32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[offset + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        return b;
    };
    // The accepted ranges are 0 to 3 for difficulty, 0 to 999 for lives, 0 to 31 for the weapon
    // slot and 0 to 21 for both save points. A value outside goes to the nearer limit and logs one
    // error; a value on the limit, such as difficulty 3, logs none.
    const struct {
        size_t offset;
        int32_t value, expected;
        int errors;
    } cases[] = {
        {0x14, -7, 0, 1},          {0x14, 4, 3, 1},         {0x14, 3, 3, 0},           {0x18, INT32_MIN, 0, 1},
        {0x18, INT32_MAX, 999, 1}, {0x18, 5, 5, 0},         {0x24, 1000000000, 31, 1}, {0x24, -1, 0, 1},
        {0x24, 16, 16, 0},         {0x0C, 40, 21, 1},       {0x0C, -3, 0, 1},          {0x0C, 21, 21, 0},
        {0x10, 22, 21, 1},         {0x10, INT32_MIN, 0, 1}, {0x10, 15, 15, 0},
    };
    for (const auto& c : cases) {
        WriteBytes(File("Odd.pqd"), with(c.offset, c.value));
        const int errors = g_ErrorCount;
        PlayerProfile p;
        // Unlike a damaged file, one with values out of range is still accepted and answers 1.
        ASSERT_EQ(ReadProfile(&p, "Odd.pqd"), 1) << c.offset << " " << c.value;
        // The last branch catches any other offset as the weapon slot, so a case for a new field
        // needs a branch of its own here.
        const int32_t got = c.offset == 0x14   ? p.difficulty
                            : c.offset == 0x18 ? p.lives
                            : c.offset == 0x0C ? p.savePoint
                            : c.offset == 0x10 ? p.highestSavePoint
                                               : p.weaponSlot;
        EXPECT_EQ(got, c.expected) << c.offset << " " << c.value;
        EXPECT_EQ(g_ErrorCount, errors + c.errors) << c.offset << " " << c.value;
    }
    // The first 680 bytes are still a valid record with its magic, which leaves the size as the
    // reason for refusing.
    std::vector<uint8_t> huge = good;
    huge.resize(1 << 20);
    WriteBytes(File("Huge.pqd"), huge);
    PlayerProfile p;
    EXPECT_EQ(ReadProfile(&p, "Huge.pqd"), 0) << "far larger than a profile";
}

TEST_F(ProfileTest, SavesNeverWriteThroughALinkAndStaleTemporariesGo) {
    WriteBytes(File("victim"), {1, 2, 3});
    WriteBytes(File("Ann.pqd.x1Y2z3.tmp"), {9});
    // A space instead of a dot follows .pqd, so this name does not have the form of a save's
    // temporary and must survive the sweep.
    WriteBytes(File("Ann.pqd old.tmp"), {9});
    // A link where the save's temporary will be: the sweep before the save removes the
    // link itself, never what it points to, and the save writes a file of its own.
    SaveFileTestQueueLetters({"Lnk001"});
    // The link has exactly the name that the queued letters give the temporary, so opening it for
    // writing would overwrite victim.
    std::filesystem::create_symlink(File("victim"), File("Ann.pqd.Lnk001.tmp"));
    NewProfile("Ann");
    ASSERT_EQ(SaveProfile(), 1);
    // Empties the queue so that later saves do not get letters meant for this test.
    SaveFileTestQueueLetters({});
    EXPECT_EQ(ReadBytes(File("victim")), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ReadBytes(File("Ann.pqd")).size(), 680u);
    EXPECT_FALSE(std::filesystem::is_symlink(File("Ann.pqd")));
    // symlink_status looks at the link itself; a plain exists would follow it to its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(File("Ann.pqd.Lnk001.tmp"))));
    EXPECT_FALSE(std::filesystem::exists(File("Ann.pqd.x1Y2z3.tmp")));
    EXPECT_TRUE(std::filesystem::exists(File("Ann.pqd old.tmp"))) << "the user's own file";
}

TEST_F(ProfileTest, NamesThatLeadOutOfTheSaveFolderAreRefused) {
    // The names cover a backslash, a slash, a drive colon and the parent folder, and each is
    // refused with one logged error.
    for (const char* name : {"..\\x", "a/b", "C:x", ".."}) {
        NewProfile(name);
        int errors = g_ErrorCount;
        EXPECT_EQ(SaveProfile(), 0) << name;
        EXPECT_EQ(g_ErrorCount, errors + 1) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log_.folder()), {}), 1) << "only the log";
    NewProfile("Bob.");
    EXPECT_EQ(SaveProfile(), 1) << "a dot alone is fine";
}

TEST_F(ProfileTest, ResetLogsSlotsAndDrawsTheRandomBytes) {
    // The bytes are random, so one reset proves little; fifty give the different outcomes a chance
    // to appear. The start value 77 is none of the values that can be drawn, so a byte left alone
    // is recognised.
    for (int i = 0; i < 50; ++i) {
        PlayerProfile p;
        p.random2A1 = 77;
        ResetProfile(&p);
        EXPECT_LT(p.random2A0, 10);
        EXPECT_TRUE(p.random2A1 == 11 || p.random2A1 == 12 || p.random2A1 == 14 || p.random2A1 == 15 ||
                    p.random2A1 == 77)
            << int(p.random2A1) << ": 2 leaves the byte as it was";
    }
    // Drops earlier lines so that the count covers this one reset of the current profile.
    log_.Clear();
    ResetProfile(nullptr);
    auto lines = log_.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("profile #1 i=", 0) == 0; }),
              32)
        << "one line per weapon slot for the current profile";
}

}  // namespace

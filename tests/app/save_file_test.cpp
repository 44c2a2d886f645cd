#include "app/save_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_tree.h"

namespace {

// A folder for the saves of "Key.dat", with the log in a folder of its own.
class SaveFileTest : public ::testing::Test {
protected:
    void TearDown() override { SaveFileTestQueueLetters({}); }
    std::string Target() const { return tree.win() + "\\Key.dat"; }
    std::string File(const std::string& name) const { return tree.Path(name); }

    LogCapture log;
    TempTree tree;
};

TEST_F(SaveFileTest, TheSweepRemovesOnlyTheTemporariesASaveMakes) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"Key.dat.Ab12Cd.tmp", true},     // what an interrupted save leaves
        {"Key.dat.zzzzzz.tmp", true},     //
        {"Key.dat backup.tmp", false},    // the user's own files
        {"Key.dat.tmp", false},           //
        {"Key.dat.old.tmp", false},       //
        {"Key.dat.Ab-2Cd.tmp", false},    // six characters, not all letters or digits
        {"Key.dat.Ab12Cd.tmp.x", false},  //
        {"Key.data.Ab12C.tmp", false},    // another file's name
        {"Mouse.dat.Ab12Cd.tmp", false},  //
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteBytes(File(c.name), {9})) << c.name;
    tree.MakeDir("Key.dat.Dir123.tmp");
    RemoveStaleSaveTemporaries(Target().c_str());
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(File("Key.dat.Dir123.tmp"))) << "folders are left alone";
}

// The temporary is created only where nothing is: a link or a file already at its name
// is neither written through nor overwritten, and the save takes the next name.
TEST_F(SaveFileTest, TemporariesAreCreatedOnlyWhereNothingIs) {
    ASSERT_TRUE(WriteBytes(File("victim"), {1, 2, 3}));
    std::filesystem::create_symlink(File("victim"), File("Key.dat.Lnk001.tmp"));
    ASSERT_TRUE(WriteBytes(File("Key.dat.Own002.tmp"), {7}));
    SaveFileTestQueueLetters({"Lnk001", "Own002", "New003"});
    const std::vector<uint8_t> data = {4, 5, 6, 7};
    ASSERT_EQ(SaveFileAtomically(Target().c_str(), data.data(), data.size()), 1);
    EXPECT_EQ(ReadBytes(File("Key.dat")), data);
    EXPECT_FALSE(std::filesystem::is_symlink(File("Key.dat")));
    EXPECT_EQ(ReadBytes(File("victim")), (std::vector<uint8_t>{1, 2, 3})) << "not written through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(File("Key.dat.Lnk001.tmp")));
    EXPECT_EQ(ReadBytes(File("Key.dat.Own002.tmp")), (std::vector<uint8_t>{7})) << "not overwritten";
    EXPECT_FALSE(std::filesystem::exists(File("Key.dat.New003.tmp"))) << "the save's own temporary became the file";
}

}  // namespace

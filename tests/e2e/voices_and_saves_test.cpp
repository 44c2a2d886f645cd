// The sheriff's fire-press comment on the gun ride and a saved game at save point 2 in the
// built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player_profile.h"
#include "e2e/program_process.h"

namespace {

// The load panel's rows: the boater, the gunner, the tester (save point 2), ...
constexpr int kLoadRowX = 415;
constexpr int kLoadFirstRowY = 157;
constexpr int kLoadRowStep = 30;
constexpr int kGunnerRow = 1;
constexpr int kTesterRow = 2;
constexpr int kTesterSavePoint = 2;

std::string LoadThen(int row, const std::string& play) {
    return "wait \"Start Menu Activated\"\n"
           "+10 click 148 192\n"
           "wait \"LOADGAME Activated\"\n"
           "+5 click " +
           std::to_string(kLoadRowX) + " " + std::to_string(kLoadFirstRowY + row * kLoadRowStep) +
           "\n"
           "+5 tap 28\n"
           "wait \"Starting Game\" 900\n" +
           play;
}

class VoicesAndSaves : public ProgramProcess {};

TEST_F(VoicesAndSaves, FiringOnTheFirstRideMakesTheSheriffSayHisFirstLine) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(LoadThen(kGunnerRow,
                                                 "+30 button 0 down\n"
                                                 "+30 button 0 up\n"
                                                 "+30 button 0 down\n"
                                                 "+30 button 0 up\n"
                                                 "+30 quit\n")));
    const std::vector<std::string> log = Log();
    const int first = FindLogLine(log, "Sheriff comment 1");
    EXPECT_GE(first, 0) << Tail();
    // Said once: the line's pause holds the second press.
    EXPECT_EQ(FindLogLine(log, "Sheriff comment", first + 1), -1) << Tail();
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(VoicesAndSaves, AGameAtSavePointTwoStaysThere) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(LoadThen(kTesterRow, "+180 quit\n")));
    ExpectLogInOrder({"LOADGAME Activated", "DM_Data.StartIndex=" + std::to_string(kTesterSavePoint), "Starting Game"});
    const std::vector<uint8_t> bytes = ReadBytes(tree_.Path("Save/Tester.pqd"));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile p{};
    ProfileFromBytes(&p, bytes.data());
    EXPECT_EQ(p.savePoint, kTesterSavePoint) << Tail();
    EXPECT_EQ(FindLogLine(Log(), "ERROR::"), -1) << Tail();
}

}  // namespace

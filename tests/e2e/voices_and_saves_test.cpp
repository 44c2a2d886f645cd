// The sheriff's fire-press comment on the gun ride in the game played on the sample tree,
// and a saved game at save point 2 in the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/input_event.h"
#include "app/input/keymapper.h"
#include "app/player_profile.h"
#include "e2e/program_process.h"
#include "e2e/sample_game.h"
#include "game/play/action_ids.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The load panel's rows: the boater, the gunner, the tester (save point 2), ...
constexpr int kTesterRow = 2;
constexpr int kTesterSavePoint = 2;

class VoicesAndSaves : public ProgramProcess {};

// The sheriff's voice line that the first press of fire on the first ride draws.
constexpr int32_t kFirstRideLine = 1;

TEST_F(SampleGame, FiringOnTheFirstRideMakesTheSheriffSayHisFirstLine) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_GUNNER_SAVE_POINT));
    // Fire pressed and released twice through the game mode's input, half a second apart.
    KeymapResult fire{ACTION_FIRE, 1.0f, 1.0f};
    ASSERT_TRUE(Step(30)) << Errors();
    for (int press = 0; press < 2; ++press) {
        mode->OnAction(&fire, INPUT_STATE_DOWN, 1.0f, 1.0f);
        ASSERT_TRUE(Step(30)) << Errors();
        mode->OnAction(&fire, INPUT_STATE_RELEASED, 1.0f, 1.0f);
        ASSERT_TRUE(Step(30)) << Errors();
    }
    // Said once: the line's pause holds the second press.
    ASSERT_EQ(mode->commentLogCount, 1) << Errors();
    EXPECT_EQ(mode->commentLog[0], kFirstRideLine);
}

TEST_F(VoicesAndSaves, AGameAtSavePointTwoStaysThere) {
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd(LoadSavedGameScript(kTesterRow) + "+180 quit\n"));
    ExpectLogInOrder({"LOADGAME Activated", "DM_Data.StartIndex=" + std::to_string(kTesterSavePoint), "Starting Game"});
    const std::vector<uint8_t> bytes = ReadBytes(tree_.Path("Save/Tester.pqd"));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
    PlayerProfile p{};
    ProfileFromBytes(&p, bytes.data());
    EXPECT_EQ(p.savePoint, kTesterSavePoint) << Tail();
    EXPECT_EQ(FindLogLine(Log(), "ERROR::"), -1) << Tail();
}

}  // namespace

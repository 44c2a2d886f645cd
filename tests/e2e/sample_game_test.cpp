// The in-process game on the sample tree: a new game starts on the first level through
// OnActivate, plays and draws its frames, and tears down again.
#include "e2e/sample_game.h"

TEST_F(SampleGame, ANewGameStartsPlaysAndDrawsTheFirstLevel) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    EXPECT_TRUE(LogHas("Starting Game"));
    EXPECT_NE(g_SoundSystem, nullptr) << "the sound system runs on the null output";
    EXPECT_NE(g_CameraManager, nullptr);
    EXPECT_TRUE(Step(5)) << Errors();
    EXPECT_EQ(mode->flushInputRequest, 0) << "the first frame is drawn and ends the start's input flush";
    EXPECT_TRUE(Step(30, true)) << Errors();
    EXPECT_EQ(g_LevelIndex, 1);
}

/*
 * Checks how the voodoo character picks and paces its lines. The answer draw is tested alone with
 * a scripted generator; the other tests run on the talk stage, stepping Update by hand with the
 * player placed near or far. A line needs a near player and a run-out killTauntCooldown, and it
 * swaps the idle model for the talking one until talkTimer runs down.
 */
#include "game/creatures/voodoo.h"

#include <gtest/gtest.h>

#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "support/talk_stage.h"

namespace {

// A scripted generator for the answer draws.
const int* s_voodooDraws = nullptr;
// Nothing marks the end of the script, so each case must list at least as many draws as
// VoodooAnswer takes.
int NextVoodooDraw() { return *s_voodooDraws++; }

TEST(VoodooAnswerTest, TheAnswerNeverRepeatsThePreviousOne) {
    const struct {
        int32_t previous;
        std::vector<int> draws;
        int32_t answer;
    } cases[] = {{-1, {0}, 36}, {36, {0, 9, 1}, 37}, {44, {8, 17, 3}, 39}, {40, {4, 4, 4, 5}, 41}, {36, {18, 10}, 37}};
    // The rows fit 36 + draw % 9, drawn again while the result equals the previous answer: after
    // 44, draws 8 and 17 both give 44, so 3 decides and gives 39.
    for (const auto& k : cases) {
        s_voodooDraws = k.draws.data();
        EXPECT_EQ(VoodooAnswer(k.previous, NextVoodooDraw), k.answer) << k.previous;
    }
    // A generator stuck on the previous answer still gives another one.
    const std::vector<int> stuck(100, 0);
    s_voodooDraws = stuck.data();
    EXPECT_NE(VoodooAnswer(36, NextVoodooDraw), 36);
}

class VoodooTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        Place("Voodoo/voodoo.dff", {0.0f, 0.0f, 0.0f}, 0.0f);
        ASSERT_EQ(CreateVoodoo(&scene_, Objects().c_str(), 0), 1);
        voodoo_ = static_cast<VOODOO*>(g_Voodoo);
        ASSERT_NE(voodoo_, nullptr);
        ASSERT_NE(voodoo_->talkActor, nullptr);
        ASSERT_NE(voodoo_->talkActor->clump, nullptr);
    }
    void TearDown() override {
        delete voodoo_;
        TalkStage::TearDown();
    }
    VOODOO* voodoo_ = nullptr;
};

TEST_F(VoodooTest, OneLineEveryFifteenSecondsWhileThePlayerStaysNear) {
    EXPECT_FLOAT_EQ(voodoo_->talkTimer, -1.0f);
    PutPlayer({20.0f, 0.0f, 0.0f});
    mode_.killTauntCooldown = -1.0f;
    voodoo_->Update(kStep);
    EXPECT_FLOAT_EQ(voodoo_->talkTimer, -1.0f - kStep) << "far away: no line";

    PutPlayer({3.0f, 8.0f, 3.0f});  // within 5.0, the height does not count
    int lines = 0;
    int answers = 0;
    float previous = voodoo_->talkTimer;
    // 40 seconds hold starts at 0, 15 and 30; a fourth would come at 45.
    for (int frame = 0; frame < 40 * 60; ++frame) {
        mode_.UpdateTimers(kStep);
        voodoo_->Update(kStep);
        // Between lines talkTimer only falls, so a rise from one frame to the next marks a new
        // line.
        if (voodoo_->talkTimer > previous) {
            ++lines;
            EXPECT_FLOAT_EQ(mode_.killTauntCooldown, 15.0f);
            EXPECT_EQ(voodoo_->talkActor->visible, 1) << "the talking model speaks";
            if (mode_.voiceIndex >= 36) ++answers;
        }
        previous = voodoo_->talkTimer;
    }
    EXPECT_EQ(lines, 3) << "at 0, 15 and 30 seconds";
    EXPECT_GE(answers, 1);
    EXPECT_LE(mode_.voiceIndex, 44);
}

TEST_F(VoodooTest, AfterTheLineTheIdleModelComesBack) {
    mode_.killTauntCooldown = -1.0f;
    PutPlayer({1.0f, 0.0f, 1.0f});
    voodoo_->Update(kStep);
    ASSERT_GT(voodoo_->talkTimer, 0.0f);
    EXPECT_EQ(voodoo_->actor->visible, 0);
    EXPECT_EQ(voodoo_->talkActor->inWorld, 1);
    // UpdateTimers is not called here, so the cooldown set by the first line stays up and no
    // second line can start in this step.
    voodoo_->Update(3.0f);  // longer than any line
    EXPECT_EQ(voodoo_->talkActor->visible, 0);
    EXPECT_EQ(voodoo_->actor->visible, 1);
    EXPECT_EQ(voodoo_->actor->currentAnimIndex, 0);
}

}  // namespace

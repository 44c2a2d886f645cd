/*
 * Runs the game mode's LoadActors against a temporary model folder in which most or all of the
 * files are absent. What a test writes there decides which actors load, and the results are read
 * from the mode's actor pointers and from the number of matching log lines. A last, separate test
 * covers the empty state of a SequenceStep.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/plugins/anim/rw_anim.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"
#include "game/play/sequence_step.h"
#include "support/level_scene_models.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

class GameModeActorsTest : public PropTest {
protected:
    // The mode is a member and outlives TearDown, so the actors are deleted here and their
    // pointers nulled before the base fixture is taken down.
    void TearDown() override {
        for (Actor** actor : {&mode_.jeepActor, &mode_.driverActor, &mode_.playerActor, &mode_.sheriffActor,
                              &mode_.passengerActor, &mode_.boatDriverActor}) {
            delete *actor;
            *actor = nullptr;
        }
        PropTest::TearDown();
    }
    std::string Models(const std::string& relative) const { return tree_.Path("Models/" + relative); }
    int Count(const std::string& line) const {
        // Counts lines, not occurrences: a line holding the text twice adds 1.
        int n = 0;
        for (const std::string& l : log_.Lines())
            n += l.find(line) != std::string::npos;
        return n;
    }

    GAMEMODE mode_{&manager_, 0, 0};
};

TEST_F(GameModeActorsTest, AMissingAnimationMovesTheLaterOnesDown) {
    // The truck driver without "truckin.anm": "truckout.anm" (3 s) takes index 2.
    ASSERT_TRUE(WriteOneBoneActorFiles(Models("Tobrin"), "truckbase.dff",
                                       {{"truckstand.anm", 1.0f}, {"truckdrive.anm", 2.0f}, {"truckout.anm", 3.0f}}));
    // The player's actor loads from the same folder as the truck driver but from its own model
    // file, so the two succeed or fail separately.
    ASSERT_TRUE(WriteOneBoneActorFiles(Models("Tobrin"), "base.dff", {{"death.anm", 1.0f}}));
    mode_.scene = &scene_;
    EXPECT_EQ(mode_.LoadActors(), 1);
    ASSERT_NE(mode_.driverActor, nullptr);
    // A failed load leaves no gap, so an animation's index depends on which files before it were
    // found.
    ASSERT_EQ(mode_.driverActor->anims.count, 3);
    EXPECT_FLOAT_EQ(mode_.driverActor->anims.data[2]->duration, 3.0f);
    EXPECT_EQ(Count("Error loading player anm"), 1);
    ASSERT_NE(mode_.playerActor, nullptr);
    EXPECT_EQ(mode_.playerActor->anims.count, 1);
    // Doubles whose model is missing are not kept.
    EXPECT_EQ(mode_.jeepActor, nullptr);
    EXPECT_EQ(mode_.boatDriverActor, nullptr);
}

TEST_F(GameModeActorsTest, TheSheriffAndPassengerStayWithoutAModel) {
    mode_.scene = &scene_;
    EXPECT_EQ(mode_.LoadActors(), 1);
    ASSERT_NE(mode_.sheriffActor, nullptr);
    // These two actors are kept even when their model fails, so a non-null actor does not mean
    // there is a clump to use.
    EXPECT_EQ(mode_.sheriffActor->clump, nullptr);
    ASSERT_NE(mode_.passengerActor, nullptr);
    EXPECT_EQ(mode_.passengerActor->clump, nullptr);
    EXPECT_EQ(Count("Could not Create Actor"), 2);
    EXPECT_EQ(Count("Could not add Actor"), 6) << "five sheriff animations and the passenger's";
    EXPECT_EQ(mode_.playerActor, nullptr);
}

TEST(SequenceStep, StartsEmptyWithBlocksOf64) {
    SequenceStep step;
    EXPECT_EQ(step.first.count, 0);
    EXPECT_EQ(step.second.count, 0);
    EXPECT_EQ(step.first.growShift, SEQUENCE_STEP_GROW_SHIFT);
    // The shift is an exponent, 1 << 6 = 64 entries a block. The literal here pins the constant
    // used in the line above.
    EXPECT_EQ(step.second.growShift, 6);
    EXPECT_EQ(step.actor, nullptr);
}

}  // namespace

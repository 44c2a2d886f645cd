#include "game/level/props/ladder.h"

#include <utility>

#include "tests/game/level/props/prop_fixture.h"

namespace {

class LadderTest : public PropTest {};

TEST_F(LadderTest, AnyTouchedLadderSetsTheFlagAndOnlyThePlayerOnFootCounts) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Ladders/a.dff"), {0, 0, 0}, {0.5f, 3, 0.1f}));
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Ladders/b.dff"), {50, 0, 0}, {0.5f, 3, 0.1f}));
    ASSERT_EQ(CreateLADDERObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Ladders.count, 2);
    EXPECT_EQ(g_Ladders.data[0]->kind, OBJECT_KIND_LADDER);
    OBJECT* player = MakeControlled({0, 0, 1}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    // Touching "a" only: set, whichever of the two ladders the pass updates last, in
    // either update order.
    for (int order = 0; order < 2; ++order) {
        if (order == 1) std::swap(g_UpdateList.data[0], g_UpdateList.data[1]);
        LevelLinkRecorder::state().nearLadder = 0;
        OBJECT::UpdateAll(0.016f);
        EXPECT_EQ(LevelLinkRecorder::state().nearLadder, 1) << "order " << order;
    }
    // Touching "b" only, then neither: the flag follows, cleared once a pass.
    MoveTo(player, {50, 0, 1});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::state().nearLadder, 1);
    MoveTo(player, {25, 0, 1});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::state().nearLadder, 0);
    // In a vehicle the ladders leave the flag alone.
    player->kind = OBJECT_KIND_CAR;
    LevelLinkRecorder::state().nearLadder = 7;
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::state().nearLadder, 7);
}

TEST_F(LadderTest, MissingOrBadFilesAreLogged) {
    ASSERT_EQ(CreateLADDERObjects(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("CreateLADDERObjects:Could not find any Models at"));
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("Ladders/bad.dff")));
    ASSERT_EQ(CreateLADDERObjects(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_Ladders.count, 0);
    EXPECT_EQ(g_ObjectCount, 0);
    EXPECT_TRUE(LogHas("Failed to create LADDER"));
}

}  // namespace

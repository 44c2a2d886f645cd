#include "game/level/props/ladder.h"

#include "tests/game/level/props/prop_fixture.h"

namespace {

class LadderTest : public PropTest {};

TEST_F(LadderTest, TheLadderUpdatedLastDecidesAndOnlyThePlayerOnFootCounts) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Ladders/a.dff"), {0, 0, 0}, {0.5f, 3, 0.1f}));
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Ladders/b.dff"), {50, 0, 0}, {0.5f, 3, 0.1f}));
    ASSERT_EQ(CreateLADDERObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Ladders.count, 2);
    EXPECT_EQ(g_Ladders.data[0]->kind, OBJECT_KIND_LADDER);
    OBJECT* player = MakeControlled({0, 0, 1}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    const bool firstIsA = std::string(g_UpdateList.data[0]->name).find("a.dff") != std::string::npos;
    OBJECT::UpdateAll(0.016f);
    // Touching only "a": the flag is that of the ladder updated later.
    EXPECT_EQ(LevelLinkRecorder::state().nearLadder, firstIsA ? 0 : 1);
    g_Ladders.data[firstIsA ? 1 : 0]->Update(0.016f);
    g_Ladders.data[firstIsA ? 0 : 1]->Update(0.016f);
    EXPECT_EQ(LevelLinkRecorder::state().nearLadder, 1);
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

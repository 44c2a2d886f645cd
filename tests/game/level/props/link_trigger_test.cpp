/*
 * Writes small zone models into a level folder, loads them as level links and checks the stored
 * trigger boxes, the requests for a level change and the box test beneath them. The loader fills
 * g_LinkTriggers, OBJECT::UpdateAll compares the links with the controlled object, and
 * LevelLinkRecorder keeps each GoToLevel call as text. A model must therefore be written before
 * the loader runs, and the controlled object made before the update.
 */
#include "game/level/props/link_trigger.h"

#include "game/level/props/prop_bounds.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

class LinkTriggerTest : public PropTest {};

TEST_F(LinkTriggerTest, BoxReachesBelowAndAboveAndTheLevelFiveLinkIsRaised) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Links/Level2.dff"), {0, 0, 60}, {5, 2, 1}));
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Links/Level5.dff"), {0, 0, 80}, {5, 2, 1}));
    ASSERT_EQ(CreateLinkTriggers(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_LinkTriggers.count, 2);
    const LINKTRIGGER* two = g_LinkTriggers.data[0];
    const LINKTRIGGER* five = g_LinkTriggers.data[1];
    EXPECT_EQ(two->targetLevel, 2);
    EXPECT_EQ(two->kind, OBJECT_KIND_LINKTRIGGER);
    EXPECT_EQ(two->enabled, 1);
    // The zone spans y from -2 to 2, and the trigger reaches 20 further down and 50 further up,
    // giving -22 and 52.
    EXPECT_FLOAT_EQ(two->bbox.inf.y, -22.0f);
    EXPECT_FLOAT_EQ(two->bbox.sup.y, 52.0f);
    // The same zone height as Level2, with both ends raised by 30: -22 becomes 8 and 52 becomes
    // 82.
    EXPECT_FLOAT_EQ(five->bbox.inf.y, 8.0f);
    EXPECT_FLOAT_EQ(five->bbox.sup.y, 82.0f);
    EXPECT_TRUE(LogHas("ERROR: Could not create clump"));
    EXPECT_TRUE(LogHas("Created LINKTRIGGER Level2"));
}

TEST_F(LinkTriggerTest, OverlapAsksEveryFrameAndADisabledLinkNever) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Links/Level2.dff"), {0, 0, 60}, {5, 2, 1}));
    ASSERT_EQ(CreateLinkTriggers(&scene_, ObjectFolder().c_str()), 1);
    // The player spans z 58 to 60 and the link 59 to 61, so they overlap without any movement
    // between updates.
    MakeControlled({0, 0, 59}, {1, 1, 1}, OBJECT_KIND_PLAYER);
    OBJECT::UpdateAll(0.016f);
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("GoToLevel"), (std::vector<std::string>{"2", "2"}));
    EnableLinkTrigger(2, 0);
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("GoToLevel").size(), 2u);
    EnableLinkTrigger(2, 1);
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("GoToLevel").size(), 3u);
}

TEST_F(LinkTriggerTest, ZoneWithoutVerticesIsDropped) {
    ASSERT_TRUE(WriteEmptyZoneModel(ObjectsPath("Links/Level3.dff")));
    // The loader still reports 1; a dropped zone shows only in the count.
    ASSERT_EQ(CreateLinkTriggers(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_LinkTriggers.count, 0);
    MakeControlled({0, 0, 0}, {1, 1, 1}, OBJECT_KIND_PLAYER);
    OBJECT::UpdateAll(0.016f);
    EXPECT_TRUE(LevelLinkRecorder::Args("GoToLevel").empty());
}

TEST(BoxesOverlapTest, TouchingOverlapsAndApartDoesNot) {
    const RwBBox unit = {{1, 1, 1}, {0, 0, 0}};
    struct Case {
        RwBBox other;
        int32_t overlap;
    } cases[] = {
        {{{2, 1, 1}, {1, 0, 0}}, 1},               // touching on x
        {{{2.01f, 1, 1}, {1.01f, 0, 0}}, 0},       // apart on x
        {{{0.5f, 3, 0.5f}, {0.2f, -3, 0.2f}}, 1},  // inside on two axes, through on y
        {{{1, 1, -1.5f}, {0, 0, -2}}, 0},          // apart on z
    };
    // Each pair is tested both ways round, because the answer must not depend on which box comes
    // first.
    for (const Case& c : cases) {
        EXPECT_EQ(BoxesOverlap(&unit, &c.other), c.overlap);
        EXPECT_EQ(BoxesOverlap(&c.other, &unit), c.overlap);
    }
}

}  // namespace

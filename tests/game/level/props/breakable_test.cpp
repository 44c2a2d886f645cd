/*
 * Checks how bottles are created from a folder of placement models and what breaking them does to
 * a running challenge. The tests write model files into their own folder tree, call
 * CreateBREAKABLEs, then read g_ObjectList, the log and the calls kept by LevelLinkRecorder. A
 * break is asked for by setting target.destroyed and takes effect in the next OBJECT::UpdateAll.
 */
#include "game/level/props/breakable.h"

#include "app/player_profile.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/actor.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

class BreakableTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        g_Profile = PlayerProfile{};
        // The bottle's break lasts half a second.
        ASSERT_TRUE(
            WriteAnimatedPropModel(tree_.Path("Models/Objects"), "bottle", {0, 0, 0}, {0.1f, 0.3f, 0.1f}, 0.5f));
    }
    // Built with the fixture, so it takes hold of g_Profile before SetUp resets it.
    ScopedValue<PlayerProfile> profile_{g_Profile};
};

TEST_F(BreakableTest, TheEleventhBreakOfAChallengeEarnsALifeAndEndsIt) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Breakables/bottle1.dff"), {2, 1, 2}, 0.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Breakables/bottle2.dff"), {4, 1, 2}, 0.0f));
    ASSERT_EQ(CreateBREAKABLEs(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_ObjectList.count, 2);
    auto* first = static_cast<BREAKABLE*>(g_ObjectList.data[0]);
    auto* second = static_cast<BREAKABLE*>(g_ObjectList.data[1]);
    EXPECT_EQ(first->kind, OBJECT_KIND_BREAKABLE);
    EXPECT_EQ(FindPropTarget(first->clump), &first->target);
    EXPECT_EQ(first->target.targetKind, TARGET_KIND_BREAKABLE);
    LevelLinkRecorder::state().challengeActive = 1;
    // Ten breaks are already counted, so the next one brings breakCount to 11, raises lives from 3
    // to 4 and clears challengeActive.
    LevelLinkRecorder::state().breakCount = 10;
    g_Profile.lives = 3;
    first->target.destroyed = 1;
    OBJECT::UpdateAll(0.1f);
    EXPECT_EQ(g_Profile.lives, 4);
    EXPECT_EQ(LevelLinkRecorder::state().challengeActive, 0);
    EXPECT_EQ(LevelLinkRecorder::Args("ShowMissionText"), (std::vector<std::string>{"-1"}));
    EXPECT_EQ(LevelLinkRecorder::Args("SpawnEffect16"), (std::vector<std::string>{"12"}));
    EXPECT_EQ(LevelLinkRecorder::Args("PlayModeSound"), (std::vector<std::string>{"counter.wav", "glass.smx"}));
    second->target.destroyed = 1;
    OBJECT::UpdateAll(0.1f);
    EXPECT_EQ(LevelLinkRecorder::state().breakCount, 11);  // counted once, no more counting
    EXPECT_EQ(g_Profile.lives, 4);
    // The break animation ends: the bottle is gone for good.
    for (int i = 0; i < 10; ++i)
        OBJECT::UpdateAll(0.1f);
    // The loop adds a full second to the updates above, well past the 0.5 s break.
    EXPECT_EQ(first->frozen, 1);
    EXPECT_EQ(RwClumpGetWorld(first->clump), nullptr);
}

TEST_F(BreakableTest, WithoutAnActorOrPlacementNothingIsMade) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Breakables/bottle1.dff"), {2, 1, 2}, 0.0f));
    // Without a frame bottle2 has no position, so it is logged and skipped while the call still
    // returns 1.
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("Breakables/bottle2.dff")));
    ASSERT_EQ(CreateBREAKABLEs(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_ObjectList.count, 1);
    EXPECT_TRUE(LogHas("No Model Frame"));
    // Empties the list, so that the count of 0 below speaks for the second creation alone.
    OBJECT::DestroyAll();
    // A model without a skeleton cannot be an actor.
    ASSERT_TRUE(WritePropModel(ModelPath("bottle"), {0.1f, 0.3f, 0.1f}, {}));
    ASSERT_EQ(CreateBREAKABLEs(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_ObjectList.count, 0);
    EXPECT_TRUE(LogHas("Failed to create point"));
}

}  // namespace

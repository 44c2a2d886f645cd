/*
 * Builds trigger and dock zones from small model files and watches what they report when a
 * player-kind object walks in and out. Each test writes its zones under the object folder before
 * CreateTriggerObjects reads them, then checks g_Triggers. The tests about touching also move the
 * player, run OBJECT::UpdateAll and read the calls kept by LevelLinkRecorder.
 */
#include "game/level/props/trigger.h"

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

class TriggerTest : public PropTest {
protected:
    // The zones stand 10 apart along x and reach 2 to each side, so the player touches one at a
    // time. File number 2 is left out, which lets a test tell a zone's loaded position from the
    // number in its file name.
    void WriteZones() {
        const RwV3d half = {2.0f, 2.0f, 2.0f};
        ASSERT_TRUE(WriteZoneModel(ObjectsPath("Triggers/Trigger0.dff"), {10, 0, 10}, half));
        ASSERT_TRUE(WriteZoneModel(ObjectsPath("Triggers/Trigger1.dff"), {20, 0, 10}, half));
        ASSERT_TRUE(WriteZoneModel(ObjectsPath("Triggers/Trigger3.dff"), {30, 0, 10}, half));
        ASSERT_TRUE(WriteZoneModel(ObjectsPath("Triggers/Dock0.dff"), {40, 0, 10}, half));
    }
};

TEST_F(TriggerTest, NumbersCountLoadedZonesAndDocksFollowTheTriggers) {
    WriteZones();
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Triggers/Park0.dff"), {44, 0, 10}, 90.0f));
    ASSERT_EQ(CreateTriggerObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Triggers.count, 4);
    OBJECT* player = MakeControlled({0, 0, 0}, {0.5f, 1.0f, 0.5f}, OBJECT_KIND_PLAYER);
    LevelLinkRecorder::state().hitResult = 1;
    for (float x : {10.0f, 20.0f, 30.0f, 40.0f}) {
        MoveTo(player, {x + 2.0f, 0, 10});  // the zone is touched at its faces
        OBJECT::UpdateAll(0.016f);
        MoveTo(player, {0, 0, 0});
        OBJECT::UpdateAll(0.016f);
    }
    // Events count from 100 by loaded position: Trigger3 loads third and reports 102, not 103.
    EXPECT_EQ(LevelLinkRecorder::Args("OnHitEvent"), (std::vector<std::string>{"100", "101", "102"}));
    EXPECT_EQ(LevelLinkRecorder::Args("SetDockIndex"), (std::vector<std::string>{"3", "0"}));
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage").front(), "Press Action Key to dock");
    TRIGGER* dock = g_Triggers.data[3];
    EXPECT_EQ(dock->dock, 1);
    EXPECT_EQ(dock->kind, OBJECT_KIND_TRIGGER);
    EXPECT_FLOAT_EQ(dock->ParkMatrix.pos.x, 44.0f);
}

TEST_F(TriggerTest, ArmedTriggerFiresOncePerEntryAndASpentOneNeverAgain) {
    WriteZones();
    ASSERT_EQ(CreateTriggerObjects(&scene_, ObjectFolder().c_str()), 1);
    OBJECT* player = MakeControlled({12, 0, 10}, {0.5f, 1.0f, 0.5f}, OBJECT_KIND_PLAYER);
    LevelLinkRecorder::state().hitResult = 1;
    // Staying inside for three frames counts as one entry.
    for (int i = 0; i < 3; ++i)
        OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("OnHitEvent").size(), 1u);
    MoveTo(player, {0, 0, 0});
    OBJECT::UpdateAll(0.016f);
    MoveTo(player, {12, 0, 10});
    // A result of 0 spends the trigger: this entry still sends its event, then the zone is
    // disabled and its clump leaves the world.
    LevelLinkRecorder::state().hitResult = 0;
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("OnHitEvent").size(), 2u);
    EXPECT_EQ(g_Triggers.data[0]->enabled, 0);
    EXPECT_EQ(RwClumpGetWorld(g_Triggers.data[0]->clump), nullptr);
    MoveTo(player, {0, 0, 0});
    OBJECT::UpdateAll(0.016f);
    MoveTo(player, {12, 0, 10});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("OnHitEvent").size(), 2u);
}

TEST_F(TriggerTest, LevelZeroMovesTheFirstTwoTriggers) {
    WriteZones();
    for (int32_t level : {0, 1}) {
        g_LevelIndex = level;
        ASSERT_EQ(CreateTriggerObjects(&scene_, ObjectFolder().c_str()), 1);
        // Level 0 shifts the first trigger's z from 10 to -30 and the second's x from 20 to 31;
        // the third keeps its file position.
        const RwV3d first = RwFrameGetMatrix(g_Triggers.data[0]->frame)->pos;
        const RwV3d second = RwFrameGetMatrix(g_Triggers.data[1]->frame)->pos;
        const RwV3d third = RwFrameGetMatrix(g_Triggers.data[2]->frame)->pos;
        EXPECT_FLOAT_EQ(first.z, level == 0 ? -30.0f : 10.0f);
        EXPECT_FLOAT_EQ(second.x, level == 0 ? 31.0f : 20.0f);
        EXPECT_FLOAT_EQ(third.x, 30.0f);
        // Emptying g_Triggers here lets the second round find its zones at positions 0 to 2 again.
        OBJECT::DestroyAll();
        EXPECT_EQ(g_Triggers.count, 0);
    }
}

TEST_F(TriggerTest, DockWithoutParkFileParksAtTheDock) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Triggers/Dock1.dff"), {40, 0, 10}, {2, 2, 2}));
    ASSERT_EQ(CreateTriggerObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Triggers.count, 1);
    EXPECT_FLOAT_EQ(g_Triggers.data[0]->ParkMatrix.pos.x, 40.0f);
    EXPECT_TRUE(LogHas("Could not load dock park"));
}

}  // namespace

// The sample tree's props load with the level's prop loaders.
#include "tests/support/prop_models.h"

#include "game/level/props/breakable.h"
#include "game/level/props/door.h"
#include "game/level/props/elevator.h"
#include "game/level/props/ladder.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/pickups.h"
#include "game/level/props/point_object.h"
#include "game/level/props/trigger.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

class PropModelsTest : public PropTest {};

TEST_F(PropModelsTest, SampleTreePropsLoad) {
    // The models go to two places: the level's folder and the Models folder that PropTest::SetUp
    // has put into the manager. They must be on disk before the loaders run.
    ASSERT_TRUE(WritePropModels(tree_.Path("Levels/Level1"), tree_.Path("Models")));
    const std::string objects = ObjectFolder();
    // A loader's 1 means success and not a number of props: CreatePickups also returns 1, while
    // g_Pickups ends with 3 entries.
    ASSERT_EQ(CreateDoorObjects(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreateLADDERObjects(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreateElevators(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreateTriggerObjects(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreateLinkTriggers(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreatePickups(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreatePointObjects(&scene_, objects.c_str()), 1);
    ASSERT_EQ(CreateBREAKABLEs(&scene_, objects.c_str()), 1);
    // The swinging door and the lift's animated door.
    ASSERT_EQ(g_Doors.count, 2);
    // The positions follow the order of the calls above: CreateDoorObjects runs first and puts the
    // door without an actor at 0, then CreateElevators adds the one with an actor at 1.
    EXPECT_EQ(g_Doors.data[0]->actor, nullptr);
    EXPECT_NE(g_Doors.data[1]->actor, nullptr);
    EXPECT_EQ(g_Ladders.count, 1);
    ASSERT_EQ(g_Elevators.count, 1);
    EXPECT_EQ(g_Elevators.data[0]->floorCount, 4);
    EXPECT_EQ(g_Triggers.count, 4);
    // A link to every level, each one's target its number.
    ASSERT_EQ(g_LinkTriggers.count, LINK_LEVEL_COUNT);
    for (int i = 0; i < g_LinkTriggers.count; ++i)
        EXPECT_EQ(g_LinkTriggers.data[i]->targetLevel, i);
    EXPECT_EQ(g_Pickups.count, 3);
    // Points are told apart by type, since g_ObjectList holds the props of the other loaders as
    // well.
    int points = 0;
    for (int i = 0; i < g_ObjectList.count; ++i)
        if (g_ObjectList.data[i]->GetType() == POINTOBJECT::StaticType()) ++points;
    EXPECT_EQ(points, 2);
    int bottles = 0;
    for (int i = 0; i < g_ObjectList.count; ++i)
        if (g_ObjectList.data[i]->GetType() == BREAKABLE::StaticType()) ++bottles;
    EXPECT_EQ(bottles, 1);
}

}  // namespace

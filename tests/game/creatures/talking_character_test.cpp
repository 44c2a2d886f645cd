/*
 * Checks the cursor that fires timed events in talking scenes, and the loaders that turn placement
 * models into talking characters. The loader tests run on the TalkStage fixture, which supplies
 * the scene, the log and the placement files. A loader answers with a number and publishes the
 * character it made through a global pointer, so the tests read the outcome from that pointer, the
 * object list and the log lines. The table-driven tests clear the log before each row, because the
 * lines are counted exactly.
 */
#include "game/creatures/talking_character.h"

#include <gtest/gtest.h>

#include "game/creatures/boonder.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/orvane.h"
#include "game/creatures/voodoo.h"
#include "game/creatures/zanna.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/play/gamemode_input.h"
#include "support/talk_stage.h"

TEST(TalkTimelineTest, ALongFrameDelaysEventsOneAFrameAndLosesNone) {
    // The last argument of Next gives the direction of the clock, 0 for times that rise and 1 for
    // times that fall. Passing is strict both ways: a clock equal to the time, 0.2 here and 29.0
    // below, still gives -1.
    const float rising[] = {0.2f, 2.0f, 3.0f};
    TalkTimeline up;
    EXPECT_EQ(up.Next(rising, 3, 0.2f, 0), -1) << "an event fires once the clock has passed its time";
    EXPECT_EQ(up.Next(rising, 3, 40.0f, 0), 0);
    EXPECT_EQ(up.Next(rising, 3, 40.0f, 0), 1) << "the next frame fires the next one";
    EXPECT_EQ(up.Next(rising, 3, 40.0f, 0), 2);
    EXPECT_EQ(up.Next(rising, 3, 40.0f, 0), -1);
    EXPECT_EQ(up.Done(3), 1);

    const float falling[] = {29.0f, 19.0f, 1.0f};
    TalkTimeline down;
    EXPECT_EQ(down.Next(falling, 3, 29.0f, 1), -1);
    EXPECT_EQ(down.Next(falling, 3, 28.9f, 1), 0);
    // -5.0 lies below both remaining times, so this is the long frame of a falling clock: 19.0 and
    // 1.0 still come out on separate calls.
    EXPECT_EQ(down.Next(falling, 3, -5.0f, 1), 1);
    EXPECT_EQ(down.Next(falling, 3, -5.0f, 1), 2);
    EXPECT_EQ(down.Done(3), 1);
}

using TalkLoaderTest = TalkStage;

TEST_F(TalkLoaderTest, EmptyFoldersLogTheirLineAndCreateNothing) {
    // CreateBoonderIdle reports under CreateBoonder's name, so two rows expect the same line.
    const struct {
        int (*load)(SCENE*, const char*, int32_t);
        const char* loading;
        const char* missing;
    } cases[] = {{CreateOrvane, "Loading Men", "CreateOrvane:Could not find any Models at"},
                 {CreateZanna, "Loading Men", "CreateZanna:Could not find any Models at"},
                 {CreateBoonder, "Loading Men", "CreateBoonder:Could not find any Models at"},
                 {CreateBoonderIdle, "Loading Men", "CreateBoonder:Could not find any Models at"},
                 {CreateVoodoo, "Loading (wo)Men?", "CreateVoodoo:Could not find any Models at"}};
    // Compared as a before and after count, so the test does not depend on the list starting
    // empty.
    const int objects = g_ObjectList.count;
    for (const auto& k : cases) {
        log_.Clear();
        EXPECT_EQ(k.load(&scene_, Objects().c_str(), 0), 0) << k.missing;
        EXPECT_EQ(CountLines(k.loading), 1) << k.missing;
        EXPECT_EQ(CountLines(k.missing), 1);
    }
    EXPECT_EQ(g_ObjectList.count, objects);
    EXPECT_EQ(ZannaExists(), 0);
    EXPECT_EQ(TalkingCharacter(), TALKING_NONE);
    ResetTalkingCharacter(TALKING_ZANNA);  // nothing to reset, nothing happens
    ResetTalkingCharacter(TALKING_BOONDER);
    ZannaStartScene(0);
    EXPECT_EQ(mode_.controlBlocked, 0);
}

TEST_F(TalkLoaderTest, EachLoaderMakesItsCharacterOnTheGround) {
    const struct {
        int (*load)(SCENE*, const char*, int32_t);
        const char* placement;
        const char* creating;
        // The address of the global pointer and not its value, so the loop can read it after the
        // load has set it and again after the delete has cleared it.
        OBJECT** instance;
        const TypeRecord* type;
    } cases[] = {{CreateOrvane, "Orvane/body.dff", "Creating ORVANE", &g_Orvane, ORVANE::StaticType()},
                 {CreateZanna, "Zanna/zanna.dff", "Creating ZANNA", &g_Zanna, ZANNA::StaticType()},
                 {CreateBoonder, "Boonder/boonder.dff", "Creating BOONDER", &g_Boonder, BOONDER::StaticType()},
                 {CreateVoodoo, "Voodoo/voodoo.dff", "Creating VOODOO", &g_Voodoo, VOODOO::StaticType()}};
    for (const auto& k : cases) {
        Place(k.placement, {3.0f, 0.0f, 4.0f}, 90.0f);
        log_.Clear();
        ASSERT_EQ(k.load(&scene_, Objects().c_str(), 0), 1) << k.creating;
        OBJECT* made = *k.instance;
        ASSERT_NE(made, nullptr) << k.creating;
        EXPECT_EQ(made->GetType(), k.type);
        EXPECT_EQ(made->kind, OBJECT_KIND_HUMAN);
        EXPECT_EQ(made->enabled, 1);
        EXPECT_GT(made->updateIndex, 0) << "in the update list";
        EXPECT_EQ(CountLines(k.creating), 1);
        EXPECT_EQ(CountLines("Created Animate Point Object " + PlacementPath(k.placement)), 1);
        EXPECT_NEAR(RwFrameGetMatrix(made->frame)->pos.x, 3.0f, 1e-4f) << "where the placement stands";
        EXPECT_FLOAT_EQ(made->mass, TALK_MASS);
        // Read before the delete, since the destroy line names the object by this index and the
        // object is gone by then.
        const int index = made->listIndex;
        delete made;
        EXPECT_EQ(*k.instance, nullptr) << "the global pointer never outlives its character";
        EXPECT_EQ(CountLines("Destroyed Animate Object " + std::to_string(index)), 1);
    }
}

TEST_F(TalkLoaderTest, AMissingActorModelFailsCleanly) {
    // The placement is there, the character's model folder is not.
    Place("Zanna/zanna.dff", {0.0f, 0.0f, 0.0f}, 0.0f);
    // With the placement already written, the load gets past the search for placements and fails
    // at the actor, which is the step under test.
    std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Nowhere", log_.tree().win().c_str());
    const int objects = g_ObjectList.count;
    // The result says that a placement was found, not that a character exists: it is 1 although
    // g_Zanna stays null. A caller that needs the character has to look at the pointer.
    EXPECT_EQ(CreateZanna(&scene_, Objects().c_str(), 0), 1) << "the folder had a model";
    EXPECT_EQ(g_Zanna, nullptr);
    EXPECT_EQ(CountLines("Could not Create Actor"), 1);
    EXPECT_EQ(CountLines("No Clump"), 1);
    EXPECT_EQ(g_ObjectList.count, objects) << "the failed object was taken out and deleted";

    // A placement that is not a model: Create refuses it before anything is built.
    ZANNA zanna(&scene_);
    EXPECT_EQ(zanna.Create(ActorFolder("Zanna").c_str(), nullptr, "Zanna"), 0);
    EXPECT_EQ(zanna.Create(ActorFolder("Zanna").c_str(), (Objects() + "none.dff").c_str(), "Zanna"), 0);
    EXPECT_EQ(zanna.actor, nullptr);
}

/*
 * Drives swinging and animated doors through the ways they open: a player coming near, a trigger
 * word, a found key and a control used by the player. The tests write door models, load them with
 * CreateDoorObjects or CreateAnimDoors, and step OBJECT::UpdateAll in sixtieths of a second. They
 * then read the door's state, g_Doors and the recorded level link. The level index, control models
 * and link callbacks are set before a door is created, because the door picks up its control and
 * trigger while loading.
 */
#include "game/level/props/door.h"

#include <cmath>

#include "app/player_profile.h"
#include "engine/world/rw_atomic.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "tests/support/scoped.h"

#include "tests/game/level/props/prop_fixture.h"

namespace {

class DoorTest : public PropTest {
protected:
    // Returns null unless exactly one door is listed, so callers assert on the result. The checks
    // here are EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    DOOR* OneDoor(const char* name = "door0") {
        EXPECT_TRUE(WriteZoneModel(ObjectsPath(std::string("Doors/") + name + ".dff"), {0, 0, 0}, {1.0f, 1.5f, 0.1f}));
        EXPECT_EQ(CreateDoorObjects(&scene_, ObjectFolder().c_str()), 1);
        return g_Doors.count == 1 ? g_Doors.data[0] : nullptr;
    }
    // The object is both the controlled one and the player that the level link reports.
    OBJECT* Player(const RwV3d& at) {
        OBJECT* player = MakeControlled(at, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
        LevelLinkRecorder::state().player = player;
        return player;
    }
    // An animated door of the AnimDoors folder whose opening lasts one second.
    DOOR* OneAnimatedDoor(const char* name) {
        EXPECT_TRUE(WriteAnimatedPropModel(LevelPath("Objects/AnimDoors"), name, {0, 0, 0}, {1.0f, 1.5f, 0.1f}, 1.0f));
        EXPECT_EQ(CreateDoorObjects(&scene_, ObjectFolder().c_str()), 1);
        return g_Doors.count == 1 ? g_Doors.data[0] : nullptr;
    }
    // Reads the collision flag of the door's first atomic, which an animated door drops while open
    // and takes back when shut.
    static int32_t Collides(const DOOR* door) {
        return RwAtomicGetFlags(GetFirstAtomic(door->clump)) & rwATOMICFLAGCOLLIDE ? 1 : 0;
    }
    // Sixty frames make one second of game time.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i)
            OBJECT::UpdateAll(1.0f / 60.0f);
    }
};

// The heading is measured from +z towards +x and stays positive, so an at vector of -x gives 270
// and not -90. Its y part does not count: {0, 0.5, -1} still gives 180.
TEST(MatrixHeadingTest, HeadingOfTheAtVector) {
    struct Case {
        RwV3d at;
        float degrees;
    } cases[] = {{{1, 0, 0}, 90.0f}, {{-1, 0, 0}, 270.0f}, {{0, 0, 1}, 0.0f}, {{0, 0.5f, -1}, 180.0f}};
    for (const Case& c : cases) {
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.at = c.at;
        EXPECT_NEAR(MatrixHeadingDegrees(&m), c.degrees, 0.01f);
    }
}

TEST_F(DoorTest, SwingsAwayFromThePlayerInOneSecond) {
    DOOR* door = OneDoor();
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->kind, OBJECT_KIND_DOOR);
    Player({-2, 0, 0});
    // This frame opens the door and sets its target. After 59 more frames the swing is one frame
    // short of its full second, so the angle must still be below 90.
    Frames(1);
    EXPECT_EQ(door->isOpen, 1);
    EXPECT_FLOAT_EQ(door->targetAngle, 90.0f);
    Frames(59);
    EXPECT_LT(door->angle, 90.0f);
    Frames(1);  // 60 frames of swinging after the frame that opened it
    EXPECT_FLOAT_EQ(door->angle, 90.0f);
    EXPECT_EQ(door->moving, 0);
    EXPECT_NEAR(MatrixHeadingDegrees(RwFrameGetMatrix(door->frame)), 90.0f, 0.01f);
}

TEST_F(DoorTest, TriggerWordOpensAndItsReturnToZeroShutsInOneFrame) {
    DOOR* door = OneDoor();
    ASSERT_NE(door, nullptr);
    int32_t word = 0;
    // The door is called door0, so names match whatever their case. The door keeps the address of
    // the word and sees later changes to it.
    DOOR::AssignTriggerByName("DOOR0", &word);
    EXPECT_EQ(door->trigger, &word);
    // Too far away to open the door by coming near, which leaves the word as the only cause.
    Player({30, 0, 30});
    Frames(2);
    EXPECT_EQ(door->isOpen, 0);
    word = 1;
    Frames(61);
    EXPECT_EQ(door->isOpen, 1);
    // The sign depends on the side the player stands on, so the size of the angle is compared.
    EXPECT_NEAR(std::fabs(door->angle), 90.0f, 0.01f);
    word = 0;
    // Shutting does not swing back over a second: isOpen clears in this frame and the angle is 0
    // after the next.
    Frames(1);
    EXPECT_EQ(door->isOpen, 0);
    Frames(1);
    EXPECT_FLOAT_EQ(door->angle, 0.0f);
}

TEST_F(DoorTest, KeyedDoorStaysLockedUntilItsKeyIsFound) {
    DOOR* door = OneDoor();
    ASSERT_NE(door, nullptr);
    // The name "door" reaches door0, so a part of the name is enough. The number is the index
    // looked up in keysFound.
    DOOR::SetKeyByName("door", 1);
    Player({-2, 0, 0});
    Frames(3);
    EXPECT_EQ(door->isOpen, 0);
    EXPECT_EQ(door->screenShowsLocked, 1);
    LevelLinkRecorder::state().keysFound[1] = 1;
    // With the player already near, one frame both unlocks the door and opens it.
    Frames(1);
    EXPECT_EQ(door->locked, 0);
    EXPECT_EQ(door->screenShowsLocked, 0);
    EXPECT_EQ(door->isOpen, 1);
    // A restart locks it again as it was at its first update.
    door->Respawn();
    // keysFound[1] is still 1 here, so the lock comes back from the remembered state and not from
    // the key.
    EXPECT_EQ(door->locked, 1);
    EXPECT_EQ(door->isOpen, 0);
}

TEST_F(DoorTest, PhysicsBoxOnlyNearAndShut) {
    MakeUniverse();
    DOOR* door = OneDoor();
    ASSERT_NE(door, nullptr);
    DOOR::SetKeyByName("door", 2);  // locked: stays shut
    // The door stands at the origin. A player 9.5 units away gives it a body and one 10.5 units
    // away takes it off, so the limit lies between the two.
    OBJECT* player = Player({9.5f, 0, 0});
    Frames(1);
    EXPECT_EQ(door->bodyArg, 1);
    MoveTo(player, {10.5f, 0, 0});
    Frames(1);
    EXPECT_EQ(door->bodyArg, 0);
    LevelLinkRecorder::state().keysFound[2] = 1;
    MoveTo(player, {-2, 0, 0});
    Frames(2);
    EXPECT_EQ(door->isOpen, 1);
    // The player is now 2 units away, well within range, so the missing body is due to the door
    // being open.
    EXPECT_EQ(door->bodyArg, 0);
}

TEST_F(DoorTest, ControlOpensOnlyWithUseNearItAndShutsAfterTwentySeconds) {
    g_LevelIndex = DOOR_PANEL_LEVEL;
    // A control is paired with its door by name, "Control" followed by the door's own name, and
    // must be on disk before the door is created.
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Doors/Controls/Controldoor0.dff"), {5, 1, 0}, {0.2f, 0.2f, 0.2f}));
    DOOR* door = OneDoor();
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door->controlClump, nullptr);
    OBJECT* player = Player({-1, 0, 0});
    Frames(1);
    EXPECT_EQ(door->isOpen, 0);  // near the door, no use
    // The control is 6 units from the player, so this request goes unanswered and stays set. It is
    // what opens the door after the move below, and it is cleared then.
    LevelLinkRecorder::state().useRequest = 1;
    Frames(1);
    EXPECT_EQ(door->isOpen, 0);  // far from the control
    MoveTo(player, {6, 0, 1});
    Frames(1);
    EXPECT_EQ(door->isOpen, 1);
    EXPECT_EQ(LevelLinkRecorder::state().useRequest, 0);
    // The tolerance covers the one frame of about 0.017 s that may already have been taken off.
    EXPECT_NEAR(door->closeTimer, 20.0f, 0.02f);
}

TEST_F(DoorTest, SpecialDoorsAreForgottenWithTheLevelAndNoControlledObjectIsSafe) {
    DOOR* door = OneDoor("mansiondoor");
    ASSERT_NE(door, nullptr);
    // The global is a plain pointer to a door held in g_Doors, so it has to be cleared when the
    // door is destroyed.
    EXPECT_EQ(g_MansionDoor, door);
    Frames(2);  // nobody controlled
    EXPECT_EQ(door->isOpen, 0);
    OBJECT::DestroyAll();
    EXPECT_EQ(g_MansionDoor, nullptr);
    EXPECT_EQ(g_Doors.count, 0);
}

TEST_F(DoorTest, JailCellDoorFollowsTheGameModesWord) {
    // The lambda captures nothing, so it can name this variable because it is static.
    static int32_t jailCell = 0;
    g_LevelLink.jailCellWord = []() -> int32_t* { return &jailCell; };
    DOOR* door = OneDoor("cellmain");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->trigger, &jailCell);
    EXPECT_TRUE(LogHas("Assign Door Trigger cellmain"));
}

// The mansion door's story step when it opens: at the mansion's save point the story goes
// back to the stored one and a running storm fades out over 15 s; opened while the story
// stands elsewhere it keeps the save point and leaves the weather alone.
TEST_F(DoorTest, MansionDoorEndsTheMansionStepOnlyAtItsSavePoint) {
    ScopedValue<PlayerProfile> profile(g_Profile);
    struct Case {
        int32_t savePoint, weatherOn, expectedSavePoint;
        float expectedFading, expectedTimer;
    } cases[] = {{13, 1, 9, 1.0f, 15.0f}, {3, 0, 3, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savePoint);
        DOOR* door = OneDoor("mansion");
        ASSERT_NE(door, nullptr);
        ASSERT_EQ(g_MansionDoor, door);
        g_Profile.savePoint = c.savePoint;
        g_Profile.returnSavePoint = 9;
        g_Profile.mansionVisited = 0;
        scene_.weatherOn = c.weatherOn;
        scene_.fadingOut = 0.0f;
        scene_.weather.timer = 0.0f;
        Player({-2, 0, 0});
        Frames(1);
        ASSERT_EQ(door->isOpen, 1);
        EXPECT_EQ(g_Profile.mansionVisited, 1);
        EXPECT_EQ(g_Profile.savePoint, c.expectedSavePoint);
        EXPECT_FLOAT_EQ(scene_.fadingOut, c.expectedFading);
        EXPECT_FLOAT_EQ(scene_.weather.timer, c.expectedTimer);
        // Takes the door out of g_Doors, so that OneDoor finds a count of 1 again in the next
        // round.
        delete door;
        scene_.weatherOn = 0;
    }
}

TEST_F(DoorTest, MissingModelLogsAndEmptyFolderIsLogged) {
    // An empty folder is logged but still counts as success, as does a model that fails to load.
    ASSERT_EQ(CreateDoorObjects(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("CreateDoorObjects:Could not find any Models at"));
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("Doors/broken.dff")));
    ASSERT_EQ(CreateDoorObjects(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_Doors.count, 0);
    EXPECT_TRUE(LogHas("Failed to create Door broken"));
}

TEST_F(DoorTest, AnimatedDoorOpensAtItsControlAndClosesTwentySecondsLater) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("AnimDoors/Controls/Controlelevdoor.dff"), {5, 1, 0}, {0.2f, 0.2f, 0.2f}));
    DOOR* door = OneAnimatedDoor("elevdoor");
    ASSERT_NE(door, nullptr);
    // No swinging doors: the animated ones still load.
    EXPECT_TRUE(LogHas("CreateDoorObjects:Could not find any Models at"));
    EXPECT_TRUE(LogHas("  *************   door  elevdoor"));
    ASSERT_NE(door->actor, nullptr);
    EXPECT_EQ(door->kind, OBJECT_KIND_DOOR);
    EXPECT_NE(RwClumpGetWorld(door->clump), nullptr);
    EXPECT_EQ(Collides(door), 1);
    Player({6, 0, 1});
    Frames(2);
    EXPECT_EQ(door->isOpen, 0);  // at the control, no use
    LevelLinkRecorder::state().useRequest = 1;
    Frames(1);
    EXPECT_EQ(door->isOpen, 1);
    EXPECT_EQ(door->moving, 1);
    EXPECT_EQ(Collides(door), 0);
    EXPECT_EQ(LevelLinkRecorder::state().useRequest, 0);
    // 70 frames outlast the 60 of the opening animation.
    Frames(70);  // the one-second opening has played and holds its last frame
    EXPECT_EQ(door->moving, 0);
    EXPECT_EQ(door->actor->heldLast, 1);
    EXPECT_EQ(door->isOpen, 1);
    // 1060 frames, which with the 70 before makes 1130, or about 18.8 s since opening. The 80 that
    // follow bring it to 1210, just past 20 s.
    Frames(60 * 19 - 80);
    EXPECT_EQ(door->isOpen, 1);
    Frames(80);  // twenty seconds after opening
    EXPECT_EQ(door->isOpen, 0);
    EXPECT_EQ(Collides(door), 1);
    EXPECT_EQ(door->actor->heldFirst, 1);
}

TEST_F(DoorTest, LevelOneNukeDoorFollowsItsTriggerWordAndRespawnsShut) {
    // Set before loading, when the door named nukedoor is tied to g_NukeDoorTrigger.
    g_LevelIndex = 1;
    g_NukeDoorTrigger = 0;
    DOOR* door = OneAnimatedDoor("nukedoor");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(g_NukeDoor, door);
    EXPECT_EQ(door->trigger, &g_NukeDoorTrigger);
    Player({1, 0, 1});
    Frames(2);
    EXPECT_EQ(door->isOpen, 0);  // near, but the trigger decides
    g_NukeDoorTrigger = 1;
    Frames(1);
    EXPECT_EQ(door->isOpen, 1);
    // The word falls one frame after opening, so the door must shut without waiting for its
    // one-second animation to end.
    g_NukeDoorTrigger = 0;
    Frames(1);
    EXPECT_EQ(door->isOpen, 0);
    g_NukeDoorTrigger = 1;
    // Half of the opening has played, so Respawn has to stop a moving door and give it back its
    // collision.
    Frames(30);
    door->Respawn();
    EXPECT_EQ(door->isOpen, 0);
    EXPECT_EQ(door->moving, 0);
    EXPECT_EQ(door->locked, 0);
    EXPECT_EQ(Collides(door), 1);
    // The word is a global and would otherwise carry over into later tests.
    g_NukeDoorTrigger = 0;
    OBJECT::DestroyAll();
    EXPECT_EQ(g_NukeDoor, nullptr);
}

TEST_F(DoorTest, AnimatedDoorWithoutItsAnimationStandsInTheWorld) {
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("AnimDoors/techdoor.dff"), {0, 0, 0}, {1.0f, 1.5f, 0.1f}));
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("AnimDoors/broken.dff")));
    ASSERT_EQ(CreateAnimDoors(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Doors.count, 1);
    // techdoor has no animation and so no actor, yet it is listed and drawn in the world. The
    // frameless model leaves no entry.
    EXPECT_EQ(g_Doors.data[0]->actor, nullptr);
    EXPECT_NE(RwClumpGetWorld(g_Doors.data[0]->clump), nullptr);
    OBJECT::DestroyAll();
    ASSERT_EQ(CreateAnimDoors(&scene_, (ObjectFolder() + "none\\").c_str()), 1);
    EXPECT_TRUE(LogHas("CreateAnimDoors:Could not find any Models at"));
}

}  // namespace

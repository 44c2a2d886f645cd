// Blockers, the broken truck and point objects.
#include "app/player_profile.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/props/blocker.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/point_object.h"
#include "platform/physics/rwp_body.h"
#include "tests/game/level/props/prop_fixture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_stream.h"
#include "tests/support/level_scene_models.h"

namespace {

// Counts the volumes the universe itself holds, so the tests can check it independently of a
// prop's own inUniverse flag. The callback returns the volume because a null return would end the
// enumeration early.
int UniverseVolumes(RwpUniverse* universe) {
    int count = 0;
    RwpUniverseForEachVolume(
        universe,
        [](RwpVolume* volume, void* data) {
            ++*static_cast<int*>(data);
            return volume;
        },
        &count);
    return count;
}

class PhysicsPropsTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        g_Profile = PlayerProfile{};
        MakeUniverse();
    }
    // Initialised when the fixture is constructed, before SetUp resets g_Profile, so it is given
    // the profile as it stood before the test.
    ScopedValue<PlayerProfile> profile_{g_Profile};
};

TEST_F(PhysicsPropsTest, BlockerIsSolidOnlyNearItsOrigin) {
    const std::string folder = LevelFolder() + "Objects\\NukePlant\\Blockers\\";
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("NukePlant/Blockers/wall.dff"), {0, 0, 0}, {30, 2, 1}));
    ASSERT_EQ(CreateBlockers(&scene_, folder.c_str()), 1);
    ASSERT_EQ(g_Blockers.count, 1);
    BLOCKER* wall = g_Blockers.data[0];
    EXPECT_EQ(wall->kind, OBJECT_KIND_BLOCKER);
    EXPECT_EQ(wall->enabled, 1);
    // Extents are full widths: a half width of 30 is stored as 60.
    EXPECT_FLOAT_EQ(wall->extents[0], 60.0f);
    OBJECT* player =
        MakeControlled({25, 0, 0}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);  // inside the box, far from the origin
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(wall->solid.inUniverse, 0);
    MoveTo(player, {9.5f, 0, 0});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(wall->solid.inUniverse, 1);
    EXPECT_EQ(UniverseVolumes(scene_.universe), 1);
    MoveTo(player, {10.5f, 0, 0});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(wall->solid.inUniverse, 0);
    EXPECT_EQ(UniverseVolumes(scene_.universe), 0);
    // Brings the wall back into the universe first, so that the destruction below has a volume to
    // remove.
    MoveTo(player, {0, 0, 0});
    OBJECT::UpdateAll(0.016f);
    OBJECT::DestroyAll();  // takes the volume out of the universe
    EXPECT_EQ(g_Blockers.count, 0);
    EXPECT_EQ(UniverseVolumes(scene_.universe), 0);
}

// Two blockers compete for a universe with room for one volume. The refused one must keep
// inUniverse at 0, otherwise its flag would claim a volume the universe does not hold.
TEST_F(PhysicsPropsTest, BlockerThatTheFullUniverseRefusesIsNotMarkedIn) {
    RwpUniverseDestroy(scene_.universe);
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    // One volume is the whole capacity, so the second blocker to be added is refused.
    RwpUniverseParamsSetVolumes(&params, 1);
    const RwpBBox bounds = {{500, 500, 500}, {-500, -500, -500}};
    scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    ASSERT_NE(scene_.universe, nullptr);
    const std::string folder = LevelFolder() + "Objects\\Blockers\\";
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Blockers/a.dff"), {0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(WriteZoneModel(ObjectsPath("Blockers/b.dff"), {0, 0, 3}, {1, 1, 1}));
    ASSERT_EQ(CreateBlockers(&scene_, folder.c_str()), 1);
    ASSERT_EQ(g_Blockers.count, 2);
    // At z = 1 the player is 1 from the first blocker and 2 from the second, near enough for both
    // to ask for a place in the same pass.
    MakeControlled({0, 0, 1}, {0.5f, 1, 0.5f}, OBJECT_KIND_PLAYER);
    OBJECT::UpdateAll(0.016f);
    // The sum is checked rather than one particular blocker, so the test does not depend on which
    // of them is updated first.
    EXPECT_EQ(g_Blockers.data[0]->solid.inUniverse + g_Blockers.data[1]->solid.inUniverse, 1);
    EXPECT_EQ(UniverseVolumes(scene_.universe), 1);
}

TEST_F(PhysicsPropsTest, MissingBlockerModelIsACountedError) {
    const std::string folder = LevelFolder() + "Objects\\NukePlant\\Blockers\\";
    tree_.MakeDir("Levels/Level1/Objects/NukePlant/Blockers");
    // Three bytes cannot even hold a chunk header, so the file is found but no clump can be read
    // from it.
    ASSERT_TRUE(WriteBytes(ObjectsPath("NukePlant/Blockers/broken.dff"), {1, 2, 3}));
    // Neither an unreadable model nor a folder without models makes the loader fail: both return 1
    // and show up in the log.
    ASSERT_EQ(CreateBlockers(&scene_, folder.c_str()), 1);
    EXPECT_EQ(g_Blockers.count, 0);
    EXPECT_TRUE(LogHas("Create: Could not create Blocker Clump"));
    ASSERT_EQ(CreateBlockers(&scene_, (LevelFolder() + "None\\").c_str()), 1);
    EXPECT_TRUE(LogHas("CreateBlockers:Could not find any Models at"));
}

TEST_F(PhysicsPropsTest, BrokenTruckFirstFileOnlyAndNoneFromSavePointNine) {
    ASSERT_TRUE(WriteZoneModel(ModelPath("brokentruck"), {0, 0, 0}, {1, 1, 2.5f}));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("BrokenTruck/brokentruck1.dff"), {20, 0, 0}, 90.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("BrokenTruck/brokentruck2.dff"), {40, 0, 0}, 0.0f));
    // With savePoint at 9 the loader succeeds but makes nothing; at 8 the same files give a truck.
    // The profile must be set before loading, since this choice is made in CreateBrokenTrucks.
    g_Profile.savePoint = 9;
    ASSERT_EQ(CreateBrokenTrucks(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_BrokenTruck, nullptr);
    EXPECT_EQ(g_ObjectList.count, 0);
    g_Profile.savePoint = 8;
    ASSERT_EQ(CreateBrokenTrucks(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_NE(g_BrokenTruck, nullptr);
    // Two placements exist, but a single object is made.
    EXPECT_EQ(g_ObjectList.count, 1);
    EXPECT_EQ(g_BrokenTruck->kind, OBJECT_KIND_POINT);
    OBJECT::DestroyAll();
    // Destroying the truck must also clear the global pointer, or later code would follow it to
    // freed memory.
    EXPECT_EQ(g_BrokenTruck, nullptr);
}

// Walks the truck through standing, towed and released. While towed it takes its position from the
// car but keeps its own heading, and its volume stays out of the universe until it is released.
TEST_F(PhysicsPropsTest, TowedTruckFollowsTheCarAndKeepsItsTurn) {
    ASSERT_TRUE(WriteZoneModel(ModelPath("brokentruck"), {0, 0, 0}, {1, 1, 2.5f}));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("BrokenTruck/brokentruck1.dff"), {5, 0, 0}, 90.0f));
    ASSERT_EQ(CreateBrokenTrucks(&scene_, ObjectFolder().c_str()), 1);
    BROKENTRUCK* truck = g_BrokenTruck;
    ASSERT_NE(truck, nullptr);
    OBJECT* car = MakeControlled({0, 0, 0}, {1, 1, 2}, OBJECT_KIND_CAR);
    // Attach is told only on or off, so the car being towed with is supplied through the link
    // state before the truck is attached.
    LevelLinkRecorder::state().towing = car;
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(truck->solid.inUniverse, 1);
    truck->Attach(1);
    // The volume leaves at once, without waiting for the next update.
    EXPECT_EQ(truck->solid.inUniverse, 0);
    // Copied by value, because the frame's matrix changes in place once the truck follows the car.
    const RwV3d turned = RwFrameGetMatrix(truck->frame)->at;
    MoveTo(car, {0, 2, 30});
    OBJECT::UpdateAll(0.016f);
    const RwMatrix* m = RwFrameGetMatrix(truck->frame);
    // The car stands at y = 2, z = 30. The truck ends 4 further along z, at 34, and 0.7 lower, at
    // 1.3.
    EXPECT_FLOAT_EQ(m->pos.z, 34.0f);
    EXPECT_FLOAT_EQ(m->pos.y, 1.3f);
    EXPECT_FLOAT_EQ(m->at.x, turned.x);
    EXPECT_EQ(UniverseVolumes(scene_.universe), 0);
    truck->Attach(0);
    EXPECT_TRUE(LogHas("Broken Truck Removed"));
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(truck->solid.inUniverse, 1);  // put back where the tow left it, near the car
}

TEST_F(PhysicsPropsTest, BarrelMassTargetAndDormancyByCameraDistance) {
    // The mass travels as text in the model's user data, and the loader turns "mass=12.5" into
    // 12.5.
    ASSERT_TRUE(WritePropModel(ModelPath("barrel"), {0.4f, 0.6f, 0.4f}, {"mass=12.5"}));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Points/barrel1.dff"), {8, 0, 8}, 45.0f));
    ASSERT_EQ(CreatePointObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_ObjectList.count, 1);
    auto* barrel = static_cast<POINTOBJECT*>(g_ObjectList.data[0]);
    EXPECT_EQ(barrel->kind, OBJECT_KIND_POINT);
    EXPECT_FLOAT_EQ(barrel->mass, 12.5f);
    EXPECT_EQ(barrel->target.targetKind, TARGET_KIND_BARREL);
    EXPECT_FLOAT_EQ(barrel->target.health, 20.0f);
    // The lookup starts from the clump and must return the target inside the barrel itself, not a
    // copy, so that changes made through it reach the barrel.
    EXPECT_EQ(FindPropTarget(barrel->clump), &barrel->target);
    ASSERT_NE(barrel->body, nullptr);
    EXPECT_EQ(barrel->body->world, nullptr);  // dormant until the camera comes near
    EXPECT_EQ(RwClumpGetWorld(barrel->clump), nullptr);

    // The barrel stands at z = 8, so the camera is 99.9 away here and exactly 100 away in the next
    // step. The first wakes it and the second puts it to sleep, so the limit itself already counts
    // as far. Body and clump must enter and leave their worlds together.
    MoveCamera({8, 0, 8 + 99.9f});
    OBJECT::UpdateAll(0.016f);
    EXPECT_NE(barrel->body->world, nullptr);
    EXPECT_NE(RwClumpGetWorld(barrel->clump), nullptr);
    MoveCamera({8, 0, 8 + 100.0f});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(barrel->body->world, nullptr);
    EXPECT_EQ(RwClumpGetWorld(barrel->clump), nullptr);
}

// Three placements give two points. crate1 uses the crate model, rock has no model of that name
// and serves as its own, and crate2 has no frame and is dropped.
TEST_F(PhysicsPropsTest, MassWithoutDigitKeepsTheDefaultAndAModellessPointStandsOnTheGround) {
    ASSERT_TRUE(WritePropModel(ModelPath("crate"), {0.5f, 0.5f, 0.5f}, {"mass=heavy"}));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Points/crate1.dff"), {0, 0, 0}, 0.0f));
    ASSERT_TRUE(WritePropModel(ObjectsPath("Points/rock.dff"), {0.5f, 0.5f, 0.5f}, {}));
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("Points/crate2.dff")));
    ASSERT_EQ(CreatePointObjects(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_ObjectList.count, 2);
    for (int i = 0; i < g_ObjectList.count; ++i) {
        OBJECT* point = g_ObjectList.data[i];
        // Both points end at 5: "mass=heavy" has no number to read, and rock carries no mass entry
        // at all.
        EXPECT_FLOAT_EQ(point->mass, 5.0f);
        // Points are told apart by name, so the check does not rely on the order in which the
        // files were found.
        if (std::string(point->folder) == "rock") {
            // No ground below: the probe's end, 9.5 below, plus the half height.
            EXPECT_FLOAT_EQ(RwFrameGetMatrix(point->frame)->pos.y, -9.0f);
        }
    }
    EXPECT_TRUE(LogHas("Point No Model"));
    EXPECT_TRUE(LogHas("Failed to create point"));
}

TEST_F(PhysicsPropsTest, AModellessPointStandsOnTheCollisionWorldNotTheMainWorld) {
    // The main world is empty; the level's collision world is a floor at y = 0.
    ASSERT_TRUE(WritePropModel(ObjectsPath("Points/rock.dff"), {0.5f, 0.5f, 0.5f}, {}));
    // The stand-in device keeps no pixels: the floor's textures are records only.
    auto record = [](void*, void*, RwInt32) -> RwBool { return TRUE; };
    // Reading the world also creates rasters for its textures, so both entries must report success
    // before the stream is opened.
    RwEngineInstance->stdFunc[rwSTANDARDRASTERCREATE] = record;
    RwEngineInstance->stdFunc[rwSTANDARDRASTERDESTROY] = record;
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("trap.bsp"), LevelWorldBytes()));
    RwWorld* floor = nullptr;
    if (RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, LevelPath("trap.bsp").c_str())) {
        // The stream has to stand at the world chunk before the read; if none is found, floor
        // stays null and the assertion below stops the test.
        if (RwStreamFindChunk(stream, rwCHUNKWORLD, nullptr, nullptr)) floor = RwWorldStreamRead(stream);
        RwStreamClose(stream, nullptr);
    }
    ASSERT_NE(floor, nullptr);
    scene_.collisionWorld = floor;
    const int created = CreatePointObjects(&scene_, ObjectFolder().c_str());
    // The scene is detached, the height read and everything destroyed before the results are
    // asserted. A failing ASSERT returns from the test at once and would otherwise skip this
    // cleanup.
    scene_.collisionWorld = nullptr;
    // Without exactly one point there is no height to read, and -1e9 stands in as a value that
    // cannot pass for a real one.
    const float y = g_ObjectList.count == 1 ? RwFrameGetMatrix(g_ObjectList.data[0]->frame)->pos.y : -1e9f;
    // The points go before the floor they were placed on.
    OBJECT::DestroyAll();
    RwWorldDestroy(floor);
    ASSERT_EQ(created, 1);
    EXPECT_FLOAT_EQ(y, 0.5f) << "the floor plus the half height (the main world would give -9.0)";
}

}  // namespace

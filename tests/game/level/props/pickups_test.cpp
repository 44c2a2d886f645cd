/*
 * Loads pickups from placement files, lets a controlled object touch them and checks what is
 * collected, reported and brought back. A placement gives the position and heading, while a
 * keyword in its name selects the kind and the shared model. UpdateAll then handles contact and
 * camera distance, and effects on the rest of the game are read from LevelLinkRecorder and
 * g_Profile. Both hold shared state, so the fixture resets the profile and writes the shared
 * models before each test.
 */
#include "game/level/props/pickups.h"

#include <algorithm>
#include <cstring>

#include "app/player_profile.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/props/prop_bounds.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/model_kit.h"
#include "engine/world/rw_geometry.h"

namespace {

class PickupsTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        g_Profile = PlayerProfile{};
        const RwV3d half = {0.2f, 0.2f, 0.2f};
        // Placements refer to these models by name, so a kind left out here cannot be created; the
        // test of bad placements relies on that for the M16.
        for (const char* model : {"Pistol", "Key", "HintScroll", "keycard", "Rifle", "Cowtipult"})
            ASSERT_TRUE(WritePropModel(ModelPath(model), half, {}));
    }
    // Looks a pickup up by its stored item name, so tests need not know the loading order. Gives
    // null when none matches.
    PICKUPS* Find(const char* item) {
        for (int i = 0; i < g_Pickups.count; ++i)
            if (std::strcmp(g_Pickups.data[i]->folder, item) == 0) return g_Pickups.data[i];
        return nullptr;
    }
    ScopedValue<PlayerProfile> profile_{g_Profile};
};

// A source name can contain several keywords, and the order of the table settles which one counts.
// "doubleshotgun" gives kind 9 although "double" alone gives 8, and "gamerifle" gives 19 instead
// of the 11 of "rifle". Reordering the rows can therefore change what existing level files
// produce.
TEST(PickupKeywordTest, FirstKeywordOfTheTableWins) {
    struct Case {
        const char* source;
        int32_t kind;
        const char* model;
    } cases[] = {{"doubleshotgun", 9, "PumpShotgun"},
                 {"double", 8, "DoubleShotgun"},
                 {"gamerifle", 19, "Rifle"},
                 {"rifle", 11, "Rifle"},
                 {"mansionkey", 1, "Key"},
                 {"catapult", 18, "Cowtipult"}};
    for (const Case& c : cases) {
        const PickupKeyword* row = FindPickupKeyword(c.source);
        ASSERT_NE(row, nullptr) << c.source;
        EXPECT_EQ(row->kind, c.kind) << c.source;
        EXPECT_STREQ(row->model, c.model) << c.source;
    }
    EXPECT_EQ(FindPickupKeyword("Shotgun"), nullptr);  // case-sensitive
    EXPECT_EQ(FindPickupKeyword("crate"), nullptr);
}

TEST_F(PickupsTest, LoaderNamesItemsAndAKeyReportsItsName) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/pistol1.dff"), {5, 0.5f, 5}, 0.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Keys/MansionKey.dff"), {15, 0.5f, 5}, 30.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Maps/map3.dff"), {25, 0.5f, 5}, 0.0f));
    ASSERT_EQ(CreatePickups(&scene_, ObjectFolder().c_str()), 1);
    ASSERT_EQ(g_Pickups.count, 3);
    PICKUPS* pistol = Find("pistol");
    // Item names are stored in lower case, and pistol1 loses its number, while map3 keeps the
    // digit that becomes its mapNumber.
    PICKUPS* key = Find("mansionkey");
    PICKUPS* map = Find("map3");
    ASSERT_TRUE(pistol && key && map);
    EXPECT_EQ(pistol->PickupKind, 10);
    EXPECT_EQ(key->kind, OBJECT_KIND_PICKUPS);
    EXPECT_EQ(map->mapNumber, 3);
    // Made upright at the placement, the box in world space widened by 1.
    EXPECT_NEAR(HeadingAngle(RwFrameGetMatrix(key->frame)), 30.0f, 0.01f);
    // The lower x is 15 - 0.2 - 1 = 13.8. Had the box been taken after the turn of 30 degrees, its
    // half width would be about 0.27 and the edge near 13.73, outside the tolerance.
    EXPECT_NEAR(key->bbox.inf.x, 15.0f - 0.2f - 1.0f, 0.01f);
    EXPECT_TRUE(LogHas("CreatePickups:Could not find any Models at"));

    OBJECT* player = MakeControlled({15, 0.5f, 5}, {0.5f, 1.0f, 0.5f}, OBJECT_KIND_PLAYER);
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(LevelLinkRecorder::Args("OnPickup"), (std::vector<std::string>{"1"}));
    // The second value is 1 for a key picked up by touch; CollectByName in the last test reports
    // 0.
    EXPECT_EQ(LevelLinkRecorder::Args("FoundKey"), (std::vector<std::string>{"mansionkey,1"}));
    EXPECT_EQ(LevelLinkRecorder::Args("OnHitEvent"), (std::vector<std::string>{"107"}));
    // A collected pickup is switched off and taken out of the world but not destroyed, which is
    // what lets a respawn bring it back.
    EXPECT_EQ(key->enabled, 0);
    EXPECT_EQ(RwClumpGetWorld(key->clump), nullptr);

    MoveTo(player, {25, 0.5f, 5});
    OBJECT::UpdateAll(0.016f);
    // One map marks every entry as found, not just number 3.
    for (int32_t found : g_Profile.mapFound)
        EXPECT_EQ(found, 1);
    // Being the first message, it also shows that collecting the key before it set none.
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage").front(), "Found a Map");

    // A restart brings the collected ones back.
    OBJECT::RespawnAll();
    EXPECT_EQ(key->enabled, 1);
    EXPECT_NE(RwClumpGetWorld(key->clump), nullptr);
}

// The key's file exists, but the Guns folder is looked at first and its absence ends the loading,
// so the key is not created either. The return value is still 1.
TEST_F(PickupsTest, MissingFolderEndsTheLoader) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Keys/truckkey.dff"), {5, 0.5f, 5}, 0.0f));
    ASSERT_EQ(CreatePickups(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_Pickups.count, 0);
    EXPECT_TRUE(LogHas("CreatePickups:Could not find any Models at"));
    EXPECT_TRUE(LogHas("Guns\\*.dff"));
}

// Both pickups lie in the same spot and the same object touches them, first as a truck and then as
// a player. Only its kind changes, so distance cannot explain why each takes one and leaves the
// other.
TEST_F(PickupsTest, CatapultOnlyForAVehicleWhichTakesNothingElse) {
    auto* gun = new PICKUPS(&scene_);
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/gamerifle.dff"), {5, 0.5f, 5}, 0.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Cowtipult/cat.dff"), {5, 0.5f, 5}, 0.0f));
    ASSERT_EQ(gun->CreateFromModel(ObjectsPath("Guns/gamerifle.dff").c_str(), "gamerifle", nullptr), 1);
    auto* catapult = new PICKUPS(&scene_);
    ASSERT_EQ(catapult->CreateFromModel(ObjectsPath("Cowtipult/cat.dff").c_str(), "catapult", nullptr), 1);

    OBJECT* truck = MakeControlled({5, 0.5f, 5}, {1, 1, 2}, OBJECT_KIND_TRUCK);
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(gun->enabled, 1);
    EXPECT_EQ(catapult->enabled, 0);
    EXPECT_EQ(g_Profile.catapultFound, 1);
    EXPECT_EQ(LevelLinkRecorder::Args("ShowCatapult"), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(LevelLinkRecorder::Args("OnPickup").empty());

    truck->kind = OBJECT_KIND_PLAYER;
    // The truck has already taken the catapult, so it must be put back to show that a player on
    // foot leaves it.
    catapult->Respawn();
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(catapult->enabled, 1);
    EXPECT_EQ(gun->enabled, 0);
    EXPECT_EQ(LevelLinkRecorder::Args("OnPickup"), (std::vector<std::string>{"19"}));
    // The weapon selected is not the pickup kind: kind 19 selects weapon 3.
    EXPECT_EQ(LevelLinkRecorder::Args("SelectWeapon"), (std::vector<std::string>{"3"}));
}

// The pickup sits at the origin, so the camera's x is the distance: 50.5 removes it from the world
// and 49.5 brings it back.
TEST_F(PickupsTest, FarFromTheCameraLeavesTheWorldAndFrozenStaysOut) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/pistol1.dff"), {0, 0, 0}, 0.0f));
    auto* pistol = new PICKUPS(&scene_);
    ASSERT_EQ(pistol->CreateFromModel(ObjectsPath("Guns/pistol1.dff").c_str(), "pistol", nullptr), 1);
    MoveCamera({50.5f, 0, 0});
    OBJECT::UpdateAll(0.016f);
    EXPECT_EQ(RwClumpGetWorld(pistol->clump), nullptr);
    EXPECT_EQ(pistol->visible, 0);
    MoveCamera({49.5f, 0, 0});
    OBJECT::UpdateAll(0.016f);
    EXPECT_NE(RwClumpGetWorld(pistol->clump), nullptr);
    MoveCamera({60, 0, 0});
    OBJECT::UpdateAll(0.016f);
    pistol->frozen = 1;
    MoveCamera({0, 0, 0});
    // The camera is now right at the pickup, which would bring it back if it were not frozen.
    // Update is called directly, so the result rests on the pickup's own handling of the flag.
    pistol->Update(0.016f);
    EXPECT_EQ(RwClumpGetWorld(pistol->clump), nullptr);
}

TEST_F(PickupsTest, GlowTakesDefinition19OrTheLastAndNoneWithoutDefinitions) {
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/pistol1.dff"), {0, 0, 0}, 0.0f));
    auto* pistol = new PICKUPS(&scene_);
    ASSERT_EQ(pistol->CreateFromModel(ObjectsPath("Guns/pistol1.dff").c_str(), "pistol", nullptr), 1);
    // The definition used is the smaller of 19 and the last index: none exist at 0, 5 definitions
    // give index 4, and 30 give 19. Three updates thus leave two records.
    for (int32_t defs : {0, 5, 30}) {
        LevelLinkRecorder::state().particleDefs = defs;
        pistol->Update(0.016f);
    }
    EXPECT_EQ(LevelLinkRecorder::Args("SpawnParticleDef"), (std::vector<std::string>{"4", "19"}));
}

// Each placement fails at a different point: pistol1 has no frame, crate matches no keyword, m16
// has no model file and the dynamite model has no vertices.
TEST_F(PickupsTest, BadPlacementsYieldNoPickup) {
    ASSERT_TRUE(WriteFramelessModel(ObjectsPath("Guns/pistol1.dff")));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/crate.dff"), {0, 0, 0}, 0.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/m16.dff"), {0, 0, 0}, 0.0f));  // no M16 model
    ASSERT_TRUE(WriteEmptyZoneModel(ModelPath("Dynamite")));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/dynamite.dff"), {0, 0, 0}, 0.0f));
    const int32_t before = g_ObjectCount;
    ASSERT_EQ(CreatePickups(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(g_Pickups.count, 0);
    // The total must be unchanged too, since a half-made pickup left behind would still be counted
    // as an object.
    EXPECT_EQ(g_ObjectCount, before);
    EXPECT_TRUE(LogHas("No Model Frame"));
    auto* missing = new PICKUPS(&scene_);
    EXPECT_EQ(missing->CreateFromModel(ObjectsPath("Guns/none.dff").c_str(), "pistol", nullptr), 0);
    EXPECT_TRUE(LogHas("No pClump"));
    // A failed creation leaves the object in the caller's hands, so it is deleted here.
    delete missing;
}

// A dropped weapon borrows an atomic that belongs to another clump. The pickup marks it as shared
// and has no clump of its own, so its end must leave the atomic where it was.
TEST_F(PickupsTest, DroppedWeaponWrapsTheAtomicAndNeverComesBack) {
    RwClump* weapon = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    RwClumpSetFrame(weapon, frame);
    RwGeometry* geometry = MakeBoxGeometry({0.1f, 0.1f, 0.5f}, {0, 0, 0}, {255, 255, 255, 255});
    RwAtomic* atomic = AddAtomic(weapon, frame, geometry);
    // Gives up the reference held since the geometry was made; the atomic keeps its own, so the
    // geometry lives on.
    RwGeometryDestroy(geometry);
    auto* dropped = new PICKUPS(&scene_);
    ASSERT_EQ(dropped->CreateAt(atomic, 11), 1);
    EXPECT_EQ(dropped->shared, 1);
    EXPECT_EQ(dropped->clump, nullptr);
    EXPECT_EQ(LevelLinkRecorder::Args("AddCorona"), (std::vector<std::string>{"0"}));
    dropped->Respawn();
    // Unlike a placed pickup, which a respawn switches on, this one is switched off by it.
    EXPECT_EQ(dropped->enabled, 0);
    delete dropped;  // the atomic stays the character's
    EXPECT_EQ(RwAtomicGetClump(atomic), weapon);
    // Its glow went with it.
    const std::vector<RwFrame*>& removed = LevelLinkRecorder::removedFrames();
    EXPECT_NE(std::find(removed.begin(), removed.end(), frame), removed.end());
    // Destroyed last, because the checks above still use the atomic and compare against its frame.
    RwClumpDestroy(weapon);
}

TEST_F(PickupsTest, KeyCardAndNamedKeys) {
    RwMatrix at;
    RwMatrixSetIdentity(&at);
    at.pos = {3, 0, 3};
    auto* card = new PICKUPS(&scene_);
    ASSERT_EQ(card->CreateKeyCard(&at, PICKUP_KIND_KEYCARD), 1);
    EXPECT_STREQ(card->folder, "keycard");
    auto* other = new PICKUPS(&scene_);
    EXPECT_EQ(other->CreateKeyCard(&at, 5), 0);  // no model record set
    delete other;

    // The pistol is not checked here, but without a model in Guns the loader would stop before it
    // reached the key.
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Guns/pistol1.dff"), {0, 0, 0}, 0.0f));
    ASSERT_TRUE(WritePlacementModel(ObjectsPath("Keys/truckkey.dff"), {5, 0, 0}, 0.0f));
    ASSERT_EQ(CreatePickups(&scene_, ObjectFolder().c_str()), 1);
    PICKUPS* key = Find("truckkey");
    ASSERT_NE(key, nullptr);
    // Removal is silent: the single FoundKey record at the end comes from CollectByName.
    PICKUPS::RemoveByName("truckkey");
    EXPECT_EQ(key->enabled, 0);
    PICKUPS::SpawnKey("truckkey");
    EXPECT_EQ(key->enabled, 1);
    EXPECT_NE(RwClumpGetWorld(key->clump), nullptr);
    // Collects the key without any player near it, which the report marks with 0.
    PICKUPS::CollectByName("truckkey");
    EXPECT_EQ(key->enabled, 0);
    EXPECT_EQ(LevelLinkRecorder::Args("FoundKey"), (std::vector<std::string>{"truckkey,0"}));
}

}  // namespace

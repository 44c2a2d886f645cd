/*
 * Checks how corn stalks, dynamic objects, carriers and spline objects are loaded, updated and
 * freed. Model and layout files are written into the temporary tree, a loader runs on the level's
 * folder, and the results are picked out of g_ObjectList by their kind. For stalks and dynamic
 * objects the layout gives the places and a separate model gives the shape, so both must be on
 * disk before the loader is called. Loaded objects stay listed until OBJECT::DestroyAll, which the
 * tests that load twice call between the loads.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "engine/world/plugins/rw_lod.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/props/carrier_objects.h"
#include "game/level/props/corn.h"
#include "game/level/props/dynamic_object.h"
#include "game/level/props/spline_object.h"
#include "game/level/actor.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/scenery_models.h"

namespace {

class SceneryPropsTest : public PropTest {
protected:
    // The cast is unchecked, so kind has to be the one that T's objects carry.
    template <class T>
    std::vector<T*> ObjectsOfKind(int32_t kind) {
        std::vector<T*> out;
        for (int i = 0; i < g_ObjectList.count; ++i)
            if (g_ObjectList.data[i]->kind == kind) out.push_back(static_cast<T*>(g_ObjectList.data[i]));
        return out;
    }
    // A field of count stalks in a row along x at z = 10 (the first atomic places none).
    void WriteField(const std::string& file, int count) {
        std::vector<RwV3d> positions;
        for (int i = 0; i < count; ++i)
            positions.push_back({static_cast<float>(i), 0.0f, 10.0f});
        ASSERT_TRUE(WriteLayoutModel(ObjectsPath("CORN/" + file), positions));
    }
    ScopedValue<PlayerProfile> profile_{g_Profile};
};

TEST_F(SceneryPropsTest, CornLayoutPlacesAStalkAtEveryAtomicButTheFirst) {
    ASSERT_TRUE(WriteTaggedPartsModel(ModelPath("corn"), {}, {}));
    ASSERT_TRUE(WriteTaggedPartsModel(ModelPath("wheat"), {}, {}));
    // corn1.dff takes the model corn: 5 atomics less the first give 4 stalks. wheat.dff has a
    // single atomic and so adds none, which keeps the total at 4.
    WriteField("corn1.dff", 5);
    WriteField("wheat.dff", 1);
    ASSERT_EQ(CreateCORNs(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(ObjectsOfKind<CORN>(OBJECT_KIND_CORN).size(), 4u);
    EXPECT_TRUE(LogHas("Created Corn Object"));
    // A layout whose model is missing places nothing and says so.
    WriteField("oats.dff", 3);
    // Without this the 4 stalks of the first load would still be listed and the count would be 8.
    // The corn layout is read again and gives 4; the 3 atomics of oats give nothing.
    OBJECT::DestroyAll();
    ASSERT_EQ(CreateCORNs(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(ObjectsOfKind<CORN>(OBJECT_KIND_CORN).size(), 4u);
    EXPECT_TRUE(LogHas("Failed to create Corn"));
}

TEST_F(SceneryPropsTest, CornWithoutFolderLogsThePattern) {
    ASSERT_EQ(CreateCORNs(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("CreateCORNs:Could not find any Models at"));
}

TEST_F(SceneryPropsTest, OnlyAVehicleKnocksAStalkFlatInAQuarterSecond) {
    ASSERT_TRUE(WriteTaggedPartsModel(ModelPath("corn"), {}, {}));
    WriteField("corn.dff", 2);
    ASSERT_EQ(CreateCORNs(&scene_, ObjectFolder().c_str()), 1);
    std::vector<CORN*> stalks = ObjectsOfKind<CORN>(OBJECT_KIND_CORN);
    ASSERT_EQ(stalks.size(), 1u);
    CORN* stalk = stalks[0];
    const RwV3d where = RwFrameGetMatrix(stalk->frame)->pos;
    // The camera stands 5 along x and 2 up. The stalk's at axis must become +x with up still
    // vertical, so the turn ignores the height.
    MoveCamera({where.x + 5.0f, 2.0f, where.z});
    // On foot, standing in the stalk: it only turns to the camera.
    OBJECT* walker = MakeControlled(where, {0.5f, 1.0f, 0.5f}, OBJECT_KIND_PLAYER);
    for (int i = 0; i < 30; ++i)
        stalk->Update(1.0f / 60.0f);
    EXPECT_EQ(stalk->knocked, 0);
    const RwMatrix* m = RwFrameGetMatrix(stalk->frame);
    EXPECT_NEAR(m->at.x, 1.0f, 1e-4f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-4f);
    // Box and place stay the same, so the new kind alone makes the next Update knock the stalk.
    walker->kind = OBJECT_KIND_CAR;
    const float before = where.y;
    float t = 0.0f;
    stalk->Update(1.0f / 60.0f);
    ASSERT_EQ(stalk->knocked, 1);
    // The limit of 1 second ends the loop if the stalk never gets flat. A quarter second is 15
    // steps of 1/60, and one step either way is allowed.
    while (stalk->fallAngle < CORN_FLAT_ANGLE && t < 1.0f) {
        stalk->Update(1.0f / 60.0f);
        t += 1.0f / 60.0f;
    }
    EXPECT_NEAR(t, 0.25f, 1.0f / 60.0f + 1e-4f);
    const RwMatrix flat = *RwFrameGetMatrix(stalk->frame);
    EXPECT_NEAR(flat.pos.y, before + CORN_KNOCK_RAISE, 1e-5f);
    EXPECT_NEAR(std::fabs(flat.up.y), 0.0f, 1e-4f);  // lying down
    // A long step after the fall must leave the matrix the same byte for byte; flat is a copy,
    // because a pointer would show the changed matrix on both sides.
    stalk->Update(1.0f);
    EXPECT_EQ(std::memcmp(&flat, RwFrameGetMatrix(stalk->frame), sizeof(RwMatrix)), 0);
}

class DynamicLodTest : public SceneryPropsTest {
protected:
    // Tags name the parts and root holds the texts with the distances. A helper that returns a
    // value cannot use ASSERT, hence the EXPECTs and the nullptr that callers test for.
    DYNAMICOBJECT* PlacePost(const std::vector<std::string>& tags, const std::vector<std::string>& root) {
        EXPECT_TRUE(WriteTaggedPartsModel(ModelPath("post"), tags, root));
        EXPECT_TRUE(WriteLayoutModel(ObjectsPath("Dynamics/post.dff"), {{0, 0, 0}, {0, 0, 5}}));
        EXPECT_EQ(CreateDYNAMICOBJECTs(&scene_, ObjectFolder().c_str()), 1);
        std::vector<DYNAMICOBJECT*> posts = ObjectsOfKind<DYNAMICOBJECT>(OBJECT_KIND_DYNAMIC);
        EXPECT_EQ(posts.size(), 2u);
        return posts.empty() ? nullptr : posts[0];
    }
    // The camera at the origin looking along +z; the object's lod0 frame moved to p.
    int32_t LevelAt(DYNAMICOBJECT* post, const RwV3d& p) {
        MoveCamera({0, 0, 0});
        RwFrameGetMatrix(post->frame)->pos = p;
        RwFrameMarkDirty(post->frame);
        return DynamicLODCallback(post->lod[0]);
    }
};

TEST_F(DynamicLodTest, DepthAlongTheViewChoosesTheLevel) {
    DYNAMICOBJECT* post = PlacePost({"lod0", "lod1", "lod2"}, {"lod0=40", "lod1=100", "lod2=700"});
    ASSERT_NE(post, nullptr);
    ASSERT_EQ(post->lodFlag, 1);
    EXPECT_EQ(RwClumpGetWorld(post->clump), nullptr);
    EXPECT_NE(RwAtomicGetWorld(post->lod[0]), nullptr);
    // A distance belongs to the next level: 39.9 gives 0 and 40.0 gives 1. Depth counts and not
    // distance, so 300 to the side or 50 behind gives 0. Past lod2=700 the level stays 2.
    const struct {
        RwV3d at;
        int32_t level;
    } cases[] = {{{0, 0, 39.9f}, 0},   {{0, 0, 40.0f}, 1},  {{0, 0, 99.9f}, 1}, {{0, 0, 100.0f}, 2},
                 {{0, 0, 5000.0f}, 2}, {{300.0f, 0, 0}, 0}, {{0, 0, -50.0f}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LevelAt(post, c.at), c.level) << c.at.x << " " << c.at.z;
    EXPECT_EQ(RwLODAtomicGetGeometry(post->lod[0], 2), RwAtomicGetGeometry(post->lod[2]));
}

TEST_F(DynamicLodTest, PlacementsShareOneDistanceArrayAndTextDefaults) {
    // abc is no number and lod2 has no text, so both take their defaults, while 60 is read.
    DYNAMICOBJECT* post = PlacePost({"lod0", "lod1", "lod2"}, {"lod0=abc", "lod1=60"});
    ASSERT_NE(post, nullptr);
    RwGeometry* geometry = RwAtomicGetGeometry(post->lod[0]);
    // Two placements of the shared model add the array once.
    EXPECT_EQ(RwGeometryGetNumUserDataArrays(geometry), 1);
    EXPECT_FLOAT_EQ(post->lodDistance[0], DYNAMIC_LOD0_DISTANCE);
    EXPECT_FLOAT_EQ(post->lodDistance[1], 60.0f);
    EXPECT_FLOAT_EQ(post->lodDistance[2], DYNAMIC_LOD2_DISTANCE);
    EXPECT_EQ(LevelAt(post, {0, 0, 59.0f}), 1);
    EXPECT_EQ(LevelAt(post, {0, 0, 61.0f}), 2);
}

TEST_F(DynamicLodTest, WithoutAThirdPartTheWholeClumpRenders) {
    DYNAMICOBJECT* post = PlacePost({"lod0", "lod1"}, {});
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->lodFlag, 0);
    EXPECT_NE(RwClumpGetWorld(post->clump), nullptr);
}

TEST_F(DynamicLodTest, ArrowsGoFromSavePointTwenty) {
    ASSERT_TRUE(WriteTaggedPartsModel(ModelPath("arrow"), {}, {}));
    ASSERT_TRUE(WriteLayoutModel(ObjectsPath("Dynamics/arrow2.dff"), {{0, 0, 0}}));
    for (int32_t savePoint : {19, 20}) {
        // Clears the arrow placed at save point 19, which would otherwise be counted at 20.
        OBJECT::DestroyAll();
        g_Profile.savePoint = savePoint;
        ASSERT_EQ(CreateDYNAMICOBJECTs(&scene_, ObjectFolder().c_str()), 1);
        EXPECT_EQ(ObjectsOfKind<DYNAMICOBJECT>(OBJECT_KIND_DYNAMIC).size(), savePoint == 19 ? 1u : 0u);
    }
}

TEST_F(SceneryPropsTest, CarriersStartTheirTagsAndLeaveNoModel) {
    ASSERT_TRUE(WriteTaggedPartsModel(LevelPath("Objects/Coronas/c.dff"), {"corona"}, {}));
    ASSERT_TRUE(WriteTaggedPartsModel(LevelPath("Objects/Smokers/s.dff"), {"flame"}, {}));
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Objects/Smokers/bad.dff"), std::string("bad")));
    // These loaders take the level's folder, not its Objects folder. The broken bad.dff lies among
    // the smokers and still the folder's load returns 1; loaded by itself below it returns 0.
    ASSERT_EQ(CreateCoronaObjects(&scene_, LevelFolder().c_str()), 1);
    ASSERT_EQ(CreateSmokerObjects(&scene_, LevelFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("Created Corona Object"));
    EXPECT_TRUE(LogHas("Created Smoker Object"));
    EXPECT_TRUE(LogHas("Corona Pos "));
    int coronas = 0;
    for (const auto& call : LevelLinkRecorder::calls())
        coronas += call.name == "AddWorldCorona";
    EXPECT_EQ(coronas, 1);
    ASSERT_EQ(LevelLinkRecorder::emitters().size(), 1u);
    EXPECT_EQ(LevelLinkRecorder::emitters()[0].type, EMITTER_TYPE_FLAME);
    EXPECT_TRUE(rwLinkListEmpty(&scene_.world->clumpList));
    EXPECT_EQ(CreateSmokerObject(&scene_, GamePath("Objects/Smokers/bad.dff").c_str()), 0);
    EXPECT_EQ(CreateCoronaObject(&scene_, GamePath("Objects/Coronas/none.dff").c_str()), 0);
}

TEST_F(SceneryPropsTest, ASplineObjectFreesItsActorWithTheModel) {
    ASSERT_TRUE(WriteOneBoneModel(tree_.Path("Models/Fly"), "fly.dff", {}, {}));
    auto* fly = new SPLINEOBJECT(&scene_);
    EXPECT_FLOAT_EQ(fly->speed, 1.0f);
    fly->actor = new Actor(&scene_);
    ASSERT_EQ(fly->actor->Load((tree_.win() + "\\Models\\Fly\\").c_str(), "fly.dff"), 1);
    // Object and actor now point to one clump. Destroy has to free it once and clear both of the
    // object's pointers, or the delete below would free it again.
    fly->clump = fly->actor->clump;
    fly->actor->AddToWorld();
    EXPECT_EQ(fly->Destroy(), 1);
    EXPECT_EQ(fly->actor, nullptr);
    EXPECT_EQ(fly->clump, nullptr);
    EXPECT_TRUE(rwLinkListEmpty(&scene_.world->clumpList));
    delete fly;  // a second Destroy finds nothing left
}

}  // namespace

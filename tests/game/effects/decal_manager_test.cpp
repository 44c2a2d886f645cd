/*
 * Checks how decals are placed on world triangles and on atomics, then aged, removed and drawn.
 * Most tests build a local manager, give it one blank record in place of an image, request decals
 * and read the record's lists and buffer directly. They keep the order request, Update, Render:
 * Update ages the decals, drops the ended ones and fills the vertex buffer that the draw counts
 * are checked against. One test goes through the global manager and its free functions instead.
 */
#include "game/effects/decal_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_matrix.h"
#include "support/model_builder.h"

namespace {

class DecalManagerTest : public EffectsTest {
protected:
    // A manager with one record standing in for a loaded image.
    DecalTexture* AddRecord(DecalManager* manager) {
        auto* record = new (RwCalloc(1, sizeof(DecalTexture), 0)) DecalTexture{};
        // The list holds pointers to records, so Add is given the address of the pointer. The
        // tests do not free the record afterwards.
        manager->textures.Add(&record);
        return record;
    }
    // A floor facing up and a wall facing -x, at height 0 and x = 2.
    void MakeWorld() {
        // The order of the corners sets which way a triangle faces. The first floor triangle has
        // edges (0, 0, 20) and (20, 0, 20) from its first corner, whose cross product is (0, 400,
        // 0), straight up.
        std::vector<std::array<RwV3d, 3>> triangles = {
            {RwV3d{-10.0f, 0.0f, -10.0f}, RwV3d{-10.0f, 0.0f, 10.0f}, RwV3d{10.0f, 0.0f, 10.0f}},
            {RwV3d{-10.0f, 0.0f, -10.0f}, RwV3d{10.0f, 0.0f, 10.0f}, RwV3d{10.0f, 0.0f, -10.0f}},
            {RwV3d{2.0f, -5.0f, -5.0f}, RwV3d{2.0f, 5.0f, -5.0f}, RwV3d{2.0f, 5.0f, 5.0f}},
        };
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        // A fatal assertion needs a function that returns void, and it leaves only this helper,
        // not the test that called it.
        ASSERT_NE(scene_.world, nullptr);
    }
};

TEST_F(DecalManagerTest, RecordsStopAtTheFirstMissingImage) {
    CreateDecals(&scene_);
    ASSERT_NE(gDecalManager, nullptr);
    EXPECT_TRUE(LogHas("Initializing decal"));
    // The direction is that of the shot, into the surface: it points down to mark a floor that
    // faces up.
    const RwV3d n = {0.0f, -1.0f, 0.0f}, p = {};
    // With no records nothing is added.
    EXPECT_EQ(AddDecal(&n, &p, nullptr, 1.0f, 0), 0);
    EXPECT_EQ(RemoveObjectDecals(nullptr), 1);
    EXPECT_EQ(DestroyDecals(), 1);
    EXPECT_EQ(gDecalManager, nullptr);
    // The free function must cope with a null global manager, so after DestroyDecals a request
    // gives 0 just as it does with no records.
    EXPECT_EQ(AddDecal(&n, &p, nullptr, 1.0f, 0), 0);
}

TEST_F(DecalManagerTest, DecalImagesUpToTheFirstGap) {
    // Image 4 is left out on purpose. Loading counts up from 0 and stops there, so image 5 is not
    // reached and four records result.
    for (int i : {0, 1, 2, 3, 5})
        ASSERT_TRUE(WriteDecalImage(Textures(), i));
    {
        // The inner scope ends this manager before the picture below is overwritten.
        DecalManager manager(&scene_);
        EXPECT_EQ(manager.textures.count, 4);
    }
    // A garbled picture ends the list as a missing one does.
    tree_.WriteFile("Textures/particles/decal2.png", std::string("\x89PNG\r\n", 6));
    // Images 0 and 1 still load and decal2 fails, so the count is 2 although decal3 is intact.
    DecalManager shorter(&scene_);
    EXPECT_EQ(shorter.textures.count, 2);
}

TEST_F(DecalManagerTest, BadRequestsAreRefused) {
    DecalManager manager(&scene_);
    AddRecord(&manager);
    const RwV3d n = {0.0f, -1.0f, 0.0f}, zero = {}, p = {};
    // Comparisons such as "length < limit" are false for NaN, so a check for short directions
    // written that way would let this one through. The case pins that it is refused as well.
    const RwV3d bad = {std::nanf(""), 0.0f, 0.0f};
    EXPECT_EQ(manager.AddWorldDecal(&n, &p, nullptr, 0.0f, 0), 0);
    EXPECT_EQ(manager.AddWorldDecal(&n, &p, nullptr, -1.0f, 0), 0);
    EXPECT_EQ(manager.AddWorldDecal(&zero, &p, nullptr, 1.0f, 0), 0);
    EXPECT_EQ(manager.AddWorldDecal(&bad, &p, nullptr, 1.0f, 0), 0);
    EXPECT_EQ(manager.AddAtomicDecal(nullptr, &n, &p, nullptr, 1.0f, 0), 0);
    // A refusal must leave no half-made decal behind, so the list is checked as well as the return
    // values.
    EXPECT_EQ(manager.textures.data[0]->decals.count, 0);
    // Any index is clamped to the records.
    EXPECT_EQ(manager.AddWorldDecal(&n, &p, nullptr, 1.0f, 9), 1);
    // Index 9 with a single record lands in record 0. The decal is counted even though this test
    // does not call MakeWorld.
    EXPECT_EQ(manager.textures.data[0]->decals.count, 1);
}

TEST_F(DecalManagerTest, WorldDecalKeepsFacingTrianglesLifted) {
    MakeWorld();
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    // The hit is 0.5 away from the wall at x = 2, less than the size of 1 asked for, so it is the
    // wall's facing and not its distance that is under test.
    const RwV3d down = {0.0f, -1.0f, 0.0f}, hit = {1.5f, 0.0f, 0.0f};
    const RwRGBA red = {200, 0, 0, 255};
    ASSERT_EQ(manager.AddWorldDecal(&down, &hit, &red, 1.0f, 0), 1);
    const Decal* decal = record->decals.data[0];
    // The two floor triangles face the decal; the wall does not.
    ASSERT_EQ(decal->triangles.count, 2);
    // The floor lies at height 0, so a corner at 0.02 has been moved off the surface against the
    // direction of the shot.
    for (int t = 0; t < 2; ++t)
        for (const RwV3d& corner : decal->triangles.data[t]->worldVertices)
            EXPECT_NEAR(corner.y, 0.02f, 1e-5f);
    manager.Update(0.1f);
    EXPECT_EQ(record->triangleCount, 2);
    // The buffer is made larger than two triangles need, which lets a few more decals come without
    // a new allocation.
    EXPECT_EQ(record->capacity, 12);
    // The request passed alpha 255, yet the vertex carries 128: a fresh decal starts at 128
    // whatever alpha was asked for here.
    EXPECT_EQ(record->vertices[0].colour >> 24, 128u);
    // Red sits in bits 16 to 23, so 200, which is 0xC8, gives 0xC80000 with green and blue at 0.
    EXPECT_EQ(record->vertices[0].colour & 0xFFFFFFu, 0xC80000u);
    EffectDrawCalls().clear();
    manager.Render();
    // Two triangles of three vertices each make the 6 in the logged call.
    EXPECT_NE(std::find(EffectDrawCalls().begin(), EffectDrawCalls().end(), "transform 6 25"), EffectDrawCalls().end());
}

TEST_F(DecalManagerTest, DecalsFadeOverTheirLastFiveSeconds) {
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    const RwV3d n = {0.0f, -1.0f, 0.0f}, p = {};
    manager.AddWorldDecal(&n, &p, nullptr, 1.0f, 0);
    struct Step {
        float dt;
        int alpha;  // -1: removed
    };
    // The steps add up to 14.9, 15.0, 17.5, 19.9 and 20.1 seconds of a 20 second life. Alpha holds
    // at 128 until 5 seconds are left and then falls in proportion: 2.5 left gives 128 x 2.5 / 5 =
    // 64, and 0.1 left gives about 2.5. The last step passes the end and removes the decal.
    const Step steps[] = {{14.9f, 128}, {0.1f, 128}, {2.5f, 64}, {2.4f, 2}, {0.2f, -1}};
    for (const Step& step : steps) {
        manager.Update(step.dt);
        if (step.alpha < 0) {
            EXPECT_EQ(record->decals.count, 0);
        } else {
            ASSERT_EQ(record->decals.count, 1);
            // The tolerance of 1 takes up the rounding of summed float steps and the cut to a
            // whole alpha.
            EXPECT_NEAR(record->decals.data[0]->colour.alpha, step.alpha, 1);
        }
    }
}

TEST_F(DecalManagerTest, LargeRecordsDrawInBatches) {
    MakeWorld();
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    const RwV3d down = {0.0f, -1.0f, 0.0f}, hit = {1.5f, 0.0f, 0.0f};
    // 15,000 decals of two triangles: 90,000 vertices, more than one batch takes.
    for (int i = 0; i < 15000; ++i)
        ASSERT_EQ(manager.AddWorldDecal(&down, &hit, nullptr, 1.0f, 0), 1);
    manager.Update(0.1f);
    ASSERT_EQ(record->triangleCount, 30000);
    EffectDrawCalls().clear();
    manager.Render();
    // The log also takes other kinds of call, so only entries that begin with "transform" are
    // compared.
    std::vector<std::string> batches;
    for (const std::string& call : EffectDrawCalls())
        if (call.rfind("transform", 0) == 0) batches.push_back(call);
    // 65535 is the largest 16-bit value and also 3 x 21845, so a full batch ends on a whole
    // triangle. The other 90000 - 65535 = 24465 vertices are 8155 triangles.
    EXPECT_EQ(batches, std::vector<std::string>({"transform 65535 25", "transform 24465 25"}));
}

TEST_F(DecalManagerTest, RemoveObjectDecalsEndsOnlyThatClump) {
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    const RwV3d n = {0.0f, -1.0f, 0.0f}, p = {};
    manager.AddWorldDecal(&n, &p, nullptr, 1.0f, 0);
    RwClump* clump = RwClumpCreate();
    manager.RemoveObjectDecals(clump);
    // Ended decals leave the list during Update, so the count means something only after one has
    // run.
    manager.Update(0.1f);
    EXPECT_EQ(record->decals.count, 1);
    RwClumpDestroy(clump);
}

// An atomic with a 4 x 4 grid in the xy plane (normals +z) on its own frame.
struct GridAtomic {
    GridAtomic() {
        clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        atomic = RwAtomicCreate();
        // The atomic shares the clump's own frame, so moving that frame moves the atomic with no
        // child frame between them.
        RwAtomicSetFrame(atomic, RwClumpGetFrame(clump));
        geometry = MakeGridGeometry(4, 4, 1, false, false);
        RwAtomicSetGeometry(atomic, geometry, 0);
        RwClumpAddAtomic(clump, atomic);
    }
    ~GridAtomic() {
        // A test that destroys the clump itself must set this pointer to null, or the clump would
        // be destroyed twice. The geometry is released here in both cases.
        if (clump) RwClumpDestroy(clump);
        RwGeometryDestroy(geometry);
    }
    RwClump* clump;
    RwAtomic* atomic;
    RwGeometry* geometry;
};

TEST_F(DecalManagerTest, AtomicDecalFollowsAMovedRigidAtomic) {
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    GridAtomic grid;
    const RwV3d shot = {0.0f, 0.0f, -1.0f}, hit = {2.0f, 2.0f, 0.2f};
    ASSERT_EQ(manager.AddAtomicDecal(grid.atomic, &shot, &hit, nullptr, 0.5f, 0), 1);
    const Decal* decal = record->decals.data[0];
    ASSERT_GT(decal->triangles.count, 0);
    const DecalTriangle* triangle = decal->triangles.data[0];
    // The corner is copied by value before the move, so it can be compared with the world position
    // afterwards.
    const RwV3d local = *triangle->localVertices[0];
    const RwV3d move = {10.0f, 0.0f, 0.0f};
    RwMatrixTranslate(RwFrameGetMatrix(RwClumpGetFrame(grid.clump)), &move, rwCOMBINEPOST);
    // Writing to the matrix does not tell the frame that it changed. Without this mark the old
    // world matrix could stay in use and the decal would not follow.
    RwFrameMarkDirty(RwClumpGetFrame(grid.clump));
    manager.Update(0.1f);
    EXPECT_NEAR(triangle->worldVertices[0].x, local.x + 10.0f, 1e-4f);
    EXPECT_NEAR(triangle->worldVertices[0].y, local.y, 1e-4f);
    // Ended with its object, which then goes: the decal is removed without touching the
    // freed atomic (the sanitizer build catches a read).
    manager.RemoveObjectDecals(grid.clump);
    RwClumpDestroy(grid.clump);
    grid.clump = nullptr;
    manager.Update(0.1f);
    EXPECT_EQ(record->decals.count, 0);
}

TEST_F(DecalManagerTest, AtomicDecalFollowsATurningBone) {
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    GridAtomic grid;
    // Two bones; every vertex hangs on bone 1 alone, whose frame then turns.
    RwSkin* skin = RwSkinCreate(2, 2, grid.geometry->numVertices);
    ASSERT_NE(skin, nullptr);
    // The four bone indices of a vertex are packed into one integer, so the value 1 means bone 1
    // first and bone 0 for the rest, whose weights are 0.
    for (int v = 0; v < grid.geometry->numVertices; ++v) {
        skin->vertexBoneIndices[v] = 1;
        for (int k = 0; k < 4; ++k)
            skin->vertexBoneWeights[4 * v + k] = k == 0 ? 1.0f : 0.0f;
    }
    // With identity inverse matrices the bind pose adds nothing, and a vertex is moved by its
    // bone's frame alone.
    for (int b = 0; b < 2; ++b)
        RwMatrixSetIdentity(&skin->inverseBoneMatrices[b]);
    RwSkinGeometrySetSkin(grid.geometry, skin);
    RwFrame* bones[2] = {RwFrameCreate(), RwFrameCreate()};
    RwHAnimNodeInfo nodes[2] = {{0, 0, 0, bones[0]}, {1, 1, 0, bones[1]}};
    // Only the node count and node list are filled in, so the bone poses have to come from the
    // nodes' frames.
    RwHAnimHierarchy hierarchy{};
    hierarchy.numNodes = 2;
    hierarchy.pNodeInfo = nodes;
    RwSkinAtomicSetHierarchy(grid.atomic, &hierarchy);
    const RwV3d shot = {0.0f, 0.0f, -1.0f}, hit = {2.0f, 2.0f, 0.2f};
    ASSERT_EQ(manager.AddAtomicDecal(grid.atomic, &shot, &hit, nullptr, 0.5f, 0), 1);
    const Decal* decal = record->decals.data[0];
    ASSERT_GT(decal->triangles.count, 0);
    const DecalTriangle* triangle = decal->triangles.data[0];
    // The decal triangle keeps the index of the geometry triangle it came from, which leads back
    // to the unskinned corner.
    const RwV3d rest =
        grid.geometry->morphTarget[0].verts[grid.geometry->triangles[triangle->triangleIndex].vertIndex[0]];
    const RwV3d zAxis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(RwFrameGetMatrix(bones[1]), &zAxis, 90.0f, rwCOMBINEPOST);
    RwFrameMarkDirty(bones[1]);
    manager.Update(0.1f);
    // A quarter turn about z takes (x, y) to (-y, x), so a corner resting at (1, 2) ends at (-2,
    // 1).
    EXPECT_NEAR(triangle->worldVertices[0].x, -rest.y, 1e-4f);
    EXPECT_NEAR(triangle->worldVertices[0].y, rest.x, 1e-4f);
    EXPECT_NEAR(triangle->worldVertices[0].z, rest.z, 1e-4f);
    // The hierarchy lives on the stack and goes out of scope before the grid does, so the atomic
    // must let go of it first.
    RwSkinAtomicSetHierarchy(grid.atomic, nullptr);
    for (RwFrame* bone : bones)
        RwFrameDestroy(bone);
}

// An update writes the vertices of the decals that changed alone: after every kind of
// change (a moving atomic, fading, removals before other decals, additions) the buffer
// holds what a rebuild of the whole record writes.
TEST_F(DecalManagerTest, UpdatesLeaveTheBufferAsAWholeRebuildWouldWriteIt) {
    MakeWorld();
    DecalManager manager(&scene_);
    DecalTexture* record = AddRecord(&manager);
    GridAtomic grid;
    const RwV3d down = {0.0f, -1.0f, 0.0f}, shot = {0.0f, 0.0f, -1.0f};
    const RwV3d gridHit = {2.0f, 2.0f, 0.2f};
    // Position and red both depend on i, so vertices written to the wrong decal's place show up in
    // the comparison.
    const auto addFloor = [&](int i) {
        const RwV3d hit = {-8.0f + static_cast<float>(i), 0.0f, 1.0f};
        const RwRGBA colour = {static_cast<uint8_t>(10 * i), 20, 30, 255};
        ASSERT_EQ(manager.AddWorldDecal(&down, &hit, &colour, 0.5f, 0), 1);
    };
    for (int i = 0; i < 4; ++i)
        addFloor(i);
    ASSERT_EQ(manager.AddAtomicDecal(grid.atomic, &shot, &gridHit, nullptr, 0.5f, 0), 1);
    for (int i = 4; i < 6; ++i)
        addFloor(i);
    // Decals 1 and 3 fade early and go first; decal 2 fades later.
    record->decals.data[1]->life = 3.0f;
    // Twelve steps of 0.5 make 6 seconds. Lives of 3 and 4 run out within them, while a life of 9
    // enters its last five seconds after 4 and ends with 3 left.
    record->decals.data[2]->life = 9.0f;
    record->decals.data[3]->life = 4.0f;
    const RwV3d move = {0.25f, 0.0f, 0.0f};
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        RwMatrixTranslate(RwFrameGetMatrix(RwClumpGetFrame(grid.clump)), &move, rwCOMBINEPOST);
        RwFrameMarkDirty(RwClumpGetFrame(grid.clump));
        // This is the sixth update, in which decal 1 reaches the end of its 3 seconds, so a
        // removal and an addition meet in one update.
        if (step == 5) addFloor(6);
        manager.Update(0.5f);
        ASSERT_NE(record->vertices, nullptr);
        // A copy is needed because the rebuild below writes to the record's buffer again.
        const std::vector<RwIm3DVertex> kept(record->vertices, record->vertices + 3 * record->triangleCount);
        // A dirty record rewrites every vertex; a step of 0 changes no decal.
        record->dirty = 1;
        manager.Update(0.0f);
        ASSERT_EQ(record->triangleCount * 3, static_cast<int>(kept.size()));
        // The comparison is by bytes, so the partial and the full path must compute a vertex
        // identically, down to the rounding.
        EXPECT_EQ(std::memcmp(kept.data(), record->vertices, kept.size() * sizeof(RwIm3DVertex)), 0);
    }
    EXPECT_EQ(record->decals.count, 6) << "two of the eight went";
}

}  // namespace

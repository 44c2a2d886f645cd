// Atomic levels of detail: level choices through the render hook, the default distance
// callback, the extension payload written and read back with its geometries, copies and
// a payload without its struct refused.
#include "engine/world/plugins/rw_lod.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

using Bytes = std::vector<RwUInt8>;

// gtest builds a new fixture for every test, so each body runs between its own engine start and
// stop. Whatever a test creates has to be destroyed inside its body, before TearDown stops the
// engine.
class LODTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(TestEngineStartWith({RwModelPluginAttach, RwLODAtomicPluginAttach}));
        // Takes and drops an error that start-up may have left, so the body does not begin with it
        // pending.
        RwError ignored;
        RwErrorGet(&ignored);
    }
    void TearDown() override { TestEngineStop(); }
};

// A geometry of n triangles, so that levels can be told apart by their size.
RwGeometry* Geometry(int n) {
    // All n triangles share the same three vertices, so only numTriangles differs between levels.
    // The caller owns the returned reference and gives it up with RwGeometryDestroy.
    RwGeometry* g = RwGeometryCreate(3, n, 0);
    for (int i = 0; i < n; ++i)
        RwGeometryTriangleSetVertices(g, &g->triangles[i], 0, 1, 2);
    g->morphTarget[0].verts[1] = {1, 0, 0};
    g->morphTarget[0].verts[2] = {0, 1, 0};
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

// Stands in for the atomic's own render callback, the one the level hook calls after it has chosen
// a geometry. It records the geometry found on the atomic at that moment, which shows the level
// that was swapped in.
std::vector<RwGeometry*> g_drawn;
RwAtomic* Draw(RwAtomic* atomic) {
    g_drawn.push_back(RwAtomicGetGeometry(atomic));
    return atomic;
}

// Shared by all tests in the file and not reset by the fixture, so a test must set it before it
// renders.
RwInt32 g_level = 0;
RwInt32 ChosenLevel(RwAtomic*) { return g_level; }

// An atomic drawn by Draw with geometries of i + 1 triangles at every level i but 5.
RwAtomic* LeveledAtomic(std::vector<RwGeometry*>* levels) {
    RwAtomic* atomic = RwAtomicCreate();
    // Draw has to be installed before the first RwLODAtomicSetGeometry: that call puts the hook in
    // its place, and the hook keeps the callback it finds as the one to draw with.
    RwAtomicSetRenderCallBack(atomic, Draw);
    levels->assign(10, nullptr);
    for (int i = 0; i < 10; ++i) {
        if (i == 5) continue;
        RwGeometry* g = Geometry(i + 1);
        // Level 0 is the atomic's own geometry and goes in through the plain setter. The other
        // levels go into the level record. Level 3, for example, holds 4 triangles.
        if (i == 0)
            RwAtomicSetGeometry(atomic, g, 0);
        else
            RwLODAtomicSetGeometry(atomic, i, g);
        (*levels)[i] = g;
        RwGeometryDestroy(g);  // the atomic and its record keep theirs
    }
    return atomic;
}

TEST_F(LODTest, TheCallbackPicksTheLevelDrawn) {
    std::vector<RwGeometry*> levels;
    RwAtomic* atomic = LeveledAtomic(&levels);
    ASSERT_NE(RwLODAtomicGetRecord(atomic), nullptr);
    EXPECT_EQ(RwLODAtomicGetGeometry(atomic, 0), levels[0]);  // the atomic's own geometry
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), RwLODAtomicRenderCallBack);
    ASSERT_NE(RwLODAtomicSetLODCallBack(atomic, ChosenLevel), nullptr);
    // The rows run in order on one atomic, and each starts from the geometry the row before it
    // left. The -1 row expects level 9 only because choosing 12 was clamped to 9 just before.
    struct Case {
        const char* what;
        RwInt32 chosen;
        RwGeometry* drawn;  // null: nothing drawn
        RwGeometry* left;   // the atomic's geometry afterwards
    } cases[] = {
        {"level 3", 3, levels[3], levels[3]},
        {"12 draws level 9", 12, levels[9], levels[9]},
        {"-1 keeps the level", -1, levels[9], levels[9]},
        {"an empty level draws nothing", 5, nullptr, nullptr},
        {"and keeps the atomic without a geometry", -1, nullptr, nullptr},
        {"until a level with one is chosen", 2, levels[2], levels[2]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_level = c.chosen;
        g_drawn.clear();
        RwAtomic* result = RwAtomicGetRenderCallBack(atomic)(atomic);
        EXPECT_EQ(result, c.drawn != nullptr ? atomic : nullptr);
        // Comparing the whole list also proves that Draw ran exactly once, or not at all for an
        // empty level.
        EXPECT_EQ(g_drawn, c.drawn != nullptr ? std::vector<RwGeometry*>{c.drawn} : std::vector<RwGeometry*>{});
        EXPECT_EQ(RwAtomicGetGeometry(atomic), c.left);
    }
    // Levels run from 0 to 9, so index 10 is refused with null.
    EXPECT_EQ(RwLODAtomicSetGeometry(atomic, 10, levels[0]), nullptr);
    RwAtomicDestroy(atomic);
}

// The level is the distance along the camera's view times the factor, cut to a whole number and
// held within 0 to 9. With factor 0.01, z = 250 gives 2.5 and so level 2, 5000 gives 50 and so
// level 9, and -250 lies behind the camera and gives 0. The point {30, -4, 199} is about 201 away
// in a straight line, which would be level 2, but its depth of 199 gives level 1.
TEST_F(LODTest, DefaultCallbackUsesTheDistanceAlongTheView) {
    RwCamera* camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(camera, cameraFrame);
    RwAtomic* atomic = RwAtomicCreate();
    RwFrame* frame = RwFrameCreate();
    RwAtomicSetFrame(atomic, frame);
    RwGeometry* g = Geometry(1);
    RwLODAtomicSetGeometry(atomic, 1, g);
    RwGeometryDestroy(g);
    ASSERT_NE(RwLODAtomicSetLODFactor(atomic, 0.01f), nullptr);
    // The callback measures from the engine's current camera, set here by hand because no camera
    // update is begun.
    RwEngineInstance->curCamera = camera;
    struct Case {
        RwV3d position;
        RwInt32 level;
    } cases[] = {
        {{0, 0, 250}, 2}, {{0, 0, -250}, 0}, {{30, -4, 199}, 1}, {{0, 0, 5000}, 9}, {{0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Replaces the matrix, so positions do not add up from row to row. The matrix is changed
        // through its pointer, hence the explicit dirty mark before the level is asked for.
        RwMatrixTranslate(RwFrameGetMatrix(frame), &c.position, rwCOMBINEREPLACE);
        RwFrameMarkDirty(frame);
        EXPECT_EQ(RwLODAtomicDefaultLODCallBack(atomic), c.level) << c.position.z;
    }
    // Cleared before the camera is destroyed, so the engine keeps no pointer to it. The frames are
    // likewise detached before they are destroyed.
    RwEngineInstance->curCamera = nullptr;
    RwAtomicSetFrame(atomic, nullptr);
    RwAtomicDestroy(atomic);
    RwFrameDestroy(frame);
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(camera);
}

TEST_F(LODTest, LevelsTravelWithTheAtomicAndItsCopies) {
    std::vector<RwGeometry*> levels;
    RwAtomic* atomic = LeveledAtomic(&levels);
    RwLODAtomicSetLODFactor(atomic, 0.25f);
    g_level = 0;
    RwLODAtomicSetLODCallBack(atomic, ChosenLevel);
    RwAtomicGetRenderCallBack(atomic)(atomic);  // current level 0: the atomic's geometry
    const Bytes ext = Written([&](RwStream* s) { RwPluginRegistryWriteDataChunks(&atomicTKList, s, atomic); });
    // Extension header, sub-chunk header, then the struct: the words that reach the file.
    ASSERT_GE(ext.size(), 24u + 76u);
    const RwUInt8* sub = ext.data() + 12;
    EXPECT_EQ(ReadU32(sub), (RwUInt32)rwPLUGINLODATOMIC);
    // The registry's size counts the 12-byte extension header's content including the sub-chunk's
    // own 12-byte header; the length stored in that header leaves itself out.
    EXPECT_EQ(ReadU32(sub + 4), (RwUInt32)RwPluginRegistryGetSize(&atomicTKList, atomic) - 12);
    const RwUInt8* words = sub + 12 + 12;
    EXPECT_EQ(ReadU32(sub + 12), (RwUInt32)rwCHUNKSTRUCT);
    // The struct is 24 bytes of leading words followed by ten 4-byte geometry words, 24 + 40 = 64.
    // With its own header it makes the 76 bytes asked for above.
    EXPECT_EQ(ReadU32(sub + 16), 64u);
    EXPECT_EQ(ReadF32(words + 12), -1.0f);
    EXPECT_EQ(ReadF32(words + 16), 0.25f);
    // The current level, left at 0 by the render call before writing.
    EXPECT_EQ(ReadU32(words + 20), 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ReadU32(words + 24 + 4 * i) != 0, i != 5) << i;

    RwAtomic* back = RwAtomicCreate();
    RwGeometry* own = Geometry(1);
    // Level 0 and the render callback must be on the atomic before the read: the record takes its
    // level 0 geometry from the atomic and saves Draw as the callback to draw with.
    RwAtomicSetGeometry(back, own, 0);
    RwGeometryDestroy(own);
    RwAtomicSetRenderCallBack(back, Draw);
    RwStreamMemory mem = {const_cast<RwUInt8*>(ext.data()), (RwUInt32)ext.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    ASSERT_NE(RwPluginRegistryReadDataChunks(&atomicTKList, s, back), nullptr);
    RwStreamClose(s, nullptr);
    const RwLODAtomicRecord* record = RwLODAtomicGetRecord(back);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->lodFactor, 0.25f);
    // The source used ChosenLevel, but a callback does not travel in the stream, so the atomic
    // read back gets the default one.
    EXPECT_EQ(record->lodCallBack, RwLODAtomicDefaultLODCallBack);
    EXPECT_EQ(record->previousRender, Draw);
    EXPECT_EQ(RwAtomicGetRenderCallBack(back), RwLODAtomicRenderCallBack);
    EXPECT_EQ(record->geometries[0], own);
    EXPECT_EQ(record->geometries[5], nullptr);
    for (int i = 1; i < 10; ++i)
        if (i != 5) {
            ASSERT_NE(record->geometries[i], nullptr) << i;
            // The triangle count shows that each geometry came back at its own level, with the gap
            // at 5 kept.
            EXPECT_EQ(record->geometries[i]->numTriangles, i + 1);
        }

    // A copy holds its own references; destroying the original leaves them intact.
    RwAtomic* copy = RwAtomicClone(back);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(RwLODAtomicGetRecord(copy), nullptr);
    // Clones share geometries by reference, so the pointers are equal. The record belongs to the
    // original and must not be used once that is destroyed.
    EXPECT_EQ(RwLODAtomicGetGeometry(copy, 3), record->geometries[3]);
    RwAtomicDestroy(back);
    EXPECT_EQ(RwLODAtomicGetGeometry(copy, 3)->numTriangles, 4);

    // A payload without its struct leaves the atomic without a record.
    Bytes bare;
    AppendU32(bare, rwCHUNKEXTENSION);
    AppendU32(bare, 12);
    AppendU32(bare, RwChunkLibraryIdPack(0x37002, 0x16));
    AppendU32(bare, rwPLUGINLODATOMIC);
    AppendU32(bare, 0);
    AppendU32(bare, RwChunkLibraryIdPack(0x37002, 0x16));
    RwAtomic* fresh = RwAtomicCreate();
    RwStreamMemory bareMem = {bare.data(), (RwUInt32)bare.size()};
    s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &bareMem);
    EXPECT_EQ(RwPluginRegistryReadDataChunks(&atomicTKList, s, fresh), nullptr);
    RwStreamClose(s, nullptr);
    EXPECT_EQ(RwLODAtomicGetRecord(fresh), nullptr);
    RwAtomicDestroy(fresh);
    RwAtomicDestroy(copy);
    RwAtomicDestroy(atomic);
}

}  // namespace

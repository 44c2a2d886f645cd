// The default atomic and sector pipelines on the software device: pixels of flat,
// prelit, lit and translucent materials at 64 x 64, the render states the render
// callback chooses, record reuse and rebuilding, and survival of a device reset.
#include "engine/world/d3d9/rw_d3d9_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "d3d9_scene_fixture.h"
#include "support/world_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/d3d9/rw_d3d9_light.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

// Adds nothing to the base fixture; it only gives these tests a suite name. The camera shows x
// from -2.5 to 2.5 at z = 5 across 64 pixels, which is 12.8 pixels per unit, and +x lies to the
// left. A unit quad in the middle therefore covers 32 - 6.4 to 32 + 6.4, about pixels 26 to 38, so
// a sample at 32 hits it and one at 20 or 44 sees the blue clear colour.
class Pipelines : public D3D9Scene {};

}  // namespace

// Draws one quad per table row in a frame of its own, then compares both the pixels and the device
// states left after the draw. The states tell apart paths that give the same colour: a white
// material could be multiplied in without changing a pixel, but the row asks for the vertex
// colours to be selected alone.
TEST_F(Pipelines, MaterialsDrawTheirColoursWithTheirStageStates) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    struct MaterialCase {
        const char* what;
        RwUInt32 format;
        RwRGBA material;
        RwRGBA prelit;
        bool light;
        DWORD pixel;
        DWORD colourOp, colourArg2;
        bool vertexAlpha;
    };
    // Both masks include the material colour flag. The last row leaves it out on purpose, so that
    // its transparency can come from the vertices only.
    constexpr RwUInt32 kPrelit = rwGEOMFLAGPRELIT | rwGEOMFLAGMATCOLOR;
    constexpr RwUInt32 kLit = rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS | rwGEOMFLAGMATCOLOR;
    // Worked example for the red row: white vertices times the factor (255, 0, 0) give 255 x 255 /
    // 255 = 255 in red and 0 elsewhere, hence 0xFFFF0000. In the row with no flags the material is
    // red as well, yet black is expected, because without prelighting or lighting the material
    // colour has nothing to scale.
    const MaterialCase cases[] = {
        {"prelit, white material: the vertex colours alone",
         kPrelit,
         {255, 255, 255, 255},
         {0, 255, 0, 255},
         false,
         0xFF00FF00u,
         D3DTOP_SELECTARG2,
         D3DTA_DIFFUSE,
         false},
        {"prelit, red material: modulated by the texture factor",
         kPrelit,
         {255, 0, 0, 255},
         {255, 255, 255, 255},
         false,
         0xFFFF0000u,
         D3DTOP_MODULATE,
         D3DTA_TFACTOR,
         false},
        {"unlit, not prelit: opaque black",
         0,
         {255, 0, 0, 255},
         {0, 0, 0, 0},
         false,
         kBlack,
         D3DTOP_SELECTARG2,
         D3DTA_TFACTOR,
         false},
        {"lit by a white directional light, blue material",
         kLit,
         {0, 0, 255, 255},
         {0, 0, 0, 0},
         true,
         kBlue,
         D3DTOP_SELECTARG2,
         D3DTA_DIFFUSE,
         false},
        // Half-transparent white over the blue clear: 128 of white and 127 of blue.
        {"prelit, translucent material blends over the clear colour",
         kPrelit,
         {255, 255, 255, 128},
         {255, 255, 255, 255},
         false,
         0xFF8080FFu,
         D3DTOP_MODULATE,
         D3DTA_TFACTOR,
         true},
        {"prelit, translucent vertices",
         rwGEOMFLAGPRELIT,
         {255, 255, 255, 255},
         {255, 255, 255, 128},
         false,
         0xFF8080FFu,
         D3DTOP_SELECTARG2,
         D3DTA_DIFFUSE,
         true},
    };
    for (const MaterialCase& c : cases) {
        // Lights from an earlier row must not reach the next one, so each row begins by taking
        // them out and adds its own only if it asks for one.
        for (RwLight* light : lights)
            TakeLightOut(light);
        if (c.light) {
            AddLight(rwLIGHTDIRECTIONAL, {1.0f, 1.0f, 1.0f, 1.0f});
            // Lighting is switched on in the world as well as in the geometry's format. The bit is
            // cleared again at the end of the row, so that the unlit rows after it start from an
            // unlit world.
            world->flags |= rwGEOMFLAGLIGHTING;
        }
        RwGeometry* g = MakeQuadGeometry(c.format, 1, c.material);
        for (int v = 0; v < 4; ++v) {
            // The colour and normal arrays exist only if the format asked for them, so both are
            // tested before the four corners are filled.
            if (g->preLitLum) g->preLitLum[v] = c.prelit;
            if (g->morphTarget[0].normals) g->morphTarget[0].normals[v] = {0, 0, -1};  // towards the camera
        }
        RwAtomic* atomic = MakeAtomic(g);
        Place(atomic, 0, 0);
        const std::vector<DWORD> p = Draw(atomic);
        // Draw hands back an empty vector when it has no frame to show. Stopping here keeps the
        // samples below from reading past its end.
        ASSERT_FALSE(p.empty()) << c.what;
        EXPECT_TRUE(Near(At(p, 32, 32), c.pixel)) << c.what << ": centre " << std::hex << At(p, 32, 32);
        // The second sample lies just inside the quad's edges at 26 and 38, so a quad that is too
        // small, or of which only one triangle is drawn, is more likely to be noticed than with
        // the centre alone.
        EXPECT_TRUE(Near(At(p, 27, 37), c.pixel)) << c.what << ": near a corner " << std::hex << At(p, 27, 37);
        EXPECT_EQ(At(p, 20, 32), kBlue) << c.what << ": left of the quad";
        EXPECT_EQ(At(p, 32, 44), kBlue) << c.what << ": below the quad";
        EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colourOp) << c.what;
        EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), c.colourArg2) << c.what;
        // The device state is a DWORD, so it is reduced to a truth value before it is compared
        // with the bool of the table.
        EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE) != 0, c.vertexAlpha) << c.what;
        EXPECT_EQ(State(D3DRS_LIGHTING) != 0, c.light) << c.what;
        DestroyAtomic(atomic);
        // The atomic goes first because it refers to the geometry; this call then gives up the
        // test's own reference.
        RwGeometryDestroy(g);
        world->flags &= ~(RwUInt32)rwGEOMFLAGLIGHTING;
    }
}

TEST_F(Pipelines, ScaledFramesNormaliseNormalsOnlyWhenLit) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    AddLight(rwLIGHTDIRECTIONAL, {1.0f, 1.0f, 1.0f, 1.0f});
    struct ScaleCase {
        const char* what;
        RwReal scale;
        bool lit;
        DWORD normalize;
    };
    const ScaleCase cases[] = {
        {"scaled by 2 and lit", 2.0f, true, 1},
        {"not scaled, lit", 1.0f, true, 0},
        {"scaled by 2, unlit", 2.0f, false, 0},
        {"scaled by 1.02 (within tolerance), lit", 1.02f, true, 0},
    };
    for (const ScaleCase& c : cases) {
        // This assignment replaces the whole flag word, so nothing carries over from the row
        // before.
        world->flags = c.lit ? (RwUInt32)rwGEOMFLAGLIGHTING : 0u;
        RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS);
        RwAtomic* atomic = MakeAtomic(g);
        Place(atomic, 0, 0, c.scale);
        // The geometry is created with the lighting flag in each row and loses it only here. The
        // unlit row thus keeps the same normals as the lit ones and differs only in the flags of
        // the world and the geometry.
        if (!c.lit) g->flags &= ~(RwUInt32)rwGEOMFLAGLIGHTING;
        ASSERT_FALSE(Draw(atomic).empty());
        EXPECT_EQ(State(D3DRS_NORMALIZENORMALS), c.normalize) << c.what;
        DestroyAtomic(atomic);
        RwGeometryDestroy(g);
    }
}

// Instance data of a geometry with a single morph target hangs on the geometry, not on the atomic.
// Two atomics of it should cost one set of buffers and two draw calls, with only the placement
// changing in between.
TEST_F(Pipelines, AtomicsOfOneGeometryShareOneRecord) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT);
    RwAtomic* left = MakeAtomic(g);
    RwAtomic* right = MakeAtomic(g);
    // The names follow world x, not the screen: x = -1 lands around 32 + 12.8 = pixel 45 and x = 1
    // around pixel 19. Both quads are white, so the samples below do not depend on which is which.
    Place(left, -1, 0);
    Place(right, 1, 0);
    // Clearing the log after the setup makes the counts below cover this one frame only.
    D3D9TestClearCalls(Device());
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(RwD3D9AtomicRender(left));
    // The record is remembered after the first draw, so that a rebuild by the second one would
    // show as a different pointer.
    RwResEntry* shared = g->repEntry;
    EXPECT_EQ(RwAtomicGetRenderCallBack(right)(right), right) << "the atomic's own render callback runs the pipeline";
    const std::vector<DWORD> p = End();
    EXPECT_EQ(g->repEntry, shared) << "the second atomic draws from the first one's record";
    EXPECT_EQ(left->repEntry, nullptr);
    // One index buffer for two draws shows that the second atomic did no instancing of its own,
    // which an equal pointer alone would not prove.
    EXPECT_EQ(D3D9TestCallCount(Device(), "CreateIndexBuffer"), 1);
    EXPECT_EQ(D3D9TestCallCount(Device(), "DrawIndexedPrimitive"), 2);
    EXPECT_EQ(At(p, 20, 32), 0xFFFFFFFFu) << "the left quad, white prelit";
    EXPECT_EQ(At(p, 44, 32), 0xFFFFFFFFu) << "the right quad";
    EXPECT_EQ(At(p, 32, 32), kBlue) << "between them";
    DestroyAtomic(left);
    DestroyAtomic(right);
    RwGeometryDestroy(g);
}

// A record remembers the serial number of the mesh header it was built from. Editing the triangles
// gives the geometry a new header, so the next draw has to notice the difference and build the
// record again, even though the frame in which the old one was used is still open.
TEST_F(Pipelines, ANewMeshHeaderIsInstancedInTheSameFrame) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT);
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0);
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(RwD3D9AtomicRender(atomic));
    // New triangles one unit along +x, which the camera shows to the left: pixels 13 to 25.
    RwGeometryLock(g, rwGEOMLOCKTRIANGLES);
    // The vertices are moved between lock and unlock, so the second draw shows whether the
    // positions were read again or the old buffers were used.
    for (int v = 0; v < 4; ++v)
        g->morphTarget[0].verts[v].x += 1.0f;
    // Unlocking after a triangle lock rebuilds the mesh header, and with it the serial number that
    // is compared further down.
    RwGeometryUnlock(g);
    RwRGBA blue = {0, 0, 255, 255};
    // Wipes the first quad in the middle of the frame. Without this the centre would stay white
    // and say nothing about where the second draw went.
    RwCameraClear(camera, &blue, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    EXPECT_TRUE(RwD3D9AtomicRender(atomic));
    const std::vector<DWORD> p = End();
    ASSERT_NE(g->repEntry, nullptr);
    // Equal serial numbers mean that the record now belongs to the current header, so a further
    // draw could use it as it is.
    EXPECT_EQ(RwD3D9ResEntryGetData(g->repEntry)->serialNumber, g->mesh->serialNum);
    EXPECT_EQ(At(p, 32, 32), kBlue) << "the old place is empty";
    EXPECT_EQ(At(p, 20, 32), 0xFFFFFFFFu) << "drawn from the new record";
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

// Runs the whole cycle: draw, lose the device, fail to begin a frame, restore, draw again. Buffers
// in the default pool do not live through a reset, so their contents have to be written anew from
// the geometry before the second picture can match the first.
TEST_F(Pipelines, InstanceDataSurvivesADeviceReset) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    // Two morph targets: a dynamic stream in the default pool that the reset empties.
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT, 2);
    for (int v = 0; v < 4; ++v)
        g->preLitLum[v] = {255, 128, 0, 255};
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0);
    const std::vector<DWORD> before = Draw(atomic);
    // Needed for the comparison at the end as well: two empty vectors would also be equal.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(At(before, 32, 32), 0xFFFF8000u);
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);

    D3D9TestLoseDevice(Device());
    // While the device is lost no frame can begin, and the camera reports this with a null result
    // instead of drawing.
    EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr);
    RwCameraEndUpdate(camera);
    D3D9TestRestoreDevice(Device());
    // The log is emptied after the device is restored but before the draw, so the single Reset
    // counted below is one that beginning the new frame set off by itself.
    D3D9TestClearCalls(Device());
    const std::vector<DWORD> after = Draw(atomic);
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    EXPECT_EQ(after, before) << "the same pixels from the refilled buffers";
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

// With the native instance flag a draw serves only to build the record. The record is made to
// last: it is not linked into the resource arena, where entries can be thrown out to make room, so
// its list link stays null.
TEST_F(Pipelines, NativeInstancingBuildsAPermanentRecordAndDrawsNothing) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT);
    g->flags |= rwGEOMFLAGNATIVEINSTANCE;
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0);
    D3D9TestClearCalls(Device());
    const std::vector<DWORD> p = Draw(atomic);
    ASSERT_NE(g->repEntry, nullptr);
    EXPECT_EQ(g->repEntry->link.next, nullptr) << "outside the arena";
    EXPECT_EQ(D3D9TestCallCount(Device(), "DrawIndexedPrimitive"), 0);
    EXPECT_EQ(At(p, 32, 32), kBlue);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

// The callbacks sit on the pipeline's node, not on an atomic. Replacing one therefore changes what
// is drawn for atomics that use this default pipeline, which is why the test puts the original
// back.
TEST_F(Pipelines, CallbacksCanBeReplacedOnTheNode) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwPipeline* pipeline = RwD3D9AtomicGetDefaultPipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->pluginId, (RwUInt32)rwD3D9PIPELINEPLUGINID);
    RwPipelineNode* node = RwPipelineFindNodeByName(pipeline, "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RwD3D9AllInOneGetInstanceCallBack(node), RwD3D9AtomicInstanceCallBack);
    EXPECT_EQ(RwD3D9AllInOneGetLightingCallBack(node), RwD3D9AtomicLightingCallBack);
    // Static because the lambda below has to convert to a plain function pointer and so cannot
    // capture a local. It is set to zero separately, since the initial value would not return if
    // the test ran twice in one process.
    static int renders;
    renders = 0;
    RwD3D9AllInOneSetRenderCallBack(node, [](RwResEntry*, void*, RwUInt8 type, RwUInt32) {
        EXPECT_EQ(type, rwD3D9OBJECTATOMIC);
        ++renders;
    });
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT);
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0);
    const std::vector<DWORD> p = Draw(atomic);
    // Exactly one call: the geometry has one material and the callback is run per object, with the
    // record as a whole.
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(At(p, 32, 32), kBlue) << "the replacement draws nothing";
    // Restored before the cleanup, so that later draws through this pipeline find the default
    // renderer again.
    RwD3D9AllInOneSetRenderCallBack(node, RwD3D9DefaultRenderCallBack);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

// Takes the same geometry along two routes, instanced while drawing and instanced beforehand, then
// written to a stream and read back, and asks for identical frames. The second route must live on
// the saved buffers alone.
TEST_F(Pipelines, PreInstancedGeometryDrawsTheSamePixelsAsRunTimeInstancing) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    auto makeGeometry = [] {
        // Four different corner colours and a material that halves blue make mistakes visible that
        // a plain quad would hide: swapped vertices, a wrong colour order or a lost material
        // colour would each change the interpolated pixels.
        RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT | rwGEOMFLAGMATCOLOR, 1, {255, 255, 128, 255});
        const RwRGBA corners[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
        for (int v = 0; v < 4; ++v)
            g->preLitLum[v] = corners[v];
        return g;
    };
    RwGeometry* runTime = makeGeometry();
    RwAtomic* atomic = MakeAtomic(runTime);
    Place(atomic, 0, 0, 2.0f);
    const std::vector<DWORD> expected = Draw(atomic);
    ASSERT_FALSE(expected.empty());
    DestroyAtomic(atomic);
    RwGeometryDestroy(runTime);

    // Instanced natively, saved pre-instanced and read back without vertex arrays.
    RwGeometry* tool = makeGeometry();
    tool->flags |= rwGEOMFLAGNATIVEINSTANCE;
    atomic = MakeAtomic(tool);
    // This draw is there for its side effect, the native record. No quad appears, so the atomic
    // was not even placed.
    ASSERT_FALSE(Draw(atomic).empty());
    DestroyAtomic(atomic);
    // The two flags change places before saving: native instancing asks for a record to be built,
    // while the other one marks the geometry as already carrying it, which decides what is
    // written.
    tool->flags = (tool->flags & ~rwGEOMFLAGNATIVEINSTANCE) | rwGEOMFLAGPREINSTANCED;
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwGeometryStreamWrite(tool, out), nullptr);
    RwStreamMemory file = {nullptr, 0};
    // Closing the write stream hands its memory block to the test, which then has to free it.
    RwStreamClose(out, &file);
    // The source is destroyed before the reading starts, so the copy can depend on nothing but the
    // bytes in the stream.
    RwGeometryDestroy(tool);
    RwStream* in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &file);
    RwGeometry* copy = nullptr;
    if (RwStreamFindChunk(in, rwCHUNKGEOMETRY, nullptr, nullptr)) copy = RwGeometryStreamRead(in);
    RwStreamClose(in, nullptr);
    // Freed only after the read stream is closed, because that stream reads straight from this
    // block.
    RwFree(file.memBlock);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->morphTarget[0].verts, nullptr) << "no vertex arrays were read";
    atomic = MakeAtomic(copy);
    Place(atomic, 0, 0, 2.0f);
    // Compares the full frame, not samples. The placement and the scale of 2 must therefore match
    // those of the first route exactly.
    EXPECT_EQ(Draw(atomic), expected);
    DestroyAtomic(atomic);
    RwGeometryDestroy(copy);
}

// Sectors take their format from the world's flags and have no frame of their own. In the last row
// light and vertex colour are added and clamped: red and blue get 253 + 0, green gets 253 + 255
// and stops at 255, hence 0xFFFDFFFD.
TEST_F(Pipelines, WorldSectorsDrawPrelitAndLit) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    AddLight(rwLIGHTDIRECTIONAL, {1.0f, 1.0f, 1.0f, 1.0f});
    struct SectorCase {
        const char* what;
        RwUInt32 flags;
        RwRGBA material;
        DWORD pixel;
    };
    // Packed normals hold -127 / 128: full light gives 255 x 127 / 128 = 253.
    const SectorCase cases[] = {
        {"prelit green, unlit", rwGEOMFLAGPRELIT, {255, 255, 255, 255}, 0xFF00FF00u},
        {"lit by the directional light, blue material",
         rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS | rwGEOMFLAGMATCOLOR,
         {0, 0, 255, 255},
         0xFF0000FDu},
        {"lit with prelit colours: light and vertex colour add up",
         rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS | rwGEOMFLAGPRELIT,
         {255, 255, 255, 255},
         0xFFFDFFFDu},
    };
    // In this world the root of the sector tree is itself a sector, so the cast is valid; in a
    // split world the root would be a plane instead.
    auto* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
    // A unit quad at z = 5 in world space: pixels 26 to 38.
    RwMaterial* material = MakeQuadSector(world, sector);
    for (const SectorCase& c : cases) {
        world->flags = c.flags;
        material->color = c.material;
        // World flags do not change in a game: each case starts without instance data.
        if (sector->repEntry != nullptr) RwResourcesFreeResEntry(sector->repEntry);
        ASSERT_TRUE(Begin());
        EXPECT_EQ(RwWorldSectorDefaultRenderCallBack(sector), sector) << c.what << ": drawn by the sector pipeline";
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(Near(At(p, 32, 32), c.pixel)) << c.what << ": " << std::hex << At(p, 32, 32);
        EXPECT_EQ(At(p, 20, 32), kBlue) << c.what;
        // Normalising stays off, so the packed normals keep their length of 127/128. Switched on,
        // it would lift the expected 253 to 255.
        EXPECT_EQ(State(D3DRS_NORMALIZENORMALS), 0u) << c.what;
        ASSERT_NE(sector->repEntry, nullptr);
        EXPECT_EQ(sector->repEntry->ownerTag, (RwUInt32)rwD3D9OBJECTSECTOR);
    }
}

// Checks the texture stages as well as the colours. The red row works out as 0x40 x 255 / 255 =
// 0x40 in red, while green and blue are multiplied by 0, which gives 0xFF400000.
TEST_F(Pipelines, TexturedMaterialsModulateTheirTexture) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    // One-colour 4 x 4 textures, so that filtering cannot change the colour.
    auto makeTexture = [](DWORD colour, RwInt32 format) {
        RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | format);
        auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
        D3DLOCKED_RECT lr;
        texture->LockRect(0, &lr, nullptr, 0);
        // The pitch is given in bytes and may be larger than the 16 bytes of a row, so it is
        // divided by the 4 bytes of a texel to step through DWORDs.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = colour;
        texture->UnlockRect(0);
        return raster;
    };
    RwRaster* opaque = makeTexture(0xFF40C080u, rwRASTERFORMAT888);
    // Only this format carries alpha; 0x80 is the 128 used in the blend described below.
    RwRaster* translucent = makeTexture(0x80FFFFFFu, rwRASTERFORMAT8888);
    struct TextureCase {
        const char* what;
        RwUInt32 format;
        RwRaster* raster;
        RwRGBA material;
        DWORD pixel;
        DWORD colourArg1, alphaOp;
        DWORD stage1ColourOp;
    };
    // The last case blends black over the blue clear with the texture's alpha of 128:
    // blue 255 x 127 / 255 = 127.
    constexpr RwUInt32 kPrelitTextured = rwGEOMFLAGPRELIT | rwGEOMFLAGMATCOLOR | rwGEOMFLAGONETEXSET;
    const TextureCase cases[] = {
        {"prelit white vertices: the texture's colour",
         kPrelitTextured,
         opaque,
         {255, 255, 255, 255},
         0xFF40C080u,
         D3DTA_TEXTURE,
         D3DTOP_MODULATE,
         D3DTOP_DISABLE},
        {"a red material tints through the second stage",
         kPrelitTextured,
         opaque,
         {255, 0, 0, 255},
         0xFF400000u,
         D3DTA_TEXTURE,
         D3DTOP_MODULATE,
         D3DTOP_DISABLE},
        {"unlit and not prelit: black, the alpha texture's alpha modulated in",
         rwGEOMFLAGONETEXSET,
         translucent,
         {255, 255, 255, 255},
         0xFF00007Fu,
         D3DTA_TEXTURE,
         D3DTOP_MODULATE,
         D3DTOP_DISABLE},
    };
    for (const TextureCase& c : cases) {
        RwGeometry* g = MakeQuadGeometry(c.format, 1, c.material);
        RwTexture* texture = rwNamedTextureCreate("quad", "", c.raster);
        RwMaterialSetTexture(g->matList.materials[0], texture);
        // The material holds its own reference by now, so the one from creation is dropped and the
        // texture goes away with the geometry. The raster must outlive it: one of them serves two
        // rows, and both are destroyed at the end of the test.
        RwMaterialGetTextureFunctions()->destroy(texture);
        RwAtomic* atomic = MakeAtomic(g);
        Place(atomic, 0, 0);
        ASSERT_TRUE(Begin());
        EXPECT_TRUE(RwD3D9AtomicRender(atomic));
        // Read the stage states before the frame ends: the second stage is switched off
        // after the last mesh.
        EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.colourArg1) << c.what;
        EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), c.alphaOp) << c.what;
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(Near(At(p, 32, 32), c.pixel)) << c.what << ": " << std::hex << At(p, 32, 32);
        EXPECT_EQ(At(p, 20, 32), kBlue) << c.what;
        // Zero is not a valid shade mode, so the comparison fails if the query writes nothing.
        RwUInt32 shade = 0;
        RwD3D9GetRenderState(D3DRS_SHADEMODE, &shade);
        EXPECT_EQ(shade, (RwUInt32)D3DSHADE_GOURAUD) << c.what << ": the shade mode is put back";
        DestroyAtomic(atomic);
        RwGeometryDestroy(g);
    }
    RwRasterDestroy(opaque);
    RwRasterDestroy(translucent);
}

// Clipping is chosen per draw from the bounding sphere. At x = 0 the sphere ends at 0.71, well
// inside 2.5; at x = 2.4 it would reach 3.11 and crosses the side of the view.
TEST_F(Pipelines, ClippingIsOffForObjectsInsideTheFrustum) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT);
    RwAtomic* atomic = MakeAtomic(g);
    struct ClipCase {
        const char* what;
        RwReal x;
        DWORD clipping;
    };
    // The view reaches x = 2.5 at z = 5; the quad's bounding sphere has a radius of 0.71.
    const ClipCase cases[] = {{"in the middle", 0.0f, 0}, {"across the right edge", 2.4f, 1}};
    // The same atomic is moved and drawn again, so the decision has to follow its current
    // placement and cannot be stored with the instance data.
    for (const ClipCase& c : cases) {
        Place(atomic, c.x, 0);
        ASSERT_FALSE(Draw(atomic).empty());
        EXPECT_EQ(State(D3DRS_CLIPPING), c.clipping) << c.what;
    }
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

TEST_F(Pipelines, TheTextureModulesTexturesBindWithTheirFilterAndAddressing) {
    // Registration has to come before the scene starts the engine, since plugins cannot be
    // attached to objects once it runs.
    textureModule = RwTextureModuleRegister() != FALSE;
    ASSERT_TRUE(textureModule);
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    ASSERT_TRUE(RwTextureModuleIsOpen());
    RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    auto* d3dTexture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
    D3DLOCKED_RECT lr;
    d3dTexture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = 0xFF20A060u;
    d3dTexture->UnlockRect(0);
    RwTexture* texture = RwTextureCreate(raster);  // owns the raster
    RwTextureSetFilterMode(texture, rwFILTERPOINT);
    // U and V get different modes, so that mixing up the two sampler states would be noticed.
    RwTextureSetAddressingU(texture, rwTEXTUREADDRESSCLAMP);
    RwTextureSetAddressingV(texture, rwTEXTUREADDRESSMIRROR);
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET);
    RwMaterialSetTexture(g->matList.materials[0], texture);
    // The material keeps the texture alive from here on. Destroying the geometry at the end
    // releases it together with its raster.
    RwTextureDestroy(texture);
    RwAtomic* atomic = MakeAtomic(g);
    Place(atomic, 0, 0);
    const std::vector<DWORD> p = Draw(atomic);
    EXPECT_EQ(At(p, 32, 32), 0xFF20A060u) << "white vertices times the texture";
    DWORD value = 0;
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, (DWORD)D3DTADDRESS_CLAMP);
    Device()->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, (DWORD)D3DTADDRESS_MIRROR);
    Device()->GetSamplerState(0, D3DSAMP_MAGFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_POINT);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

// Local lights reach atomics through the sectors both are tied to, within the light's
// radius, in a world of two sectors split at x = 0 drawn whole: a red point light of
// radius 2 one unit in front of the near quad's centre, with no fall-off, over a grey
// ambient light of 0.2 (51). Each corner of a lit quad lies 1.22 from the light at a
// cosine of 0.8165: red 255 x (0.2 + 0.6 x 0.8165) = 176.
TEST_F(Pipelines, LocalLightsLightTheAtomicsInTheirReach) {
    if (!StartScene([] { return ReadWorldBytes(GridWorldBody(2, 1, 10.0f, 0)); }))
        GTEST_SKIP() << "no window or device here";
    AddLight(rwLIGHTAMBIENT, {0.2f, 0.2f, 0.2f, 1.0f});
    RwLight* point = AddPointLight({0.6f, 0.0f, 0.0f, 1.0f}, 2.0f, {-1.0f, 0.0f, 4.0f});
    RwD3D9LightGetExtension(point)->quadraticAttenuation = 0.0f;
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS);
    for (int v = 0; v < 4; ++v)
        g->morphTarget[0].normals[v] = {0, 0, -1};  // towards the camera
    // The near quad at x = -1 (in the first sector) shows right of the centre; the far one
    // at x = 1.8 (in the second) is 2.97 from the light, beyond its reach of 2 + 0.71 (the
    // quad's bounding sphere). Moved away, the light is tied to the second sector only.
    RwAtomic* nearQuad = MakeAtomic(g);
    RwAtomic* farQuad = MakeAtomic(g);
    Place(nearQuad, -1.0f, 0.0f);
    Place(farQuad, 1.8f, 0.0f);
    // Adding the atomics to the world ties them to the sectors they touch. That tie is what lets a
    // local light find them, and what makes the world draw them.
    RwWorldAddAtomic(world, nearQuad);
    RwWorldAddAtomic(world, farQuad);
    constexpr DWORD kLit = 0xFFB03333u, kAmbient = 0xFF333333u;
    struct Step {
        const char* what;
        // A std::function rather than a plain pointer, because the steps capture the light and the
        // fixture.
        std::function<void()> change;
        DWORD nearPixel;
    };
    // The order matters: each step starts from what the one before it left. Moving the light back
    // shows that its ties are made again, not just dropped, and the removal then starts from a lit
    // quad.
    const Step steps[] = {
        {"the light in the world", [] {}, kLit},
        {"moved 50 units away, out of the world",
         [&] {
             MoveLight(point, {50.0f, 0.0f, 4.0f});
         },
         kAmbient},
        {"moved back",
         [&] {
             MoveLight(point, {-1.0f, 0.0f, 4.0f});
         },
         kLit},
        {"taken out of the world", [&] { RwWorldRemoveLight(world, point); }, kAmbient},
    };
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(Begin());
        EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 2) << step.what;
        EXPECT_EQ(RwWorldRender(world), world) << step.what;
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        // The near quad is centred at 32 + 12.8 = 44.8 and the far one at 32 - 1.8 x 12.8 = 9. The
        // far quad has to stay at the ambient 0x33 throughout, even with the light in place.
        EXPECT_TRUE(Near(At(p, 44, 32), step.nearPixel)) << step.what << ": near quad " << std::hex << At(p, 44, 32);
        EXPECT_TRUE(Near(At(p, 9, 32), kAmbient)) << step.what << ": far quad " << std::hex << At(p, 9, 32);
    }
    // The atomics leave the world before they are destroyed, so that no sector is left with a tie
    // to freed memory.
    RwWorldRemoveAtomic(world, nearQuad);
    RwWorldRemoveAtomic(world, farQuad);
    DestroyAtomic(nearQuad);
    DestroyAtomic(farQuad);
    RwGeometryDestroy(g);
}

// A sector is lit by every light tied to it: the quad sector at z = 5 under a red point
// light of radius 3 one unit in front of its centre, no fall-off. Its packed normals are
// 127/128 long, so the corners see 0.6 x 0.8165 x 127/128 = 0.486 (124); taken out of the
// world the light leaves nothing to light the sector, which then draws black.
TEST_F(Pipelines, SectorsAreLitByTheLightsTiedToThem) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    auto* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
    MakeQuadSector(world, sector);
    // Without the prelit flag and without an ambient light, the point light is the only source of
    // colour, so taking it out must leave black.
    world->flags = rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS;
    RwLight* point = AddPointLight({0.6f, 0.0f, 0.0f, 1.0f}, 3.0f, {0.0f, 0.0f, 4.0f});
    RwD3D9LightGetExtension(point)->quadraticAttenuation = 0.0f;
    struct SectorStep {
        const char* what;
        bool remove;
        DWORD pixel;
    };
    // The removal comes last because it is not undone. The sector's record is not freed between
    // the steps, so the change has to show through the lights gathered for each draw.
    const SectorStep steps[] = {{"tied to the sector", false, 0xFF7C0000u}, {"taken out of the world", true, kBlack}};
    for (const SectorStep& step : steps) {
        if (step.remove) RwWorldRemoveLight(world, point);
        ASSERT_TRUE(Begin());
        EXPECT_EQ(RwWorldSectorDefaultRenderCallBack(sector), sector);
        const std::vector<DWORD> p = End();
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(Near(At(p, 32, 32), step.pixel)) << step.what << ": " << std::hex << At(p, 32, 32);
        EXPECT_EQ(At(p, 20, 32), kBlue) << step.what;
    }
}

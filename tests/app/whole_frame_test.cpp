// One frame of the whole engine on the software device at 64 x 64: a world of two
// sectors holding a clump of textured, lit, prelit and translucent atomics, drawn through
// the default sector and atomic pipelines, with the translucent atomics deferred to the
// sorted render-callback list and drawn after the opaque ones, farthest first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/manager.h"
#include "app/render_callbacks.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "support/world_bytes.h"
#include "support/log_capture.h"
#include "tests/engine/world/d3d9/d3d9_scene_fixture.h"

namespace {

SceneLink g_frameScene;
SceneLink* FrameSceneFields(SCENE*) { return &g_frameScene; }

struct Rgb {
    double r, g, b;
};

Rgb Of(RwRGBA c) { return {(double)c.red, (double)c.green, (double)c.blue}; }

// Source-alpha blending of src over dst.
Rgb Blend(RwRGBA src, Rgb dst) {
    const double a = src.alpha / 255.0;
    return {src.red * a + dst.r * (1 - a), src.green * a + dst.g * (1 - a), src.blue * a + dst.b * (1 - a)};
}

::testing::AssertionResult PixelIs(const std::vector<DWORD>& p, int x, int y, Rgb want, double tolerance = 2.0) {
    const DWORD got = p.empty() ? 0 : p[y * kSize + x];
    const double channels[3][2] = {
        {(double)((got >> 16) & 0xFF), want.r}, {(double)((got >> 8) & 0xFF), want.g}, {(double)(got & 0xFF), want.b}};
    for (const auto& c : channels)
        if (std::fabs(c[0] - c[1]) > tolerance) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %08X, expected about (%.1f, %.1f, %.1f)", x, y,
                          (unsigned)got, want.r, want.g, want.b);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// Fills a sector with a wall: a quad over x0..x1 and y -6..6 at z = 10 facing the camera,
// of prelit colour, drawn with the world's first material.
void FillWall(RwWorld* world, RwWorldSector* sector, RwReal x0, RwReal x1, RwRGBA colour) {
    sector->vertices = static_cast<RwV3d*>(RwMalloc(4 * sizeof(RwV3d), 0));
    sector->preLitLum = static_cast<RwRGBA*>(RwMalloc(4 * sizeof(RwRGBA), 0));
    sector->polygons = static_cast<RwPolygon*>(RwMalloc(2 * sizeof(RwPolygon), 0));
    for (int v = 0; v < 4; ++v) {
        sector->vertices[v] = {(v & 1) ? x1 : x0, (v >> 1) ? 6.0f : -6.0f, 10.0f};
        sector->preLitLum[v] = colour;
    }
    sector->polygons[0] = {{0, 1, 2}, 0};
    sector->polygons[1] = {{2, 1, 3}, 0};
    sector->numVertices = 4;
    sector->numPolygons = 2;
    sector->tightBoundingBox = {{x1, 6.0f, 10.0f}, {x0, -6.0f, 10.0f}};
    RwMeshHeaderDestroy(sector->mesh);
    sector->mesh = rwMeshHeaderFromTriangles(&world->matList, 0, sector->polygons, 2, 0);
}

// A camera at the origin looking along +z; a point (x, y, z) shows at pixel x
// 32 - 64 x / z. The world spans [-20, 20] and is split at x = 0; each sector holds a wall
// at z = 10, so the right half of the image (x < 0) shows one wall and the left the other.
class WholeFrame : public D3D9Scene {
protected:
    void SetUp() override {
        D3D9Scene::SetUp();
        g_GameLink.sceneFields = FrameSceneFields;
        g_Manager = &manager;
        manager.modeStack = new InteractionModeList(&manager);
        mode.scene = reinterpret_cast<SCENE*>(&g_frameScene);
        manager.PushMode(&mode);
        g_SortedAtomicDefaultCB = nullptr;
    }
    void TearDown() override {
        ClearSortedAtomics();
        g_SortedAtomicDefaultCB = nullptr;
        g_SceneRenderActive = 0;
        manager.PopMode(0);
        delete manager.modeStack;
        manager.modeStack = nullptr;
        g_Manager = nullptr;
        g_GameLink.sceneFields = nullptr;
        g_frameScene.camera = nullptr;
        if (clump != nullptr) {
            if (world != nullptr) RwWorldRemoveClump(world, clump);
            RwClumpDestroy(clump);
        }
        clump = nullptr;
        for (RwGeometry* g : geometries)
            RwGeometryDestroy(g);
        geometries.clear();
        D3D9Scene::TearDown();
    }

    // The materials hold textures of the engine's texture module, which the program keeps
    // registered once it has started; the fixture takes it out after the engine stops.
    bool StartFrameScene() {
        textureModule = RwTextureModuleRegister() != FALSE;
        if (!textureModule) return false;
        if (!StartScene([] { return ReadWorldBytes(GridWorldBody(2, 1, 20.0f, 0)); })) return false;
        g_frameScene.camera = camera;
        world->flags = rwGEOMFLAGPRELIT;
        RwWorldForAllWorldSectors(
            world,
            [](RwWorldSector* sector, void* data) {
                auto* w = static_cast<RwWorld*>(data);
                if (sector->boundingBox.inf.x >= 0.0f)
                    FillWall(w, sector, 0.0f, 6.0f, kWallLeft);
                else
                    FillWall(w, sector, -6.0f, 0.0f, kWallRight);
                return sector;
            },
            world);
        clump = RwClumpCreate();
        RwClumpSetFrame(clump, RwFrameCreate());
        return true;
    }

    // A unit quad atomic of the clump, centred at (x, y, z) and scaled by s, its normals
    // towards the camera and its prelit colours set.
    RwAtomic* AddQuad(RwUInt32 format, RwRGBA material, RwRGBA prelit, RwReal x, RwReal y, RwReal z, RwReal s = 1) {
        RwGeometry* g = MakeQuadGeometry(format, 1, material);
        for (int v = 0; v < 4; ++v) {
            if (g->preLitLum != nullptr) g->preLitLum[v] = prelit;
            if (g->morphTarget[0].normals != nullptr) g->morphTarget[0].normals[v] = {0, 0, -1};
        }
        geometries.push_back(g);
        RwAtomic* atomic = MakeAtomic(g);
        RwFrame* frame = RwAtomicGetFrame(atomic);
        const RwV3d scale = {s, s, s}, offset = {x - 0.5f * s, y - 0.5f * s, z};
        RwMatrixScale(RwFrameGetMatrix(frame), &scale, rwCOMBINEREPLACE);
        RwMatrixTranslate(RwFrameGetMatrix(frame), &offset, rwCOMBINEPOST);
        RwFrameAddChild(RwClumpGetFrame(clump), frame);
        RwClumpAddAtomic(clump, atomic);
        return atomic;
    }

    // A one-colour 4 x 4 texture of the texture module on the atomic's material
    // (filtering cannot change its colour).
    static bool Texture(RwAtomic* atomic, DWORD colour) {
        RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
        auto* texture = raster != nullptr ? static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster)) : nullptr;
        if (texture == nullptr) return false;
        D3DLOCKED_RECT lr;
        texture->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = colour;
        texture->UnlockRect(0);
        RwTexture* t = RwTextureCreate(raster);  // owns the raster
        if (t == nullptr) {
            RwRasterDestroy(raster);
            return false;
        }
        RwMaterialSetTexture(atomic->geometry->matList.materials[0], t);
        RwTextureDestroy(t);
        return true;
    }

    // Two lights, and the clump in the world: two translucent atomics in the sorted list and
    // four opaque ones (textured, prelit, lit, and one hidden behind a wall).
    bool BuildScene() {
        constexpr RwUInt32 kPrelit = rwGEOMFLAGPRELIT | rwGEOMFLAGMATCOLOR;
        constexpr RwUInt32 kLit = rwGEOMFLAGLIGHTING | rwGEOMFLAGNORMALS | rwGEOMFLAGMATCOLOR;
        AddLight(rwLIGHTAMBIENT, {0.2f, 0.2f, 0.2f, 1.0f});
        AddLight(rwLIGHTDIRECTIONAL, {0.5f, 0.5f, 0.5f, 1.0f});  // along +z, onto the quads
        // The translucent atomics are made first so that the clump would draw them first.
        // Near: z = 3, pixels 0..21 across and 21..43 down.
        RwAtomic* nearGlass = AddQuad(kPrelit, kNearGlass, kWhite, 1.0f, 0.0f, 3.0f);
        // Far: z = 4, scaled by 2: pixels -8..24 across and 16..48 down.
        RwAtomic* farGlass = AddQuad(kPrelit, kFarGlass, kWhite, 1.5f, 0.0f, 4.0f, 2.0f);
        // Opaque at z = 5, pixels 25.6..38.4 down: textured over pixels 0..12.8 across,
        // prelit over 12.8..25.6, lit over 38.4..51.2.
        RwAtomic* textured = AddQuad(kPrelit | rwGEOMFLAGONETEXSET, kWhite, kWhite, 2.0f, 0.0f, 5.0f);
        if (!Texture(textured, kTexel)) return false;
        AddQuad(kPrelit, kWhite, kPrelitColour, 1.0f, 0.0f, 5.0f);
        AddQuad(kLit, kLitMaterial, kWhite, -1.0f, 0.0f, 5.0f);
        // Behind the right wall at z = 15 (pixels 53..58 across): hidden by it.
        AddQuad(kPrelit, kWhite, {255, 0, 255, 255}, -5.5f, 0.0f, 15.0f);
        RwWorldAddClump(world, clump);
        AddSortedAtomic(nearGlass);
        AddSortedAtomic(farGlass);
        return true;
    }

    // The frame as the game draws it: the world with its atomics, then the sorted list.
    std::vector<DWORD> DrawFrame() {
        if (!Begin({0, 0, 0, 255})) return {};
        g_SceneRenderActive = 1;
        EXPECT_EQ(RwWorldRender(world), world);
        g_SceneRenderActive = 0;
        RenderSortedAtomics();
        return End();
    }

    static constexpr RwRGBA kWallLeft = {160, 160, 0, 255};  // the sector of x >= 0
    static constexpr RwRGBA kWallRight = {0, 160, 160, 255};
    static constexpr RwRGBA kWhite = {255, 255, 255, 255};
    static constexpr RwRGBA kNearGlass = {255, 0, 0, 128};
    static constexpr RwRGBA kFarGlass = {255, 255, 255, 128};
    static constexpr RwRGBA kPrelitColour = {200, 100, 50, 255};
    static constexpr RwRGBA kLitMaterial = {255, 128, 0, 255};
    static constexpr DWORD kTexel = 0xFF40C080u;

    LogCapture log;
    MANAGER manager;
    InteractionMode mode{nullptr, 0, InteractionMode::FLAG_ACTIVE};
    RwClump* clump = nullptr;
    std::vector<RwGeometry*> geometries;
};

}  // namespace

TEST_F(WholeFrame, OpaqueLitPrelitAndTranslucentAtomicsOverAWorldOfTwoSectors) {
    if (!StartFrameScene() || !BuildScene()) GTEST_SKIP() << "no window or device here";
    const std::vector<DWORD> p = DrawFrame();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 2);

    const Rgb left = Of(kWallLeft), right = Of(kWallRight);
    const Rgb texel = {(kTexel >> 16) & 0xFF, (kTexel >> 8) & 0xFF, kTexel & 0xFF};
    // Ambient 0.2 and the directional 0.5 head on: 0.7 of the material colour.
    const Rgb lit = {kLitMaterial.red * 0.7, kLitMaterial.green * 0.7, 0};
    struct Expected {
        const char* what;
        int x, y;
        Rgb colour;
    };
    const Expected cases[] = {
        {"the left wall alone", 28, 8, left},
        {"the right wall alone", 36, 56, right},
        {"the lit atomic", 45, 32, lit},
        {"the right wall, hiding the atomic behind it", 55, 32, right},
        {"the prelit atomic through both translucent ones", 18, 32,
         Blend(kNearGlass, Blend(kFarGlass, Of(kPrelitColour)))},
        {"the textured atomic through both translucent ones", 6, 32, Blend(kNearGlass, Blend(kFarGlass, texel))},
        {"the left wall through the far translucent atomic", 6, 18, Blend(kFarGlass, left)},
        {"the left wall through both translucent ones", 18, 23, Blend(kNearGlass, Blend(kFarGlass, left))},
    };
    for (const Expected& c : cases)
        EXPECT_TRUE(PixelIs(p, c.x, c.y, c.colour)) << c.what;
}

// A lost device empties the default-pool buffers; after the reset the same frame is drawn
// again from re-created instance data, pixel for pixel.
TEST_F(WholeFrame, TheSameFrameIsDrawnAfterADeviceLossAndReset) {
    if (!StartFrameScene() || !BuildScene()) GTEST_SKIP() << "no window or device here";
    const std::vector<DWORD> before = DrawFrame();
    ASSERT_FALSE(before.empty());
    ASSERT_NE(before[32 * kSize + 45], kBlack) << "the lit atomic is drawn";
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);

    D3D9TestLoseDevice(Device());
    EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr) << "no frame while the device is lost";
    RwCameraEndUpdate(camera);
    D3D9TestRestoreDevice(Device());
    D3D9TestClearCalls(Device());
    const std::vector<DWORD> after = DrawFrame();
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    EXPECT_EQ(after, before);
}

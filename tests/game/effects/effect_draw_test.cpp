#include "game/effects/effect_draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "game/effects/effect_system.h"
#include "tests/engine/d3d9/camera_fixture.h"
#include "tests/engine/world/d3d9/d3d9_world_fixture.h"

namespace {

// Vertices the batches of a frame sent to the device.
int g_sentVertices = 0;

// Quad batches drawn on the device through the effects' batch call, with culling on and
// off: the frames must match pixel for pixel while the quads that draw nothing stay home.
class QuadCullingTest : public D3D9WorldTest {
protected:
    static constexpr int kSide = 64;
    // Quads in the batch: in view, left of the view, behind the camera, clear over the
    // first, across the screen's right edge, beyond the far plane, in view with the other
    // half of the texture.
    static constexpr int kQuads = 7;

    void TearDown() override {
        EffectBuffersFree(&vertices_, &indices_);
        if (texture_) RwRasterDestroy(texture_);
        DriverTestCameraDestroy(camera_);
        g_EffectDraw = EffectDrawEngine();
        g_EffectCulling = true;
        EffectFreeShownQuads();
        D3D9WorldTest::TearDown();
    }

    bool StartScene() {
        if (!Start(kSide, kSide)) return false;
        camera_ = DriverTestCamera(kSide, kSide, 0.1f);
        if (!camera_ || !camera_->frameBuffer || !camera_->zBuffer) return false;
        const RwV2d window = {0.5f, 0.5f};
        RwCameraSetViewWindow(camera_, &window);
        // The camera at the origin looking along +z.
        RwMatrixSetIdentity(RwFrameGetMatrix(RwCameraGetFrame(camera_)));
        RwFrameMarkDirty(RwCameraGetFrame(camera_));
        // Left half red and opaque, right half green and half clear.
        texture_ = RwRasterCreate(2, 1, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        RwUInt8* bits = texture_ ? RwRasterLock(texture_, 0, rwRASTERLOCKWRITE) : nullptr;
        if (!bits) return false;
        const RwUInt32 texels[2] = {0xFFFF4020u, 0x8020FF40u};
        std::memcpy(bits, texels, sizeof(texels));
        RwRasterUnlock(texture_);
        if (!EffectBuffersAlloc(&vertices_, &indices_, kQuads, EFFECT_BUFFERS_QUADS)) return false;
        struct Placed {
            RwV3d centre;
            float half;
            uint32_t alpha;
            float u0, u1;
        };
        const Placed quads[kQuads] = {
            {{-0.5f, 0.0f, 5.0f}, 1.0f, 0xC0u, 0.0f, 0.5f}, {{-50.0f, 0.0f, 10.0f}, 2.0f, 0xFFu, 0.0f, 0.5f},
            {{0.0f, 0.0f, -5.0f}, 2.0f, 0xFFu, 0.0f, 0.5f}, {{-0.5f, 0.0f, 4.0f}, 1.5f, 0x00u, 0.5f, 1.0f},
            {{2.5f, 0.5f, 5.0f}, 0.5f, 0xFFu, 0.5f, 1.0f},  {{0.0f, 0.0f, 150.0f}, 20.0f, 0xFFu, 0.0f, 1.0f},
            {{1.0f, -1.0f, 6.0f}, 0.8f, 0xA0u, 0.5f, 1.0f},
        };
        const float corner[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
        for (int q = 0; q < kQuads; ++q) {
            const Placed& p = quads[q];
            for (int k = 0; k < 4; ++k) {
                RwIm3DVertex& v = vertices_[q * 4 + k];
                v.x = p.centre.x + corner[k][0] * p.half;
                v.y = p.centre.y + corner[k][1] * p.half;
                v.z = p.centre.z;
                v.colour = p.alpha << 24 | 0xFFFFFFu;
                v.u = corner[k][0] > 0 ? p.u1 : p.u0;
                v.v = corner[k][1] > 0 ? 0.0f : 1.0f;
            }
        }
        g_EffectDraw = EffectDrawEngine();
        g_EffectDraw.transform = [](RwIm3DVertex* v, RwUInt32 n, RwMatrix* m, RwUInt32 flags) {
            g_sentVertices += static_cast<int>(n);
            return RwIm3DTransform(v, n, m, flags);
        };
        return true;
    }

    // One frame of the batch with the given blend and depth writes (the states the
    // effects draw with, or others); the back buffer's pixels.
    std::vector<DWORD> Frame(bool culling, RwUInt32 source, RwUInt32 destination, bool depthWrites) {
        g_EffectCulling = culling;
        g_sentVertices = 0;
        if (!RwCameraBeginUpdate(camera_)) return {};
        RwRGBA grey = {60, 60, 90, 255};
        RwCameraClear(camera_, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        DriverTestSetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
        DriverTestSetState(rwRENDERSTATETEXTUREFILTER, rwFILTERPOINT);
        DriverTestSetState(rwRENDERSTATEZTESTENABLE, 1);
        DriverTestSetState(rwRENDERSTATEZWRITEENABLE, depthWrites ? 1 : 0);
        DriverTestSetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        DriverTestSetState(rwRENDERSTATESRCBLEND, source);
        DriverTestSetState(rwRENDERSTATEDESTBLEND, destination);
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, texture_);
        EffectDrawQuadBatch(vertices_, indices_, count_);
        RwCameraEndUpdate(camera_);
        return DriverTestBackBuffer(kSide, kSide);
    }

    RwCamera* camera_ = nullptr;
    RwRaster* texture_ = nullptr;
    RwIm3DVertex* vertices_ = nullptr;
    uint16_t* indices_ = nullptr;
    int count_ = kQuads;
};

TEST_F(QuadCullingTest, QuadsThatDrawNothingStayHomeAndTheFrameIsUnchanged) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    struct Case {
        const char* name;
        RwUInt32 source, destination;
        bool depthWrites;
        int sentQuads;  // with culling: the three in view and the one across the edge, less
                        // the clear one wherever alpha 0 leaves the picture alone
    };
    const Case cases[] = {
        {"blended", rwBLENDSRCALPHA, rwBLENDINVSRCALPHA, false, 3},
        {"added by alpha", rwBLENDSRCALPHA, rwBLENDONE, false, 3},
        {"added whole", rwBLENDONE, rwBLENDONE, false, 4},
        {"blended with depth writes", rwBLENDSRCALPHA, rwBLENDINVSRCALPHA, true, 4},
    };
    for (const Case& c : cases) {
        const std::vector<DWORD> all = Frame(false, c.source, c.destination, c.depthWrites);
        EXPECT_EQ(g_sentVertices, kQuads * 4) << c.name;
        const std::vector<DWORD> culled = Frame(true, c.source, c.destination, c.depthWrites);
        EXPECT_EQ(g_sentVertices, c.sentQuads * 4) << c.name;
        ASSERT_EQ(all.size(), static_cast<size_t>(kSide * kSide)) << c.name;
        EXPECT_EQ(culled, all) << c.name;
        // The quads drew: the middle of the first (red) and of the last (green) changed.
        EXPECT_NE(all[32 * kSide + 28], all[0]) << c.name;
        EXPECT_NE(all[38 * kSide + 37], all[0]) << c.name;
    }
}

TEST_F(QuadCullingTest, ABatchWithNothingToShowIsNotDrawn) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    // Only the quads left of the view, behind the camera and beyond the far plane.
    std::memmove(vertices_, vertices_ + 4, 2 * 4 * sizeof(RwIm3DVertex));
    std::memcpy(vertices_ + 8, vertices_ + 20, 4 * sizeof(RwIm3DVertex));
    count_ = 3;
    const std::vector<DWORD> culled = Frame(true, rwBLENDSRCALPHA, rwBLENDINVSRCALPHA, false);
    EXPECT_EQ(g_sentVertices, 0);
    EXPECT_EQ(culled, Frame(false, rwBLENDSRCALPHA, rwBLENDINVSRCALPHA, false));
    EXPECT_EQ(g_sentVertices, 12);
}

}  // namespace

// Immediate-mode 3D drawing that darkens what is drawn by a texture the engine drew
// into a camera texture, with source factor ZERO and destination factor INVSRCCOLOR
// over a translucent white batch: the pixels under the texture's white are black,
// under its black the target is kept.
#include <gtest/gtest.h>

#include <vector>

#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "immediate_fixture.h"

namespace {

constexpr DWORD kDarkenGrey = 0xFF808080u;
constexpr RwUInt32 kTranslucentWhite = 0xC0FFFFFFu;

class Im3DDarken : public ImmediateTest {
protected:
    void TearDown() override {
        DriverTestCameraDestroy(painter_);
        painter_ = nullptr;
        ImmediateTest::TearDown();
    }

    // A 16 x 16 camera texture drawn by the engine: white, its right half black.
    RwRaster* HalfBlackTexture() {
        RwRaster* texture = RwRasterCreate(16, 16, 0, rwRASTERTYPECAMERATEXTURE);
        if (!texture) return nullptr;
        rasters.push_back(texture);
        painter_ = DriverTestCamera(16, 16, 0.1f);
        if (!painter_ || !painter_->zBuffer) return nullptr;
        // The painter draws into the texture in place of its own frame buffer.
        RwRaster* own = painter_->frameBuffer;
        painter_->frameBuffer = texture;
        RwRGBA white = {255, 255, 255, 0};
        RwCameraClear(painter_, &white, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        const bool open = RwCameraBeginUpdate(painter_) != nullptr;
        if (!open) {
            painter_->frameBuffer = own;
            return nullptr;
        }
        const RwReal z = RwEngineInstance->dOpenDevice.zBufferNear;
        RwIm2DVertex quad[4] = {{8, 0, z, 1, 0xFF000000u, 0, 0},
                                {8, 16, z, 1, 0xFF000000u, 0, 0},
                                {16, 0, z, 1, 0xFF000000u, 0, 0},
                                {16, 16, z, 1, 0xFF000000u, 0, 0}};
        SetState(rwRENDERSTATEZTESTENABLE, 0);
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
        RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
        SetState(rwRENDERSTATEZTESTENABLE, 1);
        RwCameraEndUpdate(painter_);
        painter_->frameBuffer = own;
        return texture;
    }

    RwCamera* painter_ = nullptr;
};

TEST_F(Im3DDarken, ZeroInvSrcColourDarkensByTheTexture) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* texture = HalfBlackTexture();
    ASSERT_NE(texture, nullptr);
    // The square of half size 5 at depth 10 (screen x 16..48, y 12..36), u running
    // from the screen's left to its right.
    std::vector<RwIm3DVertex> v = {{5, 5, 10, 0, 0, -1, kTranslucentWhite, 0, 0},
                                   {-5, 5, 10, 0, 0, -1, kTranslucentWhite, 1, 0},
                                   {5, -5, 10, 0, 0, -1, kTranslucentWhite, 0, 1},
                                   {-5, -5, 10, 0, 0, -1, kTranslucentWhite, 1, 1}};
    ASSERT_TRUE(RwCameraBeginUpdate(camera));
    RwRGBA grey = {128, 128, 128, 255};
    RwCameraClear(camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    SetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
    // The states a projected shadow draws with, over the engine's defaults.
    SetState(rwRENDERSTATETEXTUREADDRESS, rwTEXTUREADDRESSCLAMP);
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetState(rwRENDERSTATETEXTUREFILTER, rwFILTERPOINT);
    SetState(rwRENDERSTATESRCBLEND, rwBLENDZERO);
    SetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCCOLOR);
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, texture);
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, rwIM3DVERTEXUV), nullptr);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP));
    RwIm3DEnd();
    SetState(rwRENDERSTATESRCBLEND, rwBLENDSRCALPHA);
    SetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCALPHA);
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    RwCameraEndUpdate(camera);
    EXPECT_EQ(Pixel(20, 20) & 0xFFFFFFu, 0u) << "under the texture's white";
    // (The target's alpha is darkened by the batch's alpha: only the colour is kept.)
    EXPECT_EQ(Pixel(44, 30) & 0xFFFFFFu, kDarkenGrey & 0xFFFFFFu) << "under the texture's black";
    EXPECT_EQ(Pixel(5, 5), kDarkenGrey) << "outside the batch";
}

}  // namespace

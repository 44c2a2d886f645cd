/*
 * Runs whole camera frames through the Direct3D 9 driver (begin update, clear, draw, end update,
 * show raster) and judges them by pixels read back from the back buffer and by the calls the test
 * device counted. The fixture starts the engine on a small window, gives the camera a colour
 * raster, a z raster and a frame, and takes them down again. The tests then disturb that setup by
 * minimising, losing the device, resizing or attaching a second window, and check what the next
 * begin update makes of it. A test skips itself when the machine offers no window or device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver_fixture.h"
#include "immediate_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The member order must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE, four floats and then a packed
// colour, because DrawFrame copies these structs byte for byte into the vertex buffer. Positions
// in that format are already in pixels, so the camera's matrices do not move them.
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD colour;
};

int g_restoreCalls = 0;
// The callback CountRestore stands in front of. It is passed on to, so restore work registered
// earlier still happens while the test counts. Both globals outlive a test, which is why SetUp
// resets them.
RwD3D9DeviceRestoreCallBack g_previous = nullptr;
void CountRestore() {
    ++g_restoreCalls;
    if (g_previous) g_previous();
}

class DriverFrame : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        g_restoreCalls = 0;
        g_previous = nullptr;
    }
    void TearDown() override {
        // The buffer, the rasters and the camera are released before the base class clean-up runs.
        // Every pointer is checked because a test that skipped or failed early may have made only
        // some of them.
        if (owned) RwD3D9DestroyDynamicVertexBuffer(owned);
        owned = nullptr;
        if (camera) {
            if (camera->frameBuffer) RwRasterDestroy(camera->frameBuffer);
            if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
            camera->frameBuffer = camera->zBuffer = nullptr;
            // The frame is fetched before it is detached, since afterwards the camera no longer
            // leads to it and it could not be destroyed.
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            if (frame) RwFrameDestroy(frame);
            RwCameraDestroy(camera);
            camera = nullptr;
        }
        RwD3D9SetDeviceRestoreCallback(nullptr);
        DriverTest::TearDown();
    }

    // Engine started windowed in a window of kWidth x kHeight, with a camera on the back buffer.
    bool Start(const D3D9TestConfig& config = D3D9TestDefaultConfig()) {
        // The configuration is set before the engine starts, so the device is created under it. A
        // false return from here on makes the calling test skip.
        D3D9TestSetConfig(config);
        window = DriverTestWindow(kWidth, kHeight);
        if (window == nullptr) return false;
        if (!DriverEngineStart(window, 0)) return false;
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        camera->frameBuffer = RwRasterCreate(kWidth, kHeight, 0, rwRASTERTYPECAMERA);
        camera->zBuffer = RwRasterCreate(kWidth, kHeight, 0, rwRASTERTYPEZBUFFER);
        return camera->frameBuffer && camera->zBuffer;
    }

    // Clears to blue and draws a red rectangle over the left half through the driver.
    bool DrawFrame() {
        if (!RwCameraBeginUpdate(camera)) return false;
        RwRGBA blue = {0, 0, 255, 255};
        if (!RwCameraClear(camera, &blue, rwCAMERACLEARIMAGE | rwCAMERACLEARZ)) return false;
        DriverTestSetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
        // The rectangle is 32 x 48 pixels, split along the diagonal from its top right to its
        // bottom left corner: the first three vertices cover the upper left half, the last three
        // the lower right.
        const float w = kWidth / 2.0f, h = (float)kHeight;
        const ScreenVertex quad[6] = {{0, 0, 0.5f, 1, kRed}, {w, 0, 0.5f, 1, kRed}, {0, h, 0.5f, 1, kRed},
                                      {w, 0, 0.5f, 1, kRed}, {w, h, 0.5f, 1, kRed}, {0, h, 0.5f, 1, kRed}};
        // Three small draws, as a frame of immediate primitives would make.
        for (int part = 0; part < 2; ++part) {
            IDirect3DVertexBuffer9* vb = nullptr;
            void* data = nullptr;
            // The lock reports where in the shared buffer the three vertices landed. The draw
            // passes that index as its start vertex, so the stream offset can stay 0 for both
            // parts.
            RwUInt32 base = 0;
            if (!RwD3D9DynamicVertexBufferLock(sizeof(ScreenVertex), 3, &vb, &data, &base)) return false;
            // Part 0 copies vertices 0 to 2 and part 1 copies vertices 3 to 5, one triangle each.
            std::memcpy(data, quad + part * 3, sizeof(ScreenVertex) * 3);
            RwD3D9DynamicVertexBufferUnlock(vb);
            RwD3D9SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
            RwD3D9SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
            RwD3D9DrawPrimitive(D3DPT_TRIANGLELIST, base, 1);
        }
        return RwCameraEndUpdate(camera) != nullptr;
    }

    std::vector<DWORD> BackBuffer() {
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        // A surface of another size gives an empty vector, so the size check in
        // ExpectRedLeftBlueRight stops before any pixel is indexed.
        if (w != (UINT)kWidth || h != (UINT)kHeight) pixels.clear();
        return pixels;
    }

    void ExpectRedLeftBlueRight(const char* when) {
        const std::vector<DWORD> p = BackBuffer();
        ASSERT_EQ(p.size(), (size_t)(kWidth * kHeight)) << when;
        // Three probes cover both triangles and the background. Column 3 of row 5 lies above the
        // diagonal, column 30 of row 46 lies below it, and column 61 of row 5 lies right of the
        // rectangle's edge at 32, where only the clear has written.
        EXPECT_EQ(p[5 * kWidth + 3], kRed) << when << ": inside the rectangle";
        EXPECT_EQ(p[(kHeight - 2) * kWidth + kWidth / 2 - 2], kRed) << when << ": second triangle";
        EXPECT_EQ(p[5 * kWidth + kWidth - 3], kBlue) << when << ": cleared, not drawn";
    }

    RwCamera* camera = nullptr;
    IDirect3DVertexBuffer9* owned = nullptr;  // a dynamic buffer whose slot the manager keeps up to date
};

TEST_F(DriverFrame, WholeFrameDrawsThroughTheDriverAndPresents) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    ASSERT_TRUE(DrawFrame());
    EXPECT_TRUE(RwD3D9Globals.sceneOpen) << "the scene stays open until the raster is shown";
    ExpectRedLeftBlueRight("first frame");
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_FALSE(RwD3D9Globals.sceneOpen);
    EXPECT_EQ(D3D9TestCallCount(Device(), "Present"), 1);
    const std::vector<std::string> unsupported = D3D9TestUnsupported(Device());
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(unsupported.empty()) << unsupported.front();
}

TEST_F(DriverFrame, MinimisedWindowAnswersFalseWithoutTouchingTheDevice) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    ShowWindow(window, SW_MINIMIZE);
    if (!IsIconic(window)) GTEST_SKIP() << "the window cannot be minimised here";
    // The counts start after the window is minimised, so calls made during start-up cannot hide or
    // fake a BeginScene or Clear.
    D3D9TestClearCalls(Device());
    EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr);
    RwRGBA black = {0, 0, 0, 255};
    EXPECT_EQ(RwCameraClear(camera, &black, rwCAMERACLEARIMAGE), nullptr);
    EXPECT_EQ(D3D9TestCallCount(Device(), "BeginScene"), 0);
    EXPECT_EQ(D3D9TestCallCount(Device(), "Clear"), 0);
}

TEST_F(DriverFrame, LostDeviceRecoversAndTheNextFrameRenders) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // With this rule a Reset succeeds only if the driver has let go of its default-pool resources
    // first, so the recovery below also tests the release.
    config.resetChecksDefaultPool = true;  // Reset refuses while default-pool resources live
    if (!Start(config)) GTEST_SKIP() << "no window or device here";
    g_previous = RwD3D9GetDeviceRestoreCallback();
    RwD3D9SetDeviceRestoreCallback(CountRestore);
    // The manager is given the address of owned, not just a place for the result, so it can write
    // the new buffer there after a reset.
    ASSERT_TRUE(RwD3D9CreateDynamicVertexBuffer(1024, &owned));
    ASSERT_TRUE(DrawFrame());
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);

    D3D9TestLoseDevice(Device());
    // Two frames are tried while the device is lost, to show that failing once does not change the
    // answer the second time. End update is called even though begin update failed, as a game loop
    // might do.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr) << "begin update while lost, frame " << frame;
        RwCameraEndUpdate(camera);
        EXPECT_EQ(RwCameraShowRaster(camera, nullptr, 0), nullptr) << "show raster while lost, frame " << frame;
    }
    EXPECT_EQ(g_restoreCalls, 0);

    D3D9TestRestoreDevice(Device());
    // Clearing the log here makes the Reset count below cover only the recovering frame.
    D3D9TestClearCalls(Device());
    ASSERT_TRUE(DrawFrame()) << "the first begin update after the loss resets";
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    EXPECT_EQ(g_restoreCalls, 1);
    EXPECT_NE(owned, nullptr) << "the owner's dynamic buffer is re-created";
    EXPECT_NE(RwD3D9RasterGetExtension(camera->zBuffer)->resource, nullptr) << "the z raster is re-created";
    D3DMATRIX projection = {};
    Device()->GetTransform(D3DTS_PROJECTION, &projection);
    // A Direct3D 9 Reset puts the transforms back to identity, where _34 is 0. A value of 1 is
    // what a perspective projection holds, so it shows the matrix was sent after the reset and not
    // before it.
    EXPECT_EQ(projection._34, 1.0f) << "the frame that resets still sends its perspective projection";
    ExpectRedLeftBlueRight("after the reset");
    EXPECT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
}

TEST_F(DriverFrame, ResizedWindowResetsTheDeviceToTheNewSize) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RECT frame = {0, 0, 80, 60};
    // SetWindowPos takes the outer size, so the wanted 80 x 60 client area is first widened by the
    // border and caption. If the window ends up with another client width, the test skips.
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client = {};
    GetClientRect(window, &client);
    if (client.right != 80) GTEST_SKIP() << "the window cannot be resized here";
    // Nothing tells the driver about the resize. Begin update has to notice the new client size
    // itself and reset the device.
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(RwD3D9Globals.mode.width, 80u);
    EXPECT_EQ(RwD3D9Globals.mode.height, 60u);
    EXPECT_EQ(camera->frameBuffer->width, 80) << "the camera raster follows the back buffer";
    EXPECT_EQ(camera->frameBuffer->height, 60);
    D3DVIEWPORT9 vp = {};
    Device()->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 80u);
    D3DMATRIX projection = {};
    Device()->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(projection._34, 1.0f) << "the frame that resizes still sends its perspective projection";
    D3DSURFACE_DESC desc = {};
    RwD3D9Globals.backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 80u);
    RwCameraEndUpdate(camera);
    RwCameraShowRaster(camera, nullptr, 0);
}

TEST_F(DriverFrame, FailedResizeResetPutsTheWindowBackToTheOldSize) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // The style bit is set by hand without really maximising the window, so that its removal can
    // be observed after the resize is refused.
    SetWindowLongA(window, GWL_STYLE, GetWindowLongA(window, GWL_STYLE) | WS_MAXIMIZE);
    RECT frame = {0, 0, 96, 72};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client = {};
    GetClientRect(window, &client);
    if (client.right != 96) GTEST_SKIP() << "the window cannot be resized here";
    // The Reset for the new size fails, and begin update is still expected to succeed: mode,
    // window and back buffer all have to agree on 64 x 48 again.
    D3D9TestFailCall(Device(), "Reset", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_NE(RwCameraBeginUpdate(camera), nullptr) << "the device goes on at the old size";
    EXPECT_EQ(RwD3D9Globals.mode.width, (RwUInt32)kWidth);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, kWidth) << "the window is put back";
    EXPECT_EQ(client.bottom, kHeight);
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZE) << "and is no longer maximised";
    D3DSURFACE_DESC desc = {};
    RwD3D9Globals.backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, (UINT)kWidth);
    D3DMATRIX projection = {};
    Device()->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_EQ(projection._34, 1.0f) << "the resets of a refused resize keep the frame's projection";
    RwCameraEndUpdate(camera);
    RwCameraShowRaster(camera, nullptr, 0);
}

TEST_F(DriverFrame, ClearWithZAlsoClearsStencilWhenTheDepthFormatHasIt) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // The expected flags below hold only for a depth format with stencil bits.
    ASSERT_TRUE(RwD3D9Globals.depthHasStencil);
    D3D9TestEnableCallLog(Device(), true);
    D3D9TestClearCalls(Device());
    RwRGBA colour = {1, 2, 3, 4};
    ASSERT_NE(RwCameraClear(camera, &colour, rwCAMERACLEARZ), nullptr);
    bool found = false;
    for (const std::string& call : D3D9TestCallLog(Device()))
        if (call.rfind("Clear(", 0) == 0) {
            found = true;
            // The 6 is D3DCLEAR_ZBUFFER (2) plus D3DCLEAR_STENCIL (4). A clear that also touched
            // the colour target would add 1 and read 7. The compared prefix is exactly 15
            // characters long.
            EXPECT_EQ(call.substr(0, 15), "Clear(0, 6, 0, ") << "z and stencil, no colour: " << call;
        }
    EXPECT_TRUE(found);
}

TEST_F(DriverFrame, CameraWindowGetsItsOwnSwapChain) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    HWND second = CreateWindowExA(0, "DriverTest", "Second", WS_POPUP | WS_VISIBLE, 0, 0, 32, 16, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(RwD3D9CameraAttachWindow(camera, window)) << "not the main window";
    // Attaching replaces the camera's rasters with ones of the window's size, 32 x 16 here instead
    // of 64 x 48. TearDown destroys whichever rasters the camera holds at the end.
    ASSERT_TRUE(RwD3D9CameraAttachWindow(camera, second));
    ASSERT_NE(camera->frameBuffer, nullptr);
    EXPECT_EQ(camera->frameBuffer->width, 32);
    ASSERT_NE(camera->zBuffer, nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    RwRGBA red = {255, 0, 0, 255};
    ASSERT_NE(RwCameraClear(camera, &red, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
    std::vector<DWORD> pixels;
    UINT w = 0, h = 0;
    IDirect3DSurface9* surface =
        static_cast<IDirect3DSurface9*>(RwD3D9RasterGetExtension(camera->frameBuffer)->resource);
    ASSERT_TRUE(D3D9TestReadSurface(surface, &pixels, &w, &h));
    EXPECT_EQ(pixels[0], kRed);
    RwCameraEndUpdate(camera);
    EXPECT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_EQ(D3D9TestCallCount(Device(), "Present"), 0) << "the swap chain presents, not the device";

    // A lost device takes the chain with it; the next update rebuilds it.
    D3D9TestLoseDevice(Device());
    EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr);
    D3D9TestRestoreDevice(Device());
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    // The extension is looked up after the rebuild, and its resource is read again for the same
    // reason: the surface fetched before the loss belonged to the old chain.
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(camera->frameBuffer);
    ASSERT_NE(ext->swapChain, nullptr) << "rebuilt after the reset";
    ASSERT_NE(RwCameraClear(camera, &red, rwCAMERACLEARIMAGE), nullptr);
    ASSERT_TRUE(D3D9TestReadSurface(static_cast<IDirect3DSurface9*>(ext->resource), &pixels, &w, &h));
    EXPECT_EQ(w, 32u);
    EXPECT_EQ(pixels[0], kRed);
    RwCameraEndUpdate(camera);
    EXPECT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
}

}  // namespace

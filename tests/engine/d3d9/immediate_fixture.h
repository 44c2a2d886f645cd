// Shared set-up of the immediate-mode tests: the engine started windowed on a
// small window through the Direct3D 9 driver, a camera on the back buffer, frame
// helpers and read-back of the back buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "driver_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "support/engine_error.h"

// Colours as the device stores them (A8R8G8B8).
inline constexpr DWORD kRed = 0xFFFF0000u;
inline constexpr DWORD kGreen = 0xFF00FF00u;
inline constexpr DWORD kBlue = 0xFF0000FFu;
inline constexpr DWORD kWhite = 0xFFFFFFFFu;
// The lock flags of a buffer's first write in a frame and of the writes after it.
inline constexpr unsigned kDiscard = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
inline constexpr unsigned kAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;

class ImmediateTest : public DriverTest {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    static constexpr DWORD kBlack = 0xFF000000u;

    void TearDown() override {
        for (RwRaster* r : rasters)
            RwRasterDestroy(r);
        rasters.clear();
        DriverTestCameraDestroy(camera);
        camera = nullptr;
        DriverTest::TearDown();
    }

    // Engine started windowed on a kWidth x kHeight window with a camera at the
    // origin looking along +z; false when this machine has no window.
    bool Start(const D3D9TestConfig& config = D3D9TestDefaultConfig()) {
        D3D9TestSetConfig(config);
        window = DriverTestWindow(kWidth, kHeight);
        if (window == nullptr || !DriverEngineStart(window, 0)) return false;
        camera = DriverTestCamera(kWidth, kHeight, 1.0f);
        return camera && camera->frameBuffer && camera->zBuffer;
    }

    // Opens the camera update and clears to black with no culling, no depth test
    // and no texture.
    bool Begin() { return DriverTestBeginPlain(camera); }
    void End() { RwCameraEndUpdate(camera); }

    static RwBool SetState(RwRenderState state, RwUInt32 value) { return DriverTestSetState(state, value); }

    std::vector<DWORD> Pixels() { return DriverTestBackBuffer(kWidth, kHeight); }
    DWORD Pixel(int x, int y) {
        const std::vector<DWORD> p = Pixels();
        return p.empty() ? 0 : p[(size_t)y * kWidth + x];
    }

    // A 2 x 2 texture raster of the given texels (row by row), kept until tear-down.
    RwRaster* Texture(const DWORD texels[4]) {
        RwRaster* r = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        if (r == nullptr) return nullptr;
        rasters.push_back(r);
        RwUInt8* bits = RwRasterLock(r, 0, rwRASTERLOCKWRITE);
        if (bits == nullptr) return nullptr;
        for (int y = 0; y < 2; ++y)
            std::memcpy(bits + y * r->stride, texels + y * 2, 8);
        RwRasterUnlock(r);
        return r;
    }

    // The device calls logged since the last ClearLog whose name starts with prefix.
    std::vector<std::string> Log(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : D3D9TestCallLog(Device()))
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    void ClearLog() {
        D3D9TestClearCalls(Device());
        D3D9TestEnableCallLog(Device(), true);
    }

    RwCamera* camera = nullptr;
    std::vector<RwRaster*> rasters;
};

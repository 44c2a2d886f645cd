// Shared set-up of the widget drawing tests: the engine started through the Direct3D 9
// driver on a small window, the 2D toolkit open with one unit per pixel, a MANAGER whose
// screen is that window, and PNG pictures written into a folder on the image path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/manager.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/d3d9/d3d9_2d.h"
#include "camera_fixture.h"
#include "driver_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "support/temp_tree.h"

// Declared here: the texture header and the render-state header name the same constants.
RwBool RwTextureModuleRegister(void);

class WidgetPixelTest : public DriverTest {
protected:
    // Wide enough for a slider's 216-pixel track and the 400-pixel loading bar.
    static constexpr int kWidth = 448;
    static constexpr int kHeight = 96;
    static constexpr DWORD kBlack = 0xFF000000u;

    void TearDown() override {
        g_Manager = savedManager;
        if (open) Rw2dClose();
        open = false;
        if (files) RwFileSystemManagerClose();
        files = false;
        DriverTestCameraDestroy(camera);
        camera = nullptr;
        DriverTest::TearDown();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }

    // The engine on a kWidth x kHeight window with a camera on its back buffer.
    bool Start() {
        D3D9TestSetConfig(D3D9TestDefaultConfig());
        window = DriverTestWindow(kWidth, kHeight);
        if (window == nullptr || !DriverEngineStart(window, 0)) return false;
        camera = DriverTestCamera(kWidth, kHeight, 0.1f);
        return camera && camera->frameBuffer && camera->zBuffer;
    }
    // Opens the camera update, cleared to black, with no culling, depth test or blending.
    bool Begin() { return DriverTestBeginPlain(camera); }
    void End() { RwCameraEndUpdate(camera); }
    static RwBool SetState(RwRenderState state, RwUInt32 value) { return DriverTestSetState(state, value); }
    std::vector<DWORD> Pixels() { return DriverTestBackBuffer(kWidth, kHeight); }
    // The pixel at screen (x, y), y counted from the top.
    DWORD Pixel(int x, int y) {
        const std::vector<DWORD> p = Pixels();
        return p.empty() ? 0 : p[(size_t)y * kWidth + x];
    }

    // The toolkit open on the window; the MANAGER's screen is the window at the scale of
    // an 800 x 600 screen (sizes are not scaled), so widget pixels are window pixels.
    bool Open() {
        if (!tree.ok() || !RwTextureModuleRegister() || !Start()) return false;
        files = RwFileSystemManagerOpen(4);
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        if (!files || fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
        RwFileSystemManagerSetDefault(fs);
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        if (RwImageSetPath(WindowsPath(tree.Path("")).c_str()) == nullptr) return false;
        savedManager = g_Manager;
        manager.screenWidth = kWidth;
        manager.screenHeight = kHeight;
        g_Manager = &manager;
        open = Rw2dOpen(camera);
        return open && Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight);
    }

    // A w x h picture whose top half is one colour and bottom half another.
    bool Picture(const std::string& name, int w, int h, RwRGBA top, RwRGBA bottom) {
        RwImage* image = RwImageCreate(w, h, 32);
        if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = y < h / 2 ? top : bottom;
        const bool ok = RwImageWritePNG(image, WindowsPath(tree.Path(name + ".png")).c_str()) != nullptr;
        RwImageDestroy(image);
        return ok;
    }
    bool Picture(const std::string& name, int w, int h, RwRGBA colour) { return Picture(name, w, h, colour, colour); }

    static DWORD Argb(RwRGBA c) {
        return (DWORD)c.alpha << 24 | (DWORD)c.red << 16 | (DWORD)c.green << 8 | (DWORD)c.blue;
    }
    // Whether the screen pixels inside the rectangle (less a one-pixel border, where
    // filtering blends) are all the colour, and the pixels just outside it, midway along
    // each side, are black (unless only the inside is asked for).
    ::testing::AssertionResult Covers(int x, int y, int w, int h, DWORD colour, bool insideOnly = false) {
        const std::vector<DWORD> p = Pixels();
        if (p.empty()) return ::testing::AssertionFailure() << "no back buffer";
        auto at = [&](int px, int py) { return p[(size_t)py * kWidth + px]; };
        for (int py = y + 1; py < y + h - 1; ++py)
            for (int px = x + 1; px < x + w - 1; ++px)
                if (at(px, py) != colour)
                    return ::testing::AssertionFailure()
                           << "pixel (" << px << ", " << py << ") is " << std::hex << at(px, py);
        if (insideOnly) return ::testing::AssertionSuccess();
        const int outside[4][2] = {{x - 1, y + h / 2}, {x + w, y + h / 2}, {x + w / 2, y - 1}, {x + w / 2, y + h}};
        for (const auto& o : outside)
            if (o[0] >= 0 && o[0] < kWidth && o[1] >= 0 && o[1] < kHeight && at(o[0], o[1]) != kBlack)
                return ::testing::AssertionFailure()
                       << "pixel (" << o[0] << ", " << o[1] << ") outside is " << std::hex << at(o[0], o[1]);
        return ::testing::AssertionSuccess();
    }

    RwCamera* camera = nullptr;
    TempTree tree;
    MANAGER manager;
    MANAGER* savedManager = nullptr;
    bool open = false;
    bool files = false;
};

// Shared set-up of the widget drawing tests: an 800 x 600 window through the Direct3D 9
// driver, a camera on its back buffer, the 2D toolkit open with one unit per pixel, a
// MANAGER of that screen size with its colour brushes as g_Manager, the font search path
// and the image path on a temporary folder, and read-back of the back buffer in screen
// pixels (y downwards).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/manager.h"
#include "camera_fixture.h"
#include "driver_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "support/display_skip.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "support/met_writer.h"
#include "support/temp_tree.h"

// Colours as the device stores them (A8R8G8B8), and the 2D layer's brush slots that hold them.
inline constexpr DWORD kWhitePixel = 0xFFFFFFFFu;
inline constexpr DWORD kBlackPixel = 0xFF000000u;
inline constexpr DWORD kRedPixel = 0xFFFF0000u;
inline constexpr DWORD kBluePixel = 0xFF0000FFu;
inline constexpr DWORD kYellowPixel = 0xFFFFFF00u;
inline constexpr int kWhiteBrush = 0, kRedBrush = 2, kBlueBrush = 4, kYellowBrush = 5;

class ScreenTest : public DriverTest {
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr DWORD kBackground = 0xFF000040u;  // dark blue, so that black text shows

    void TearDown() override {
        g_Manager = savedManager;
        if (open) {
            manager.DestroyBrushes();
            Rw2dClose();
        }
        open = false;
        if (files) RwFileSystemManagerClose();
        files = false;
        DriverTestCameraDestroy(camera);
        camera = nullptr;
        DriverTest::TearDown();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }

    // False when this machine has no window.
    bool Open() {
        if (!tree.ok() || !RwTextureModuleRegister()) return false;
        window = DisplayWithheldForTest() ? nullptr : DriverTestWindow(kWidth, kHeight);
        if (window == nullptr || !DriverEngineStart(window, 0)) return false;
        camera = DriverTestCamera(kWidth, kHeight, 0.1f);
        if (!camera || !camera->frameBuffer || !camera->zBuffer) return false;
        files = RwFileSystemManagerOpen(4);
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        if (!files || fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
        RwFileSystemManagerSetDefault(fs);
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        open = Rw2dOpen(camera);
        if (!open || !Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight)) return false;
        const std::string folder = WindowsPath(tree.host()) + "\\";
        if (Rw2dFontSetPath(folder.c_str()) == nullptr) return false;
        RwImageSetPath(folder.c_str());
        manager.SetScreenSize(kWidth, kHeight);
        manager.CreateBrushes();
        g_Manager = &manager;
        return true;
    }

    // Opens the camera update, clears to the background and blends by vertex and
    // texture alpha, as the game's 2D pass does.
    bool Begin() {
        if (!RwCameraBeginUpdate(camera)) return false;
        RwRGBA background = {0, 0, 0x40, 255};
        RwCameraClear(camera, &background, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        SetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
        SetState(rwRENDERSTATEZTESTENABLE, 0);
        SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
        SetState(rwRENDERSTATESRCBLEND, rwBLENDSRCALPHA);
        SetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCALPHA);
        return true;
    }
    // Ends the update and reads the back buffer.
    void End() {
        RwCameraEndUpdate(camera);
        pixels = DriverTestBackBuffer(kWidth, kHeight);
    }
    static RwBool SetState(RwRenderState state, RwUInt32 value) { return DriverTestSetState(state, value); }
    // A pixel of the last frame, x to the right and y down from the top-left corner.
    DWORD At(int x, int y) const { return pixels.empty() ? 0 : pixels[(size_t)y * kWidth + (size_t)x]; }

    // A bitmap font "<name>.met" whose glyphs are the rectangles of a 64 x 64 page; the
    // page is opaque white where painted (the rectangles themselves by default).
    bool BitmapFont(const std::string& name, const std::vector<MetRect>& rects,
                    const std::vector<MetRect>& painted = {}) {
        tree.WriteFile(name + ".met", MetMetrics1(name, 0, rects));
        return MetWriteGlyphPage(WindowsPath(tree.Path(name + ".png")), 64, 64, painted.empty() ? rects : painted);
    }

    TempTree tree;
    MANAGER manager;
    MANAGER* savedManager = g_Manager;
    RwCamera* camera = nullptr;
    std::vector<DWORD> pixels;
    bool open = false;
    bool files = false;
};

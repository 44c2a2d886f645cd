// Presentation to a window: with draws still queued a frame reaches the
// window once drawn, at the next present, whole and in order.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/sdl/sdl_testing.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

namespace {

constexpr UINT kWidth = 32, kHeight = 24;

LRESULT CALLBACK PresentProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

// A window whose frames are shown (not headless), over the offscreen SDL
// driver the tests run with; headless again when done.
class D3D9Present : public ::testing::Test {
protected:
    void SetUp() override {
        // The window's own pixels, without a renderer behind them: a GL renderer would load
        // the system's driver libraries, whose allocations outlive the test.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        Win32TestReset();
        Win32TestForceHeadless(false);
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PresentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PresentTest";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "PresentTest", "PresentTest", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        Win32TestForceHeadless(true);
        Win32TestReset();
        D3D9TestSetThreadCount(1);
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }

    // The window's pixel as 0xRRGGBB; 0xFFFFFFFF when the window has no pixels.
    uint32_t Shown(int x, int y) const {
        SDL_Window* sdl = static_cast<SDL_Window*>(Win32GetSdlWindow(window));
        SDL_Surface* s = sdl ? SDL_GetWindowSurface(sdl) : nullptr;
        if (!s || s->format->BytesPerPixel != 4 || x >= s->w || y >= s->h) return 0xFFFFFFFFu;
        uint32_t p;
        std::memcpy(&p, static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
        uint8_t r, g, b;
        SDL_GetRGB(p, s->format, &r, &g, &b);
        return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    }

    HWND window = nullptr;
};

}  // namespace

// Each frame is shown whole: with workers beside the caller the frame
// presented is shown at the next present (drawn by then, and not touched by
// the next frame's draws queued after it); a present with nothing queued
// shows its frame at once. With no workers every frame is shown at once.
TEST_F(D3D9Present, FramesReachTheWindowWholeAndInOrder) {
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Win32GetSdlWindow(window), nullptr) << "the offscreen driver gives the window pixels";
    for (int threads : {0, 1}) {
        SCOPED_TRACE(threads);
        D3D9TestSetThreadCount(threads);
        const bool later = threads > 0 && QueueRunsBeside();
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = D3D9TestWindowedParameters(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
        pp.hDeviceWindow = window;
        IDirect3DDevice9* dev = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetFVF(kTLVertexFvf);
        auto quad = [&](float x0, float y0, float x1, float y1, DWORD color) {
            const TLVertex v[4] = {{x0, y0, 0.5f, 1, color, 0, 0},
                                   {x1, y0, 0.5f, 1, color, 0, 0},
                                   {x0, y1, 0.5f, 1, color, 0, 0},
                                   {x1, y1, 0.5f, 1, color, 0, 0}};
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex));
        };
        // The first frame: red, a green band across it.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        quad(-0.5f, 7.5f, 31.5f, 15.5f, 0xFF00FF00u);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        if (!later) {
            EXPECT_EQ(Shown(3, 3), 0xFF0000u);
            EXPECT_EQ(Shown(30, 10), 0x00FF00u);
        }
        // The second frame: blue, a white band down it.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        quad(11.5f, -0.5f, 19.5f, 23.5f, 0xFFFFFFFFu);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const uint32_t first[3] = {0xFF0000u, 0x00FF00u, 0xFF0000u};
        const uint32_t second[3] = {0x0000FFu, 0x0000FFu, 0xFFFFFFu};
        const uint32_t* expect = later ? first : second;
        EXPECT_EQ(Shown(3, 3), expect[0]) << (later ? "the first frame's clear" : "the second frame's clear");
        EXPECT_EQ(Shown(3, 10), expect[1]);
        EXPECT_EQ(Shown(15, 20), expect[2]);
        // Read back: the wait for everything queued shows the second frame,
        // drawn by then; presented again with nothing queued, shown at once.
        IDirect3DSurface9* back = nullptr;
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        std::vector<DWORD> pixels;
        ASSERT_TRUE(D3D9TestReadSurface(back, &pixels, nullptr, nullptr));
        back->Release();
        EXPECT_EQ(pixels[20 * kWidth + 15], 0xFFFFFFFFu) << "the second frame, read back";
        EXPECT_EQ(Shown(3, 3), 0x0000FFu) << "the second frame, shown by the wait";
        EXPECT_EQ(Shown(15, 20), 0xFFFFFFu);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FFFFu, 1.0f, 0);
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        back->Release();
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(Shown(15, 20), 0x00FFFFu) << "nothing queued: shown at once";
        // A third frame, presented twice: shown by the second present at the latest.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(Shown(15, 20), 0x808080u);
        dev->Release();
        d3d->Release();
    }
}

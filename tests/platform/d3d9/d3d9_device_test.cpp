// The device: reference counts, loss and reset (also through the focus of a
// full-screen window), the call hooks, scenes and state validation, the pool
// rules of the surface copies, and clears.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9_test_util.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_events.h"
#include "platform/win32/win32_testing.h"

namespace {

// Leaves every message to the default handling, so the focus test sees only what the window layer
// and the device do by themselves.
LRESULT CALLBACK PlainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

TEST(D3D9Objects, ReleaseReturnsCountsAndGetsAddRef) {
    // Compared with the count after the inner block. The device must be destroyed by then, which
    // is why it lives in its own scope.
    int baseline = D3D9TestLiveObjectCount();
    {
        TestDevice dev;
        IDirect3DSurface9* rt = nullptr;
        ASSERT_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
        // GetRenderTarget adds a reference for the caller, and Release returns what is left after
        // giving it up.
        EXPECT_EQ(rt->Release(), 1u) << "the device keeps its own reference";
        IDirect3DSurface9* ds = nullptr;
        ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
        EXPECT_EQ(ds->Release(), 1u);

        IDirect3DTexture9* t = nullptr;
        // A level count of 0 asks for the full chain, here 8, 4, 2 and 1 pixels, so level 1
        // exists.
        ASSERT_EQ(dev->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        IDirect3DSurface9* level = nullptr;
        t->GetSurfaceLevel(1, &level);
        // One reference from creation, one through the level surface and one from this AddRef. The
        // level's Release then lowers the same count to 2.
        EXPECT_EQ(t->AddRef(), 3u) << "a level holds its texture";
        EXPECT_EQ(level->Release(), 2u);
        // Binding keeps the texture alive without showing in the count.
        dev->SetTexture(0, t);
        EXPECT_EQ(t->Release(), 1u);
        // The caller's count is now 0, but the device's binding still holds the object, so
        // GetTexture can hand it out again.
        EXPECT_EQ(t->Release(), 0u);
        IDirect3DBaseTexture9* bound = nullptr;
        dev->GetTexture(0, &bound);
        EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(t)) << "still bound and alive";
        EXPECT_EQ(bound->Release(), 0u);
        // The binding was the last thing holding the texture; without this step it would live on
        // until the device lets go of it.
        dev->SetTexture(0, nullptr);

        D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        D3DVERTEXELEMENT9 back[MAXD3DDECLLENGTH];
        UINT n = 0;
        // A null array asks only for the number of elements, so a caller can size its buffer
        // before the second call.
        ASSERT_EQ(decl->GetDeclaration(nullptr, &n), D3D_OK);
        EXPECT_EQ(n, 3u) << "with the end element";
        decl->GetDeclaration(back, &n);
        EXPECT_EQ(memcmp(back, elements, sizeof(elements)), 0);
        decl->AddRef();
        decl->AddRef();
        // Released until the count reaches 0, as the declaration cache does.
        ULONG left;
        int releases = 0;
        do {
            left = decl->Release();
            ++releases;
        } while (left > 0);
        // One reference from creation and two from AddRef.
        EXPECT_EQ(releases, 3);
    }
    EXPECT_EQ(D3D9TestLiveObjectCount(), baseline) << "everything freed";
}

// Walks through the whole cycle: lost, then restorable but not reset, then working again. Reset
// succeeds only from the middle state, and Present keeps reporting the loss until Reset has
// succeeded.
TEST_F(D3D9Config, DeviceLossUntilReset) {
    TestDevice dev;
    D3D9TestLoseDevice(dev.device);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = Windowed(16, 16, D3DFMT_A8R8G8B8);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST) << "not while still lost";
    // Draws are accepted and do nothing.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift makes the quad
    // cover exactly pixels 0 to 3 each way.
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 1), 0u);
    D3D9TestRestoreDevice(dev.device);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // TestCooperativeLevel already tells the two states apart here, while Present still gives the
    // same answer as before the restore.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Starts at 0 so that the 1 expected below must have been written by the device.
    DWORD lighting = 0;
    dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 1u) << "Reset restores the default states";
}

// With draws discarded, draws and clears are checked as ever but leave the pixels alone.
TEST_F(D3D9Config, DiscardedDrawsAreCheckedAndWriteNothing) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    // The switch takes no device, so it has to be turned off again before the test ends.
    D3D9TestSetDrawsDiscarded(true);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    // Both the white clear and the white quad reported success or ran, yet the colour from before
    // the switch is still there.
    EXPECT_EQ(dev.Pixel(1, 1), 0xFF102030u);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK) << "D24S8 has a stencil";
    IDirect3DSurface9* ds = nullptr;
    // Takes a reference so the surface can be put back after the check without a depth buffer.
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    dev->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL) << "no depth surface";
    dev->SetDepthStencilSurface(ds);
    ds->Release();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 16), D3DERR_INVALIDCALL) << "no vertices";
    D3D9TestSetDrawsDiscarded(false);
    // The same quad now writes, which shows that it was the switch, and not the quad's position or
    // states, that kept the pixels unchanged.
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(1, 1), 0xFFFFFFFFu);
}

TEST_F(D3D9Config, ResetRefusesLiveDefaultPoolResourcesAndDesktopChanges) {
    TestDevice dev(16, 16, D3DFMT_X8R8G8B8);
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS pp = Windowed(32, 32);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL) << "a default-pool texture is alive";
    // A refused Reset is not harmless: the device stays unusable until a later Reset succeeds.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // This was the caller's only reference to the render target, so nothing of the caller's in the
    // default pool blocks the next Reset.
    rt->Release();
    ASSERT_EQ(dev->Reset(&pp), D3D_OK) << "managed textures may stay";
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    // Given back before the next Reset, so that the refusal below comes from the format and not
    // from a back buffer still held.
    bb->Release();
    managed->Release();

    // The desktop changes to 16 bits: a windowed Reset with the old format fails.
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // Only the desktop format changes; the parameters in pp are the ones that succeeded a moment
    // ago.
    config.adapters[0].desktop.Format = D3DFMT_R5G6B5;
    D3D9TestSetConfig(config);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(dev->Reset(&pp), D3D_OK) << "retry with the new desktop format";
}

TEST_F(D3D9Config, FullScreenDeviceIsLostWhenItsWindowLosesFocus) {
    Win32TestReset();
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "D3D9Test";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowExA(0, "D3D9Test", "D3D9Test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The focus events need a real SDL window behind the handle, so the test is skipped where none
    // could be made.
    if (!Win32GetSdlWindow(window)) {
        Win32TestReset();
        GTEST_SKIP() << "no SDL video here";
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = Windowed(800, 600);
    // Only a full-screen device is tied to the focus of its window, so the windowed defaults are
    // changed here.
    pp.Windowed = FALSE;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    RECT client;
    GetClientRect(window, &client);
    // The window was created 640 wide, so 800 can only come from the display mode.
    EXPECT_EQ(client.right - client.left, 800) << "the window takes the mode's size";
    // Posting only queues the event; the device learns of it when Win32PumpEvents delivers it.
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_LOST);
    Win32PumpEvents();
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    Win32TestPostWindowEvent(window, WIN32_TEST_FOCUS_GAINED);
    Win32PumpEvents();
    // Getting the focus back does not revive the device by itself. It only moves it to the state
    // in which Reset is allowed.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // The device goes first, while its window and the Direct3D object still exist; the window
    // layer is reset last.
    dev->Release();
    d3d->Release();
    Win32TestReset();
}

TEST(D3D9Objects, CallCountsLogAndInjectedFailures) {
    TestDevice dev;
    // Drops anything counted while the device was being set up, so the numbers below cover only
    // this test's calls.
    D3D9TestClearCalls(dev.device);
    D3D9TestEnableCallLog(dev.device, true);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    EXPECT_EQ(D3D9TestCallCount(dev.device, "SetRenderState"), 2);
    EXPECT_EQ(D3D9TestCallCount(dev.device, "SetTexture"), 0);
    std::vector<std::string> log = D3D9TestCallLog(dev.device);
    ASSERT_EQ(log.size(), 3u);
    // The log prints arguments as unsigned decimal numbers: D3DRS_ZENABLE is 7, D3DRS_AMBIENT is
    // 139, and 0xFFFFFFFF becomes 4294967295.
    EXPECT_EQ(log[0], "SetRenderState(7, 1)");
    EXPECT_EQ(log[1], "SetRenderState(139, 4294967295)");
    EXPECT_EQ(log[2], "SetTextureStageState(1, 1, 1)");

    // Arms one failure by method name. The next CreateTexture returns the given code, and the same
    // call after it goes through.
    D3D9TestFailCall(dev.device, "CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK)
        << "only the next call fails";
    t->Release();
    D3D9TestFailCall(dev.device, "DrawPrimitiveUP", E_FAIL);
    // Three zeroed vertices make the arguments acceptable, so E_FAIL must come from the armed
    // failure.
    TLVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), E_FAIL);
}

// Level locks count, log and fail like every other call, through the texture and
// through the level's surface alike, before and after the counts are cleared.
TEST(D3D9Objects, LevelLocksAreCountedLoggedAndFailLikeOtherCalls) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    IDirect3DSurface9* level1 = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(1, &level1), D3D_OK);
    D3DLOCKED_RECT lr;
    // The second round runs after the counters were used and cleared, to show that clearing does
    // not stop level locks from being recorded.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first counts" : "after clearing");
        D3D9TestClearCalls(dev.device);
        D3D9TestEnableCallLog(dev.device, true);
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        // The first lock pair goes through the texture and this one through the level's surface,
        // so each name must be counted twice.
        ASSERT_EQ(level1->LockRect(&lr, nullptr, 0), D3D_OK);
        ASSERT_EQ(level1->UnlockRect(), D3D_OK);
        EXPECT_EQ(D3D9TestCallCount(dev.device, "LockRect"), 2);
        EXPECT_EQ(D3D9TestCallCount(dev.device, "UnlockRect"), 2);
        const std::vector<std::string> log = D3D9TestCallLog(dev.device);
        ASSERT_EQ(log.size(), 4u);
        // Searching backwards from position 0 is a test for the beginning of the text. UnlockRect
        // does not begin with LockRect, so the two cannot be confused.
        EXPECT_EQ(log[0].rfind("LockRect", 0), 0u) << log[0];
        EXPECT_EQ(log[3].rfind("UnlockRect", 0), 0u) << log[3];
        D3D9TestEnableCallLog(dev.device, false);
    }
    D3D9TestFailCall(dev.device, "LockRect", D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK) << "only the next call fails";
    // One unlock is enough, because the failed attempt left the level unlocked.
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    level1->Release();
    t->Release();
}

TEST(D3D9Objects, SceneAndStateValidation) {
    TestDevice dev;
    // No scene is open yet. Scenes must come in pairs and cannot be nested, as the next calls
    // show.
    EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    // Starts at 8 and is 16 wide, so it ends at 24, beyond the 16-pixel target.
    D3DVIEWPORT9 vp = {8, 8, 16, 16, 0, 1};
    EXPECT_EQ(dev->SetViewport(&vp), D3DERR_INVALIDCALL) << "outside the render target";
    // Target 0 must always be set, whereas the additional targets may be empty.
    EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetRenderTarget(1, nullptr), D3D_OK);
    D3DLIGHT9 light;
    EXPECT_EQ(dev->GetLight(40, &light), D3DERR_INVALIDCALL);
    // Enabling an index that was never set creates a light with default values there, which is why
    // GetLight fails before this call and works after it.
    EXPECT_EQ(dev->LightEnable(40, TRUE), D3D_OK) << "indices may grow";
    EXPECT_EQ(dev->GetLight(40, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL) << "default light";
    // Room for six registers of four floats.
    float c[24] = {};
    EXPECT_EQ(dev->SetVertexShaderConstantF(250, c, 6), D3D_OK);
    // There are 256 registers: 250 + 6 ends exactly at the limit, while 252 + 6 = 258 passes it.
    EXPECT_EQ(dev->SetVertexShaderConstantF(252, c, 6), D3DERR_INVALIDCALL);
    DWORD passes = 0;
    EXPECT_EQ(dev->ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
}

TEST(D3D9Resources, CopiesFollowPoolRules) {
    TestDevice dev;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    IDirect3DSurface9* sys = nullptr;
    // GetRenderTargetData does not convert or scale, so this surface has the back buffer's size
    // and format.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    // Read-back of the back buffer through system memory, then a write back.
    ASSERT_EQ(dev->GetRenderTargetData(bb, sys), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, 0), D3D_OK);
    EXPECT_EQ(static_cast<DWORD*>(lr.pBits)[0], 0xFF204060u);
    // Changes only the second pixel of the top row, which the write back must deliver to pixel (1,
    // 0).
    static_cast<DWORD*>(lr.pBits)[1] = 0xFF0000FF;
    // The lock must end before the surface can serve as the source of a copy.
    sys->UnlockRect();
    ASSERT_EQ(dev->UpdateSurface(sys, nullptr, bb, nullptr), D3D_OK);
    EXPECT_EQ(dev.Pixel(1, 0), 0xFF0000FFu);

    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    IDirect3DSurface9* ml = nullptr;
    // This level stands in for every managed surface below. The device refuses it as source and as
    // destination, even where the sizes and formats match.
    managed->GetSurfaceLevel(0, &ml);
    EXPECT_EQ(dev->UpdateSurface(ml, nullptr, bb, nullptr), D3DERR_INVALIDCALL) << "managed source";
    EXPECT_EQ(dev->UpdateSurface(sys, nullptr, ml, nullptr), D3DERR_INVALIDCALL) << "managed destination";
    EXPECT_EQ(dev->GetRenderTargetData(bb, ml), D3DERR_INVALIDCALL) << "managed destination";
    EXPECT_EQ(dev->StretchRect(ml, nullptr, bb, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->ColorFill(ml, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);

    IDirect3DTexture9* rtTex = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTex, nullptr),
              D3D_OK);
    IDirect3DSurface9* rl = nullptr;
    rtTex->GetSurfaceLevel(0, &rl);
    // The right and bottom edges are exclusive, so this fills columns 0 to 3 and the next
    // rectangle fills 4 to 7 without overlap.
    RECT fill = {0, 0, 4, 8};
    ASSERT_EQ(dev->ColorFill(rl, &fill, 0xFFFF0000), D3D_OK);
    RECT right = {4, 0, 8, 8};
    ASSERT_EQ(dev->ColorFill(rl, &right, 0xFF00FF00), D3D_OK);
    // Stretch the 8 x 8 target over the whole back buffer: left half red.
    ASSERT_EQ(dev->StretchRect(rl, nullptr, bb, nullptr, D3DTEXF_POINT), D3D_OK);
    // Each source pixel covers 2 x 2 target pixels: column 2 comes from source column 1, which is
    // red, and column 13 from column 6, which is green.
    EXPECT_EQ(dev.Pixel(2, 5), 0xFFFF0000u);
    EXPECT_EQ(dev.Pixel(13, 5), 0xFF00FF00u);
    ASSERT_EQ(dev->StretchRect(bb, nullptr, rl, nullptr, D3DTEXF_LINEAR), D3D_OK) << "back buffer to texture";

    IDirect3DTexture9* sysTex = nullptr;
    IDirect3DTexture9* defTex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sysTex, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &defTex, nullptr), D3D_OK);
    EXPECT_EQ(dev->UpdateTexture(sysTex, defTex), D3D_OK);
    // UpdateTexture works in one direction only, from system memory to the default pool.
    EXPECT_EQ(dev->UpdateTexture(defTex, sysTex), D3DERR_INVALIDCALL);
    // Through IUnknown, surfaces and textures can share one list. Level surfaces and their
    // textures each hold a reference of their own, so both are released.
    for (IUnknown* o : std::initializer_list<IUnknown*>{bb, sys, ml, managed, rl, rtTex, sysTex, defTex})
        o->Release();
}

TEST(D3D9Resources, ClearHonoursRectanglesAndViewport) {
    TestDevice dev;
    // Covers pixels 4 to 11 in both directions.
    D3DVIEWPORT9 vp = {4, 4, 8, 8, 0, 1};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF111111, 1.0f, 0), D3D_OK);
    // Only the part shared with the viewport is cleared, pixels 4 and 5 each way. Pixel (5, 5) is
    // the last one inside and (8, 8) keeps the earlier colour.
    D3DRECT r = {0, 0, 6, 6};
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF222222, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev.Pixel(2, 2), 0u) << "outside the viewport";
    EXPECT_EQ(dev.Pixel(5, 5), 0xFF222222u);
    EXPECT_EQ(dev.Pixel(8, 8), 0xFF111111u);
    EXPECT_EQ(dev.Pixel(12, 12), 0u);
    // Rectangles given with a count of 0 clear nothing; a count without
    // rectangles clears the whole viewport. Both succeed.
    ASSERT_EQ(dev->Clear(0, &r, D3DCLEAR_TARGET, 0xFF333333, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev.Pixel(5, 5), 0xFF222222u);
    EXPECT_EQ(dev.Pixel(8, 8), 0xFF111111u);
    ASSERT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0xFF444444, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev.Pixel(5, 5), 0xFF444444u);
    // The last pixel of the viewport, far outside the small rectangle used before.
    EXPECT_EQ(dev.Pixel(11, 11), 0xFF444444u);
    EXPECT_EQ(dev.Pixel(2, 2), 0u) << "outside the viewport";
}

// Copies of block-compressed surfaces move whole 4 x 4 blocks: a rectangle
// edge or destination point inside a block is refused, unless the edge is the
// surface's own edge (levels smaller than a block).
TEST(D3D9Resources, CompressedUpdatesKeepWholeBlocks) {
    TestDevice dev;
    IDirect3DTexture9* sys = nullptr;
    IDirect3DTexture9* def = nullptr;
    // Three levels of 8, 4 and 2 pixels. Level 2 is smaller than a 4 x 4 block and serves for the
    // exception at the end.
    ASSERT_EQ(dev->CreateTexture(8, 8, 3, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->CreateTexture(8, 8, 3, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &def, nullptr), D3D_OK);
    IDirect3DSurface9 *src = nullptr, *dst = nullptr, *srcSmall = nullptr, *dstSmall = nullptr;
    sys->GetSurfaceLevel(0, &src);
    def->GetSurfaceLevel(0, &dst);
    sys->GetSurfaceLevel(2, &srcSmall);
    def->GetSurfaceLevel(2, &dstSmall);
    // The rectangle is in source pixels and the point is the destination's top left corner. Each
    // refused case breaks the block rule in a single place.
    struct Case {
        const char* name;
        RECT rect;
        POINT point;
        HRESULT expect;
    } cases[] = {
        {"one block", {0, 0, 4, 4}, {4, 4}, D3D_OK},
        {"whole surface", {0, 0, 8, 8}, {0, 0}, D3D_OK},
        {"left edge splits a block", {2, 0, 6, 4}, {0, 0}, D3DERR_INVALIDCALL},
        {"right edge splits a block", {0, 0, 2, 4}, {0, 0}, D3DERR_INVALIDCALL},
        {"bottom edge splits a block", {4, 4, 8, 6}, {4, 4}, D3DERR_INVALIDCALL},
        {"point splits a block", {0, 0, 4, 4}, {2, 4}, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev->UpdateSurface(src, &c.rect, dst, &c.point), c.expect) << c.name;
    // The right edge at 2 is not a multiple of 4 but is the level's own edge, so it is accepted.
    // The same edge inside the 8 x 8 level was refused above.
    RECT small = {0, 0, 2, 2};
    EXPECT_EQ(dev->UpdateSurface(srcSmall, &small, dstSmall, nullptr), D3D_OK) << "2 x 2 level";
    for (IUnknown* o : std::initializer_list<IUnknown*>{src, dst, srcSmall, dstSmall, sys, def})
        o->Release();
}

}  // namespace

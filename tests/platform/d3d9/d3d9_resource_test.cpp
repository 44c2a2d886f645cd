// Resources: locks and their pitch rule, buffers, compressed and palettised
// textures, cube maps, and automatically generated mipmaps.

#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_test_util.h"

namespace {

// Uncompressed pitches here are width times bytes per pixel with no padding: five R8G8B8 pixels
// give 15, not 16. For the DXT formats a row means a row of 4 x 4 blocks, so 8 x 8 DXT1 is two
// 8-byte blocks across (pitch 16) and two rows, and a 2 x 2 DXT3 level still takes one whole
// 16-byte block.
TEST(D3D9Resources, LockPitchRule) {
    TestDevice dev;
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        INT pitch;
        UINT rows;  // rows of the level
    } cases[] = {
        {D3DFMT_A8R8G8B8, 5, 3, 20, 3}, {D3DFMT_R5G6B5, 5, 3, 10, 3}, {D3DFMT_L8, 5, 3, 5, 3},
        {D3DFMT_A8L8, 5, 3, 10, 3},     {D3DFMT_R8G8B8, 5, 3, 15, 3}, {D3DFMT_P8, 6, 2, 6, 2},
        {D3DFMT_DXT1, 8, 8, 16, 2},     {D3DFMT_DXT5, 8, 8, 32, 2},   {D3DFMT_DXT3, 2, 2, 16, 1},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK)
            << "format " << c.format;
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        EXPECT_EQ(lr.Pitch, c.pitch) << "format " << c.format;
        // The whole level is writable: pitch x rows bytes.
        std::memset(lr.pBits, 0xAB, static_cast<size_t>(lr.Pitch) * c.rows);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        t->Release();
    }
}

// Walks one managed texture through valid and rejected locks, using the pixels read back to prove
// where a sub-rectangle's pointer lands, then checks which default-pool resources can be locked.
TEST(D3D9Resources, LevelAndRectangleLocks) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // Right and bottom are exclusive, so this covers x 2 to 3 and y 3 to 4, and pBits points at
    // pixel (2, 3) rather than at the start of the level.
    RECT r = {2, 3, 4, 5};
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
    EXPECT_EQ(lr.Pitch, 32) << "full pitch for a sub-rectangle";
    static_cast<DWORD*>(lr.pBits)[0] = 0xFF112233;                                                     // pixel (2, 3)
    // Pitch counts bytes, so the step to the next row is made on a BYTE pointer before going back
    // to DWORDs. Index 1 then counts from the rectangle's left edge, 2 + 1 = 3.
    static_cast<DWORD*>(static_cast<void*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch))[1] = 0xFF445566;  // (3, 4)
    D3DLOCKED_RECT again;
    // The refused lock must leave the first one in force, which is why the next UnlockRect still
    // succeeds and only the one after it fails.
    EXPECT_EQ(t->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* s0 = nullptr;
    t->GetSurfaceLevel(0, &s0);
    std::vector<DWORD> px;
    UINT w, h;
    ASSERT_TRUE(D3D9TestReadSurface(s0, &px, &w, &h));
    // The readback is indexed as y * width + x with no padding, so pixel (2, 3) of the 8-wide
    // level is element 26.
    EXPECT_EQ(px[3 * 8 + 2], 0xFF112233u);
    EXPECT_EQ(px[4 * 8 + 3], 0xFF445566u);
    s0->Release();
    // Right and bottom of 9 reach one past the 8 x 8 level; the lock is expected to fail rather
    // than be clipped to fit.
    RECT outside = {6, 6, 9, 9};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
    // Level 1 is 4 x 4, so its pitch is its own 4 * 4 bytes and not the 32 of the top level.
    EXPECT_EQ(lr.Pitch, 16);
    t->UnlockRect(1);
    EXPECT_EQ(t->LockRect(2, &lr, nullptr, 0), D3DERR_INVALIDCALL) << "only two levels";
    t->Release();

    // Default-pool textures lock only when dynamic; render targets never.
    IDirect3DTexture9* def = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def, nullptr), D3D_OK);
    EXPECT_EQ(def->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    def->Release();
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &def, nullptr), D3D_OK);
    EXPECT_EQ(def->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
    def->UnlockRect(0);
    def->Release();
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    EXPECT_EQ(bb->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL) << "back buffer not lockable";
    bb->Release();
}

// A surface of each kind, made the same way twice: the second often reuses the
// memory of the first, which was filled with 0xAB before it was released.
struct FreshSurface {
    const char* name;
    // Returns the surface to test and stores in *owner the object that keeps it alive. The caller
    // releases both. On failure both come back null, so the surface has to be checked before
    // either is used.
    IDirect3DSurface9* (*make)(IDirect3DDevice9* device, IUnknown** owner);
    // Differs from 0 only for DXT1: a block of zero bytes has two black endpoints and index 0
    // throughout, which decodes to opaque black.
    DWORD zero = 0;  // what zero bytes read as
};

// Entries that leave out the last value take the default of 0 for what zero bytes read as.
const FreshSurface kFreshSurfaces[] = {
    {"managed texture level 1",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DTexture9* t = nullptr;
         IDirect3DSurface9* s = nullptr;
         // Zero levels asks for the full mip chain, so level 1 exists and is 16 x 16. Testing a
         // lower level shows that clearing is not limited to the top one.
         if (d->CreateTexture(32, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) == D3D_OK)
             t->GetSurfaceLevel(1, &s);
         *owner = t;
         return s;
     }},
    {"DXT1 texture",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DTexture9* t = nullptr;
         IDirect3DSurface9* s = nullptr;
         if (d->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr) == D3D_OK)
             t->GetSurfaceLevel(0, &s);
         *owner = t;
         return s;
     },
     0xFF000000u},
    {"cube face",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DCubeTexture9* t = nullptr;
         IDirect3DSurface9* s = nullptr;
         if (d->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) == D3D_OK)
             t->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &s);
         *owner = t;
         return s;
     }},
    {"system-memory surface",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DSurface9* s = nullptr;
         d->CreateOffscreenPlainSurface(24, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
         // There is no parent object here, so the surface is its own owner. The extra reference
         // balances the two Release calls the test makes, one on the surface and one on the owner.
         if (s) s->AddRef();
         *owner = s;
         return s;
     }},
    {"render target",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DSurface9* s = nullptr;
         // The FALSE makes the target non-lockable, which sends Soil down its ColorFill path.
         d->CreateRenderTarget(24, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr);
         // As with the system-memory surface, a second reference lets the same pointer be released
         // as surface and as owner.
         if (s) s->AddRef();
         *owner = s;
         return s;
     }},
    {"render-target texture",
     [](IDirect3DDevice9* d, IUnknown** owner) -> IDirect3DSurface9* {
         IDirect3DTexture9* t = nullptr;
         IDirect3DSurface9* s = nullptr;
         if (d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr) ==
             D3D_OK)
             t->GetSurfaceLevel(0, &s);
         *owner = t;
         return s;
     }},
};

// Fills a surface with 0xAB bytes: through a lock where it locks, else by ColorFill.
void Soil(IDirect3DDevice9* device, IDirect3DSurface9* s) {
    D3DLOCKED_RECT lr;
    // The attempt itself decides the path: a surface that refuses the lock is filled by the device
    // instead.
    if (s->LockRect(&lr, nullptr, 0) == D3D_OK) {
        D3DSURFACE_DESC desc;
        s->GetDesc(&desc);
        // A DXT1 lock has one row per four pixel rows, rounded up: a height of 16 gives (16 + 3) /
        // 4 = 4. Using the pixel height would write past the end of the level. DXT1 is the one
        // compressed format in the table above.
        const UINT rows = desc.Format == D3DFMT_DXT1 ? (desc.Height + 3) / 4 : desc.Height;
        std::memset(lr.pBits, 0xAB, static_cast<size_t>(lr.Pitch) * rows);
        s->UnlockRect();
    } else {
        // With the same byte in all four channels, the fill leaves the same 0xAB pattern in a
        // 32-bit surface as the memset does.
        device->ColorFill(s, nullptr, 0xABABABAB);
    }
}

// Each kind is made, soiled and released, then made again and read back without being written.
// Stale 0xAB bytes in the second surface would show up as a wrong pixel.
TEST(D3D9Resources, NewSurfacesReadZeroWhereNothingWasWritten) {
    TestDevice dev;
    for (const FreshSurface& kind : kFreshSurfaces) {
        SCOPED_TRACE(kind.name);
        IUnknown* owner = nullptr;
        IDirect3DSurface9* s = kind.make(dev.device, &owner);
        ASSERT_NE(s, nullptr);
        Soil(dev.device, s);
        // Both references must go before the second make call, or the soiled memory would still be
        // in use and could not be handed out again.
        s->Release();
        owner->Release();

        s = kind.make(dev.device, &owner);
        ASSERT_NE(s, nullptr);
        std::vector<DWORD> px;
        UINT w = 0, h = 0;
        ASSERT_TRUE(D3D9TestReadSurface(s, &px, &w, &h));
        // The first wrong pixel ends the test, which avoids a flood of messages; i % w and i / w
        // turn the flat index back into x and y.
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(px[i], kind.zero) << "pixel " << i % w << ", " << i / w;
        s->Release();
        owner->Release();
    }
}

// Covers new textures whose first access is a lock. Whatever the flags promise, bytes the caller
// did not write must read as zero, both through the lock pointer and in the final pixels.
TEST(D3D9Resources, LocksOfNewSurfacesSeeZerosOutsideWhatWasWritten) {
    TestDevice dev;
    // Soils and frees a texture of the same size and format first, so that the one handed back is
    // likely to sit in used memory. A failed ASSERT inside a lambda leaves only the lambda, so the
    // caller has to check the pointer itself.
    auto fresh = [&](IDirect3DTexture9** t) {
        IDirect3DTexture9* dirty = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &dirty, nullptr), D3D_OK);
        IDirect3DSurface9* s = nullptr;
        dirty->GetSurfaceLevel(0, &s);
        Soil(dev.device, s);
        s->Release();
        dirty->Release();
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t, nullptr), D3D_OK);
    };
    auto pixels = [](IDirect3DTexture9* t) {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        std::vector<DWORD> px;
        D3D9TestReadSurface(s, &px, nullptr, nullptr);
        s->Release();
        return px;
    };
    // One row high and three pixels wide: x 2 to 4 on row 3.
    const RECT r = {2, 3, 5, 4};
    // A read-only lock, a rectangle lock (with or without discard) and a whole
    // discard lock that writes everything.
    struct Case {
        const char* name;
        const RECT* rect;
        DWORD flags;
    } cases[] = {
        {"read-only", nullptr, D3DLOCK_READONLY},
        {"rectangle", &r, 0},
        {"rectangle with discard", &r, D3DLOCK_DISCARD},
        {"whole with discard", nullptr, D3DLOCK_DISCARD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = nullptr;
        fresh(&t);
        ASSERT_NE(t, nullptr);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(t->LockRect(0, &lr, c.rect, c.flags), D3D_OK);
        const LONG rows = c.rect ? 1 : 8, cols = c.rect ? 3 : 8;
        if (c.rect) {
            // Reads from the rectangle's left edge to the end of the row, 8 - 2 = 6 pixels, so it
            // also looks at the three beyond the right edge. This has to come before the writes
            // below, and it holds for the discard case too.
            for (LONG x = 0; x < 8 - c.rect->left; ++x)
                EXPECT_EQ(static_cast<const DWORD*>(lr.pBits)[x], 0u) << "seen before written, x " << x;
        }
        // Values count from the start of the lock, not of the texture, and the row step is always
        // 8 even for a rectangle. Texture pixel (4, 3) is x 2 of the rectangle lock and gets
        // 0xFF000002; in a whole lock, pixel (3, 2) gets 0xFF000013.
        if (!(c.flags & D3DLOCK_READONLY))
            for (LONG y = 0; y < rows; ++y)
                for (LONG x = 0; x < cols; ++x)
                    static_cast<DWORD*>(static_cast<void*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch))[x] =
                        0xFF000000u | static_cast<DWORD>(y * 8 + x);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
        const std::vector<DWORD> px = pixels(t);
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x) {
                // Zero stays the expected value wherever the case wrote nothing, including the
                // pixels around a rectangle that was locked with discard.
                DWORD want = 0;
                if (c.flags & D3DLOCK_READONLY)
                    want = 0;
                else if (!c.rect)
                    want = 0xFF000000u | static_cast<DWORD>(y * 8 + x);
                else if (y == r.top && x >= r.left && x < r.right)
                    want = 0xFF000000u | static_cast<DWORD>(x - r.left);
                EXPECT_EQ(px[y * 8 + x], want) << x << ", " << y;
            }
        t->Release();
    }
}

// Fills a dynamic vertex buffer in two locks and draws from it through a managed index buffer, so
// a correct quad proves that the second lock kept the vertices of the first.
TEST(D3D9Resources, BufferLocksDiscardAndNoOverwrite) {
    TestDevice dev;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                      &vb, nullptr),
              D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 5 * sizeof(TLVertex), &p, D3DLOCK_DISCARD), D3DERR_INVALIDCALL) << "past the end";
    // First quad half with discard, the rest appended with no-overwrite.
    TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                     {3.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                     {-0.5f, 3.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                     {3.5f, 3.5f, 0.5f, 1, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(vb->Lock(0, 2 * sizeof(TLVertex), &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
    std::memcpy(p, q, 2 * sizeof(TLVertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // No-overwrite promises to leave alone what is already in the buffer. A second discard here
    // would let go of the first two vertices, and the quad would be drawn from undefined data.
    ASSERT_EQ(vb->Lock(2 * sizeof(TLVertex), 2 * sizeof(TLVertex), &p, D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK),
              D3D_OK);
    std::memcpy(p, q + 2, 2 * sizeof(TLVertex));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    WORD* idx = nullptr;
    // Offset 0 with size 0 locks the whole buffer, here 12 bytes for six 16-bit indices.
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    // Indices relative to base vertex -1: vertices 0..3 are written 1..4.
    const WORD indices[6] = {1, 2, 3, 2, 4, 3};
    std::memcpy(idx, indices, sizeof(indices));
    ib->Unlock();
    dev->SetFVF(kTLVertexFvf);
    dev->SetStreamSource(0, vb, 0, sizeof(TLVertex));
    dev->SetIndices(ib);
    // Takes the colour from the diffuse argument alone, so no texture has to be bound for the
    // draw.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The base is added to each index: 1, 2, 3 fetch vertices 0, 1, 2 and 2, 4, 3 fetch 1, 3, 2,
    // the two halves of the quad.
    ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -1, 0, 4, 0, 2), D3D_OK);
    EXPECT_EQ(dev.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(dev.Pixel(3, 3), 0xFFFF0000u);
    // The quad ends at 3.5, so pixel 4 keeps the zero from the clear made when the device was set
    // up.
    EXPECT_EQ(dev.Pixel(4, 4), 0u);
    // Two triangles starting at index 2 need indices 2 to 7, but the buffer holds six.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 4, 2, 2), D3DERR_INVALIDCALL)
        << "indices past the buffer";
    // With base 3 even the smallest index, 1, asks for vertex 4, while the buffer ends at vertex
    // 3.
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 3, 0, 4, 0, 2), D3DERR_INVALIDCALL)
        << "vertices past the buffer";
    // The device holds references to bound buffers, so they are unbound before the test gives up
    // its own.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

// One DXT1 block: colour 0 red, colour 1 blue, row r uses index r.
TEST(D3D9Resources, CompressedTexturesSample) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Colour 0 is larger than colour 1 as a 16-bit number, 0xF800 against 0x001F, and that order
    // selects the mode with two blended colours. Swapping them would turn index 3 into transparent
    // black.
    const BYTE block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    std::memcpy(lr.pBits, block, 8);
    t->UnlockRect(0);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Pixel centres lie on whole coordinates in Direct3D 9, so edges at -0.5 and 3.5 cover pixels
    // 0 to 3 exactly and map one texel to one pixel.
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    // 4-colour block: red, blue, (2 red + blue) / 3, (red + 2 blue) / 3.
    const DWORD rows[4] = {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA};
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(dev.Pixel(2, y), rows[y]) << "row " << y;
    dev->SetTexture(0, nullptr);
    t->Release();

    // DXT5 alpha: a0 = 255, a1 = 0, every index 2: (6 * 255 + 0) / 7 = 218.
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    t->LockRect(0, &lr, nullptr, 0);
    BYTE b5[16] = {0xFF, 0x00, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(lr.pBits, b5, 16);
    t->UnlockRect(0);
    dev->SetTexture(0, t);
    dev.Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF);
    // Alpha 218 is 0xDA. Both colour endpoints are the same red, so only the alpha half of the
    // block is under test, and the stage states set for the DXT1 draw still apply.
    EXPECT_EQ(dev.Pixel(1, 1), 0xDAFF0000u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST(D3D9Resources, PalettisedTexturesSampleThePaletteWithAlpha) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 1, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    // Descending indices make pixel x show palette entry 3 - x, so a lookup that ignored the texel
    // value would be caught.
    const BYTE idx[4] = {3, 2, 1, 0};
    std::memcpy(lr.pBits, idx, 4);
    t->UnlockRect(0);
    PALETTEENTRY pal[256] = {};
    // PALETTEENTRY runs red, green, blue, flags, and the flags byte serves as alpha: this entry
    // must come out as 0xFF102030.
    pal[0] = {0x10, 0x20, 0x30, 0xFF};
    pal[1] = {0xFF, 0x00, 0x00, 0x80};
    pal[2] = {0x00, 0xFF, 0x00, 0x40};
    pal[3] = {0x00, 0x00, 0xFF, 0x00};
    PALETTEENTRY other[256] = {};
    for (auto& e : other)
        e = {0x77, 0x77, 0x77, 0xFF};
    ASSERT_EQ(dev->SetPaletteEntries(5, pal), D3D_OK);
    ASSERT_EQ(dev->SetPaletteEntries(6, other), D3D_OK);
    // Selecting a palette number that was never filled is an error, not a fallback to some default
    // palette.
    EXPECT_EQ(dev->SetCurrentTexturePalette(9), D3DERR_INVALIDCALL) << "never set";
    ASSERT_EQ(dev->SetCurrentTexturePalette(5), D3D_OK);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev.Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
    // Entry 3 has alpha 0 and its blue still arrives, because alpha blending is off and the
    // sampled value is written as it is.
    EXPECT_EQ(dev.Pixel(0, 0), 0x000000FFu);
    EXPECT_EQ(dev.Pixel(1, 0), 0x4000FF00u);
    EXPECT_EQ(dev.Pixel(2, 0), 0x80FF0000u);
    EXPECT_EQ(dev.Pixel(3, 0), 0xFF102030u);
    // Another palette number changes what the same texture shows.
    dev->SetCurrentTexturePalette(6);
    dev.Quad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(0, 0), 0xFF777777u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

// Draws six small quads side by side, each with one constant direction, and expects the colour of
// the face that direction points to.
TEST(D3D9Resources, CubeTextureFacesSampleByDirection) {
    TestDevice dev;
    const DWORD colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    IDirect3DCubeTexture9* cube = dev.SolidCubeTexture(colors);
    ASSERT_NE(cube, nullptr);
    dev->SetTexture(0, cube);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    struct V {
        float x, y, z, rhw;
        // Three coordinates per vertex, matching D3DFVF_TEXCOORDSIZE3(0) below. Field order and
        // FVF must agree, since the draw passes raw memory and a stride.
        float u, v, w;
    };
    // The component with the largest magnitude picks the face. The order +X, -X, +Y, -Y, +Z, -Z
    // follows the D3DCUBEMAP_FACES values, so the row number is also the index into colors; the
    // small components keep the directions off the exact axes.
    const float dirs[6][3] = {{1, 0.1f, 0.2f},  {-1, 0.1f, 0.2f}, {0.1f, 1, 0.2f},
                              {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    for (int f = 0; f < 6; ++f) {
        const float* d = dirs[f];
        // Two pixels of width per face: face 3 spans 5.5 to 7.5, covers pixels 6 and 7, and is
        // checked at pixel 6.
        float x0 = static_cast<float>(f * 2) - 0.5f;
        V q[4] = {{x0, -0.5f, 0.5f, 1, d[0], d[1], d[2]},
                  {x0 + 2, -0.5f, 0.5f, 1, d[0], d[1], d[2]},
                  {x0, 1.5f, 0.5f, 1, d[0], d[1], d[2]},
                  {x0 + 2, 1.5f, 0.5f, 1, d[0], d[1], d[2]}};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
        EXPECT_EQ(dev.Pixel(f * 2, 0), colors[f]) << "face " << f;
    }
    dev->SetTexture(0, nullptr);
    cube->Release();
}

TEST(D3D9Resources, AutoGeneratedMipmapsFollowTheTopLevel) {
    TestDevice dev;
    IDirect3DTexture9* t = nullptr;
    // Dynamic usage is what lets a default-pool texture be locked below.
    ASSERT_EQ(dev->CreateTexture(4, 4, 0, D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &t, nullptr),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 1u) << "only the top level is visible";
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Alternating by flat index gives black and white columns, since the width is even. Each 2 x 2
    // group then holds two of each, so level 1 is already the even grey that level 2 repeats:
    // 127.5, expected as 0x80.
    for (int i = 0; i < 16; ++i)
        static_cast<DWORD*>(lr.pBits)[i] = (i % 2) ? 0xFFFFFFFF : 0xFF000000;
    t->UnlockRect(0);
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The mip filter is off by default and would keep sampling at the top level, where a single
    // texel is pure black or white.
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // One pixel for the whole 4 x 4: level 2, the average of black and white.
    dev.Quad(-0.5f, -0.5f, 0.5f, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(dev.Pixel(0, 0), 0xFF808080u);
    dev->SetTexture(0, nullptr);
    t->Release();
}

}  // namespace

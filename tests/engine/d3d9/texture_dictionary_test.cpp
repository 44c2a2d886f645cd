/*
 * Checks that texture dictionaries survive the trip through a byte stream and that damaged ones
 * are turned away. Streams come from two sources: TxdWrite serialises textures built by
 * MakeTexture, while TxdFromBodies joins bodies that NativeBodyBytes makes from hand-filled
 * descriptions. Both go through TxdRead, and the result is compared by name, state and the pixels
 * that LevelBytes copies out under lock. The tests share the engine's error state, its list of
 * dictionaries and the current dictionary, so the failure tests record these before a read and
 * compare them afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/txd_writer.h"
#include "support/engine_error.h"

namespace {

// The driver started with the texture module in the engine's table.
class TextureDictionary : public DriverTest {
protected:
    // The texture module has to be registered before the engine starts, because the start works
    // from the table of registered modules. A failed ASSERT here leaves SetUp at once; GoogleTest
    // then skips the test body but still runs TearDown. The last call discards whatever error
    // start-up left, so that a test's own error checks do not pick it up.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(RwTextureModuleRegister());
        ASSERT_TRUE(DriverEngineStart(nullptr));
        TakeError();
    }
    // Undoes SetUp in reverse: the engine stops while the texture module is still registered, then
    // the module leaves the table, and the base fixture goes last.
    void TearDown() override {
        DriverEngineStop();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
        DriverTest::TearDown();
    }
};

// Counts by walking the engine's list with a callback. The lambda captures nothing, so it converts
// to the plain function pointer the walk takes, and the counter travels through the data pointer
// instead. Handing the dictionary back asks the walk to go on. Tests compare counts before and
// after a read to find a dictionary left behind.
int CountDictionaries() {
    int n = 0;
    RwTexDictionaryForAllDictionaries(
        [](RwTexDictionary* d, void* data) -> RwTexDictionary* {
            ++*static_cast<int*>(data);
            return d;
        },
        &n);
    return n;
}

// Collects the textures in the order of the dictionary's own walk, which is not file order: a
// texture read later comes out earlier. The pointers are borrowed and stop being valid once the
// dictionary is destroyed.
std::vector<RwTexture*> Textures(RwTexDictionary* dict) {
    std::vector<RwTexture*> out;
    RwTexDictionaryForAllTextures(
        dict,
        [](RwTexture* t, void* data) -> RwTexture* {
            static_cast<std::vector<RwTexture*>*>(data)->push_back(t);
            return t;
        },
        &out);
    return out;
}

// Every byte of every level (and face) of a raster, as locked.
std::vector<RwUInt8> LevelBytes(RwRaster* raster) {
    // Bytes are gathered face by face and, within a face, level by level, which is the order the
    // cube test relies on when it joins its stored faces. A level that cannot be locked makes the
    // whole result empty.
    std::vector<RwUInt8> out;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    const int faces = RwD3D9RasterIsCubeMap(raster) ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        // The upper four bits of cube choose the face that the next lock works on, and the lower
        // four are kept as they are. Face 3, for example, gives 0x30 combined with the old low
        // bits.
        ext->cube = (RwUInt8)((ext->cube & 0x0F) | face << 4);
        for (int level = 0; level < RwRasterGetNumLevels(raster); ++level) {
            RwUInt8* p = RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKREAD);
            if (p == nullptr) return {};
            // Stride and height are read while the lock is held, since they then describe the
            // locked level and not level 0. The product suits formats with one row of bytes per
            // row of pixels; the DXT1 test takes its sizes from the stored level data instead.
            out.insert(out.end(), p, p + raster->stride * raster->height);
            RwRasterUnlock(raster);
        }
    }
    // Puts the selection back to face 0, so that later locks of this raster do not land on the
    // last face visited.
    ext->cube &= 0x0F;
    return out;
}

// A texture of the given format with distinct bytes in every level and palette entry.
RwTexture* MakeTexture(const char* name, const char* mask, RwInt32 format, RwInt32 size, RwUInt8 filter,
                       RwUInt8 addressing) {
    // The pixel format and the mipmap and palette bits travel in the same flags word as the raster
    // type, so a caller picks all of them through format. A null raster is passed on as a null
    // texture, which the calling test asserts against.
    RwRaster* raster = RwRasterCreate(size, size, 0, rwRASTERTYPETEXTURE | format);
    if (raster == nullptr) return nullptr;
    for (int level = 0; level < RwRasterGetNumLevels(raster); ++level) {
        RwUInt8* p = RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKWRITE);
        // The factor 7 makes neighbouring bytes differ and 31 shifts the pattern from level to
        // level, so swapped or shifted levels show up. Before format is added, byte 2 of level 0
        // is 14 and byte 2 of level 1 is 45; the sum is cut to eight bits.
        for (int i = 0; i < raster->stride * raster->height; ++i)
            p[i] = (RwUInt8)(i * 7 + level * 31 + format);
        RwRasterUnlock(raster);
    }
    if (format & rwRASTERFORMATPAL8) {
        RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
        // A palette is 256 entries of four bytes, hence 1024. The values wrap at eight bits: byte
        // 0 is 1, byte 50 is 251 and byte 51 is 0.
        for (int i = 0; i < 1024; ++i)
            palette[i] = (RwUInt8)(i * 5 + 1);
        RwRasterUnlockPalette(raster);
    }
    // From here the raster belongs with the texture, and callers release the two together through
    // RwTextureDestroy.
    RwTexture* t = RwTextureCreate(raster);
    RwTextureSetName(t, name);
    RwTextureSetMaskName(t, mask);
    RwTextureSetFilterMode(t, filter);
    // One byte holds both addressing modes, four bits each, so it is stored whole instead of being
    // set one direction at a time.
    t->addressing = addressing;
    return t;
}

// Gives a repeatable pattern that wraps at eight bits: Filled(3, 9) is 9, 22, 35. Since 13 is odd,
// a value first repeats after 256 bytes, and a different seed changes the byte at each position,
// so a test can tell two buffers apart from their first byte.
std::vector<RwUInt8> Filled(size_t n, RwUInt8 seed) {
    std::vector<RwUInt8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (RwUInt8)(seed + i * 13);
    return v;
}

// A 256 x 256 DXT1 body with its nine levels.
NativeBodyDesc Dxt1Body(const std::string& name) {
    NativeBodyDesc s;
    s.name = name;
    // The low byte is the filter mode and the byte above it the addressing pair. The assembled
    // dictionary test expects them back as linear filtering with linear mip levels and as
    // clamping.
    s.filterAddressing = 0x3306;
    s.format = rwRASTERFORMATMIPMAP;
    s.d3dFormat = D3DFMT_DXT1;
    s.width = s.height = 256;
    s.depth = 4;
    s.levels = 9;
    // This bit marks the body as block-compressed. A later test leaves it out on purpose while
    // keeping the DXT1 format.
    s.flags = 0x08;
    for (int level = 0; level < 9; ++level) {
        // DXT1 stores blocks of 4 x 4 pixels in 8 bytes. Level 0 has 64 blocks a row, so its pitch
        // is 512 and its size 512 x 64 = 32768 bytes. At level 7 the side is 2 and 2 / 4 is 0; the
        // lower limit of one block keeps that level, and the 1 x 1 level after it, at 8 bytes.
        const int side = 256 >> level;
        const size_t pitch = (size_t)std::max(1, side / 4) * 8;
        s.levelData.push_back(Filled(pitch * std::max(1, side / 4), (RwUInt8)level));
    }
    return s;
}

}  // namespace

TEST_F(TextureDictionary, WrittenDictionaryReadsBackTextureForTexture) {
    // The rows mix mipmapped and single-level rasters, textures with and without a mask, and
    // palettised, luminance and plain colour formats. Several addressing bytes have unequal
    // halves, such as 0x21, so that exchanging the two directions on one side of the trip would be
    // noticed.
    struct Case {
        const char* name;
        const char* mask;
        RwInt32 format;
        RwInt32 size;
        RwUInt8 filter;
        RwUInt8 addressing;
    } cases[] = {
        {"bricks", "bricksA", rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 16, rwFILTERLINEARMIPLINEAR, 0x21},
        {"grass", "", rwRASTERFORMAT565, 8, rwFILTERLINEAR, 0x33},
        {"glass", "glassmask", rwRASTERFORMAT4444 | rwRASTERFORMATMIPMAP, 8, rwFILTERPOINTMIPPOINT, 0x42},
        {"sky", "", rwRASTERFORMATPAL8 | rwRASTERFORMAT8888, 16, rwFILTERPOINT, 0x11},
        {"lum", "", rwRASTERFORMATLUM8, 4, rwFILTERNONE, 0x14},
        {"rgb", "", rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP, 32, rwFILTERLINEARMIPPOINT, 0x11},
    };
    std::vector<RwTexture*> written;
    for (const Case& s : cases) {
        RwTexture* t = MakeTexture(s.name, s.mask, s.format, s.size, s.filter, s.addressing);
        ASSERT_NE(t, nullptr) << s.name;
        written.push_back(t);
    }
    const std::vector<RwUInt8> bytes = TxdWrite(written);
    WriteFuzzSeed("txd_read", "written.txd", bytes);

    RwTexDictionary* dict = TxdRead(bytes);
    ASSERT_NE(dict, nullptr);
    EXPECT_NE(RwTexDictionaryGetCurrent(), dict) << "reading does not make the dictionary current";
    const std::vector<RwTexture*> read = Textures(dict);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        RwTexture* w = written[i];
        // With six textures, written[0] is matched with read[5] and written[5] with read[0].
        RwTexture* r = read[written.size() - 1 - i];  // later textures sit first
        SCOPED_TRACE(RwTextureGetName(w));
        EXPECT_STREQ(RwTextureGetName(r), RwTextureGetName(w));
        EXPECT_STREQ(RwTextureGetMaskName(r), RwTextureGetMaskName(w));
        EXPECT_EQ(r->filterMode, w->filterMode);
        EXPECT_EQ(r->addressing, w->addressing);
        EXPECT_EQ(RwRasterGetFormat(r->raster), RwRasterGetFormat(w->raster));
        EXPECT_EQ(RwD3D9RasterGetExtension(r->raster)->format, RwD3D9RasterGetExtension(w->raster)->format);
        EXPECT_EQ(RwRasterGetNumLevels(r->raster), RwRasterGetNumLevels(w->raster));
        EXPECT_EQ(LevelBytes(r->raster), LevelBytes(w->raster));
        // LevelBytes returns palette indices for such a raster, not colours, so the 1024 palette
        // bytes need a comparison of their own.
        if (RwRasterGetFormat(w->raster) & rwRASTERFORMATPAL8) {
            std::vector<RwUInt8> a(RwRasterLockPalette(w->raster, rwRASTERLOCKREAD),
                                   RwRasterLockPalette(w->raster, rwRASTERLOCKREAD) + 1024);
            RwRasterUnlockPalette(w->raster);
            const RwUInt8* b = RwRasterLockPalette(r->raster, rwRASTERLOCKREAD);
            EXPECT_EQ(std::memcmp(a.data(), b, 1024), 0);
            RwRasterUnlockPalette(r->raster);
        }
    }
    // Written again, the read textures give the same bytes.
    std::vector<RwTexture*> again(read.rbegin(), read.rend());
    // The read list was reversed to bring back the order of writing, because equal bytes need
    // equal order as well as equal content. The dictionary must still exist here, as these
    // pointers refer to its textures.
    EXPECT_EQ(TxdWrite(again), bytes);
    // The textures that were read go with their dictionary. Those in written were made by the test
    // and are destroyed one at a time.
    RwTexDictionaryDestroy(dict);
    for (RwTexture* t : written)
        RwTextureDestroy(t);
}

TEST_F(TextureDictionary, DictionaryAssembledByteByByte) {
    // A DXT1 texture with its full chain, a PAL8 texture, a cube of 8888 faces, and a
    // second "wall" after the first: the later one in the file is found.
    NativeBodyDesc dxt = Dxt1Body("Dxt");
    NativeBodyDesc pal;
    pal.name = "wall";
    pal.mask = "wallA";
    pal.format = rwRASTERFORMATPAL8 | rwRASTERFORMAT8888;
    pal.d3dFormat = D3DFMT_P8;
    pal.width = 8;
    pal.height = 2;
    pal.depth = 8;
    pal.flags = 0x01;
    pal.palette = Filled(1024, 3);
    pal.levelData = {Filled(16, 9)};
    // Each face is 2 x 2 pixels of four bytes, 16 bytes in all. The seeds run 0, 40, up to 200, so
    // no two faces begin with the same byte and a mixed-up face order is caught.
    NativeBodyDesc cube;
    cube.name = "env";
    cube.format = rwRASTERFORMAT8888;
    cube.d3dFormat = D3DFMT_A8R8G8B8;
    cube.width = cube.height = 2;
    cube.flags = 0x03;
    for (int face = 0; face < 6; ++face)
        cube.levelData.push_back(Filled(16, (RwUInt8)(face * 40)));
    // Copies the size and palette of the first wall and changes the pixels and the case of the
    // name. Finding it under "wall" therefore shows both that lookup ignores case and that the
    // later body wins.
    NativeBodyDesc later = pal;
    later.name = "WALL";
    later.levelData = {Filled(16, 77)};

    const std::vector<std::vector<RwUInt8>> bodies = {NativeBodyBytes(dxt), NativeBodyBytes(pal), NativeBodyBytes(cube),
                                                      NativeBodyBytes(later)};
    const std::vector<RwUInt8> bytes = TxdFromBodies(bodies);
    WriteFuzzSeed("txd_read", "assembled.txd", bytes);
    RwTexDictionary* dict = TxdRead(bytes);
    ASSERT_NE(dict, nullptr);

    RwTexture* d = RwTexDictionaryFindNamedTexture(dict, "dxt");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->filterMode, rwFILTERLINEARMIPLINEAR);
    EXPECT_EQ(RwTextureGetAddressingU(d), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwRasterGetNumLevels(d->raster), 9);
    EXPECT_EQ(RwD3D9RasterGetExtension(d->raster)->format, D3DFMT_DXT1);
    // Level byte counts are pitch x rows of blocks: 64 x 64 for level 0, 8 for the last two.
    for (int level : {0, 7, 8}) {
        ASSERT_NE(RwRasterLock(d->raster, (RwUInt8)level, rwRASTERLOCKREAD), nullptr);
        EXPECT_EQ(std::vector<RwUInt8>(d->raster->cpPixels, d->raster->cpPixels + dxt.levelData[level].size()),
                  dxt.levelData[level])
            << level;
        RwRasterUnlock(d->raster);
    }

    RwTexture* wall = RwTexDictionaryFindNamedTexture(dict, "wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_STREQ(RwTextureGetName(wall), "WALL");
    ASSERT_NE(RwRasterLock(wall->raster, 0, rwRASTERLOCKREAD), nullptr);
    // The first byte tells the two walls apart: 77 for the later one, 9 for the earlier.
    EXPECT_EQ(wall->raster->cpPixels[0], later.levelData[0][0]);
    RwRasterUnlock(wall->raster);
    const RwUInt8* palette = RwRasterLockPalette(wall->raster, rwRASTERLOCKREAD);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(std::vector<RwUInt8>(palette, palette + 1024), pal.palette);
    RwRasterUnlockPalette(wall->raster);

    RwTexture* env = RwTexDictionaryFindNamedTexture(dict, "env");
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(RwD3D9RasterIsCubeMap(env->raster));
    std::vector<RwUInt8> faces;
    for (const auto& f : cube.levelData)
        faces.insert(faces.end(), f.begin(), f.end());
    EXPECT_EQ(LevelBytes(env->raster), faces);

    // The engine's writer gives the assembled bodies back byte for byte.
    const std::vector<RwTexture*> inFileOrder = {d, RwTexDictionaryFindNamedTexture(dict, "env")};
    for (size_t i = 0; i < inFileOrder.size(); ++i) {
        // Calls the native texture writer through the engine's table of standard functions, so
        // that a bare body comes out without the dictionary chunks around it. Index 1 of
        // inFileOrder is the cube, which was the third body in the file; hence bodies[2].
        const auto body = Written(
            [&](RwStream* s) { RwEngineInstance->stdFunc[rwSTANDARDNATIVETEXTUREWRITE](s, inFileOrder[i], 0); });
        EXPECT_EQ(body, i == 0 ? bodies[0] : bodies[2]) << i;
    }
    RwTexDictionaryDestroy(dict);
}

TEST_F(TextureDictionary, DeviceIdsDecideWhoReadsTheDictionary) {
    NativeBodyDesc s;
    s.format = rwRASTERFORMAT8888;
    s.d3dFormat = D3DFMT_A8R8G8B8;
    // Fields left unset keep the description's defaults, which the sizes in these tests take to be
    // a 4 x 4 texture of 32 bits named "tex": 4 x 4 x 4 = 64 bytes.
    s.levelData = {Filled(64, 1)};
    struct Case {
        RwUInt16 id;
        bool read;
    } cases[] = {{0, true}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        const int before = CountDictionaries();
        RwTexDictionary* dict = TxdRead(TxdFromBodies({NativeBodyBytes(s)}, c.id));
        EXPECT_EQ(dict != nullptr, c.read) << c.id;
        if (dict) RwTexDictionaryDestroy(dict);
        // A dictionary meant for another device comes back as null without an error being
        // recorded, so a caller cannot tell this refusal from the error code.
        EXPECT_EQ(TakeError().errorCode, rwERRORNONE) << c.id;
        EXPECT_EQ(CountDictionaries(), before);
    }
}

// A level stored shorter than its surface reads as zeros past its data, even where
// the memory last held another texture's pixels.
TEST_F(TextureDictionary, ShortLevelDataIsFollowedByZeros) {
    NativeBodyDesc s;
    s.format = rwRASTERFORMAT8888;
    s.d3dFormat = D3DFMT_A8R8G8B8;
    // Fills a texture of the same size with 0xAB and frees it, so that memory handed out again
    // holds bytes other than zero. Without this step the zero tail could appear by luck.
    s.levelData = {std::vector<RwUInt8>(64, 0xAB)};
    RwTexDictionary* dirty = TxdRead(TxdFromBodies({NativeBodyBytes(s)}));
    ASSERT_NE(dirty, nullptr);
    RwTexDictionaryDestroy(dirty);

    s.levelData = {Filled(20, 7)};
    RwTexDictionary* dict = TxdRead(TxdFromBodies({NativeBodyBytes(s)}));
    ASSERT_NE(dict, nullptr);
    RwTexture* t = RwTexDictionaryFindNamedTexture(dict, "tex");
    ASSERT_NE(t, nullptr);
    const RwUInt8* pixels = RwRasterLock(t->raster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const std::vector<RwUInt8> level(pixels, pixels + 64);
    RwRasterUnlock(t->raster);
    std::vector<RwUInt8> want = Filled(20, 7);
    // The expected level is the 20 stored bytes followed by 44 zeros.
    want.resize(64, 0);
    EXPECT_EQ(level, want);
    RwTexDictionaryDestroy(dict);
}

// A block-compressed device format in a body whose flags do not say it is compressed: the
// level is sized by the device texture's own format, so nothing is written past it.
TEST_F(TextureDictionary, CompressedFormatWithoutItsFlagStaysInsideTheLevel) {
    NativeBodyDesc s;
    s.format = 0;
    s.d3dFormat = D3DFMT_DXT1;
    s.depth = 4;
    s.width = s.height = 8;
    // A DXT1 level 8 pixels wide has a pitch of 16 bytes and two rows of blocks, 32 bytes in all.
    // Counting the 8 pixel rows at that pitch would give 128 and run past the surface.
    s.levelData = {Filled(32, 1)};  // 2 x 2 blocks of 8 bytes
    RwTexDictionary* dict = TxdRead(TxdFromBodies({NativeBodyBytes(s)}));
    ASSERT_NE(dict, nullptr);
    RwTexture* t = RwTexDictionaryFindNamedTexture(dict, "tex");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RwTextureGetRaster(t)->width, 8);
    RwTexDictionaryDestroy(dict);
    // The same body as a camera texture, whose levels go through the raster's lock: read or
    // refused, it stays inside its levels too.
    s.type = 5;
    if (RwTexDictionary* camera = TxdRead(TxdFromBodies({NativeBodyBytes(s)}))) RwTexDictionaryDestroy(camera);
    TakeError();
}

// A body whose raster format names no engine pixel format is made for its Direct3D
// format by the raster extension's rules and keeps the pixel format those give it.
// Luminance formats read back their levels; a depth format (a depth-stencil texture,
// which cannot be locked) passes over its stored levels, in step with the next body.
TEST_F(TextureDictionary, BodiesWithoutAnEnginePixelFormatKeepTheirDirect3DFormat) {
    struct Case {
        D3DFORMAT format;
        RwUInt8 depth;
        RwUInt32 rasterFormat;  // the body's raster format word
    } cases[] = {{D3DFMT_L8, 8, 0},
                 {D3DFMT_A8L8, 16, 0},
                 {D3DFMT_D16, 16, 0},
                 {D3DFMT_D16, 16, rwRASTERFORMAT16},
                 {D3DFMT_D24S8, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ", raster format " + std::to_string(c.rasterFormat));
        NativeBodyDesc s;
        s.format = c.rasterFormat;
        s.d3dFormat = c.format;
        s.depth = c.depth;
        // Sixteen pixels at the case's depth: 16 bytes for 8 bits, 32 for 16 and 64 for 32.
        s.levelData = {Filled((size_t)4 * 4 * c.depth / 8, 5)};
        NativeBodyDesc next;
        next.name = "next";
        next.format = rwRASTERFORMAT8888;
        next.d3dFormat = D3DFMT_A8R8G8B8;
        // This body comes back intact only if the reader consumed exactly the stored length of the
        // one before it, which matters most where that level was passed over.
        next.levelData = {Filled(64, 9)};
        RwTexDictionary* dict = TxdRead(TxdFromBodies({NativeBodyBytes(s), NativeBodyBytes(next)}));
        ASSERT_NE(dict, nullptr);
        RwTexture* t = RwTexDictionaryFindNamedTexture(dict, "tex");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(RwD3D9RasterGetExtension(t->raster)->format, c.format);
        if (!RwD3D9FormatIsDepth(c.format)) {
            EXPECT_EQ(LevelBytes(t->raster), s.levelData[0]);
        }
        RwTexture* n = RwTexDictionaryFindNamedTexture(dict, "next");
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(LevelBytes(n->raster), next.levelData[0]);
        RwTexDictionaryDestroy(dict);
    }
}

TEST_F(TextureDictionary, BadDictionariesFailAndLeaveNothingBehind) {
    // A sound 4 x 4 texture with its full chain of 4, 2 and 1 pixels a side: 64, 16 and 4 bytes.
    // The cases below start from a fresh copy of it, so their changes do not add up.
    NativeBodyDesc good;
    good.format = rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP;
    good.d3dFormat = D3DFMT_A8R8G8B8;
    good.levels = 3;
    good.levelData = {Filled(64, 1), Filled(16, 2), Filled(4, 3)};
    struct Case {
        const char* what;
        void (*change)(NativeBodyDesc&);
    } cases[] = {
        {"platform 8", [](NativeBodyDesc& s) { s.platform = 8; }},
        {"zero width", [](NativeBodyDesc& s) { s.width = 0; }},
        {"huge size", [](NativeBodyDesc& s) { s.width = s.height = 65535; }},
        {"levels past the size",
         [](NativeBodyDesc& s) {
             // A 4 x 4 texture has three levels at most. Data is supplied for the two extra ones,
             // so the stream itself stays complete and the level count is what is wrong.
             s.levels = 5;
             s.levelData.push_back(Filled(4, 4));
             s.levelData.push_back(Filled(4, 5));
         }},
        {"level larger than its surface", [](NativeBodyDesc& s) { s.levelData[1] = Filled(17, 2); }},
        {"format word against D3D format", [](NativeBodyDesc& s) { s.d3dFormat = D3DFMT_R5G6B5; }},
        {"PAL4",
         [](NativeBodyDesc& s) {
             s.format = rwRASTERFORMATPAL4 | rwRASTERFORMAT8888;
             s.depth = 4;
         }},
        {"unknown compressed format",
         [](NativeBodyDesc& s) {
             s.format = 0;
             s.d3dFormat = 0x31545858;
             s.flags = 0x08;
         }},
        {"compressed code with its top bit set",
         [](NativeBodyDesc& s) {
             s.format = 0;
             // The low three bytes equal those of D3DFMT_DXT1, and only the top byte differs.
             // Taken as a signed 32-bit number this code is negative.
             s.d3dFormat = 0xFF545844;
             s.flags = 0x08;
         }},
        {"camera raster type", [](NativeBodyDesc& s) { s.type = 2; }},
        {"raster type with stray bits", [](NativeBodyDesc& s) { s.type = 0x9C; }},
        {"device-made levels on a device without them", [](NativeBodyDesc& s) { s.flags = 0x04; }},
        {"palette missing",
         [](NativeBodyDesc& s) {
             s.format = rwRASTERFORMATPAL8 | rwRASTERFORMAT888;
             s.d3dFormat = D3DFMT_P8;
             s.depth = 8;
         }},
    };
    // A failed read must return null, leave the number of dictionaries as it was and not touch the
    // current one. The error is dropped at the end so that it does not carry over into the next
    // case.
    auto check = [&](const std::vector<RwUInt8>& bytes, const std::string& what) {
        const int before = CountDictionaries();
        RwTexDictionary* current = RwTexDictionaryGetCurrent();
        EXPECT_EQ(TxdRead(bytes), nullptr) << what;
        EXPECT_EQ(CountDictionaries(), before) << what;
        EXPECT_EQ(RwTexDictionaryGetCurrent(), current) << what;
        TakeError();
    };
    for (const Case& c : cases) {
        NativeBodyDesc s = good;
        c.change(s);
        // A good texture first, so that a failure must also release what was read.
        check(TxdFromBodies({NativeBodyBytes(good), NativeBodyBytes(s)}), c.what);
    }
    // Every truncation of a good dictionary fails.
    const std::vector<RwUInt8> whole = TxdFromBodies({NativeBodyBytes(good), NativeBodyBytes(good)});
    // Cuts fall at 0, 7, 14 and so on, beginning with an empty stream and ending at least two
    // bytes short of the whole.
    for (size_t length = 0; length + 1 < whole.size(); length += 7)
        check(std::vector<RwUInt8>(whole.begin(), whole.begin() + length), "cut at " + std::to_string(length));
    // A chunk version outside the accepted range records the engine's error.
    std::vector<RwUInt8> old = whole;
    // Each chunk header is 12 bytes: type, length and library id. The struct chunk follows the
    // dictionary's own header, so its id starts at 12 + 8 = 20, and bytes 20 to 23 are replaced
    // with the lowest byte first.
    const RwUInt32 oldId = RwChunkLibraryIdPack(0x34000, 0);
    for (int i = 0; i < 4; ++i)
        old[12 + 8 + i] = (RwUInt8)(oldId >> (8 * i));  // library id of the struct chunk
    // Does not go through check, because check throws away the error code that has to be examined
    // here.
    const int before = CountDictionaries();
    EXPECT_EQ(TxdRead(old), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORBADVERSION);
    EXPECT_EQ(CountDictionaries(), before);
}

/*
 * Exercises the path from image files on disk to textures. WritePng puts small PNG files in a
 * temporary folder that SetUp has made the image path; RwTextureRead then looks a name up in the
 * current dictionary and, failing that, loads the files. Pixel reads the result back through a
 * lock and a conversion to a 32-bit image, so expected colours can be given as plain text whatever
 * the raster's format. The mipmapping switches, the callbacks and the current dictionary are
 * engine state that the tests change as they go.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "support/temp_tree.h"
#include "support/engine_error.h"

namespace {

// The driver with the texture module, PNG files and a temporary folder on the image path.
class TextureRead : public DriverTest {
protected:
    // The order matters: the engine has to run before the file system manager opens, the file
    // system must be registered before it becomes the default, and the PNG reader and the image
    // path must both be in place before a texture can be found by its bare name.
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(tree.ok());
        ASSERT_TRUE(RwTextureModuleRegister());
        ASSERT_TRUE(DriverEngineStart(nullptr));
        ASSERT_TRUE(RwFileSystemManagerOpen(4));
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerRegister(fs));
        RwFileSystemManagerSetDefault(fs);
        ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
        const std::string folder = WindowsPath(tree.Path(""));
        ASSERT_NE(RwImageSetPath(folder.c_str()), nullptr);
        TakeError();
    }
    // The file system manager closes while the engine is still running; the engine, the module and
    // the base fixture follow in reverse order of their start.
    void TearDown() override {
        RwFileSystemManagerClose();
        DriverEngineStop();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
        DriverTest::TearDown();
    }
    // Writes a PNG of one colour (alpha varies by column when striped).
    void WritePng(const std::string& name, RwInt32 w, RwInt32 h, RwRGBA colour, bool striped = false) {
        RwImage* image = RwImageCreate(w, h, 32);
        RwImageAllocatePixels(image);
        for (RwInt32 y = 0; y < h; ++y)
            for (RwInt32 x = 0; x < w; ++x) {
                RwRGBA c = colour;
                // Replaces red, green and blue and leaves alpha as given: even columns turn black
                // and odd ones white. Used as a mask, such a file makes column 0 transparent and
                // column 1 opaque.
                if (striped) c.red = c.green = c.blue = x % 2 ? 255 : 0;
                // Rows lie stride bytes apart, which may be more than the width needs, so the row
                // is found in bytes before the pointer is treated as pixels.
                reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = c;
            }
        EXPECT_NE(RwImageWritePNG(image, WindowsPath(tree.Path(name)).c_str()), nullptr) << name;
        RwImageDestroy(image);
    }
    TempTree tree;
};

// A level that cannot be locked reads as four zeros. The helper image is created after the lock
// because the raster's width and height then describe the locked level; level 2 of an 8 x 8
// texture gives a 2 x 2 image.
RwRGBA Pixel(RwRaster* raster, int level, int x, int y) {
    RwImage* image = nullptr;
    RwRGBA out = {0, 0, 0, 0};
    if (RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKREAD) == nullptr) return out;
    image = RwImageCreate(raster->width, raster->height, 32);
    RwImageAllocatePixels(image);
    RwImageSetFromRaster(image, raster);
    RwRasterUnlock(raster);
    out = reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x];
    RwImageDestroy(image);
    return out;
}

}  // namespace

TEST_F(TextureRead, ImageFileWithMaskBecomesATextureInTheCurrentDictionary) {
    WritePng("bark.png", 8, 8, {200, 100, 50, 255});
    WritePng("barkA.png", 8, 8, {0, 0, 0, 255}, true);  // black and white columns
    RwTexture* t = RwTextureRead("bark", "barkA");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(RwTextureGetName(t), "bark");
    EXPECT_STREQ(RwTextureGetMaskName(t), "barkA");
    EXPECT_EQ(RwTextureGetDictionary(t), RwTexDictionaryGetCurrent());
    EXPECT_EQ(RwRasterGetFormat(t->raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT8888)
        << "the mask gives the image alpha";
    EXPECT_EQ(Pixel(t->raster, 0, 0, 0).alpha, 0);
    EXPECT_EQ(Str(Pixel(t->raster, 0, 1, 0)), "200,100,50,255");

    // Found again: the same texture with one more reference, no file read.
    std::remove(tree.Path("bark.png").c_str());
    // The file is gone, so the answer can come only from the dictionary, and the capitals show
    // that the lookup ignores case. The lookup adds a reference, which the next destroy gives
    // back.
    EXPECT_EQ(RwTextureRead("BARK", "barkA"), t);
    EXPECT_EQ(RwTextureGetRefCount(t), 2);
    RwTextureDestroy(t);

    EXPECT_EQ(RwTextureRead("nothing", nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORTEXTURENOTFOUND);
}

TEST_F(TextureRead, MipLevelsComeFromOneFilePerLevel) {
    const RwRGBA colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    WritePng("tile.png", 8, 8, colours[0]);
    WritePng("tilem1.png", 4, 4, colours[1]);
    WritePng("tilem2.png", 8, 8, colours[2]);  // resampled to the level's 2 x 2
    WritePng("tilem3.png", 1, 1, colours[3]);
    // Mipmapping is on but automatic generation is off, so the levels come from files named after
    // the texture with "m" and the level number added. An 8 x 8 texture needs sides of 8, 4, 2 and
    // 1, hence four levels.
    RwTextureSetMipmapping(TRUE);
    RwTextureSetAutoMipmapping(FALSE);
    RwTexture* t = RwTextureRead("tile", nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(RwRasterGetNumLevels(t->raster), 4);
    EXPECT_TRUE(RwRasterGetFormat(t->raster) & rwRASTERFORMATMIPMAP);
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(Str(Pixel(t->raster, level, 0, 0)), Str(colours[level])) << level;
    RwTextureDestroy(t);

    // A missing level fails the whole texture.
    std::remove(tree.Path("tilem2.png").c_str());
    // With no current dictionary, the second read cannot be answered by a texture already loaded
    // and has to go to the files.
    RwTexDictionarySetCurrent(nullptr);
    EXPECT_EQ(RwTextureRead("tile", nullptr), nullptr);
}

TEST_F(TextureRead, AutomaticMipLevelsAreGeneratedFromLevelZero) {
    // A single colour stays the same under averaging, so the check on the last level does not
    // depend on the filter used to make it.
    WritePng("auto.png", 4, 4, {10, 20, 30, 255});
    RwTextureSetMipmapping(TRUE);
    RwTextureSetAutoMipmapping(TRUE);
    RwTexture* t = RwTextureRead("auto", nullptr);
    ASSERT_NE(t, nullptr);
    const RwInt32 mips = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    EXPECT_EQ(RwRasterGetFormat(t->raster) & mips, mips);
    const int levels = RwRasterGetNumLevels(t->raster);
    EXPECT_EQ(Str(Pixel(t->raster, levels - 1, 0, 0)), "10,20,30,255") << "the last level is made from level 0";
    RwTextureDestroy(t);
}

namespace {
// The callbacks are plain function pointers, so the lambdas cannot capture anything. The log and
// the previous callbacks live here instead, and each hook passes its call on to the one it
// replaced.
std::vector<std::string> g_log;
RwTextureCallBackFind g_find;
RwTextureCallBackRead g_read;
}  // namespace

TEST_F(TextureRead, ReadHookOrderFindThenRead) {
    g_log.clear();
    g_find = RwTextureGetFindCallBack();
    g_read = RwTextureGetReadCallBack();
    RwTextureSetFindCallBack([](const RwChar* name) {
        g_log.push_back(std::string("find ") + name);
        return g_find(name);
    });
    RwTextureSetReadCallBack([](const RwChar* name, const RwChar* mask) {
        g_log.push_back(std::string("read ") + name);
        return g_read(name, mask);
    });
    WritePng("stone.png", 2, 2, {1, 2, 3, 255});
    RwTexture* first = RwTextureRead("stone", nullptr);
    RwTexture* second = RwTextureRead("stone", nullptr);
    EXPECT_EQ(first, second);
    // The second read logs a find alone: the texture is already in the dictionary, so the read
    // callback is not reached.
    EXPECT_EQ(g_log, (std::vector<std::string>{"find stone", "read stone", "find stone"}));
    RwTextureDestroy(second);
}

TEST_F(TextureRead, PalettisedFilesStayPalettised) {
    RwImage* image = RwImageCreate(8, 8, 8);
    RwImageAllocatePixels(image);
    auto* palette = reinterpret_cast<RwRGBA*>(image->palette);
    // The pixels use indices 0 to 3 only. Pixel (3, 0) has index 3, so red is 3 x 60 = 180 and
    // green 255 - 180 = 75, the colour expected below.
    for (int i = 0; i < 256; ++i)
        palette[i] = {(RwUInt8)(i * 60), (RwUInt8)(255 - i * 60), 40, 255};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image->cpPixels[y * image->stride + x] = (RwUInt8)((x + y) % 4);
    ASSERT_NE(RwImageWritePNG(image, WindowsPath(tree.Path("pal.png")).c_str()), nullptr);
    RwImageDestroy(image);

    RwTexture* t = RwTextureRead("pal", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RwRasterGetFormat(t->raster) & (rwRASTERFORMATPAL8 | rwRASTERFORMATPIXELFORMATMASK),
              rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    EXPECT_EQ(Str(Pixel(t->raster, 0, 3, 0)), "180,75,40,255");
    RwTextureDestroy(t);

    // Resampled to another size, an 8-bit file comes back 8-bit with a new palette.
    RwInt32 w = 4, h = 4, d = 0, f = 0;
    // Width and height go in as the wanted 4 x 4, half the file's size. The image that comes back
    // belongs to the caller.
    RwImage* small = RwTextureReadImage("pal", nullptr, rwRASTERTYPETEXTURE, &w, &h, &d, &f);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->depth, 8);
    EXPECT_EQ(small->width, 4);
    EXPECT_NE(small->palette, nullptr);
    RwImageDestroy(small);
}

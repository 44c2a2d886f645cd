// BMP and PNG files: round trips through the engine's writers, hand-made files for
// the layouts the writers never produce, and damaged files that must fail cleanly.
// Running this test also writes the fuzz targets' seed corpora.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/rw_bmp.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "support/engine_error.h"
#include "support/fuzz_seed.h"
#include "support/image_fixture.h"

namespace {

// The tests write BMP and PNG files, read them back through the engine and compare pixels,
// palettes and depths. Files come from the engine's writers, from libpng, or byte by byte: Put16
// and Put32 append little-endian numbers, from which Bmp builds a whole file, and PngHeaderOnly
// makes a PNG with hardly any image data. Each test opens its own ImageFixtureEnv, which must be
// ok before any path is used, and destroys the images it holds. Many of the files are passed to
// Seed as well. The tests of damaged files also limit how far the process's peak memory may grow.
void Put16(std::string& s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
// Low half first, so the four bytes are little-endian: 54 becomes 36 00 00 00 in hex. A negative
// number cast to unsigned keeps its bit pattern, so a height of -1 is stored as FF FF FF FF.
void Put32(std::string& s, unsigned v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A BMP with a 40-byte info header; rows are given as stored (bottom-up, padded).
std::string Bmp(int width, int height, int bits, unsigned compression, const std::vector<unsigned>& palette,
                unsigned coloursUsed, const std::string& rows) {
    std::string s = "BM";
    // 14 bytes of file header, 40 of info header, then 4 for each palette entry. Sixteen entries
    // put the pixels at 54 + 64 = 118.
    const unsigned offset = 54 + 4 * (unsigned)palette.size();
    Put32(s, offset + (unsigned)rows.size());
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, (unsigned)width);
    Put32(s, (unsigned)height);
    Put16(s, 1);
    Put16(s, (unsigned)bits);
    Put32(s, compression);
    Put32(s, (unsigned)rows.size());
    Put32(s, 0);
    Put32(s, 0);
    // Given separately from the palette, so a test can make the two disagree. In this format 0
    // stands for the full count of the bit depth, 256 at 8 bits.
    Put32(s, coloursUsed);
    Put32(s, 0);
    // An entry written as 0xRRGGBB lands in the file as blue, green, red, 0, the order the format
    // wants.
    for (unsigned bgr : palette)
        Put32(s, bgr);
    return s + rows;
}

// Growth of the process's peak memory in MiB while f runs.
template <typename F>
long PeakGrowthMiB(F f) {
    // ru_maxrss is a high-water mark that never falls, so only growth beyond the earlier peak
    // shows; a call that stays below it gives 0. Linux counts it in KiB, hence the division by
    // 1024.
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    f();
    getrusage(RUSAGE_SELF, &after);
    return (after.ru_maxrss - before.ru_maxrss) / 1024;
}

// Saves the file also as a seed for the reader's fuzz target.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    WriteFuzzSeed(target, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Bmp, ThirtyTwoBitImageRoundTripsThroughTwentyFourBits) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwImage* image = MakeImage(3, 2, 32);
    // Pixel i sits in row i / 3, column i % 3, with rows placed by the stride. Pixel 4 is row 1,
    // column 1, with the bytes 160, 28, 196, 9. The alpha of 9 is there to be lost: reading 255
    // back shows it was not stored.
    for (int i = 0; i < 6; ++i)
        std::memcpy(image->cpPixels + (i / 3) * image->stride + 4 * (i % 3),
                    std::string{(char)(i * 40), (char)(i * 7), (char)(200 - i), 9}.data(), 4);
    ASSERT_EQ(RwImageWriteBMP(image, env.Path("rgb.bmp").c_str()), image);
    const std::string bytes = env.ReadFile("rgb.bmp");
    EXPECT_EQ(bytes.size(), 54u + 2 * 12) << "two rows of 9 bytes padded to 12";
    Seed("bmp_read", "rgb24.bmp", bytes);

    RwImage* back = RwImageReadBMP(env.Path("rgb.bmp").c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->depth, 32);
    // Only the three colour bytes are compared with the source; alpha is checked against 255 on
    // its own.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(std::memcmp(ImagePixel(back, x, y), ImagePixel(image, x, y), 3), 0) << x << "," << y;
            EXPECT_EQ(ImagePixel(back, x, y)[3], 255) << "no alpha in a 24-bit file";
        }
    RwImageDestroy(image);
    RwImageDestroy(back);
}

TEST(Bmp, FourBitWriteOfAnOddWidth) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwImage* image = MakeImage(3, 1, 4);
    // In memory a 4-bit image holds one index per byte. The writer packs two into each file byte,
    // so 1, 2, 3 become 0x12 and 0x30.
    image->cpPixels[0] = 1, image->cpPixels[1] = 2, image->cpPixels[2] = 3;
    // Entry 5 is red 5, green 10, blue 15 with alpha 0. The file must hold it as 0f 0a 05 ff, with
    // the order turned round and the last byte set to 255.
    for (int i = 0; i < 16; ++i)
        std::memcpy(image->palette + 4 * i, std::string{(char)i, (char)(i * 2), (char)(i * 3), 0}.data(), 4);
    ASSERT_NE(RwImageWriteBMP(image, env.Path("four.bmp").c_str()), nullptr);
    const std::string bytes = env.ReadFile("four.bmp");
    ASSERT_EQ(bytes.size(), 54u + 64 + 4) << "16 palette entries, one row of 2 data and 2 padding bytes";
    // Only the two low bytes of the size field are read, which is enough for 54 + 64 + 4 = 122.
    EXPECT_EQ((unsigned char)bytes[2] | ((unsigned char)bytes[3] << 8), bytes.size()) << "file size field";
    EXPECT_EQ(bytes.substr(54 + 64), std::string("\x12\x30\x00\x00", 4)) << "high nibble first, zero low nibble last";
    EXPECT_EQ(bytes.substr(54 + 4 * 5, 4), std::string("\x0f\x0a\x05\xff", 4)) << "palette as blue, green, red, 255";
    Seed("bmp_read", "pal4.bmp", bytes);
    RwImage* back = RwImageReadBMP(env.Path("four.bmp").c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->depth, 4);
    EXPECT_EQ(std::string((char*)back->cpPixels, 3), std::string("\x01\x02\x03", 3));
    RwImageDestroy(image);
    RwImageDestroy(back);
}

TEST(Bmp, HandMadeLayouts) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    // 8 bits with 16 colours used: the palette is 16 entries long.
    std::vector<unsigned> pal16;
    // Entry 15 is 0x0F0080, stored as 80 00 0f 00. Red and blue differ, so a reader that swapped
    // them would be caught.
    for (unsigned i = 0; i < 16; ++i)
        pal16.push_back(i << 16 | 0x80);
    env.WriteFile("pal8.bmp", Bmp(2, 1, 8, 0, pal16, 16, std::string("\x0f\x03\x00\x00", 4)));
    RwImage* pal8 = RwImageReadBMP(env.Path("pal8.bmp").c_str());
    ASSERT_NE(pal8, nullptr);
    EXPECT_EQ(pal8->depth, 8);
    EXPECT_EQ(pal8->cpPixels[0], 15);
    EXPECT_EQ(std::memcmp(pal8->palette + 4 * 15, "\x0f\x00\x80\xff", 4), 0) << "red from the third byte";

    // 1 bit: indices 0 and 1 in a 4-bit image, most significant bit first.
    env.WriteFile("mono.bmp", Bmp(3, 1, 1, 0, {0x000000, 0xFFFFFF}, 0, std::string("\xa0\x00\x00\x00", 4)));
    // The row byte 0xa0 is 1010 0000 in binary; its first three bits give the indices 1, 0, 1, and
    // the rest is padding.
    RwImage* mono = RwImageReadBMP(env.Path("mono.bmp").c_str());
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->depth, 4);
    EXPECT_EQ(std::string((char*)mono->cpPixels, 3), std::string("\x01\x00\x01", 3));

    // Run-length 8 bits, ending the bitmap in its third row of four.
    const std::string rle = std::string("\x02\x05\x00\x00", 4) + std::string("\x00\x03\x07\x08\x09\x00\x00\x00", 8) +
                            std::string("\x01\x06\x00\x01", 4);
    // The codes read: two cells of 5, end of row; three literal cells 7, 8, 9 with a byte to make
    // the count even, end of row; one cell of 6, end of bitmap. Rows are stored from the bottom,
    // so the first is row 3 of the image and row 0 gets no data.
    env.WriteFile("rle.bmp", Bmp(3, 4, 8, 1, pal16, 16, rle));
    RwImage* run = RwImageReadBMP(env.Path("rle.bmp").c_str());
    ASSERT_NE(run, nullptr);
    // The explicit length keeps zero cells in the string, where a plain C string would end at the
    // first of them.
    auto row = [&](int y) { return std::string((char*)run->cpPixels + y * run->stride, 3); };
    EXPECT_EQ(row(3), std::string("\x05\x05\x00", 3)) << "bottom row from a run";
    EXPECT_EQ(row(2), std::string("\x07\x08\x09", 3)) << "literal of three and its padding";
    EXPECT_EQ(row(1), std::string("\x06\x08\x09", 3)) << "the row buffer keeps the previous row's cells";
    EXPECT_EQ(row(0), std::string(3, '\0')) << "rows after the end of the bitmap are cleared";
    for (auto* s : {"pal8.bmp", "mono.bmp", "rle.bmp"})
        Seed("bmp_read", s, env.ReadFile(s));
    RwImageDestroy(pal8);
    RwImageDestroy(mono);
    RwImageDestroy(run);
}

TEST(Bmp, SixteenBitsWithoutMasksAreFiveBitsEach) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    // Assembled byte by byte: red, green, blue and white in x1r5g5b5, one row of four.
    std::string rows;
    // Five bits each from the top: 0x7C00 is all red, 0x03E0 all green, 0x001F all blue. Four
    // pixels fill 8 bytes, so the row needs no padding.
    for (unsigned w : {0x7C00u, 0x03E0u, 0x001Fu, 0x7FFFu})
        Put16(rows, w);
    env.WriteFile("rgb16.bmp", Bmp(4, 1, 16, 0, {}, 0, rows));
    RwImage* image = RwImageReadBMP(env.Path("rgb16.bmp").c_str());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->depth, 32);
    // A full five-bit value is shifted up by three, not stretched to 255: 31 * 8 = 248, or f8.
    // Alpha is 255 throughout.
    const char* expected[] = {"\xf8\x00\x00\xff", "\x00\xf8\x00\xff", "\x00\x00\xf8\xff", "\xf8\xf8\xf8\xff"};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(std::memcmp(ImagePixel(image, x, 0), expected[x], 4), 0) << x;
    Seed("bmp_read", "rgb16.bmp", env.ReadFile("rgb16.bmp"));
    RwImageDestroy(image);

    // Two bits a pixel has no layout here: the image is read but holds no stray memory.
    std::string full(8 * 4 * 4, '\xab');
    env.WriteFile("full.bmp", Bmp(8, 4, 32, 0, {}, 0, full));
    // Read and destroyed at once, so that memory full of 0xab may be handed out again for the next
    // image. Pixels the reader left unset there could then show up as something other than zero.
    RwImageDestroy(RwImageReadBMP(env.Path("full.bmp").c_str()));
    // Eight pixels of 2 bits take 2 bytes, padded to 4, so four rows are 16 bytes. None of the
    // 0x1b data may appear in the image.
    env.WriteFile("two.bmp", Bmp(8, 4, 2, 0, {0, 0xFFFFFF, 0xFF, 0xFF00}, 4, std::string(4 * 4, '\x1b')));
    RwImage* two = RwImageReadBMP(env.Path("two.bmp").c_str());
    ASSERT_NE(two, nullptr);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::string((char*)two->cpPixels + y * two->stride, 8 * 4), std::string(8 * 4, '\0')) << y;
    RwImageDestroy(two);
}

TEST(Bmp, DamagedFilesFailCleanly) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    std::vector<unsigned> pal(256, 0);
    // A sound 4 by 4 file, with 1078 bytes before its 16 pixel bytes. The truncated and
    // wrong-magic cases are cut or changed from it.
    const std::string good = Bmp(4, 4, 8, 0, pal, 0, std::string(16, '\x01'));
    // The strings carry their own length, so zero bytes survive. The runs ask for 9 and 5 cells in
    // a row of 2. The palette case declares 8 bits with 0 colours used, meaning 256 entries that
    // end at byte 1078, while its pixel offset says 54.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated rows", good.substr(0, good.size() - 5)},
        {"truncated header", good.substr(0, 20)},
        {"wrong magic", "XM" + good.substr(2)},
        {"run past the row", Bmp(2, 1, 8, 1, pal, 0, std::string("\x09\x01\x00\x01", 4))},
        {"literal past the row", Bmp(2, 1, 8, 1, pal, 0, std::string("\x00\x05\x01\x02\x03\x04\x05\x00", 8))},
        {"position jump", Bmp(2, 1, 8, 1, pal, 0, std::string("\x00\x02\x01\x01", 4))},
        {"run-length 4 bits", Bmp(2, 1, 4, 2, std::vector<unsigned>(16, 0), 0, std::string(4, '\0'))},
        {"negative height", Bmp(2, -1, 24, 0, {}, 0, std::string(8, '\0'))},
        {"pixel offset before the palette end", Bmp(2, 1, 8, 0, {}, 0, std::string(4, '\0'))},
        // Headers alone that claim close to 1 GiB of pixels.
        {"a header of rows that are not there", Bmp(16000, 16000, 32, 0, {}, 0, "")},
        {"a run-length header without runs", Bmp(16000, 16000, 8, 1, pal, 0, std::string("\x00\x01", 2))},
    };
    for (const auto& c : cases) {
        env.WriteFile("bad.bmp", c.bytes);
        // The read and its check both happen inside the measured call. 16000 by 16000 at 4 bytes
        // would be 1,024,000,000 bytes, so a reader that filled such a buffer first would go far
        // over the limit of 64 MiB.
        const long grown =
            PeakGrowthMiB([&] { EXPECT_EQ(RwImageReadBMP(env.Path("bad.bmp").c_str()), nullptr) << c.what; });
        EXPECT_LT(grown, 64) << c.what << ": nothing is allocated for pixels the file cannot hold";
    }
    // A file that does not exist gives null, the same answer as a damaged one.
    EXPECT_EQ(RwImageReadBMP(env.Path("missing.bmp").c_str()), nullptr);
}

TEST(Bmp, ScreenshotSizedImageWrites) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwImage* image = MakeImage(800, 600, 32);
    std::memset(image->cpPixels, 0x40, (size_t)image->stride * 600);
    ASSERT_NE(RwImageWriteBMP(image, env.Path("screen0.bmp").c_str()), nullptr);
    // A row is 800 * 3 = 2400 bytes, already a multiple of 4, so no padding is added and the file
    // has 1,440,054 bytes.
    EXPECT_EQ(env.ReadFile("screen0.bmp").size(), 54u + 800 * 3 * 600);
    RwImageDestroy(image);
}

// Writes a PNG with libpng directly, for layouts the engine's writer never makes.
void WritePng(const std::string& path, int width, int height, int bitDepth, int colourType,
              const std::vector<std::vector<png_byte>>& rows, const std::vector<png_color>& plte = {},
              const std::vector<png_byte>& trns = {}, int interlace = PNG_INTERLACE_NONE) {
    // Opened with plain fopen, so callers pass env.HostPath here but env.Path to the engine's
    // functions.
    FILE* f = fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The header settings come first, then palette and transparency; png_write_info writes them
    // out, so they must all be set before it.
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), (int)plte.size());
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
    png_write_info(png, info);
    // libpng takes an array of row pointers and reads as many as the height says. The rows vector
    // therefore needs one full row for each line of the image.
    std::vector<png_bytep> pointers;
    for (const auto& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

TEST(Png, ReadsEveryColourType) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    // Gray, 2 bits: indices 0, 85, 170, 255 into a gray ramp.
    WritePng(env.HostPath("gray2.png"), 4, 1, 2, PNG_COLOR_TYPE_GRAY, {{0x1B}});
    // The byte 0x1B is 00 01 10 11 in binary, the gray levels 0 to 3. Each is scaled by 85 to fill
    // eight bits: 0, 85, 170, 255.
    RwImage* gray = RwImageReadPNG(env.Path("gray2.png").c_str());
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->depth, 8);
    EXPECT_EQ(std::string((char*)gray->cpPixels, 4), std::string("\x00\x55\xaa\xff", 4));
    EXPECT_EQ(std::memcmp(gray->palette + 4 * 170, "\xaa\xaa\xaa\xff", 4), 0);

    // Palette, 4 bits, with transparency for the first two entries.
    WritePng(env.HostPath("pal4.png"), 3, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0x21, 0x00}},
             {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {0, 128});
    RwImage* pal = RwImageReadPNG(env.Path("pal4.png").c_str());
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->depth, 4);
    // The row bytes 0x21 0x00 hold indices 2, 1, 0 and one spare nibble. The fourth byte is beyond
    // the width of 3 but still has to be zero.
    EXPECT_EQ(std::string((char*)pal->cpPixels, 4), std::string("\x02\x01\x00\x00", 4)) << "row padding cleared";
    // Entry 1 is 40, 50, 60 with alpha 128, in hex 28 32 3c 80. Entry 2 has no transparency value
    // of its own.
    EXPECT_EQ(std::memcmp(pal->palette + 4, "\x28\x32\x3c\x80", 4), 0) << "PLTE colour and tRNS alpha";
    EXPECT_EQ(std::memcmp(pal->palette + 8, "\x46\x50\x5a\xff", 4), 0) << "no tRNS value: opaque";

    // 16-bit RGBA becomes 8-bit; RGB gets alpha 255; gray-alpha becomes RGBA.
    WritePng(env.HostPath("rgba16.png"), 1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
             {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}});
    WritePng(env.HostPath("rgb.png"), 1, 1, 8, PNG_COLOR_TYPE_RGB, {{1, 2, 3}});
    WritePng(env.HostPath("ga.png"), 1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{7, 9}});
    // Sixteen-bit samples keep their high byte, so 0x1234 becomes 0x12. The gray value 7 is
    // repeated for red, green and blue, and its alpha 9 is kept.
    const struct {
        const char* file;
        const char* rgba;
    } direct[] = {{"rgba16.png", "\x12\x56\x9a\xde"}, {"rgb.png", "\x01\x02\x03\xff"}, {"ga.png", "\x07\x07\x07\x09"}};
    for (const auto& c : direct) {
        RwImage* image = RwImageReadPNG(env.Path(c.file).c_str());
        ASSERT_NE(image, nullptr) << c.file;
        EXPECT_EQ(image->depth, 32) << c.file;
        EXPECT_EQ(std::memcmp(image->cpPixels, c.rgba, 4), 0) << c.file;
        RwImageDestroy(image);
        Seed("png_read", c.file, env.ReadFile(c.file));
    }
    Seed("png_read", "gray2.png", env.ReadFile("gray2.png"));
    Seed("png_read", "pal4.png", env.ReadFile("pal4.png"));
    RwImageDestroy(gray);
    RwImageDestroy(pal);
}

TEST(Png, WriterRoundTrips) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwImage* rgba = MakeImage(5, 3, 32);
    // A row is 5 * 4 = 20 bytes, so i / 20 is the row and i % 20 the byte in it. Alpha varies like
    // the colours, which lets whole rows be compared afterwards.
    for (int i = 0; i < 5 * 3 * 4; ++i)
        rgba->cpPixels[(i / 20) * rgba->stride + i % 20] = (RwUInt8)(i * 13);
    ASSERT_NE(RwImageWritePNG(rgba, env.Path("rgba.png").c_str()), nullptr);
    RwImage* back = RwImageReadPNG(env.Path("rgba.png").c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->depth, 32);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(back->cpPixels + y * back->stride, rgba->cpPixels + y * rgba->stride, 20), 0) << y;

    RwImage* pal = MakeImage(3, 2, 8);
    // Every entry gets its own red and green, and alpha runs from 0 to 127, so none is opaque and
    // the file has to carry transparency for all 256.
    for (int i = 0; i < 256; ++i)
        std::memcpy(pal->palette + 4 * i, std::string{(char)i, (char)~i, 3, (char)(i / 2)}.data(), 4);
    // The indices run from 0 to 250, which still fits a byte.
    for (int i = 0; i < 6; ++i)
        pal->cpPixels[(i / 3) * pal->stride + i % 3] = (RwUInt8)(i * 50);
    ASSERT_NE(RwImageWritePNG(pal, env.Path("pal8.png").c_str()), nullptr);
    RwImage* palBack = RwImageReadPNG(env.Path("pal8.png").c_str());
    ASSERT_NE(palBack, nullptr);
    EXPECT_EQ(palBack->depth, 8);
    EXPECT_EQ(std::memcmp(palBack->palette, pal->palette, 1024), 0) << "full PLTE and tRNS";
    EXPECT_EQ(std::memcmp(palBack->cpPixels + palBack->stride, pal->cpPixels + pal->stride, 3), 0);
    Seed("png_read", "rgba.png", env.ReadFile("rgba.png"));
    Seed("png_read", "pal8.png", env.ReadFile("pal8.png"));

    RwImage* odd = MakeImage(1, 1, 16);
    EXPECT_EQ(RwImageWritePNG(odd, env.Path("odd.png").c_str()), nullptr) << "16-bit images have no PNG layout";
    // A null image is refused with a null result, as the 16-bit one is.
    EXPECT_EQ(RwImageWritePNG(nullptr, env.Path("null.png").c_str()), nullptr);
    for (RwImage* i : {rgba, back, pal, palBack, odd})
        RwImageDestroy(i);
}

TEST(Png, InterlacedFilesReadWholeAndQuietly) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    // Nine pixels each way is one more than the 8 by 8 block that Adam7 interlacing repeats, so
    // the passes also have to place pixels in a second, partial block.
    std::vector<std::vector<png_byte>> rows(9, std::vector<png_byte>(9 * 3));
    // The values run from 0 to 242, so no two bytes are alike and a pixel put in the wrong place
    // is noticed.
    for (int y = 0; y < 9; ++y)
        for (int i = 0; i < 9 * 3; ++i)
            rows[y][i] = (png_byte)(y * 27 + i);
    WritePng(env.HostPath("adam7.png"), 9, 9, 8, PNG_COLOR_TYPE_RGB, rows, {}, {}, PNG_INTERLACE_ADAM7);
    ::testing::internal::CaptureStderr();
    RwImage* image = RwImageReadPNG(env.Path("adam7.png").c_str());
    // The capture is ended before the null check, which could leave the test early.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no warning from the library";
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            const RwUInt8* p = ImagePixel(image, x, y);
            EXPECT_EQ(p[0], rows[y][3 * x]) << x << "," << y;
            EXPECT_EQ(p[2], rows[y][3 * x + 2]) << x << "," << y;
        }
    Seed("png_read", "adam7.png", env.ReadFile("adam7.png"));
    RwImageDestroy(image);
}

// The signature, a header chunk of the given size, one row's worth of image data and the
// end chunk.
std::string PngHeaderOnly(unsigned width, unsigned height, int bitDepth, int colourType) {
    // PNG numbers are big-endian, the opposite of what Put32 writes.
    auto big32 = [](std::string& s, unsigned v) {
        for (int i = 3; i >= 0; --i)
            s += (char)((v >> (8 * i)) & 0xFF);
    };
    std::string s = "\x89PNG\r\n\x1a\n";
    // The length counts the data alone, while the checksum covers the type and the data. Both must
    // be right, so that a refusal is due to the claimed size and not to a broken chunk.
    auto chunk = [&](const char* type, const std::string& data) {
        big32(s, (unsigned)data.size());
        const std::string body = type + data;
        s += body;
        big32(s, (unsigned)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
    };
    std::string ihdr;
    big32(ihdr, width);
    big32(ihdr, height);
    // Bit depth, colour type, then 0 for compression, filter and interlace. With the two sizes
    // that makes the 13 bytes of a header chunk.
    ihdr += {(char)bitDepth, (char)colourType, 0, 0, 0};
    chunk("IHDR", ihdr);
    const Bytef row[2] = {0, 0};
    Bytef packed[64];
    // Goes in as the room in the buffer and comes back as the bytes used, which is the length the
    // data chunk is cut to.
    uLongf packedSize = sizeof(packed);
    compress(packed, &packedSize, row, sizeof(row));
    chunk("IDAT", std::string(reinterpret_cast<const char*>(packed), packedSize));
    chunk("IEND", "");
    return s;
}

TEST(Png, DamagedFilesFailCleanly) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    WritePng(env.HostPath("ok.png"), 8, 8, 8, PNG_COLOR_TYPE_RGB,
             std::vector<std::vector<png_byte>>(8, std::vector<png_byte>(24, 5)));
    const std::string good = env.ReadFile("ok.png");
    std::string flipped = good;
    // Flipping bits with a non-zero mask is certain to change the byte. The signature at the start
    // stays whole, so the file is still taken for a PNG.
    flipped[good.size() / 2] ^= 0x55;
    // The header-only file claims 16000 * 16000 = 256,000,000 bytes of gray pixels but carries a
    // compressed stream of just two bytes.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"truncated", good.substr(0, good.size() / 2)},
                 {"not a png", "hello, world"},
                 {"corrupt data", flipped},
                 {"empty", ""},
                 {"a header claiming 250 MiB of gray pixels", PngHeaderOnly(16000, 16000, 8, PNG_COLOR_TYPE_GRAY)}};
    for (const auto& c : cases) {
        env.WriteFile("bad.png", c.bytes);
        // Clears what an earlier call left on the error record, so the code checked after the read
        // belongs to this case.
        TakeError();
        ::testing::internal::CaptureStderr();
        const long grown =
            PeakGrowthMiB([&] { EXPECT_EQ(RwImageReadPNG(env.Path("bad.png").c_str()), nullptr) << c.what; });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what << ": the library's messages stay quiet";
        EXPECT_NE(TakeErrorCode(), rwERRORNONE) << c.what << ": the refusal is on the engine's error record";
        EXPECT_LT(grown, 64) << c.what << ": nothing is allocated for pixels the file cannot hold";
    }
    // A null path is told apart from a bad file by its own error code, not just by the null
    // result.
    EXPECT_EQ(RwImageReadPNG(nullptr), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORNULLARG);

    // An image of a depth PNG cannot hold is refused on the record too, quietly.
    RwImage* sixteen = RwImageCreate(2, 2, 16);
    ASSERT_NE(sixteen, nullptr);
    // The image gets real pixels, so its depth is the only reason left for the writer to refuse
    // it.
    ASSERT_NE(RwImageAllocatePixels(sixteen), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RwImageWritePNG(sixteen, env.Path("sixteen.png").c_str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(TakeErrorCode(), rwERRORWRITE);
    RwImageDestroy(sixteen);
}

}  // namespace

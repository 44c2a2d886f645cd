// Images: pixel layout, copies, masks, gamma, resampling, the format registry and
// the search path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_image.h"
#include "support/image_fixture.h"
#include "support/engine_error.h"

namespace {

// For 32-bit images only: four bytes per pixel in the order red, green, blue, alpha. Rows are
// stepped by stride, and coordinates are not checked.
void SetPixel(RwImage* image, int x, int y, RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a) {
    RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// Two rows of 4 bytes put the palette at byte 8, which shows that the padding belongs to the row
// size.
TEST(Image, AllocatesRowsAndPaletteInOneBlock) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* pal = MakeImage(3, 2, 8);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->stride, 4) << "3 bytes rounded up to 4";
    EXPECT_EQ(pal->palette, pal->cpPixels + 8) << "palette right after the rows";
    EXPECT_TRUE(pal->flags & rwIMAGEALLOCATED);
    RwImage* rgba = MakeImage(3, 2, 32);
    EXPECT_EQ(rgba->stride, 12);
    EXPECT_EQ(rgba->palette, nullptr) << "32-bit images have no palette";
    RwImageDestroy(pal);
    RwImageDestroy(rgba);
}

TEST(Image, CopiesBetweenDepths) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* src = MakeImage(2, 1, 8);
    src->cpPixels[0] = 1;
    src->cpPixels[1] = 2;
    // Palette entries take 4 bytes, so index 1 starts at byte 4 and index 2 at byte 8. The
    // explicit length leaves out the literal's terminating zero.
    std::memcpy(src->palette + 4, "\x10\x20\x30\x40", 4);
    std::memcpy(src->palette + 8, "\x50\x60\x70\x80", 4);
    src->flags |= rwIMAGEGAMMACORRECTED;
    RwImage* dst = MakeImage(2, 1, 32);
    ASSERT_EQ(RwImageCopy(dst, src), dst);
    EXPECT_EQ(std::memcmp(ImagePixel(dst, 0, 0), "\x10\x20\x30\x40", 4), 0) << "index 1 looked up in the palette";
    EXPECT_EQ(std::memcmp(ImagePixel(dst, 1, 0), "\x50\x60\x70\x80", 4), 0);
    EXPECT_TRUE(dst->flags & rwIMAGEGAMMACORRECTED) << "the gamma flag follows the copy";

    RwImage* four = MakeImage(2, 1, 4);
    EXPECT_EQ(RwImageCopy(four, dst), nullptr) << "32 to 4 bits is not a copy the engine makes";
    // Takes the error as well as checking it, so the refused copy is tied to its specific code.
    EXPECT_EQ(TakeError().errorCode, rwERRORMASKDEPTH);
    RwImageDestroy(src);
    RwImageDestroy(dst);
    RwImageDestroy(four);
}

TEST(Image, MaskFromWhiteOnBlackSetsAlpha) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    // Both pixels use palette index 0, so any difference between them afterwards must come from
    // the mask.
    RwImage* image = MakeImage(2, 1, 8);
    image->cpPixels[0] = 0;
    image->cpPixels[1] = 0;
    std::memcpy(image->palette, "\x11\x22\x33\x99", 4);
    RwImage* mask = MakeImage(2, 1, 32);
    // The alpha of 7 matches neither expected result, which proves that the mask's alpha is
    // derived from its colour and not passed through.
    SetPixel(mask, 0, 0, 255, 255, 255, 7);
    SetPixel(mask, 1, 0, 0, 0, 0, 7);
    // Has to come before RwImageApplyMask, which takes the alpha that this step works out from the
    // colours.
    RwImageMakeMask(mask);
    ASSERT_EQ(RwImageApplyMask(image, mask), image);
    EXPECT_EQ(image->depth, 32) << "a palettised image becomes 32-bit";
    EXPECT_EQ(std::memcmp(ImagePixel(image, 0, 0), "\x11\x22\x33\xff", 4), 0) << "white: opaque, colour kept";
    EXPECT_EQ(std::memcmp(ImagePixel(image, 1, 0), "\x11\x22\x33\x00", 4), 0) << "black: transparent";

    // One pixel wider than the image; masks must match its size exactly and are not stretched to
    // fit.
    RwImage* other = MakeImage(3, 1, 32);
    EXPECT_EQ(RwImageApplyMask(image, other), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORIMAGESIZE);
    RwImageDestroy(image);
    RwImageDestroy(mask);
    RwImageDestroy(other);
}

TEST(Image, GammaTable) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* image = MakeImage(1, 1, 32);
    SetPixel(image, 0, 0, 10, 128, 250, 77);
    ASSERT_TRUE(RwImageSetGamma(1.0f));
    ASSERT_EQ(RwImageGammaCorrect(image), image);
    EXPECT_EQ(std::memcmp(ImagePixel(image, 0, 0), "\x0a\x80\xfa\x4d", 4), 0) << "gamma 1.0 is the identity";
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);
    // The identity pass left the bytes unchanged, so this one still starts from 128. It also takes
    // effect although the image already carries the corrected flag.
    RwImageSetGamma(2.0f);
    RwImageGammaCorrect(image);
    // sqrt(128/255) * 255 + 0.5 = 181.2; alpha untouched.
    EXPECT_EQ(ImagePixel(image, 0, 0)[1], 181);
    EXPECT_EQ(ImagePixel(image, 0, 0)[3], 77);
    RwImageSetGamma(1.0f);
    RwImageDestroy(image);
}

TEST(Image, ResampleAveragesBlocks) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* src = MakeImage(4, 4, 32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            SetPixel(src, x, y, (RwUInt8)(x * 60), (RwUInt8)(y * 60), 100, 255);
    // Each target pixel averages a 2 by 2 block. Red is 0, 60, 120 and 180 across, so the
    // right-hand block has a mean of 150; green does the same downwards.
    RwImage* dst = RwImageCreateResample(src, 2, 2);
    ASSERT_NE(dst, nullptr);
    // The top-left block holds red 0 and 60: a mean of 30 within the fixed-point rounding.
    EXPECT_NEAR(ImagePixel(dst, 0, 0)[0], 30, 1);
    EXPECT_NEAR(ImagePixel(dst, 1, 0)[0], 150, 1);
    EXPECT_NEAR(ImagePixel(dst, 0, 1)[1], 150, 1);
    // Blue and alpha are constant over the source and must come out exact, with no rounding loss.
    EXPECT_EQ(ImagePixel(dst, 1, 1)[2], 100);
    EXPECT_EQ(ImagePixel(dst, 1, 1)[3], 255);
    // Doubling the size maps target pixel (2, 2) back to source pixel (1, 1).
    RwImage* big = RwImageCreateResample(src, 8, 8);
    EXPECT_EQ(std::memcmp(ImagePixel(big, 2, 2), ImagePixel(src, 1, 1), 4), 0) << "enlarging repeats pixels";
    RwImageDestroy(src);
    RwImageDestroy(dst);
    RwImageDestroy(big);
}

TEST(ImagePath, AbsoluteNames) {
    // A leading backslash, or a letter followed by a colon, makes a name absolute, even with no
    // slash after the colon as in "c:x". A forward slash or a digit before the colon does not.
    const struct {
        const char* name;
        bool absolute;
    } cases[] = {{"\\x.png", true}, {"C:\\x.png", true}, {"c:x", true}, {"/x.png", false},
                 {"x.png", false},  {"1:x", false},      {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(RwPathIsAbsolute(c.name) != 0, c.absolute) << c.name;
}

// Keeps every candidate name in the order it is offered. It returns the non-null data pointer,
// with which the search goes on to the next entry.
void* Record(RwChar* candidate, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(candidate);
    return data;
}

TEST(ImagePath, SearchPathTriesEachEntry) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    // Entries are separated by semicolons and joined to the name as they stand, so each brings its
    // own trailing backslash.
    ASSERT_NE(RwImageSetPath("a\\;b\\"), nullptr);
    std::vector<std::string> seen;
    RwImageSearchPath("x.png", 5, Record, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"a\\x.png", "b\\x.png"}));
    seen.clear();
    RwImageSearchPath("C:\\x.png", 5, Record, &seen);
    RwImageSearchPath("\\x.png", 5, Record, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"C:\\x.png", "\\x.png"})) << "absolute names are tried alone";
    const std::string longPath(600, 'p');
    ASSERT_NE(RwImageSetPath(longPath.c_str()), nullptr) << "the path buffer grows";
    EXPECT_EQ(std::string(RwImageGetPath()), longPath);
}

std::vector<std::string> g_reads;
// Never opens the file, so one byte of dummy content is enough for the tests; the recorded name
// shows which candidate was chosen.
RwImage* FakeRead(const RwChar* name) {
    g_reads.push_back(name);
    RwImage* image = RwImageCreate(1, 1, 32);
    return RwImageAllocatePixels(image);
}
RwImage* FakeWrite(RwImage* image, const RwChar*) { return image; }

// An extension is accepted in all lower or all upper case, but not in mixed case, even when a file
// of that name exists.
TEST(ImageFormats, RegistryMatchesExtensionsExactly) {
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    ASSERT_TRUE(RwImageRegisterImageFormat("bmp", FakeRead, FakeWrite));
    ASSERT_TRUE(RwImageRegisterImageFormat("png", FakeRead, nullptr));
    // Null callbacks must leave those already registered for "bmp" in place.
    ASSERT_TRUE(RwImageRegisterImageFormat("BMP", nullptr, nullptr)) << "same entry, nothing replaced";
    env.WriteFile("pic.png", "x");
    env.WriteFile("pic.Png", "x");
    env.WriteFile("pic.PNG", "x");
    env.WriteFile("nodot", "x");
    // The folder string has to end in a separator, since names are appended to it directly, both
    // in the search and in the expected value below.
    RwImageSetPath(env.Folder().c_str());

    const struct {
        const char* name;
        bool found;
    } cases[] = {{"pic.png", true}, {"pic.PNG", true}, {"pic.Png", false}, {"nodot", false}, {"gone.png", false}};
    for (const auto& c : cases) {
        // Cleared for each case, so the comparison also shows that the reader was called exactly
        // once.
        g_reads.clear();
        RwImage* image = RwImageRead(c.name);
        EXPECT_EQ(image != nullptr, c.found) << c.name;
        if (image) {
            EXPECT_EQ(g_reads, (std::vector<std::string>{env.Folder() + c.name})) << "read along the path";
            RwImageDestroy(image);
        }
    }
    // Both names exist on a case-insensitive lookup; the first registered-format
    // extension in list order (png before bmp, lower before upper) wins.
    EXPECT_STREQ(RwImageFindFileExtension("pic"), ".png");
    // With no matching file under any registered extension the result is null rather than an empty
    // string.
    EXPECT_EQ(RwImageFindFileExtension("missing"), nullptr);
}

}  // namespace

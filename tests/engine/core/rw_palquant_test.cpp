// The palette quantiser: few colours keep one entry per cell, many colours are cut
// into exactly the palette size, and depth 0 averages everything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/rw_image.h"
#include "engine/core/rw_palquant.h"
#include "engine/core/rw_rgba.h"
#include "support/test_device.h"

namespace {

RwImage* MakeRgba(int w, int h) {
    RwImage* image = RwImageCreate(w, h, 32);
    return image ? RwImageAllocatePixels(image) : nullptr;
}

struct Quant {
    explicit Quant(RwUInt8 depth) {
        RwPalQuantSetMaxDepth(depth);
        ok = RwPalQuantInit(&q);
    }
    ~Quant() {
        RwPalQuantTerm(&q);
        RwPalQuantSetMaxDepth(6);
    }
    RwPalQuant q;
    bool ok;
};

TEST(PalQuant, FewCellsGetOneEntryEachInDepthFirstOrder) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* image = MakeRgba(4, 1);
    // Three distinct cells at depth 7 (cell = value >> 1); the last pixel shares a cell.
    const RwUInt8 px[16] = {200, 0, 0, 255, 0, 0, 200, 255, 0, 100, 0, 255, 201, 1, 0, 255};
    std::memcpy(image->cpPixels, px, 16);
    auto* quant = new Quant(7);
    ASSERT_TRUE(quant->ok);
    RwPalQuantAddImage(&quant->q, image, 1.0f);
    RwRGBA palette[256];
    EXPECT_EQ(RwPalQuantResolvePalette(palette, 256, &quant->q), 3);
    // Depth-first order takes the child index red, green, blue, alpha bits from the
    // top: green (child 1 at the root), then blue (child 3), then red (child 9).
    EXPECT_EQ(palette[0].green, 100);
    EXPECT_EQ(palette[1].blue, 200);
    EXPECT_NEAR(palette[2].red, 200, 1) << "mean of 200 and 201";
    EXPECT_EQ(palette[3].alpha, 0) << "entries past the count stay zero";
    RwUInt8 indices[4];
    RwPalQuantMatchImage(indices, 4, &quant->q, image);
    EXPECT_EQ(std::vector<int>(indices, indices + 4), (std::vector<int>{2, 1, 0, 2}));
    delete quant;
    RwImageDestroy(image);
}

TEST(PalQuant, ManyCellsAreCutIntoExactlyThePaletteSize) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* image = MakeRgba(64, 64);
    srand(7);
    for (int i = 0; i < 64 * 64; ++i) {
        RwUInt8* p = image->cpPixels + 4 * i;
        p[0] = (RwUInt8)(i & 0xF0), p[1] = (RwUInt8)((i >> 4) & 0xF0), p[2] = (RwUInt8)(rand() & 0xFF), p[3] = 255;
    }
    Quant quant(7);
    ASSERT_TRUE(quant.ok);
    RwPalQuantAddImage(&quant.q, image, 1.0f);
    RwRGBA palette[256];
    ASSERT_EQ(RwPalQuantResolvePalette(palette, 256, &quant.q), 256);
    std::vector<RwUInt8> indices(64 * 64);
    RwPalQuantMatchImage(indices.data(), 64, &quant.q, image);
    // Each pixel's entry is the mean of its box, so it lies close to the pixel.
    double error = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const RwUInt8* p = image->cpPixels + 4 * i;
        const RwRGBA& c = palette[indices[i]];
        error += std::abs(p[0] - c.red) + std::abs(p[1] - c.green) + std::abs(p[2] - c.blue);
        EXPECT_EQ(c.alpha, 255);
    }
    EXPECT_LT(error / (64 * 64), 40.0) << "a 256-colour palette keeps pixels near their colour";

    Quant sixteen(7);
    RwPalQuantAddImage(&sixteen.q, image, 1.0f);
    RwRGBA small[16];
    EXPECT_EQ(RwPalQuantResolvePalette(small, 16, &sixteen.q), 16);
    RwImageDestroy(image);
}

TEST(PalQuant, DepthZeroGivesTheMeanColour) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwImage* image = MakeRgba(2, 1);
    const RwUInt8 px[8] = {100, 0, 50, 255, 200, 100, 150, 255};
    std::memcpy(image->cpPixels, px, 8);
    Quant quant(0);
    ASSERT_TRUE(quant.ok);
    RwPalQuantAddImage(&quant.q, image, 1.0f);
    RwRGBA palette[16];
    EXPECT_EQ(RwPalQuantResolvePalette(palette, 16, &quant.q), 1);
    EXPECT_NEAR(palette[0].red, 150, 1);
    EXPECT_NEAR(palette[0].green, 50, 1);
    EXPECT_NEAR(palette[0].blue, 100, 1);
    EXPECT_NEAR(palette[0].alpha, 255, 1);
    RwImageDestroy(image);
}

}  // namespace

/*
 * Estimates a texture's colour by averaging two of its pixels. The raster entry point picks two
 * random positions and hands the pixel memory, size, stride and format to the sampler, which reads
 * each pixel through a format-specific decoder and adds up the channels. Five- and six-bit
 * channels stay raw until both samples are summed, and a flag passed down to the decoder tells the
 * sampler to scale them. The pixels must already be reachable through the raster, since nothing
 * here locks it. Failure returns 0 and leaves the output colour untouched.
 */
#include "game/play/vehicles/texture_colour.h"

#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "game/play/vehicles/car.h"
#include "platform/crt/crt.h"

namespace {

constexpr int32_t DXT_BLOCK = 4;
constexpr int32_t DXT1_BLOCK_BYTES = 8;
// Two full red samples sum to 62; 62 * 8.22 truncates to 509, which halves to 254, so the result
// still fits a byte. Green gets there from 126 * 4.04.
constexpr float RED_BLUE_SCALE = 8.22f;
constexpr float GREEN_SCALE = 4.04f;
constexpr int32_t SAMPLE_COUNT = 2;

struct Channels {
    int32_t r, g, b, a;
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The 5-6-5 channels of a DXT1 pixel from its block's two colours and index bits.
bool Dxt1Pixel(const TexturePixels& t, int32_t x, int32_t y, Channels* out) {
    const int32_t blocksWide = (t.width + DXT_BLOCK - 1) / DXT_BLOCK;
    const int32_t blocksHigh = (t.height + DXT_BLOCK - 1) / DXT_BLOCK;
    // Without a stride the rows are taken as tightly packed: a width of 10 rounds up to 3 blocks,
    // or 24 bytes. A row here is a row of blocks, not of pixels.
    const int32_t rowBytes = t.stride > 0 ? t.stride : blocksWide * DXT1_BLOCK_BYTES;
    const int32_t column = (x / DXT_BLOCK) * DXT1_BLOCK_BYTES;
    if (column + DXT1_BLOCK_BYTES > rowBytes || y / DXT_BLOCK >= blocksHigh) return false;
    const uint8_t* block = t.bits + static_cast<size_t>(y / DXT_BLOCK) * rowBytes + column;
    const uint16_t c0 = U16(block), c1 = U16(block + 2);
    // Two index bits per pixel, row by row from the lowest bit: x = 5, y = 2 is column 1 of row 2
    // in its block, so the shift is 18.
    const int32_t shift = 2 * ((y % DXT_BLOCK) * DXT_BLOCK + x % DXT_BLOCK);
    const uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    const int32_t index = static_cast<int32_t>((bits >> shift) & 3u);
    const Channels a = {c0 >> 11, (c0 >> 5) & 0x3F, c0 & 0x1F, 0};
    const Channels b = {c1 >> 11, (c1 >> 5) & 0x3F, c1 & 0x1F, 0};
    switch (index) {
    case 0: *out = a; break;
    case 1: *out = b; break;
    // The order of the two stored colours selects the palette: c0 > c1 gives two blends by thirds,
    // otherwise one even blend and black for index 3.
    case 2:
        *out = c0 > c1 ? Channels{(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 0}
                       : Channels{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2, 0};
        break;
    default:
        *out =
            c0 > c1 ? Channels{(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 0} : Channels{0, 0, 0, 0};
        break;
    }
    return true;
}

// One pixel's channels; 5-6-5 formats give their raw channel values.
bool ReadPixel(const TexturePixels& t, int32_t x, int32_t y, Channels* out, bool* packed) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return false;
    if (t.format == D3DFMT_DXT1) {
        *packed = true;
        return Dxt1Pixel(t, x, y, out);
    }
    const int32_t bytes = t.format == D3DFMT_R5G6B5 ? 2 : 4;
    // Keeps the read inside the row; a zero stride fails here, as only DXT1 has a fallback for it.
    if ((x + 1) * bytes > t.stride) return false;
    const uint8_t* p = t.bits + static_cast<size_t>(y) * t.stride + static_cast<size_t>(x) * bytes;
    switch (t.format) {
    case D3DFMT_A8R8G8B8:
    // Little-endian memory holds blue first, hence the reversed indices.
    case D3DFMT_X8R8G8B8: *out = {p[2], p[1], p[0], p[3]}; return true;
    case D3DFMT_A8B8G8R8: *out = {p[0], p[1], p[2], p[3]}; return true;
    case D3DFMT_R5G6B5: {
        const uint16_t v = U16(p);
        *out = {v >> 11, (v >> 5) & 0x3F, v & 0x1F, 0};
        *packed = true;
        return true;
    }
    default: return false;
    }
}

}  // namespace

int32_t SampleTexturePixels(const TexturePixels& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, RwRGBA* colour) {
    if (!t.bits || !colour) return 0;
    Channels sum = {0, 0, 0, 0};
    bool packed = false;
    const int32_t xs[SAMPLE_COUNT] = {x0, x1}, ys[SAMPLE_COUNT] = {y0, y1};
    for (int32_t i = 0; i < SAMPLE_COUNT; ++i) {
        Channels c;
        if (!ReadPixel(t, xs[i], ys[i], &c, &packed)) return 0;
        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
    }
    if (packed) {
        // The 5-6-5 sums scaled to bytes and truncated before they are halved.
        sum = {static_cast<int32_t>(static_cast<float>(sum.r) * RED_BLUE_SCALE),
               static_cast<int32_t>(static_cast<float>(sum.g) * GREEN_SCALE),
               static_cast<int32_t>(static_cast<float>(sum.b) * RED_BLUE_SCALE), 0};
    }
    colour->red = static_cast<RwUInt8>(sum.r / SAMPLE_COUNT);
    colour->green = static_cast<RwUInt8>(sum.g / SAMPLE_COUNT);
    colour->blue = static_cast<RwUInt8>(sum.b / SAMPLE_COUNT);
    colour->alpha = static_cast<RwUInt8>(packed ? 0 : sum.a / SAMPLE_COUNT);
    return 1;
}

int32_t SampleTextureColour(RwRaster* raster, RwRGBA* colour) {
    if (!raster || !raster->cpPixels || raster->width <= 0 || raster->height <= 0) return 0;
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (!ext) return 0;
    const TexturePixels t = {raster->cpPixels, raster->width, raster->height, raster->stride, ext->format};
    // The size check above also keeps these modulos from dividing by zero. Both points may
    // coincide, which just yields that pixel's colour.
    const int32_t x0 = crt_rand() % raster->width, y0 = crt_rand() % raster->height;
    const int32_t x1 = crt_rand() % raster->width, y1 = crt_rand() % raster->height;
    return SampleTexturePixels(t, x0, y0, x1, y1, colour);
}

// Pixel formats: sizes, the pitch rule, and conversion of every colour format
// (incl. DXT blocks and palettised texels) to and from A8R8G8B8.
//
// Pitch rule of every lock: rows are tight, width x bytes per pixel; for DXT
// formats a row is one row of 4x4 blocks, ((width + 3) / 4) x 8 (DXT1) or 16
// bytes, and there are (height + 3) / 4 such rows.

#include <algorithm>

#include "platform/d3d9/d3d9_local.h"

namespace swd3d {

// Sorts the pixel formats into a table of sizes and properties and turns their texels into 32-bit
// ARGB and back. The size, pitch and row queries all go through FormatDescribe, which returns
// false for a format it does not list and leaves the caller's info untouched; a null info just
// asks whether the format is known. FormatDecodeLevel takes a whole level: block formats go
// through DecodeBlock, two 32-bit formats are copied by rows, and the rest go texel by texel
// through FormatReadPixel. FormatWritePixel goes the other way, one texel at a time. Nothing here
// keeps state between calls.
bool FormatDescribe(D3DFORMAT format, FormatInfo* info) {
    FormatInfo i;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10:
        i.bits = 32;
        i.alpha = true;
        break;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_V16U16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F: i.bits = 32; break;
    case D3DFMT_R8G8B8: i.bits = 24; break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_L16:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8: i.bits = 16; break;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A8L8:
        i.bits = 16;
        i.alpha = true;
        break;
    case D3DFMT_A8P8:
        i.bits = 16;
        i.alpha = true;
        i.palette = true;
        break;
    case D3DFMT_P8:
        i.bits = 8;
        i.palette = true;
        break;
    case D3DFMT_R3G3B2:
    case D3DFMT_L8: i.bits = 8; break;
    case D3DFMT_A8:
    case D3DFMT_A4L4:
        i.bits = 8;
        i.alpha = true;
        break;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_Q16W16V16U16:
    case D3DFMT_G32R32F:
        i.bits = 64;
        // The four 64-bit formats share their size, but only the two A16B16G16R16 ones carry
        // alpha.
        i.alpha = format != D3DFMT_G32R32F && format != D3DFMT_Q16W16V16U16;
        break;
    case D3DFMT_A32B32G32R32F:
        i.bits = 128;
        i.alpha = true;
        break;
    case D3DFMT_DXT1:
        // Four bits per texel is 8 bytes over 16 texels. Dividing by 8 would give 0 bytes, so
        // block formats are sized by blockBytes instead.
        i.bits = 4;
        i.blockBytes = 8;
        i.alpha = true;
        break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        i.bits = 8;
        i.blockBytes = 16;
        i.alpha = true;
        break;
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
        i.bits = 16;
        i.depth = true;
        break;
    case D3DFMT_D15S1:
        i.bits = 16;
        i.depth = true;
        i.stencil = true;
        break;
    case D3DFMT_D32:
    case D3DFMT_D24X8:
    case D3DFMT_D32F_LOCKABLE:
        i.bits = 32;
        i.depth = true;
        break;
    case D3DFMT_D24S8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D24FS8:
        i.bits = 32;
        i.depth = true;
        i.stencil = true;
        break;
    default: return false;
    }
    if (info) *info = i;
    return true;
}

bool FormatIsDepth(D3DFORMAT format) {
    FormatInfo i;
    return FormatDescribe(format, &i) && i.depth;
}

bool FormatIsBlock(D3DFORMAT format) {
    FormatInfo i;
    return FormatDescribe(format, &i) && i.blockBytes != 0;
}

// Returns 0 both for unknown formats and for block formats, which have no whole number of bytes to
// step by per texel.
int FormatBytes(D3DFORMAT format) {
    FormatInfo i;
    if (!FormatDescribe(format, &i) || i.blockBytes) return 0;
    return i.bits / 8;
}

// A partly filled block still takes a whole one, and a block row is at least one block long: a
// DXT1 row 5 texels wide is (5 + 3) / 4 = 2 blocks, or 16 bytes, and width 0 still gives 8. Other
// formats give 0 for width 0.
UINT FormatPitch(const FormatInfo& info, UINT width) {
    if (info.blockBytes) return std::max(1u, (width + 3) / 4) * static_cast<UINT>(info.blockBytes);
    return width * static_cast<UINT>(info.bits / 8);
}

// Counts the rows that a pitch steps over, so a block level of height 2 has one row and one of
// height 9 has three.
UINT FormatRows(const FormatInfo& info, UINT height) {
    if (info.blockBytes) return std::max(1u, (height + 3) / 4);
    return height;
}

// An unknown format gives a pitch of 0.
UINT FormatPitch(D3DFORMAT format, UINT width) {
    FormatInfo i;
    if (!FormatDescribe(format, &i)) return 0;
    return FormatPitch(i, width);
}

UINT FormatRows(D3DFORMAT format, UINT height) {
    FormatInfo i;
    FormatDescribe(format, &i);
    return FormatRows(i, height);
}

namespace {

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }
// Repeats the top bits in the low ones so that the range ends meet: 31 becomes 248 | 7 = 255 and 0
// stays 0, while a plain shift would stop at 248. The field's own bits stay on top, so the
// truncating shifts in FormatWritePixel get the same field back. Expand6 and Expand3 work alike.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }
// Put together byte by byte, low byte first, so the pointer needs no alignment and the host's byte
// order does not matter.
inline uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Rd32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void Wr16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Wr32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Color565(uint16_t c) { return Argb(255, Expand5(c >> 11), Expand6((c >> 5) & 63), Expand5(c & 31)); }

// Decodes the colour half of a DXT block into 16 texels.
void DecodeColorBlock(const uint8_t* block, bool dxt1, uint32_t* out) {
    uint16_t c0 = Rd16(block), c1 = Rd16(block + 2);
    uint32_t col[4];
    col[0] = Color565(c0);
    col[1] = Color565(c1);
    auto mix = [](uint32_t a, uint32_t b, int wa, int wb, int div) {
        uint32_t r = 0;
        // Blends blue, green and red each on its own, with the division rounding down; the alpha
        // is then set to 255. With weights 2 and 1 over 3, channels 255 and 0 give 170.
        for (int s = 0; s < 24; s += 8) {
            uint32_t ca = (a >> s) & 255, cb = (b >> s) & 255;
            r |= ((ca * wa + cb * wb) / div) << s;
        }
        return r | 0xFF000000u;
    };
    // The order of the two raw 565 values selects the mode. DXT1 with c0 <= c1, equal values
    // included, has three colours and a transparent fourth; the other DXT formats keep their alpha
    // apart and have four colours whatever the order.
    if (!dxt1 || c0 > c1) {
        col[2] = mix(col[0], col[1], 2, 1, 3);
        col[3] = mix(col[0], col[1], 1, 2, 3);
    } else {
        col[2] = mix(col[0], col[1], 1, 1, 2);
        col[3] = 0;  // transparent black
    }
    // Two bits per texel, with the first texel in the lowest bits, row by row from the top left.
    uint32_t bits = Rd32(block + 4);
    for (int i = 0; i < 16; ++i)
        out[i] = col[(bits >> (2 * i)) & 3];
}

// Writes 16 texels in row order. Formats other than DXT1 to DXT3 fall through to the interpolated
// alpha, so the caller must have checked that the format is a block one.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t* out) {
    if (format == D3DFMT_DXT1) {
        DecodeColorBlock(block, true, out);
        return;
    }
    // The 16-byte blocks hold their alpha in the first 8 bytes and their colours in the last 8.
    // The colours must be decoded first, as the alpha steps below replace only the top byte of
    // each texel.
    DecodeColorBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        for (int i = 0; i < 16; ++i) {
            // Two texels share a byte, the even one in the low half. Multiplying by 17 spreads
            // 0-15 over 0-255, so 8 becomes 136 and 15 becomes 255.
            uint32_t a = (block[i / 2] >> ((i & 1) * 4)) & 15;
            out[i] = (out[i] & 0xFFFFFF) | ((a * 17) << 24);
        }
        return;
    }
    uint32_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    // As with the colours, the order of the end points selects the table. With a[0] = 255 and a[1]
    // = 0 there are six steps between them, the first (6 * 255 + 0) / 7 = 218. Otherwise there are
    // four steps, and the last two entries are fixed at 0 and 255.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // The sixteen 3-bit indices cross byte boundaries, so their 48 bits are gathered into one
    // value before being split.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i] = (out[i] & 0xFFFFFF) | (a[(bits >> (3 * i)) & 7] << 24);
}

}  // namespace

// Reads one texel as ARGB. Formats without a case, such as the floating-point ones, give 0, which
// is transparent black; block formats must go through DecodeBlock.
uint32_t FormatReadPixel(D3DFORMAT format, const uint8_t* p, const PALETTEENTRY* palette, bool paletteAlpha) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return Rd32(p);
    case D3DFMT_X8R8G8B8: return Rd32(p) | 0xFF000000u;
    case D3DFMT_A8B8G8R8: {
        uint32_t v = Rd32(p);
        // Green and alpha are already in place; only the red and blue bytes change sides.
        return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
    case D3DFMT_X8B8G8R8: {
        uint32_t v = Rd32(p);
        return 0xFF000000u | (v & 0x0000FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF);
    }
    case D3DFMT_R8G8B8: return Argb(255, p[2], p[1], p[0]);
    case D3DFMT_R5G6B5: return Color565(Rd16(p));
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        uint16_t v = Rd16(p);
        // The conditional takes in the whole || expression: alpha is 255 for the X format whatever
        // its top bit holds, and follows that bit for the A format.
        uint32_t a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 255 : 0;
        return Argb(a, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        uint16_t v = Rd16(p);
        uint32_t a = format == D3DFMT_X4R4G4B4 ? 255 : ((v >> 12) & 15) * 17;
        return Argb(a, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
    }
    case D3DFMT_R3G3B2: return Argb(255, Expand3(p[0] >> 5), Expand3((p[0] >> 2) & 7), (p[0] & 3) * 85);
    case D3DFMT_A8R3G3B2: return Argb(p[1], Expand3(p[0] >> 5), Expand3((p[0] >> 2) & 7), (p[0] & 3) * 85);
    case D3DFMT_A8: return static_cast<uint32_t>(p[0]) << 24;
    case D3DFMT_L8: return Argb(255, p[0], p[0], p[0]);
    case D3DFMT_A8L8: return Argb(p[1], p[0], p[0], p[0]);
    case D3DFMT_A4L4: {
        uint32_t l = (p[0] & 15) * 17;
        return Argb((p[0] >> 4) * 17, l, l, l);
    }
    case D3DFMT_L16: return Argb(255, p[1], p[1], p[1]);
    case D3DFMT_A2R10G10B10: {
        uint32_t v = Rd32(p);
        // Keeps the upper 8 of each channel's 10 bits and spreads the 2-bit alpha to 0, 85, 170 or
        // 255.
        return Argb((v >> 30) * 85, (v >> 22) & 255, (v >> 12) & 255, (v >> 2) & 255);
    }
    case D3DFMT_A2B10G10R10: {
        uint32_t v = Rd32(p);
        return Argb((v >> 30) * 85, (v >> 2) & 255, (v >> 12) & 255, (v >> 22) & 255);
    }
    // Each channel is 16 bits with its low byte first, so the odd bytes are the high halves, and
    // the low halves are dropped.
    case D3DFMT_A16B16G16R16: return Argb(p[7], p[1], p[3], p[5]);
    case D3DFMT_G16R16: return Argb(255, p[1], p[3], 0);
    case D3DFMT_P8:
    case D3DFMT_A8P8: {
        // A missing palette gives opaque black. Otherwise the index is a full byte, so the palette
        // must have an entry for each index the texels use, up to 256.
        if (!palette) return 0xFF000000u;
        const PALETTEENTRY& e = palette[p[0]];
        // A8P8 brings its own alpha in the second byte; P8 takes the entry's peFlags as alpha only
        // when paletteAlpha is set.
        uint32_t a = format == D3DFMT_A8P8 ? p[1] : (paletteAlpha ? e.peFlags : 255);
        return Argb(a, e.peRed, e.peGreen, e.peBlue);
    }
    case D3DFMT_V8U8:
    // Signed components are moved into the unsigned range: -128 becomes 0, 0 becomes 128 and 127
    // becomes 255.
    case D3DFMT_CxV8U8: return Argb(255, (p[0] + 128) & 255, (p[1] + 128) & 255, 255);
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
        return Argb(format == D3DFMT_Q8W8V8U8 ? (p[3] + 128) & 255 : 255, (p[0] + 128) & 255, (p[1] + 128) & 255,
                    (p[2] + 128) & 255);
    default: return 0;
    }
}

// Narrow channels are cut down, not rounded. Formats without a case, among them the palettised and
// block ones, leave the destination bytes as they were.
void FormatWritePixel(D3DFORMAT format, uint8_t* p, uint32_t argb) {
    uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    switch (format) {
    // The X byte of the X formats is written as 0xFF, as the engine's own packers do.
    case D3DFMT_A8R8G8B8: Wr32(p, argb); break;
    case D3DFMT_X8R8G8B8: Wr32(p, argb | 0xFF000000u); break;
    case D3DFMT_A8B8G8R8: Wr32(p, (a << 24) | (b << 16) | (g << 8) | r); break;
    case D3DFMT_X8B8G8R8: Wr32(p, 0xFF000000u | (b << 16) | (g << 8) | r); break;
    case D3DFMT_R8G8B8:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        break;
    case D3DFMT_R5G6B5: Wr16(p, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // One bit of alpha is left, set from 128 upwards.
        Wr16(p, ((a >= 128 || format == D3DFMT_X1R5G5B5) ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        Wr16(p, ((format == D3DFMT_X4R4G4B4 ? 15 : a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        break;
    case D3DFMT_R3G3B2: p[0] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6)); break;
    case D3DFMT_A8R3G3B2:
        p[0] = static_cast<uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
        p[1] = static_cast<uint8_t>(a);
        break;
    case D3DFMT_A8: p[0] = static_cast<uint8_t>(a); break;
    // The weights add up to 256, so a grey keeps its value and white stays 255; the 128 rounds to
    // nearest. Pure red gives (255 * 77 + 128) >> 8 = 77.
    case D3DFMT_L8: p[0] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8); break;
    case D3DFMT_A8L8:
        p[0] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
        p[1] = static_cast<uint8_t>(a);
        break;
    case D3DFMT_A4L4:
        p[0] = static_cast<uint8_t>(((a >> 4) << 4) | (((r * 77 + g * 150 + b * 29 + 128) >> 8) >> 4));
        break;
    case D3DFMT_L16: Wr16(p, ((r * 77 + g * 150 + b * 29 + 128) >> 8) * 257); break;
    case D3DFMT_A2R10G10B10:
        // Scales 255 to 1023, so 128 becomes 513. FormatReadPixel's shift by two brings back the
        // same 8 bits, but alpha keeps only its top two.
        Wr32(p, ((a >> 6) << 30) | ((r * 1023 / 255) << 20) | ((g * 1023 / 255) << 10) | (b * 1023 / 255));
        break;
    case D3DFMT_A2B10G10R10:
        Wr32(p, ((a >> 6) << 30) | ((b * 1023 / 255) << 20) | ((g * 1023 / 255) << 10) | (r * 1023 / 255));
        break;
    case D3DFMT_A16B16G16R16:
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and reading the
        // high byte gives the value back.
        Wr16(p, r * 257);
        Wr16(p + 2, g * 257);
        Wr16(p + 4, b * 257);
        Wr16(p + 6, a * 257);
        break;
    default: break;
    }
}

void FormatDecodeLevel(D3DFORMAT format, const uint8_t* bits, int pitch, UINT width, UINT height,
                       const PALETTEENTRY* palette, bool paletteAlpha, uint32_t* out) {
    // The output is tightly packed, width texels to a row, whatever the source pitch; for block
    // formats that pitch steps over a row of blocks.
    if (FormatIsBlock(format)) {
        uint32_t block[16];
        UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
        int bytes = format == D3DFMT_DXT1 ? 8 : 16;
        for (UINT by = 0; by < bh; ++by) {
            for (UINT bx = 0; bx < bw; ++bx) {
                DecodeBlock(format, bits + by * pitch + bx * bytes, block);
                for (UINT y = 0; y < 4; ++y) {
                    for (UINT x = 0; x < 4; ++x) {
                        UINT px = bx * 4 + x, py = by * 4 + y;
                        // Blocks on the right and bottom edges may reach past the level, and
                        // writing those texels would spill into the next row or past the end. At
                        // width 5 the second block gives only its first column.
                        if (px < width && py < height) out[py * width + px] = block[y * 4 + x];
                    }
                }
            }
        }
        return;
    }
    int bpp = FormatBytes(format);
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        uint32_t* dst = out + static_cast<size_t>(y) * width;
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(dst, row, width * 4);
        } else if (format == D3DFMT_X8R8G8B8) {
            // Whole rows at a time (video frames are written each frame).
            std::memcpy(dst, row, width * 4);
            // The X byte may hold anything, so alpha is forced to 255 after the copy, matching
            // FormatReadPixel.
            for (UINT x = 0; x < width; ++x)
                dst[x] |= 0xFF000000u;
        } else {
            for (UINT x = 0; x < width; ++x)
                dst[x] = FormatReadPixel(format, row + x * bpp, palette, paletteAlpha);
        }
    }
}

}  // namespace swd3d

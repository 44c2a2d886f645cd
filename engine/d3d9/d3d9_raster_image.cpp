// Image to raster and raster to image conversion for the driver's rasters.
#include "engine/d3d9/d3d9_raster_image.h"

#include <algorithm>
#include <bit>
#include <array>
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_palquant.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_convert.h"

namespace {

constexpr RwUInt32 kQuantHint = 0x30411;
// Bits tested in the raster's privateFlags: when one is set the caller already holds that pixel
// lock, and ConversionLock uses it instead of taking its own.
constexpr RwUInt8 kLockedRead = 0x02;
constexpr RwUInt8 kLockedWrite = 0x04;

void SetError(RwInt32 code) { RwErrorRaise(rwERROROWNERENGINE, code); }

void SetMessage(const char* text) {
    RwError err = {rwERROROWNERENGINE, RwErrorMakeCode(2, text)};
    RwErrorSet(&err);
}

// Bits 4-7 of the extension's auto-mip-map and compressed byte mark a compressed texture.
bool IsCompressed(const RwD3D9Raster* ext) { return (ext->autoMipMapCompressed & 0xF0) != 0; }

// The weights add up to 100, so white gives 25500 here and 255 after the division in Lum. The
// undivided sum lets a caller apply further factors before it loses precision.
RwUInt32 Lum100(const RwRGBA& c) { return 30u * c.red + 59u * c.green + 11u * c.blue; }
RwUInt32 Lum(const RwRGBA& c) { return Lum100(c) / 100u; }

RwRGBA Rgba(RwUInt32 r, RwUInt32 g, RwUInt32 b, RwUInt32 a) { return {(RwUInt8)r, (RwUInt8)g, (RwUInt8)b, (RwUInt8)a}; }

// Per-pixel converters, by Direct3D format.
RwRGBA UnA8R8G8B8(RwUInt32 p) { return Rgba(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF, p >> 24); }
RwRGBA UnX8R8G8B8(RwUInt32 p) { return Rgba(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF, 255); }
// Narrow channels move to the top of their byte and the low bits stay zero, so a full pixel 0xFFFF
// reads as 248, 252, 248 and not as pure white. The other narrow layouts below expand their
// colours the same way.
RwRGBA UnR5G6B5(RwUInt32 p) { return Rgba(p >> 8 & 0xF8, p >> 3 & 0xFC, p << 3 & 0xFF, 255); }
RwRGBA UnX1R5G5B5(RwUInt32 p) { return Rgba(p >> 7 & 0xF8, p >> 2 & 0xF8, p << 3 & 0xFF, 255); }
// The single alpha bit becomes fully opaque or fully transparent, with nothing in between.
RwRGBA UnA1R5G5B5(RwUInt32 p) { return Rgba(p >> 7 & 0xF8, p >> 2 & 0xF8, p << 3 & 0xFF, p & 0x8000 ? 255 : 0); }
RwRGBA UnA4R4G4B4(RwUInt32 p) {
    return Rgba(p >> 4 & 0xF0, p & 0xF0, p << 4 & 0xFF, (p & 0xF000) == 0xF000 ? 255 : p >> 8 & 0xF0);
}
// Red is bits 5-7, green bits 2-4 and blue bits 0-1. The mask after the shift drops the other
// channels from blue, so 0xFF reads as 224, 224, 192.
RwRGBA UnR3G3B2(RwUInt32 p) { return Rgba(p & 0xE0, (p & 0x1C) << 3, p << 6 & 0xFF, 255); }
// The format stores no colour, so white is supplied and only the alpha comes from the pixel.
RwRGBA UnA8(RwUInt32 p) { return Rgba(255, 255, 255, p & 0xFF); }
// The low byte is an R3G3B2 colour and the high byte the alpha. The pixel is loaded from two
// bytes, so the shift leaves a value that fits the alpha field.
RwRGBA UnA8R3G3B2(RwUInt32 p) {
    RwRGBA c = UnR3G3B2(p & 0xFF);
    c.alpha = (RwUInt8)(p >> 8);
    return c;
}
RwRGBA UnX4R4G4B4(RwUInt32 p) { return Rgba(p >> 4 & 0xF0, p & 0xF0, p << 4 & 0xFF, 255); }
RwRGBA UnA8B8G8R8(RwUInt32 p) { return Rgba(p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF, p >> 24); }
RwRGBA UnX8B8G8R8(RwUInt32 p) { return Rgba(p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF, 255); }
RwRGBA UnL8(RwUInt32 p) { return Rgba(p & 0xFF, p & 0xFF, p & 0xFF, 255); }
RwRGBA UnA8L8(RwUInt32 p) { return Rgba(p & 0xFF, p & 0xFF, p & 0xFF, p >> 8 & 0xFF); }
// Luminance is the low nibble and alpha the high one. Values from 240 up have a full alpha nibble
// and read as opaque: 0xF3 gives luminance 48 and alpha 255, while 0xE3 gives alpha 224.
RwRGBA UnA4L4(RwUInt32 p) {
    const RwUInt32 l = p << 4 & 0xFF;
    return Rgba(l, l, l, (p & 0xFF) >= 240 ? 255 : p & 0xF0);
}
RwRGBA UnV8U8(RwUInt32 p) { return Rgba(p & 0xFF, p >> 8 & 0xFF, 0, 255); }
// Red comes from bits 0-4, green from bits 5-9 and blue from bits 10-15. PkL6V5U5 places the
// channels in the same positions, so the two must change together.
RwRGBA UnL6V5U5(RwUInt32 p) { return Rgba((p & 0x1F) << 3, p >> 2 & 0xF8, p >> 8 & 0xFC, 255); }
// Only the high byte survives, as an image channel holds eight bits.
RwRGBA UnL16(RwUInt32 p) { return Rgba(p >> 8 & 0xFF, p >> 8 & 0xFF, p >> 8 & 0xFF, 255); }

// The low bits of each channel are cut off, not rounded: 255, 128, 64 packs to 0xF800 | 0x0400 |
// 0x0008 = 0xFC08.
RwUInt32 PkR5G6B5(const RwRGBA& c) {
    return (RwUInt32)(c.red & 0xF8) << 8 | (RwUInt32)(c.green & 0xFC) << 3 | c.blue >> 3;
}
RwUInt32 PkX1R5G5B5(const RwRGBA& c) {
    return (RwUInt32)(c.red & 0xF8) << 7 | (RwUInt32)(c.green & 0xF8) << 2 | c.blue >> 3;
}
// Alpha keeps only its top bit, so 128 and above is stored as opaque and 127 and below as
// transparent.
RwUInt32 PkA1R5G5B5(const RwRGBA& c) { return (RwUInt32)(c.alpha & 0x80) << 8 | PkX1R5G5B5(c); }
RwUInt32 PkA4R4G4B4(const RwRGBA& c) {
    return (RwUInt32)(c.alpha & 0xF0) << 8 | (RwUInt32)(c.red & 0xF0) << 4 | (c.green & 0xF0) | c.blue >> 4;
}
RwUInt32 PkA8R3G3B2(const RwRGBA& c) {
    return (RwUInt32)c.alpha << 8 | (c.red & 0xE0) | (c.green & 0xE0) >> 3 | c.blue >> 6;
}
// The unused nibble is filled with ones, so the pixel also reads as opaque if its top bits are
// taken as alpha.
RwUInt32 PkX4R4G4B4(const RwRGBA& c) {
    return 0xF000u | (RwUInt32)(c.red & 0xF0) << 4 | (c.green & 0xF0) | c.blue >> 4;
}
RwUInt32 PkA8B8G8R8(const RwRGBA& c) {
    return (RwUInt32)c.alpha << 24 | (RwUInt32)c.blue << 16 | (RwUInt32)c.green << 8 | c.red;
}
RwUInt32 PkX8B8G8R8(const RwRGBA& c) { return 0xFF000000u | (RwUInt32)c.blue << 16 | (RwUInt32)c.green << 8 | c.red; }
// L8 has nowhere to keep alpha, so it is multiplied into the brightness and a transparent pixel
// becomes black. PkA8L8 below stores both values and leaves the luminance unscaled.
RwUInt32 PkL8(const RwRGBA& c) { return Lum(c) * c.alpha / 255u; }
RwUInt32 PkA8L8(const RwRGBA& c) { return Lum(c) | (RwUInt32)c.alpha << 8; }
RwUInt32 PkV8U8(const RwRGBA& c) { return c.red | (RwUInt32)c.green << 8; }
RwUInt32 PkL6V5U5(const RwRGBA& c) {
    return (RwUInt32)(c.blue & 0xFC) << 8 | (RwUInt32)(c.green & 0xF8) << 2 | c.red >> 3;
}
RwUInt32 PkL16(const RwRGBA& c) { return Lum100(c) * c.alpha / 25500u * 255u; }
// The 8-bit formats without a packer of their own, used by the 8-bit path.
RwUInt32 PkR3G3B2(const RwRGBA& c) { return (c.red & 0xE0) | (c.green & 0xE0) >> 3 | c.blue >> 6; }
// The top four bits of the luminance go to the low nibble, while alpha's top four bits are already
// in place for the high nibble.
RwUInt32 PkA4L4(const RwRGBA& c) { return Lum(c) >> 4 | (c.alpha & 0xF0); }
RwUInt32 PkA8(const RwRGBA& c) { return c.alpha; }

// A little-endian pixel of B bytes, as one load or store on a little-endian host.
template <int B>
RwUInt32 Load(const RwUInt8* p) {
    // Copying the bytes works at unaligned addresses, which two- and three-byte pixels can have.
    // The zeroed word keeps the bytes above B at zero, which the converters rely on where they
    // shift without masking.
    if constexpr (std::endian::native == std::endian::little) {
        RwUInt32 v = 0;
        std::memcpy(&v, p, B);
        return v;
    } else {
        RwUInt32 v = 0;
        // The first byte in memory is the lowest of the value whatever the host's own order, so
        // the converters see the same layout as on the path above.
        for (int i = 0; i < B; ++i)
            v |= (RwUInt32)p[i] << (8 * i);
        return v;
    }
}

// Writes exactly B bytes and drops the higher ones, so neighbouring pixels are not touched and a
// packer may return a wider word than the format stores.
template <int B>
void Store(RwUInt8* p, RwUInt32 v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, B);
    } else {
        for (int i = 0; i < B; ++i)
            p[i] = (RwUInt8)(v >> (8 * i));
    }
}

// Rows never overlap the pixels they are made from.
template <RwRGBA (*U)(RwUInt32), int B>
void UnpackRow(RwRGBA* __restrict out, const RwUInt8* __restrict in, RwInt32 count) {
    // The converter is a template argument, so the function pointers handed out by
    // RwD3D9GetPixelUnpackFunc are called once per row and not once per pixel.
    for (RwInt32 i = 0; i < count; ++i)
        out[i] = U(Load<B>(in + i * B));
}

template <RwUInt32 (*P)(const RwRGBA&), int B>
void PackRow(RwUInt8* __restrict out, const RwRGBA* __restrict in, RwInt32 count) {
    for (RwInt32 i = 0; i < count; ++i)
        Store<B>(out + i * B, P(in[i]));
}

// Image pixels (red, green, blue, alpha in memory) to A8R8G8B8 or X8R8G8B8 (blue,
// green, red, alpha): each pixel read and written whole, red and blue swapped.
template <bool Opaque>
void RasterImagePackArgb(RwUInt8* __restrict out, const RwRGBA* __restrict in, RwInt32 count) {
    const auto* bytes = reinterpret_cast<const RwUInt8*>(in);
    const auto pack = [&](RwInt32 i) {
        // Traced for the bytes 10 20 30 40 (hex): v is 0x40302010, green and alpha stay in place
        // as 0x40002000, blue moves down to 0x30 and red up to 0x100000. The result 0x40102030 is
        // stored as 30 20 10 40.
        const RwUInt32 v = Load<4>(bytes + 4 * i);
        RwUInt32 p = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
        // The image's alpha is overwritten here, so an X8R8G8B8 pixel has 255 in its unused byte
        // whatever the source held.
        if constexpr (Opaque) p |= 0xFF000000u;
        Store<4>(out + 4 * i, p);
    };
    // Eight pixels at a time, a block the compiler turns into vector code.
    RwInt32 i = 0;
    for (; i + 8 <= count; i += 8)
        for (RwInt32 k = 0; k < 8; ++k)
            pack(i + k);
    // Finishes the last zero to seven pixels; a count below eight is handled here entirely.
    for (; i < count; ++i)
        pack(i);
}

// Returns the function that packs one colour for RasterFromImage8. A format not listed is treated
// as plain luminance, so the result is never null.
RwUInt32 (*EightBitPacker(D3DFORMAT format))(const RwRGBA&) {
    switch (format) {
    case D3DFMT_R3G3B2: return PkR3G3B2;
    case D3DFMT_A4L4: return PkA4L4;
    case D3DFMT_A8: return PkA8;
    default: return PkL8;
    }
}

RwInt32 DisplayDepth() { return RwD3D9FormatDepth(RwD3D9Globals.mode.format); }

// The mask removes palette and mip flags first, so a palettised word such as PAL8 with 8888 counts
// as having alpha and PAL8 with 888 does not.
bool EngineFormatHasAlpha(RwInt32 format) {
    const RwInt32 pf = format & rwRASTERFORMATPIXELFORMATMASK;
    return pf == rwRASTERFORMAT1555 || pf == rwRASTERFORMAT4444 || pf == rwRASTERFORMAT8888;
}

// Valid for 32-bit images only, where a pixel is an RwRGBA. The stride is in bytes, so the row is
// found before the cast, and the widened multiplication keeps large offsets from overflowing.
const RwRGBA* Row32(const RwImage* image, RwInt32 y) {
    return reinterpret_cast<const RwRGBA*>(image->cpPixels + (size_t)y * image->stride);
}

// Locks taken by one conversion, released in the destructor.
class ConversionLock {
public:
    explicit ConversionLock(RwRaster* raster) : raster_(raster) {}
    // Releases only what this object locked itself. A lock the caller already held leaves its flag
    // false and stays in force after the conversion.
    ~ConversionLock() {
        if (pixels_) RwRasterUnlock(raster_);
        if (palette_) RwRasterUnlockPalette(raster_);
    }
    // A copy would carry the same flags and unlock the raster a second time.
    ConversionLock(const ConversionLock&) = delete;
    ConversionLock& operator=(const ConversionLock&) = delete;

    // When alreadyFlag shows an existing lock, its pixels are used as they are, and mode is
    // ignored; that lock may be on a level other than 0. Otherwise level 0 is locked with mode and
    // the destructor gives it back.
    bool Pixels(RwUInt8 alreadyFlag, RwInt32 mode) {
        if (raster_->privateFlags & alreadyFlag) return raster_->cpPixels != nullptr;
        pixels_ = RwRasterLock(raster_, 0, mode) != nullptr;
        return pixels_;
    }
    // Succeeds without doing anything for a raster that has no palette flag, so callers can ask
    // for the palette unconditionally. An existing palette lock is reused as in Pixels.
    bool Palette(RwUInt8 alreadyFlag, RwInt32 mode) {
        if (!(raster_->cFormat & ((rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4) >> 8))) return true;
        if (raster_->privateFlags & alreadyFlag) return true;
        palette_ = RwRasterLockPalette(raster_, mode) != nullptr;
        return palette_;
    }

private:
    RwRaster* raster_;
    bool pixels_ = false;
    bool palette_ = false;
};

// Fills a 32-bit image from the locked raster; false, with the image left as it
// was, for a raster whose pixels cannot be read.
bool FillImage32(RwImage* image, RwRaster* raster, const RwD3D9Raster* ext) {
    // Only the area common to both is converted; image pixels beyond the raster's edge keep what
    // they had.
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    // cFormat stores bits 8 and up of the format word, so it is shifted back before being compared
    // with the rwRASTERFORMAT constants.
    const RwInt32 pf = (RwInt32)raster->cFormat << 8 & rwRASTERFORMATPIXELFORMATMASK;
    const RwInt32 depth = raster->depth;
    auto out = [&](RwInt32 y) { return reinterpret_cast<RwRGBA*>(image->cpPixels + (size_t)y * image->stride); };
    auto in = [&](RwInt32 y) { return raster->cpPixels + (size_t)y * raster->stride; };
    // A raster made from D3DFMT_P8 carries its palette in the extension only.
    const bool p8 = ext->format == D3DFMT_P8;
    // A raster with the default pixel format says nothing about its layout, so it skips this block
    // and is read by its Direct3D format further down.
    if (pf != rwRASTERFORMATDEFAULT || p8) {
        if (depth < 4 || depth > 32) {
            SetError(rwERRORRASTERDEPTH);
            return false;
        }
        // Both depths keep one index per byte, so a 4-bit raster is walked exactly like an 8-bit
        // one.
        if (depth == 4 || depth == 8) {
            // The raster's own palette comes first, then the extension's for P8. With neither, the
            // byte itself is taken as a grey level, which is how 8-bit luminance rasters are read.
            const auto* palette = reinterpret_cast<const RwRGBA*>(raster->palette);
            if (palette == nullptr && p8 && ext->palette)
                palette = reinterpret_cast<const RwRGBA*>(ext->palette->entries);
            for (RwInt32 y = 0; y < height; ++y)
                for (RwInt32 x = 0; x < width; ++x) {
                    const RwUInt8 i = in(y)[x];
                    out(y)[x] = palette ? palette[i] : Rgba(i, i, i, 255);
                }
            return true;
        }
        // Other 16-bit formats are read by their Direct3D format below.
        if (depth == 16 && (pf == rwRASTERFORMAT555 || pf == rwRASTERFORMAT4444 || pf == rwRASTERFORMAT1555 ||
                            pf == rwRASTERFORMAT565)) {
            for (RwInt32 y = 0; y < height; ++y)
                for (RwInt32 x = 0; x < width; ++x) {
                    // The pixel is widened into a 32-bit variable because RwD3D9PixelToRGB reads a
                    // whole word through its pointer; handing it the row address would read into
                    // the next pixel.
                    RwUInt32 p = Load<2>(in(y) + 2 * x);
                    RwD3D9PixelToRGB(&out(y)[x], &p, pf);
                }
            return true;
        }
    }
    // The formats the unpack table has no row for, read by the device's layout.
    if (depth == 32 && ext->format == D3DFMT_A2R10G10B10) {
        for (RwInt32 y = 0; y < height; ++y)
            for (RwInt32 x = 0; x < width; ++x) {
                const RwUInt32 p = Load<4>(in(y) + 4 * x);
                // Each ten-bit colour keeps its top eight bits. The two alpha bits are multiplied
                // by 85 to span the full range: 0, 85, 170, 255.
                out(y)[x] = Rgba(p >> 22 & 0xFF, p >> 12 & 0xFF, p >> 2 & 0xFF, (p >> 30) * 85);
            }
        return true;
    }
    if (depth == 24 && ext->format == D3DFMT_R8G8B8) {
        // Three bytes a pixel: blue, green, red.
        for (RwInt32 y = 0; y < height; ++y)
            for (RwInt32 x = 0; x < width; ++x) {
                const RwUInt8* p = in(y) + 3 * x;
                out(y)[x] = Rgba(p[2], p[1], p[0], 255);
            }
        return true;
    }
    // A 24-bit raster gets past the block above only when its format is not R8G8B8, and is refused
    // here because the unpack table has no three-byte rows.
    if (depth != 4 && depth != 8 && depth != 16 && depth != 32) {
        SetError(rwERRORRASTERDEPTH);
        return false;
    }
    // Null covers the formats with no per-pixel layout in the table. The check comes before the
    // first row, so a refused raster leaves the image unchanged.
    const RwD3D9PixelUnpackFunc unpack = RwD3D9GetPixelUnpackFunc(ext->format);
    if (unpack == nullptr) {
        SetError(rwERRORRASTERFORMAT);
        return false;
    }
    for (RwInt32 y = 0; y < height; ++y)
        unpack(out(y), in(y), width);
    return true;
}

RwBool ImageFromRaster(RwImage* image, RwRaster* raster, RwD3D9Raster* ext) {
    if (image->depth == 32) return FillImage32(image, raster, ext) ? TRUE : FALSE;
    if (image->depth == 8) {
        if (raster->depth != 8 || (raster->cFormat & 0x0F) == 0) {
            SetMessage("Conversion from non palettised rasters to 8bit images is not supported");
            return FALSE;
        }
        const RwInt32 width = std::min(image->width, raster->width);
        const RwInt32 height = std::min(image->height, raster->height);
        // One copy of the whole block is possible only when neither side has padding and the
        // widths agree; otherwise the rows start at different offsets or padding would be copied
        // along.
        if (image->stride == raster->stride && raster->stride == raster->width && image->width == raster->width)
            std::memcpy(image->cpPixels, raster->cpPixels, (size_t)raster->stride * height);
        else
            for (RwInt32 y = 0; y < height; ++y)
                std::memcpy(image->cpPixels + (size_t)y * image->stride, raster->cpPixels + (size_t)y * raster->stride,
                            (size_t)width);
        auto* palette = reinterpret_cast<RwRGBA*>(image->palette);
        // An 8-bit raster without a palette gets a grey ramp, so index 100 shows as 100, 100, 100
        // and the indices can be copied unchanged.
        if (raster->palette)
            std::memcpy(palette, raster->palette, 256 * sizeof(RwRGBA));
        else
            for (RwInt32 i = 0; i < 256; ++i)
                palette[i] = Rgba(i, i, i, 255);
        return TRUE;
    }
    SetMessage("Conversion from rasters to 4bit images is not supported");
    return FALSE;
}

// Writes the indices (and at level 0 the palette) of a palettised image into a
// palettised raster.
void CopyIndices(RwRaster* raster, const RwImage* image) {
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    if (image->stride == raster->stride && raster->stride == raster->width && image->width == raster->width)
        std::memcpy(raster->cpPixels, image->cpPixels, (size_t)raster->stride * height);
    else
        for (RwInt32 y = 0; y < height; ++y)
            std::memcpy(raster->cpPixels + (size_t)y * raster->stride, image->cpPixels + (size_t)y * image->stride,
                        (size_t)width);
    const RwD3D9Raster* own = RwD3D9RasterGetExtension(raster);
    // The palette belongs to the raster and not to a mip level, so a lock on a smaller level
    // writes its indices only. The entry count follows the image: 16 for a 4-bit image, 256 for an
    // 8-bit one.
    if (own && own->lockedMipLevel == 0 && raster->palette)
        std::memcpy(raster->palette, image->palette, ((size_t)1 << image->depth) * sizeof(RwRGBA));
}

// The 8-bit path: luminance-like formats and palettised rasters.
void RasterFromImage8(RwRaster* raster, RwD3D9Raster* ext, const RwImage* image) {
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    const bool palettisedRaster = (raster->cFormat & ((rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4) >> 8)) != 0;
    if (!palettisedRaster) {
        RwUInt32 (*pack)(const RwRGBA&) = EightBitPacker(ext->format);
        if (image->depth == 32) {
            for (RwInt32 y = 0; y < height; ++y)
                for (RwInt32 x = 0; x < width; ++x)
                    raster->cpPixels[(size_t)y * raster->stride + x] = (RwUInt8)pack(Row32(image, y)[x]);
        } else {
            // Packing the palette once replaces a conversion per pixel with a lookup. A 4-bit
            // image fills just the first 16 entries, so its pixel bytes must stay below 16.
            RwUInt8 map[256];
            const auto* palette = reinterpret_cast<const RwRGBA*>(image->palette);
            for (RwInt32 i = 0; i < (1 << image->depth); ++i)
                map[i] = (RwUInt8)pack(palette[i]);
            for (RwInt32 y = 0; y < height; ++y)
                for (RwInt32 x = 0; x < width; ++x)
                    raster->cpPixels[(size_t)y * raster->stride + x] =
                        map[image->cpPixels[(size_t)y * image->stride + x]];
        }
        return;
    }
    // The indices are already there, so no colour matching is needed and the image's palette is
    // taken over as it is.
    if (image->depth != 32) {
        CopyIndices(raster, image);
        return;
    }
    // A 32-bit image into a palettised raster goes through the palette quantiser.
    RwImage* indexed = RwImageCreate(image->width, image->height, raster->depth);
    if (indexed == nullptr || !RwImageAllocatePixels(indexed)) {
        if (indexed) RwImageDestroy(indexed);
        return;
    }
    auto* quant = static_cast<RwPalQuant*>(RwMalloc(sizeof(RwPalQuant), kQuantHint));
    if (quant == nullptr || !RwPalQuantInit(quant)) {
        RwFree(quant);
        RwImageDestroy(indexed);
        return;
    }
    // The order matters: the image's colours are gathered first, the palette of 16 or 256 entries
    // is then chosen from them, and only then can each pixel be matched to an entry.
    RwPalQuantAddImage(quant, image, 1.0f);
    RwPalQuantResolvePalette(reinterpret_cast<RwRGBA*>(indexed->palette), 1 << raster->depth, quant);
    RwPalQuantMatchImage(indexed->cpPixels, (RwUInt32)indexed->stride, quant, image);
    RwPalQuantTerm(quant);
    RwFree(quant);
    // The alpha flag was set from the format before quantising. If no pixel of the result uses a
    // translucent entry, the raster drops to 888 and the flag is cleared; the upper nibble of
    // cFormat, with the palette flags, is kept.
    if (ext->alpha && (RwD3D9ImageFindFormat(indexed) & rwRASTERFORMATPIXELFORMATMASK) != rwRASTERFORMAT8888) {
        raster->cFormat = (RwUInt8)((raster->cFormat & 0xF0) | (rwRASTERFORMAT888 >> 8));
        ext->alpha = 0;
    }
    CopyIndices(raster, indexed);
    RwImageDestroy(indexed);
}

// Whether a write into the raster covers the whole of its top-level raster.
bool CoversTopLevel(const RwRaster* raster) {
    // A raster with no parent, or that is its own parent, is itself the top level. A sub raster
    // qualifies only when it starts at the origin and is at least as large as its parent.
    const RwRaster* top = raster->parent;
    return top == nullptr || top == raster ||
           (raster->nOffsetX == 0 && raster->nOffsetY == 0 && raster->width >= top->width &&
            raster->height >= top->height);
}

// Records what a write leaves in the raster: alpha sets the flag (a sub raster's
// parent's too); an opaque write clears it only when it covers the whole raster,
// as the rest may still hold alpha.
void SetAlpha(RwRaster* raster, RwD3D9Raster* ext, bool alpha) {
    if (!alpha) {
        if (CoversTopLevel(raster)) ext->alpha = 0;
        return;
    }
    ext->alpha = 1;
    if (raster->parent && raster->parent != raster)
        if (RwD3D9Raster* top = RwD3D9RasterGetExtension(raster->parent)) top->alpha = 1;
}

// The packer of a 16- to 32-bit raster's format; null when it has none.
RwD3D9PixelPackFunc RasterImageWidePacker(const RwRaster* raster, const RwD3D9Raster* ext) {
    const RwInt32 pf = (RwInt32)raster->cFormat << 8 & rwRASTERFORMATPIXELFORMATMASK;
    // For these two engine formats the packer follows cFormat and not the Direct3D format.
    // RasterFromImageWide sets the alpha flag by the same tests, so the flag and the stored alpha
    // bytes agree.
    if (raster->depth != 16 && pf == rwRASTERFORMAT888) return RasterImagePackArgb<true>;
    if (raster->depth != 16 && pf == rwRASTERFORMAT8888) return RasterImagePackArgb<false>;
    return RwD3D9GetPixelPackFunc(ext->format);
}

// Whether RasterFromImageWide writes every pixel of the raster from the image.
bool RasterImageWritesWhole(const RwRaster* raster, const RwD3D9Raster* ext, const RwImage* image) {
    // This decides whether the lock may discard the old contents, so it must stay as strict as the
    // writer: an image smaller than the raster, or a format with no packer, would leave pixels
    // undefined.
    return (raster->depth == 16 || raster->depth == 24 || raster->depth == 32) &&
           (image->depth == 32 || image->depth == 8 || image->depth == 4) && image->width >= raster->width &&
           image->height >= raster->height && RasterImageWidePacker(raster, ext) != nullptr;
}

// 16-bit to 32-bit rasters from a 32-bit or palettised image.
void RasterFromImageWide(RwRaster* raster, RwD3D9Raster* ext, const RwImage* image) {
    const RwInt32 width = std::min(image->width, raster->width);
    const RwInt32 height = std::min(image->height, raster->height);
    const RwInt32 pf = (RwInt32)raster->cFormat << 8 & rwRASTERFORMATPIXELFORMATMASK;
    const int bytes = raster->depth == 16 ? 2 : 4;
    // 16-bit rasters match none of these branches and keep the alpha flag that
    // RwD3D9RasterSetFromImage set before the lock.
    if (bytes == 4 && pf == rwRASTERFORMAT888) {
        SetAlpha(raster, ext, false);
    } else if (bytes == 4 && pf == rwRASTERFORMAT8888) {
        SetAlpha(raster, ext, true);
    } else if (bytes == 4) {
        const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(ext->format);
        SetAlpha(raster, ext, info && info->alpha);
    }
    const RwD3D9PixelPackFunc pack = RasterImageWidePacker(raster, ext);
    if (pack == nullptr) return;
    // Bytes past a row's pixels are cleared: the raster may be locked without
    // its old contents (see RasterImageWritesWhole). A sub raster's rows go on into
    // its parent's other pixels, which stay.
    const size_t rowBytes = (size_t)width * bytes;
    if ((size_t)raster->stride > rowBytes && CoversTopLevel(raster))
        for (RwInt32 y = 0; y < height; ++y)
            std::memset(raster->cpPixels + (size_t)y * raster->stride + rowBytes, 0, raster->stride - rowBytes);
    if (image->depth == 32) {
        for (RwInt32 y = 0; y < height; ++y)
            pack(raster->cpPixels + (size_t)y * raster->stride, Row32(image, y), width);
        return;
    }
    // A palettised image: each palette entry is packed once, then indices are mapped.
    RwUInt8 packed[256 * 4];
    // The palette is packed as if it were a row of 16 or 256 pixels. The buffer has room for 256
    // entries at four bytes, the widest pixel used here.
    pack(packed, reinterpret_cast<const RwRGBA*>(image->palette), 1 << image->depth);
    for (RwInt32 y = 0; y < height; ++y) {
        RwUInt8* row = raster->cpPixels + (size_t)y * raster->stride;
        const RwUInt8* index = image->cpPixels + (size_t)y * image->stride;
        // Indices select packed entries by byte offset: index 5 in a 16-bit raster copies the two
        // bytes at offset 10.
        for (RwInt32 x = 0; x < width; ++x)
            std::memcpy(row + x * bytes, packed + index[x] * bytes, (size_t)bytes);
    }
}

}  // namespace

// Returns a function that packs a whole row, or null for a format it does not list. Formats with
// the same byte layout share a packer, so the signed bump formats receive the colour bytes
// unchanged.
RwD3D9PixelPackFunc RwD3D9GetPixelPackFunc(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return RasterImagePackArgb<false>;
    case D3DFMT_X8R8G8B8: return RasterImagePackArgb<true>;
    case D3DFMT_R5G6B5: return PackRow<PkR5G6B5, 2>;
    case D3DFMT_X1R5G5B5: return PackRow<PkX1R5G5B5, 2>;
    case D3DFMT_A1R5G5B5: return PackRow<PkA1R5G5B5, 2>;
    case D3DFMT_A4R4G4B4: return PackRow<PkA4R4G4B4, 2>;
    case D3DFMT_A8R3G3B2: return PackRow<PkA8R3G3B2, 2>;
    case D3DFMT_X4R4G4B4: return PackRow<PkX4R4G4B4, 2>;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_Q8W8V8U8: return PackRow<PkA8B8G8R8, 4>;
    case D3DFMT_X8B8G8R8:
    case D3DFMT_X8L8V8U8: return PackRow<PkX8B8G8R8, 4>;
    case D3DFMT_L8: return PackRow<PkL8, 1>;
    case D3DFMT_A8L8: return PackRow<PkA8L8, 2>;
    case D3DFMT_V8U8:
    case D3DFMT_CxV8U8: return PackRow<PkV8U8, 2>;
    case D3DFMT_L6V5U5: return PackRow<PkL6V5U5, 2>;
    case D3DFMT_L16: return PackRow<PkL16, 2>;
    default: return nullptr;
    }
}

// Lists some 8-bit formats that the pack table leaves out, because FillImage32 reads rasters with
// a default pixel format through this table, whereas 8-bit writes go through EightBitPacker.
RwD3D9PixelUnpackFunc RwD3D9GetPixelUnpackFunc(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return UnpackRow<UnA8R8G8B8, 4>;
    case D3DFMT_X8R8G8B8: return UnpackRow<UnX8R8G8B8, 4>;
    case D3DFMT_R5G6B5: return UnpackRow<UnR5G6B5, 2>;
    case D3DFMT_X1R5G5B5: return UnpackRow<UnX1R5G5B5, 2>;
    case D3DFMT_A1R5G5B5: return UnpackRow<UnA1R5G5B5, 2>;
    case D3DFMT_A4R4G4B4: return UnpackRow<UnA4R4G4B4, 2>;
    case D3DFMT_R3G3B2: return UnpackRow<UnR3G3B2, 1>;
    case D3DFMT_A8: return UnpackRow<UnA8, 1>;
    case D3DFMT_A8R3G3B2: return UnpackRow<UnA8R3G3B2, 2>;
    case D3DFMT_X4R4G4B4: return UnpackRow<UnX4R4G4B4, 2>;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_Q8W8V8U8: return UnpackRow<UnA8B8G8R8, 4>;
    case D3DFMT_X8B8G8R8:
    case D3DFMT_X8L8V8U8: return UnpackRow<UnX8B8G8R8, 4>;
    case D3DFMT_L8: return UnpackRow<UnL8, 1>;
    case D3DFMT_A8L8: return UnpackRow<UnA8L8, 2>;
    case D3DFMT_A4L4: return UnpackRow<UnA4L4, 1>;
    case D3DFMT_V8U8:
    case D3DFMT_CxV8U8: return UnpackRow<UnV8U8, 2>;
    case D3DFMT_L6V5U5: return UnpackRow<UnL6V5U5, 2>;
    case D3DFMT_L16: return UnpackRow<UnL16, 2>;
    default: return nullptr;
    }
}

RwInt32 RwD3D9ImageFindFormat(const RwImage* image) {
    if (image->depth == 4 || image->depth == 8) {
        const RwInt32 count = 1 << image->depth;
        const RwInt32 pal = image->depth == 4 ? rwRASTERFORMATPAL4 : rwRASTERFORMATPAL8;
        const auto* palette = reinterpret_cast<const RwRGBA*>(image->palette);
        bool opaque = true;
        // An all-opaque palette settles the question without looking at the pixels.
        for (RwInt32 i = 0; i < count && opaque; ++i)
            opaque = palette[i].alpha == 255;
        if (opaque) return pal | rwRASTERFORMAT888;
        // A translucent entry counts only if some pixel uses it, so an unused one does not force
        // an alpha format. The mask keeps the index inside the palette, 0 to 15 for a 4-bit image.
        for (RwInt32 y = 0; y < image->height; ++y)
            for (RwInt32 x = 0; x < image->width; ++x)
                if (palette[image->cpPixels[(size_t)y * image->stride + x] & (count - 1)].alpha < 255)
                    return pal | rwRASTERFORMAT8888;
        return pal | rwRASTERFORMAT888;
    }
    // Row by row without a branch per pixel, each pixel read as one word: any
    // translucent alpha (16 to 254) decides at once, cut-out alpha (0 to 15) only
    // when there is none.
    bool cutOut = false;
    for (RwInt32 y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const RwUInt8*>(Row32(image, y));
        RwUInt32 lowAlpha = 0, translucent = 0;
        const auto classify = [&](RwInt32 x) {
            const RwUInt32 alpha = Load<4>(row + 4 * x) >> 24;
            lowAlpha |= alpha < 16;
            // One unsigned comparison tests both ends of the range: 16 gives 0 and 254 gives 238,
            // which pass, 255 gives 239, which fails, and 0 to 15 wrap to huge values, which fail
            // too.
            translucent |= alpha - 16 < 239;
        };
        // Eight pixels at a time, a block the compiler turns into vector code.
        RwInt32 x = 0;
        for (; x + 8 <= image->width; x += 8)
            for (RwInt32 k = 0; k < 8; ++k)
                classify(x + k);
        for (; x < image->width; ++x)
            classify(x);
        const bool low = lowAlpha != 0;
        // Checked once per row, so the scan ends at the first row with a translucent pixel. The
        // choice falls from eight alpha bits to four, and to one bit when the device takes
        // neither.
        if (translucent) {
            if (DisplayDepth() > 16 && RwD3D9CheckTextureFormat(D3DFMT_A8R8G8B8)) return rwRASTERFORMAT8888;
            if (RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4)) return rwRASTERFORMAT4444;
            return rwRASTERFORMAT1555;
        }
        cutOut = cutOut || low;
    }
    // Reached only when no pixel was translucent. One alpha bit is enough for cut-outs, so a
    // display of 16 bits or less gets 1555 without asking for the larger format.
    if (cutOut) {
        if (DisplayDepth() <= 16) return rwRASTERFORMAT1555;
        return RwD3D9CheckTextureFormat(D3DFMT_A8R8G8B8) ? rwRASTERFORMAT8888 : rwRASTERFORMAT1555;
    }
    if (DisplayDepth() <= 16) return rwRASTERFORMAT565;
    return RwD3D9CheckTextureFormat(D3DFMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
}

// Fills in the size and format of the raster from the image and the wanted flags; no pixels are
// copied here. An unknown type raises an error and returns before the raster is changed.
RwBool RwD3D9ImageFindRasterFormat(void* out, void* in, RwInt32 wanted) {
    auto* raster = static_cast<RwRaster*>(out);
    const auto* image = static_cast<const RwImage*>(in);
    RwInt32 width = image->width, height = image->height;
    const RwInt32 type = wanted & rwRASTERTYPEMASK;
    RwInt32 word;
    switch (type) {
    case rwRASTERTYPENORMAL:
        // Mip flags are removed for a normal raster, while the rest of wanted is merged with the
        // format found. The clamp needs the finished word, since its power-of-two rule depends on
        // type and mip flag.
        word = RwD3D9ImageFindFormat(image) | (wanted & ~(rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP));
        RwD3D9RasterClampSize(&width, &height, word);
        break;
    case rwRASTERTYPEZBUFFER:
    // The image gives only the size here: the wanted word is used as it stands, and the size is
    // not clamped to the texture limits.
    case rwRASTERTYPECAMERA: word = wanted; break;
    case rwRASTERTYPETEXTURE:
    case rwRASTERTYPECAMERATEXTURE:
        // From wanted, only the type and the mip flags survive; the pixel format comes from the
        // image's contents, so a pixel format asked for by the caller is ignored.
        word = type | RwD3D9ImageFindFormat(image) | (wanted & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP));
        RwD3D9RasterClampSize(&width, &height, word);
        break;
    default: SetError(rwERRORRASTERFORMAT); return FALSE;
    }
    raster->width = width;
    raster->height = height;
    RwD3D9RasterSetFormat(raster, (RwUInt32)word);
    return TRUE;
}

RwBool RwD3D9ImageSetFromRaster(void* out, void* in, RwInt32) {
    auto* image = static_cast<RwImage*>(out);
    auto* raster = static_cast<RwRaster*>(in);
    // The device format is looked up on the top-level raster, while the lock, size and offset used
    // below are those of the raster passed in.
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    if (ext == nullptr) return FALSE;
    if (IsCompressed(ext)) {
        SetMessage("Conversion from compressed rasters is not supported.");
        return FALSE;
    }
    // Refused before the lock is taken, so an unsupported depth costs no device access.
    if (image->depth != 32 && image->depth != 8) {
        SetMessage("Conversion from rasters to 4bit images is not supported");
        return FALSE;
    }
    ConversionLock lock(raster);
    // If the palette lock fails after the pixel lock succeeded, the destructor of lock still
    // releases the pixels on return.
    if (!lock.Pixels(kLockedRead, rwRASTERLOCKREAD) || !lock.Palette(rwRASTERPALETTELOCKEDREAD, rwRASTERLOCKREAD))
        return FALSE;
    return ImageFromRaster(image, raster, ext);
}

RwBool RwD3D9RasterSetFromImage(void* out, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(out);
    auto* image = static_cast<RwImage*>(in);
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    if (ext == nullptr) return FALSE;
    if (IsCompressed(ext)) {
        SetMessage("Conversion to compressed rasters is not supported.");
        return FALSE;
    }
    bool alpha;
    if (raster->cType == rwRASTERTYPENORMAL) {
        // A normal raster takes its alpha flag from what the image's pixels contain, not from what
        // the device format could hold.
        alpha = EngineFormatHasAlpha(RwD3D9ImageFindFormat(image));
    } else if (ext->format == D3DFMT_P8) {
        // P8 says nothing about alpha in its format, so the engine format of the palette entries
        // decides.
        alpha = ((RwInt32)raster->cFormat << 8 & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT8888;
    } else {
        const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(ext->format);
        alpha = info && info->alpha;
    }
    // This must come before the pixels are written, because RasterFromImage8 reads the flag to
    // decide whether the quantised result may drop to 888.
    SetAlpha(raster, ext, alpha);

    // An image of another size is resampled to the raster's; the caller's image stays.
    RwImage* resampled = nullptr;
    // After this step both sizes agree, so the writers below cover the whole raster.
    // RasterImageWritesWhole is asked about the resampled image for the same reason.
    if (image->width != raster->width || image->height != raster->height) {
        resampled = RwImageCreateResample(image, raster->width, raster->height);
        if (resampled == nullptr) return FALSE;
        image = resampled;
    }
    RwBool ok = TRUE;
    {
        // A raster written whole needs none of its old contents: its lock hands the
        // memory out without clearing it first.
        const RwInt32 overwrite = RasterImageWritesWhole(raster, ext, image) ? rwD3D9RASTERLOCKOVERWRITE : 0;
        // The inner block ends the lock's life before the resampled image is destroyed and the
        // result returned. A lock already held by the caller is reused, and then the overwrite bit
        // has no effect.
        ConversionLock lock(raster);
        if (!lock.Pixels(kLockedWrite, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH | overwrite) ||
            !lock.Palette(rwRASTERPALETTELOCKEDWRITE, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH)) {
            ok = FALSE;
        } else {
            switch (raster->depth) {
            case 4:
            case 8: RasterFromImage8(raster, ext, image); break;
            case 16:
            case 24:
            case 32:
                if (image->depth == 32 || image->depth == 8 || image->depth == 4)
                    RasterFromImageWide(raster, ext, image);
                else if (raster->depth != 16)
                    SetAlpha(raster, ext, true);
                break;
            case 64:
            case 128: break;
            default: SetError(rwERRORRASTERDEPTH); break;
            }
        }
    }
    // Only the temporary copy is destroyed; when no resampling was needed, image is still the
    // caller's and is left alone.
    if (resampled) RwImageDestroy(resampled);
    return ok;
}

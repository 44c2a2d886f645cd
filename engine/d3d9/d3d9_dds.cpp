/*
 * Turns a DDS stream into an engine raster or a named texture. The header is parsed and classified
 * into one Choice, and that Choice plus a few device checks picks one of two routes: the file's
 * levels are copied unchanged into a device texture of the same format, or the top level alone is
 * decoded to a 32-bit image from which the engine builds a raster. The stream is consumed strictly
 * forward, so header, palette and pixel data must be read in that order. Cube maps have the direct
 * route only. The block decoders serve the software route and are exported as well. File lookup,
 * naming and filtering sit on top of the raster reader.
 */
#include "engine/d3d9/d3d9_dds.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_convert.h"

namespace {

constexpr RwUInt32 kWorkHint = 0x10018;

// The pixel layouts a file can hold, as the header's pixel format names them.
enum class Layout {
    // Covers the DXT formats and plain numeric format codes alike; Choice::format tells them
    // apart.
    kFourCC,
    kRGB24,
    kX8R8G8B8,
    kR5G6B5,
    kR3G3B2,
    kA8R8G8B8,
    kA1R5G5B5,
    kA4R4G4B4,
    kA2R10G10B10,  // red mask 0x3FF
    kA2B10G10R10,  // blue mask 0x3FF
    kA8R3G3B2,
    kL16,
    kA8L8,
    kL8,
    kA8,
    kA4L4,
    kP8,
};

// Result of Classify, fixed for the rest of the read. The format describes the file's data and is
// also what the device is asked for on the direct route.
struct Choice {
    Layout layout;
    D3DFORMAT format;
    bool testTexture;    // the texture-format check is made before a direct upload
    bool cubeAllowed;    // cube maps of this layout are read
    // Stays 0 where cubes are refused, and for kFourCC, whose format bits ReadDirect fills in
    // after the upload.
    RwInt32 cubeFormat;  // engine format of such a cube map's raster
};

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters. Each
// byte is widened before its shift, which keeps a top byte of 0x80 or more out of the sign bit of
// an int.
RwUInt32 Rd32(const RwUInt8* p) {
    return (RwUInt32)p[0] | (RwUInt32)p[1] << 8 | (RwUInt32)p[2] << 16 | (RwUInt32)p[3] << 24;
}
RwUInt16 Rd16(const RwUInt8* p) { return (RwUInt16)(p[0] | p[1] << 8); }

// Consumes 128 bytes, the magic and 31 words, and leaves the stream at the palette or the first
// level. On false the header may be unset, and the stream is not moved back.
bool ReadHeader(RwStream* stream, RwDDSHeader* header) {
    RwUInt8 bytes[4 + rwDDSHEADERSIZE];
    if (RwStreamRead(stream, bytes, sizeof(bytes)) != sizeof(bytes)) return false;
    if (Rd32(bytes) != rwDDSMAGIC) return false;
    RwUInt32 fields[rwDDSHEADERSIZE / 4];
    for (RwUInt32 i = 0; i < rwDDSHEADERSIZE / 4; ++i)
        fields[i] = Rd32(bytes + 4 + 4 * i);
    static_assert(sizeof(RwDDSHeader) == rwDDSHEADERSIZE, "the header is 31 words");
    // A plain copy works because the struct holds nothing but 32-bit words in file order; a field
    // of another size or place would shift all that follow it.
    std::memcpy(header, fields, sizeof(*header));
    // One of the four flags is enough to pass. The sizes themselves are tested in
    // RwD3D9DDSRasterRead.
    return (header->flags & (rwDDSDCAPS | rwDDSDHEIGHT | rwDDSDWIDTH | rwDDSDPIXELFORMAT)) != 0;
}

// Bits per pixel of a format-table code below 128; 0 where the table has no row.
RwUInt32 FormatBitsOf(RwUInt32 code) {
    // The limit keeps codes of 128 and above, such as four-letter ones, away from the table
    // lookup.
    const RwD3D9FormatInfo* info = code < 128 ? RwD3D9RasterGetFormatInfo((D3DFORMAT)code) : nullptr;
    return info ? info->depth : 0;
}

// The first match wins, so the order of the tests is part of the rule. The flags are compared for
// equality: a combination that is none of the three tested falls through to the luminance, alpha
// and palette tests at the end. On false the Choice is left untouched.
bool Classify(const RwDDSHeader& h, Choice* c) {
    const RwUInt32 red = h.redMask, alpha = h.alphaMask;
    auto set = [c](Layout layout, D3DFORMAT format, bool test, bool cube, RwInt32 cubeFormat) {
        *c = {layout, format, test, cube, cubeFormat};
        return true;
    };
    if (h.pfFlags == rwDDPFFOURCC) {
        // Only codes the format table or the DXT formats name are taken.
        const bool dxt = h.fourCC == (RwUInt32)D3DFMT_DXT1 || h.fourCC == (RwUInt32)D3DFMT_DXT2 ||
                         h.fourCC == (RwUInt32)D3DFMT_DXT3 || h.fourCC == (RwUInt32)D3DFMT_DXT4 ||
                         h.fourCC == (RwUInt32)D3DFMT_DXT5;
        if (!dxt && (h.fourCC >= 128 || FormatBitsOf(h.fourCC) == 0)) return false;
        return set(Layout::kFourCC, (D3DFORMAT)h.fourCC, true, true, 0);
    }
    if (h.pfFlags == rwDDPFRGB) {
        // Has to come before the red mask tests: a 24-bit file may also carry red mask 0xFF0000
        // and would then be taken for four bytes per pixel.
        if (h.rgbBitCount == 24) return set(Layout::kRGB24, D3DFMT_R8G8B8, true, true, rwRASTERFORMAT888);
        if (red == 0xFF0000) return set(Layout::kX8R8G8B8, D3DFMT_X8R8G8B8, true, true, rwRASTERFORMAT888);
        // With the format check off, a flat texture of this layout leaves the direct route only
        // when its size would be clamped.
        if (red == 0xF800) return set(Layout::kR5G6B5, D3DFMT_R5G6B5, false, true, rwRASTERFORMAT565);
        if (red == 0xE0) return set(Layout::kR3G3B2, D3DFMT_R3G3B2, true, false, 0);
        return false;
    }
    if (h.pfFlags == (rwDDPFRGB | rwDDPFALPHAPIXELS)) {
        if (red == 0xFF0000) return set(Layout::kA8R8G8B8, D3DFMT_A8R8G8B8, true, true, rwRASTERFORMAT8888);
        if (red == 0x7C00) return set(Layout::kA1R5G5B5, D3DFMT_A1R5G5B5, false, true, rwRASTERFORMAT1555);
        if (red == 0xF00) return set(Layout::kA4R4G4B4, D3DFMT_A4R4G4B4, true, true, rwRASTERFORMAT4444);
        if (red == 0x3FF) return set(Layout::kA2R10G10B10, D3DFMT_A2R10G10B10, true, false, 0);
        if (h.blueMask == 0x3FF) return set(Layout::kA2B10G10R10, D3DFMT_A2B10G10R10, true, false, 0);
        if (red == 0xE0) return set(Layout::kA8R3G3B2, D3DFMT_A8R3G3B2, true, false, 0);
        return false;
    }
    // From here on pfFlags is no longer looked at; bit count and masks alone decide.
    if (h.rgbBitCount == 16 && red == 0xFFFF) return set(Layout::kL16, D3DFMT_L16, true, false, 0);
    if (h.rgbBitCount == 16 && red == 0xFF && alpha == 0xFF00) return set(Layout::kA8L8, D3DFMT_A8L8, true, false, 0);
    if (h.rgbBitCount == 8 && red == 0xFF) return set(Layout::kL8, D3DFMT_L8, true, false, 0);
    if (h.rgbBitCount == 8 && alpha == 0xFF) return set(Layout::kA8, D3DFMT_A8, true, false, 0);
    if (h.rgbBitCount == 8 && red == 0xF && alpha == 0xF0) return set(Layout::kA4L4, D3DFMT_A4L4, true, false, 0);
    // Eight bits with no mask at all means palette indices. The masked 8-bit layouts have been
    // ruled out above.
    if (h.rgbBitCount == 8 && red == 0 && h.greenMask == 0 && h.blueMask == 0 && alpha == 0)
        return set(Layout::kP8, D3DFMT_P8, true, false, 0);
    return false;
}

// The complex cap is required, but either the cube bit or a single face bit then suffices.
bool IsCubeMap(const RwDDSHeader& h) {
    return (h.caps1 & rwDDSCAPSCOMPLEX) && (h.caps2 & (rwDDSCAPS2CUBEMAP | rwDDSCAPS2CUBEFACES));
}

// A colour block is two 16-bit end colours and sixteen 2-bit codes, 8 bytes; the other DXT formats
// put 8 bytes of alpha in front of it.
RwUInt32 BlockBytes(D3DFORMAT format) { return format == D3DFMT_DXT1 ? 8u : 16u; }

// Bytes of one level of a direct upload: rows (of blocks for DXT) of rowBytes each.
void LevelShape(D3DFORMAT format, RwUInt32 bitsPerPixel, RwUInt32 w, RwUInt32 h, RwUInt32* rowBytes, RwUInt32* rows) {
    // A 10 x 6 DXT1 level is 3 blocks across and 2 down, giving rowBytes 24 and rows 2. A level
    // smaller than a block still takes a whole one. Without DXT, 5 pixels of 16 bits give a row of
    // 10 bytes.
    if (RwD3D9FormatIsDXT(format)) {
        *rowBytes = std::max(1u, (w + 3) / 4) * BlockBytes(format);
        *rows = std::max(1u, (h + 3) / 4);
    } else {
        *rowBytes = w * bitsPerPixel / 8;
        *rows = h;
    }
}

// Depth for LevelShape, which ignores it for DXT formats.
RwUInt32 FormatBits(D3DFORMAT format) {
    const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(format);
    return info ? info->depth : 0;
}

// Reads the file's levels (and faces) straight into the raster's device texture.
bool LoadLevels(RwStream* stream, RwRaster* raster, const RwDDSHeader& h, D3DFORMAT format, RwUInt32 fileLevels,
                bool cube) {
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    const RwInt32 rasterLevels = RwRasterGetNumLevels(raster);
    const RwUInt32 bits = FormatBits(format);
    // The file stores a face with all its levels before the next face, hence the nesting of the
    // loops.
    for (RwUInt32 face = 0; face < (cube ? 6u : 1u); ++face) {
        if (cube) {
            // A face whose bit is clear has no data in the file, so nothing is read or skipped for
            // it. Face 3, for example, is bit 0x2000. Face 0 is read without a test of its bit.
            if (face > 0 && !(h.caps2 & (0x400u << face))) continue;
            // The low bit marks a cube and the upper four bits name the face the following locks
            // address: face 3 gives 0x31.
            ext->cube = (RwUInt8)(face << 4 | 1);
        }
        for (RwUInt32 i = 0; i < fileLevels; ++i) {
            // The level count comes from the file and may exceed 31, and shifting a 32-bit value
            // by 32 or more is undefined. Each side stops at 1: a 256 x 64 texture has a level 7
            // of 2 x 1.
            const RwUInt32 w = std::max(1u, h.width >> std::min(i, 31u)),
                           ht = std::max(1u, h.height >> std::min(i, 31u));
            RwUInt32 rowBytes = 0, rows = 0;
            LevelShape(format, bits, w, ht, &rowBytes, &rows);
            // The raster can have fewer levels than the file. Their bytes must still be passed
            // over, or the next face would start in the middle of this one's data.
            if ((RwInt32)i >= rasterLevels) {
                // Needs 64 bits: 32768 rows of 131072 bytes are exactly 2^32, which would wrap to
                // 0 in 32 bits.
                const RwUInt64 bytes = (RwUInt64)rowBytes * rows;
                if (bytes > RwStreamBytesLeft(stream) || RwStreamSkip(stream, (RwUInt32)bytes) == nullptr) return false;
                continue;
            }
            RwUInt8* pixels = RwRasterLock(raster, (RwUInt8)i, rwRASTERLOCKWRITE);
            if (pixels == nullptr) return false;
            // The file's rows are packed; the device's rows may be wider.
            bool ok = rowBytes <= (RwUInt32)raster->stride;
            for (RwUInt32 row = 0; ok && row < rows; ++row)
                ok = RwStreamRead(stream, pixels + (size_t)row * (size_t)raster->stride, rowBytes) == rowBytes;
            // Unlocked before the result is looked at, so a short read does not leave the level
            // locked when the caller destroys the raster.
            RwRasterUnlock(raster);
            if (!ok) return false;
        }
    }
    return true;
}

// Whether some block of some level uses the transparent code of DXT1 on a real texel.
bool DXT1HasTransparentTexel(RwRaster* raster) {
    const RwInt32 levels = RwRasterGetNumLevels(raster);
    // Taken before any lock; the size of each level is derived from these.
    const RwInt32 width = raster->width, height = raster->height;
    for (RwInt32 i = 0; i < levels; ++i) {
        RwUInt8* pixels = RwRasterLock(raster, (RwUInt8)i, rwRASTERLOCKREAD);
        // A level that cannot be locked ends the search as if nothing transparent was found, so
        // ReadDirect reports the raster as opaque.
        if (pixels == nullptr) return false;
        const RwInt32 w = std::max(1, width >> i), h = std::max(1, height >> i);
        bool found = false;
        for (RwInt32 by = 0; !found && by < (h + 3) / 4; ++by) {
            for (RwInt32 bx = 0; !found && bx < (w + 3) / 4; ++bx) {
                const RwUInt8* block = pixels + (size_t)by * (size_t)raster->stride + (size_t)bx * 8;
                // With the first end colour greater than the second, code 3 is an ordinary blended
                // colour, so the block cannot hold a transparent texel.
                if (Rd16(block) > Rd16(block + 2)) continue;
                // Edge blocks carry padding texels whose codes mean nothing. At width 6 only
                // columns 0 and 1 of the second block are looked at. Byte 4 + ty holds a row's
                // codes, two bits per texel from the low end.
                for (RwInt32 ty = 0; !found && ty < 4 && by * 4 + ty < h; ++ty)
                    for (RwInt32 tx = 0; !found && tx < 4 && bx * 4 + tx < w; ++tx)
                        found = ((block[4 + ty] >> (2 * tx)) & 3) == 3;
            }
        }
        RwRasterUnlock(raster);
        if (found) return true;
    }
    return false;
}

// Levels the file holds: its mip-map count when the count's flag is set, else 1. Many
// writers set the flag with a count of 0 or 1: such a file holds the top level alone.
RwUInt32 DDSFileLevels(const RwDDSHeader& h) {
    return (h.flags & rwDDSDMIPMAPCOUNT) ? std::max(1u, h.mipMapCount) : 1u;
}

// Whether the file brings mip levels (and its texture is filtered between them).
bool DDSHasMipLevels(const RwDDSHeader& h) { return DDSFileLevels(h) > 1; }

// Creates the raster of a direct upload; null when the device refuses it.
RwRaster* CreateDirectRaster(const RwDDSHeader& h, const Choice& c, bool cube, RwUInt32 mip, RwUInt32 fileLevels) {
    const RwInt32 width = (RwInt32)h.width, height = (RwInt32)h.height;
    IDirect3DDevice9* device = RwD3D9Globals.device;
    // Flat textures of the mask-described layouts are made by the engine's own creator. FourCC
    // formats and cubes get their device texture by hand below.
    if (c.layout != Layout::kFourCC && !cube)
        return RwD3D9RasterCreateFromFormat(width, height, c.format, mip | rwRASTERTYPETEXTURE);
    const RwInt32 engineFormat = cube ? c.cubeFormat : 0;
    // Only the raster's frame is made here, with no storage; the flag is dropped again right
    // after, as the raster receives a texture of its own.
    RwRaster* raster =
        RwRasterCreate(width, height, 0, (RwInt32)(rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE | mip) | engineFormat);
    if (raster == nullptr) return nullptr;
    raster->cFlags &= (RwUInt8)~rwRASTERDONTALLOCATE;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    ext->format = c.format;
    ext->autoMipMapCompressed = RwD3D9FormatIsDXT(c.format) ? 0x10 : 0;
    // Starts as a failure, so a missing device ends in the same clean-up as a refused texture.
    HRESULT hr = D3DERR_INVALIDCALL;
    if (cube) {
        ext->cube = 1;
        // A cube gets its mip chain only if the device can filter between cube levels. Otherwise
        // it has one level, and LoadLevels skips the rest of each face.
        const DWORD mipFilters = D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
        const UINT levels =
            (RwD3D9Globals.caps.CubeTextureFilterCaps & mipFilters) && DDSHasMipLevels(h) ? fileLevels : 1;
        IDirect3DCubeTexture9* texture = nullptr;
        if (device)
            hr = device->CreateCubeTexture((UINT)width, levels, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr);
        if (SUCCEEDED(hr)) ext->resource = texture;
    } else {
        IDirect3DTexture9* texture = nullptr;
        if (device)
            hr = device->CreateTexture((UINT)width, (UINT)height, fileLevels, 0, c.format, D3DPOOL_MANAGED, &texture,
                                       nullptr);
        if (SUCCEEDED(hr)) ext->resource = texture;
    }
    // No texture was attached at this point, so the cube mark is taken off before the raster is
    // destroyed.
    if (FAILED(hr)) {
        ext->cube = 0;
        RwRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// Creates the raster, fills palette and levels, then settles the alpha flag and the reported
// format. The caller owns the result; each failure after creation destroys the raster first.
RwRaster* ReadDirect(RwStream* stream, const RwDDSHeader& h, const Choice& c, bool cube) {
    const RwUInt32 mip = DDSHasMipLevels(h) ? (RwUInt32)rwRASTERFORMATMIPMAP : 0u;
    const RwUInt32 fileLevels = DDSFileLevels(h);
    // A texture of more levels than its size allows cannot be made; the extra levels are skipped.
    RwUInt32 chain = 0;
    // Counts the halvings of the longer side down to 1: 256 x 64 gives 256, 128 and so on to 1,
    // which is 9 levels.
    for (RwUInt32 side = std::max(h.width, h.height); side; side >>= 1)
        ++chain;
    // Creation gets the limited count, while LoadLevels below gets the file's own, so that it
    // knows how much data to pass over.
    RwRaster* raster = CreateDirectRaster(h, c, cube, mip, std::min(fileLevels, chain));
    if (raster == nullptr) return nullptr;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    // The palette, 256 entries of four bytes, stands between the header and the first level and
    // must be read before LoadLevels.
    if (c.format == D3DFMT_P8) {
        RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
        const bool ok = palette != nullptr && RwStreamRead(stream, palette, 1024) == 1024;
        if (palette) RwRasterUnlockPalette(raster);
        if (!ok) {
            RwRasterDestroy(raster);
            return nullptr;
        }
    }
    if (!LoadLevels(stream, raster, h, c.format, fileLevels, cube)) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    // Must come before the DXT1 scan below, whose locks go to the face named here.
    if (cube) ext->cube = 1;  // face 0 addressed again
    if (c.layout != Layout::kFourCC) {
        // Either sign of alpha counts, since layouts such as kA8L8 are recognised by their masks
        // with no look at the flag.
        if ((h.pfFlags & rwDDPFALPHAPIXELS) || h.alphaMask != 0) ext->alpha = 1;
    } else if (!RwD3D9FormatIsDXT(c.format)) {
        if (const RwD3D9FormatInfo* info = RwD3D9RasterGetFormatInfo(c.format)) {
            ext->alpha = info->alpha;
            raster->depth = info->depth;
            // The lower four bits of cFormat name the pixel format, held eight bits down from the
            // engine's constants. The upper four are kept as they were set at creation.
            raster->cFormat = (RwUInt8)((raster->cFormat & 0xF0) | (info->rasterFormat >> 8));
        }
    } else if (c.format != D3DFMT_DXT1) {
        // The texture stays compressed. Depth and format only tell the engine which uncompressed
        // 16-bit format stands closest to it.
        ext->alpha = 1;
        raster->depth = 16;
        raster->cFormat = (RwUInt8)((raster->cFormat & 0xF0) | (rwRASTERFORMAT4444 >> 8));
    } else if (DXT1HasTransparentTexel(raster)) {
        ext->alpha = 1;
        raster->depth = 16;
        raster->cFormat = (RwUInt8)((raster->cFormat & 0xF0) | (rwRASTERFORMAT1555 >> 8));
    } else {
        ext->alpha = 0;
        raster->cFormat = (RwUInt8)((raster->cFormat & 0xF0) | (rwRASTERFORMAT565 >> 8));
    }
    return raster;
}

// --- Software path -------------------------------------------------------------------

RwUInt32 SoftwareBytesPerPixel(const RwDDSHeader& h) {
    // The bit count decides where it is a usual one. For others, such as 0, a red mask of 0xFF0000
    // cannot fit 16 bits and so means four bytes. ReadSoftware compares the result with what the
    // layout needs.
    switch (h.rgbBitCount) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    case 64: return 8;
    default: return h.redMask == 0xFF0000 ? 4 : 2;
    }
}

// Fixes the order of the bytes in memory, r, g, b, a, rather than in the word, so a word can be
// copied straight into an image's pixels.
RwUInt32 Pack(RwUInt32 r, RwUInt32 g, RwUInt32 b, RwUInt32 a) {
    const RwUInt8 bytes[4] = {(RwUInt8)r, (RwUInt8)g, (RwUInt8)b, (RwUInt8)a};
    RwUInt32 v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// The bytes DecodePixel reads of one pixel of the layout.
RwUInt32 LayoutBytesPerPixel(Layout layout) {
    switch (layout) {
    // ReadSoftware lets a single non-DXT FourCC format through, with four channels of 16 bits.
    case Layout::kFourCC: return 8;
    case Layout::kRGB24: return 3;
    case Layout::kX8R8G8B8:
    case Layout::kA8R8G8B8:
    case Layout::kA2R10G10B10:
    case Layout::kA2B10G10R10: return 4;
    case Layout::kR5G6B5:
    case Layout::kA1R5G5B5:
    case Layout::kA4R4G4B4:
    case Layout::kA8R3G3B2:
    case Layout::kL16:
    case Layout::kA8L8: return 2;
    default: return 1;
    }
}

// One source pixel as RwRGBA bytes packed into a word.
RwUInt32 DecodePixel(Layout layout, const RwUInt8* p, const RwUInt8* palette) {
    // Each layout reads only its own pixel's bytes: a one-byte pixel at the end of the data
    // has nothing after it.
    switch (layout) {
    case Layout::kFourCC: return Pack(p[1], p[3], p[5], p[7]);  // A16B16G16R16: the high bytes
    case Layout::kRGB24: return Pack(p[2], p[1], p[0], 255);
    case Layout::kX8R8G8B8: return Pack(p[2], p[1], p[0], 255);
    case Layout::kR5G6B5: {
        const RwUInt32 v16 = Rd16(p);
        // The low bits freed by the shifts stay 0 and are not filled from the high ones: 0xFFFF
        // becomes 248, 252, 248.
        return Pack((v16 >> 8) & 0xF8, (v16 >> 3) & 0xFC, (v16 << 3) & 0xFF, 255);
    }
    case Layout::kR3G3B2: return Pack(p[0] & 0xE0, (p[0] & 0x1C) << 3 & 0xFF, (p[0] << 6) & 0xFF, 255);
    case Layout::kA8R8G8B8: return Pack(p[2], p[1], p[0], p[3]);
    case Layout::kA1R5G5B5: {
        const RwUInt32 v16 = Rd16(p);
        return Pack((v16 >> 7) & 0xF8, (v16 >> 2) & 0xF8, (v16 << 3) & 0xFF, (v16 & 0x8000) ? 255 : 0);
    }
    case Layout::kA4R4G4B4: {
        const RwUInt32 v16 = Rd16(p);
        // A nibble of 15 becomes 240, in alpha too.
        return Pack((v16 >> 4) & 0xF0, v16 & 0xF0, (v16 << 4) & 0xFF, (v16 >> 8) & 0xF0);
    }
    case Layout::kA2R10G10B10: {
        const RwUInt32 v = Rd32(p);
        // Keeps the upper eight of each ten-bit field. The two alpha bits are scaled by 85, so 0,
        // 1, 2, 3 become 0, 85, 170, 255.
        return Pack((v >> 22) & 0xFF, (v >> 12) & 0xFF, (v >> 2) & 0xFF, (v >> 30) * 85);
    }
    case Layout::kA2B10G10R10: {
        const RwUInt32 v = Rd32(p);
        return Pack((v >> 2) & 0xFF, (v >> 12) & 0xFF, (v >> 22) & 0xFF, (v >> 30) * 85);
    }
    case Layout::kA8R3G3B2: return Pack(p[0] & 0xE0, (p[0] & 0x1C) << 3 & 0xFF, (p[0] << 6) & 0xFF, p[1]);
    // Only the high byte of the 16-bit luminance is kept.
    case Layout::kL16: return Pack(p[1], p[1], p[1], 255);
    case Layout::kA8L8: return Pack(p[0], p[0], p[0], p[1]);
    case Layout::kL8: return Pack(p[0], p[0], p[0], 255);
    // Alpha alone carries no colour, so the texel is made white.
    case Layout::kA8: return Pack(255, 255, 255, p[0]);
    case Layout::kA4L4: return Pack((p[0] << 4) & 0xFF, (p[0] << 4) & 0xFF, (p[0] << 4) & 0xFF, p[0] & 0xF0);
    case Layout::kP8:
        return Pack(palette[p[0] * 4], palette[p[0] * 4 + 1], palette[p[0] * 4 + 2], palette[p[0] * 4 + 3]);
    }
    return 0;
}

// The engine format a decoder names for its layout; 0 when the image's content decides.
RwUInt32 NamedFormat(Layout layout, D3DFORMAT format, bool transparent) {
    // Where the device has no 4444 textures, formats with graded alpha are given the one-bit alpha
    // of 1555.
    const RwUInt32 alphaFormat =
        RwD3D9CheckTextureFormat(D3DFMT_A4R4G4B4) ? (RwUInt32)rwRASTERFORMAT4444 : (RwUInt32)rwRASTERFORMAT1555;
    switch (layout) {
    case Layout::kFourCC:
        if (format == D3DFMT_DXT1) return transparent ? rwRASTERFORMAT1555 : rwRASTERFORMAT565;
        return RwD3D9FormatIsDXT(format) ? alphaFormat : 0;
    case Layout::kR5G6B5:
    case Layout::kR3G3B2: return rwRASTERFORMAT565;
    case Layout::kA1R5G5B5: return rwRASTERFORMAT1555;
    case Layout::kA8R3G3B2: return rwRASTERFORMAT4444;
    // Falls back to the image's content when the device has no 8-bit luminance textures.
    case Layout::kL16: return RwD3D9CheckTextureFormat(D3DFMT_L8) ? rwRASTERFORMATLUM8 : 0;
    default: return 0;
    }
}

// The format of an image's content: 8888 with some translucent pixel, else 888.
RwUInt32 ContentFormat(const RwImage* image) {
    for (RwInt32 y = 0; y < image->height; ++y)
        for (RwInt32 x = 0; x < image->width; ++x)
            if (image->cpPixels[(size_t)y * (size_t)image->stride + (size_t)x * 4 + 3] != 0xFF)
                return rwRASTERFORMAT8888;
    return rwRASTERFORMAT888;
}

// Decodes the top level only; bytes of further levels stay unread in the stream. Sizes are worked
// out in 64 bits and checked before memory is taken. The caller has made sure that width and
// height lie between 1 and 0x8000.
RwRaster* ReadSoftware(RwStream* stream, const RwDDSHeader& h, const Choice& c) {
    const bool dxt = c.layout == Layout::kFourCC && RwD3D9FormatIsDXT(c.format);
    // Only DXT and 16-bit-per-channel data have a decoder among the FourCC formats.
    if (c.layout == Layout::kFourCC && !dxt && c.format != D3DFMT_A16B16G16R16) return nullptr;
    const RwUInt64 width = h.width, height = h.height;
    RwUInt32 bpp = 0;
    RwUInt64 size = 0, pitch = 0;
    if (dxt) {
        // A 10 x 6 DXT1 image has 3 x 2 blocks, so size is 48.
        const RwUInt64 blocks = std::max<RwUInt64>(1, (width + 3) / 4) * std::max<RwUInt64>(1, (height + 3) / 4);
        size = blocks * BlockBytes(c.format);
        if (h.pitchOrLinearSize != 0 && h.pitchOrLinearSize < size) return nullptr;  // too short for the blocks
    } else {
        bpp = c.layout == Layout::kFourCC ? 8 : SoftwareBytesPerPixel(h);
        // A header whose bit count is narrower than its masks' layout would have the
        // decoder read past each pixel, and past the data on the last one.
        if (bpp < LayoutBytesPerPixel(c.layout)) return nullptr;
        // The header field is either the size of the whole level or the length of one row,
        // depending on this flag. With a whole size the rows are taken as packed.
        if (c.layout != Layout::kFourCC && (h.flags & rwDDSDLINEARSIZE)) {
            size = h.pitchOrLinearSize;
            pitch = width * bpp;
        } else {
            // A zero pitch means packed rows. For the FourCC format the field is ignored.
            pitch = (c.layout != Layout::kFourCC && h.pitchOrLinearSize) ? h.pitchOrLinearSize : width * bpp;
            size = pitch * height;
        }
        // Every row the decoder reads must lie inside the data.
        if (pitch < width * bpp || pitch * (height - 1) + width * bpp > size) return nullptr;
    }
    RwUInt8 palette[1024] = {};
    // Read before the check on the bytes left, which must count pixel data alone.
    if (c.layout == Layout::kP8 && RwStreamRead(stream, palette, sizeof(palette)) != sizeof(palette)) return nullptr;
    if (size > RwStreamBytesLeft(stream) || size > 0x7FFFFFFF) return nullptr;

    auto* work = static_cast<RwUInt8*>(RwMalloc((size_t)size, kWorkHint));
    if (work == nullptr) return nullptr;
    RwImage* image = nullptr;
    bool transparent = false;
    // A failure in here leaves image null and falls through to the one place where work is freed.
    if (RwStreamRead(stream, work, (RwUInt32)size) == (RwUInt32)size) {
        image = RwImageCreate((RwInt32)width, (RwInt32)height, 32);
        if (image && RwImageAllocatePixels(image) == nullptr) {
            RwImageDestroy(image);
            image = nullptr;
        }
    }
    if (image) {
        if (dxt) {
            // The decoders write rows of exactly width pixels, while image rows lie stride bytes
            // apart, so the result is copied over row by row.
            std::vector<RwUInt32> pixels((size_t)(width * height));
            // DXT2 and DXT4 share the block layout of DXT3 and DXT5 and use their decoders; their
            // premultiplied colours are kept as stored.
            if (c.format == D3DFMT_DXT1)
                transparent = RwD3D9DecodeDXT1((RwInt32)width, (RwInt32)height, pixels.data(), work) != FALSE;
            else if (c.format == D3DFMT_DXT2 || c.format == D3DFMT_DXT3)
                RwD3D9DecodeDXT3((RwInt32)width, (RwInt32)height, pixels.data(), work);
            else
                RwD3D9DecodeDXT5((RwInt32)width, (RwInt32)height, pixels.data(), work);
            for (RwUInt64 y = 0; y < height; ++y)
                std::memcpy(image->cpPixels + y * (RwUInt64)image->stride, pixels.data() + y * width,
                            (size_t)width * 4);
        } else {
            for (RwUInt64 y = 0; y < height; ++y) {
                auto* out = image->cpPixels + y * (RwUInt64)image->stride;
                for (RwUInt64 x = 0; x < width; ++x) {
                    const RwUInt32 v = DecodePixel(c.layout, work + y * pitch + x * bpp, palette);
                    std::memcpy(out + x * 4, &v, 4);
                }
            }
        }
    }
    RwFree(work);
    if (image == nullptr) return nullptr;

    RwUInt32 format = NamedFormat(c.layout, c.format, transparent);
    if (format == 0) format = RwD3D9RasterFindFormat(rwRASTERTYPETEXTURE, ContentFormat(image));
    // Only the top level was decoded, so the engine is asked to generate the others itself.
    if (DDSHasMipLevels(h)) format |= rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    RwRaster* raster = RwRasterCreate((RwInt32)width, (RwInt32)height, 0, (RwInt32)(format | rwRASTERTYPETEXTURE));
    // The engine may have created the raster in another size than asked; the image is then
    // resampled to fit it.
    if (raster && (raster->width != image->width || raster->height != image->height)) {
        RwImage* resampled = RwImageCreateResample(image, raster->width, raster->height);
        RwImageDestroy(image);
        image = resampled;
    }
    // Also catches a failed resample, which leaves image null.
    if (raster && (image == nullptr || RwRasterSetFromImage(raster, image) == nullptr)) {
        RwRasterDestroy(raster);
        raster = nullptr;
    }
    if (image) RwImageDestroy(image);
    return raster;
}

// --- Block decoding ------------------------------------------------------------------

void ColourEnds(RwUInt16 c, RwUInt32 out[3]) {
    // Widens 5:6:5 to eight bits by shifting alone, so the largest values are 248, 252 and 248.
    out[0] = (RwUInt32)(c >> 11) << 3;
    out[1] = (RwUInt32)((c >> 5) & 63) << 2;
    out[2] = (RwUInt32)(c & 31) << 3;
}

// The four colours of a colour block; threeColour selects the DXT1 rule for c0 <= c1.
void BlockColours(const RwUInt8* block, bool threeColour, RwUInt32 colours[4]) {
    const RwUInt16 c0 = Rd16(block), c1 = Rd16(block + 2);
    RwUInt32 a[3], b[3];
    ColourEnds(c0, a);
    ColourEnds(c1, b);
    colours[0] = Pack(a[0], a[1], a[2], 255);
    colours[1] = Pack(b[0], b[1], b[2], 255);
    // Formats with their own alpha pass false and get four colours whatever the order of the ends.
    // With red ends 240 and 0 the blends are 160 and 80.
    if (!threeColour || c0 > c1) {
        colours[2] = Pack((2 * a[0] + b[0]) / 3, (2 * a[1] + b[1]) / 3, (2 * a[2] + b[2]) / 3, 255);
        colours[3] = Pack((a[0] + 2 * b[0]) / 3, (a[1] + 2 * b[1]) / 3, (a[2] + 2 * b[2]) / 3, 255);
    } else {
        colours[2] = Pack((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, 255);
        // Black with alpha 0, the transparent entry of a three-colour block.
        colours[3] = 0;
    }
}

// Walks the blocks of a width x height image; texel(block, tx, ty) gives each real texel's colour.
template <typename Texel>
void DecodeBlocks(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks, RwUInt32 blockBytes,
                  Texel texel) {
    const RwInt32 across = (width + 3) / 4, down = (height + 3) / 4;
    for (RwInt32 by = 0; by < down; ++by)
        for (RwInt32 bx = 0; bx < across; ++bx) {
            // Blocks lie packed, without padding between block rows, so the caller must supply
            // across * down * blockBytes bytes. ReadSoftware computes the same amount.
            const RwUInt8* block = blocks + ((size_t)by * (size_t)across + (size_t)bx) * blockBytes;
            // The limits keep writes inside the image when a side is no multiple of 4. The
            // callback runs once per texel, so the decoders rebuild their block's tables each
            // time.
            for (RwInt32 ty = 0; ty < 4 && by * 4 + ty < height; ++ty)
                for (RwInt32 tx = 0; tx < 4 && bx * 4 + tx < width; ++tx)
                    pixels[(size_t)(by * 4 + ty) * (size_t)width + (size_t)(bx * 4 + tx)] = texel(block, tx, ty);
        }
}

// Takes alpha to be the word's top byte, which agrees with Pack on a little-endian machine.
RwUInt32 WithAlpha(RwUInt32 colour, RwUInt32 alpha) { return (colour & 0x00FFFFFFu) | alpha << 24; }

}  // namespace

RwBool RwD3D9DecodeDXT1(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks) {
    bool transparent = false;
    DecodeBlocks(width, height, pixels, blocks, 8, [&](const RwUInt8* block, RwInt32 tx, RwInt32 ty) {
        RwUInt32 colours[4];
        BlockColours(block, true, colours);
        const RwUInt32 code = (block[4 + ty] >> (2 * tx)) & 3;
        // Repeats the condition of BlockColours: code 3 is transparent only when the first end is
        // not greater than the second. Padding texels do not get here and so do not count.
        if (code == 3 && Rd16(block) <= Rd16(block + 2)) transparent = true;
        return colours[code];
    });
    return transparent ? TRUE : FALSE;
}

RwBool RwD3D9DecodeDXT3(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks) {
    DecodeBlocks(width, height, pixels, blocks, 16, [](const RwUInt8* block, RwInt32 tx, RwInt32 ty) {
        RwUInt32 colours[4];
        BlockColours(block + 8, false, colours);
        // Each row has 16 bits of alpha, four per texel, with the leftmost texel lowest.
        const RwUInt32 alpha = ((RwUInt32)Rd16(block + 2 * ty) >> (4 * tx)) & 0xF;
        // Multiplying by 17 spreads 0 to 15 over the full range: 8 becomes 136 and 15 becomes 255.
        // The colour codes start at byte 12, after the alpha half and the two ends.
        return WithAlpha(colours[(block[12 + ty] >> (2 * tx)) & 3], alpha * 17);
    });
    return TRUE;
}

void RwD3D9DecodeDXT5Alpha(const RwUInt8* block, RwUInt8 alpha[16]) {
    const RwUInt32 a0 = block[0], a1 = block[1];
    RwUInt32 values[8] = {a0, a1};
    // The order of the ends picks the table. Ends 70 and 0 give six steps between them: 60, 50,
    // 40, 30, 20, 10. Ends 0 and 100 give four, 20, 40, 60, 80, then fixed 0 and 255. Equal ends
    // take the second table.
    if (a0 > a1) {
        for (RwUInt32 i = 1; i <= 6; ++i)
            values[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (RwUInt32 i = 1; i <= 4; ++i)
            values[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        values[6] = 0;
        values[7] = 255;
    }
    // The sixteen 3-bit codes fill bytes 2 to 7. Each group of three bytes holds eight codes,
    // which is two rows of texels, so no code crosses from one group into the other.
    for (int half = 0; half < 2; ++half) {
        const RwUInt32 bits =
            (RwUInt32)block[2 + 3 * half] | (RwUInt32)block[3 + 3 * half] << 8 | (RwUInt32)block[4 + 3 * half] << 16;
        for (int i = 0; i < 8; ++i)
            alpha[half * 8 + i] = (RwUInt8)values[(bits >> (3 * i)) & 7];
    }
}

RwBool RwD3D9DecodeDXT5(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks) {
    DecodeBlocks(width, height, pixels, blocks, 16, [](const RwUInt8* block, RwInt32 tx, RwInt32 ty) {
        RwUInt8 alpha[16];
        RwD3D9DecodeDXT5Alpha(block, alpha);
        RwUInt32 colours[4];
        BlockColours(block + 8, false, colours);
        return WithAlpha(colours[(block[12 + ty] >> (2 * tx)) & 3], alpha[ty * 4 + tx]);
    });
    return TRUE;
}

// Checks run from cheap to costly, and nothing is created until the route is chosen. A route that
// fails returns null without the other being tried, since the stream has already moved on. The
// stream stays the caller's to close.
RwRaster* RwD3D9DDSRasterRead(RwStream* stream) {
    RwDDSHeader h;
    if (stream == nullptr || !ReadHeader(stream, &h)) return nullptr;
    Choice c;
    if (!Classify(h, &c)) return nullptr;
    // A texture needs at least one texel and no more than the engine's sizes can hold.
    if (h.width == 0 || h.height == 0 || h.width > 0x8000 || h.height > 0x8000) return nullptr;
    const bool cube = IsCubeMap(h);
    if (cube) {
        // Cube faces are square: a file that says otherwise would overrun them.
        if (!c.cubeAllowed || h.width != h.height) return nullptr;
        // Asked for each cube, whatever testTexture says. A cube the device cannot hold is
        // refused, as the software route makes flat textures only.
        if (!RwD3D9CheckCubeTextureFormat(c.format)) return nullptr;
        if (c.layout != Layout::kFourCC) {
            RwInt32 w = (RwInt32)h.width, ht = (RwInt32)h.height;
            RwD3D9RasterClampSize(&w, &ht, rwRASTERFORMATMIPMAP | rwRASTERTYPETEXTURE);
            // The clamp serves as a test: if the engine would change the size, the file's faces
            // would no longer match the texture.
            if (w != (RwInt32)h.width || ht != (RwInt32)h.height) return nullptr;
        }
        return ReadDirect(stream, h, c, true);
    }
    bool direct = !c.testTexture || RwD3D9CheckTextureFormat(c.format);
    if (direct && c.layout != Layout::kFourCC) {
        RwInt32 w = (RwInt32)h.width, ht = (RwInt32)h.height;
        RwD3D9RasterClampSize(&w, &ht, rwRASTERFORMATMIPMAP | rwRASTERTYPETEXTURE);
        // A size the engine would change goes to the software route, which can resample. FourCC
        // formats skip this test and are offered to the device at their own size.
        direct = w == (RwInt32)h.width && ht == (RwInt32)h.height;
    }
    return direct ? ReadDirect(stream, h, c, false) : ReadSoftware(stream, h, c);
}

namespace {

// Counts the extension and the terminating zero, so prefix and name together may have 251
// characters.
constexpr size_t kPathBuffer = 256;

// Whether "<prefix><name>.dds" fits the path buffer; writes it there when it does.
bool MakePath(RwChar* buffer, const RwChar* prefix, size_t prefixLength, const RwChar* name) {
    const size_t nameLength = std::strlen(name);
    if (prefixLength + nameLength + 4 + 1 > kPathBuffer) return false;
    std::memcpy(buffer, prefix, prefixLength);
    std::memcpy(buffer + prefixLength, name, nameLength);
    // Five bytes, as the terminating zero is copied too.
    std::memcpy(buffer + prefixLength + nameLength, ".dds", 5);
    return true;
}

RwTexture* TextureFromFile(const RwChar* path, const RwChar* textureName) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (stream == nullptr) return nullptr;
    RwRaster* raster = RwD3D9DDSRasterRead(stream);
    RwStreamClose(stream, nullptr);
    if (raster == nullptr) return nullptr;
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr) {
        // Until a texture exists the raster belongs to this function and has to be destroyed here.
        RwRasterDestroy(raster);
        return nullptr;
    }
    // Asked of the finished raster rather than of the file's header, so the filter follows what
    // the engine made.
    const bool mip = (RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP) != 0;
    RwTextureSetFilterMode(texture, mip ? rwFILTERLINEARMIPLINEAR : rwFILTERLINEAR);
    RwTextureSetName(texture, textureName);
    return texture;
}

}  // namespace

RwTexture* RwD3D9DDSTextureRead(const RwChar* name) {
    RwChar path[kPathBuffer];
    const RwChar* search = RwImageGetPath();
    if (RwPathIsAbsolute(name) || search == nullptr || search[0] == '\0') {
        // The texture is named after the part behind the last backslash, while the path keeps the
        // whole name.
        const RwChar* slash = std::strrchr(name, '\\');
        if (MakePath(path, "", 0, name) && RwFexist(path)) return TextureFromFile(path, slash ? slash + 1 : name);
    } else {
        // Walks the entries between semicolons; the loop ends through the break after the last
        // one.
        for (const RwChar* entry = search;;) {
            const RwChar* end = std::strchr(entry, ';');
            const size_t length = end ? (size_t)(end - entry) : std::strlen(entry);
            // Folders whose path with the name does not fit the buffer are passed over.
            if (MakePath(path, entry, length, name) && RwFexist(path)) return TextureFromFile(path, name);
            if (end == nullptr) break;
            entry = end + 1;
        }
    }
    RwError err = {1, RwErrorMakeCode(rwERRORTEXTURENOTFOUND, name)};
    RwErrorSet(&err);
    return nullptr;
}

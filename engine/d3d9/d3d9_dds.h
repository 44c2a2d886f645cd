// DDS texture files on the Direct3D 9 driver: formats the device holds are read
// straight into a device texture of that format, every mip level and cube face
// included, so DXT data stay compressed; anything else has its top level decoded
// into a 32-bit image and made into an ordinary texture raster.
#pragma once

#include "engine/core/rw_types.h"

struct RwRaster;
struct RwStream;
struct RwTexture;

// The magic word in file order, "DDS ".
constexpr RwUInt32 rwDDSMAGIC = 0x20534444;
constexpr RwUInt32 rwDDSHEADERSIZE = 124;

// Header flags.
constexpr RwUInt32 rwDDSDCAPS = 0x1;
constexpr RwUInt32 rwDDSDHEIGHT = 0x2;
constexpr RwUInt32 rwDDSDWIDTH = 0x4;
constexpr RwUInt32 rwDDSDPIXELFORMAT = 0x1000;
constexpr RwUInt32 rwDDSDMIPMAPCOUNT = 0x20000;
constexpr RwUInt32 rwDDSDLINEARSIZE = 0x80000;
// Pixel-format flags.
constexpr RwUInt32 rwDDPFALPHAPIXELS = 0x1;
constexpr RwUInt32 rwDDPFFOURCC = 0x4;
constexpr RwUInt32 rwDDPFRGB = 0x40;
// Caps.
constexpr RwUInt32 rwDDSCAPSCOMPLEX = 0x8;
constexpr RwUInt32 rwDDSCAPS2CUBEMAP = 0x200;
constexpr RwUInt32 rwDDSCAPS2CUBEFACES = 0xFC00;  // +X, -X, +Y, -Y, +Z, -Z from bit 10

// The header as it follows the magic, every field a little-endian u32.
struct RwDDSHeader {
    RwUInt32 size;
    RwUInt32 flags;
    RwUInt32 height;
    RwUInt32 width;
    RwUInt32 pitchOrLinearSize;
    RwUInt32 depth;
    RwUInt32 mipMapCount;
    RwUInt32 reserved1[11];
    RwUInt32 pfSize;
    RwUInt32 pfFlags;
    RwUInt32 fourCC;
    RwUInt32 rgbBitCount;
    RwUInt32 redMask;
    RwUInt32 greenMask;
    RwUInt32 blueMask;
    RwUInt32 alphaMask;
    RwUInt32 caps1;
    RwUInt32 caps2;
    RwUInt32 caps3;
    RwUInt32 caps4;
    RwUInt32 reserved2;
};

// The texture of "<name>.dds", looked for along the image search path (or at name itself
// when it is absolute or there is no path); filtered linearly, between mip levels too when
// it has them. Null with error 22 when no file exists, null when the file cannot be read.
RwTexture* RwD3D9DDSTextureRead(const RwChar* name);

// Reads one DDS file from the stream's position; null on any fault, with nothing left made.
RwRaster* RwD3D9DDSRasterRead(RwStream* stream);

// Block decoders: a width x height image of RwRGBA pixels (rows of width pixels) from
// blocks of 4 x 4 texels, top to bottom; edge blocks of sizes that are not multiples of
// 4 are decoded for the texels that exist. DXT1 answers whether a texel used the
// transparent code.
RwBool RwD3D9DecodeDXT1(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks);
RwBool RwD3D9DecodeDXT3(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks);
RwBool RwD3D9DecodeDXT5(RwInt32 width, RwInt32 height, RwUInt32* pixels, const RwUInt8* blocks);
// The sixteen alpha values of a DXT4/DXT5 alpha block, texel order.
void RwD3D9DecodeDXT5Alpha(const RwUInt8* block, RwUInt8 alpha[16]);

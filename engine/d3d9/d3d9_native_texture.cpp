// Native texture bodies: one stream read per level straight into the locked surface.
#include "engine/d3d9/d3d9_native_texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"

namespace {

constexpr RwUInt32 kHeaderSize = 72;
constexpr RwUInt32 kRasterHeaderSize = 16;
constexpr RwUInt32 kWriteVersion = 0x37002;
constexpr RwUInt16 kWriteBuild = 0x16;
constexpr RwUInt32 kPieceSize = 1024;

constexpr RwUInt8 kFlagAlpha = 0x01;
constexpr RwUInt8 kFlagCube = 0x02;
constexpr RwUInt8 kFlagDeviceMips = 0x04;
constexpr RwUInt8 kFlagCompressed = 0x08;

bool IsCompressed(const RwD3D9Raster* ext) { return (ext->autoMipMapCompressed & 0xF0) != 0; }

// Whether the raster's levels are stored in rows of 4 x 4 blocks: by its flag, or by its device
// format when a body named a block format without the flag.
bool LevelsInBlocks(const RwD3D9Raster* ext) { return IsCompressed(ext) || RwD3D9FormatIsDXT(ext->format); }
bool DeviceMakesMips(const RwD3D9Raster* ext) { return (ext->autoMipMapCompressed & 0x0F) != 0; }
bool IsCube(const RwD3D9Raster* ext) { return (ext->cube & 0x0F) != 0; }
void SetFace(RwD3D9Raster* ext, RwUInt32 face) { ext->cube = (RwUInt8)((ext->cube & 0x0F) | face << 4); }

RwUInt32 PaletteBytes(RwInt32 format) {
    if (format & rwRASTERFORMATPAL4) return 128;
    if (format & rwRASTERFORMATPAL8) return 1024;
    return 0;
}

// Rows of a level: rows of pixels, or rows of 4 x 4 blocks when compressed.
RwUInt32 LevelRows(RwUInt32 height, bool compressed) {
    return compressed ? std::max<RwUInt32>(1, (height + 3) / 4) : height;
}

// Bytes of the locked level.
RwUInt32 LevelBytes(const RwRaster* raster, bool compressed) {
    return LevelRows((RwUInt32)raster->height, compressed) * (RwUInt32)raster->stride;
}

RwUInt32 LevelsStored(const RwRaster* raster, const RwD3D9Raster* ext) {
    return DeviceMakesMips(ext) ? 1 : (RwUInt32)RwRasterGetNumLevels(const_cast<RwRaster*>(raster));
}

bool WriteU32To(RwStream* stream, RwUInt32 v) {
    RwUInt8 b[4];
    WriteU32(b, v);
    return RwStreamWrite(stream, b, 4) != nullptr;
}

// Size of the whole body, chunk header included; 0 when a level cannot be locked.
RwUInt32 BodySize(const RwTexture* texture) {
    RwRaster* raster = texture->raster;
    if (raster == nullptr) return rwCHUNKHEADERSIZE + kHeaderSize;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    RwUInt32 size = rwCHUNKHEADERSIZE + kHeaderSize + kRasterHeaderSize + PaletteBytes(RwRasterGetFormat(raster));
    RwUInt32 face = 0;
    const RwUInt32 levels = LevelsStored(raster, ext);
    const RwUInt8 savedCube = ext->cube;
    SetFace(ext, 0);
    for (RwUInt32 level = levels; level-- > 0;) {
        if (RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKREAD) == nullptr) {
            ext->cube = savedCube;
            return 0;
        }
        face += 4 + LevelBytes(raster, LevelsInBlocks(ext));
        RwRasterUnlock(raster);
    }
    ext->cube = savedCube;
    return size + face * (IsCube(ext) ? 6 : 1);
}

struct BodyHeader {
    RwUInt32 filterAddressing;
    RwChar name[rwTEXTUREBASENAMELENGTH + 1];
    RwChar mask[rwTEXTUREBASENAMELENGTH + 1];
    RwInt32 format;
    D3DFORMAT d3dFormat;
    RwInt32 width, height, depth;
    RwUInt32 levels;
    RwInt32 type;
    RwUInt8 flags;
};

bool ReadHeader(RwStream* stream, BodyHeader* h) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, nullptr)) return false;
    RwUInt8 raw[kHeaderSize + kRasterHeaderSize];
    if (length < sizeof(raw) || RwStreamRead(stream, raw, sizeof(raw)) != sizeof(raw)) return false;
    if (ReadU32(raw) != rwID_PCD3D9) return false;
    std::memset(h, 0, sizeof(*h));
    h->filterAddressing = ReadU32(raw + 4);
    std::memcpy(h->name, raw + 8, rwTEXTUREBASENAMELENGTH);
    std::memcpy(h->mask, raw + 40, rwTEXTUREBASENAMELENGTH);
    const RwUInt8* r = raw + kHeaderSize;
    h->format = (RwInt32)ReadU32(r);
    h->d3dFormat = (D3DFORMAT)ReadU32(r + 4);
    h->width = ReadU16(r + 8);
    h->height = ReadU16(r + 10);
    h->depth = r[12];
    h->levels = r[13];
    h->type = r[14];
    h->flags = r[15];
    // Textures are stored as normal, texture or camera-texture rasters; any other type (or
    // stray bits beside it) would make a raster whose destruction does not release the
    // device texture made for it.
    return h->type == rwRASTERTYPENORMAL || h->type == rwRASTERTYPETEXTURE || h->type == rwRASTERTYPECAMERATEXTURE;
}

// The device texture of a raster made without one.
bool CreateResource(RwRaster* raster, RwD3D9Raster* ext, const BodyHeader& h, UINT levels) {
    IDirect3DDevice9* device = RwD3D9Globals.device;
    if (device == nullptr) return false;
    const bool wantAuto = (h.format & 0x9000) == 0x9000;
    if (h.flags & kFlagCube) {
        if (levels > 1 &&
            !(RwD3D9Globals.caps.CubeTextureFilterCaps & (D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR)))
            return false;
        if (h.width != h.height) return false;
        ext->cube = 0x01;
        const bool autoMips = wantAuto && RwD3D9CheckAutoMipmapCubeFormat(h.d3dFormat);
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(device->CreateCubeTexture((UINT)h.width, levels, autoMips ? D3DUSAGE_AUTOGENMIPMAP : 0, h.d3dFormat,
                                             D3DPOOL_MANAGED, &cube, nullptr)))
            return false;
        if (autoMips) ext->autoMipMapCompressed |= 0x01;
        ext->resource = cube;
    } else {
        const bool autoMips = wantAuto && RwD3D9CheckAutoMipmapFormat(h.d3dFormat);
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(device->CreateTexture((UINT)h.width, (UINT)h.height, levels, autoMips ? D3DUSAGE_AUTOGENMIPMAP : 0,
                                         h.d3dFormat, D3DPOOL_MANAGED, &texture, nullptr)))
            return false;
        if (autoMips) ext->autoMipMapCompressed |= 0x01;
        ext->resource = texture;
    }
    raster->cFlags &= (RwUInt8)~rwRASTERDONTALLOCATE;
    ext->format = h.d3dFormat;
    ext->alpha = (h.flags & kFlagAlpha) ? 1 : 0;
    return true;
}

// A raster of the stored Direct3D format, created directly on the device.
RwRaster* CreateDirect(const BodyHeader& h, UINT levels, bool compressed) {
    if (compressed && !RwD3D9CheckTextureFormat(h.d3dFormat)) return nullptr;
    if (!compressed && (h.flags & kFlagCube) && !RwD3D9CheckCubeTextureFormat(h.d3dFormat)) return nullptr;
    RwRaster* raster = RwRasterCreate(h.width, h.height, h.depth, h.type | rwRASTERDONTALLOCATE | (h.format & 0x9000));
    if (raster == nullptr) return nullptr;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    ext->autoMipMapCompressed = 0;
    raster->width = h.width;
    raster->height = h.height;
    raster->depth = h.depth;
    raster->cFormat = (RwUInt8)(h.format >> 8);
    if (!CreateResource(raster, ext, h, levels)) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    if (compressed) ext->autoMipMapCompressed |= 0x10;
    return raster;
}

// A level of the raster locked for writing every byte of it.
struct NativeTextureLockedLevel {
    RwUInt8* pixels = nullptr;
    RwUInt32 bytes = 0;
    bool onDevice = false;  // locked on the device texture rather than through the raster
};

// Levels of a texture raster are locked on its device texture directly: the
// raster's own lock would only add bookkeeping (the locked level's size and
// pixels in the raster) that nothing reads while the body is read. Other raster
// types go through the raster's lock.
bool NativeTextureLockLevel(RwRaster* raster, RwD3D9Raster* ext, RwUInt32 face, RwUInt32 level, bool compressed,
                            NativeTextureLockedLevel* out) {
    if ((raster->cType == rwRASTERTYPENORMAL || raster->cType == rwRASTERTYPETEXTURE) && ext->resource != nullptr) {
        // The level's size comes from the device's own description of it: the body's
        // flags may disagree with the format the texture was made with.
        D3DSURFACE_DESC desc;
        const HRESULT described = IsCube(ext)
                                      ? static_cast<IDirect3DCubeTexture9*>(ext->resource)->GetLevelDesc(level, &desc)
                                      : static_cast<IDirect3DTexture9*>(ext->resource)->GetLevelDesc(level, &desc);
        if (FAILED(described)) return false;
        D3DLOCKED_RECT rect;
        const DWORD flags = D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD;
        const HRESULT hr = IsCube(ext)
                               ? static_cast<IDirect3DCubeTexture9*>(ext->resource)
                                     ->LockRect((D3DCUBEMAP_FACES)face, level, &rect, nullptr, flags)
                               : static_cast<IDirect3DTexture9*>(ext->resource)->LockRect(level, &rect, nullptr, flags);
        if (FAILED(hr)) return false;
        out->pixels = static_cast<RwUInt8*>(rect.pBits);
        out->bytes = LevelRows(desc.Height, RwD3D9FormatIsDXT(desc.Format)) * (RwUInt32)rect.Pitch;
        out->onDevice = true;
        return true;
    }
    out->pixels = RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKWRITE | rwD3D9RASTERLOCKOVERWRITE);
    if (out->pixels == nullptr) return false;
    out->bytes = LevelBytes(raster, compressed);
    out->onDevice = false;
    return true;
}

void NativeTextureUnlockLevel(RwRaster* raster, RwD3D9Raster* ext, RwUInt32 face, RwUInt32 level,
                              const NativeTextureLockedLevel& locked) {
    if (!locked.onDevice)
        RwRasterUnlock(raster);
    else if (IsCube(ext))
        static_cast<IDirect3DCubeTexture9*>(ext->resource)->UnlockRect((D3DCUBEMAP_FACES)face, level);
    else
        static_cast<IDirect3DTexture9*>(ext->resource)->UnlockRect(level);
}

// Reads the palette and every stored level into the raster.
bool ReadPixels(RwStream* stream, RwRaster* raster, RwD3D9Raster* ext, const BodyHeader& h) {
    if (const RwUInt32 bytes = PaletteBytes(h.format)) {
        RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKWRITE);
        if (palette == nullptr) return false;
        const bool ok = RwStreamRead(stream, palette, bytes) == bytes;
        RwRasterUnlockPalette(raster);
        if (!ok) return false;
    }
    // A body with every level read on a device that makes the levels itself: level 0
    // is read and the others are skipped, so the stream stays in step.
    const RwUInt32 levelsInBody = (h.flags & kFlagDeviceMips) ? 1 : h.levels;
    const RwUInt32 levelsToRead = DeviceMakesMips(ext) ? 1 : levelsInBody;
    const RwUInt32 faces = (h.flags & kFlagCube) ? 6 : 1;
    const bool compressed = LevelsInBlocks(ext);
    for (RwUInt32 face = 0; face < faces; ++face) {
        SetFace(ext, face);
        for (RwUInt32 level = 0; level < levelsInBody; ++level) {
            RwUInt8 raw[4];
            // A depth texture cannot be locked: its contents come from drawing, so
            // its stored levels are passed over.
            if (level >= levelsToRead || RwD3D9FormatIsDepth(ext->format)) {
                if (RwStreamRead(stream, raw, 4) != 4 || RwStreamSkip(stream, ReadU32(raw)) == nullptr) return false;
                continue;
            }
            // The level is written whole, the bytes past a short level's data as
            // zeros, so the device need not clear it first.
            NativeTextureLockedLevel locked;
            if (!NativeTextureLockLevel(raster, ext, face, level, compressed, &locked)) return false;
            RwUInt8* pixels = locked.pixels;
            const RwUInt32 levelBytes = locked.bytes;
            bool ok = RwStreamRead(stream, raw, 4) == 4;
            const RwUInt32 count = ok ? ReadU32(raw) : 0;
            ok = ok && count <= levelBytes && RwStreamRead(stream, pixels, count) == count;
            if (ok)
                std::memset(pixels + count, 0, levelBytes - count);
            else
                std::memset(pixels, 0, levelBytes);
            NativeTextureUnlockLevel(raster, ext, face, level, locked);
            if (!ok) return false;
        }
    }
    SetFace(ext, 0);
    return true;
}

}  // namespace

RwBool RwD3D9NativeTextureGetSize(void* out, void* in, RwInt32) {
    const RwUInt32 size = BodySize(static_cast<const RwTexture*>(in));
    *static_cast<RwUInt32*>(out) = size;
    return size != 0 ? TRUE : FALSE;
}

RwBool RwD3D9NativeTextureWrite(void* out, void* in, RwInt32) {
    auto* stream = static_cast<RwStream*>(out);
    auto* texture = static_cast<RwTexture*>(in);
    const RwUInt32 size = BodySize(texture);
    if (size == 0 ||
        !RwStreamWriteChunkHeader(stream, rwCHUNKSTRUCT, size - rwCHUNKHEADERSIZE, kWriteVersion, kWriteBuild))
        return FALSE;
    RwUInt8 header[kHeaderSize] = {};
    WriteU32(header, rwID_PCD3D9);
    WriteU32(header + 4, (RwUInt32)texture->filterMode | (RwUInt32)texture->addressing << 8);
    std::memcpy(header + 8, texture->name, rwTEXTUREBASENAMELENGTH);
    std::memcpy(header + 40, texture->mask, rwTEXTUREBASENAMELENGTH);
    if (RwStreamWrite(stream, header, kHeaderSize) == nullptr) return FALSE;
    RwRaster* raster = texture->raster;
    if (raster == nullptr) return TRUE;

    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    const RwInt32 format = RwRasterGetFormat(raster);
    const RwUInt32 levels = LevelsStored(raster, ext);
    RwUInt8 r[kRasterHeaderSize];
    WriteU32(r, (RwUInt32)format);
    WriteU32(r + 4, (RwUInt32)ext->format);
    WriteU16(r + 8, (RwUInt16)raster->width);
    WriteU16(r + 10, (RwUInt16)raster->height);
    r[12] = (RwUInt8)raster->depth;
    r[13] = (RwUInt8)RwRasterGetNumLevels(raster);
    r[14] = raster->cType;
    r[15] = (RwUInt8)((ext->alpha ? kFlagAlpha : 0) | (IsCube(ext) ? kFlagCube : 0) |
                      (DeviceMakesMips(ext) ? kFlagDeviceMips : 0) | (IsCompressed(ext) ? kFlagCompressed : 0));
    if (RwStreamWrite(stream, r, kRasterHeaderSize) == nullptr) return FALSE;

    if (const RwUInt32 bytes = PaletteBytes(format)) {
        RwUInt8* palette = RwRasterLockPalette(raster, rwRASTERLOCKREAD);
        if (palette == nullptr) return FALSE;
        const bool ok = RwStreamWrite(stream, palette, bytes) != nullptr;
        RwRasterUnlockPalette(raster);
        if (!ok) return FALSE;
    }
    const RwUInt32 faces = IsCube(ext) ? 6 : 1;
    for (RwUInt32 face = 0; face < faces; ++face) {
        SetFace(ext, face);
        for (RwUInt32 level = 0; level < levels; ++level) {
            const RwUInt8* pixels = RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKREAD);
            if (pixels == nullptr) return FALSE;
            const RwUInt32 count = LevelBytes(raster, LevelsInBlocks(ext));
            bool ok = WriteU32To(stream, count);
            for (RwUInt32 done = 0; ok && done < count; done += kPieceSize)
                ok = RwStreamWrite(stream, pixels + done, std::min(kPieceSize, count - done)) != nullptr;
            RwRasterUnlock(raster);
            if (!ok) {
                SetFace(ext, 0);
                return FALSE;
            }
        }
    }
    SetFace(ext, 0);
    return TRUE;
}

RwBool RwD3D9NativeTextureRead(void* out, void* in, RwInt32) {
    auto* stream = static_cast<RwStream*>(out);
    auto** result = static_cast<RwTexture**>(in);
    BodyHeader h;
    if (!ReadHeader(stream, &h)) return FALSE;
    // Sizes the device cannot hold are refused before anything is made.
    const D3DCAPS9& caps = RwD3D9Globals.caps;
    if (h.width == 0 || h.height == 0 || (caps.MaxTextureWidth && (DWORD)h.width > caps.MaxTextureWidth) ||
        (caps.MaxTextureHeight && (DWORD)h.height > caps.MaxTextureHeight) || h.levels == 0)
        return FALSE;
    const UINT levels = (h.format & rwRASTERFORMATMIPMAP) ? h.levels : 1;
    const bool compressed = (h.flags & kFlagCompressed) != 0;
    RwRaster* raster;
    // No engine pixel format: the raster is made for the stored Direct3D format (depth
    // formats among them) by the device's own rules, which give it the format's
    // engine pixel format.
    const bool fromFormat = !compressed && !(h.flags & kFlagCube) && (h.format & ~0x9000) == 0;
    if (compressed || (h.flags & kFlagCube))
        raster = CreateDirect(h, levels, compressed);
    else if (fromFormat)
        raster = RwD3D9RasterCreateFromFormat(h.width, h.height, h.d3dFormat, (h.format & 0x9000) | h.type);
    else
        raster = RwRasterCreate(h.width, h.height, h.depth, h.type | h.format);
    if (raster == nullptr) return FALSE;
    RwD3D9Raster* ext = RwD3D9RasterGetExtension(raster);
    if (!compressed) ext->autoMipMapCompressed &= 0x0F;
    const RwInt32 made = RwRasterGetFormat(raster) & ~(fromFormat ? rwRASTERFORMATPIXELFORMATMASK : 0);
    const bool consistent = !((h.flags & kFlagDeviceMips) && !DeviceMakesMips(ext)) && h.format == made &&
                            h.d3dFormat == ext->format && h.width == raster->width && h.height == raster->height &&
                            (DeviceMakesMips(ext) || h.levels <= (RwUInt32)RwRasterGetNumLevels(raster));
    if (!consistent) {
        RwRasterDestroy(raster);
        return FALSE;
    }
    // Unlocking level 0 must not regenerate the levels read after it.
    const RwUInt8 savedFormat = raster->cFormat;
    raster->cFormat &= (RwUInt8) ~(rwRASTERFORMATAUTOMIPMAP >> 8);
    const bool ok = ReadPixels(stream, raster, ext, h);
    raster->cFormat = savedFormat;
    if (!ok) {
        RwRasterDestroy(raster);
        return FALSE;
    }
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr) {
        RwRasterDestroy(raster);
        return FALSE;
    }
    texture->filterMode = (RwUInt8)(h.filterAddressing & 0xFF);
    texture->addressing = (RwUInt8)((h.filterAddressing >> 8 & 0x0F) | (h.filterAddressing >> 12 & 0x0F) << 4);
    RwTextureSetName(texture, h.name);
    RwTextureSetMaskName(texture, h.mask);
    *result = texture;
    return TRUE;
}

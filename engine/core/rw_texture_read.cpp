// The default read and mip-map callbacks: textures from image files along the image
// path, fitted to a raster format the driver takes, with generated mip levels or one
// file per level, and shared palettes for palettised rasters.
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_palquant.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture_local.h"

namespace {

// Size of every name buffer here. FillBuffers and AppendExtension both assume it, so a smaller
// array passed to either would be overrun.
constexpr RwUInt32 kNameBuffer = 256;
constexpr RwUInt32 kQuantHint = 0x30006;
// Bounds the level image arrays, so a level count taken from a raster is clamped to it before use.
// 16 levels cover a side of 32768 halved down to 1.
constexpr RwInt32 kMaxLevels = 16;

bool Palettised(RwInt32 format) { return (format & (rwRASTERFORMATPAL4 | rwRASTERFORMATPAL8)) != 0; }
RwInt32 PaletteBits(RwInt32 format) { return (format & rwRASTERFORMATPAL4) ? 4 : 8; }

// Name and mask name in 256-byte buffers; a null or empty mask name gives an empty one.
void FillBuffers(RwChar* name, RwChar* mask, const RwChar* nameIn, const RwChar* maskIn) {
    rwTextureCopyName(name, nameIn, kNameBuffer);
    mask[0] = 0;
    if (maskIn != nullptr && maskIn[0] != 0) rwTextureCopyName(mask, maskIn, kNameBuffer);
}

// The callback rewrites both buffers in place for the given level. With no callback installed the
// names stay as they are, so each level then reads the same file.
void MipName(RwChar* name, RwChar* mask, RwUInt8 level, RwInt32 format) {
    if (RwTextureMipmapNameCallBack cb = rwTextureGetGlobals()->mipmapName) cb(name, mask, level, format);
}

// Adds the extension of an existing image file for name, when there is one.
void AppendExtension(RwChar* buffer) {
    const RwChar* ext = RwImageFindFileExtension(buffer);
    // The strict comparison leaves room for the terminator: 251 characters plus a 4-character
    // extension fit, 252 plus 4 do not. A name that would not fit keeps its form without the
    // extension.
    if (ext != nullptr && std::strlen(buffer) + std::strlen(ext) < kNameBuffer) std::strcat(buffer, ext);
}

// Gives either an image with its pixels allocated or null, so callers need one check and have
// nothing to clean up on failure.
RwImage* NewImage(RwInt32 w, RwInt32 h, RwInt32 depth) {
    RwImage* image = RwImageCreate(w, h, depth);
    if (image != nullptr && !RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

// A 32-bit copy of any image.
RwImage* To32(const RwImage* image) {
    // The source image is left alone and stays with the caller, who destroys it if it is no longer
    // needed.
    RwImage* wide = NewImage(image->width, image->height, 32);
    if (wide != nullptr && !RwImageCopy(wide, image)) {
        RwImageDestroy(wide);
        return nullptr;
    }
    return wide;
}

// Quantises a 32-bit image back to 1 << bits colours; null when that cannot be done.
RwImage* Requantise(const RwImage* image, RwInt32 bits) {
    auto* quant = static_cast<RwPalQuant*>(RwMalloc(sizeof(RwPalQuant), kQuantHint));
    if (quant == nullptr) return nullptr;
    if (!RwPalQuantInit(quant)) {
        RwFree(quant);
        return nullptr;
    }
    RwImage* indexed = NewImage(image->width, image->height, bits);
    if (indexed != nullptr) {
        // The order matters: the image's colours must be added before the palette can be resolved,
        // and matching pixels to indices needs the resolved palette. With bits 4 the palette gets
        // 16 entries, with 8 it gets 256.
        RwPalQuantAddImage(quant, image, 1.0f);
        RwPalQuantResolvePalette(reinterpret_cast<RwRGBA*>(indexed->palette), 1 << bits, quant);
        RwPalQuantMatchImage(indexed->cpPixels, (RwUInt32)indexed->stride, quant, image);
    }
    RwPalQuantTerm(quant);
    RwFree(quant);
    return indexed;
}

// Takes over the raster: if no texture can be made the raster is destroyed here, so callers can
// return the result directly without cleaning up.
RwTexture* MakeTexture(RwRaster* raster, const RwChar* name, const RwChar* mask) {
    RwTexture* texture = RwTextureCreate(raster);
    if (texture == nullptr) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    RwTextureSetName(texture, name);
    RwTextureSetMaskName(texture, mask);
    return texture;
}

// Puts each level image into its level of the raster.
bool WriteLevels(RwRaster* raster, RwImage** images, RwInt32 count) {
    for (RwInt32 level = 0; level < count; ++level) {
        // The lock selects which level the copy goes to, and the old contents need not be fetched
        // because the whole level is overwritten. The unlock comes before the result is tested, so
        // a failed copy does not leave the level locked.
        if (RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) == nullptr) return false;
        const bool ok = RwRasterSetFromImage(raster, images[level]) != nullptr;
        RwRasterUnlock(raster);
        if (!ok) return false;
    }
    return true;
}

// Null entries are skipped, so an array that was only partly filled when a step failed can be
// passed with its full count. An image given as kept belongs to someone else and is spared.
void DestroyImages(RwImage** images, RwInt32 count, const RwImage* kept = nullptr) {
    for (RwInt32 i = 0; i < count; ++i)
        if (images[i] != nullptr && images[i] != kept) {
            RwImageDestroy(images[i]);
            images[i] = nullptr;
        }
}

// Gamma correction and palettes before the level images go into the raster.
bool PrepareLevels(RwRaster* raster, RwImage* kept, RwImage** images, RwInt32 count) {
    // Works from the format the raster really has. Full-colour images are corrected one by one.
    // For a palettised raster the entries of images may be replaced by new indexed images, so
    // callers must go on with the array and not with pointers they saved earlier.
    const RwInt32 format = RwRasterGetFormat(raster);
    if (!Palettised(format)) {
        for (RwInt32 i = 0; i < count; ++i)
            RwImageGammaCorrect(images[i]);
        return true;
    }
    // Room for 256 entries whatever the raster's depth. The array is scratch space here, since the
    // indexed images carry their own copy of the palette.
    RwRGBA palette[256];
    if (!RwTexturePalettizeImages(palette, kept, images, count, PaletteBits(format))) return false;
    RwImageGammaCorrect(images[0]);
    return true;
}

}  // namespace

// Leaves the images alone if they already share a palette, and otherwise builds one palette from
// all of them and replaces each array entry with an indexed image. count must be at least 1,
// because the first image is read unconditionally.
RwBool RwTexturePalettizeImages(RwRGBA* palette, RwImage* kept, RwImage** images, RwInt32 count, RwInt32 bits) {
    const RwInt32 n = 1 << bits;
    // The first image sets the standard: it needs a palette of at least n entries, and each
    // further image must have the same first n entries. The loop stops at the first mismatch.
    bool shared = images[0]->palette != nullptr && (1 << images[0]->depth) >= n;
    for (RwInt32 i = 1; i < count && shared; ++i)
        shared = images[i]->palette != nullptr && (1 << images[i]->depth) >= n &&
                 std::memcmp(images[i]->palette, images[0]->palette, (size_t)n * sizeof(RwRGBA)) == 0;
    if (shared) {
        // The number of entries copied follows the first image's depth, not bits. An 8-bit image
        // writes 256 entries even when bits is 4, so palette must have room for them.
        std::memcpy(palette, images[0]->palette, (size_t)(1 << images[0]->depth) * sizeof(RwRGBA));
        return TRUE;
    }
    auto* quant = static_cast<RwPalQuant*>(RwMalloc(sizeof(RwPalQuant), kQuantHint));
    if (quant == nullptr) return FALSE;
    if (!RwPalQuantInit(quant)) {
        RwFree(quant);
        return FALSE;
    }
    // All images go into one quantiser before the palette is resolved, so the colours of small
    // levels count too and one palette serves the whole set.
    for (RwInt32 i = 0; i < count; ++i)
        RwPalQuantAddImage(quant, images[i], 1.0f);
    RwPalQuantResolvePalette(palette, n, quant);
    RwBool ok = TRUE;
    for (RwInt32 i = 0; i < count && ok; ++i) {
        RwImage* indexed = NewImage(images[i]->width, images[i]->height, bits);
        if (indexed == nullptr) {
            // Entries before i are already indexed and the rest are still the old images. Each
            // slot holds a valid image either way, so the caller can free the array as usual.
            ok = FALSE;
            break;
        }
        RwPalQuantMatchImage(indexed->cpPixels, (RwUInt32)indexed->stride, quant, images[i]);
        std::memcpy(indexed->palette, palette, (size_t)n * sizeof(RwRGBA));
        // The replaced image is freed unless it is the caller's kept one. The new image takes its
        // slot and is then owned through the array.
        if (images[i] != kept) RwImageDestroy(images[i]);
        images[i] = indexed;
    }
    RwPalQuantTerm(quant);
    RwFree(quant);
    return ok;
}

// width and height work both ways. If either is 0, the raster format search fills in all four
// values; otherwise they are the size the image must have, and depth and format are left
// untouched. The caller owns the returned image.
RwImage* RwTextureReadImage(const RwChar* name, const RwChar* maskName, RwInt32 rasterType, RwInt32* width,
                            RwInt32* height, RwInt32* depth, RwInt32* format) {
    RwChar nameBuf[kNameBuffer], maskBuf[kNameBuffer];
    FillBuffers(nameBuf, maskBuf, name, maskName);
    AppendExtension(nameBuf);
    if (maskBuf[0] != 0) AppendExtension(maskBuf);
    RwImage* image = RwImageReadMaskedImage(nameBuf, maskBuf);
    if (image == nullptr) return nullptr;
    if (*width == 0 || *height == 0) {
        if (!RwImageFindRasterFormat(image, rasterType, width, height, depth, format)) {
            RwImageDestroy(image);
            RwErrorRaise(rwERROROWNERENGINE, rwERRORMASKDEPTH);
            return nullptr;
        }
    }
    // An image that already has the right size is returned at its file depth, without conversion.
    if (image->width == *width && image->height == *height) return image;

    // The depth is noted before widening, because it decides below whether the result is
    // palettised again. Resampling blends neighbouring pixels, which works on colours but not on
    // palette indices, hence the 32-bit step.
    const RwInt32 fileDepth = image->depth;
    if (image->depth != 32) {
        RwImage* wide = To32(image);
        RwImageDestroy(image);
        if (wide == nullptr) return nullptr;
        image = wide;
    }
    RwImage* resampled = NewImage(*width, *height, 32);
    if (resampled == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    RwImageResample(resampled, image);
    RwImageDestroy(image);
    // Files of any other depth stay at 32 bits after resampling, so a 24-bit file comes back as a
    // 32-bit image.
    if (fileDepth != 4 && fileDepth != 8) return resampled;
    // A palettised file comes back palettised, with a new palette for the new pixels.
    RwImage* indexed = Requantise(resampled, fileDepth);
    // Failing to requantise is not an error: the full-colour image is returned instead, and
    // PrepareLevels can still give it a palette if the raster needs one.
    if (indexed == nullptr) return resampled;
    RwImageDestroy(resampled);
    return indexed;
}

// Reads a single level, or hands over to RwTextureReadMipmapped when mipmapping is on. The name
// callback changes local buffers only, so the texture is named after the arguments and not after
// the file that was found.
RwTexture* RwTextureReadDefault(const RwChar* name, const RwChar* maskName) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g->mipmapping) return RwTextureReadMipmapped(name, maskName);
    RwChar nameBuf[kNameBuffer], maskBuf[kNameBuffer];
    FillBuffers(nameBuf, maskBuf, name, maskName);
    MipName(nameBuf, maskBuf, 0, rwRASTERTYPETEXTURE);
    // Zero sizes ask RwTextureReadImage to pick the raster's size, depth and format from the
    // image.
    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    RwImage* image = RwTextureReadImage(nameBuf, maskBuf, rwRASTERTYPETEXTURE, &width, &height, &depth, &format);
    if (image == nullptr) return nullptr;
    RwRaster* raster = RwRasterCreate(width, height, depth, format);
    if (raster == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    // PrepareLevels may destroy image and put an indexed one in its slot, so from here on only
    // images[0] may be used.
    RwImage* images[1] = {image};
    bool ok = PrepareLevels(raster, nullptr, images, 1);
    ok = ok && RwRasterSetFromImage(raster, images[0]) != nullptr;
    DestroyImages(images, 1);
    if (!ok) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, maskName);
}

// Creates the raster from level 0 and then looks at the format it really got to decide whether
// more files are needed. A failure at any level gives up the whole texture and frees the images
// and the raster.
RwTexture* RwTextureReadMipmapped(const RwChar* name, const RwChar* maskName) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    RwChar nameBuf[kNameBuffer], maskBuf[kNameBuffer];
    FillBuffers(nameBuf, maskBuf, name, maskName);
    const RwInt32 type =
        rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP | (g->autoMipmapping ? rwRASTERFORMATAUTOMIPMAP : 0);
    MipName(nameBuf, maskBuf, 0, type);
    RwInt32 width = 0, height = 0, depth = 0, format = 0;
    RwImage* image = RwTextureReadImage(nameBuf, maskBuf, type, &width, &height, &depth, &format);
    if (image == nullptr) return nullptr;
    RwRaster* raster = RwRasterCreate(width, height, depth, format);
    if (raster == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    const RwInt32 rasterFormat = RwRasterGetFormat(raster);
    // The remaining slots start as null, which lets DestroyImages run over the full count after an
    // early stop.
    RwImage* images[kMaxLevels] = {image};
    RwInt32 count = 1;
    bool ok = true;
    if ((rasterFormat & rwRASTERFORMATMIPMAP) && !(rasterFormat & rwRASTERFORMATAUTOMIPMAP)) {
        // One file per level, each resampled to exactly its level's size.
        count = RwRasterGetNumLevels(raster);
        if (count > kMaxLevels) count = kMaxLevels;
        for (RwInt32 level = 1; level < count && ok; ++level) {
            // The buffers are filled again for each level because the callback has changed them in
            // place. Otherwise a suffix added for level 1 would still be there at level 2.
            FillBuffers(nameBuf, maskBuf, name, maskName);
            MipName(nameBuf, maskBuf, (RwUInt8)level, type);
            if (RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKWRITE | rwRASTERLOCKNOFETCH) == nullptr) {
                ok = false;
                break;
            }
            // While a level is locked the raster reports that level's size, so a 64 by 32 raster
            // gives 32 by 16 at level 1. Being non-zero, these sizes make RwTextureReadImage fit
            // the file to them.
            RwInt32 lw = RwRasterGetWidth(raster), lh = RwRasterGetHeight(raster), ld = RwRasterGetDepth(raster);
            RwInt32 lf = RwRasterGetFormat(raster) | RwRasterGetType(raster);
            RwRasterUnlock(raster);
            images[level] = RwTextureReadImage(nameBuf, maskBuf, type, &lw, &lh, &ld, &lf);
            ok = images[level] != nullptr;
        }
        ok = ok && PrepareLevels(raster, nullptr, images, count) && WriteLevels(raster, images, count);
    } else {
        // Automatic levels follow from level 0 when the raster is unlocked.
        ok = PrepareLevels(raster, nullptr, images, 1) && RwRasterSetFromImage(raster, images[0]) != nullptr;
    }
    DestroyImages(images, count);
    if (!ok) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return MakeTexture(raster, name, maskName);
}

// Builds the lower levels from image, or from the raster's own level 0 when image is null, then
// writes the whole chain including level 0. The raster stays with the caller on failure too; null
// only reports it.
RwRaster* RwTextureRasterGenerateMipmapsDefault(RwRaster* raster, RwImage* image) {
    RwImage* images[kMaxLevels] = {};
    if (image == nullptr) {
        images[0] = NewImage(RwRasterGetWidth(raster), RwRasterGetHeight(raster), 32);
        if (images[0] == nullptr) return nullptr;
        if (!RwImageSetFromRaster(images[0], raster)) {
            RwImageDestroy(images[0]);
            return nullptr;
        }
    } else if (image->depth == 32) {
        // The caller's image is used directly as level 0 here, while the other two branches make
        // an image that this function must free.
        images[0] = image;
    } else {
        images[0] = To32(image);
        if (images[0] == nullptr) return nullptr;
    }
    // Unlocking the levels written below must not start another generation.
    const RwUInt8 savedFormat = raster->cFormat;
    raster->cFormat &= (RwUInt8) ~(rwRASTERFORMATAUTOMIPMAP >> 8);
    RwInt32 count = RwRasterGetNumLevels(raster);
    if (count > kMaxLevels) count = kMaxLevels;
    bool ok = true;
    for (RwInt32 level = 1; level < count && ok; ++level) {
        // The lock serves only to learn the level's size; its pixels are not read.
        if (RwRasterLock(raster, (RwUInt8)level, rwRASTERLOCKREAD) == nullptr) {
            ok = false;
            break;
        }
        const RwInt32 w = RwRasterGetWidth(raster), h = RwRasterGetHeight(raster);
        RwRasterUnlock(raster);
        // Each level is made from the one before it, so levels must be built in ascending order:
        // 64 wide gives 32, and 32 gives 16.
        images[level] = RwImageCreateResample(images[level - 1], w, h);
        ok = images[level] != nullptr;
    }
    // Set only when the caller's own image sits in the array, which protects it from being freed
    // both while palettising and in the final cleanup.
    const RwImage* kept = image != nullptr && image->depth == 32 ? image : nullptr;
    ok = ok && PrepareLevels(raster, const_cast<RwImage*>(kept), images, count) && WriteLevels(raster, images, count);
    DestroyImages(images, count, kept);
    // Failures above leave the loop instead of returning, so the saved format is put back whether
    // or not the levels were made.
    raster->cFormat = savedFormat;
    return ok ? raster : nullptr;
}

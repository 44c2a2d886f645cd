// The bumped texture: the base texture's colours with the height texture's brightness
// as alpha, which the bump passes draw twice with shifted coordinates.
#include <cstring>

#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/plugins/matfx/rw_matfx.h"

namespace {

// Copies a raster into a new 32-bit image that the caller must destroy. A failure after the image
// exists frees it here, so null leaves nothing behind.
RwImage* ImageFromRaster(RwRaster* raster) {
    RwImage* image = RwImageCreate(raster->width, raster->height, 32);
    if (image == nullptr) return nullptr;
    if (RwImageAllocatePixels(image) == nullptr || RwImageSetFromRaster(image, raster) == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    return image;
}

RwImage* WhiteImage(RwInt32 width, RwInt32 height) {
    RwImage* image = RwImageCreate(width, height, 32);
    if (image == nullptr) return nullptr;
    if (RwImageAllocatePixels(image) == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    // Rows are reached through the stride, which need not equal width times 4; only the pixels
    // themselves are set to opaque white.
    for (RwInt32 y = 0; y < height; ++y)
        std::memset(image->cpPixels + (size_t)y * (size_t)image->stride, 0xFF, (size_t)width * 4);
    return image;
}

// cFormat holds the format flags shifted down by 8 bits, so the mipmap flag is shifted the same
// way before the test.
bool HasMipLevels(const RwRaster* raster) { return (raster->cFormat & (rwRASTERFORMATMIPMAP >> 8)) != 0; }

}  // namespace

RwTexture* RwMatFXBumpTextureCreate(RwTexture* baseTexture, RwTexture* bumpTexture) {
    if (bumpTexture == nullptr) return nullptr;
    RwRaster* bumpRaster = RwTextureGetRaster(bumpTexture);
    RwRaster* baseRaster = baseTexture != nullptr ? RwTextureGetRaster(baseTexture) : nullptr;
    // A missing base texture is allowed and becomes white, but a base texture without a raster is
    // a failure.
    if (bumpRaster == nullptr || (baseTexture != nullptr && baseRaster == nullptr)) return nullptr;
    if (RwD3D9RasterIsCompressed(bumpRaster) || (baseRaster != nullptr && RwD3D9RasterIsCompressed(baseRaster))) {
        return nullptr;
    }

    RwImage* bump = ImageFromRaster(bumpRaster);
    if (bump == nullptr) return nullptr;
    RwImage* base = baseRaster != nullptr ? ImageFromRaster(baseRaster) : WhiteImage(bump->width, bump->height);
    if (base == nullptr) {
        RwImageDestroy(bump);
        return nullptr;
    }
    // The height image is brought to the base's size, so the mask fits and the result keeps the
    // base's dimensions. The old image is freed even if resampling fails; bump is then null and
    // the build below is skipped.
    if (bump->width != base->width || bump->height != base->height) {
        RwImage* resampled = RwImageCreateResample(bump, base->width, base->height);
        RwImageDestroy(bump);
        bump = resampled;
    }
    RwTexture* texture = nullptr;
    // The order matters: the height image is first turned into a mask in place, then that mask is
    // written into the base image as its alpha.
    if (bump != nullptr && RwImageMakeMask(bump) != nullptr && RwImageApplyMask(base, bump) != nullptr) {
        RwInt32 width = 0, height = 0, depth = 0, format = 0;
        RwTexture* source = baseTexture != nullptr ? baseTexture : bumpTexture;
        RwRaster* sourceRaster = RwTextureGetRaster(source);
        if (RwImageFindRasterFormat(base, rwRASTERTYPETEXTURE, &width, &height, &depth, &format) != nullptr) {
            if (HasMipLevels(sourceRaster)) format |= rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
            RwRaster* raster = RwRasterCreate(width, height, depth, format);
            if (raster != nullptr && RwRasterSetFromImage(raster, base) != nullptr) {
                texture = RwTextureCreate(raster);
            }
            // The raster is destroyed here only when no texture took it over; otherwise it belongs
            // to the texture.
            if (texture == nullptr && raster != nullptr) RwRasterDestroy(raster);
        }
        if (texture != nullptr) {
            RwTextureSetFilterMode(texture, RwTextureGetFilterMode(source));
            RwTextureAddressMode u = RwTextureGetAddressingU(source);
            // One call sets both directions, so the source's mode is kept only when U and V agree;
            // otherwise 0 is passed.
            RwTextureSetAddressing(texture, u == RwTextureGetAddressingV(source) ? u : 0);
            RwChar name[32];
            // Without a base texture the height texture's name serves as both halves of the
            // combined name.
            RwMatFXBumpTextureName(name, RwTextureGetName(baseTexture != nullptr ? baseTexture : bumpTexture),
                                   RwTextureGetName(bumpTexture));
            RwTextureSetName(texture, name);
        }
    }
    if (bump != nullptr) RwImageDestroy(bump);
    RwImageDestroy(base);
    return texture;
}

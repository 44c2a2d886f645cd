// Images: pixels in system memory (4-bit and 8-bit palettised, one index per byte,
// or 32-bit red, green, blue, alpha), the image search path, the registry of image
// file formats, masks, copies, gamma correction and area-weighted resampling.
#pragma once

#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwRaster;

// Image flags.
#define rwIMAGEALLOCATED 0x1
#define rwIMAGEGAMMACORRECTED 0x2

struct RwImage {
    RwUInt32 flags;
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;  // 4, 8 or 32
    RwInt32 stride;
    RwUInt8* cpPixels;
    RwUInt8* palette;  // 1 << depth entries of {red, green, blue, alpha} for depths 4 and 8
};

typedef RwImage* (*RwImageCallBackRead)(const RwChar* imageName);
typedef RwImage* (*RwImageCallBackWrite)(RwImage* image, const RwChar* imageName);
// A path-search callback: a non-null answer goes on to the next candidate.
typedef void* (*RwImageSearchCallBack)(RwChar* candidate, void* data);

struct RwImageFormat {
    RwChar lowerCaseExtension[20];
    RwChar upperCaseExtension[20];
    RwImageCallBackRead imageRead;
    RwImageCallBackWrite imageWrite;
    RwImageFormat* nextFormat;
};

RwImage* RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth);
RwBool RwImageDestroy(RwImage* image);
RwImage* RwImageAllocatePixels(RwImage* image);
// As RwImageAllocatePixels, with the pixels and palette left unset: for readers
// that write every byte themselves.
RwImage* RwImageAllocatePixelsUnset(RwImage* image);
RwImage* RwImageFreePixels(RwImage* image);
RwImage* RwImageCopy(RwImage* dst, const RwImage* src);
RwImage* RwImageMakeMask(RwImage* image);
RwImage* RwImageApplyMask(RwImage* image, const RwImage* mask);
RwBool RwImageSetGamma(RwReal gammaValue);
RwImage* RwImageGammaCorrect(RwImage* image);
const RwChar* RwImageSetPath(const RwChar* path);
const RwChar* RwImageGetPath(void);
RwBool RwImageRegisterImageFormat(const RwChar* extension, RwImageCallBackRead imageRead,
                                  RwImageCallBackWrite imageWrite);
RwImage* RwImageRead(const RwChar* imageName);
RwImage* RwImageReadMaskedImage(const RwChar* imageName, const RwChar* maskName);
const RwChar* RwImageFindFileExtension(const RwChar* imageName);
const RwChar* RwImageSearchPath(const RwChar* name, RwInt32 extra, RwImageSearchCallBack callback, void* data);
RwChar* RwImageGetNameBuffer(RwInt32 size);
RwImage* RwImageResample(RwImage* dst, const RwImage* src);
RwImage* RwImageCreateResample(const RwImage* src, RwInt32 width, RwInt32 height);
RwImage* RwImageSetFromRaster(RwImage* image, RwRaster* raster);
RwImage* RwImageFindRasterFormat(const RwImage* image, RwInt32 rasterType, RwInt32* width, RwInt32* height,
                                 RwInt32* depth, RwInt32* format);
RwBool RwPathIsAbsolute(const RwChar* path);
RwInt32 RwImageRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwImageGetPluginOffset(RwUInt32 pluginID);

// The stride of an image row: bytes per pixel times width, rounded up to 4.
inline RwInt32 RwImageStrideFor(RwInt32 width, RwInt32 depth) { return ((((depth + 7) >> 3) * width) + 3) & ~3; }

// The image registry.
extern RwPluginRegistry imageTKList;

// Whole-image conversion between the engine's images and the driver's rasters, the
// raster format an image asks for, and the row packers and unpackers of every
// Direct3D colour format the conversions handle.
#pragma once

#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "platform/d3d9/d3d9.h"

struct RwImage;

// Row converters: count pixels of a format to and from engine colours.
typedef void (*RwD3D9PixelUnpackFunc)(RwRGBA* out, const RwUInt8* in, RwInt32 count);
typedef void (*RwD3D9PixelPackFunc)(RwUInt8* out, const RwRGBA* in, RwInt32 count);
// Null where the format has no converter in that direction.
RwD3D9PixelPackFunc RwD3D9GetPixelPackFunc(D3DFORMAT format);
RwD3D9PixelUnpackFunc RwD3D9GetPixelUnpackFunc(D3DFORMAT format);

// The pixel format (with the palette flag) that the image's content needs.
RwInt32 RwD3D9ImageFindFormat(const RwImage* image);

// Standard functions: image from raster (out image, in raster), raster from image
// (out raster, in image) and image raster format (out raster template, in image,
// n wanted type and flags).
RwBool RwD3D9ImageSetFromRaster(void* out, void* in, RwInt32 n);
RwBool RwD3D9RasterSetFromImage(void* out, void* in, RwInt32 n);
RwBool RwD3D9ImageFindRasterFormat(void* out, void* in, RwInt32 n);

// The driver-native texture body of texture dictionaries: names, filter and
// addressing, the raster's formats, size and flags, the palette and the pixels of
// every mip level and cube face as the device lays them out.
#pragma once

#include "engine/core/rw_types.h"

#define rwID_PCD3D9 9

// Standard functions: size (out u32 size, in texture), read (out stream, in RwTexture**
// to fill, n chunk length) and write (out stream, in texture).
RwBool RwD3D9NativeTextureGetSize(void* out, void* in, RwInt32 n);
RwBool RwD3D9NativeTextureRead(void* out, void* in, RwInt32 n);
RwBool RwD3D9NativeTextureWrite(void* out, void* in, RwInt32 n);

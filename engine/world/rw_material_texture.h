// What materials need of textures: a reference count, the raster for the material sort
// and the texture chunk (type 6) in streams. Materials reach textures only through this
// table: while the engine's texture module is open materials hold its textures, and
// RwMaterialSetTextureFunctions installs other functions. Without either a stand-in serves:
// named, reference-counted textures with an optional raster, read from and written to
// the texture chunk (struct of filter and addressing, name, mask name, extension).
#pragma once

#include "engine/core/rw_types.h"

struct RwTextureFunctions {
    void (*addRef)(RwTexture* texture);
    RwBool (*destroy)(RwTexture* texture);       // releases one reference
    RwTexture* (*streamRead)(RwStream* stream);  // body of a texture chunk; one reference for the caller
    const RwTexture* (*streamWrite)(const RwTexture* texture, RwStream* stream);  // the whole chunk
    RwUInt32 (*streamGetSize)(const RwTexture* texture);                          // payload size
    RwRaster* (*getRaster)(const RwTexture* texture);
};

// Installs functions (copied); null goes back to the default: the texture module's
// own textures while that module is open, else the stand-in.
void RwMaterialSetTextureFunctions(const RwTextureFunctions* functions);
const RwTextureFunctions* RwMaterialGetTextureFunctions(void);
// The functions of the engine's texture module (RwTexture objects).
const RwTextureFunctions* RwMaterialGetEngineTextureFunctions(void);

#define rwCHUNKTEXTURE 0x6

// The stand-in's textures: name and mask name are cut to 31 characters; the raster is
// not owned.
RwTexture* rwNamedTextureCreate(const RwChar* name, const RwChar* maskName, RwRaster* raster);
const RwChar* rwNamedTextureGetName(const RwTexture* texture);
const RwChar* rwNamedTextureGetMaskName(const RwTexture* texture);
RwInt32 rwNamedTextureGetRefCount(const RwTexture* texture);
RwUInt32 rwNamedTextureGetFilterAddressing(const RwTexture* texture);
void rwNamedTextureSetFilterAddressing(RwTexture* texture, RwUInt32 flags);

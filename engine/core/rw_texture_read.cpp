// The default read and mip-map callbacks: textures from image files.
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture_local.h"

RwTexture* RwTextureReadDefault(const RwChar*, const RwChar*) { return nullptr; }

RwRaster* RwTextureRasterGenerateMipmapsDefault(RwRaster*, RwImage*) { return nullptr; }

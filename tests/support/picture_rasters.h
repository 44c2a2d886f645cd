// Raster functions for the stand-in device, so that pictures load as textures and cameras
// get image and depth rasters: rasters of the asked size that hold no pixels.
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"

inline RwBool PictureRasterOk(void*, void*, RwInt32) { return TRUE; }
inline RwBool PictureRasterFormat(void* out, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(out);
    const auto* image = static_cast<const RwImage*>(in);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 32;
    return TRUE;
}
inline void InstallPictureRasterDriver() {
    RwStandardFunc* f = RwEngineInstance->stdFunc;
    f[rwSTANDARDIMAGEFINDRASTERFORMAT] = PictureRasterFormat;
    for (RwInt32 i :
         {rwSTANDARDRASTERCREATE, rwSTANDARDRASTERDESTROY, rwSTANDARDRASTERSETIMAGE, rwSTANDARDRASTERSUBRASTER})
        f[i] = PictureRasterOk;
}

// Rasters: the engine's handle on pixels the device owns (frame buffers, depth
// buffers, textures, camera textures), and the raster context stack that says
// where 2D and 3D rendering goes. Every pixel operation goes to the driver's
// standard functions.
#pragma once

#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwRect;
struct RwImage;

// Raster types (bits 0-2 of the creation flag word).
typedef RwInt32 RwRasterType;
constexpr RwInt32 rwRASTERTYPENORMAL = 0;
constexpr RwInt32 rwRASTERTYPEZBUFFER = 1;
constexpr RwInt32 rwRASTERTYPECAMERA = 2;
constexpr RwInt32 rwRASTERTYPETEXTURE = 4;
constexpr RwInt32 rwRASTERTYPECAMERATEXTURE = 5;
constexpr RwInt32 rwRASTERTYPEMASK = 7;

// Create flags (bits 3-7).
#define rwRASTERDONTALLOCATE 0x80

// Format word (bits 8-15).
typedef RwInt32 RwRasterFormat;
constexpr RwInt32 rwRASTERFORMATDEFAULT = 0;
constexpr RwInt32 rwRASTERFORMAT1555 = 0x100;
constexpr RwInt32 rwRASTERFORMAT565 = 0x200;
constexpr RwInt32 rwRASTERFORMAT4444 = 0x300;
constexpr RwInt32 rwRASTERFORMATLUM8 = 0x400;
constexpr RwInt32 rwRASTERFORMAT8888 = 0x500;
constexpr RwInt32 rwRASTERFORMAT888 = 0x600;
constexpr RwInt32 rwRASTERFORMAT16 = 0x700;
constexpr RwInt32 rwRASTERFORMAT24 = 0x800;
constexpr RwInt32 rwRASTERFORMAT32 = 0x900;
constexpr RwInt32 rwRASTERFORMAT555 = 0xA00;
constexpr RwInt32 rwRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr RwInt32 rwRASTERFORMATPAL8 = 0x2000;
constexpr RwInt32 rwRASTERFORMATPAL4 = 0x4000;
constexpr RwInt32 rwRASTERFORMATMIPMAP = 0x8000;
constexpr RwInt32 rwRASTERFORMATPIXELFORMATMASK = 0x0F00;
constexpr RwInt32 rwRASTERFORMATMASK = 0xFF00;

// Private flags.
#define rwRASTERGAMMACORRECTED 0x01
#define rwRASTERPALETTELOCKEDREAD 0x08
#define rwRASTERPALETTELOCKEDWRITE 0x10

// Lock modes.
typedef RwInt32 RwRasterLockMode;
constexpr RwInt32 rwRASTERLOCKWRITE = 1;
constexpr RwInt32 rwRASTERLOCKREAD = 2;
constexpr RwInt32 rwRASTERLOCKNOFETCH = 4;
constexpr RwInt32 rwRASTERLOCKREADWRITE = 3;

struct RwRaster {
    RwRaster* parent;   // itself for a top-level raster, else the top-level ancestor
    RwUInt8* cpPixels;  // valid while locked
    RwUInt8* palette;   // valid while the palette is locked
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;
    RwInt32 stride;  // valid while locked
    RwInt16 nOffsetX;
    RwInt16 nOffsetY;
    RwUInt8 cType;
    RwUInt8 cFlags;
    RwUInt8 privateFlags;
    RwUInt8 cFormat;          // high byte of the format word
    RwUInt8* originalPixels;  // driver words
    RwInt32 originalWidth;
    RwInt32 originalHeight;
    RwInt32 originalStride;
};

// Depth of the context stack: the base raster and nine pushed rasters.
#define rwRASTERCONTEXTSTACKSIZE 10

RwRaster* RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags);
RwBool RwRasterDestroy(RwRaster* raster);
RwRaster* RwRasterSubRaster(RwRaster* raster, RwRaster* parent, const RwRect* rect);
RwUInt8* RwRasterLock(RwRaster* raster, RwUInt8 level, RwInt32 lockMode);
RwRaster* RwRasterUnlock(RwRaster* raster);
RwUInt8* RwRasterLockPalette(RwRaster* raster, RwInt32 lockMode);
RwRaster* RwRasterUnlockPalette(RwRaster* raster);
RwInt32 RwRasterGetNumLevels(RwRaster* raster);
RwRaster* RwRasterPushContext(RwRaster* raster);
RwRaster* RwRasterPopContext(void);
RwRaster* RwRasterGetCurrentContext(void);
RwRaster* RwRasterRender(RwRaster* raster, RwInt32 x, RwInt32 y);
RwRaster* RwRasterRenderScaled(RwRaster* raster, const RwRect* rect);
RwRaster* RwRasterShowRaster(RwRaster* raster, void* window, RwUInt32 flags);
RwInt32 RwRasterRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID);
RwRaster* RwRasterSetFromImage(RwRaster* raster, RwImage* image);
RwRaster* RwRasterRead(const RwChar* filename);
RwRaster* RwRasterReadMaskedImage(const RwChar* filename, const RwChar* maskname);

inline RwInt32 RwRasterGetWidth(const RwRaster* r) { return r->width; }
inline RwInt32 RwRasterGetHeight(const RwRaster* r) { return r->height; }
inline RwInt32 RwRasterGetDepth(const RwRaster* r) { return r->depth; }
inline RwInt32 RwRasterGetStride(const RwRaster* r) { return r->stride; }
inline RwInt32 RwRasterGetType(const RwRaster* r) { return r->cType; }
inline RwInt32 RwRasterGetFormat(const RwRaster* r) { return (RwInt32)r->cFormat << 8; }
inline RwRaster* RwRasterGetParent(const RwRaster* r) { return r->parent; }

// The raster registry (extensions such as the Direct3D 9 one).
extern RwPluginRegistry rasterTKList;

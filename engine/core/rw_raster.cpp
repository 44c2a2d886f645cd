/*
 * Manages raster objects and the stack of render targets, while the pixel work itself is passed
 * through Std to the driver's function table. RasterOpen has to run before creation, destruction
 * or context calls, because the pool and the stack live in the engine's per-module block that
 * Globals finds by offset. A raster is a pool block holding the RwRaster followed by plugin data,
 * so creation pairs the driver's work with the plugin constructors and destruction undoes them in
 * reverse. The file readers at the end build an image first, then convert it into a raster.
 */
#include "engine/core/rw_raster.h"

#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_resources.h"

namespace {

// contextStack[top] is the current target, and slot 0 holds the address of base, which lives in
// this same block and not in the pool.
struct RasterGlobals {
    RwRaster* contextStack[rwRASTERCONTEXTSTACKSIZE];
    RwInt32 top;
    RwRaster base;
    RwFreeList* pool;
};

RwInt32 g_rasterOffset = -1;
RwInt32 g_rasterOpenCount = 0;

RasterGlobals* Globals() { return static_cast<RasterGlobals*>(rwEngineGetModuleGlobals(g_rasterOffset)); }

// The meaning of out, in and n depends on the slot: creation passes the raster as in, while
// rendering passes it as out. A zero result means the driver refused.
RwBool Std(RwStandardFunction slot, void* out, void* in, RwInt32 n) {
    return RwEngineInstance->stdFunc[slot](out, in, n);
}

void* RasterOpen(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    g_rasterOffset = offset;
    RasterGlobals* g = Globals();
    std::memset(g, 0, sizeof(*g));
    g->base.cFlags = rwRASTERDONTALLOCATE;
    g->contextStack[0] = &g->base;
    g->top = 0;
    // The block size is read from the registry here, once. A plugin registered after this point
    // would have its data placed beyond the end of the pool's blocks.
    g->pool = RwFreeListCreateAndPreallocate(rasterTKList.sizeOfStruct, 128, 4, 1, nullptr, 0x40407);
    if (g->pool == nullptr) return nullptr;
    ++g_rasterOpenCount;
    return instance;
}

void* RasterClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/) {
    RasterGlobals* g = Globals();
    if (g->pool) {
        RwFreeListDestroy(g->pool);
        g->pool = nullptr;
    }
    --g_rasterOpenCount;
    return instance;
}

// Fills the raster from the image and carries the gamma flag over.
RwRaster* FillFromImage(RwRaster* raster, RwImage* image) {
    if (!Std(rwSTANDARDRASTERSETIMAGE, raster, image, 0)) return nullptr;
    // The flag is only ever added: filling from an image without it leaves an earlier mark in
    // place.
    if (image->flags & rwIMAGEGAMMACORRECTED) raster->privateFlags |= rwRASTERGAMMACORRECTED;
    return raster;
}

// Creates a raster of the given format filled from a read image, which is destroyed
// either way. A raster whose filling failed is still handed back: its pixels are
// whatever the driver created.
RwRaster* RasterFromReadImage(RwImage* image, RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags) {
    RwRaster* raster = RwRasterCreate(width, height, depth, flags);
    if (raster != nullptr) FillFromImage(raster, image);
    RwImageDestroy(image);
    return raster;
}

}  // namespace

RwPluginRegistry rasterTKList = rwPLUGINREGISTRYINIT(sizeof(RwRaster));
const RwEngineModule rwRasterModule = {rwID_RASTERMODULE, (RwInt32)sizeof(RasterGlobals), RasterOpen, RasterClose};

RwRaster* RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags) {
    auto* raster = static_cast<RwRaster*>(rwFreeListAlloc(Globals()->pool, 0x30407));
    if (raster == nullptr) return nullptr;
    // Only the base struct is cleared; the plugin bytes behind it hold old pool contents until
    // their constructors run.
    std::memset(raster, 0, sizeof(RwRaster));
    raster->parent = raster;
    raster->width = width;
    raster->height = height;
    raster->depth = depth;
    // The driver goes first, so plugin constructors see a raster it has already set up. On refusal
    // no constructor has run, and giving the block back is enough.
    if (!Std(rwSTANDARDRASTERCREATE, nullptr, raster, flags)) {
        rwFreeListFree(Globals()->pool, raster);
        return nullptr;
    }
    RwPluginRegistryInitObject(&rasterTKList, raster);
    return raster;
}

RwBool RwRasterDestroy(RwRaster* raster) {
    // Plugins are torn down while the driver's side of the raster still exists, and the block
    // returns to the pool last.
    RwPluginRegistryDeInitObject(&rasterTKList, raster);
    Std(rwSTANDARDRASTERDESTROY, nullptr, raster, 0);
    rwFreeListFree(Globals()->pool, raster);
    return TRUE;
}

RwRaster* RwRasterSubRaster(RwRaster* raster, RwRaster* parent, const RwRect* rect) {
    // Only a raster flagged as having no pixels of its own can become a window onto another.
    if (!(raster->cFlags & rwRASTERDONTALLOCATE)) return nullptr;
    raster->width = rect->w;
    raster->height = rect->h;
    // Offsets accumulate from the top-level raster: a parent at x = 16 and a rect at x = 8 give
    // 24. The parent link likewise skips to the top-level ancestor, so nested sub-rasters never
    // form a chain.
    raster->nOffsetX = (RwInt16)(parent->nOffsetX + rect->x);
    raster->nOffsetY = (RwInt16)(parent->nOffsetY + rect->y);
    if (!Std(rwSTANDARDRASTERSUBRASTER, raster, parent, 0)) return nullptr;
    raster->parent = parent->parent;
    return raster;
}

RwUInt8* RwRasterLock(RwRaster* raster, RwUInt8 level, RwInt32 lockMode) {
    RwUInt8* pixels = nullptr;
    // The mip level travels above the mode's low byte: level 2 with read-write (3) is sent as
    // 0x203.
    if (!Std(rwSTANDARDRASTERLOCK, &pixels, raster, ((RwInt32)level << 8) | lockMode)) return nullptr;
    return pixels;
}

RwRaster* RwRasterUnlock(RwRaster* raster) {
    Std(rwSTANDARDRASTERUNLOCK, nullptr, raster, 0);
    return raster;
}

RwUInt8* RwRasterLockPalette(RwRaster* raster, RwInt32 lockMode) {
    RwUInt8* palette = nullptr;
    if (!Std(rwSTANDARDRASTERLOCKPALETTE, &palette, raster, lockMode)) return nullptr;
    return palette;
}

RwRaster* RwRasterUnlockPalette(RwRaster* raster) {
    Std(rwSTANDARDRASTERUNLOCKPALETTE, nullptr, raster, 0);
    raster->privateFlags &= (RwUInt8) ~(rwRASTERPALETTELOCKEDREAD | rwRASTERPALETTELOCKEDWRITE);
    return raster;
}

RwInt32 RwRasterGetNumLevels(RwRaster* raster) {
    // The stored format is the high byte of the format word, so 0x80 becomes 0x8000, the mipmap
    // bit. Without it the answer is 1 and the driver isn't asked.
    if (!((RwInt32)raster->cFormat << 8 & rwRASTERFORMATMIPMAP)) return 1;
    RwInt32 levels = 0;
    if (!Std(rwSTANDARDRASTERGETMIPLEVELS, &levels, raster, 0)) return -1;
    return levels;
}

RwRaster* RwRasterPushContext(RwRaster* raster) {
    RasterGlobals* g = Globals();
    // The stack holds the base raster and nine pushed rasters; a tenth push is refused.
    if (g->top + 1 >= rwRASTERCONTEXTSTACKSIZE) return nullptr;
    // The driver must accept the raster before it is pushed, so a refusal leaves the stack as it
    // was.
    if (!Std(rwSTANDARDSETRASTERCONTEXT, nullptr, raster, 0)) return nullptr;
    g->contextStack[++g->top] = raster;
    return raster;
}

RwRaster* RwRasterPopContext(void) {
    RasterGlobals* g = Globals();
    // The base raster is never popped.
    if (g->top <= 0) return nullptr;
    RwRaster* popped = g->contextStack[g->top--];
    // The driver is switched back to the raster underneath; after a single push that is the base
    // raster in slot 0.
    if (!Std(rwSTANDARDSETRASTERCONTEXT, nullptr, g->contextStack[g->top], 0)) return nullptr;
    return popped;
}

RwRaster* RwRasterGetCurrentContext(void) {
    RasterGlobals* g = Globals();
    return g->contextStack[g->top];
}

RwRaster* RwRasterRender(RwRaster* raster, RwInt32 x, RwInt32 y) {
    RwInt32 pos[2] = {x, y};
    Std(rwSTANDARDRASTERRENDER, raster, pos, 0);
    return raster;
}

RwRaster* RwRasterRenderScaled(RwRaster* raster, const RwRect* rect) {
    Std(rwSTANDARDRASTERRENDERSCALED, raster, const_cast<RwRect*>(rect), 0);
    return raster;
}

RwRaster* RwRasterShowRaster(RwRaster* raster, void* window, RwUInt32 flags) {
    // The resource frame ends before the driver is asked to show the raster, so it advances even
    // when showing fails.
    RwResourcesEndFrame();
    if (!Std(rwSTANDARDRASTERSHOWRASTER, raster, window, (RwInt32)flags)) return nullptr;
    return raster;
}

RwInt32 RwRasterRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&rasterTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&rasterTKList, pluginID); }

RwRaster* RwRasterSetFromImage(RwRaster* raster, RwImage* image) { return FillFromImage(raster, image); }

RwRaster* RwRasterRead(const RwChar* filename) {
    RwImage* image = RwImageRead(filename);
    if (image == nullptr) return nullptr;
    RwInt32 width, height, depth, flags;
    if (!RwImageFindRasterFormat(image, rwRASTERTYPENORMAL, &width, &height, &depth, &flags)) {
        RwImageDestroy(image);
        return nullptr;
    }
    // The chosen raster size can differ from the image's, and the fill needs pixels of the
    // raster's size. The source image is released before the null check, so it is freed on both
    // paths.
    if (width != image->width || height != image->height) {
        RwImage* resampled = RwImageCreateResample(image, width, height);
        RwImageDestroy(image);
        if (resampled == nullptr) return nullptr;
        image = resampled;
    }
    return RasterFromReadImage(image, width, height, depth, flags);
}

RwRaster* RwRasterReadMaskedImage(const RwChar* filename, const RwChar* maskname) {
    RwImage* image = RwImageReadMaskedImage(filename, maskname);
    if (image == nullptr) return nullptr;
    // No format search or resampling here: the raster takes the image's own size, and zero depth
    // and flags ask for a normal raster in the default format.
    return RasterFromReadImage(image, image->width, image->height, 0, 0);
}

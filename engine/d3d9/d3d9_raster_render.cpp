/*
 * Draws, copies and fills rasters, with g_context as the destination that the render and clear
 * calls share, so RwD3D9RasterSetContext has to run before them. The render entry points differ
 * only in the flags they pass to RwD3D9RasterRenderDispatch, which picks a textured quad or a copy
 * from the types of the two rasters. A copy tries the device first and falls back to locked memory
 * when that fails. Clearing takes its own path, chosen by the context's type. A sub-raster is
 * resolved to its top-level raster to reach the Direct3D resource, and its offsets are then added
 * to the coordinates.
 */
#include "engine/d3d9/d3d9_raster_render.h"

#include <algorithm>
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_convert.h"
#include "engine/d3d9/d3d9_render_state.h"

namespace {

// Borrowed pointer: no reference is taken and nothing here frees it, so the raster must outlive
// its time as context.
RwRaster* g_context = nullptr;

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

void CombinationError() {
    RwError err = {1, RwErrorMakeCode(2, "SRC, DST Raster render combination not supported")};
    RwErrorSet(&err);
}

bool IsTextureType(RwInt32 type) { return type == rwRASTERTYPENORMAL || type == rwRASTERTYPETEXTURE; }
bool IsCameraType(RwInt32 type) { return type == rwRASTERTYPECAMERA || type == rwRASTERTYPECAMERATEXTURE; }

// Goes through uintptr_t so that the 32-bit value is widened to pointer size before the cast, as
// the engine's state setter takes its value as a pointer.
void* StateValue(RwUInt32 v) { return reinterpret_cast<void*>((uintptr_t)v); }

// The surface a copy reads or writes for raster (AddRef'ed): the back buffer of a
// camera (its window's when it has one), else level 0 of the top-level texture.
IDirect3DSurface9* CopySurface(RwRaster* raster) {
    // Resolving to the top level drops the sub-raster's position, so callers must add nOffsetX and
    // nOffsetY to their rectangles themselves.
    RwRaster* top = RwD3D9RasterTopLevel(raster);
    if (top->cType == rwRASTERTYPECAMERA) {
        const RwD3D9Raster* ext = RwD3D9RasterGetExtension(top);
        // Stays null when there is neither a swap chain nor a device, or when GetBackBuffer fails;
        // callers test for null before use and before Release.
        IDirect3DSurface9* surface = nullptr;
        if (ext && ext->swapChain)
            ext->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &surface);
        else if (Device())
            Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
        return surface;
    }
    return RwD3D9RasterGetSurface(top);
}

// Picks point filtering for same-size copies and linear for scaled ones, if the device reports it
// for StretchRect. D3DTEXF_NONE is the fallback that needs no capability bit.
D3DTEXTUREFILTERTYPE StretchFilter(bool scaled) {
    const DWORD caps = RwD3D9Globals.caps.StretchRectFilterCaps;
    if (!scaled && (caps & (D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT))) return D3DTEXF_POINT;
    if (scaled && (caps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))) return D3DTEXF_LINEAR;
    return D3DTEXF_NONE;
}

// Copies source into the context at where (a position, or a rectangle when scaled).
bool CopySurfaces(RwRaster* source, const RwInt32* where, bool scaled) {
    RwRaster* context = g_context;
    if (Device() == nullptr) return false;
    // Both surfaces are fetched before either is tested, so each is released on its own at the
    // end, whether or not the copy ran.
    IDirect3DSurface9* from = CopySurface(source);
    IDirect3DSurface9* to = CopySurface(context);
    bool ok = false;
    if (from && to) {
        // Rectangle in top-level coordinates: a 32 by 32 source at offset (16, 8) gives {16, 8,
        // 48, 40}.
        const RECT sourceRect = {source->nOffsetX, source->nOffsetY, source->nOffsetX + source->width,
                                 source->nOffsetY + source->height};
        // The position is relative to the context, so its offset is added: an offset of 100 and a
        // position of 10 give x = 110 on the surface.
        const LONG x = context->nOffsetX + where[0], y = context->nOffsetY + where[1];
        // Only a scaled call passes four integers. Reading where[2] or where[3] for an unscaled
        // one would run past the position's two values.
        const LONG w = scaled ? where[2] : source->width, h = scaled ? where[3] : source->height;
        const RECT destRect = {x, y, x + w, y + h};
        const POINT destPoint = {x, y};
        // The pool and usage of both surfaces decide which call Direct3D accepts: StretchRect
        // between render targets, GetRenderTargetData to read one back, and UpdateSurface for a
        // source that is not a target.
        const bool sourceIsTarget = IsCameraType(RwD3D9RasterTopLevel(source)->cType);
        HRESULT hr;
        if (IsCameraType(RwD3D9RasterTopLevel(context)->cType))
            hr = sourceIsTarget ? Device()->StretchRect(from, &sourceRect, to, &destRect, StretchFilter(scaled))
                                : Device()->UpdateSurface(from, &sourceRect, to, &destPoint);
        else
            hr = sourceIsTarget ? Device()->GetRenderTargetData(from, to)
                                : Device()->UpdateSurface(from, &sourceRect, to, &destPoint);
        // A refused call is not reported here; the false result makes the dispatcher try
        // CopyLockedPixels next.
        ok = SUCCEEDED(hr);
    }
    if (from) from->Release();
    if (to) to->Release();
    return ok;
}

// Copies through locks where the device refuses a surface copy because one side lives
// in the managed pool: unscaled, between rasters of one pixel format, clipped to the context.
bool CopyLockedPixels(RwRaster* source, const RwInt32* where, bool scaled) {
    RwRaster* context = g_context;
    // The copy holds a read lock and a write lock at once, which needs two different rasters.
    if (source == context) return false;
    // A scaled request still qualifies when its size equals the source's, since no resampling is
    // needed then.
    if (scaled && (where[2] != source->width || where[3] != source->height)) return false;
    const RwD3D9Raster* from = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(source));
    const RwD3D9Raster* to = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(context));
    // Pixels are moved as raw bytes, so both sides must share one format and a pixel must fill
    // whole bytes.
    if (from == nullptr || to == nullptr || from->format != to->format || source->depth != context->depth ||
        source->depth % 8 != 0)
        return false;
    // Clips in context coordinates. With where[0] = -5, a source 20 wide and a context 12 wide, x0
    // is 0 and x1 is min(15, 12) = 12; the source is then read from column 0 - (-5) = 5.
    const RwInt32 x0 = std::max(where[0], 0), y0 = std::max(where[1], 0);
    const RwInt32 x1 = std::min(where[0] + source->width, context->width);
    const RwInt32 y1 = std::min(where[1] + source->height, context->height);
    // A source wholly outside the context counts as a successful copy of nothing, and no lock is
    // taken.
    if (x0 >= x1 || y0 >= y1) return true;
    if (RwRasterLock(source, 0, rwRASTERLOCKREAD) == nullptr) return false;
    if (RwRasterLock(context, 0, rwRASTERLOCKWRITE) == nullptr) {
        // The source is already locked at this point and must be released before giving up.
        RwRasterUnlock(source);
        return false;
    }
    const size_t bytes = (size_t)source->depth / 8;
    // Goes row by row because the two strides can differ; cpPixels and stride are used only while
    // both locks are held.
    for (RwInt32 y = y0; y < y1; ++y)
        std::memcpy(
            context->cpPixels + (size_t)y * (size_t)context->stride + (size_t)x0 * bytes,
            source->cpPixels + (size_t)(y - where[1]) * (size_t)source->stride + (size_t)(x0 - where[0]) * bytes,
            (size_t)(x1 - x0) * bytes);
    RwRasterUnlock(context);
    RwRasterUnlock(source);
    return true;
}

// Draws the source as a four-vertex strip into the context. It binds the target, saves the render
// states it touches, sets its own, draws, and puts the saved ones back so that the caller's later
// draws are unaffected.
bool RenderQuad(RwRaster* source, const RwInt32* where, bool scaled, bool blend) {
    RwRaster* context = g_context;
    RwRaster* top = RwD3D9RasterTopLevel(source);
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    const bool cameraContext = context->cType == rwRASTERTYPECAMERA;
    bool bound = false;
    if (cameraContext) {
        RwD3D9SetRenderTargetSurface(0, g.backBuffer);
    } else {
        // A texture context may be refused as a render target. The back buffer then stands in, and
        // bound records that the result must be copied over after the draw.
        bound = RwD3D9SetRenderTarget(0, context) != FALSE;
        if (!bound) RwD3D9SetRenderTargetSurface(0, g.backBuffer);
    }
    // Direct3D 9 wants a depth surface at least as large as the render target, and the quad needs
    // no depth, so none is attached while it is drawn.
    RwD3D9SetDepthStencilSurface(nullptr);
    // Must follow the target change, because setting render target 0 resets the viewport to the
    // whole surface. It confines the quad to the context's own rectangle.
    const D3DVIEWPORT9 viewport = {
        (DWORD)context->nOffsetX, (DWORD)context->nOffsetY, (DWORD)context->width, (DWORD)context->height, 0.0f, 1.0f};
    if (Device()) Device()->SetViewport(&viewport);

    if (RwD3D9TestDeviceAndBeginScene()) {
        const RwReal x = (RwReal)where[0], y = (RwReal)where[1];
        const RwReal w = (RwReal)(scaled ? where[2] : source->width);
        const RwReal h = (RwReal)(scaled ? where[3] : source->height);
        // Texture coordinates are fractions of the top-level texture: a source 64 wide at offset
        // 64 in a texture 256 wide spans u from 0.25 to 0.5.
        const RwReal u0 = (RwReal)source->nOffsetX / (RwReal)top->width;
        const RwReal u1 = (RwReal)(source->nOffsetX + source->width) / (RwReal)top->width;
        const RwReal v0 = (RwReal)source->nOffsetY / (RwReal)top->height;
        const RwReal v1 = (RwReal)(source->nOffsetY + source->height) / (RwReal)top->height;
        // Strip order is top left, bottom left, top right, bottom right, so that the two triangles
        // share the diagonal and cover the rectangle.
        RwIm2DVertex quad[4] = {{x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
                                {x, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
                                {x + w, y, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
                                {x + w, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1}};

        RwUInt32 srcBlend = 0, destBlend = 0, vertexAlpha = 0, fog = 0, filter = 0, addressU = 0, addressV = 0;
        RwRaster* stageRaster = nullptr;
        // Everything changed below is read first. Reading any of these after the first set call
        // would save the quad's own values instead of the caller's.
        RwD3D9RenderStateGet(rwRENDERSTATESRCBLEND, &srcBlend);
        RwD3D9RenderStateGet(rwRENDERSTATEDESTBLEND, &destBlend);
        RwD3D9RenderStateGet(rwRENDERSTATEVERTEXALPHAENABLE, &vertexAlpha);
        RwD3D9RenderStateGet(rwRENDERSTATEFOGENABLE, &fog);
        RwD3D9RenderStateGet(rwRENDERSTATETEXTUREFILTER, &filter);
        RwD3D9RenderStateGet(rwRENDERSTATETEXTUREADDRESSU, &addressU);
        RwD3D9RenderStateGet(rwRENDERSTATETEXTUREADDRESSV, &addressV);
        RwD3D9RenderStateGet(rwRENDERSTATETEXTURERASTER, &stageRaster);
        RwUInt32 zEnable = 0, cull = 0;
        RwD3D9GetRenderState(D3DRS_ZENABLE, &zEnable);
        RwD3D9GetRenderState(D3DRS_CULLMODE, &cull);

        // The top-level raster is bound, matching the texture coordinates, which were divided by
        // its size.
        RwD3D9SetTextureRaster(top, 0);
        const RwD3D9Raster* ext = RwD3D9RasterGetExtension(top);
        // Blending needs both the caller's request and a source with alpha; the blend factors are
        // left alone otherwise.
        if (blend && ext && ext->alpha) {
            RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(TRUE));
            RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, StateValue(rwBLENDSRCALPHA));
            RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, StateValue(rwBLENDINVSRCALPHA));
        } else {
            RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(FALSE));
        }
        // The state cache blends every texture with alpha; a draw without blending turns
        // blending and alpha testing off for the quad alone.
        RwUInt32 alphaBlend = 0, alphaTest = 0;
        // Read after the vertex alpha change above, so the saved pair is what the device holds at
        // that moment, not what the caller had on entry.
        RwD3D9GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
        RwD3D9GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
        if (!blend) {
            RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        }
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(FALSE));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(scaled ? rwFILTERLINEAR : rwFILTERPOINT));
        // Clamping keeps linear filtering at the quad's border from mixing in texels of the
        // opposite edge. This one state covers both directions, while U and V are saved and
        // restored apart because they may differ.
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESS, StateValue(rwTEXTUREADDRESSCLAMP));
        RwD3D9SetRenderState(D3DRS_ZENABLE, 0);
        RwD3D9SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

        RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);

        // Undone before the engine-level states below, in reverse order of setting, so that those
        // restores start from the device values they left behind.
        if (!blend) {
            RwD3D9SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
            RwD3D9SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        }
        RwD3D9SetRenderState(D3DRS_ZENABLE, zEnable);
        RwD3D9SetRenderState(D3DRS_CULLMODE, cull);
        RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, StateValue(srcBlend));
        RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, StateValue(destBlend));
        RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(vertexAlpha));
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(fog));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(filter));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, stageRaster);
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESSU, StateValue(addressU));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESSV, StateValue(addressV));

        if (!cameraContext && !bound) {
            // The context could not be a render target: the quad went to the back buffer
            // inside the context's viewport, and is copied from there into the context.
            IDirect3DSurface9* to = CopySurface(context);
            if (to && Device()) {
                // One rectangle serves both sides, because the viewport placed the quad at the
                // context's offset within the back buffer.
                const RECT r = {context->nOffsetX, context->nOffsetY, context->nOffsetX + context->width,
                                context->nOffsetY + context->height};
                Device()->StretchRect(g.backBuffer, &r, to, &r, StretchFilter(false));
            }
            if (to) to->Release();
        }
    }
    // Gives the main back buffer and depth surface back to later drawing once the texture target
    // is finished.
    if (!cameraContext && bound) {
        RwD3D9SetRenderTargetSurface(0, g.backBuffer);
        RwD3D9SetDepthStencilSurface(g.depthSurface);
    }
    return true;
}

// The value as a 32-bit ARGB colour: as it stands for a 32-bit context, else through
// the context format's colour.
D3DCOLOR ClearColour(const RwRaster* context, RwUInt32 pixel) {
    if (context->depth == 32) return pixel;
    RwRGBA rgba = {};
    // cFormat holds the format bits shifted down by eight, so they are moved back up for the
    // converter: 0x02 becomes 0x0200.
    RwD3D9PixelToRGB(&rgba, &pixel, (RwInt32)context->cFormat << 8);
    RwUInt32 argb = 0;
    RwD3D9RGBToPixel(&argb, &rgba, rwRASTERFORMAT8888);
    return argb;
}

// Index of the palette entry nearest to the value's four bytes (first on ties).
RwUInt8 NearestPaletteIndex(const RwUInt8* palette, RwUInt32 value) {
    // Bytes are compared in memory order, the same order in which the palette entries are read.
    RwUInt8 want[4];
    std::memcpy(want, &value, 4);
    RwUInt32 best = ~0u;
    RwUInt8 bestIndex = 0;
    for (RwUInt32 i = 0; i < 256; ++i) {
        RwUInt32 distance = 0;
        for (int c = 0; c < 4; ++c) {
            const RwInt32 d = (RwInt32)palette[i * 4 + c] - (RwInt32)want[c];
            // Sum of squared differences: bytes {10, 0, 0, 255} against {13, 4, 0, 255} give 9 +
            // 16 = 25. The largest sum, 4 * 255 * 255 = 260100, fits easily.
            distance += (RwUInt32)(d * d);
        }
        if (distance < best) {
            best = distance;
            bestIndex = (RwUInt8)i;
            // An exact match cannot be beaten, so the search stops.
            if (distance == 0) break;
        }
    }
    return bestIndex;
}

// Writes the value into every pixel of the rectangle of a managed texture.
void FillLockedPixels(RwRaster* context, const RECT& r, RwUInt32 pixel) {
    RwUInt8* pixels = RwRasterLock(context, 0, rwRASTERLOCKWRITE);
    if (pixels == nullptr) return;
    const RwInt32 depth = context->depth;
    // Index 0 is written when the raster has no palette to search.
    RwUInt8 index = 0;
    if (depth == 8) {
        RwRaster* top = RwD3D9RasterTopLevel(context);
        const RwD3D9Raster* ext = RwD3D9RasterGetExtension(top);
        if (ext && ext->palette)
            index = NearestPaletteIndex(reinterpret_cast<const RwUInt8*>(ext->palette->entries), pixel);
    }
    // The rectangle is in top-level coordinates; the lock starts at the context's offset.
    // Only the part inside the raster is written.
    const RwInt32 x0 = std::max<RwInt32>(r.left - context->nOffsetX, 0);
    const RwInt32 y0 = std::max<RwInt32>(r.top - context->nOffsetY, 0);
    // With a context at offset 32 and 64 wide, a rectangle from 30 to 110 becomes x0 = max(-2, 0)
    // = 0 and x1 = min(78, 64) = 64.
    const RwInt32 x1 = std::min<RwInt32>(r.right - context->nOffsetX, context->width);
    const RwInt32 y1 = std::min<RwInt32>(r.bottom - context->nOffsetY, context->height);
    for (RwInt32 y = y0; y < y1; ++y) {
        RwUInt8* row = pixels + (size_t)y * (size_t)context->stride;
        for (RwInt32 x = x0; x < x1; ++x) {
            if (depth == 32) {
                std::memcpy(row + (size_t)x * 4, &pixel, 4);
            } else if (depth == 16) {
                // Only the low 16 bits of the value are the pixel at this depth.
                const RwUInt16 v = (RwUInt16)pixel;
                std::memcpy(row + (size_t)x * 2, &v, 2);
            } else if (depth == 8) {
                row[x] = index;
            }
        }
    }
    RwRasterUnlock(context);
}

}  // namespace

RwRaster* RwD3D9RasterGetContext(void) { return g_context; }

// Null is accepted and leaves no context; the render and clear calls then return FALSE.
RwBool RwD3D9RasterSetContext(void*, void* in, RwInt32) {
    g_context = static_cast<RwRaster*>(in);
    return TRUE;
}

// Checks the pair of raster types, then draws or copies. An unsupported pair, or a copy that fails
// both ways, sets the engine error and returns FALSE.
RwBool RwD3D9RasterRenderDispatch(RwRaster* source, const RwInt32* where, RwBool scaled, RwBool blend) {
    if (source == nullptr) return FALSE;
    RwRaster* context = g_context;
    const RwInt32 sourceType = source->cType;
    // Without a context the type is -1, which matches no raster type, so the call ends in the
    // combination error below.
    const RwInt32 contextType = context ? context->cType : -1;
    // A source of this type draws nothing yet reports success, provided the context is one that
    // could be drawn into.
    if (sourceType == 3 && (IsTextureType(contextType) || IsCameraType(contextType))) return TRUE;
    if (sourceType == rwRASTERTYPEZBUFFER || !(IsTextureType(contextType) || IsCameraType(contextType)) ||
        !(IsTextureType(sourceType) || IsCameraType(sourceType))) {
        CombinationError();
        return FALSE;
    }
    // A plain camera has no texture to put on a quad, so it is copied even into a camera context.
    // Texture contexts also take the copy path, whatever the source.
    const bool quad = IsCameraType(contextType) && sourceType != rwRASTERTYPECAMERA;
    if (quad) return RenderQuad(source, where, scaled != FALSE, blend != FALSE);
    // The second copy runs only if the first returned false; the error is set when neither worked.
    if (!CopySurfaces(source, where, scaled != FALSE) && !CopyLockedPixels(source, where, scaled != FALSE)) {
        CombinationError();
        return FALSE;
    }
    return TRUE;
}

RwBool RwD3D9RasterRender(void* out, void* in, RwInt32) {
    return RwD3D9RasterRenderDispatch(static_cast<RwRaster*>(out), static_cast<const RwInt32*>(in), FALSE, TRUE);
}

// The scaled flag promises four integers behind the pointer: position, then size.
RwBool RwD3D9RasterRenderScaled(void* out, void* in, RwInt32) {
    return RwD3D9RasterRenderDispatch(static_cast<RwRaster*>(out), static_cast<const RwInt32*>(in), TRUE, TRUE);
}

RwBool RwD3D9RasterRenderFast(void* out, void* in, RwInt32) {
    return RwD3D9RasterRenderDispatch(static_cast<RwRaster*>(out), static_cast<const RwInt32*>(in), FALSE, FALSE);
}

RwBool RwD3D9RasterClearRect(void* out, void*, RwInt32 pixel) {
    RwRaster* context = g_context;
    const auto* rect = static_cast<const RwRect*>(out);
    IDirect3DDevice9* device = Device();
    if (context == nullptr || rect == nullptr || device == nullptr) return FALSE;
    RwD3D9DeviceGlobals& g = RwD3D9Globals;
    const RwRaster* top = RwD3D9RasterTopLevel(context);
    const RwD3D9Raster* topExt = RwD3D9RasterGetExtension(top);
    const LONG x = context->nOffsetX + rect->x, y = context->nOffsetY + rect->y;
    // Moves the rectangle to top-level coordinates: {5, 5, 30, 40} in a context at (10, 20)
    // becomes {15, 25, 45, 65}.
    const RECT target = {x, y, x + rect->w, y + rect->h};
    const D3DRECT clearRect = {target.left, target.top, target.right, target.bottom};
    switch (context->cType) {
    case rwRASTERTYPEZBUFFER:
        // Clear acts on the bound depth surface, so the raster's own is swapped in and the main
        // one put back afterwards. The depth is set to 1.0, the far end, and the pixel value is
        // not used.
        RwD3D9SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(topExt->resource));
        device->Clear(1, &clearRect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        RwD3D9SetDepthStencilSurface(g.depthSurface);
        break;
    case rwRASTERTYPECAMERA:
        RwD3D9SetRenderTargetSurface(0, g.backBuffer);
        RwD3D9SetDepthStencilSurface(g.depthSurface);
        // Clear expects an ARGB colour, so the value in the context's format is converted first.
        device->Clear(1, &clearRect, D3DCLEAR_TARGET, ClearColour(context, (RwUInt32)pixel), 1.0f, 0);
        break;
    case rwRASTERTYPECAMERATEXTURE: {
        IDirect3DSurface9* surface = RwD3D9RasterGetSurface(top);
        if (surface) {
            // ColorFill writes to the surface directly, so the bound render target stays as it
            // was.
            device->ColorFill(surface, &target, ClearColour(context, (RwUInt32)pixel));
            surface->Release();
        }
        break;
    }
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        IDirect3DBaseTexture9* texture = RwD3D9RasterGetTexture(top);
        if (texture == nullptr) break;
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface9* surface = RwD3D9RasterGetSurface(top);
        if (surface) surface->GetDesc(&desc);
        // ColorFill needs a surface in the default pool. Other textures are filled through a lock,
        // with the raw pixel value, because that memory is in the context's own format. The null
        // test matters as well, since D3DPOOL_DEFAULT is zero and equals the cleared desc.
        if (surface && desc.Pool == D3DPOOL_DEFAULT)
            device->ColorFill(surface, &target, ClearColour(context, (RwUInt32)pixel));
        else
            FillLockedPixels(context, target, (RwUInt32)pixel);
        if (surface) surface->Release();
        break;
    }
    default: break;
    }
    return TRUE;
}

RwBool RwD3D9RasterClear(void*, void*, RwInt32 pixel) {
    if (g_context == nullptr) return FALSE;
    // Starts at 0, 0 even for a sub-raster, because RwD3D9RasterClearRect adds the context's
    // offset itself.
    RwRect whole = {0, 0, g_context->width, g_context->height};
    return RwD3D9RasterClearRect(&whole, nullptr, pixel);
}

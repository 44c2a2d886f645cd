// The loop for screen-aligned 2D art (d3d9_raster_quad.cpp, d3d9_raster_quad16.cpp).
#pragma once

#include <atomic>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

// A screen-aligned rectangle drawn as one: two triangles that split it along a
// diagonal (DrawRectanglePair finds them).
struct ScreenRect {
    int x0, x1, y0, y1;       // the pixels it covers, inclusive, within the clip rectangle
    const PrimSetup* second;  // the second triangle's set-up (the first's is the context's)
    // The first triangle's diagonal edge: at (px, py) it owns the pixel when
    // ea * px + eb * py + c > 0 (its edge function with the fill rule's bias).
    int64_t ea, eb, c;
    bool split;  // the triangles' planes differ: each pixel reads its own triangle's
};

#if defined(__SSE2__)
// Whether a batch's state is that of screen art as the loop below takes it:
// one stage that samples no texture or one level of any size (mode 4), no
// fog, no specular colour, and a colour that is not one constant for the
// whole draw. Each triangle must also have 1/w and its diffuse colour
// without steps, or be textured and modulated by the diffuse colour (a
// particle facing the camera, whose corners' 1/w and colour the transform
// leaves a few bits apart: both are then worked out per pixel).
SWD3D_INLINE bool ScreenArtState(const QuadContext& qc) {
    const FastPlan& plan = *qc.plan;
    return plan.stageCount == 1 && !plan.fog && !plan.specular && !qc.constant &&
           (qc.stages[0].mode == 0 || qc.stages[0].mode == 4);
}

// Asks for the target's and the depth buffer's memory of rows y0 to y1,
// columns x0 to x1, ahead of their drawing.
SWD3D_INLINE void ScreenPrefetchRows(const LoopTarget& tg, int y0, int y1, int x0, int x1) {
    auto lines = [](const void* first, const void* last) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(last);
        for (uintptr_t p = reinterpret_cast<uintptr_t>(first) & ~uintptr_t{63}; p <= end; p += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(p), 1, 3);
    };
    for (int y = y0; y <= y1; ++y) {
        lines(tg.Row(y) + x0, tg.Row(y) + x1);
        if (tg.depth) lines(tg.DepthRow(y) + x0, tg.DepthRow(y) + x1);
    }
}
#endif

#if defined(SWD3D_HAVE_AVX2)
// The triangles and rectangles the screen-art loop has drawn with an eye
// distance or colour worked out per pixel, counted once a test has asked
// (D3D9TestScreenVaryingDraws).
extern std::atomic<bool> g_countScreenVarying;
extern std::atomic<long> g_screenVarying;
SWD3D_INLINE void NoteScreenVarying() {
    if (g_countScreenVarying.load(std::memory_order_relaxed)) g_screenVarying.fetch_add(1, std::memory_order_relaxed);
}

// Draws the band's rows of qc's triangle (its planes in qc, as
// DrawTriangleQuad fills them) when it is screen-aligned 2D art: 1/w without
// steps (every pixel's eye distance the same), one stage that samples no
// texture or one level of any size (mode 4), a diffuse colour the same over
// the whole triangle, no fog and no specular colour; the HUD's pictures,
// gauges and text are such triangles. A textured triangle modulated by its
// diffuse colour may have steps in both (particles). False, drawing nothing,
// for any other triangle. Only where the eight-pixel loop is in use (AVX2); sixteen pixels
// at a time where the processor has AVX-512.
bool DrawScreenTriangle8(const QuadContext& qc, int key, int band, int bands);
// The same sixteen pixels at a time; only for processors with AVX-512 (F, BW,
// DQ and VL).
bool DrawScreenTriangle16(const QuadContext& qc, int key, int band, int bands);
// Draws the band's rows of the rectangle r whose first triangle is qc's (its
// planes in qc) and whose second is r.second, when both are screen-aligned 2D
// art (as DrawScreenTriangle8 takes them) with the same eye distance and
// colour: every pixel as its own triangle would draw it. False, drawing
// nothing, otherwise.
bool DrawScreenRectangle8(const QuadContext& qc, const ScreenRect& r, int key, int band, int bands);
bool DrawScreenRectangle16(const QuadContext& qc, const ScreenRect& r, int key, int band, int bands);
#endif

}  // namespace swd3d

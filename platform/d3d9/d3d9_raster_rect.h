// Screen-aligned quads drawn as rectangles: two consecutive triangles of a
// batch that split an axis-aligned rectangle along its diagonal (the 2D
// pictures, gauges and glyphs of menus and the HUD) are drawn by one walk over
// the rectangle's rows and columns instead of two walks over the triangles'
// edges (d3d9_raster_rect.cpp, the loop in d3d9_raster_quad_loop.h). Each
// pixel gets what its own triangle would give it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_quad.h"

namespace swd3d {

#if defined(__SSE2__)
// What the rectangle path reads of a batch whose state takes the specialised
// loops.
struct RectangleBatch {
    const std::vector<RasterPrim>& prims;
    const RasterVertices& verts;
    const RasterSetup& setup;
    const AttrUse& use;
    const SetupPlan& planes;
    const TriangleFixed* fixed;  // per primitive, when the batch was binned; else null
    const QuadBatch& quad;
};

// Called for triangle i of the batch before it is set up, on the band's rows.
// Triangles pair up as (0, 1), (2, 3)...: when triangle i (even) and i + 1
// split a rectangle that the screen-art loop can draw, the rectangle is drawn
// here; called then for i + 1 on the same band, it is skipped. True when the
// triangle is drawn (or skipped) this way, false when it must be drawn as a
// triangle. qc is the calling thread's copy of the batch's loop context,
// *copied whether it holds it (false at the start of each launch or band: the
// skip only follows a rectangle drawn since).
bool DrawRectanglePairOf(const RectangleBatch& b, size_t i, int band, int bands, QuadContext* qc, bool* copied);
SWD3D_INLINE bool DrawRectanglePair(const RectangleBatch& b, size_t i, int band, int bands, QuadContext* qc,
                                    bool* copied) {
    // A batch whose state is not screen art's (a 3D draw) has no rectangles:
    // its triangles pay only this test of flags the batch worked out once.
    if (b.quad.lanes != 8 || !b.quad.screenArt) return false;
    return DrawRectanglePairOf(b, i, band, bands, qc, copied);
}
#endif

}  // namespace swd3d

// Brushes of the 2D toolkit and the two ways of drawing a path with one: fill (a
// triangle strip across each closed outline) and stroke (a mitred band along each
// sub-path), both as immediate-mode 3D batches in the shared vertex buffer.
#include <cstring>

#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_local.h"

namespace {

// Turns brush settings into vertex colours and texture coordinates and draws path outlines with
// them. A draw call fetches the combined matrix, sets the texture states, then flattens the
// sub-paths one at a time and feeds their points through a StripBatch. Fill takes its blend
// fractions from the outline's bounding box, stroke from the distance along the line. Both write
// into the one vertex buffer held in rw2dDevice, so a batch must be drawn before another user
// fills that buffer, and the module must be open before a brush is created.
Rw2dBrushEdge EdgeFrom(const RwRGBA* c) {
    return {(RwReal)c->red, (RwReal)c->green, (RwReal)c->blue, (RwReal)c->alpha, 0, 0};
}

RwBool SameColour(const RwRGBA* a, const RwRGBA* b) {
    return a->red == b->red && a->green == b->green && a->blue == b->blue && a->alpha == b->alpha;
}

// t runs from 0 at the edge's base corner to 1 at its other corner: a base of 200 with a delta of
// -150 gives 125 at t = 0.5.
Rw2dBrushEdge Lerp(const Rw2dBrushEdge& base, const Rw2dBrushEdge& delta, RwReal t) {
    return {base.r + delta.r * t, base.g + delta.g * t, base.b + delta.b * t,
            base.a + delta.a * t, base.u + delta.u * t, base.v + delta.v * t};
}

Rw2dBrushEdge Mix(const Rw2dBrushEdge& a, const Rw2dBrushEdge& b, RwReal t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t, a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// A batch in the shared vertex buffer, drawn as a triangle strip.
struct StripBatch {
    RwMatrix* matrix;
    RwUInt32 flags;
    RwUInt32 count = 0;

    void Draw() {
        // Fewer than three vertices make no triangle. This also drops the two carried-over
        // vertices when a flush came right at the end of an outline.
        if (count < 3) return;
        if (RwIm3DTransform(rw2dDevice.vertices, count, matrix, flags)) {
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRISTRIP, rw2dDevice.stripIndices, (RwInt32)count);
            RwIm3DEnd();
        }
    }
    RwIm3DVertex* Next() { return &rw2dDevice.vertices[count++]; }
    // Draws when the buffer is nearly full and carries the last `keep` vertices
    // over so that the strip goes on without a gap.
    void FlushIfFull(RwUInt32 keep) {
        // The check runs after each point is added. Below this limit at least three places are
        // free, enough for the two vertices a stroke adds at once.
        if (count < rw2dVERTEXBUFFERSIZE - 2) return;
        Draw();
        // Neighbouring strip triangles share two vertices, so with keep = 2 the next vertex forms
        // the same triangle as it would in an undivided strip.
        memmove(rw2dDevice.vertices, rw2dDevice.vertices + count - keep, keep * sizeof(RwIm3DVertex));
        count = keep;
    }
};

void SetVertex(RwIm3DVertex* v, RwReal x, RwReal y, RwReal z, RwUInt32 colour) {
    RwIm3DVertexSetPos(v, x, y, z);
    RwIm3DVertexSetNormal(v, 0.0f, 0.0f, 0.0f);
    v->colour = colour;
    v->u = v->v = 0.0f;
}

// Alpha goes in the top byte, then red, green and blue, the same layout as Rw2dPackColour: r 255,
// g 128, b 0, a 255 gives 0xFFFF8000.
RwUInt32 PackedColour(const Rw2dBrush* brush) {
    return (RwUInt32)brush->colour[3] << 24 | (RwUInt32)brush->colour[0] << 16 | (RwUInt32)brush->colour[1] << 8 |
           brush->colour[2];
}

// Draws one flattened outline, blending the four corner values over its bounding box. The strip
// zigzags between the two ends of the point list, which covers the inside of a convex outline.
void FillSubPath(const Rw2dPath* sub, Rw2dBrush* brush, RwMatrix* matrix) {
    RwInt32 n = 0;
    const Rw2dPathPoint* p = Rw2dPathGetPoints(sub, &n);
    if (n < 3) return;
    const RwReal z = rw2dDevice.layerDepth;
    RwReal xmin = p[0].x, xmax = p[0].x, ymin = p[0].y, ymax = p[0].y;
    for (RwInt32 i = 1; i < n; ++i) {
        xmin = p[i].x < xmin ? p[i].x : xmin;
        xmax = p[i].x > xmax ? p[i].x : xmax;
        ymin = p[i].y < ymin ? p[i].y : ymin;
        ymax = p[i].y > ymax ? p[i].y : ymax;
    }
    // A flat box gives every point the fraction 0 along that axis.
    const RwReal kx = xmax > xmin ? 1.0f / (xmax - xmin) : 0.0f;
    const RwReal ky = ymax > ymin ? 1.0f / (ymax - ymin) : 0.0f;
    const RwUInt32 packed = PackedColour(brush);
    const RwBool vary = (brush->flags & rw2dBRUSHVARYCOLOUR) != 0;
    StripBatch batch{matrix, brush->texture ? rwIM3DVERTEXUV : 0u};
    auto emit = [&](const Rw2dPathPoint& pt) {
        // In a box from x = 0 to 10 a point at 2.5 has fx = 0.25. The bottom and top edges are
        // both sampled there, then mixed by the height fraction fy.
        const RwReal fx = (pt.x - xmin) * kx, fy = (pt.y - ymin) * ky;
        const Rw2dBrushEdge bottom = Lerp(brush->bottomBase, brush->bottomDelta, fx);
        const Rw2dBrushEdge top = Lerp(brush->topBase, brush->topDelta, fx);
        const Rw2dBrushEdge c = Mix(bottom, top, fy);
        RwIm3DVertex* v = batch.Next();
        SetVertex(v, pt.x, pt.y, z, vary ? Rw2dPackColour(c.r, c.g, c.b, c.a) : packed);
        v->u = c.u;
        v->v = c.v;
        batch.FlushIfFull(2);
    };
    // Takes points from the back and the front in turn. Five points go out as 4, 0, 3, 1, 2,
    // giving the triangles 4-0-3, 0-3-1 and 3-1-2; the second test keeps the middle point from
    // going out twice.
    RwInt32 lo = 0, hi = n - 1;
    while (lo <= hi) {
        emit(p[hi--]);
        if (lo <= hi) emit(p[lo++]);
    }
    batch.Draw();
}

// Lays two vertices beside each point, half a line width to either side, so that n points give a
// band of 2(n - 1) triangles. The brush's top edge runs along the left side and its bottom edge
// along the right.
void StrokeSubPath(const Rw2dPath* sub, Rw2dBrush* brush, RwMatrix* matrix) {
    RwInt32 n = 0;
    const Rw2dPathPoint* p = Rw2dPathGetPoints(sub, &n);
    if (n < 2) return;
    const RwReal z = rw2dDevice.layerDepth;
    const RwReal hw = brush->halfWidth;
    const RwReal total = p[n - 1].length;
    // An outline of length zero gets the fraction 0 at each point instead of a division by zero.
    const RwReal invTotal = total > 0.0f ? 1.0f / total : 0.0f;
    const RwUInt32 packed = PackedColour(brush);
    const RwBool vary = (brush->flags & rw2dBRUSHVARYCOLOUR) != 0;
    const RwBool uv = (brush->flags & rw2dBRUSHSTROKEUV) != 0;
    StripBatch batch{matrix, brush->texture ? rwIM3DVERTEXUV : 0u};
    for (RwInt32 i = 0; i < n; ++i) {
        const RwReal t = p[i].length * invTotal;
        const Rw2dBrushEdge top = Lerp(brush->topBase, brush->topDelta, t);
        const Rw2dBrushEdge bottom = Lerp(brush->bottomBase, brush->bottomDelta, t);
        RwIm3DVertex* left = batch.Next();
        // The normal points to the right of the direction of travel, so subtracting it gives the
        // left side. Travelling along +x the normal is (0, -1) and this vertex lies above the
        // line.
        SetVertex(left, p[i].x - p[i].nx * hw, p[i].y - p[i].ny * hw, z,
                  vary ? Rw2dPackColour(top.r, top.g, top.b, top.a) : packed);
        RwIm3DVertex* right = batch.Next();
        SetVertex(right, p[i].x + p[i].nx * hw, p[i].y + p[i].ny * hw, z,
                  vary ? Rw2dPackColour(bottom.r, bottom.g, bottom.b, bottom.a) : packed);
        if (uv) {
            left->u = top.u;
            left->v = top.v;
            right->u = bottom.u;
            right->v = bottom.v;
        }
        batch.FlushIfFull(2);
    }
    batch.Draw();
}

}  // namespace

// Fractions are cut off, not rounded, and the mask wraps instead of clamping: 127.9 becomes 127
// but 256 becomes 0. Callers must therefore pass channels within 0 to 255.
RwUInt32 Rw2dPackColour(RwReal r, RwReal g, RwReal b, RwReal a) {
    auto channel = [](RwReal v) { return (RwUInt32)(RwInt32)v & 0xFFu; };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

RwBool Rw2dBrushModuleOpen(void) {
    rw2dDevice.brushPool = RwFreeListCreateAndPreallocate(sizeof(Rw2dBrush), 8, 4, 1, nullptr, rw2dMEMORYHINT);
    if (rw2dDevice.brushPool == nullptr) return FALSE;
    rw2dDevice.vertices =
        static_cast<RwIm3DVertex*>(RwMalloc(sizeof(RwIm3DVertex) * rw2dVERTEXBUFFERSIZE, rw2dMEMORYHINT));
    // The module opens with both the pool and the buffer or with neither, so the pool is given
    // back here.
    if (rw2dDevice.vertices == nullptr) {
        RwFreeListDestroy(rw2dDevice.brushPool);
        rw2dDevice.brushPool = nullptr;
        return FALSE;
    }
    return TRUE;
}

void Rw2dBrushModuleClose(void) {
    if (rw2dDevice.brushPool) RwFreeListDestroy(rw2dDevice.brushPool);
    rw2dDevice.brushPool = nullptr;
    RwFree(rw2dDevice.vertices);
    rw2dDevice.vertices = nullptr;
}

Rw2dBrush* Rw2dBrushCreate(void) {
    if (rw2dDevice.brushPool == nullptr) return nullptr;
    auto* brush = static_cast<Rw2dBrush*>(RwFreeListAlloc(rw2dDevice.brushPool, rw2dMEMORYHINT));
    if (brush == nullptr) return nullptr;
    // The setters below change single flag bits, and Rw2dBrushSetTexture releases whatever texture
    // it finds, so flags and texture must start as zero.
    memset(brush, 0, sizeof(*brush));
    const RwRGBA white = {255, 255, 255, 255};
    const RwV2d zero = {0.0f, 0.0f};
    Rw2dBrushSetRGBA(brush, &white, &white, &white, &white);
    Rw2dBrushSetUV(brush, &zero, &zero, &zero, &zero);
    brush->halfWidth = 0.5f;
    brush->refCount = 1;
    return brush;
}

RwBool Rw2dBrushDestroy(Rw2dBrush* brush) {
    if (brush == nullptr) return FALSE;
    // FALSE here means that other references remain and the brush lives on; only the last release
    // frees it and returns TRUE.
    if (--brush->refCount > 0) return FALSE;
    if (brush->texture) RwTextureDestroy(brush->texture);
    RwFreeListFree(rw2dDevice.brushPool, brush);
    return TRUE;
}

Rw2dBrush* Rw2dBrushSetRGBA(Rw2dBrush* brush, const RwRGBA* c0, const RwRGBA* c1, const RwRGBA* c2, const RwRGBA* c3) {
    // One missing corner leaves the whole brush as it was, so the colours never end up half
    // changed.
    if (brush == nullptr || !c0 || !c1 || !c2 || !c3) return brush;
    auto setColour = [](Rw2dBrushEdge& base, Rw2dBrushEdge& delta, const RwRGBA* from, const RwRGBA* to) {
        const Rw2dBrushEdge a = EdgeFrom(from), b = EdgeFrom(to);
        base.r = a.r, base.g = a.g, base.b = a.b, base.a = a.a;
        // Deltas are signed: an edge going from 200 to 50 stores -150.
        delta.r = b.r - a.r, delta.g = b.g - a.g, delta.b = b.b - a.b, delta.a = b.a - a.a;
    };
    setColour(brush->topBase, brush->topDelta, c3, c2);
    setColour(brush->bottomBase, brush->bottomDelta, c0, c1);
    // Drawing uses this single colour only while the vary flag is clear, when the four corners are
    // equal, so any corner would serve.
    brush->colour[0] = c3->red;
    brush->colour[1] = c3->green;
    brush->colour[2] = c3->blue;
    brush->colour[3] = c3->alpha;
    if (SameColour(c0, c1) && SameColour(c0, c2) && SameColour(c0, c3))
        brush->flags &= ~rw2dBRUSHVARYCOLOUR;
    else
        brush->flags |= rw2dBRUSHVARYCOLOUR;
    return brush;
}

Rw2dBrush* Rw2dBrushSetUV(Rw2dBrush* brush, const RwV2d* uv0, const RwV2d* uv1, const RwV2d* uv2, const RwV2d* uv3) {
    if (brush == nullptr || !uv0 || !uv1 || !uv2 || !uv3) return brush;
    brush->topBase.u = uv3->x, brush->topBase.v = uv3->y;
    brush->topDelta.u = uv2->x - uv3->x, brush->topDelta.v = uv2->y - uv3->y;
    brush->bottomBase.u = uv0->x, brush->bottomBase.v = uv0->y;
    brush->bottomDelta.u = uv1->x - uv0->x, brush->bottomDelta.v = uv1->y - uv0->y;
    // Only changes along the two horizontal edges count, since a stroke maps its length onto them.
    // Rw2dBrushSetTexture writes the same flag, so the later of the two calls decides.
    const RwBool flat = brush->topDelta.u == 0.0f && brush->topDelta.v == 0.0f && brush->bottomDelta.u == 0.0f &&
                        brush->bottomDelta.v == 0.0f;
    if (flat)
        brush->flags &= ~rw2dBRUSHSTROKEUV;
    else
        brush->flags |= rw2dBRUSHSTROKEUV;
    return brush;
}

Rw2dBrush* Rw2dBrushSetTexture(Rw2dBrush* brush, RwTexture* texture) {
    if (brush == nullptr) return brush;
    RwTexture* old = brush->texture;
    if (texture) {
        // The new reference is taken before the old one is released. Setting the texture the brush
        // already holds would otherwise risk destroying it in between.
        ++texture->refCount;
        brush->flags |= rw2dBRUSHSTROKEUV;
    } else {
        brush->flags &= ~rw2dBRUSHSTROKEUV;
    }
    brush->texture = texture;
    if (old) RwTextureDestroy(old);
    return brush;
}

void Rw2dBrushSetRenderStates(const Rw2dBrush* brush) {
    const RwTexture* t = brush->texture;
    if (t == nullptr) {
        Rw2dSetTextureStates(nullptr, 0, -1);
        return;
    }
    const RwTextureAddressMode u = RwTextureGetAddressingU(t), v = RwTextureGetAddressingV(t);
    // One addressing value is passed for both directions, so u and v modes that differ are
    // replaced by 0.
    Rw2dSetTextureStates(RwTextureGetRaster(t), RwTextureGetFilterMode(t), u == v ? u : 0);
}

// Returns path whether or not anything was drawn, so the result does not tell a caller that the
// camera or the vertex buffer was missing.
Rw2dPath* Rw2dPathFill(Rw2dPath* path, Rw2dBrush* brush) {
    if (path == nullptr || brush == nullptr || rw2dDevice.vertices == nullptr) return path;
    RwMatrix* matrix = Rw2dCTMGetCombinedMatrix();
    if (matrix == nullptr) return path;
    Rw2dBrushSetRenderStates(brush);
    for (const Rw2dPath* sub = path; sub; sub = sub->next) {
        // An open sub-path has no inside to fill; only Rw2dPathStroke draws it.
        if (!sub->closed) continue;
        FillSubPath(Rw2dPathFlatten(sub), brush, matrix);
    }
    return path;
}

Rw2dPath* Rw2dPathStroke(Rw2dPath* path, Rw2dBrush* brush) {
    if (path == nullptr || brush == nullptr || rw2dDevice.vertices == nullptr) return path;
    // Fetched once for the whole path: the pointer refers to the device's own matrix, which the
    // next call for it overwrites.
    RwMatrix* matrix = Rw2dCTMGetCombinedMatrix();
    if (matrix == nullptr) return path;
    Rw2dBrushSetRenderStates(brush);
    for (const Rw2dPath* sub = path; sub; sub = sub->next)
        StrokeSubPath(Rw2dPathFlatten(sub), brush, matrix);
    return path;
}

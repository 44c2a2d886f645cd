// Primitive assembly: the draw's processed vertices made into the
// rasterizer's primitives, with clipping, culling and the viewport transform.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// What DrawListSixteen reads and writes: a list's slots (three per
// triangle), the outcodes by slot (readable three bytes past the last; null
// when every one is 0), the screen vertices (x and y first, `stride` floats
// each), the cull mode and clip rectangle, and where the primitives and
// their rows go.
struct DrawListWide {
    const uint32_t* S;
    const uint8_t* codes;
    const float* data;
    size_t stride;
    int cull;
    int clipX0, clipY0, clipX1, clipY1;
    RasterPrim* prims;
    TriangleFixed* fixed;
};
// Whether triangles are assembled sixteen at a time: the build has the
// AVX-512 form (d3d9_draw_assembler_avx512.cpp, DrawListSixteenBuilt), the
// processor runs it and the tests have not switched it off.
bool DrawListSixteenUsable();
bool DrawListSixteenBuilt();
// Whether the `count` outcodes at `codes` are all 0 (with the processor that
// DrawListSixteenUsable asks for).
bool DrawCodesClear(const uint8_t* codes, size_t count);
// Triangles from k on, sixteen at a time, while at least sixteen are left
// before `to`, the group's corners lie inside every plane (outcode 0) and
// sixteen places are left before `room`: each is emitted as Assembler::Emit
// and Push emit it, the kept ones at *count on, which is moved past them.
// Returns the first triangle not assembled.
size_t DrawListSixteen(const DrawListWide& w, size_t k, size_t to, size_t* count, size_t room);

// DrawIndexSlots's pass over its marks sixteen at a time (with the processor
// DrawListSixteenUsable asks for): for the marks [0, count) in whole groups of
// sixteen, each used one's place (the count of used ones before it, from
// *n on; the others' places are left undefined) and distinct[*n] on the
// index of each used one plus `first`; *n is moved past them. Returns the
// marks taken.
size_t DrawIndexMarksSixteen(const uint8_t* done, size_t count, int64_t first, uint32_t* place, int64_t* distinct,
                             size_t* n);

// DrawIndexSlots's first pass sixteen indices at a time (with the processor
// DrawListSixteenUsable asks for) in whole groups of sixteen: each index
// (16 bits, 32 when `wide`) less `lowest` is its slot, and marks done[slot].
// Returns the indices taken.
size_t DrawIndexSlotsSixteen(const void* indices, bool wide, size_t count, uint32_t lowest, uint32_t* slots,
                             uint8_t* done);
// Each of the `count` slots (offsets into the range) made its place there,
// place[slot], sixteen at a time (with the processor DrawListSixteenUsable
// asks for) in whole groups of sixteen. Returns the slots taken.
size_t DrawIndexPlacesSixteen(uint32_t* slots, const uint32_t* place, size_t count);

// What DrawPositionsSixteen reads and writes: the draw's transform (row by
// row), up to 64 model-space positions by component (zero from the n-th to
// the next multiple of sixteen), the guard band and viewport as the
// Assembler holds them (vzRange = vz1 - vz0), and each vertex's screen vertex
// and outcode.
struct DrawPositionsWide {
    const float* m;
    const float *px, *py, *pz;
    float guardX, guardY, vx, vy, vw, vh, vz0, vzRange;
    float* const* out;
    uint8_t* codes;
};
// Vertices [0, n) placed sixteen at a time as the straight paths place them
// four at a time (with the processor DrawListSixteenUsable asks for): each
// one's outcode, and inside every plane its screen position. Returns the
// vertices with a clip coordinate that is not finite, whose outcodes and
// screen positions are left to the caller.
uint64_t DrawPositionsSixteen(const DrawPositionsWide& w, size_t n);

struct Assembler {
    Device* dev;
    const RasterSetup* setup;
    bool transformed;
    float vx, vy, vw, vh, vz0, vz1;
    float guardX, guardY;
    int cull;
    bool fogUseW;
    // The primitives go to prims[0, primCount): storage is grown here when a
    // draw makes more than were made room for (by Sink), never per primitive.
    std::vector<RasterPrim>* prims;
    RasterPrim* primOut = nullptr;
    size_t primCount = 0, primRoom = 0;

    // With `fixed` set (triangles only), each triangle's fixed-point corners
    // and bounds go to (*fixed)[i] beside it, worked out while its vertices
    // are at hand, and a triangle with no pixel is dropped here.
    std::vector<TriangleFixed>* fixed = nullptr;
    TriangleFixed* fixedOut = nullptr;

    // Makes room for `expected` primitives in *to, which takes the draw's
    // primitives from now on; Close trims it to those made.
    void Sink(std::vector<RasterPrim>* to, size_t expected) {
        prims = to;
        primCount = 0;
        Room(std::max<size_t>(expected, 16));
    }
    // Room for `count` primitives (and their fixed-point records). With
    // keepRoom the vectors are never made smaller, so that the next draw's
    // room is not cleared anew: Close leaves them as they are and the
    // primitives are the first primCount.
    bool keepRoom = false;
    void Room(size_t count) {
        if (!keepRoom || prims->size() < count) prims->resize(count);
        primOut = prims->data();
        primRoom = prims->size();
        if (fixed) {
            if (fixed->size() < primRoom) fixed->resize(primRoom);
            fixedOut = fixed->data();
        }
    }
    void Close() {
        if (keepRoom) return;
        prims->resize(primCount);
        if (fixed) fixed->resize(primCount);
    }
    void Push(const RasterPrim& p) {
        if (primCount == primRoom) Room(primRoom * 2);
        // Written either way and kept when the bounds accept it: whether a
        // small triangle holds a pixel centre is not a branch to predict.
        const bool kept = !fixed || Bounds(p, &fixedOut[primCount]);
        primOut[primCount] = p;
        primCount += kept;
    }
    // A primitive whose rows (with `fixed`) are known already: a part's,
    // assembled on a worker, joined in order.
    void PushKnown(const RasterPrim& p, const TriangleFixed& f) {
        if (primCount == primRoom) Room(primRoom * 2);
        if (fixed) fixedOut[primCount] = f;
        primOut[primCount++] = p;
    }
    // TriangleFixedBounds of a triangle; one with vertices of this part's
    // own (extraFlag) is measured on copies of its corners, out of line, so
    // that the usual triangle's bounds are worked out where it is pushed.
    bool Bounds(const RasterPrim& p, TriangleFixed* f) {
        if (!((p.v[0] | p.v[1] | p.v[2]) & extraFlag)) return TriangleFixedBounds(p, *verts, *setup, f);
        return BoundsOfCopies(p, f);
    }
    [[gnu::noinline]] bool BoundsOfCopies(const RasterPrim& p, TriangleFixed* f) {
        static thread_local RasterVertices corners;
        corners.stride = 4;
        corners.data.resize(12);
        for (int k = 0; k < 3; ++k)
            std::copy_n(At(p.v[k]), 4, corners[static_cast<uint32_t>(k)]);
        const RasterPrim q = {{0, 1, 2}, p.kind, p.backFacing, p.pointSize};
        return TriangleFixedBounds(q, corners, *setup, f);
    }
    // The batch's vertices: first one per processed vertex (by slot), written
    // when it lies inside every plane, then those that clipping makes. A part
    // of a draw assembled on a worker appends to its own `extra` vertices and
    // marks their indices with extraFlag; otherwise extra is verts.
    RasterVertices* verts;
    RasterVertices* extra;
    uint32_t extraFlag = 0;

    const float* At(uint32_t i) const { return (i & extraFlag) ? (*extra)[i & ~extraFlag] : (*verts)[i]; }
    // The attribute slots the vertices keep, in order, and the same as runs
    // of consecutive slots (first slot, count).
    int slots[ATTR_COUNT];
    int slotCount = 0;
    int runs[ATTR_COUNT][2];
    int runCount = 0;

    void SetSlots() {
        runCount = 0;
        for (int i = 0; i < slotCount; ++i) {
            if (runCount && runs[runCount - 1][0] + runs[runCount - 1][1] == slots[i]) {
                ++runs[runCount - 1][1];
            } else {
                runs[runCount][0] = slots[i];
                runs[runCount][1] = 1;
                ++runCount;
            }
        }
    }
    // Per processed vertex (by slot): the planes it lies outside of.
    const uint8_t* outcodes = nullptr;
    size_t outcodeCount = 0;

    // The clip planes as dot(plane, pos) >= 0, set by SetPlanes from the guard band.
    float planes[7][4];

    void SetPlanes() {
        const float p[7][4] = {
            {0, 0, 1, 0},        // near: z >= 0
            {0, 0, -1, 1},       // far: z <= w
            {0, 0, 0, 1},        // w > 0 (small margin below)
            {1, 0, 0, guardX},   // x >= -g w
            {-1, 0, 0, guardX},  // x <= g w
            {0, 1, 0, guardY},  {0, -1, 0, guardY},
        };
        std::memcpy(planes, p, sizeof(planes));
    }

    // Bit p set when the clip-space vertex lies outside plane p (w > 0 keeps
    // a small margin).
    // The sums are those of the dot products with the planes, term by term
    // (the zero terms included, so that an infinite coordinate gives the same
    // NaN), without the multiplications by 1 and -1.
    unsigned Outcode(const ClipVertex& v) const { return Outcode(v.pos); }
    [[gnu::always_inline]] unsigned Outcode(const float* pos) const {
        if (transformed) return 0;
        const float x = pos[0], y = pos[1], z = pos[2], w = pos[3];
        const float gx = guardX * w, gy = guardY * w;
        // With every coordinate finite the zero terms of OutcodeOfAny are
        // zeros that change no sum, so the sums reduce to these exactly (and,
        // without NaNs, !(v >= 0) is v < 0 and !(w > 1e-6) is !(1e-6 - w < 0)).
#if defined(__SSE2__)
        const __m128 v = _mm_loadu_ps(pos), zero = _mm_setzero_ps();
        if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), zero)) == 15) {
            const int a = _mm_movemask_ps(_mm_cmplt_ps(_mm_setr_ps(z, w - z, x + gx, gx - x), zero));
            const int b = _mm_movemask_ps(_mm_cmplt_ps(_mm_setr_ps(y + gy, gy - y, 1e-6f - w, 0.0f), zero));
            return static_cast<unsigned>((a & 3) | (a & 12) << 1 | (~b & 4) | (b & 3) << 5);
        }
#else
        if (((x - x) + (y - y)) + ((z - z) + (w - w)) == 0)
            return static_cast<unsigned>(!(z >= 0)) | static_cast<unsigned>(!(w - z >= 0)) << 1 |
                   static_cast<unsigned>(!(w > 1e-6f)) << 2 | static_cast<unsigned>(!(x + gx >= 0)) << 3 |
                   static_cast<unsigned>(!(gx - x >= 0)) << 4 | static_cast<unsigned>(!(y + gy >= 0)) << 5 |
                   static_cast<unsigned>(!(gy - y >= 0)) << 6;
#endif
        return OutcodeOfAny(x, y, z, w, gx, gy);
    }
    [[gnu::noinline]] static unsigned OutcodeOfAny(float x, float y, float z, float w, float gx, float gy) {
        const float zx = 0.0f * x, zy = 0.0f * y, zz = 0.0f * z, zw = 0.0f * w;
        return static_cast<unsigned>(!(((zx + zy) + z) + zw >= 0)) |
               static_cast<unsigned>(!(((zx + zy) - z) + w >= 0)) << 1 |
               static_cast<unsigned>(!(((zx + zy) + zz) + w > 1e-6f)) << 2 |
               static_cast<unsigned>(!(((x + zy) + zz) + gx >= 0)) << 3 |
               static_cast<unsigned>(!(((-x + zy) + zz) + gx >= 0)) << 4 |
               static_cast<unsigned>(!(((zx + y) + zz) + gy >= 0)) << 5 |
               static_cast<unsigned>(!(((zx - y) + zz) + gy >= 0)) << 6;
    }

    // Marks a vertex inside every plane whose screen position is too far out
    // for the rasterizer: a triangle with one goes the way of the clipped ones,
    // where EmitTriangle rejects it, so that the others skip that test.
    static constexpr uint8_t kFar = 0x80;
    static uint8_t FarCode(const float* s) { return std::fabs(s[0]) < 1e6f && std::fabs(s[1]) < 1e6f ? 0 : kFar; }

    // The vertex stage's part of assembly, done as each vertex is processed.
    void Prepare(const ClipVertex& v, uint8_t* outcode, float* s) const {
        *outcode = static_cast<uint8_t>(Outcode(v));
        if (*outcode) return;
        ToScreen(v, s);
        *outcode = FarCode(s);
    }

    // The clip-space vertices by slot: kept (`clip`) or, where only the
    // screen vertices were kept, made again from the inputs (`clipOf`) for
    // the few triangles that need clipping.
    const ClipVertex* clip = nullptr;
    // clipOf(slot, &out) calls call(self, slot, &out): a draw's own function, without an allocation.
    struct ClipOf {
        const void* self = nullptr;
        void (*call)(const void*, size_t, ClipVertex*) = nullptr;
        void operator()(size_t slot, ClipVertex* out) const { call(self, slot, out); }
    } clipOf;

    // A triangle of processed vertices by slot: those inside every plane
    // are emitted from their screen positions, the others clipped.
    void TriangleAt(size_t a, size_t b, size_t c) {
        if (!(outcodes[a] | outcodes[b] | outcodes[c])) {
            EmitNear(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
            return;
        }
        if (clip) {
            Triangle(clip[a], clip[b], clip[c]);
            return;
        }
        ClipVertex va, vb, vc;
        clipOf(a, &va);
        clipOf(b, &vb);
        clipOf(c, &vc);
        Triangle(va, vb, vc);
    }

    // Triangles [from, to) of a list whose vertices have the slots S: as
    // TriangleAt. Where the triangles keep their rows and the processor
    // allows (`wide`; the gathers' offsets are 32 bits), groups of sixteen
    // whose corners lie inside every plane are assembled at once; any other
    // group, and what is left, one at a time.
    bool wide = false;
    void List(const uint32_t* S, size_t from, size_t to) {
        if (wide && fixed && verts->data.size() < (size_t{1} << 29) && to - from >= 16) {
            const bool clear = DrawCodesClear(outcodes, outcodeCount);
            while (to - from >= 16) {
                if (primRoom - primCount < 16) Room(std::max(primRoom * 2, primCount + 16));
                const DrawListWide w = {S,
                                        clear ? nullptr : outcodes,
                                        verts->data.data(),
                                        static_cast<size_t>(verts->stride),
                                        cull,
                                        setup->clipX0,
                                        setup->clipY0,
                                        setup->clipX1,
                                        setup->clipY1,
                                        primOut,
                                        fixedOut};
                const size_t stop = DrawListSixteen(w, from, to, &primCount, primRoom);
                if (stop == from) {
                    ListOne(S, from, from + 16);
                    from += 16;
                } else {
                    from = stop;
                }
            }
        }
        ListOne(S, from, to);
    }
    // What the triangles inside every plane read is kept at hand.
    void ListOne(const uint32_t* S, size_t from, size_t to) {
        const float* data = verts->data.data();
        const size_t stride = static_cast<size_t>(verts->stride);
        const uint8_t* codes = outcodes;
        for (size_t k = from; k < to; ++k) {
            const uint32_t ia = S[3 * k], ib = S[3 * k + 1], ic = S[3 * k + 2];
            if (codes[ia] | codes[ib] | codes[ic]) {
                TriangleAt(ia, ib, ic);
                data = verts->data.data();  // clipping may have added vertices
                continue;
            }
            Emit(ia, ib, ic, data + ia * stride, data + ib * stride, data + ic * stride);
        }
    }

    // Appends a vertex made by clipping (or for a line or point) and returns its index.
    uint32_t Append(const ClipVertex& c) {
        uint32_t index = static_cast<uint32_t>(extra->Count());
        ToScreen(c, extra->Append());
        return index | extraFlag;
    }

    // The screen position (x, y, z, 1/w) and the attributes the draw reads.
    void ToScreen(const ClipVertex& c, float* s) const {
        ScreenPosition(c.pos, s);
        float* to = s + 4;
        // Runs are a few floats each: copied in place rather than through a call.
        for (int r = 0; r < runCount; ++r) {
            const float* from = c.attr + runs[r][0];
            for (int k = 0; k < runs[r][1]; ++k)
                to[k] = from[k];
            to += runs[r][1];
        }
    }

    // The screen position (x, y, z, 1/w) of a clip-space one.
    void ScreenPosition(const float* pos, float* s) const {
        if (transformed) {
            s[0] = pos[0];
            s[1] = pos[1];
            s[2] = pos[2];
            s[3] = pos[3] != 0 ? pos[3] : 1.0f;
        } else {
            float iw = 1.0f / pos[3];
            s[0] = vx + (1.0f + pos[0] * iw) * vw * 0.5f;
            s[1] = vy + (1.0f - pos[1] * iw) * vh * 0.5f;
            s[2] = vz0 + pos[2] * iw * (vz1 - vz0);
            s[3] = iw;
        }
    }

    // A triangle of any vertices, or of processed ones that FarCode passed.
    void EmitTriangle(uint32_t ia, uint32_t ib, uint32_t ic) {
        const float* a = At(ia);
        const float* b = At(ib);
        const float* c = At(ic);
        for (const float* v : {a, b, c})
            if (FarCode(v)) return;
        Emit(ia, ib, ic, a, b, c);
    }
    void EmitNear(uint32_t ia, uint32_t ib, uint32_t ic) { Emit(ia, ib, ic, (*verts)[ia], (*verts)[ib], (*verts)[ic]); }
    void Emit(uint32_t ia, uint32_t ib, uint32_t ic, const float* a, const float* b, const float* c) {
        float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        if (!(area != 0) || !std::isfinite(area)) return;
        bool clockwise = area > 0;
        if (cull == D3DCULL_CW && clockwise) return;
        if (cull == D3DCULL_CCW && !clockwise) return;
        Push({{ia, ib, ic}, 3, !clockwise, 0.0f});
    }

    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        if (transformed) {
            uint32_t first = Append(a);
            Append(b);
            Append(c);
            EmitTriangle(first, first + 1, first + 2);
            return;
        }
        // Trivial accept when every vertex is inside all planes.
        unsigned outside = 0;
        unsigned allOut = 0x7F;
        for (const ClipVertex* v : {&a, &b, &c}) {
            unsigned o = Outcode(*v);
            outside |= o;
            allOut &= o;
        }
        if (allOut) return;
        if (!outside) {
            uint32_t first = Append(a);
            Append(b);
            Append(c);
            EmitTriangle(first, first + 1, first + 2);
            return;
        }
        ClipVertex bufA[16], bufB[16];
        bufA[0] = a;
        bufA[1] = b;
        bufA[2] = c;
        int n = 3;
        ClipVertex* cur = bufA;
        ClipVertex* next = bufB;
        for (int p = 0; p < 7 && n >= 3; ++p) {
            if (!(outside & (1u << p))) continue;
            float coef[4] = {planes[p][0], planes[p][1], planes[p][2], planes[p][3]};
            if (p == 2) coef[3] = 1;  // w >= epsilon handled by the plane w = 1e-6 below
            if (p == 2) {
                // Shift the plane to w = 1e-6.
                ClipVertex shifted[16];
                for (int i = 0; i < n; ++i) {
                    shifted[i] = cur[i];
                    shifted[i].pos[3] -= 1e-6f;
                }
                n = ClipPolygon(shifted, n, next, coef);
                for (int i = 0; i < n; ++i)
                    next[i].pos[3] += 1e-6f;
            } else {
                n = ClipPolygon(cur, n, next, coef);
            }
            std::swap(cur, next);
            if (n > 12) n = 12;
        }
        if (n < 3) return;
        uint32_t first = Append(cur[0]);
        for (int i = 1; i < n; ++i)
            Append(cur[i]);
        for (uint32_t i = 1; i + 1 < static_cast<uint32_t>(n); ++i)
            EmitTriangle(first, first + i, first + i + 1);
    }

    bool InsideForLine(const ClipVertex& v) const {
        return transformed || (v.pos[3] > 1e-6f && v.pos[2] >= 0 && v.pos[2] <= v.pos[3] &&
                               std::fabs(v.pos[0]) <= guardX * v.pos[3] && std::fabs(v.pos[1]) <= guardY * v.pos[3]);
    }

    void Line(const ClipVertex& a, const ClipVertex& b) {
        ClipVertex ca = a, cb = b;
        if (!transformed) {
            // Clip the segment against the near plane and w; the guard band keeps the rest.
            const float planes[2][4] = {{0, 0, 1, 0}, {0, 0, -1, 1}};
            for (const auto& pl : planes) {
                float da = pl[0] * ca.pos[0] + pl[1] * ca.pos[1] + pl[2] * ca.pos[2] + pl[3] * ca.pos[3];
                float db = pl[0] * cb.pos[0] + pl[1] * cb.pos[1] + pl[2] * cb.pos[2] + pl[3] * cb.pos[3];
                if (da < 0 && db < 0) return;
                if (da < 0 || db < 0) {
                    float t = da / (da - db);
                    ClipVertex m;
                    for (int k = 0; k < 4; ++k)
                        m.pos[k] = ca.pos[k] + (cb.pos[k] - ca.pos[k]) * t;
                    for (int k = 0; k < ATTR_COUNT; ++k)
                        m.attr[k] = ca.attr[k] + (cb.attr[k] - ca.attr[k]) * t;
                    m.psize = ca.psize;
                    if (da < 0)
                        ca = m;
                    else
                        cb = m;
                }
            }
            if (!InsideForLine(ca) || !InsideForLine(cb)) return;
        }
        uint32_t first = Append(ca);
        Append(cb);
        Push({{first, first + 1, first + 1}, 2, false, 0.0f});
    }

    void Point(const ClipVertex& a) {
        if (!InsideForLine(a)) return;
        uint32_t index = Append(a);
        float size = a.psize;
        float mn = D2F(dev->rs_[D3DRS_POINTSIZE_MIN]), mx = D2F(dev->rs_[D3DRS_POINTSIZE_MAX]);
        size = std::clamp(size, mn, std::max(mn, mx));
        size = std::min(size, std::max(1.0f, dev->caps_.MaxPointSize));
        Push({{index, index, index}, 1, false, std::max(1.0f, size)});
    }
};

}  // namespace swd3d

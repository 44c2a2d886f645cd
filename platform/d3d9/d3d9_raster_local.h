// Private to the rasterizer's files: the set-up of a primitive, the walk of
// its rows over the bands, the sampling helpers the loops inline, the pixel
// pipeline, and the plans and contexts of the specialised loops.
//
// The stages: set-up (d3d9_raster_setup.cpp), general rasterization of
// triangles, lines and points (d3d9_raster_prim.cpp), sampling
// (d3d9_raster_sample.cpp), the pixel pipeline (d3d9_raster_pixel.cpp), the
// specialised loops for the common states (d3d9_raster_fast.cpp, four pixels
// at once in d3d9_raster_sse2.cpp, eight in d3d9_raster_avx2.cpp), the worker
// threads (d3d9_raster_workers.cpp) and the batches that bind them together
// (d3d9_raster.cpp).
//
// d3d9_raster_avx2.cpp is built for AVX2 and includes this header: every
// function it calls from here is forced inline, so that no copy compiled for
// AVX2 can stand in for the one the other files call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "platform/d3d9/d3d9_raster.h"

// The eight-pixel loop exists where the processor may have AVX2; it is chosen
// at run time.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define SWD3D_HAVE_AVX2 1
#endif

#define SWD3D_INLINE [[gnu::always_inline]] inline

namespace swd3d {

// Rows are dealt out to the bands in strips of kStripRows rows, or of
// kStripRowsTwo where there are only two bands (the queue's bands on two
// CPUs). Each band that a triangle reaches sets it up, makes its loop
// context and walks its rows, so strips as tall as a small triangle keep most
// of them within one or two bands (with 4-row strips, 100,000 triangles of
// 8-pixel legs took 15 % longer on two threads); taller strips leave the
// threads less evenly loaded. Two bands are not held to an even share: the
// calling thread draws bands between its draws' vertices, so the thread
// that has time takes the next band. There, strips of 64 rows let far fewer
// of a level's small triangles and an effect's particles be set up and
// walked by both threads (a level frame and an effects frame took less
// time than with strips of 8 or 32, and the full-screen layers no more);
// 128 rows gained nothing more. With more bands, the full-screen layers lost
// up to 20 % to the threads' uneven loads at 32 rows.
constexpr int kStripShift = 3, kStripShiftTwo = 6;
constexpr int kStripRows = 1 << kStripShift;
constexpr int kStripRowsTwo = 1 << kStripShiftTwo;

// The height of the strips dealt out to `bands` bands.
SWD3D_INLINE constexpr int StripRows(int bands) { return bands == 2 ? kStripRowsTwo : kStripRows; }

// The strip of row y, y / StripRows(bands) rounded towards zero as the
// division rounds, by a shift: the height follows from a band count known
// only at run time, and a division by it costs tens of cycles on the way to
// every triangle's rows.
SWD3D_INLINE constexpr int StripOf(int y, int bands) {
    const int shift = bands == 2 ? kStripShiftTwo : kStripShift;
    return (y + ((y >> 31) & ((1 << shift) - 1))) >> shift;
}

// ---------------------------------------------------------------------------
// Arithmetic shared by the loops

// Clamps to [0, 1]; a NaN becomes 0. The vector form below gives the same
// result lane by lane.
#if defined(__SSE2__)
SWD3D_INLINE float Sat(float v) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
}
SWD3D_INLINE __m128 Sat4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
#else
SWD3D_INLINE float Sat(float v) {
    float lo = v > 0.0f ? v : 0.0f;
    return lo < 1.0f ? lo : 1.0f;
}
#endif

// Mixes the fog colour into a colour's red, green and blue by the fog factor
// f (1 keeps the colour, 0 gives the fog colour).
SWD3D_INLINE void Fog(float* color, float f, const float* fogColor) {
    for (int k = 0; k < 3; ++k)
        color[k] = color[k] * f + fogColor[k] * (1 - f);
}

SWD3D_INLINE bool Compare(int func, float a, float b) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

// ---------------------------------------------------------------------------
// Primitives after set-up

// Every loop evaluates a plane at a pixel as Row(y) + dx * x, with the row's
// value computed once: each pixel's value is independent of its neighbours, so
// the vector loops give exactly what the scalar loop gives.
struct Plane {
    float a0, dx, dy;  // value at (0, 0) and its steps
    SWD3D_INLINE float Row(float y) const { return a0 + dy * y; }
};
static_assert(sizeof(Plane) == 3 * sizeof(float), "set-up stores consecutive planes as one array of floats");

struct PrimSetup {
    int kind;
    bool backFacing;
    int minX, minY, maxX, maxY;  // inclusive pixel bounds
    // Triangle edges: E(px, py) = ea * px + eb * py + ec (fixed point), drawn when E + bias > 0.
    int64_t ea[3], eb[3], ec[3];
    int64_t bias[3];
    Plane z, q;
    Plane attr[ATTR_COUNT];
    float flatColor[8];
    // Lines: endpoints.
    float lx0, ly0, lx1, ly1;
    bool xMajor;
    const RasterPrim* prim;
};

struct PixelInput {
    float z;  // screen depth
    float w;  // eye distance (1 / rhw)
    float attr[ATTR_COUNT];
    // Derivatives of texture coordinates per set: d/dx and d/dy of (u, v, w).
    float dtex[8][2][3];
};

// Which attribute slots the pixel pipeline reads.
struct AttrUse {
    int slots[ATTR_COUNT];
    int count = 0;
    unsigned texSets = 0;
};

struct FastPlan;

// The attribute planes set-up makes for a batch's triangles, worked out once
// per batch (SetupPlanOf): the attributes are indices into AttrUse::slots,
// which is also their place in the vertex.
struct SetupPlan {
    // Planes made four at a time: the first of four consecutive attributes,
    // and whether their slots are consecutive too (the planes are then stored
    // together).
    int groupCount = 0;
    uint8_t group[ATTR_COUNT / 4 + 1];
    bool together[ATTR_COUNT / 4 + 1];
    // Planes made one at a time.
    int singleCount = 0;
    uint8_t single[ATTR_COUNT];
    // The first flatCount attributes are colours taken from the first vertex
    // (flat shading): flatColor and a plane without steps.
    int flatCount = 0;
};

// Set-up (d3d9_raster_setup.cpp).
AttrUse UsedAttributes(const RasterSetup& s);
// Sub-pixel bits of the fixed-point grid that triangle edges are worked out on.
constexpr int kSubBits = 8;

// Twice the signed area of the fixed-point corners.
SWD3D_INLINE int64_t SetupArea(const TriangleFixed& f) {
    const int64_t x1 = f.X[1] - int64_t{f.X[0]}, y1 = f.Y[1] - int64_t{f.Y[0]};
    const int64_t x2 = f.X[2] - int64_t{f.X[0]}, y2 = f.Y[2] - int64_t{f.Y[0]};
    return x1 * y2 - x2 * y1;
}

// llround(v * 256) without the library call, for |v| < 1e6 (the assembler
// drops triangles beyond): v * 256 and the added half are exact in double, so
// truncating the sum rounds half away from zero exactly as llround does.
#if !defined(__SSE2__)
SWD3D_INLINE int32_t SetupFixed(float v) {
    double d = static_cast<double>(v) * (1 << kSubBits);
    return static_cast<int32_t>(d + (d < 0 ? -0.5 : 0.5));
}
#endif

// The fixed-point corners of a triangle and the pixel bounds they reach;
// false when it covers no pixel centre of the clip rectangle. Inlined where
// it is called: as a call it costs more than the bounds themselves.
SWD3D_INLINE bool TriangleFixedBounds(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s,
                                      TriangleFixed* f) {
    const float *v0 = verts[prim.v[0]], *v1 = verts[prim.v[1]], *v2 = verts[prim.v[2]];
    // Every pixel centre the edges accept lies in the triangle of the fixed-point
    // corners, so its bounds (rounded inwards to whole pixels) are the first and
    // last rows and columns that can hold a pixel: no empty row is walked or
    // binned for the rounding of the corners. A bottom corner or edge that lies
    // exactly on a row draws nothing there (the fill rule leaves bottom corners
    // and bottom edges out), so the last row is the one above it. A triangle
    // between pixel centres, or with no area on the grid, is rejected here,
    // before its edges are worked out.
#if defined(__SSE2__)
    // SetupFixed on the six coordinates two at a time: adding the half with
    // the value's sign and truncating is the same rounding.
    const __m128d scale = _mm_set1_pd(1 << kSubBits), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
    auto round = [&](const float* v) {
        const __m128d d =
            _mm_mul_pd(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)))), scale);
        return _mm_add_pd(d, _mm_or_pd(_mm_and_pd(d, sign), half));
    };
    const __m128d s0 = round(v0), s1 = round(v1), s2 = round(v2);
    // Truncation keeps the order, so the bounds come from the least and
    // greatest rounded sums.
    const __m128i c0 = _mm_cvttpd_epi32(s0), c1 = _mm_cvttpd_epi32(s1), c2 = _mm_cvttpd_epi32(s2);
    // X[0..2], Y[0..2] as six consecutive ints: (x0, x1, x2, y0), then (y1, y2).
    const __m128i x01y01 = _mm_unpacklo_epi32(c0, c1), x2x0y2y0 = _mm_unpacklo_epi32(c2, c0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f->X),
                     _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(x01y01), _mm_castsi128_ps(x2x0y2y0),
                                                     _MM_SHUFFLE(3, 0, 1, 0))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(f->Y + 1),
                     _mm_unpacklo_epi32(_mm_shuffle_epi32(x01y01, _MM_SHUFFLE(3, 3, 3, 3)),
                                        _mm_shuffle_epi32(c2, _MM_SHUFFLE(1, 1, 1, 1))));
    // (minX, minY, maxX, maxY) rounded inwards to pixel centres as the
    // scalar code below does, then kept within the clip rectangle.
    const __m128i lo = _mm_cvttpd_epi32(_mm_min_pd(_mm_min_pd(s0, s1), s2));
    const __m128i hi = _mm_cvttpd_epi32(_mm_max_pd(_mm_max_pd(s0, s1), s2));
    constexpr int32_t kMask = (1 << kSubBits) - 1;
    __m128i b =
        _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(lo, hi), _mm_setr_epi32(kMask, kMask, 0, -1)), kSubBits);
    const __m128i clipLow = _mm_setr_epi32(s.clipX0, s.clipY0, INT32_MIN, INT32_MIN);
    const __m128i clipHigh = _mm_setr_epi32(INT32_MAX, INT32_MAX, s.clipX1 - 1, s.clipY1 - 1);
    __m128i m = _mm_cmpgt_epi32(clipLow, b);
    b = _mm_or_si128(_mm_and_si128(m, clipLow), _mm_andnot_si128(m, b));
    m = _mm_cmpgt_epi32(b, clipHigh);
    b = _mm_or_si128(_mm_and_si128(m, clipHigh), _mm_andnot_si128(m, b));
    static_assert(offsetof(TriangleFixed, maxY) == offsetof(TriangleFixed, minX) + 3 * sizeof(int16_t),
                  "the bounds are stored together");
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&f->minX), _mm_packs_epi32(b, b));
    // Empty when minX > maxX or minY > maxY (tested without a branch).
    const bool empty = _mm_movemask_epi8(_mm_cmpgt_epi32(b, _mm_shuffle_epi32(b, _MM_SHUFFLE(1, 0, 3, 2)))) & 0xFF;
    return !empty & (SetupArea(*f) != 0);
#else
    const float* v[3] = {v0, v1, v2};
    for (int i = 0; i < 3; ++i) {
        f->X[i] = SetupFixed(v[i][0]);
        f->Y[i] = SetupFixed(v[i][1]);
    }
    const int32_t *X = f->X, *Y = f->Y;
    const int32_t minX = std::min(std::min(X[0], X[1]), X[2]), maxX = std::max(std::max(X[0], X[1]), X[2]);
    const int32_t minY = std::min(std::min(Y[0], Y[1]), Y[2]), maxY = std::max(std::max(Y[0], Y[1]), Y[2]);
    constexpr int32_t kSubMask = (1 << kSubBits) - 1;
    const int32_t x0 = std::max(s.clipX0, (minX + kSubMask) >> kSubBits), x1 = std::min(s.clipX1 - 1, maxX >> kSubBits);
    const int32_t y0 = std::max(s.clipY0, (minY + kSubMask) >> kSubBits);
    const int32_t y1 = std::min(s.clipY1 - 1, (maxY - 1) >> kSubBits);
    if (x0 > x1 || y0 > y1) return false;
    f->minX = static_cast<int16_t>(x0);
    f->maxX = static_cast<int16_t>(x1);
    f->minY = static_cast<int16_t>(y0);
    f->maxY = static_cast<int16_t>(y1);
    return SetupArea(*f) != 0;
#endif
}

// The planes of every used attribute, or with a plan for the specialised
// loops only those it reads.
SetupPlan SetupPlanOf(const RasterSetup& s, const AttrUse& use, const FastPlan* plan);
// Whether the specialised loops read the diffuse colour's planes for a
// plan without flat shading: some stage reads the diffuse colour (the first
// stage's current colour is the diffuse one, and so is the alpha a disabled
// alpha operation keeps there), or the screen-art loop may take the
// triangles (it works the diffuse colour out whatever the stage reads).
bool FastPlanReadsDiffuse(const FastPlan& plan);
// False when the triangle covers no pixel centre of the clip rectangle.
bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, PrimSetup* t);
// The same from the corners and bounds TriangleFixedBounds worked out (and accepted).
bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, const TriangleFixed& f, PrimSetup* t);

// ---------------------------------------------------------------------------
// Bands

// The band of a strip, strip % bands: by a mask where the count of bands is
// a power of two (the 2, 4 and 8 bands of 1, 3 and 7 workers), since an
// integer division costs tens of cycles on the way to every triangle's rows.
SWD3D_INLINE int StripBand(int strip, int bands) {
    return (bands & (bands - 1)) == 0 && strip >= 0 ? strip & (bands - 1) : strip % bands;
}

SWD3D_INLINE bool RowInBand(int y, int band, int bands) { return StripBand(StripOf(y, bands), bands) == band; }

// Whether rows minY to maxY hold one of the band's rows, without dividing
// by the band count when it is a power of two (the queue's two bands).
SWD3D_INLINE bool ReachesBand(const TriangleFixed& f, int band, int bands) {
    const int first = StripOf(f.minY, bands), last = StripOf(f.maxY, bands);
    if (last - first + 1 >= bands) return true;
    for (int strip = first; strip <= last; ++strip)
        if (((bands & (bands - 1)) == 0 ? strip & (bands - 1) : strip % bands) == band) return true;
    return false;
}

// First row at or below y in the band; rows are dealt out in strips of StripRows(bands).
SWD3D_INLINE int FirstBandRow(int y, int band, int bands) {
    const int rows = StripRows(bands);
    const int strip = StripOf(y, bands);
    // The strips up to the band's next, (band - strip) mod bands: the strip's
    // band lies in (-bands, bands) (negative only for strips above row 0), so
    // the difference is within one count of bands of it.
    int ahead = band - StripBand(strip, bands);
    if (ahead < 0)
        ahead += bands;
    else if (ahead >= bands)
        ahead -= bands;
    return ahead ? (strip + ahead) * rows : y;
}

// The band's row after y: the next row of the strip, or the first row of its next strip.
SWD3D_INLINE int NextBandRow(int y, int bands) {
    ++y;
    const int rows = StripRows(bands);
    return y & (rows - 1) ? y : y + (bands - 1) * rows;
}

// floor(a / b) for b > 0 by integer division: a double division corrected to
// the exact quotient takes more instructions and was no faster here.
SWD3D_INLINE int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    // Below zero the dividend moves down by b - 1 so that the division's
    // rounding towards zero rounds down; without a branch on a's sign.
    return (a - ((a >> 63) & (b - 1))) / b;
}

// Below this magnitude an edge function's value divided by its step in
// double precision rounds to the right side of every integer: the quotient
// of integers n / d (|d| >= 1) lies at least 1 / |d| from an integer it does
// not equal, and the rounding moves it by at most |n / d| * 2^-53, less than
// that while |n| < 2^53. Edges of triangles on the screen stay far below it.
constexpr int64_t kSpanExactLimit = (int64_t{1} << 53) - 1;

// Whether an edge function's value c divides by its step in double precision exactly.
SWD3D_INLINE bool SpanExact(int64_t c) {
    return static_cast<uint64_t>(c) + kSpanExactLimit <= 2 * static_cast<uint64_t>(kSpanExactLimit);
}

// Narrows the span [xs, xe] to the pixels where a * x + c > 0 (a != 0, c
// SpanExact) from the quotient r = -c / a: truncated, then floored (a > 0)
// or ceiled (a < 0).
SWD3D_INLINE void SpanEdgeExact(int64_t a, double r, int64_t* xs, int64_t* xe) {
    const int64_t i = static_cast<int64_t>(r);
    const double back = static_cast<double>(i);
    if (a > 0)
        *xs = std::max(*xs, i - (r < back) + 1);
    else
        *xe = std::min(*xe, i + (r > back) - 1);
}

// The same for any edge: a step of 0 keeps the span or empties it, and a
// value too large for an exact double quotient divides by FloorDiv.
SWD3D_INLINE void SpanEdge(int64_t a, int64_t c, int64_t* xs, int64_t* xe) {
    if (a == 0) {
        if (c <= 0) *xe = *xs - 1;
    } else if (SpanExact(c)) {
        SpanEdgeExact(a, static_cast<double>(-c) / static_cast<double>(a), xs, xe);
    } else if (a > 0) {
        *xs = std::max(*xs, FloorDiv(-c, a) + 1);
    } else {
        *xe = std::min(*xe, -FloorDiv(-c, -a) - 1);
    }
}

// Span bounds of row y from the three edge functions; false when empty. The
// quotients come from a double division where it is exact (an integer
// division of 64 bits costs several times as much), otherwise from FloorDiv.
SWD3D_INLINE bool SpanOf(const PrimSetup& t, int y, int* x0, int* x1) {
    int64_t xs = t.minX, xe = t.maxX;
    for (int e = 0; e < 3; ++e)
        SpanEdge(t.ea[e], t.eb[e] * y + t.ec[e] + t.bias[e], &xs, &xe);
    *x0 = static_cast<int>(xs);
    *x1 = static_cast<int>(xe);
    return xs <= xe;
}

#if defined(__SSE4_1__)
// Narrows the columns [*lo, *hi] of two rows to those inside an edge whose
// crossings of the rows are r (x = -c / a of each row): from the column after
// floor(r) on where its step is positive (up set), else up to the column
// before ceil(r).
SWD3D_INLINE void SpanPairNarrow(__m128d r, __m128d up, __m128d* lo, __m128d* hi) {
    const __m128d one = _mm_set1_pd(1.0), infinity = _mm_set1_pd(__builtin_inf());
    *lo = _mm_max_pd(*lo, _mm_blendv_pd(_mm_sub_pd(_mm_setzero_pd(), infinity), _mm_add_pd(_mm_floor_pd(r), one), up));
    *hi = _mm_min_pd(*hi, _mm_blendv_pd(_mm_sub_pd(_mm_ceil_pd(r), one), infinity, up));
}

// The two rows' spans from their narrowed columns: a row has pixels where it
// lies within the bounds (inside), no flat edge leaves it out (empty) and its
// columns are not crossed.
SWD3D_INLINE void SpanPairFinish(__m128d lo, __m128d hi, const bool* inside, const bool* empty, bool* has, int* x0,
                                 int* x1) {
    const int some = _mm_movemask_pd(_mm_cmple_pd(lo, hi));
    alignas(16) int32_t first[4], last[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(first), _mm_cvttpd_epi32(lo));
    _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_cvttpd_epi32(hi));
    for (int r = 0; r < 2; ++r) {
        has[r] = inside[r] && !empty[r] && ((some >> r) & 1);
        x0[r] = first[r];
        x1[r] = last[r];
    }
}
#endif

// SpanOf of rows y and y + 1 (has[r] false where row y + r lies outside the
// triangle's bounds or has no pixel). With SSE4.1 both rows' quotients of an
// edge come from one vector division, floored and ceiled in the vector and
// kept by the sign of the edge's step without a branch: the same integers as
// SpanOf's (the bounds are exact in double precision). Rows with an edge
// value beyond the exact range take SpanOf.
SWD3D_INLINE void SpanPairOf(const PrimSetup& t, int y, bool* has, int* x0, int* x1) {
    const bool inside[2] = {y >= t.minY && y <= t.maxY, y + 1 >= t.minY && y + 1 <= t.maxY};
#if defined(__SSE4_1__)
    int64_t c[3][2];
    int exact = 1;
    for (int e = 0; e < 3; ++e) {
        c[e][0] = t.eb[e] * y + t.ec[e] + t.bias[e];
        c[e][1] = t.eb[e] * (y + 1) + t.ec[e] + t.bias[e];
        exact &= static_cast<int>(SpanExact(c[e][0])) & static_cast<int>(SpanExact(c[e][1]));
    }
    if (exact) {
        __m128d xs = _mm_set1_pd(static_cast<double>(t.minX)), xe = _mm_set1_pd(static_cast<double>(t.maxX));
        bool empty[2] = {false, false};
        for (int e = 0; e < 3; ++e) {
            const int64_t a = t.ea[e];
            if (a == 0) {
                // A step of 0: the row is all inside the edge or all outside.
                empty[0] |= c[e][0] <= 0;
                empty[1] |= c[e][1] <= 0;
                continue;
            }
            const __m128d r = _mm_div_pd(_mm_set_pd(static_cast<double>(-c[e][1]), static_cast<double>(-c[e][0])),
                                         _mm_set1_pd(static_cast<double>(a)));
            SpanPairNarrow(r, _mm_castsi128_pd(_mm_set1_epi64x(a > 0 ? -1 : 0)), &xs, &xe);
        }
        SpanPairFinish(xs, xe, inside, empty, has, x0, x1);
        return;
    }
#endif
    for (int k = 0; k < 2; ++k)
        has[k] = inside[k] && SpanOf(t, y + k, &x0[k], &x1[k]);
}

// ---------------------------------------------------------------------------
// Sampling (d3d9_raster_sample.cpp). The level sampler is inlined into the
// loops that call it.

SWD3D_INLINE int Wrap(int i, int size, int mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        if ((size & (size - 1)) == 0) return i & (size - 1);
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3DTADDRESS_MIRROR: {
        int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE:
        if (i < 0) i = -1 - i;
        return std::min(i, size - 1);
    default:  // clamp
        return std::clamp(i, 0, size - 1);
    }
}

SWD3D_INLINE void Texel(const DecodedLevel& l, int x, int y, const SamplerState& s, float* out) {
    if (x < 0 || y < 0) {
        std::memcpy(out, s.border, 16);
        return;
    }
    ColorUnpack(l.texels[static_cast<size_t>(y) * l.width + x], out);
    for (int k = 0; k < 4; ++k)
        out[k] *= 1.0f / 255.0f;
}

// Keeps texel coordinates of far-away samples in int range.
SWD3D_INLINE float Tame(float f) { return f == f ? (f < -1.0e8f ? -1.0e8f : (f > 1.0e8f ? 1.0e8f : f)) : 0.0f; }

// floor() for values within int range, without a library call.
SWD3D_INLINE int FloorInt(float f) {
    int i = static_cast<int>(f);
    return f < static_cast<float>(i) ? i - 1 : i;
}

SWD3D_INLINE void SampleLevel(const DecodedLevel& l, float u, float v, bool linear, const SamplerState& s, float* out) {
    int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
    const uint32_t* texels = l.texels.data();
    if (!linear) {
        int x = Wrap(FloorInt(Tame(u * w)), w, s.addressU);
        int y = Wrap(FloorInt(Tame(v * h)), h, s.addressV);
        if (x < 0 || y < 0) x = y = -1;
        Texel(l, x, y, s, out);
        return;
    }
    float fx = Tame(u * w - 0.5f), fy = Tame(v * h - 0.5f);
    int x0 = FloorInt(fx), y0 = FloorInt(fy);
    float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    bool wrapPow2 =
        s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP && !(w & (w - 1)) && !(h & (h - 1));
    if (wrapPow2) {
        // The common case: repeating power-of-two texture, no border texels.
        int xa = x0 & (w - 1), xb = (x0 + 1) & (w - 1);
        const uint32_t* ra = texels + static_cast<size_t>(y0 & (h - 1)) * w;
        const uint32_t* rb = texels + static_cast<size_t>((y0 + 1) & (h - 1)) * w;
        uint32_t c00 = ra[xa], c10 = ra[xb], c01 = rb[xa], c11 = rb[xb];
#if defined(__SSE2__)
        // The same lerps on four channels at once (B, G, R, A lanes, reordered at the end).
        const __m128i zero = _mm_setzero_si128();
        __m128i top8 = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c10), static_cast<int>(c00)), zero);
        __m128i bot8 = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c11), static_cast<int>(c01)), zero);
        __m128 t00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(top8, zero));
        __m128 t10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(top8, zero));
        __m128 t01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bot8, zero));
        __m128 t11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bot8, zero));
        __m128 vax = _mm_set1_ps(ax), vay = _mm_set1_ps(ay);
        __m128 top = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t10, t00), vax));
        __m128 bottom = _mm_add_ps(t01, _mm_mul_ps(_mm_sub_ps(t11, t01), vax));
        __m128 r = _mm_mul_ps(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vay)), _mm_set1_ps(1.0f / 255.0f));
        _mm_storeu_ps(out, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 0, 1, 2)));
#else
        float t[4][4];
        ColorUnpack(c00, t[0]);
        ColorUnpack(c10, t[1]);
        ColorUnpack(c01, t[2]);
        ColorUnpack(c11, t[3]);
        for (int k = 0; k < 4; ++k) {
            float top = t[0][k] + (t[1][k] - t[0][k]) * ax;
            float bottom = t[2][k] + (t[3][k] - t[2][k]) * ax;
            out[k] = (top + (bottom - top) * ay) * (1.0f / 255.0f);
        }
#endif
        return;
    }
    int xa = Wrap(x0, w, s.addressU), xb = Wrap(x0 + 1, w, s.addressU);
    int ya = Wrap(y0, h, s.addressV), yb = Wrap(y0 + 1, h, s.addressV);
    // Texels in 0..255 units (the border colour scaled up), weighted, then scaled once.
    float c[4][4];
    const int xs[4] = {xa, xb, xa, xb}, ys[4] = {ya, ya, yb, yb};
    for (int i = 0; i < 4; ++i) {
        if (xs[i] < 0 || ys[i] < 0) {
            for (int k = 0; k < 4; ++k)
                c[i][k] = s.border[k] * 255.0f;
        } else {
            ColorUnpack(texels[static_cast<size_t>(ys[i]) * w + xs[i]], c[i]);
        }
    }
    for (int k = 0; k < 4; ++k) {
        float top = c[0][k] + (c[1][k] - c[0][k]) * ax;
        float bottom = c[2][k] + (c[3][k] - c[2][k]) * ax;
        out[k] = (top + (bottom - top) * ay) * (1.0f / 255.0f);
    }
}

// The level of detail from the squared length of the longer axis of a
// pixel's footprint in texels: half its log2, plus the bias. The log2 is the
// exponent plus the mantissa's fraction (exact at powers of two, linear
// between them), which the vector loops compute lane by lane with the same
// operations (LaneLevelOfDetail), so that every path picks
// the same levels and weights. No footprint gives -100; the result is kept
// within [-100, 100].
SWD3D_INLINE float LevelOfDetail(float rho2, float bias) {
    uint32_t bits;
    std::memcpy(&bits, &rho2, 4);
    float log2 = static_cast<float>(static_cast<int>(bits >> 23) - 127) +
                 static_cast<float>(static_cast<int>(bits & 0x7FFFFFu)) * (1.0f / 8388608.0f);
    float lod = (rho2 > 0 ? 0.5f * log2 : -100.0f) + bias;
    lod = lod > -100.0f ? lod : -100.0f;
    return lod < 100.0f ? lod : 100.0f;
}

// Samples a face (or the 2D texture) at (u, v) with level of detail lod.
void SampleFace(const SamplerState& s, int face, float u, float v, float lod, float* out);
// Cube-map face and coordinates for a direction.
void CubeFace(float x, float y, float z, int* face, float* u, float* v, float* major);

// ---------------------------------------------------------------------------
// Pixel pipeline (d3d9_raster_pixel.cpp): texture stages or a pixel shader,
// fog, alpha test, stencil and depth, blending and the colour write mask.

class PixelPipeline {
public:
    PixelPipeline(const RasterSetup& s, bool derivatives);

    bool Fast32() const { return fast32_; }
    bool Derivatives() const { return derivatives_; }

    // Depth test ahead of shading, when nothing else can reject the pixel.
    bool EarlyReject(int x, int y, float z) const {
        if (!earlyDepth_) return false;
        float old = ds_->depth_[static_cast<size_t>(y) * ds_->width_ + x];
        return !Compare(s_.zFunc, std::clamp(z, 0.0f, 1.0f), old);
    }

    void Shade(int x, int y, const PixelInput& in, bool backFacing) const;

private:
    void Write(int x, int y, float* color) const;
    void Sample(int stage, const PixelInput& in, float* out) const;
    void Combine(const PixelInput& in, float* color) const;
    void ShadeProgram(const PixelInput& in, float* color) const;

    const RasterSetup& s_;
    bool derivatives_;
    bool sameAlpha_[8];
    Surface* rt_;
    Surface* ds_;
    int rtBytes_;
    bool fast32_;
    int stencilMax_;
    bool earlyDepth_;
};

// The per-pixel fog factor from the depth z or the eye distance w, kept
// within [0, 1].
SWD3D_INLINE float TableFogFactor(const RasterSetup& s, float z, float w) {
    return Sat(PixelFogFactor(s.fogMode, s.fogUseW ? w : z, s.fogStart, s.fogEnd, s.fogDensity));
}

// The alpha test on a colour's alpha, rounded to a byte as it is written.
SWD3D_INLINE bool AlphaTestPasses(const RasterSetup& s, float alpha) {
    int a = static_cast<int>(Sat(alpha) * 255.0f + 0.5f);
    return Compare(s.alphaFunc, static_cast<float>(a), static_cast<float>(s.alphaRef));
}

// Blends a colour with the target's old pixel (d3d9_raster_pixel.cpp).
void BlendPixel(const RasterSetup& s, uint32_t old, float* color);

// ---------------------------------------------------------------------------
// General rasterization (d3d9_raster_prim.cpp): every pixel of the band's rows
// through the pixel pipeline.

void DrawTriangle(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, int band,
                  int bands, bool derivatives);
void DrawLine(const RasterPrim& p, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
              const PixelPipeline& pipe, int band, int bands);
void DrawPoint(const RasterPrim& p, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
               const PixelPipeline& pipe, int band, int bands);

// ---------------------------------------------------------------------------
// Specialised loops (d3d9_raster_fast.cpp) for the most common state: up to
// two stages of SELECTARG / MODULATE over texture, diffuse and current, point
// or bilinear sampling of the base level, the specular colour, vertex fog or
// linear per-pixel fog, source-alpha blending or none, early depth test,
// 32-bit target. They perform exactly the operations
// of the general pipeline in the same order, so both give the same pixels.

// A level as the vector samplers read it: repeating, its size a power of two.
struct LevelView {
    const uint32_t* texels;
    float fw, fh;             // size as floats
    int wmask, hmask, shift;  // wrap masks and log2 of the width
};

// A level as mode 4 of the vector loops reads it: any size, sampled at
// points or bilinearly, each axis clamped or (its size a power of two)
// repeating.
struct PlainView {
    const uint32_t* texels;
    float fw, fh;      // size as floats
    int wlast, hlast;  // last column and row
    int pitch;         // texels a row
    bool linear;
    bool repeatU, repeatV;  // else clamped
};

// A stage operation on the diffuse, current, texture and factor registers (the
// product is the same in either order, so each pair is named once).
enum StageKind {
    kPickDiffuse,
    kPickCurrent,
    kPickTexture,
    kMulDiffuseCurrent,
    kMulDiffuseTexture,
    kMulCurrentTexture,
    kMulDiffuseDiffuse,
    kMulCurrentCurrent,
    kMulTextureTexture,
    kKeepCurrent,  // alpha of a disabled alpha operation
    // The texture factor, alone or with another register.
    kPickFactor,
    kMulDiffuseFactor,
    kMulCurrentFactor,
    kMulTextureFactor,
    kMulFactorFactor,
};

struct FastStage {
    bool texture;
    bool linear;
    const DecodedLevel* level;
    const SamplerState* sampler;
    int colorOp, colorArg1, colorArg2;
    int alphaOp, alphaArg1, alphaArg2;
    int u, v;  // indices into the attributes the pixels read
    bool lod;  // the level of detail decides the level or the filter
    int set;
    // Every level repeats, is a power of two in size and is filtered
    // bilinearly whatever the level of detail: the vector loops pick the
    // levels themselves from views[].
    bool vectorMip;
    LevelView views[16];
    // Worked out once per draw for the vector loops: the operations' kinds,
    // how the texture is sampled (QuadStage::mode), the base level's view for
    // mode 1 and, for mode 3, the levels in use, the mip filter, the bias and
    // the size of level 0.
    int colorKind, alphaKind;
    int quadMode;
    LevelView view;
    PlainView plain;  // mode 4
    int base, last;
    bool trilinear;
    float bias, W, H;
};

struct FastPlan {
    int stageCount;
    FastStage stages[2];
    bool fog;
    int fogIndex;
    // Linear fog from the depth or the eye distance (per pixel) rather than
    // the vertices' fog factor.
    bool tableFog;
    // The specular colour is added to the stages' result (its red, green and
    // blue), before the fog.
    bool specular;
    bool blend;
    bool flat;
    // Alpha test (its function and reference) and the blend factors, with
    // the "both" factors resolved into a source and a destination factor.
    bool alphaTest;
    int alphaFunc;
    float alphaRef;
    int srcBlend, dstBlend;
};

// The view of a level whose size is a power of two.
LevelView ViewOf(const DecodedLevel& l);
// The view of a level for mode 4 (clamped axes, or repeating ones of a
// power-of-two size).
PlainView PlainViewOf(const DecodedLevel& l, bool linear, const SamplerState& s);
// False when the state needs the general pipeline (or the specialised loops
// are switched off).
bool MakeFastPlan(const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, FastPlan* plan);
// Samples a stage's texture with the level of detail exactly as the general
// pipeline computes it (d3d9_raster_sample.cpp).
void SampleWithLod(const PrimSetup& t, const FastStage& f, float u, float v, float w, float* out);
// One pixel at a time.
void DrawTriangleFast(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const FastPlan& plan, int band,
                      int bands);

#if defined(__SSE2__)
// ---------------------------------------------------------------------------
// The specialised loop several pixels at a time (d3d9_raster_sse2.cpp, and
// d3d9_raster_avx2.cpp for eight): each vector lane holds one pixel.

struct Quad4 {
    __m128 c[4];  // R, G, B, A of four pixels
};

struct QuadStage {
    int colorKind, alphaKind;
    // 0 no texture, 1 bilinear repeat power of two, 2 one lane at a time, 3
    // as 1 with the level (or two levels) picked per pixel, 4 one level of any
    // size, clamped or repeating, at points or bilinear
    int mode;
    int u, v;         // indices of the coordinates among the context's planes
    LevelView level;  // mode 1
    PlainView plain;  // mode 4
    // Mode 3: the levels, the first and last usable, linear mip filter, the
    // level of detail's bias, the size of level 0 and the steps of the
    // texture coordinates and of 1/w; lod when 1/w is constant over the
    // triangle (the level of detail is then the same for every pixel).
    const LevelView* views;
    int base, last;
    bool trilinear;
    float bias, W, H;
    float udx, udy, vdx, vdy, qdx, qdy;
    bool constantLod;
    float lod;
    // With a constant level of detail, the level every pixel takes and the
    // weight of the next one (trilinear).
    int constantLevel;
    float constantWeight;
};

// What one triangle's loop needs, worked out once.
struct QuadContext {
    const PrimSetup* t;
    const RasterSetup* s;
    const FastPlan* plan;
    QuadStage stages[2];
    // z, q, then what the pixels read: diffuse (4), specular (3), fog and two
    // stages' coordinates at most.
    static constexpr int kMaxPlanes = 16;
    const Plane* planes[kMaxPlanes];
    int count;
    // -1 for planes the pixels do not read: the diffuse colour's under flat
    // shading or where FastPlanReadsDiffuse says no stage reads it.
    int diffuseAt, specularAt, fogAt;
    bool constant;  // the colour is the same over the whole triangle
    // One stage whose alpha is a product with (or a pick of) the texture's,
    // under an alpha test that rejects alpha 0: pixels whose texels are all
    // clear are rejected once sampled, before the rest of their shading.
    bool clearRejected;
    // One such stage, without an alpha test, blended by source alpha over
    // the target times one minus source alpha or one, without depth writes:
    // a pixel whose texel is clear blends to the target's own colour, so
    // pixels whose texels are all clear are left as they are (but for the
    // alpha byte of a target without alpha, which every write sets).
    bool clearKept;
    // clearKept, and those pixels need not be written at all: the target has
    // alpha, or its unused bytes are all 255 already (Surface::xOpaque_ when
    // the draw was prepared).
    bool clearSkipped;
    Quad4 color;  // the colour when constant
};

// One stage operation of the vector loops on the four channels of one pixel
// (lane k holds channel k): the operations LaneStageOp performs
// channel by channel.
SWD3D_INLINE __m128 StageOpChannels(int kind, __m128 d, __m128 c, __m128 t, __m128 f) {
    switch (kind) {
    case kPickDiffuse: return Sat4(d);
    case kPickCurrent: return Sat4(c);
    case kPickTexture: return Sat4(t);
    case kMulDiffuseCurrent: return Sat4(_mm_mul_ps(d, c));
    case kMulDiffuseTexture: return Sat4(_mm_mul_ps(d, t));
    case kMulCurrentTexture: return Sat4(_mm_mul_ps(c, t));
    case kMulDiffuseDiffuse: return Sat4(_mm_mul_ps(d, d));
    case kMulCurrentCurrent: return Sat4(_mm_mul_ps(c, c));
    case kMulTextureTexture: return Sat4(_mm_mul_ps(t, t));
    case kPickFactor: return Sat4(f);
    case kMulDiffuseFactor: return Sat4(_mm_mul_ps(d, f));
    case kMulCurrentFactor: return Sat4(_mm_mul_ps(c, f));
    case kMulTextureFactor: return Sat4(_mm_mul_ps(t, f));
    case kMulFactorFactor: return Sat4(_mm_mul_ps(f, f));
    default: return c;
    }
}

// A flat-shaded triangle whose stages read no texture has one colour before
// the fog: the stages' result and the specular colour, worked out once here
// with the loops' operations (lane k channel k). False for any other
// triangle.
SWD3D_INLINE bool FlatUntexturedColor(const QuadContext& qc, __m128* out) {
    const FastPlan& plan = *qc.plan;
    if (!plan.flat) return false;
    for (int st = 0; st < plan.stageCount; ++st)
        if (qc.stages[st].mode != 0) return false;
    const __m128 d = _mm_loadu_ps(qc.t->flatColor), f = _mm_loadu_ps(qc.s->tfactor);
    const __m128 t = _mm_setr_ps(0, 0, 0, 1);
    auto alphaFrom = [](__m128 rgb, __m128 alpha) {
#if defined(__SSE4_1__)
        return _mm_blend_ps(rgb, alpha, 8);
#else
        const __m128 alphaLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        return _mm_or_ps(_mm_and_ps(alphaLane, alpha), _mm_andnot_ps(alphaLane, rgb));
#endif
    };
    __m128 c = d;
    for (int st = 0; st < plan.stageCount; ++st) {
        const QuadStage& q = qc.stages[st];
        c = alphaFrom(StageOpChannels(q.colorKind, d, c, t, f), StageOpChannels(q.alphaKind, d, c, t, f));
    }
    if (plan.specular) c = alphaFrom(Sat4(_mm_add_ps(c, _mm_loadu_ps(qc.t->flatColor + 4))), c);
    *out = c;
    return true;
}

// The eye distance 1/q (0 where q is 0) of a triangle whose 1/w has no
// steps (a 2D quad, a billboard facing the camera): every pixel's plane value
// is then q.a0 exactly (a0 + 0 * y + 0 * x), so this one division gives what
// each pixel's would. False for any other triangle.
SWD3D_INLINE bool ConstantEyeDistance(const PrimSetup& t, float* w) {
    if (t.q.dx != 0 || t.q.dy != 0) return false;
    *w = t.q.a0 != 0 ? 1.0f / t.q.a0 : 0.0f;
    return true;
}

// The target's and the depth buffer's memory as the vector loops write them,
// looked up once per triangle.
struct LoopTarget {
    uint8_t* color;
    size_t pitch;       // bytes
    float* depth;       // null without a depth buffer
    size_t depthPitch;  // floats
    int width;          // the pixels every row holds, in the target and the depth buffer
    SWD3D_INLINE uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(color + static_cast<size_t>(y) * pitch);
    }
    SWD3D_INLINE float* DepthRow(int y) const { return depth ? depth + static_cast<size_t>(y) * depthPitch : nullptr; }
};

SWD3D_INLINE void LoopTargetInit(const RasterSetup& s, LoopTarget* tg) {
    tg->color = s.rt->bits_.data();
    tg->pitch = static_cast<size_t>(s.rt->pitch_);
    tg->depth = s.ds ? s.ds->depth_.data() : nullptr;
    tg->depthPitch = s.ds ? static_cast<size_t>(s.ds->width_) : 0;
    tg->width = static_cast<int>(s.ds ? std::min(s.rt->width_, s.ds->width_) : s.rt->width_);
}

// The loop has a flavour for each key (flat shading 8, fog 4, blending 2,
// depth test 1): SWD3D_QUAD_CASES expands SWD3D_QUAD(k) for every key.
// clang-format off
#define SWD3D_QUAD_CASES                                                                              \
    SWD3D_QUAD(0) SWD3D_QUAD(1) SWD3D_QUAD(2) SWD3D_QUAD(3) SWD3D_QUAD(4) SWD3D_QUAD(5) SWD3D_QUAD(6) \
    SWD3D_QUAD(7) SWD3D_QUAD(8) SWD3D_QUAD(9) SWD3D_QUAD(10) SWD3D_QUAD(11) SWD3D_QUAD(12)            \
    SWD3D_QUAD(13) SWD3D_QUAD(14) SWD3D_QUAD(15)
// clang-format on

// What the loop contexts of a batch's triangles share, worked out once per
// batch (QuadBatchOf): the context without the triangle's own values, and
// where its planes are in a PrimSetup.
struct QuadBatch {
    QuadContext qc;
    uint16_t planeAt[QuadContext::kMaxPlanes];  // byte offsets in PrimSetup
    const AttrUse* use;
    int key;    // the loop's flavour
    bool fill;  // a constant colour with nothing to test or blend: the spans are filled
    // The state is screen art's (ScreenArtState of qc, the same for every
    // triangle): only then may the screen-art loop take a triangle.
    bool screenArt;
    int mipSet[2];  // per stage, the texture set whose steps pick the levels (mode 3), or -1
    int lanes;      // the loop's width: 1, 4 or 8 pixels
    bool wide;      // the loop's build for AVX-512 (QuadRows8Wide), sixteen lanes where the flavour allows
    // The batch's triangles take the sixteen-lane loop without flat
    // shading, with one or two stages: those that take its basic flavours
    // (stages whose level is picked per triangle among them) may gather the
    // pixels of several small triangles into one vector (RasterPacket).
    bool packs;
    // Packs, with one or two stages that each sample no texture, their base
    // level bilinearly, one plain level or the one level each triangle picks
    // (no trilinear filter), and no screen art: a band's small triangles are
    // set up sixteen at a time (DrawGroupedBand).
    bool grouped;
    // Per plane, the vertex value it is made from (x, y, z, 1/w, then the
    // used attributes), for the set-up sixteen triangles at a time.
    int8_t planeValue[QuadContext::kMaxPlanes];
};

// The pixels of small triangles (at most a vector wide) gathered across
// triangles, sixteen to a vector, by the sixteen-lane loop: most of a
// level's triangles cover a few pixels, and drawn one at a time they leave
// most of a vector's lanes off. Each pixel keeps its triangle's slot, which
// holds the triangle's planes; pixels are drawn in the order they came, a
// pixel after any earlier one at the same place. A thread's packet is in
// use while it draws one batch, or one band of it (PacketScope of
// d3d9_raster.cpp): whatever draws the batch's pixels by other means draws
// the waiting ones first (RasterPacketSettle).
struct RasterPacket {
    static constexpr int kLanes = 16;
    // Slots: one vector's worth per group of triangles set up together, two
    // groups at a time (a vector of indices picks from both at once).
    static constexpr int kSlots = 2 * kLanes;
    int count = 0;     // pixels waiting
    int slots = 0;     // triangles with a slot
    int current = -1;  // the slot of the triangle being walked, or -1
    // A band's small triangles set up sixteen at a time (DrawGroupedBand):
    // each group's planes fill one half of the slots, the halves taken in
    // turn. Per triangle of the last group:
    bool grouped = false;
    int groupHalf = 1;
    int32_t groupOk[kLanes];  // whether it has an area (it is drawn)
    // with bounds of at most four by four pixels, which of them it covers
    // (bit 4r + c the pixel c right of and r below the first); of at most
    // eight by two, bit 8r + c, with bit 16 set; -1 for larger ones (and
    // those GroupCover leaves), whose rows are walked.
    int32_t groupCover[kLanes];
    // Slots of the other half (the group before last's, whose triangles are
    // all walked) lent to the larger triangles walked since the last group
    // was set up (LanePacketBorrow).
    int borrowed = 0;
    const QuadContext* qc = nullptr;
    // The stages the waiting pixels take: a stage whose level is picked per
    // triangle (QuadStage mode 3 made mode 1) may differ from triangle to
    // triangle, and a triangle with other stages waits for the packet to be
    // drawn.
    QuadStage stages[2];
    int key = 0;
    void (*draw)(RasterPacket*) = nullptr;  // draws the first kLanes pixels waiting (or all)
    // Each waiting pixel's place (its column in the low 16 bits, its row in
    // the high) and slot, with room for a vector more.
    alignas(64) int32_t place[2 * kLanes], slot[2 * kLanes];
    // Per slot: the planes' values at (0, 0) and steps, and the eye distance
    // where 1/w has no steps (constantW non-zero).
    alignas(64) float a0[QuadContext::kMaxPlanes][kSlots];
    alignas(64) float dx[QuadContext::kMaxPlanes][kSlots];
    alignas(64) float dy[QuadContext::kMaxPlanes][kSlots];
    alignas(64) float w[kSlots];
    alignas(64) int32_t constantW[kSlots];
};
// The calling thread's packet while it draws a band that packs, else null.
extern constinit thread_local RasterPacket* t_rasterPacket;
// Draws the packet's waiting pixels, if any.
SWD3D_INLINE void RasterPacketSettle() {
    RasterPacket* p = t_rasterPacket;
    while (p && p->count)
        p->draw(p);
}
void QuadBatchOf(const RasterSetup& s, const AttrUse& use, const FastPlan& plan, QuadBatch* batch);
// Mode 3's values for one triangle (the draw's are in the batch's context):
// the steps of its coordinates and, with 1/w constant, its level (and mode 1
// where that one level is all it samples). Reads the triangle's planes q and
// those of texture set `set`'s first two coordinates.
void SetUpMip(const PrimSetup& t, int set, QuadStage* q);
// Draws a triangle with the batch's loop. qc is the calling thread's copy
// of batch.qc, made once for any number of triangles of the batch: only the
// triangle's own values are written into it.
void DrawTriangleQuad(const PrimSetup& t, const QuadBatch& batch, QuadContext* qc, int band, int bands);
#if defined(SWD3D_HAVE_AVX2)
// The rows of the band eight pixels at a time, for the flavour `key`. Only
// for processors with AVX2.
void QuadRows8(const QuadContext& qc, int key, int band, int bands);
// The same loop built for AVX-512's registers (d3d9_raster_avx512.cpp),
// sixteen lanes at a time where the flavour allows: only for processors with
// AVX-512 F, BW, DQ, VL and CD.
void QuadRows8Wide(const QuadContext& qc, int key, int band, int bands);
// A triangle of a band's list at most a vector wide: what a batch that is
// `grouped` gives the sixteen-lane loop.
SWD3D_INLINE bool PacketSized(const TriangleFixed& f) { return f.maxX - f.minX < RasterPacket::kLanes; }
// What a band of a grouped batch gives DrawGroupedBand.
struct GroupedBand {
    const RasterPrim* prims;
    const RasterVertices* verts;
    const TriangleFixed* fixed;
    // The band's list of primitives, or null: every primitive, of which the
    // triangles that reach the band's rows are drawn (none with minY > maxY).
    const uint32_t* list;
    uint32_t count;
    const QuadBatch* quad;
    QuadContext* qc;  // the calling thread's copy of quad->qc
    int band, bands;
    LoopTarget tg;  // the batch's target
};
// Draws a band of a grouped batch in order: the triangles that are
// PacketSized through the calling thread's packet, their planes set up
// sixteen triangles at a time (as SetupTriangle makes them), and every other
// primitive of the band by other(context, i). The packet is left empty.
void DrawGroupedBand(const GroupedBand& g, void (*other)(const void* context, uint32_t i), const void* context);
#endif
#endif

}  // namespace swd3d

/*
 * Builds cubic B-splines that run through given points and evaluates a position and a frame along
 * them. SplineOpen prepares sampled basis weights and inverse matrices that all engines share, so
 * it must have run before an open spline is created or any spline is evaluated. RwSplineCreate
 * solves for internal points, whose weighted blends give the curve, and keeps the given points
 * beside them. RwSplineEvaluateMatrix picks four neighbouring internal points and blends them for
 * position, first and second derivative. Failures are raised as engine errors and answered with
 * null, 0 or -1.
 */
#include "engine/world/plugins/rw_spline.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_v3d.h"

namespace {

constexpr RwUInt32 kSplineHint = 0x0C | rwMEMHINTDUREVENT;
constexpr RwUInt32 kTableHint = rwID_SPLINEPLUGIN | rwMEMHINTDURGLOBAL;
constexpr RwUInt32 kMatrixHint = rwID_SPLINEPLUGIN | rwMEMHINTDUREVENT;

constexpr int kSamples = 257;  // t = i / 256, i = 0..256
// Three groups of four weights: tables 0 to 3 for the position, 4 to 7 for its first derivative, 8
// to 11 for the second.
constexpr int kTables = 12;
constexpr int kMinBand = 4;  // the inverse matrices M_4 .. M_10
constexpr int kMaxBand = 10;
// A ".spl" file names its point count; a count far past any path is refused before
// anything is allocated for it.
constexpr RwUInt32 kMaxStreamPoints = 1u << 16;

// Basis tables and inverse matrices, shared by every engine of the process.
struct SplineTables {
    float* samples = nullptr;           // kTables x kSamples
    float* inverse[kMaxBand + 1] = {};  // inverse[m]: m x m, row major
    int openCount = 0;
};
SplineTables g_tables;

void RaiseSpline(RwInt32 code) { RwErrorRaise(rwID_SPLINEPLUGIN, code); }

// Within a group the first table belongs to the last of the four points. At t = 0 tables 0 to 3
// give 0, 1/6, 4/6 and 1/6, which add up to 1. The derivatives are taken along one segment, not
// along the whole path.
float TableValue(int table, float t) {
    const float u = 1.0f - t;
    switch (table) {
    case 0: return t * t * t / 6.0f;
    case 1: return (-3.0f * t * t * t + 3.0f * t * t + 3.0f * t + 1.0f) / 6.0f;
    case 2: return (3.0f * t * t * t - 6.0f * t * t + 4.0f) / 6.0f;
    case 3: return u * u * u / 6.0f;
    case 4: return t * t / 2.0f;
    case 5: return (-3.0f * t * t + 2.0f * t + 1.0f) / 2.0f;
    case 6: return (3.0f * t * t - 4.0f * t) / 2.0f;
    case 7: return -(u * u) / 2.0f;
    case 8: return t;
    case 9: return 1.0f - 3.0f * t;
    case 10: return 3.0f * t - 2.0f;
    default: return u;
    }
}

// The inverse of the m x m matrix (1/6) tridiagonal(1, 4, 1) whose first row is
// (4, 2, 0, ...) / 6 and last row (..., 0, 2, 4) / 6, in closed form.
float* BuildInverse(int m) {
    float* M = static_cast<float*>(RwMalloc(sizeof(float) * m * m, kMatrixHint));
    if (!M) return nullptr;
    double a[kMaxBand + 1], b[kMaxBand + 1];
    a[0] = 1;
    a[1] = 4;
    b[0] = 1;
    b[1] = 2;
    // Both sequences follow x[k] = 4 x[k-1] - x[k-2], giving a = 1, 4, 15, 56 and b = 1, 2, 7, 26.
    // Doubles keep rounding out of the floats stored at the end.
    for (int k = 2; k <= kMaxBand; ++k) {
        a[k] = 4 * a[k - 1] - a[k - 2];
        b[k] = 4 * b[k - 1] - b[k - 2];
    }
    // Negating every second b makes the signs of the inverse alternate, and s changes with the
    // parity of m so that the diagonal stays positive. For m = 4, b becomes -1, 2, -7, 26 and D is
    // 15, so the first column is 26/15, -7/15, 2/15, -1/15.
    for (int k = m - 2; k >= 0; k -= 2)
        b[k] = -b[k];
    const double D = a[m - 2];
    const double s = (m & 1) ? 2.0 : -2.0;
    for (int r = 0; r < m; ++r) {
        M[r * m] = static_cast<float>(b[m - 1 - r] / D);
        for (int c = 1; c <= r; ++c)
            M[r * m + c] = static_cast<float>(s * b[c] * b[m - 1 - r] / D);
    }
    // The loop's formula gives twice the right value in this corner (52/15 for m = 4), so it is
    // replaced by its mirror, M[0].
    M[(m - 1) * m + (m - 1)] = M[0];
    // The matrix is unchanged by a half turn, and so is its inverse. Each entry above the diagonal
    // is copied from one below it, which must therefore be filled first.
    for (int r = 0; r < m; ++r)
        for (int c = r + 1; c < m; ++c)
            M[r * m + c] = M[(m - 1 - r) * m + (m - 1 - c)];
    return M;
}

// Also copes with a half-built set, and nulls the pointers so that a later open can start afresh.
void FreeTables() {
    for (float*& M : g_tables.inverse) {
        if (M) RwFree(M);
        M = nullptr;
    }
    if (g_tables.samples) RwFree(g_tables.samples);
    g_tables.samples = nullptr;
}

void* SplineOpen(void* object, RwInt32, RwInt32) {
    // Only the first open builds the tables; later ones just count themselves in.
    if (g_tables.openCount++ > 0) return object;
    g_tables.samples = static_cast<float*>(RwMalloc(sizeof(float) * kTables * kSamples, kTableHint));
    bool ok = g_tables.samples != nullptr;
    if (!ok) RaiseSpline(rwERRORNOMEMORY);
    for (int table = 0; ok && table < kTables; ++table)
        for (int i = 0; i < kSamples; ++i)
            g_tables.samples[table * kSamples + i] = TableValue(table, static_cast<float>(i) / 256.0f);
    for (int m = kMinBand; ok && m <= kMaxBand; ++m) {
        g_tables.inverse[m] = BuildInverse(m);
        ok = g_tables.inverse[m] != nullptr;
    }
    if (ok) return object;
    FreeTables();
    // This open was already counted at the top, so the count goes back to 0 and the next open
    // tries to build again.
    g_tables.openCount = 0;
    RaiseSpline(3);
    return nullptr;
}

void* SplineClose(void* object, RwInt32, RwInt32) {
    // The last close frees the tables. The test for a positive count keeps a surplus close from
    // driving it below zero.
    if (g_tables.openCount > 0 && --g_tables.openCount == 0) FreeTables();
    return object;
}

RwV3d Scaled(const RwV3d& v, float s) { return RwV3d{v.x * s, v.y * s, v.z * s}; }

void AddScaled(RwV3d* sum, const RwV3d& v, double s) {
    sum->x += static_cast<float>(v.x * s);
    sum->y += static_cast<float>(v.y * s);
    sum->z += static_cast<float>(v.z * s);
}

// Internal points 1..n of an open spline; points 0 and n + 1 mirror their neighbours'
// neighbours so that the curve starts and ends at the first and last given points.
bool BuildOpen(RwV3d* internal, const RwV3d* given, int n) {
    const int m = n < kMaxBand ? n : kMaxBand;
    // Fewer than four points are refused, and so is a call made while the tables are not built.
    if (m < kMinBand || !g_tables.inverse[m]) {
        RaiseSpline(rwERRORNULLARG);
        return false;
    }
    const float* M = g_tables.inverse[m];
    const int half = m / 2;
    // Up to ten points are solved exactly, with row i of the matrix of their own size. Longer
    // paths use a window of ten points, since the weights shrink almost fourfold with each step
    // away. With n = 20, point 2 uses row 2 on points 0 to 9, point 12 uses row 5 on points 7 to
    // 16, and point 18 uses row 8 on points 10 to 19.
    for (int i = 0; i < n; ++i) {
        int row, start;
        if (i < half) {
            row = i;
            start = 0;
        } else if (i < n - half) {
            row = half;
            start = i - half;
        } else {
            row = m - n + i;
            start = n - m;
        }
        RwV3d sum{0, 0, 0};
        for (int j = 0; j < m; ++j)
            AddScaled(&sum, given[start + j], M[row * m + j]);
        internal[i + 1] = sum;
    }
    // With this mirror the blend at the start, (1, 4, 1)/6, becomes (4, 2)/6 on points 1 and 2,
    // which is the first row of the matrix that BuildInverse inverts.
    internal[0] = internal[2];
    internal[n + 1] = internal[n - 1];
    return true;
}

// Internal points of a closed spline from the cyclic inverse of (1/6)(1, 4, 1).
bool BuildClosed(RwV3d* internal, const RwV3d* given, int n) {
    if (n < 3) {
        RaiseSpline(rwERRORNULLARG);
        return false;
    }
    const int m = n < kMaxBand ? n : kMaxBand;
    const int h = m / 2;
    double a[kMaxBand + 2], c[kMaxBand + 2];
    const bool even = (m & 1) == 0;
    a[0] = 1;
    a[1] = even ? 4 : 3;
    c[0] = 1;
    c[1] = even ? 2 : 5;
    for (int k = 2; k <= h + 1; ++k) {
        a[k] = 4 * a[k - 1] - a[k - 2];
        c[k] = 4 * c[k - 1] - c[k - 2];
    }
    // The weights depend only on the distance between points. For n = 3 a point takes 5/3 of
    // itself and -1/3 of each neighbour; for n = 4 it takes 7/4 of itself, -2/4 of each neighbour
    // and 1/4 of the opposite point.
    const double scale = 1.0 / (even ? a[h - 1] : a[h]);
    for (int k = h - 1; k >= 0; k -= 2)
        c[k] = -c[k];
    // With an even m the point h steps ahead is also h steps behind when m equals n, so the
    // backward loop stops one short and doesn't count it twice.
    const int back = (m + 1) / 2 - 1;
    for (int i = 0; i < n; ++i) {
        RwV3d sum{0, 0, 0};
        AddScaled(&sum, given[i], c[h] * scale);
        for (int k = 1; k <= h; ++k)
            AddScaled(&sum, given[(i + k) % n], c[h - k] * scale);
        // The remainder of a negative number is negative in C++, hence the added n: with n = 5, i
        // = 0 and k = 1 the index is 4.
        for (int k = 1; k <= back; ++k)
            AddScaled(&sum, given[((i - k) % n + n) % n], c[h - k] * scale);
        internal[i + 1] = sum;
    }
    // The points repeated past both ends let the evaluation read four in a row without wrapping
    // its index.
    internal[0] = internal[n];
    internal[n + 1] = internal[1];
    internal[n + 2] = internal[2];
    return true;
}

// The weight of table `table` at a sample, interpolated toward the next by the fraction.
float Weight(int table, int sample, float fraction) {
    // sample must lie in 0 to 255, because the entry after it is read too.
    const float* t = g_tables.samples + table * kSamples;
    return t[sample] + (t[sample + 1] - t[sample]) * fraction;
}

// first is 0, 4 or 8 and selects position, first or second derivative. The tables run against the
// points: p[0] takes the highest of the four.
RwV3d Blend(const RwV3d* p, int first, int sample, float fraction) {
    RwV3d r = Scaled(p[0], Weight(first + 3, sample, fraction));
    RwV3d add = Scaled(p[1], Weight(first + 2, sample, fraction));
    RwV3dAdd(&r, &r, &add);
    add = Scaled(p[2], Weight(first + 1, sample, fraction));
    RwV3dAdd(&r, &r, &add);
    add = Scaled(p[3], Weight(first, sample, fraction));
    RwV3dAdd(&r, &r, &add);
    return r;
}

bool IsZero(const RwV3d& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Normalises v in place; a zero vector becomes `fallback`. Returns the length before.
float NormalOr(RwV3d* v, const RwV3d& fallback) {
    if (IsZero(*v)) {
        *v = fallback;
        return 0.0f;
    }
    return RwV3dNormalize(v, v);
}

}  // namespace

// Asks for no room in the engine, as the tables live in g_tables.
RwBool RwSplinePluginAttach(void) { return RwEngineRegisterPlugin(0, rwID_SPLINEPLUGIN, SplineOpen, SplineClose) >= 0; }

RwSpline* RwSplineCreate(RwInt32 numCtrlPoints, RwInt32 kind, const RwV3d* ctrlPoints) {
    if (kind != rwSPLINETYPEOPENLOOPBSPLINE && kind != rwSPLINETYPECLOSEDLOOPBSPLINE) {
        RaiseSpline(1);
        return nullptr;
    }
    if (!ctrlPoints || numCtrlPoints < 0 || numCtrlPoints > static_cast<RwInt32>(kMaxStreamPoints)) {
        RaiseSpline(rwERRORNULLARG);
        return nullptr;
    }
    const int n = numCtrlPoints;
    const int internalCount = n + (kind == rwSPLINETYPEOPENLOOPBSPLINE ? 2 : 3);
    // An open spline of 5 points needs 7 internal points and 5 copies, 12 vectors behind the
    // header.
    const size_t bytes = sizeof(RwSpline) + sizeof(RwV3d) * (static_cast<size_t>(internalCount) + n);
    RwSpline* spline = static_cast<RwSpline*>(RwMalloc(bytes, kSplineHint));
    if (!spline) {
        RaiseSpline(rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(spline, 0, sizeof(RwSpline));
    rwObjectInitialize(&spline->object, rwSPLINETYPE, 0);
    spline->numCtrlPoints = internalCount;
    spline->kind = kind;
    spline->internalPoints = reinterpret_cast<RwV3d*>(spline + 1);
    spline->ctrlPoints = spline->internalPoints + internalCount;
    const bool built = kind == rwSPLINETYPEOPENLOOPBSPLINE ? BuildOpen(spline->internalPoints, ctrlPoints, n)
                                                           : BuildClosed(spline->internalPoints, ctrlPoints, n);
    // Counts too small for the kind are caught by the builders, after the allocation, so the block
    // has to be freed here.
    if (!built) {
        RwFree(spline);
        return nullptr;
    }
    std::memcpy(spline->ctrlPoints, ctrlPoints, sizeof(RwV3d) * n);
    return spline;
}

RwBool RwSplineDestroy(RwSpline* spline) {
    if (!spline) return FALSE;
    if (spline->reserved) RwFree(spline->reserved);
    // The point arrays lie in this same block and must not be freed on their own.
    RwFree(spline);
    return TRUE;
}

RwSpline* RwSplineStreamRead(RwStream* stream) {
    char name[32];
    RwUInt32 header[2];
    // The payload starts with 32 name bytes, then the point count and the kind, then the points.
    if (RwStreamRead(stream, name, sizeof(name)) != sizeof(name) ||
        !RwStreamReadInt32(stream, header, sizeof(header))) {
        RaiseSpline(rwERRORREAD);
        return nullptr;
    }
    const RwUInt32 n = header[0];
    if (n > kMaxStreamPoints) {
        RaiseSpline(rwERRORREAD);
        return nullptr;
    }
    // Room for at least one point is requested, so null here can only mean a lack of memory. A
    // count of 0 goes on to RwSplineCreate, which refuses it.
    RwV3d* points =
        static_cast<RwV3d*>(RwMalloc(sizeof(RwV3d) * (n ? n : 1), rwID_SPLINEPLUGIN | rwMEMHINTDURFUNCTION));
    if (!points) {
        RaiseSpline(rwERRORNOMEMORY);
        return nullptr;
    }
    RwSpline* spline = nullptr;
    if (n == 0 || RwStreamReadReal(stream, reinterpret_cast<RwReal*>(points), static_cast<RwUInt32>(sizeof(RwV3d) * n)))
        spline = RwSplineCreate(static_cast<RwInt32>(n), static_cast<RwInt32>(header[1]), points);
    else
        RaiseSpline(rwERRORREAD);
    RwFree(points);
    if (spline) std::memcpy(spline->name, name, sizeof(name));
    return spline;
}

RwInt32 RwSplineGetNumControlPoints(const RwSpline* spline) {
    switch (spline->kind) {
    case rwSPLINETYPEOPENLOOPBSPLINE: return spline->numCtrlPoints - 2;
    case rwSPLINETYPECLOSEDLOOPBSPLINE: return spline->numCtrlPoints - 3;
    default: RaiseSpline(1); return 0;
    }
}

RwV3d* RwSplineGetControlPoint(const RwSpline* spline, RwInt32 index, RwV3d* point) {
    // An unknown kind yields a count of 0, so every index is refused for it.
    if (index < 0 || index >= RwSplineGetNumControlPoints(spline)) {
        RaiseSpline(rwERRORBADENUM);
        return nullptr;
    }
    *point = spline->ctrlPoints[index];
    return point;
}

RwReal RwSplineEvaluateMatrix(const RwSpline* spline, RwInt32 mode, RwReal t, const RwV3d* up, RwMatrix* matrix) {
    if (mode != rwSPLINEPATHSMOOTH && mode != rwSPLINEPATHNICEENDS) {
        RaiseSpline(1);
        return -1.0f;
    }
    // NaN becomes 0 and a negative t counts as positive. A closed spline wraps, so 1.25 becomes
    // 0.25, but exactly 1 is kept and means the end.
    t = std::isnan(t) ? 0.0f : std::fabs(t);
    if (spline->kind == rwSPLINETYPECLOSEDLOOPBSPLINE) {
        if (t > 1.0f) t -= std::floor(t);
    } else if (t > 1.0f) {
        // An open spline ends at 1: past it there are no segments to read.
        t = 1.0f;
    }
    // Two parabolas that meet at 0.5: 0.25 becomes 0.125 and 0.75 becomes 0.875.
    if (mode == rwSPLINEPATHNICEENDS) t = t <= 0.5f ? 2.0f * t * t : 4.0f * t - 2.0f * t * t - 1.0f;

    // That is n - 1 segments for an open spline of n points and n for a closed one.
    const int segments = spline->numCtrlPoints - 3;
    int segment, sample;
    float fraction;
    // The end is reached as sample 255 with a fraction of 1, so that neither the segment nor the
    // table index runs past its last entry.
    if (t == 1.0f) {
        segment = segments - 1;
        sample = 255;
        fraction = 1.0f;
    } else {
        // With 4 segments and t = 0.6, f is 2.4: segment 2, sample 102 and a fraction of about
        // 0.4.
        const float f = static_cast<float>(segments) * t;
        segment = static_cast<int>(f);
        const float g = (f - static_cast<float>(segment)) * 256.0f;
        sample = static_cast<int>(g);
        fraction = g - static_cast<float>(sample);
        if (segment >= segments) {
            // Rounding brought a parameter just below 1 onto the end: that is the end.
            segment = segments - 1;
            sample = 255;
            fraction = 1.0f;
        }
    }
    const RwV3d* P = spline->internalPoints + segment;
    const RwV3d position = Blend(P, 0, sample, fraction);
    RwV3d tangent = Blend(P, 4, sample, fraction);
    const RwV3d second = Blend(P, 8, sample, fraction);

    RwV3d at;
    if (IsZero(tangent))
        at = RwV3d{0, 0, 1};
    else
        RwV3dNormalizeFast(&at, &tangent);
    RwV3d bend;
    RwV3dCrossProduct(&bend, &second, &at);
    // The length before normalising is the return value, so it must be taken here. Where the curve
    // doesn't bend it is 0 and the direction becomes the y axis.
    const float curvature = NormalOr(&bend, RwV3d{0, 1, 0});

    RwV3d upDir;
    if (up) {
        upDir = *up;
        if (IsZero(upDir))
            upDir = RwV3d{0, 1, 0};
        else
            RwV3dNormalizeFast(&upDir, &upDir);
    } else {
        upDir = bend;
    }
    RwV3d right;
    RwV3dCrossProduct(&right, &upDir, &at);
    // An up direction parallel to at gives a zero product, and the x axis stands in.
    NormalOr(&right, RwV3d{1, 0, 0});
    // A given up direction may lean along the path, so it is rebuilt at right angles to at and
    // right. Without one, upDir comes from a cross product with at and needs no correction, unless
    // the fallback was used.
    if (up) {
        RwV3dCrossProduct(&upDir, &at, &right);
        NormalOr(&upDir, RwV3d{0, 1, 0});
    }
    matrix->right = right;
    matrix->up = upDir;
    matrix->at = at;
    matrix->pos = position;
    RwMatrixOptimize(matrix, nullptr);
    return curvature;
}

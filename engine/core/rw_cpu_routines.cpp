/*
 * Detects processor features, sets the floating-point mode and installs the vector transform and
 * matrix multiply routines that suit the processor. Detection fills a feature record, the end of
 * engine start uses it to change the mode and choose the routines, and device stop uses the same
 * record to undo the mode changes. The x87 control word saved at start is kept in file-level state
 * until then. Transforms come in SSE, SSE2 and x87 sets with the same signatures, so one set can
 * replace another; the matrix multiply is built from the x87 transform.
 */
#include "engine/core/rw_cpu_routines.h"

#include <cstring>

#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "platform/cpu/cpu.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#define RW_HAVE_SSE 1
#else
#define RW_HAVE_SSE 0
#endif

namespace {

uint16_t g_savedControlWord = 0;
// Tells a saved control word of zero apart from one that was never saved.
bool g_controlWordSaved = false;

// Returns zero when the processor cannot be identified, so each feature bit taken from it then
// reads as absent.
uint32_t Leaf1Edx() {
    if (!CpuIdentifyAvailable()) return 0;
    CpuIdRegisters r{};
    CpuIdentify(1, &r);
    return r.edx;
}

#if RW_HAVE_SSE
// A matrix held in registers, so that a batch loads it once and then works from this copy.
struct Rows {
    __m128 right, up, at, pos;
};

// The fourth lane of each row holds the flag or a pad word; it is replaced by the third
// so that those bits never enter the arithmetic.
inline Rows LoadRows(const RwMatrix* m) {
    const float* f = &m->right.x;
    Rows r;
    // The aligned load faults on an address that is not a multiple of 16, so other matrices take
    // the unaligned path.
    if ((reinterpret_cast<uintptr_t>(m) & 15) == 0) {
        r.right = _mm_load_ps(f);
        r.up = _mm_load_ps(f + 4);
        r.at = _mm_load_ps(f + 8);
        r.pos = _mm_load_ps(f + 12);
    } else {
        r.right = _mm_loadu_ps(f);
        r.up = _mm_loadu_ps(f + 4);
        r.at = _mm_loadu_ps(f + 8);
        r.pos = _mm_loadu_ps(f + 12);
    }
    r.right = _mm_shuffle_ps(r.right, r.right, _MM_SHUFFLE(2, 2, 1, 0));
    r.up = _mm_shuffle_ps(r.up, r.up, _MM_SHUFFLE(2, 2, 1, 0));
    r.at = _mm_shuffle_ps(r.at, r.at, _MM_SHUFFLE(2, 2, 1, 0));
    r.pos = _mm_shuffle_ps(r.pos, r.pos, _MM_SHUFFLE(2, 2, 1, 0));
    return r;
}

// Computes x * right + y * up + z * at. The input is read as three separate floats because a
// four-float load would run past the end of an RwV3d.
inline __m128 Direction(const Rows& r, const RwV3d* in) {
    const __m128 x = _mm_set1_ps(in->x);
    const __m128 y = _mm_set1_ps(in->y);
    const __m128 z = _mm_set1_ps(in->z);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r.right), _mm_mul_ps(y, r.up)), _mm_mul_ps(z, r.at));
}

// Adds the translation row: with identity axes and pos (10, 0, 0), the point (1, 2, 3) becomes
// (11, 2, 3), while Direction leaves it at (1, 2, 3).
inline __m128 Point(const Rows& r, const RwV3d* in) { return _mm_add_ps(Direction(r, in), r.pos); }

// Writes exactly 12 bytes, eight for x and y and four for z, so the next element of an array is
// not touched. The movehl brings the third lane down to the first, where the scalar store takes
// it.
inline void StorePair(RwV3d* out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

inline void StoreScalars(RwV3d* out, __m128 v) {
    _mm_store_ss(&out->x, v);
    _mm_store_ss(&out->y, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}
#endif

}  // namespace

uint32_t RwCpuHasMMX() { return (Leaf1Edx() >> 23) & 1; }

uint32_t RwCpuHasSSE() {
    const uint32_t edx = Leaf1Edx();
    // Either bit is enough, so a processor that reports only SSE2 still counts as having SSE.
    return ((edx >> 25) | (edx >> 26)) & 1;
}

uint32_t RwCpuHasSSE2() { return (Leaf1Edx() >> 26) & 1; }

uint32_t RwCpuHas3DNow() {
    if (!CpuIdentifyAvailable()) return 0;
    CpuIdRegisters r{};
    CpuIdentify(0x80000000u, &r);
    // The first extended query returns the highest extended leaf, and the feature leaf may be
    // asked for only if it lies within that limit.
    if (r.eax <= 0x80000000u) return 0;
    CpuIdentify(0x80000001u, &r);
    return (r.edx >> 31) & 1;
}

// The word must be saved before the mode is forced, or the restore would bring back the engine's
// own setting.
void RwFpuSetSinglePrecision() {
    g_savedControlWord = FpuGetControlWord();
    g_controlWordSaved = true;
    RwFpuForceSinglePrecision();
}

// Does nothing until a word has been saved. The saved word is kept, so calling this again sets it
// again.
void RwFpuRestoreControlWord() {
    if (g_controlWordSaved) FpuSetControlWord(g_savedControlWord);
}

void RwFpuForceSinglePrecision() {
    const uint16_t cw = FpuGetControlWord();
    // The precision field is cleared before the new value goes in, since an OR alone cannot turn
    // off bits that are already set.
    FpuSetControlWord(
        static_cast<uint16_t>((cw & ~FPU_CW_PRECISION_MASK) | FPU_CW_PRECISION_SINGLE | FPU_CW_EXCEPTION_MASKS));
}

#if RW_HAVE_SSE
RwV3d* RwV3dTransformPointSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    StorePair(out, Point(LoadRows(m), in));
    return out;
}

RwV3d* RwV3dTransformPointsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    // An empty or negative count returns before the matrix is read.
    if (count < 1) return out;
    const Rows r = LoadRows(m);
    for (int32_t i = 0; i < count; ++i)
        StorePair(out + i, Point(r, in + i));
    return out;
}

RwV3d* RwV3dTransformVectorSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    StorePair(out, Direction(LoadRows(m), in));
    return out;
}

RwV3d* RwV3dTransformVectorsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    if (count < 1) return out;
    const Rows r = LoadRows(m);
    for (int32_t i = 0; i < count; ++i)
        StorePair(out + i, Direction(r, in + i));
    return out;
}

RwV3d* RwV3dTransformPointSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    StoreScalars(out, Point(LoadRows(m), in));
    return out;
}

RwV3d* RwV3dTransformPointsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    if (count < 1) return out;
    const Rows r = LoadRows(m);
    for (int32_t i = 0; i < count; ++i)
        StoreScalars(out + i, Point(r, in + i));
    return out;
}

RwV3d* RwV3dTransformVectorSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    StoreScalars(out, Direction(LoadRows(m), in));
    return out;
}

RwV3d* RwV3dTransformVectorsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    if (count < 1) return out;
    const Rows r = LoadRows(m);
    for (int32_t i = 0; i < count; ++i)
        StoreScalars(out + i, Direction(r, in + i));
    return out;
}
#else
// Without the four-lane unit the SSE entry points compute as the portable routines do.
RwV3d* RwV3dTransformPointSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    // These fallbacks keep the SSE names defined in every build, so the run-time choice in
    // RwCpuFinalizeStart needs no build condition of its own.
    return RwV3dTransformPointPortable(out, in, m);
}
RwV3d* RwV3dTransformPointsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    return RwV3dTransformPointsPortable(out, in, count, m);
}
RwV3d* RwV3dTransformVectorSSE(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    return RwV3dTransformVectorPortable(out, in, m);
}
RwV3d* RwV3dTransformVectorsSSE(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    return RwV3dTransformVectorsPortable(out, in, count, m);
}
RwV3d* RwV3dTransformPointSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    return RwV3dTransformPointPortable(out, in, m);
}
RwV3d* RwV3dTransformPointsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    return RwV3dTransformPointsPortable(out, in, count, m);
}
RwV3d* RwV3dTransformVectorSSE2(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    return RwV3dTransformVectorPortable(out, in, m);
}
RwV3d* RwV3dTransformVectorsSSE2(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    return RwV3dTransformVectorsPortable(out, in, count, m);
}
#endif

// The x87 routines keep their sums in extended registers (long double is the x87 format on
// x86) and round once when storing, as the register-stack code does.
namespace {
typedef long double X87;

inline void X87Transform(RwV3d* out, const RwV3d* in, const RwMatrix* m, bool point) {
    // The inputs are copied before anything is stored, so out may be the same vector as in.
    const X87 x = in->x, y = in->y, z = in->z;
    X87 ox = x * m->right.x + y * m->up.x + z * m->at.x;
    X87 oy = x * m->right.y + y * m->up.y + z * m->at.y;
    X87 oz = x * m->right.z + y * m->up.z + z * m->at.z;
    if (point) {
        ox += m->pos.x;
        oy += m->pos.y;
        oz += m->pos.z;
    }
    out->x = static_cast<float>(ox);
    out->y = static_cast<float>(oy);
    out->z = static_cast<float>(oz);
}
}  // namespace

RwV3d* RwV3dTransformPointX87(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    X87Transform(out, in, m, true);
    return out;
}

RwV3d* RwV3dTransformPointsX87(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    for (int32_t i = 0; i < count; ++i)
        X87Transform(out + i, in + i, m, true);
    return out;
}

RwV3d* RwV3dTransformVectorX87(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    X87Transform(out, in, m, false);
    return out;
}

RwV3d* RwV3dTransformVectorsX87(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    for (int32_t i = 0; i < count; ++i)
        X87Transform(out + i, in + i, m, false);
    return out;
}

// Transforms each row of a by b: the three axes as directions, and pos as a point so that it also
// picks up b's translation. With a's pos (1, 0, 0), b's right (0, 1, 0) and b's pos (5, 0, 0), the
// result's pos is (5, 1, 0). dst may be a, since each row is read before it is overwritten, but
// not b, whose rows are read again for every row.
RwMatrix* RwMatrixMultiplyX87(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b) {
    X87Transform(&dst->right, &a->right, b, false);
    X87Transform(&dst->up, &a->up, b, false);
    X87Transform(&dst->at, &a->at, b, false);
    X87Transform(&dst->pos, &a->pos, b, true);
    return dst;
}

void RwCpuFeaturesDetect(RwCpuFeatures* f) {
    f->mmx = RwCpuHasMMX();
    f->sse = RwCpuHasSSE();
    f->sse2 = RwCpuHasSSE2();
    f->threeDNow = RwCpuHas3DNow();
}

void RwCpuFinalizeStart(const RwCpuFeatures* f) {
    RwFpuSetSinglePrecision();
    // The SSE status register is touched only when the processor has SSE, because the instructions
    // that access it do not exist otherwise.
    if (f->sse) SseSetControlStatus(SseGetControlStatus() | SSE_CSR_FLUSH_TO_ZERO);
    RwMatrixSetMultiplyFunction(RwMatrixMultiplyX87);
    // The SSE2 set is chosen only without 3DNow!; a processor with SSE, SSE2 and 3DNow! gets the
    // SSE set, and one with no SSE gets the x87 set.
    if (f->sse && f->sse2 && !f->threeDNow) {
        RwV3dSetTransformFunctions(RwV3dTransformPointSSE2, RwV3dTransformPointsSSE2, RwV3dTransformVectorSSE2,
                                   RwV3dTransformVectorsSSE2);
    } else if (f->sse) {
        RwV3dSetTransformFunctions(RwV3dTransformPointSSE, RwV3dTransformPointsSSE, RwV3dTransformVectorSSE,
                                   RwV3dTransformVectorsSSE);
    } else {
        RwV3dSetTransformFunctions(RwV3dTransformPointX87, RwV3dTransformPointsX87, RwV3dTransformVectorX87,
                                   RwV3dTransformVectorsX87);
    }
}

// Expects the same flags that start was given, so that flush to zero is turned off exactly where
// it was turned on.
void RwCpuDeviceStop(const RwCpuFeatures* f) {
    RwFpuRestoreControlWord();
    if (f->sse) SseSetControlStatus(SseGetControlStatus() & ~SSE_CSR_FLUSH_TO_ZERO);
}

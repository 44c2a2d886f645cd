/*
 * Builds, combines, classifies, inverts and streams 4 by 3 matrices whose flag word records what
 * is known of their contents. The module open has to run first, because the pool, the multiply
 * routine, the identity mask and the default tolerance live in the engine instance at the offset
 * it stores. The combine operations either edit the rows directly or join a second transform
 * through the installed multiply. The flags then steer later calls: the identity bit replaces a
 * multiply by a copy, and the orthonormal bits replace a full inversion by a transpose, so a stale
 * flag gives wrong results without raising an error.
 */
#include "engine/core/rw_matrix.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_math_local.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"

namespace {

int32_t g_matrixModuleOffset = -1;
int32_t g_matrixModuleOpenCount = 0;

inline RwMatrixGlobals* MatrixGlobals() {
    return static_cast<RwMatrixGlobals*>(rwEngineGetModuleGlobals(g_matrixModuleOffset));
}

// Goes by the flag alone and does not look at the values, so a matrix edited by hand needs
// RwMatrixUpdate first, or the shortcuts ignore the edit.
inline bool IsIdentity(const RwMatrix* m) { return (m->flags & MatrixGlobals()->identityMask) != 0; }

// The type is unsigned, so one upper bound covers the range: 0 to 2 pass, while 3 raises an error
// and the combine operations return null with the matrix untouched.
inline bool ValidCombine(RwOpCombineType combine) {
    if (combine <= rwCOMBINEPOST) return true;
    // "Invalid combination type"
    RwErrorRaise(rwERROROWNERENGINE, rwERRORBADENUM);
    return false;
}

inline void NormalizeInPlace(RwV3d* v) {
    const float inv = RwInvSqrt(RwV3dDotProduct(v, v));
    *v = RwV3d{v->x * inv, v->y * inv, v->z * inv};
}

inline bool IsZero(const RwV3d& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Writes the product of a and b through the installed routine into dst's axes and position.
inline void Product(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b) {
    // The routine writes to a copy, so dst may also be an operand, and anything it does to the
    // flag or pad words is dropped. Callers set dst's flags afterwards.
    RwMatrix tmp = *dst;
    MatrixGlobals()->multiply(&tmp, a, b);
    dst->right = tmp.right;
    dst->up = tmp.up;
    dst->at = tmp.at;
    dst->pos = tmp.pos;
}

}  // namespace

RwMatrix* RwMatrixCreate() {
    RwMatrix* m = static_cast<RwMatrix*>(rwFreeListAlloc(MatrixGlobals()->pool, 0x3000D));
    if (!m) return nullptr;
    // The entry is cleared first because RwMatrixSetIdentity ors its bits into the flag word and
    // would keep whatever the memory held.
    std::memset(m, 0, sizeof(*m));
    RwMatrixSetIdentity(m);
    return m;
}

bool RwMatrixDestroy(RwMatrix* m) {
    rwFreeListFree(MatrixGlobals()->pool, m);
    return true;
}

void RwMatrixSetIdentity(RwMatrix* m) {
    m->right = RwV3d{1.0f, 0.0f, 0.0f};
    m->up = RwV3d{0.0f, 1.0f, 0.0f};
    m->at = RwV3d{0.0f, 0.0f, 1.0f};
    m->pos = RwV3d{0.0f, 0.0f, 0.0f};
    m->flags |= rwMATRIXTYPEORTHONORMAL | rwMATRIXIDENTITY;
}

RwMatrix* RwMatrixMultiplyPortable(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b) {
    const RwV3d* rows[4] = {&a->right, &a->up, &a->at, &a->pos};
    RwV3d* out[4] = {&dst->right, &dst->up, &dst->at, &dst->pos};
    for (int i = 0; i < 4; ++i) {
        // The row is copied before its output is written, so dst may be a. It may not be b, whose
        // axes are read again for the later rows.
        const RwV3d s = *rows[i];
        RwV3d r{s.x * b->right.x + s.y * b->up.x + s.z * b->at.x, s.x * b->right.y + s.y * b->up.y + s.z * b->at.y,
                s.x * b->right.z + s.y * b->up.z + s.z * b->at.z};
        // Only the position row picks up b's translation; the three axes are directions and are
        // just turned and scaled.
        if (i == 3) r = RwV3d{r.x + b->pos.x, r.y + b->pos.y, r.z + b->pos.z};
        *out[i] = r;
    }
    return dst;
}

bool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunc fn) {
    MatrixGlobals()->multiply = fn ? fn : RwMatrixMultiplyPortable;
    return true;
}

RwMatrixMultiplyFunc RwMatrixGetMultiplyFunction() { return MatrixGlobals()->multiply; }

RwMatrix* RwMatrixMultiply(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b) {
    // An identity operand is skipped by copying the other one whole, so dst's flag word, owner
    // bits included, is replaced too.
    if (IsIdentity(a)) {
        *dst = *b;
    } else if (IsIdentity(b)) {
        *dst = *a;
    } else {
        MatrixGlobals()->multiply(dst, a, b);
        // A bit survives only if both operands have it: orthonormal (3) with normal (1) leaves 1.
        dst->flags = a->flags & b->flags;
    }
    return dst;
}

// Triple product of the axes; the position plays no part. It is negative for mirrored axes and
// zero when they lie in one plane.
float RwMatrixDeterminant(const RwMatrix* m) {
    RwV3d c;
    RwV3dCrossProduct(&c, &m->up, &m->at);
    return RwV3dDotProduct(&m->right, &c);
}

// Compares squared lengths with 1, which avoids square roots. One axis of length 1.02 gives
// (1.0404 - 1) squared, about 0.0016, and passes the default 0.01.
float RwMatrixNormalError(const RwMatrix* m) {
    const float r = RwV3dDotProduct(&m->right, &m->right) - 1.0f;
    const float u = RwV3dDotProduct(&m->up, &m->up) - 1.0f;
    const float a = RwV3dDotProduct(&m->at, &m->at) - 1.0f;
    return r * r + u * u + a * a;
}

// The dot products are not divided by the lengths, so scale counts: axes of length 10 give 10000
// times the error of unit axes at the same angles.
float RwMatrixOrthogonalError(const RwMatrix* m) {
    const float au = RwV3dDotProduct(&m->at, &m->up);
    const float ar = RwV3dDotProduct(&m->at, &m->right);
    const float ur = RwV3dDotProduct(&m->up, &m->right);
    return au * au + ar * ar + ur * ur;
}

float RwMatrixIdentityError(const RwMatrix* m) {
    const float rx = m->right.x - 1.0f, uy = m->up.y - 1.0f, az = m->at.z - 1.0f;
    return rx * rx + m->right.y * m->right.y + m->right.z * m->right.z + m->up.x * m->up.x + uy * uy +
           m->up.z * m->up.z + m->at.x * m->at.x + m->at.y * m->at.y + az * az + RwV3dDotProduct(&m->pos, &m->pos);
}

RwMatrix* RwMatrixOptimize(RwMatrix* m, const RwMatrixTolerance* tol) {
    if (!tol) tol = &MatrixGlobals()->tolerance;
    const bool normal = RwMatrixNormalError(m) <= tol->normal;
    const bool orthogonal = RwMatrixOrthogonalError(m) <= tol->orthogonal;
    // A near miss is accepted: a lone shift of 0.05 gives an error of 0.0025, the matrix is marked
    // identity under the default tolerance, and later shortcuts then drop that shift.
    const bool identity = normal && orthogonal && RwMatrixIdentityError(m) <= tol->identity;
    uint32_t flags = m->flags & ~(rwMATRIXTYPEMASK | rwMATRIXIDENTITY);
    if (normal) flags |= rwMATRIXTYPENORMAL;
    if (orthogonal) flags |= rwMATRIXTYPEORTHOGONAL;
    if (identity) flags |= rwMATRIXIDENTITY;
    m->flags = flags;
    return m;
}

RwMatrix* RwMatrixOrthoNormalize(RwMatrix* dst, const RwMatrix* src) {
    RwV3d right = src->right, up = src->up, at = src->at;
    const RwV3d pos = src->pos;
    NormalizeInPlace(&right);
    NormalizeInPlace(&up);
    NormalizeInPlace(&at);

    // Keep one axis (K), use a second as a guide (G) and rebuild the third (T); the pair
    // closest to perpendicular survives.
    RwV3d *keep, *guide, *third;
    // With one axis zero there is no pair to choose; the other two define the frame and the
    // missing one is rebuilt from them.
    if (IsZero(right)) {
        keep = &up, guide = &at, third = &right;
    } else if (IsZero(up)) {
        keep = &at, guide = &right, third = &up;
    } else if (IsZero(at)) {
        keep = &right, guide = &up, third = &at;
    } else {
        // The axes have been normalised, so a smaller absolute dot product means closer to
        // perpendicular. With right (1,0,0), up (0.6,0.8,0) and at (0,0,1) the values are 0, 0 and
        // 0.6: at is kept, right guides, and up is rebuilt as (0,1,0).
        const float dAU = std::fabs(RwV3dDotProduct(&at, &up));
        const float dAR = std::fabs(RwV3dDotProduct(&at, &right));
        const float dUR = std::fabs(RwV3dDotProduct(&up, &right));
        if (dAR <= dAU) {
            if (dAR < dUR)
                keep = &at, guide = &right, third = &up;
            else
                keep = &right, guide = &up, third = &at;
        } else {
            if (dAU < dUR)
                keep = &up, guide = &at, third = &right;
            else
                keep = &right, guide = &up, third = &at;
        }
    }
    // Each choice above follows the cycle right, up, at, so this product gives a right-handed
    // frame, and a mirrored source loses its mirroring. The second product then squares the guide
    // against the kept axis.
    RwV3dCrossProduct(third, keep, guide);
    NormalizeInPlace(third);
    RwV3dCrossProduct(guide, third, keep);
    NormalizeInPlace(guide);

    dst->right = right;
    dst->up = up;
    dst->at = at;
    dst->pos = pos;
    // The other bits come from dst's own flag word, not from src.
    dst->flags = (dst->flags & ~rwMATRIXIDENTITY) | rwMATRIXTYPEORTHONORMAL;
    return dst;
}

RwMatrix* RwMatrixInvertGeneral(RwMatrix* dst, const RwMatrix* src) {
    const RwV3d r = src->right, u = src->up, a = src->at, p = src->pos;
    // First row of the adjugate, taken from the locals so that writing dst cannot disturb the
    // source values. The determinant reuses it, expanding along the x components of the three
    // axes.
    const RwV3d cRight{u.y * a.z - u.z * a.y, -(r.y * a.z - r.z * a.y), r.y * u.z - r.z * u.y};
    const float det = cRight.x * r.x + cRight.y * u.x + cRight.z * a.x;
    // A singular matrix yields its adjugate (both signed zeros count as singular, so the
    // result never fills with infinities).
    const float f = (det == 0.0f) ? 1.0f : 1.0f / det;
    const RwV3d cUp{-(u.x * a.z - u.z * a.x), r.x * a.z - r.z * a.x, -(r.x * u.z - r.z * u.x)};
    const RwV3d cAt{u.x * a.y - u.y * a.x, -(r.x * a.y - r.y * a.x), r.x * u.y - r.y * u.x};
    dst->right = RwV3d{cRight.x * f, cRight.y * f, cRight.z * f};
    dst->up = RwV3d{cUp.x * f, cUp.y * f, cUp.z * f};
    dst->at = RwV3d{cAt.x * f, cAt.y * f, cAt.z * f};
    const RwV3d& ir = dst->right;
    const RwV3d& iu = dst->up;
    const RwV3d& ia = dst->at;
    // The inverse has to carry the old position back to the origin, so this is the negated
    // position put through the new axes. With right (2,0,0), the other axes unit and position
    // (4,0,0), right becomes (0.5,0,0) and the position (-2,0,0).
    dst->pos = RwV3d{-(p.x * ir.x + p.y * iu.x + p.z * ia.x), -(p.x * ir.y + p.y * iu.y + p.z * ia.y),
                     -(p.x * ir.z + p.y * iu.z + p.z * ia.z)};
    dst->flags = 0;
    return dst;
}

RwMatrix* RwMatrixInvert(RwMatrix* dst, const RwMatrix* src) {
    if (IsIdentity(src)) {
        *dst = *src;
        return dst;
    }
    // Both type bits must be set, because the transpose is the inverse only for unit, mutually
    // perpendicular axes; with either one missing the general path runs.
    if ((src->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
        const RwV3d r = src->right, u = src->up, a = src->at, p = src->pos;
        dst->right = RwV3d{r.x, u.x, a.x};
        dst->up = RwV3d{r.y, u.y, a.y};
        dst->at = RwV3d{r.z, u.z, a.z};
        dst->pos = RwV3d{-RwV3dDotProduct(&p, &r), -RwV3dDotProduct(&p, &u), -RwV3dDotProduct(&p, &a)};
        // The whole word is replaced, so owner bits in dst are lost here, as in the general
        // inverse.
        dst->flags = rwMATRIXTYPEORTHONORMAL;
        return dst;
    }
    return RwMatrixInvertGeneral(dst, src);
}

RwMatrix* RwMatrixRotateOneMinusCosineSine(RwMatrix* m, const RwV3d* unitAxis, float oneMinusCosine, float sine,
                                           RwOpCombineType combine) {
    if (!ValidCombine(combine)) return nullptr;
    const float x = unitAxis->x, y = unitAxis->y, z = unitAxis->z;
    const float c = oneMinusCosine, s = sine;
    RwMatrix n;
    std::memset(&n, 0, sizeof(n));
    // For 90 degrees about z, c and s are both 1 and the rows come out as (0,1,0), (-1,0,0) and
    // (0,0,1). The axis length is not checked, yet the result is flagged orthonormal, so a
    // non-unit axis would make that flag false.
    n.right = RwV3d{1.0f - c * (1.0f - x * x), s * z + c * x * y, c * x * z - s * y};
    n.up = RwV3d{c * x * y - s * z, 1.0f - c * (1.0f - y * y), s * x + c * y * z};
    n.at = RwV3d{s * y + c * x * z, c * y * z - s * x, 1.0f - c * (1.0f - z * z)};
    n.flags = rwMATRIXTYPEORTHONORMAL;

    if (combine == rwCOMBINEREPLACE || IsIdentity(m)) {
        *m = n;
        return m;
    }
    const RwMatrix old = *m;
    if (combine == rwCOMBINEPRE)
        Product(m, &n, &old);
    else
        Product(m, &old, &n);
    m->flags = old.flags & n.flags;
    return m;
}

RwMatrix* RwMatrixRotate(RwMatrix* m, const RwV3d* axis, float degrees, RwOpCombineType combine) {
    if (!ValidCombine(combine)) return nullptr;
    RwV3d unit = *axis;
    // The routine called below needs a unit axis. 90 degrees become about 1.5708 radians, passed
    // on as 1 - cos = 1 and sin = 1.
    NormalizeInPlace(&unit);
    const float theta = degrees * 0.017453292f;
    return RwMatrixRotateOneMinusCosineSine(m, &unit, 1.0f - std::cos(theta), std::sin(theta), combine);
}

RwMatrix* RwMatrixScale(RwMatrix* m, const RwV3d* s, RwOpCombineType combine) {
    if (!ValidCombine(combine)) return nullptr;
    switch (combine) {
    case rwCOMBINEREPLACE:
        m->right = RwV3d{s->x, 0.0f, 0.0f};
        m->up = RwV3d{0.0f, s->y, 0.0f};
        m->at = RwV3d{0.0f, 0.0f, s->z};
        m->pos = RwV3d{0.0f, 0.0f, 0.0f};
        break;
    case rwCOMBINEPRE:
        // Scaling first stretches each axis row by its own factor and leaves the position alone.
        RwV3dScale(&m->right, &m->right, s->x);
        RwV3dScale(&m->up, &m->up, s->y);
        RwV3dScale(&m->at, &m->at, s->z);
        break;
    default: {
        // Scaling last acts on the output coordinates, so the position is scaled as well: (1,2,3)
        // by 2 becomes (2,4,6).
        RwV3d* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
        for (RwV3d* r : rows)
            *r = RwV3d{r->x * s->x, r->y * s->y, r->z * s->z};
        break;
    }
    }
    // Cleared even for a scale of 1; RwMatrixOptimize can set the type again from the contents.
    m->flags &= ~(rwMATRIXIDENTITY | rwMATRIXTYPEMASK);
    return m;
}

RwMatrix* RwMatrixTranslate(RwMatrix* m, const RwV3d* t, RwOpCombineType combine) {
    if (!ValidCombine(combine)) return nullptr;
    switch (combine) {
    case rwCOMBINEREPLACE:
        m->right = RwV3d{1.0f, 0.0f, 0.0f};
        m->up = RwV3d{0.0f, 1.0f, 0.0f};
        m->at = RwV3d{0.0f, 0.0f, 1.0f};
        m->pos = *t;
        m->flags = (m->flags | rwMATRIXTYPEORTHONORMAL) & ~rwMATRIXIDENTITY;
        return m;
    case rwCOMBINEPRE:
        // The shift happens in the matrix's input space, so it is turned and scaled by the axes
        // before it reaches the position.
        m->pos.x += t->x * m->right.x + t->y * m->up.x + t->z * m->at.x;
        m->pos.y += t->x * m->right.y + t->y * m->up.y + t->z * m->at.y;
        m->pos.z += t->x * m->right.z + t->y * m->up.z + t->z * m->at.z;
        break;
    default:
        m->pos.x += t->x;
        m->pos.y += t->y;
        m->pos.z += t->z;
        break;
    }
    // The axes have not changed, so the type bits stay valid and only the identity claim is
    // withdrawn.
    m->flags &= ~rwMATRIXIDENTITY;
    return m;
}

RwMatrix* RwMatrixTransform(RwMatrix* m, const RwMatrix* n, RwOpCombineType combine) {
    if (!ValidCombine(combine)) return nullptr;
    if (combine == rwCOMBINEREPLACE) {
        *m = *n;
        return m;
    }
    // An identity n changes nothing, so m is returned as it stands. When both are identity and the
    // combine is post, the copy below runs instead and m takes n's flag word.
    if (IsIdentity(n) && !(combine == rwCOMBINEPOST && IsIdentity(m))) return m;
    if (IsIdentity(m)) {
        *m = *n;
        return m;
    }
    const RwMatrix old = *m;
    if (combine == rwCOMBINEPRE)
        Product(m, n, &old);
    else
        Product(m, &old, n);
    m->flags = n->flags & old.flags;
    return m;
}

// The struct chunk's 12-byte header, then twelve floats (48 bytes) and the 4-byte type word; the
// writer's 64 and 52 must agree with this.
uint32_t RwMatrixStreamGetSize(const RwMatrix*) { return 12 + 52; }

const RwMatrix* RwMatrixStreamWrite(const RwMatrix* m, RwStream* stream) {
    RwMatrix copy = *m;
    // Drift is removed from the copy only; the caller's matrix keeps its values.
    if ((m->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) RwMatrixOrthoNormalize(&copy, &copy);
    const float values[12] = {copy.right.x, copy.right.y, copy.right.z, copy.up.x,  copy.up.y,  copy.up.z,
                              copy.at.x,    copy.at.y,    copy.at.z,    copy.pos.x, copy.pos.y, copy.pos.z};
    const uint32_t type = copy.flags & rwMATRIXTYPEMASK;
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKMATRIX, 64) ||
        !RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKSTRUCT, 52) ||
        !RwStreamWriteReal(stream, values, sizeof(values)) || !RwStreamWriteInt32(stream, &type, sizeof(type))) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
        return nullptr;
    }
    return m;
}

RwMatrix* RwMatrixStreamRead(RwStream* stream, RwMatrix* m) {
    uint32_t length = 0;
    if (!rwMathFindStruct(stream, &length)) return nullptr;
    uint8_t record[52];
    // A payload shorter than 52 bytes leaves the rest zero: with 48 bytes the type reads as 0, no
    // known type.
    std::memset(record, 0, sizeof(record));
    // A longer payload is read up to the record's size and the rest skipped.
    const uint32_t wanted = length < sizeof(record) ? length : static_cast<uint32_t>(sizeof(record));
    if (RwStreamRead(stream, record, wanted) != wanted) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    if (length > wanted && !RwStreamSkip(stream, length - wanted)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    // Created only once the payload is in, so a failed read neither leaks a matrix nor alters the
    // one passed in.
    if (!m) {
        m = RwMatrixCreate();
        if (!m) return nullptr;
    }
    m->right = RwV3d{ReadF32(record + 0), ReadF32(record + 4), ReadF32(record + 8)};
    m->up = RwV3d{ReadF32(record + 12), ReadF32(record + 16), ReadF32(record + 20)};
    m->at = RwV3d{ReadF32(record + 24), ReadF32(record + 28), ReadF32(record + 32)};
    m->pos = RwV3d{ReadF32(record + 36), ReadF32(record + 40), ReadF32(record + 44)};
    // Replaces the whole word and does not restore the identity bit, so an identity matrix read
    // back takes the full multiply until RwMatrixOptimize marks it.
    m->flags = ReadU32(record + 48) & rwMATRIXTYPEMASK;
    if (m->flags == rwMATRIXTYPEORTHONORMAL) RwMatrixOrthoNormalize(m, m);
    return m;
}

void* RwMatrixModuleOpen(void* instance, int32_t offset, int32_t size) {
    g_matrixModuleOffset = offset;
    RwMatrixGlobals* g = reinterpret_cast<RwMatrixGlobals*>(static_cast<uint8_t*>(instance) + offset);
    // Entries aligned to 16 so that the processor-specific routines can use aligned loads.
    g->pool = RwFreeListCreate(sizeof(RwMatrix), 256, 16, 0x4000D);
    // Failure returns before the open count is raised and before the other globals are set.
    if (!g->pool) return nullptr;
    g->identityMask = rwMATRIXIDENTITY;
    g->multiply = RwMatrixMultiplyPortable;
    g->tolerance = RwMatrixTolerance{0.01f, 0.01f, 0.01f};
    ++g_matrixModuleOpenCount;
    return instance;
}

void* RwMatrixModuleClose(void* instance, int32_t offset, int32_t size) {
    return rwMathModuleClosePool<RwMatrixGlobals>(instance, offset, &g_matrixModuleOpenCount);
}

const RwEngineModule rwMatrixModule = {rwID_MATRIXMODULE, static_cast<RwInt32>(sizeof(RwMatrixGlobals)),
                                       RwMatrixModuleOpen, RwMatrixModuleClose};

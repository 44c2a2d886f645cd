/*
 * Computes square roots, vector lengths and normalised vectors from two lookup tables, and
 * transforms points and directions through replaceable function pointers. Tables and pointers live
 * in the module's block of the engine state, which RwVectorModuleOpen fills and
 * RwVectorModuleClose releases. The table functions and the dispatching transforms find that block
 * through a stored offset, so they need the module to be open. The portable transforms use no
 * module state and can be called at any time.
 */
#include "engine/core/rw_v3d.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"

namespace {

// Set by RwVectorModuleOpen; -1 means that no offset has been recorded yet.
int32_t g_vectorModuleOffset = -1;
int32_t g_vectorModuleOpenCount = 0;

// One exponent bit and 11 mantissa bits make a 12-bit index, hence 4096 entries. The 0xFFF masks
// in the lookups depend on this size.
constexpr uint32_t kTableEntries = 4096;
constexpr uint32_t kTableHint = 0x40401;

inline RwVectorGlobals* VectorGlobals() {
    return static_cast<RwVectorGlobals*>(rwEngineGetModuleGlobals(g_vectorModuleOffset));
}

inline uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Table lookups on the argument's bit pattern: the table index is the exponent's lowest bit
// and the top 11 mantissa bits (rounded); the table holds the mantissa of the result and the
// result's exponent comes from halving the argument's.
inline float TableSqrt(const uint32_t* table, float x) {
    const uint32_t u = FloatBits(x);
    if ((u & 0x7FFFFFFFu) == 0) return 0.0f;
    // 0x800 is half of the lowest index bit, so the argument is rounded to the nearest entry. A
    // carry out of the mantissa moves on into the exponent, which is the right result for a value
    // just below a power of two.
    const uint32_t t = u + 0x800;
    // The mask keeps the halved exponent and drops the sign. For 4.0 (0x40800000) the index is
    // 2048, whose entry is 0x1FC00000; adding 0x20400000 gives 0x40000000, which is 2.0.
    return BitsFloat(table[(t >> 12) & 0xFFF] + ((t >> 1) & 0x3FC00000u));
}

inline float TableInvSqrt(const uint32_t* table, float x) {
    const uint32_t u = FloatBits(x);
    if ((u & 0x7FFFFFFFu) == 0) return 0.0f;
    const uint32_t t = u + 0x800;
    // Complementing the bits before halving negates the exponent. For 4.0 the entry at 2048 is
    // 0x1F800000, and adding 0x1F800000 gives 0x3F000000, which is 0.5.
    return BitsFloat(table[(t >> 12) & 0xFFF] + ((~t >> 1) & 0x3FC00000u));
}

}  // namespace

float RwSqrt(float x) { return TableSqrt(VectorGlobals()->sqrtTable, x); }

float RwInvSqrt(float x) { return TableInvSqrt(VectorGlobals()->invSqrtTable, x); }

float RwV3dLength(const RwV3d* v) {
    const float s = v->x * v->x + v->y * v->y + v->z * v->z;
    return TableSqrt(VectorGlobals()->sqrtTable, s);
}

float RwV2dLength(const RwV2d* v) {
    const float s = v->x * v->x + v->y * v->y;
    return TableSqrt(VectorGlobals()->sqrtTable, s);
}

// Both lookups use the same squared length: (3, 0, 4) gives 25, so the length is about 5, the
// factor about 0.2 and the result about (0.6, 0, 0.8).
float RwV3dNormalize(RwV3d* out, const RwV3d* in) {
    const RwVectorGlobals* g = VectorGlobals();
    const float s = in->x * in->x + in->y * in->y + in->z * in->z;
    const float length = TableSqrt(g->sqrtTable, s);
    const float inv = TableInvSqrt(g->invSqrtTable, s);
    *out = RwV3d{in->x * inv, in->y * inv, in->z * inv};
    // The output is already written when the error is raised. Very small components can also end
    // here, because their squares underflow to 0.
    if (length <= 0.0f) RwErrorRaise(rwERROROWNERENGINE, rwERRORZEROVECTOR);
    return length;
}

float RwV2dNormalize(RwV2d* out, const RwV2d* in) {
    const RwVectorGlobals* g = VectorGlobals();
    const float s = in->x * in->x + in->y * in->y;
    const float length = TableSqrt(g->sqrtTable, s);
    const float inv = TableInvSqrt(g->invSqrtTable, s);
    *out = RwV2d{in->x * inv, in->y * inv};
    if (length <= 0.0f) RwErrorRaise(rwERROROWNERENGINE, rwERRORZEROVECTOR);
    return length;
}

// One lookup instead of two: the length itself is not computed, and a zero vector can be
// recognised by the returned 0.
float RwV3dNormalizeFast(RwV3d* out, const RwV3d* in) {
    const float s = in->x * in->x + in->y * in->y + in->z * in->z;
    const float inv = TableInvSqrt(VectorGlobals()->invSqrtTable, s);
    *out = RwV3d{in->x * inv, in->y * inv, in->z * inv};
    return inv;
}

RwV3d* RwV3dTransformPointPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    // The input is copied first, since out may be the same vector and out->x is written before y
    // and z are used.
    const float x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x + m->pos.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y + m->pos.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z + m->pos.z;
    return out;
}

// Works forwards one point at a time, so out may equal in, but an out that starts inside the input
// further on would overwrite points not yet read. A count of 0 or less does nothing.
RwV3d* RwV3dTransformPointsPortable(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    for (int32_t i = 0; i < count; ++i)
        RwV3dTransformPointPortable(out + i, in + i, m);
    return out;
}

// Leaves out the matrix position, so directions are rotated and scaled but not moved.
RwV3d* RwV3dTransformVectorPortable(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    const float x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z;
    return out;
}

RwV3d* RwV3dTransformVectorsPortable(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    for (int32_t i = 0; i < count; ++i)
        RwV3dTransformVectorPortable(out + i, in + i, m);
    return out;
}

RwV3d* RwV3dTransformPoint(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    // The installed routine's own return value is ignored; out is returned whatever it gives back.
    VectorGlobals()->transformPoint(out, in, m);
    return out;
}

RwV3d* RwV3dTransformPoints(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m) {
    VectorGlobals()->transformPoints(out, in, count, m);
    return out;
}

RwV3d* RwV3dTransformVector(RwV3d* out, const RwV3d* in, const RwMatrix* m) {
    VectorGlobals()->transformVector(out, in, m);
    return out;
}

bool RwV3dSetTransformFunctions(RwV3dTransformPointFunc point, RwV3dTransformPointsFunc points,
                                RwV3dTransformVectorFunc vector, RwV3dTransformVectorsFunc vectors) {
    // All four slots are replaced on each call, so passing null for a slot does not keep a routine
    // installed earlier. To change one routine, read the current set with
    // RwV3dGetTransformFunctions and pass the others back.
    RwVectorGlobals* g = VectorGlobals();
    g->transformPoint = point ? point : RwV3dTransformPointPortable;
    g->transformPoints = points ? points : RwV3dTransformPointsPortable;
    g->transformVector = vector ? vector : RwV3dTransformVectorPortable;
    g->transformVectors = vectors ? vectors : RwV3dTransformVectorsPortable;
    return true;
}

void RwV3dGetTransformFunctions(RwV3dTransformPointFunc* point, RwV3dTransformPointsFunc* points,
                                RwV3dTransformVectorFunc* vector, RwV3dTransformVectorsFunc* vectors) {
    const RwVectorGlobals* g = VectorGlobals();
    if (point) *point = g->transformPoint;
    if (points) *points = g->transformPoints;
    if (vector) *vector = g->transformVector;
    if (vectors) *vectors = g->transformVectors;
}

// Records the offset, installs the portable routines and builds both tables. Returns null when a
// table cannot be allocated.
void* RwVectorModuleOpen(void* instance, int32_t offset, int32_t size) {
    g_vectorModuleOffset = offset;
    RwVectorGlobals* g = reinterpret_cast<RwVectorGlobals*>(static_cast<uint8_t*>(instance) + offset);
    g->transformPoint = RwV3dTransformPointPortable;
    g->transformPoints = RwV3dTransformPointsPortable;
    g->transformVector = RwV3dTransformVectorPortable;
    g->transformVectors = RwV3dTransformVectorsPortable;

    uint32_t* sqrtTable = static_cast<uint32_t*>(RwMalloc(kTableEntries * 4, kTableHint));
    if (!sqrtTable) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // x runs over [1, 4) with the top 11 mantissa bits varying; [1, 2) fills the upper half
    // of the table (odd exponent) and [2, 4) the lower half.
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        // Each step raises the lowest index bit by one. At i = 2048 the mantissa has wrapped round
        // and the exponent has gone up, so x is exactly 2.0.
        const float x = BitsFloat(0x3F800000u + i * 0x1000u);
        const uint32_t r = FloatBits(static_cast<float>(std::sqrt(static_cast<double>(x))));
        // Subtracts in advance the exponent part that TableSqrt will add: 0x3F800000 >> 1 is
        // 0x1FC00000 for [1, 2), and 0x40000000 >> 1 is 0x20000000 for [2, 4).
        if (i < 2048)
            sqrtTable[2048 + i] = r - 0x1FC00000u;
        else
            sqrtTable[i - 2048] = r - 0x20000000u;
    }

    uint32_t* invTable = static_cast<uint32_t*>(RwMalloc(kTableEntries * 4, kTableHint));
    if (!invTable) {
        // The first table is not yet stored in the globals, so it has to be freed here or it would
        // be lost.
        RwFree(sqrtTable);
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    for (uint32_t i = 0; i < kTableEntries; ++i) {
        const float x = BitsFloat(0x3F800000u + i * 0x1000u);
        const uint32_t r = FloatBits(static_cast<float>(1.0 / std::sqrt(static_cast<double>(x))));
        // The two constants are swapped compared with the square root table, because TableInvSqrt
        // adds the halved complement of the exponent.
        if (i < 2048)
            invTable[2048 + i] = r - 0x20000000u;
        else
            invTable[i - 2048] = r - 0x1FC00000u;
    }

    // Stored only once both tables are complete, so a failed open does not leave the globals
    // pointing at a freed table.
    g->sqrtTable = sqrtTable;
    g->invSqrtTable = invTable;
    ++g_vectorModuleOpenCount;
    return instance;
}

void* RwVectorModuleClose(void* instance, int32_t offset, int32_t size) {
    RwVectorGlobals* g = reinterpret_cast<RwVectorGlobals*>(static_cast<uint8_t*>(instance) + offset);
    if (g->invSqrtTable) RwFree(g->invSqrtTable);
    if (g->sqrtTable) RwFree(g->sqrtTable);
    // Cleared after freeing, so that closing again does not free the tables twice. The square root
    // functions must not be called from here until the module is reopened.
    g->invSqrtTable = nullptr;
    g->sqrtTable = nullptr;
    --g_vectorModuleOpenCount;
    return instance;
}

// Registry entry for the module: its identifier, the size of its globals in the engine state
// block, and the open and close functions that receive the offset of that space.
const RwEngineModule rwVectorModule = {rwID_VECTORMODULE, static_cast<RwInt32>(sizeof(RwVectorGlobals)),
                                       RwVectorModuleOpen, RwVectorModuleClose};

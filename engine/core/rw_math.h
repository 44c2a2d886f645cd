// The engine's vector, matrix, box, sphere, quaternion and rectangle types.
#pragma once

#include <cstdint>

struct RwV2d {
    float x;
    float y;
};

struct RwV3d {
    float x;
    float y;
    float z;
};

// 4 by 3 matrix acting on row vectors: a point p becomes
// p.x * right + p.y * up + p.z * at + pos. The flag word holds the type bits below; its
// other bits belong to the matrix's owner. The pad words carry nothing.
struct RwMatrix {
    RwV3d right;
    uint32_t flags;
    RwV3d up;
    uint32_t pad1;
    RwV3d at;
    uint32_t pad2;
    RwV3d pos;
    uint32_t pad3;
};
static_assert(sizeof(RwMatrix) == 64, "matrices are 64 bytes");

enum RwMatrixType : uint32_t {
    rwMATRIXTYPENORMAL = 0x00000001,
    rwMATRIXTYPEORTHOGONAL = 0x00000002,
    rwMATRIXTYPEORTHONORMAL = 0x00000003,
    rwMATRIXTYPEMASK = 0x00000003,
    rwMATRIXIDENTITY = 0x00020000,
};

// How a new transform combines with a matrix.
typedef uint32_t RwOpCombineType;
enum : uint32_t {
    rwCOMBINEREPLACE = 0,  // the matrix becomes the new transform
    rwCOMBINEPRE = 1,      // new x matrix: the new transform acts first
    rwCOMBINEPOST = 2,     // matrix x new: the new transform acts last
};

struct RwMatrixTolerance {
    float normal;
    float orthogonal;
    float identity;
};

struct RwBBox {
    RwV3d sup;  // maximum corner
    RwV3d inf;  // minimum corner
};

struct RwSphere {
    RwV3d center;
    float radius;
};

struct RwQuat {
    float x;
    float y;
    float z;
    float w;  // scalar part
};

struct RwRect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// Replaceable routines of the vector and matrix modules.
typedef RwV3d* (*RwV3dTransformPointFunc)(RwV3d* out, const RwV3d* in, const RwMatrix* m);
typedef RwV3d* (*RwV3dTransformPointsFunc)(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
typedef RwV3d* (*RwV3dTransformVectorFunc)(RwV3d* out, const RwV3d* in, const RwMatrix* m);
typedef RwV3d* (*RwV3dTransformVectorsFunc)(RwV3d* out, const RwV3d* in, int32_t count, const RwMatrix* m);
typedef RwMatrix* (*RwMatrixMultiplyFunc)(RwMatrix* dst, const RwMatrix* a, const RwMatrix* b);

// Small inline helpers used throughout the engine.
inline float RwV3dDotProduct(const RwV3d* a, const RwV3d* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
inline void RwV3dCrossProduct(RwV3d* out, const RwV3d* a, const RwV3d* b) {
    const RwV3d r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}
inline void RwV3dAdd(RwV3d* out, const RwV3d* a, const RwV3d* b) {
    *out = RwV3d{a->x + b->x, a->y + b->y, a->z + b->z};
}
inline void RwV3dSub(RwV3d* out, const RwV3d* a, const RwV3d* b) {
    *out = RwV3d{a->x - b->x, a->y - b->y, a->z - b->z};
}
inline void RwV3dScale(RwV3d* out, const RwV3d* a, float s) { *out = RwV3d{a->x * s, a->y * s, a->z * s}; }

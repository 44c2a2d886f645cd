// The physics kit's plain value types. Vectors, quaternions and 4 by 3 matrices have the
// same layout as the engine's own, so callers hand their records to the kit unchanged.
#pragma once

#include <cstdint>

struct RwpV3d {
    float x;
    float y;
    float z;
};

struct RwpQuat {
    float x;
    float y;
    float z;
    float w;
};

// Acts on row vectors: a point p becomes p.x * right + p.y * up + p.z * at + pos.
struct RwpMatrix {
    RwpV3d right;
    uint32_t flags;
    RwpV3d up;
    uint32_t pad1;
    RwpV3d at;
    uint32_t pad2;
    RwpV3d pos;
    uint32_t pad3;
};
static_assert(sizeof(RwpMatrix) == 64, "kit matrices have the engine's matrix layout");

struct RwpBBox {
    RwpV3d sup;  // maximum corner
    RwpV3d inf;  // minimum corner
};

void RwpMatrixSetIdentity(RwpMatrix* m);

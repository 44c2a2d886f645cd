// Exact triangle tests against a sphere and an axis-aligned box, and the box query over a
// collision tree.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

// Collision tree as the collision plugin builds it (read-only here). A branch node is a
// pair of child descriptors, left then right.
struct RwCollTreeChild {
    uint8_t type;       // bits 2-3: split axis as a byte offset (0 x, 4 y, 8 z); left child only
    uint8_t leafCount;  // entries of a leaf, or rwCOLLTREEBRANCH
    uint16_t index;     // first entry of a leaf, node index of a branch
    float bound;        // left child: its maximum on the axis; right child: its minimum
};
static_assert(sizeof(RwCollTreeChild) == 8, "child descriptors are 8 bytes");

struct RwCollTreeNode {
    RwCollTreeChild left;
    RwCollTreeChild right;
};
static_assert(sizeof(RwCollTreeNode) == 16, "branch nodes are 16 bytes");

enum : uint8_t { rwCOLLTREEBRANCH = 0xFF };

// The leaves of every subtree cover a contiguous run of entries, left to right.
struct RwCollTree {
    uint32_t flags;
    RwBBox bbox;
    uint16_t numEntries;
    uint16_t numNodes;
    RwCollTreeNode* nodes;  // 16-byte aligned
    uint16_t* entryMap;
};

// Clip flags: the run may reach beyond the clip box on that side.
enum : uint32_t {
    rwCOLLTREECLIPINFX = 1,
    rwCOLLTREECLIPSUPX = 2,
    rwCOLLTREECLIPINFY = 4,
    rwCOLLTREECLIPSUPY = 8,
    rwCOLLTREECLIPINFZ = 16,
    rwCOLLTREECLIPSUPZ = 32,
};

enum { rwCOLLTREEQUERYSTACKSIZE = 33 };

struct RwCollTreeBoxQueryEntry {
    const RwCollTreeChild* child;
    uint32_t clipFlags;
};

// The caller's query record; the stack is empty when top is at stack[0].
struct RwCollTreeBoxQuery {
    const RwCollTree* tree;
    RwBBox box;
    RwBBox clipBox;
    RwCollTreeChild root;
    RwCollTreeBoxQueryEntry stack[rwCOLLTREEQUERYSTACKSIZE];
    RwCollTreeBoxQueryEntry* top;
};

inline bool RwCollTreeBoxQueryHasMore(const RwCollTreeBoxQuery* q) { return q->top > q->stack; }

// Sphere against triangle V0 V1 V2. outNormal receives the unit normal of the triangle
// (unnormalised for a degenerate one); outDistance the centre's signed distance from the
// plane along the normal, written only when that distance is within the radius.
bool RwCollisionTestSphereTriangle(const RwSphere* sphere, const RwV3d* v0, const RwV3d* v1, const RwV3d* v2,
                                   RwV3d* outNormal, float* outDistance);
// Box against triangle V0 V1 V2.
bool RwCollisionTestBBoxTriangle(const RwBBox* box, const RwV3d* v0, const RwV3d* v1, const RwV3d* v2);

// Starts a query for the leaf runs whose bounds meet box; clipBox sets the clip flags.
void RwCollTreeBoxQueryStart(RwCollTreeBoxQuery* q, const RwCollTree* tree, const RwBBox* box, const RwBBox* clipBox);
// Hands out the next run {first entry, count, clip flags}; false (and nothing written) when
// the stack is empty.
bool RwCollTreeBoxQueryNext(RwCollTreeBoxQuery* q, uint16_t* firstEntry, uint16_t* entryCount, uint32_t* clipFlags);

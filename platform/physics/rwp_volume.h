// Collision volumes: the shapes of bodies (sphere, capsule, box, cylinder, convex hull,
// aggregate, grid, null, plane) and the static volumes of a universe (boxes that level
// objects move about, and the triangle list over the level's world sectors).
#pragma once

#include <cstdint>

#include "platform/physics/rwp_math.h"

enum RwpVolumeType : uint16_t {
    rwpVOLUMEEMPTY = 0,  // not yet given a shape
    rwpVOLUMENULL = 12,
    rwpVOLUMEPLANE = 13,
    rwpVOLUMESPHERE = 14,
    rwpVOLUMECAPSULE = 15,
    rwpVOLUMEBOX = 16,
    rwpVOLUMECYLINDER = 17,
    rwpVOLUMECONVEX = 18,
    rwpVOLUMEAGGREGATE = 19,
    rwpVOLUMEGRID = 29,
    rwpVOLUMETRILIST = 32,
};

// One half-edge of a convex hull: the kit keeps the reciprocal of the edge's length in
// the first word.
struct RwpHalfEdge {
    float invLength;
    uint16_t vertex0;
    uint16_t vertex1;
    uint16_t otherFace;
    uint16_t face;
};

// A convex polyhedron in half-edge form. The three index lists have room for
// numHalfEdges + 1 entries each.
struct RwpHullData {
    int32_t refCount;
    uint16_t numVertices;
    uint16_t numHalfEdges;
    uint16_t numFaces;
    RwpV3d* vertices;
    RwpV3d* normals;
    RwpHalfEdge* halfEdges;
    uint16_t* vertexEdges;  // per vertex, the half-edges that leave it
    uint16_t* faceFirst;    // per face, its first half-edge
    uint16_t* vertexFirst;  // per vertex, its first entry in vertexEdges
    RwpV3d boxMin;
    RwpV3d boxMax;
    RwpV3d centre;
    float radius;
};

struct RwpVolume;

// The child volumes of an aggregate, with the optional values a child list may carry.
struct RwpAggregate {
    int32_t refCount;
    int32_t numChildren;
    RwpVolume* children;
    float value;  // -1.0 unless given
    RwpV3d vector;
    RwpV3d groupVector;
    RwpQuat groupOrientation;
    RwpV3d boxMin;  // bounds of the children, by RwpAggregateUpdate
    RwpV3d boxMax;
};

// One triangle that a static volume's collision query reports: 76 bytes. The sector is
// the index of the world sector in the triangle world the volume was made from.
struct RwpContactRecord {
    RwpV3d v0;
    uint32_t w0;
    RwpV3d v1;
    uint32_t w1;
    RwpV3d v2;
    uint32_t w2;
    RwpV3d normal;
    uint32_t w3;
    uint32_t sector;
    uint32_t triangle;
    uint32_t flags;  // face, edge 0, edge 1, edge 2 in bits 0 to 3
};
static_assert(sizeof(RwpContactRecord) == 76, "contact records are 76 bytes");

struct RwpContactSlot {
    RwpContactRecord* records;
    int32_t count;
    int32_t capacity;
    int32_t overflow;
};

struct RwpLine {
    RwpV3d start;
    RwpV3d end;
};

// A static volume's collision query: the two end points of the line are the corners of
// the box searched; found triangles go into the slot.
using RwpVolumeCollisionCB = int32_t (*)(RwpVolume* volume, void* object, const RwpLine* line, RwpContactSlot* slot,
                                         void* result);

struct RwpStaticVolume;

struct RwpVolume {
    uint16_t type;
    uint16_t spare;  // a word kept for the volume's owner
    uint16_t group;  // collision group
    uint16_t pad;
    float radius;  // sphere and capsule radius; rounding radius of the other kinds
    float friction;
    float restitution;
    RwpMatrix transform;  // relative to the body, or the placement of a static volume
    RwpV3d halfExtents;   // box
    float halfLength;     // capsule
    float cylinderA;      // cylinder radius
    float cylinderB;      // cylinder half height
    RwpHullData* hull;
    RwpAggregate* aggregate;
    RwpVolume* gridVolumes;
    int32_t numGridVolumes;
    uint32_t* gridTable;
    int32_t gridTableSize;
    RwpVolumeCollisionCB collisionCB;
    RwpStaticVolume* placed;  // the volume's life in a universe, when it is a static volume
};

// Shapes. Each init releases what the volume held before and keeps its material values.
void RwpVolumeInit(RwpVolume* volume);  // empty volume, identity transform, friction 0.5
void RwpNullInit(RwpVolume* volume);
void RwpPlaneInit(RwpVolume* volume);  // the plane y = 0 in the volume's space
void RwpSphereInit(RwpVolume* volume, float radius);
void RwpCapsuleInit(RwpVolume* volume, float radius, float halfLength);  // along local z
void RwpBoxInit(RwpVolume* volume, const RwpV3d* halfExtents);
void RwpCylinderInit(RwpVolume* volume, float a, float b);          // radius a, half height b, along local z
void RwpConvexInit(RwpVolume* volume, RwpHullData* hull);           // takes a reference on the hull
void RwpAggregateInit(RwpVolume* volume, RwpAggregate* aggregate);  // takes a reference
inline void RwpVolumeInitAggregate(RwpVolume* volume, RwpAggregate* aggregate) { RwpAggregateInit(volume, aggregate); }
// A grid over numVolumes volumes (copied) and a table of tableSize entries; returns the
// table size taken, 0 on bad arguments.
int32_t RwpGridInit(RwpVolume* volume, const RwpVolume* volumes, int32_t numVolumes, const uint32_t* table,
                    int32_t tableSize);
// Releases what the volume holds (hull and aggregate references, grid copies); the
// volume becomes empty.
void RwpVolumeRelease(RwpVolume* volume);

void RwpVolumeSetTransform(RwpVolume* volume, const RwpMatrix* transform);
void RwpVolumeSetRadius(RwpVolume* volume, float radius);
void RwpVolumeSetFriction(RwpVolume* volume, float friction);  // an aggregate's children too
void RwpVolumeSetRestitution(RwpVolume* volume, float restitution);
void RwpVolumeSetCollisionGroup(RwpVolume* volume, uint16_t group);

// The volume's support point in direction dir (in the volume's space, or its parent's with
// useTransform). Spheres and capsules answer their core (centre or segment) point; the
// radius is the rounding. False for a volume without a convex shape.
bool RwpVolumeTransformPoint(const RwpVolume* volume, const RwpV3d* dir, bool useTransform, RwpV3d* out);

// Hull data in half-edge form, filled by the caller and completed by RwpHullDataFinish.
RwpHullData* RwpHullDataCreate(uint16_t numVertices, uint16_t numHalfEdges, uint16_t numFaces);
bool RwpHullDataFinish(RwpHullData* hull);  // edge lengths, bounds, centre, radius
void RwpHullDataRelease(RwpHullData* hull);

// Aggregates: numChildren empty child volumes.
RwpAggregate* RwpAggregateCreate(int32_t numChildren);
inline RwpAggregate* RwpAggChildrenCreate(int32_t numChildren) { return RwpAggregateCreate(numChildren); }
RwpVolume* RwpAggregateGetChild(RwpAggregate* aggregate, int32_t index);
bool RwpAggregateUpdate(RwpAggregate* aggregate);  // bounds of the children
inline bool RwpAggChildrenFinish(RwpAggregate* aggregate) { return RwpAggregateUpdate(aggregate); }
void RwpAggregateRelease(RwpAggregate* aggregate);

// Static volumes made on the heap: boxes and the level's triangles.
RwpVolume* RwpBoxCreate(const RwpV3d* halfExtents);

// The level's triangles, one sector after another. Each triangle is three u16 vertex
// indices at the start of a record of triangleStride bytes.
struct RwpTriangleSector {
    const RwpV3d* vertices;
    int32_t numVertices;
    const void* triangles;
    int32_t triangleStride;
    int32_t numTriangles;
    const uint32_t* flagWords;  // per-triangle flag nibbles, or null (all set)
};
struct RwpTriangleWorld {
    const RwpTriangleSector* sectors;
    int32_t numSectors;
};
// Copies the triangles; degenerate triangles, triangles with bad indices and triangles
// with coordinates that are not finite or beyond 1e6 are left out. Flags word 0.
RwpVolume* RwpTrilistCreate(const RwpTriangleWorld* world, uint32_t flags);
// Number of triangles the list kept.
int32_t RwpTrilistGetNumTriangles(const RwpVolume* volume);

void RwpVolumeDestroy(RwpVolume* volume);  // a heap volume; removes it from its universe first

// The collision query of a static volume (triangle lists have a default one that reports
// every kept triangle whose bounds meet the box).
RwpVolumeCollisionCB RwpVolumeGetCollisionCB(const RwpVolume* volume);
void RwpVolumeSetCollisionCB(RwpVolume* volume, RwpVolumeCollisionCB cb);
RwpVolumeCollisionCB RwpVolumeGetField64(const RwpVolume* volume);  // the default query
int32_t RwpVolumeCollide(RwpVolume* volume, void* object, const RwpLine* line, RwpContactSlot* slot, void* result);

// Collision trees on geometries and world sectors, read and written as their extension
// data, and the intersection queries against lines, points, spheres, boxes and atomics.
//
// A tree (RwCollTree, engine/core/rw_intersect.h) is a binary tree of 16-byte entries over
// a run of triangle slots; a slot names a triangle of the owner directly or through the
// tree's triangle map. In that structure numEntries counts the triangle slots and numNodes
// the entries. Queries walk the trees with fixed stacks and allocate nothing; a callback
// answering null stops a query at once.
#pragma once

#include "engine/core/rw_intersect.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwGeometry;
struct RwStream;
struct RwWorld;
struct RwWorldSector;

#define rwPLUGINCOLLISION 0x11D

enum : RwUInt32 {
    rwCHUNKCOLLTREE = 0x2C,
    rwCOLLTREEFLAGMAP = 0x01,  // the tree carries a triangle map
};

// Error codes of the collision plugin (owner rwPLUGINCOLLISION).
#define rwERRORCOLLTREELEAF 1  // an older-layout leaf of more than 239 triangles

// The deepest trees the query stacks hold: entries nested at most this deep.
#define rwCOLLTREEMAXDEPTH 32

enum RwIntersectionType : RwInt32 {
    rwINTERSECTNONE = 0,
    rwINTERSECTLINE = 1,
    rwINTERSECTPOINT = 2,
    rwINTERSECTSPHERE = 3,
    rwINTERSECTBOX = 4,
    rwINTERSECTATOMIC = 5,
};

struct RwLine {
    RwV3d start;
    RwV3d end;
};

struct RwIntersection {
    RwIntersectionType type;
    union {
        RwLine line;
        RwV3d point;
        RwSphere sphere;
        RwBBox box;
        RwAtomic* object;
    } t;
};

// One triangle handed to a callback; valid only during the call.
struct RwCollTriangle {
    RwV3d normal;  // unit normal of (B - A) x (C - A)
    RwV3d point;   // vertex A
    RwInt32 index;
    RwV3d* vertices[3];
};

typedef RwIntersection* (*RwIntersectionCallBackWorldTriangle)(RwIntersection* intersection, RwWorldSector* sector,
                                                               RwCollTriangle* triangle, RwReal distance, void* data);
typedef RwIntersection* (*RwIntersectionCallBackGeometryTriangle)(RwIntersection* intersection,
                                                                  RwCollTriangle* triangle, RwReal distance,
                                                                  void* data);
typedef RwIntersection* (*RwIntersectionCallBackWorldAtomic)(RwIntersection* intersection, RwWorldSector* sector,
                                                             RwAtomic* atomic, RwReal distance, void* data);

// Registers the engine, atomic, world-sector and geometry extensions. Call between
// RwEngineInit and RwEngineOpen, after the world plugin.
RwBool RwCollisionPluginAttach(void);

// A tree in one block with uninitialised entries and map, or null (out of memory).
RwCollTree* RwCollTreeCreate(RwInt32 numTriangles, RwInt32 numEntries, const RwBBox* bbox, RwUInt32 flags);
void RwCollTreeDestroy(RwCollTree* tree);
// The payload size of the tree chunk.
RwUInt32 RwCollTreeGetSize(const RwCollTree* tree);
// The tree chunk (header included).
const RwCollTree* RwCollTreeStreamWrite(const RwCollTree* tree, RwStream* stream);
// Finds and reads a tree chunk; null on a missing or short chunk, a version outside the
// accepted window, or a tree that fails RwCollTreeIsValid for ownerTriangles.
RwCollTree* RwCollTreeStreamRead(RwStream* stream, RwInt32 ownerTriangles);
// True when every entry is reached once from the root within rwCOLLTREEMAXDEPTH levels,
// the leaves cover contiguous slots in order within the tree's slot count, and every slot
// names a triangle below ownerTriangles.
RwBool RwCollTreeIsValid(const RwCollTree* tree, RwInt32 ownerTriangles);

// The trees of geometries and world sectors (null without one, or without the plugin).
// A tree set here is owned by the object and freed with it; a tree already there is freed.
// A tree that fails RwCollTreeIsValid for the object is refused: null is answered and the
// tree stays the caller's.
RwCollTree* RwGeometryGetCollTree(const RwGeometry* geometry);
RwGeometry* RwGeometrySetCollTree(RwGeometry* geometry, RwCollTree* tree);
RwCollTree* RwWorldSectorGetCollTree(const RwWorldSector* sector);
RwWorldSector* RwWorldSectorSetCollTree(RwWorldSector* sector, RwCollTree* tree);

// The extension stream callbacks of geometries and world sectors: a reader for each, as the
// reader checks the tree against its owner's triangles; the writer and size serve both.
RwStream* RwCollisionGeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size);
RwStream* RwCollisionWorldSectorStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset,
                                           RwInt32 size);
RwStream* RwCollisionStreamWrite(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32 size);
RwInt32 RwCollisionStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);

// The segment start + t (end - start) against the front face of triangle A B C: true with
// *distance = t when it meets it within a small tolerance of the triangle and of 0..1.
RwBool RwCollisionTestLineTriangle(const RwV3d* start, const RwV3d* delta, const RwV3d* a, const RwV3d* b,
                                   const RwV3d* c, RwReal* distance);

// Lines, spheres, boxes and atomics (their world bounding spheres) against the triangles
// of the world's sectors that carry collision trees.
RwWorld* RwCollisionWorldForAllIntersections(RwWorld* world, RwIntersection* intersection,
                                             RwIntersectionCallBackWorldTriangle callBack, void* data);
// Lines, points, spheres, boxes and atomics against the world bounding spheres of the
// atomics tied to the sectors the shape reaches, each atomic (with its collide flag set)
// reported at most once; an atomic-type query never reports its own atomic. Dirty frames
// are synchronised first. Not reentrant: a query started from inside another's callback
// re-stamps the atomics it visits.
RwWorld* RwWorldForAllAtomicIntersections(RwWorld* world, RwIntersection* intersection,
                                          RwIntersectionCallBackWorldAtomic callBack, void* data);
// Lines, spheres, boxes and atomics against the triangles of one geometry in its own space
// (every triangle is tested when the geometry has no tree).
RwGeometry* RwCollisionGeometryForAllIntersections(RwGeometry* geometry, RwIntersection* intersection,
                                                   RwIntersectionCallBackGeometryTriangle callBack, void* data);
// Lines, spheres and atomics against an atomic's geometry, carried into its model space;
// morphing geometries are tested at their current blend.
RwAtomic* RwAtomicForAllIntersections(RwAtomic* atomic, RwIntersection* intersection,
                                      RwIntersectionCallBackGeometryTriangle callBack, void* data);

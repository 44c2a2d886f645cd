// Volumes: shape records, their Bullet shapes, hull data, aggregates and the triangle list
// over the level's sectors.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/physics/rwp_local.h"

namespace {

// The finite test is there for infinity, which would pass the comparison; NaN and zero already
// fail it.
bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Collision margins: Bullet's rounding of flat-sided shapes.
constexpr float kHullMargin = 0.02f;
// This is the upper limit of a box's margin, and the fixed margin of a hull that could not be
// shrunk.
constexpr float kThinMargin = 0.004f;

// Gives up the shape data but leaves the transform, material values, group, query callback and
// placement alone, which is why the inits keep them. It reads the pointers it releases, so the
// volume must have been through RwpVolumeInit or been copied from one that was.
void ClearShape(RwpVolume* volume) {
    if (volume->hull) RwpHullDataRelease(volume->hull);
    if (volume->aggregate) RwpAggregateRelease(volume->aggregate);
    if (volume->gridVolumes) {
        // Each copy took its own hull and aggregate references in RwpGridInit. Deleting the array
        // alone would not drop them, because a volume has no destructor.
        for (int32_t i = 0; i < volume->numGridVolumes; ++i)
            RwpVolumeRelease(&volume->gridVolumes[i]);
        delete[] volume->gridVolumes;
    }
    delete[] volume->gridTable;
    // With the pointers nulled, a second release finds nothing to drop, so counts cannot go down
    // twice for one reference.
    volume->hull = nullptr;
    volume->aggregate = nullptr;
    volume->gridVolumes = nullptr;
    volume->numGridVolumes = 0;
    volume->gridTable = nullptr;
    volume->gridTableSize = 0;
    volume->type = rwpVOLUMEEMPTY;
}

// A compound over child volumes, each at its own transform.
btCollisionShape* MakeCompound(const RwpVolume* children, int32_t count) {
    auto compound = std::make_unique<btCompoundShape>(true, count);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<btCollisionShape> child = RwpVolumeMakeShape(children[i]);
        // A child without a usable shape is left out, so a child index in the compound can be
        // lower than the index of its volume.
        if (!child) continue;
        btTransform t;
        if (!RwpMatrixToTransform(children[i].transform, &t)) t.setIdentity();
        // A Bullet compound does not own its children. After this release they belong to whoever
        // frees the compound, through RwpShapeDelete.
        compound->addChildShape(t, child.release());
    }
    // Here nothing was handed over, so letting the empty compound go leaks no child.
    if (compound->getNumChildShapes() == 0) return nullptr;
    return compound.release();
}

}  // namespace

// Frees a shape with its children, going down into nested compounds, because deleting a
// btCompoundShape leaves its child shapes allocated.
void RwpShapeDelete(btCollisionShape* shape) {
    if (!shape) return;
    if (shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        // Bullet fills a removed slot with the last child. Going from the end means no child still
        // to be visited changes its index.
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            RwpShapeDelete(child);
        }
    }
    delete shape;
}

// Builds a new Bullet shape from the record at each call, and this is where dimensions are
// checked, since the inits store them as given. Null means an unusable size, missing data, or a
// type with no case here, such as an empty volume or a triangle list, whose mesh RwpTrilistCreate
// builds itself.
std::unique_ptr<btCollisionShape> RwpVolumeMakeShape(const RwpVolume& v) {
    switch (v.type) {
    case rwpVOLUMENULL: return std::make_unique<btEmptyShape>();
    case rwpVOLUMEPLANE: return std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0);
    case rwpVOLUMESPHERE:
        if (!Positive(v.radius)) return nullptr;
        return std::make_unique<btSphereShape>(v.radius);
    case rwpVOLUMECAPSULE:
        // A half length of zero is accepted and gives a sphere; a radius of zero is not.
        if (!Positive(v.radius) || !std::isfinite(v.halfLength) || v.halfLength < 0.0f) return nullptr;
        // Bullet takes the full distance between the cap centres. Radius 0.2 and half length 0.5
        // give a height of 1.0 and an overall length of 1.4.
        return std::make_unique<btCapsuleShapeZ>(v.radius, 2.0f * v.halfLength);
    case rwpVOLUMEBOX: {
        const RwpV3d& h = v.halfExtents;
        if (!Positive(h.x) || !Positive(h.y) || !Positive(h.z)) return nullptr;
        // Bullet rounds a box by its margin inside the given extents; a small margin keeps
        // thin boxes solid and corners sharp.
        auto box = std::make_unique<btBoxShape>(RwpToBt(h));
        // Half extents of 1, 1, 1 get the margin 0.004, while 0.01, 1, 1 get 0.25 * 0.01 = 0.0025,
        // so the margin stays well inside the thinnest side.
        box->setMargin(std::min({kThinMargin, 0.25f * h.x, 0.25f * h.y, 0.25f * h.z}));
        return box;
    }
    case rwpVOLUMECYLINDER:
        if (!Positive(v.cylinderA) || !Positive(v.cylinderB)) return nullptr;
        return std::make_unique<btCylinderShapeZ>(btVector3(v.cylinderA, v.cylinderA, v.cylinderB));
    case rwpVOLUMECONVEX: {
        // The count must be checked before points[0] is read below.
        if (!v.hull || v.hull->numVertices == 0) return nullptr;
        std::vector<btVector3> points;
        points.reserve(v.hull->numVertices);
        for (uint16_t i = 0; i < v.hull->numVertices; ++i) {
            // One bad vertex refuses the whole hull, since leaving it out would silently change
            // the shape.
            if (!RwpIsFinite(v.hull->vertices[i])) return nullptr;
            points.push_back(RwpToBt(v.hull->vertices[i]));
        }
        // Bullet rounds a hull by its margin outside its points. The hull goes in shrunk by
        // that margin (at most a quarter of its inner radius), so that its faces lie where
        // the points put them; a flat hull keeps its points and a thin margin.
        btConvexHullComputer shrunk;
        // The result is the shrink really applied, which becomes the margin so that the rounding
        // adds back what was taken. With an inner radius of 0.04 the clamp gives 0.25 * 0.04 =
        // 0.01 instead of 0.02.
        const btScalar margin =
            shrunk.compute(points[0].m_floats, int(sizeof(btVector3)), int(points.size()), kHullMargin, 0.25f);
        auto hull = std::make_unique<btConvexHullShape>();
        // A solid needs at least four corners; fewer, or no positive shrink, means the points
        // could not be shrunk as a solid.
        if (margin > 0.0f && shrunk.vertices.size() >= 4) {
            for (int i = 0; i < shrunk.vertices.size(); ++i)
                hull->addPoint(shrunk.vertices[i], false);
            hull->setMargin(margin);
        } else {
            for (const btVector3& p : points)
                hull->addPoint(p, false);
            hull->setMargin(kThinMargin);
        }
        // The false passed to addPoint put off the bounds, so they are computed once here, after
        // the points and the margin they depend on are set.
        hull->recalcLocalAabb();
        return hull;
    }
    case rwpVOLUMEAGGREGATE:
        if (!v.aggregate) return nullptr;
        // The result is null when no child gives a shape, so an aggregate of empty children counts
        // as having no shape.
        return std::unique_ptr<btCollisionShape>(MakeCompound(v.aggregate->children, v.aggregate->numChildren));
    case rwpVOLUMEGRID: return std::unique_ptr<btCollisionShape>(MakeCompound(v.gridVolumes, v.numGridVolumes));
    default: return nullptr;
    }
}

// Overwrites the record without releasing anything, so it is for fresh memory or a volume that
// holds nothing. It has to come before the shape inits, because ClearShape reads the pointers that
// this sets to null.
void RwpVolumeInit(RwpVolume* volume) {
    *volume = RwpVolume{};
    RwpMatrixSetIdentity(&volume->transform);
    volume->friction = 0.5f;
    volume->restitution = 0.0f;
}

void RwpNullInit(RwpVolume* volume) {
    ClearShape(volume);
    volume->type = rwpVOLUMENULL;
}

void RwpPlaneInit(RwpVolume* volume) {
    ClearShape(volume);
    volume->type = rwpVOLUMEPLANE;
}

// The radius is stored unchecked; a zero, negative or non-finite one shows up later as a null from
// RwpVolumeMakeShape.
void RwpSphereInit(RwpVolume* volume, float radius) {
    ClearShape(volume);
    volume->type = rwpVOLUMESPHERE;
    volume->radius = radius;
}

void RwpCapsuleInit(RwpVolume* volume, float radius, float halfLength) {
    ClearShape(volume);
    volume->type = rwpVOLUMECAPSULE;
    volume->radius = radius;
    volume->halfLength = halfLength;
}

void RwpBoxInit(RwpVolume* volume, const RwpV3d* halfExtents) {
    ClearShape(volume);
    volume->type = rwpVOLUMEBOX;
    volume->halfExtents = *halfExtents;
    // Clears a radius left from an earlier sphere or capsule, since for a box the field means
    // rounding.
    volume->radius = 0.0f;
}

void RwpCylinderInit(RwpVolume* volume, float a, float b) {
    ClearShape(volume);
    volume->type = rwpVOLUMECYLINDER;
    volume->cylinderA = a;
    volume->cylinderB = b;
    volume->radius = 0.0f;
}

void RwpConvexInit(RwpVolume* volume, RwpHullData* hull) {
    // The new reference is taken before the old shape goes. If the volume already holds this hull
    // with a count of 1, it goes 1, 2, 1; the other order would free the hull first.
    if (hull) ++hull->refCount;
    ClearShape(volume);
    volume->type = rwpVOLUMECONVEX;
    volume->hull = hull;
    volume->radius = 0.0f;
}

void RwpAggregateInit(RwpVolume* volume, RwpAggregate* aggregate) {
    // Taken before ClearShape for the same reason as in RwpConvexInit: the volume may already hold
    // this aggregate's last reference.
    if (aggregate) ++aggregate->refCount;
    ClearShape(volume);
    volume->type = rwpVOLUMEAGGREGATE;
    volume->aggregate = aggregate;
    volume->radius = 0.0f;
}

// Copies the volumes and the table, so the caller's arrays can go afterwards, while hulls and
// aggregates stay shared through their counts.
int32_t RwpGridInit(RwpVolume* volume, const RwpVolume* volumes, int32_t numVolumes, const uint32_t* table,
                    int32_t tableSize) {
    // Checked before ClearShape, so bad arguments leave the old shape in place. An empty table is
    // accepted but also returns 0.
    if (numVolumes < 0 || tableSize < 0 || (numVolumes && !volumes) || (tableSize && !table)) return 0;
    ClearShape(volume);
    volume->type = rwpVOLUMEGRID;
    // At least one element is allocated, so the pointer is not null even for an empty grid. That
    // spare element stays uninitialised, and the loops stop at numGridVolumes before reaching it.
    volume->gridVolumes = new RwpVolume[numVolumes > 0 ? numVolumes : 1];
    for (int32_t i = 0; i < numVolumes; ++i) {
        // A copy shares the child's hull and aggregate, so it takes its own references.
        volume->gridVolumes[i] = volumes[i];
        // The placement stays with the source volume. If the copy kept the pointer, setting the
        // copy's transform would move the source's collision object.
        volume->gridVolumes[i].placed = nullptr;
        if (volumes[i].hull) ++volumes[i].hull->refCount;
        if (volumes[i].aggregate) ++volumes[i].aggregate->refCount;
        // Grid arrays have no reference count, so a shared one would be freed by both owners. A
        // nested grid therefore becomes a null volume, which keeps its index in the array but
        // collides with nothing.
        if (volumes[i].gridVolumes) {
            volume->gridVolumes[i].gridVolumes = nullptr;
            volume->gridVolumes[i].gridTable = nullptr;
            volume->gridVolumes[i].numGridVolumes = 0;
            volume->gridVolumes[i].gridTableSize = 0;
            volume->gridVolumes[i].type = rwpVOLUMENULL;
        }
    }
    volume->numGridVolumes = numVolumes;
    volume->gridTable = new uint32_t[tableSize > 0 ? tableSize : 1];
    if (tableSize) std::memcpy(volume->gridTable, table, sizeof(uint32_t) * tableSize);
    volume->gridTableSize = tableSize;
    return tableSize;
}

// Frees the contents, not the record, so it also serves volumes embedded in arrays, and repeating
// it does no harm. The placement is left to RwpVolumeDestroy.
void RwpVolumeRelease(RwpVolume* volume) {
    if (!volume) return;
    ClearShape(volume);
}

void RwpVolumeSetTransform(RwpVolume* volume, const RwpMatrix* transform) {
    volume->transform = *transform;
    RwpStaticVolume* placed = volume->placed;
    if (placed && placed->object) {
        btTransform t;
        // The matrix is stored by now, but if it cannot be converted the collision object stays
        // where it was.
        if (!RwpMatrixToTransform(*transform, &t)) return;
        // The step takes a move's velocity from the last placement, so bodies resting on
        // the volume ride along; a jump of more than a few units is a teleport.
        const btVector3 last = placed->object->getWorldTransform().getOrigin();
        placed->object->setWorldTransform(t);
        // The limit is on the squared distance, so it stands for 2 units. A move of 0.5 gives 0.25
        // and keeps the old interpolation transform, which yields a velocity; a move of 3 gives 9
        // and resets it, so nothing is flung along.
        if (!placed->inUniverse || (t.getOrigin() - last).length2() > 4.0f)
            placed->object->setInterpolationWorldTransform(t);
        // Refreshes the broadphase bounds at once, so that overlap tests before the next step find
        // the volume at its new place.
        if (placed->inUniverse && placed->universe) placed->universe->dynamics->updateSingleAabb(placed->object.get());
    }
}

// Changes the record alone. Shapes already built hold their own radius, so it takes effect at the
// next RwpVolumeMakeShape.
void RwpVolumeSetRadius(RwpVolume* volume, float radius) { volume->radius = radius; }

// The children belong to the aggregate, not to this volume, so other volumes that share the
// aggregate see their children's friction change too.
void RwpVolumeSetFriction(RwpVolume* volume, float friction) {
    volume->friction = friction;
    if (volume->aggregate) {
        for (int32_t i = 0; i < volume->aggregate->numChildren; ++i)
            RwpVolumeSetFriction(&volume->aggregate->children[i], friction);
    }
    if (volume->placed && volume->placed->object) volume->placed->object->setFriction(friction);
}

void RwpVolumeSetRestitution(RwpVolume* volume, float restitution) {
    volume->restitution = restitution;
    if (volume->aggregate) {
        for (int32_t i = 0; i < volume->aggregate->numChildren; ++i)
            RwpVolumeSetRestitution(&volume->aggregate->children[i], restitution);
    }
    if (volume->placed && volume->placed->object) volume->placed->object->setRestitution(restitution);
}

void RwpVolumeSetCollisionGroup(RwpVolume* volume, uint16_t group) { volume->group = group; }

// Builds a temporary Bullet shape for each call and asks it for the farthest point along dir. When
// it returns false, out is left unwritten.
bool RwpVolumeTransformPoint(const RwpVolume* volume, const RwpV3d* dir, bool useTransform, RwpV3d* out) {
    std::unique_ptr<btCollisionShape> shape = RwpVolumeMakeShape(*volume);
    if (!shape || !shape->isConvex() || !RwpIsFinite(*dir)) return false;
    auto* convex = static_cast<btConvexShape*>(shape.get());
    btVector3 d = RwpToBt(*dir);
    btTransform t = btTransform::getIdentity();
    if (useTransform && !RwpMatrixToTransform(volume->transform, &t)) return false;
    // The direction arrives in the volume's parent space when the transform is used.
    const btVector3 local = t.getBasis().transpose() * d;
    // For these two kinds Bullet's margin is the radius itself, so leaving it out gives the core:
    // a sphere of radius 2 answers its centre. The other kinds include the margin, so a box with
    // half extents 1, 1, 1 answers its true corner (1, 1, 1).
    const bool rounded = volume->type == rwpVOLUMESPHERE || volume->type == rwpVOLUMECAPSULE;
    btVector3 p =
        rounded ? convex->localGetSupportingVertexWithoutMargin(local) : convex->localGetSupportingVertex(local);
    *out = RwpFromBt(t * p);
    return true;
}

// Returns zero-filled tables with one reference, which is the caller's. RwpConvexInit adds its
// own, so the caller still has to release this one.
RwpHullData* RwpHullDataCreate(uint16_t numVertices, uint16_t numHalfEdges, uint16_t numFaces) {
    auto* hull = new RwpHullData{};
    hull->refCount = 1;
    hull->numVertices = numVertices;
    hull->numHalfEdges = numHalfEdges;
    hull->numFaces = numFaces;
    // The three lists share the largest count plus one. A cube with 8 vertices, 24 half-edges and
    // 6 faces gets 25 entries in each.
    const size_t lists = size_t(std::max({numHalfEdges, numVertices, numFaces})) + 1;
    hull->vertices = new RwpV3d[numVertices + 1]();
    hull->normals = new RwpV3d[numFaces + 1]();
    hull->halfEdges = new RwpHalfEdge[numHalfEdges + 1]();
    hull->vertexEdges = new uint16_t[lists]();
    hull->faceFirst = new uint16_t[lists]();
    hull->vertexFirst = new uint16_t[lists]();
    return hull;
}

// Call it once the vertices and half-edges are filled in. A false return leaves the bounds, centre
// and radius as they were, though some edge lengths may already be written.
bool RwpHullDataFinish(RwpHullData* hull) {
    if (!hull || hull->numVertices == 0) return false;
    btVector3 lo(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), hi = -lo;
    for (uint16_t i = 0; i < hull->numVertices; ++i) {
        if (!RwpIsFinite(hull->vertices[i])) return false;
        lo.setMin(RwpToBt(hull->vertices[i]));
        hi.setMax(RwpToBt(hull->vertices[i]));
    }
    for (uint16_t i = 0; i < hull->numHalfEdges; ++i) {
        RwpHalfEdge& e = hull->halfEdges[i];
        // Both indices are checked before they are used to read the vertices on the next line.
        if (e.vertex0 >= hull->numVertices || e.vertex1 >= hull->numVertices) return false;
        const float len = (RwpToBt(hull->vertices[e.vertex1]) - RwpToBt(hull->vertices[e.vertex0])).length();
        // An edge of length 2 stores 0.5; an edge whose ends coincide stores 0 instead of dividing
        // by zero.
        e.invLength = len > 0.0f ? 1.0f / len : 0.0f;
    }
    // This is the middle of the bounding box, not the centre of mass, and the radius is measured
    // from it. Corners from 0 to 2 on each axis give centre (1, 1, 1) and radius about 1.73.
    const btVector3 centre = (lo + hi) * 0.5f;
    float radius = 0.0f;
    for (uint16_t i = 0; i < hull->numVertices; ++i)
        radius = std::max(radius, (RwpToBt(hull->vertices[i]) - centre).length());
    hull->boxMin = RwpFromBt(lo);
    hull->boxMax = RwpFromBt(hi);
    hull->centre = RwpFromBt(centre);
    hull->radius = radius;
    return true;
}

void RwpHullDataRelease(RwpHullData* hull) {
    if (!hull || --hull->refCount > 0) return;
    delete[] hull->vertices;
    delete[] hull->normals;
    delete[] hull->halfEdges;
    delete[] hull->vertexEdges;
    delete[] hull->faceFirst;
    delete[] hull->vertexFirst;
    delete hull;
}

RwpAggregate* RwpAggregateCreate(int32_t numChildren) {
    if (numChildren < 0 || numChildren > 4096) return nullptr;
    auto* aggregate = new RwpAggregate{};
    aggregate->refCount = 1;
    aggregate->numChildren = numChildren;
    aggregate->children = new RwpVolume[numChildren > 0 ? numChildren : 1];
    // A plain new leaves the children's fields undefined, and a later init or release would follow
    // their garbage pointers.
    for (int32_t i = 0; i < numChildren; ++i)
        RwpVolumeInit(&aggregate->children[i]);
    aggregate->value = -1.0f;
    aggregate->groupOrientation = RwpQuat{0, 0, 0, 1};
    return aggregate;
}

// The pointer leads into the aggregate's own array, so it stays valid until the aggregate's last
// reference goes.
RwpVolume* RwpAggregateGetChild(RwpAggregate* aggregate, int32_t index) {
    if (!aggregate || index < 0 || index >= aggregate->numChildren) return nullptr;
    return &aggregate->children[index];
}

// Measures the children through a throwaway compound, so it has to be called again after a child's
// shape or transform changes. With no usable child both corners become the origin.
bool RwpAggregateUpdate(RwpAggregate* aggregate) {
    if (!aggregate) return false;
    std::unique_ptr<btCollisionShape> shape(MakeCompound(aggregate->children, aggregate->numChildren));
    btVector3 lo(0, 0, 0), hi(0, 0, 0);
    if (shape) shape->getAabb(btTransform::getIdentity(), lo, hi);
    // The unique_ptr alone would delete the compound but not its children.
    RwpShapeDelete(shape.release());
    aggregate->boxMin = RwpFromBt(lo);
    aggregate->boxMax = RwpFromBt(hi);
    return true;
}

// The last reference also releases each child, which drops the hulls and nested aggregates they
// hold.
void RwpAggregateRelease(RwpAggregate* aggregate) {
    if (!aggregate || --aggregate->refCount > 0) return;
    for (int32_t i = 0; i < aggregate->numChildren; ++i)
        RwpVolumeRelease(&aggregate->children[i]);
    delete[] aggregate->children;
    delete aggregate;
}

RwpVolume* RwpBoxCreate(const RwpV3d* halfExtents) {
    auto* volume = new RwpVolume;
    RwpVolumeInit(volume);
    RwpBoxInit(volume, halfExtents);
    // Building the shape doubles as the check of the extents: a zero, negative or non-finite one
    // gives null, and the function returns null as well.
    RwpShapePtr shape(RwpVolumeMakeShape(*volume).release());
    if (!shape) {
        delete volume;
        return nullptr;
    }
    auto* placed = new RwpStaticVolume;
    placed->shape = std::move(shape);
    // A kinematic body: moved by its owner, it gives what rests on it its velocity.
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, placed->shape.get());
    placed->object = std::make_unique<btRigidBody>(info);
    placed->object->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    // Keeps Bullet from putting the box to sleep, so a move by its owner is still noticed after a
    // long rest.
    placed->object->setActivationState(DISABLE_DEACTIVATION);
    placed->object->setFriction(volume->friction);
    placed->object->setRestitution(volume->restitution);
    // Lets code that receives a Bullet object get back to its volume, so the volume must keep its
    // address while the object lives.
    placed->object->setUserPointer(volume);
    volume->placed = placed;
    return volume;
}

namespace {

bool KeepTriangle(const btVector3& a, const btVector3& b, const btVector3& c) {
    constexpr float kFar = 1e6f;
    for (const btVector3* p : {&a, &b, &c}) {
        for (int k = 0; k < 3; ++k) {
            if (!std::isfinite((*p)[k]) || std::fabs((*p)[k]) > kFar) return false;
        }
    }
    // Degenerate: the area is negligible against the longest side.
    const float longest = std::max({(b - a).length2(), (c - b).length2(), (a - c).length2()});
    const float area2 = (b - a).cross(c - a).length2();
    // Both sides scale with the fourth power of length, so the test does not depend on size. For a
    // longest side L and the height h above it, it reads h > 0.00001 * L.
    return longest > 0.0f && area2 > 1e-10f * longest * longest;
}

uint16_t TriangleIndex(const RwpTriangleSector& s, int32_t tri, int k) {
    uint16_t v;
    // Copies the bytes because a record with an odd stride may not be aligned for a 16-bit read.
    // The three indices take 6 bytes, the smallest stride RwpTrilistCreate accepts.
    std::memcpy(&v, static_cast<const uint8_t*>(s.triangles) + size_t(tri) * s.triangleStride + 2 * k, 2);
    return v;
}

}  // namespace

RwpVolume* RwpTrilistCreate(const RwpTriangleWorld* world, uint32_t) {
    if (!world || world->numSectors < 0 || (world->numSectors && !world->sectors)) return nullptr;
    auto placed = std::make_unique<RwpStaticVolume>();
    // Sized once up front, because the mesh parts keep raw pointers into the sectors' vectors and
    // growing the list later could move them.
    placed->sectors.resize(world->numSectors);
    placed->mesh = std::make_unique<btTriangleIndexVertexArray>();
    int32_t kept = 0;
    for (int32_t s = 0; s < world->numSectors; ++s) {
        const RwpTriangleSector& src = world->sectors[s];
        RwpStaticVolume::Sector& dst = placed->sectors[s];
        // An unusable sector still keeps its empty entry, so sector numbers go on matching the
        // caller's world.
        if (!src.vertices || !src.triangles || src.numVertices <= 0 || src.numTriangles <= 0 || src.triangleStride < 6)
            continue;
        dst.vertices.reserve(src.numVertices);
        for (int32_t i = 0; i < src.numVertices; ++i)
            dst.vertices.push_back(RwpToBt(src.vertices[i]));
        for (int32_t t = 0; t < src.numTriangles; ++t) {
            const uint16_t i0 = TriangleIndex(src, t, 0), i1 = TriangleIndex(src, t, 1), i2 = TriangleIndex(src, t, 2);
            if (i0 >= src.numVertices || i1 >= src.numVertices || i2 >= src.numVertices) continue;
            if (!KeepTriangle(dst.vertices[i0], dst.vertices[i1], dst.vertices[i2])) continue;
            dst.indices.insert(dst.indices.end(), {i0, i1, i2});
            // Kept triangles are renumbered without gaps, so the original number is remembered. If
            // triangle 1 is dropped, kept number 1 has source 2.
            dst.source.push_back(t);
            // Eight triangles share a word. Triangle 10 uses word 10 / 8 = 1, shifted right by 4 *
            // 2 = 8 bits.
            dst.flags.push_back(src.flagWords ? (src.flagWords[t / 8] >> (4 * (t % 8))) & 0xF : 0xF);
        }
        if (dst.source.empty()) continue;
        btIndexedMesh part;
        part.m_numTriangles = int(dst.source.size());
        // The pointers are taken after the sector's last insertion, since a growing vector would
        // leave them dangling.
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(dst.indices.data());
        part.m_triangleIndexStride = 3 * sizeof(int32_t);
        part.m_numVertices = int(dst.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(dst.vertices.data());
        part.m_vertexStride = sizeof(btVector3);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        placed->mesh->addIndexedMesh(part, PHY_INTEGER);
        kept += part.m_numTriangles;
    }
    auto* volume = new RwpVolume;
    RwpVolumeInit(volume);
    volume->type = rwpVOLUMETRILIST;
    if (kept > 0) {
        // Parts were added in sector order, but empty sectors were skipped: the mesh's
        // part ids map back through the sector list in lookup.
        auto* shape = new btBvhTriangleMeshShape(placed->mesh.get(), true);
        shape->setMargin(0.0f);
        placed->edgeInfo = std::make_unique<btTriangleInfoMap>();
        // The shape keeps a pointer to this map, which lets contacts on edges shared by two
        // triangles be corrected, so the map has to live as long as the shape is in use.
        btGenerateInternalEdgeInfo(shape, placed->edgeInfo.get());
        placed->shape.reset(shape);
    } else {
        // A list that kept nothing still gets a shape, so the volume can be used like the others
        // and simply touches nothing.
        placed->shape.reset(new btEmptyShape);
    }
    placed->object = std::make_unique<btCollisionObject>();
    placed->object->setCollisionShape(placed->shape.get());
    // The custom material flag makes Bullet call its contact-added callback for contacts with this
    // object.
    placed->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                      btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    placed->object->setUserPointer(volume);
    volume->placed = placed.release();
    return volume;
}

int32_t RwpTrilistGetNumTriangles(const RwpVolume* volume) {
    if (!volume || volume->type != rwpVOLUMETRILIST || !volume->placed) return 0;
    int32_t n = 0;
    for (const auto& s : volume->placed->sectors)
        n += int32_t(s.source.size());
    return n;
}

namespace {

// How near a level triangle's centre must lie to the water's surface, and how nearly
// parallel the two must be, for the triangle to be that surface.
constexpr float kOnWaterDistance = 0.01f;
// As the cosine between the two normals, this allows a tilt of about 2.6 degrees.
constexpr float kOnWaterParallel = 0.999f;

// Finds whether a point lies on a water triangle facing the way the level triangle faces.
struct OnWaterTest : btTriangleCallback {
    btVector3 point, normal;
    bool found = false;
    void processTriangle(btVector3* tri, int, int) override {
        // Bullet's walk over the mesh cannot be stopped from here, so the remaining triangles are
        // passed over once one has matched.
        if (found) return;
        btVector3 n = (tri[1] - tri[0]).cross(tri[2] - tri[0]);
        // Written as a negated comparison so that a NaN length is rejected along with a negligible
        // area.
        if (!(n.length2() > 1e-12f)) return;
        n.normalize();
        // The absolute value lets a water triangle match whichever way it is wound.
        if (std::fabs(n.dot(normal)) < kOnWaterParallel) return;
        if (std::fabs((point - tri[0]).dot(n)) > kOnWaterDistance) return;
        // Inside the triangle (its edges a little widened): the point is on the same side
        // of each edge as the triangle.
        for (int e = 0; e < 3; ++e) {
            const btVector3& a = tri[e];
            const btVector3& b = tri[(e + 1) % 3];
            // Since n comes from the same winding as the edges, this points into the triangle for
            // either winding. For (0,0,0), (1,0,0), (0,1,0) the first edge gives (0, 1, 0), and a
            // point at y = -0.005 still passes the 0.01 allowance.
            const btVector3 inward = n.cross(b - a).normalized();
            if ((point - a).dot(inward) < -kOnWaterDistance) return;
        }
        found = true;
    }
};

}  // namespace

void RwpTrilistMarkWaterSurface(RwpVolume* volume, const RwpVolume* water) {
    RwpStaticVolume* placed = volume && volume->type == rwpVOLUMETRILIST ? volume->placed : nullptr;
    if (!placed) return;
    // Old marks go before the water is looked at, so passing null or a volume without a triangle
    // mesh leaves the list unmarked.
    placed->waterSurface.clear();
    placed->markedWater = water;
    const RwpStaticVolume* surface = RwpTrilistData(water);
    auto* mesh = surface ? dynamic_cast<btBvhTriangleMeshShape*>(surface->shape.get()) : nullptr;
    if (!mesh) return;
    // Mesh parts are the sectors that kept triangles, in order.
    for (const RwpStaticVolume::Sector& s : placed->sectors) {
        // Empty sectors get no entry, so the marks are indexed by mesh part and then by the
        // triangle's index within that part, the pair Bullet reports.
        if (s.source.empty()) continue;
        std::vector<uint8_t>& marks = placed->waterSurface.emplace_back(s.source.size(), 0);
        for (size_t t = 0; t < s.source.size(); ++t) {
            const btVector3& a = s.vertices[size_t(s.indices[3 * t])];
            const btVector3& b = s.vertices[size_t(s.indices[3 * t + 1])];
            const btVector3& c = s.vertices[size_t(s.indices[3 * t + 2])];
            btVector3 n = (b - a).cross(c - a);
            // The test in KeepTriangle is relative to size, so a very small triangle can reach
            // this point; it stays unmarked.
            if (!(n.length2() > 1e-12f)) continue;
            OnWaterTest test;
            test.point = (a + b + c) / 3.0f;
            test.normal = n.normalized();
            const btVector3 reach(kOnWaterDistance, kOnWaterDistance, kOnWaterDistance);
            // The small box around the triangle's centre limits the search to nearby water
            // triangles. The centre alone decides the mark for the whole triangle.
            mesh->processAllTriangles(&test, test.point - reach, test.point + reach);
            marks[t] = test.found ? 1 : 0;
        }
    }
}

const RwpStaticVolume* RwpTrilistData(const RwpVolume* volume) {
    return volume && volume->type == rwpVOLUMETRILIST ? volume->placed : nullptr;
}

// The order matters: the volume leaves its universe while its collision object still exists, then
// the placement goes, then the shape data and the record. It deletes the record, so the volume
// must come from the heap.
void RwpVolumeDestroy(RwpVolume* volume) {
    if (!volume) return;
    if (volume->placed) {
        if (volume->placed->inUniverse && volume->placed->universe)
            RwpUniverseRemoveVolume(volume->placed->universe, volume);
        delete volume->placed;
        volume->placed = nullptr;
    }
    RwpVolumeRelease(volume);
    delete volume;
}

namespace {

// Maps a mesh part id back to its sector (empty sectors have no part).
int32_t SectorOfPart(const RwpStaticVolume& placed, int part) {
    // Counts the sectors that have triangles until it reaches the part. With sectors 0 and 2
    // filled and 1 empty, part 1 is sector 2.
    int n = 0;
    for (size_t s = 0; s < placed.sectors.size(); ++s) {
        if (placed.sectors[s].source.empty()) continue;
        if (n++ == part) return int32_t(s);
    }
    return -1;
}

struct QueryCollector : btTriangleCallback {
    const RwpStaticVolume* placed;
    RwpContactSlot* slot;
    void processTriangle(btVector3* tri, int part, int index) override {
        // A full slot keeps the records it has and raises the overflow mark, so the caller can
        // tell that triangles were left out.
        if (slot->count >= slot->capacity) {
            slot->overflow = 1;
            return;
        }
        const int32_t sector = SectorOfPart(*placed, part);
        if (sector < 0) return;
        const auto& s = placed->sectors[sector];
        RwpContactRecord& r = slot->records[slot->count++];
        r = RwpContactRecord{};
        r.v0 = RwpFromBt(tri[0]);
        r.v1 = RwpFromBt(tri[1]);
        r.v2 = RwpFromBt(tri[2]);
        r.w0 = r.w1 = r.w2 = r.w3 = uint32_t(-4);
        r.normal = RwpFromBt((tri[1] - tri[0]).cross(tri[2] - tri[0]).normalized());
        r.sector = uint32_t(sector);
        // Bullet's index counts kept triangles within the part; this turns it back into the number
        // in the caller's sector.
        r.triangle = uint32_t(s.source[index]);
        r.flags = s.flags[index];
    }
};

int32_t DefaultTrilistQuery(RwpVolume* volume, void*, const RwpLine* line, RwpContactSlot* slot, void*) {
    if (!volume || !line || !slot || !slot->records || !volume->placed) return 0;
    // Each query starts the slot afresh, so records from an earlier one are overwritten. The
    // argument check above returns before this and leaves the slot as it was.
    slot->count = 0;
    slot->overflow = 0;
    auto* mesh = dynamic_cast<btBvhTriangleMeshShape*>(volume->placed->shape.get());
    if (!mesh || !RwpIsFinite(line->start) || !RwpIsFinite(line->end)) return 0;
    // The ends may come in any order, so the box is sorted per axis: (3, 0, 0) and (1, 2, 0) give
    // (1, 0, 0) to (3, 2, 0).
    btVector3 lo = RwpToBt(line->start), hi = lo;
    lo.setMin(RwpToBt(line->end));
    hi.setMax(RwpToBt(line->end));
    QueryCollector collect;
    collect.placed = volume->placed;
    collect.slot = slot;
    mesh->processAllTriangles(&collect, lo, hi);
    return slot->count;
}

}  // namespace

RwpVolumeCollisionCB RwpVolumeGetField64(const RwpVolume* volume) {
    return volume && volume->type == rwpVOLUMETRILIST ? DefaultTrilistQuery : nullptr;
}

// A callback set on the volume wins over the default; setting it to null brings the default back
// for a triangle list.
RwpVolumeCollisionCB RwpVolumeGetCollisionCB(const RwpVolume* volume) {
    if (!volume) return nullptr;
    return volume->collisionCB ? volume->collisionCB : RwpVolumeGetField64(volume);
}

void RwpVolumeSetCollisionCB(RwpVolume* volume, RwpVolumeCollisionCB cb) { volume->collisionCB = cb; }

int32_t RwpVolumeCollide(RwpVolume* volume, void* object, const RwpLine* line, RwpContactSlot* slot, void* result) {
    RwpVolumeCollisionCB cb = RwpVolumeGetCollisionCB(volume);
    // A volume with neither its own query nor a default reports 0 and leaves the slot untouched.
    return cb ? cb(volume, object, line, slot, result) : 0;
}

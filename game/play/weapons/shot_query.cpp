/*
 * Finds the nearest thing a line segment meets, and gives the weapon code helpers for directions,
 * scene access and debug drawing. MakeLineQuery prepares a query, ShotTestWorld and
 * ShotTestAtomics run it against level triangles and atomics, and the callbacks narrow one shared
 * nearest value so that closer hits replace farther ones. The world test has to run before the
 * atomic test, because a world hit does not clear the atomic fields of an earlier one.
 */
#include "game/play/weapons/shot_query.h"

#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_device.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/gamemode.h"

ShotQuery MakeLineQuery(const RwV3d* start, const RwV3d* end, RwClump* ignored) {
    ShotQuery query = {};
    query.ignoredClump = ignored;
    // Distances are fractions of the segment, 0 at the start and 1 at the end, so a hit must lie
    // before the end to count.
    query.nearest = 1.0f;
    query.line.type = rwINTERSECTLINE;
    query.line.t.line.start = *start;
    query.line.t.line.end = *end;
    return query;
}

RwIntersection* WorldHitCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal distance,
                           void* data) {
    auto* query = static_cast<ShotQuery*>(data);
    // At equal distance the first hit stays. The intersection is returned either way, because null
    // would end the search.
    if (distance < query->nearest) {
        query->hitNormal = triangle->normal;
        query->hitPoint = triangle->point;
        query->hitAny = 1;
        query->nearest = distance;
    }
    return intersection;
}

namespace {
// The triangle test of one atomic; 1 when one of its triangles became the nearest.
bool TestAtomicTriangles(ShotQuery* query, RwAtomic* atomic) {
    query->testedClump = RwAtomicGetClump(atomic);
    // The flag is cleared for each atomic and raised by AtomicTriangleHitCB, so a closer hit found
    // earlier is not credited to this one.
    query->hitThisAtomic = 0;
    RwIntersection line = query->line;
    RwAtomicForAllIntersections(atomic, &line, AtomicTriangleHitCB, query);
    if (!query->hitThisAtomic) return false;
    query->hitAtomic = atomic;
    query->hitClump = RwAtomicGetClump(atomic);
    return true;
}
}  // namespace

RwIntersection* AtomicHitCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* query = static_cast<ShotQuery*>(data);
    RwClump* clump = RwAtomicGetClump(atomic);
    // An atomic without a clump is rejected first, so exclusions left null in the query match
    // nothing here.
    if (!clump || clump == query->ignoredClump || !RwAtomicGetGeometry(atomic) || clump == query->controlledClump ||
        clump == query->ownModel)
        return intersection;
    // creatureHit changes only when this atomic became the nearest, so it describes the same
    // atomic as hitClump.
    if (TestAtomicTriangles(query, atomic)) query->creatureHit = FindCreatureTarget(clump) ? 1 : 0;
    return intersection;
}

RwIntersection* AtomicHitAnyCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* query = static_cast<ShotQuery*>(data);
    RwClump* clump = RwAtomicGetClump(atomic);
    // Atomics without a clump are tested here, and controlledClump and ownModel are not excluded.
    if ((clump && clump == query->ignoredClump) || !RwAtomicGetGeometry(atomic)) return intersection;
    TestAtomicTriangles(query, atomic);
    return intersection;
}

RwIntersection* AtomicTriangleHitCB(RwIntersection* intersection, RwCollTriangle* triangle, RwReal distance,
                                    void* data) {
    auto* query = static_cast<ShotQuery*>(data);
    if (distance < query->nearest) {
        query->hitNormal = triangle->normal;
        query->hitPoint = triangle->point;
        query->nearest = distance;
        query->hitAny = 1;
        query->hitThisAtomic = 1;
    }
    return intersection;
}

void ShotTestWorld(ShotQuery* query, RwWorld* world) {
    if (!world) return;
    RwIntersection line = query->line;
    RwCollisionWorldForAllIntersections(world, &line, WorldHitCB, query);
}

void ShotTestAtomics(ShotQuery* query, RwWorld* world, RwIntersectionCallBackWorldAtomic callBack) {
    if (!world) return;
    RwIntersection line = query->line;
    RwWorldForAllAtomicIntersections(world, &line, callBack, query);
}

namespace {
uint32_t Argb(RwRGBA c) {
    // Opaque red {255, 0, 0, 255} becomes 0xFFFF0000.
    return static_cast<uint32_t>(c.alpha) << 24 | static_cast<uint32_t>(c.red) << 16 |
           static_cast<uint32_t>(c.green) << 8 | c.blue;
}
}  // namespace

int32_t DebugDrawBox(const RwBBox* box, RwRGBA colour) {
    constexpr int CORNERS = 8;
    RwIm3DVertex corners[CORNERS] = {};
    for (int i = 0; i < CORNERS; ++i) {
        // Each bit of i picks the side on one axis: corner 0 is sup on all three, corner 1 takes
        // inf.x, corner 7 is inf on all three.
        RwIm3DVertexSetPos(&corners[i], (i & 1) ? box->inf.x : box->sup.x, (i & 2) ? box->inf.y : box->sup.y,
                           (i & 4) ? box->inf.z : box->sup.z);
        corners[i].colour = Argb(colour);
    }
    // Twelve pairs of corners whose numbers differ in a single bit, which makes each pair an edge
    // of the box.
    RwUInt16 indices[] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    if (!RwIm3DTransform(corners, CORNERS, nullptr, rwIM3DALLOPAQUE)) return 0;
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPELINELIST, indices, static_cast<RwInt32>(std::size(indices)));
    RwIm3DEnd();
    return 1;
}

int32_t DebugDrawPolyline(const RwSpline* spline, RwRGBA colour) {
    if (!spline) return 0;
    const RwInt32 count = RwSplineGetNumControlPoints(spline);
    if (count <= 0) return 0;
    std::vector<RwIm3DVertex> points(static_cast<size_t>(count));
    const RwRGBA swapped = {colour.blue, colour.green, colour.red, colour.alpha};
    for (RwInt32 i = 0; i < count; ++i) {
        RwV3d p = {};
        RwSplineGetControlPoint(spline, i, &p);
        RwIm3DVertexSetPos(&points[static_cast<size_t>(i)], p.x, p.y, p.z);
        // Even points have red and blue exchanged, so the colour changes from one control point to
        // the next.
        points[static_cast<size_t>(i)].colour = Argb((i & 1) ? colour : swapped);
    }
    if (!RwIm3DTransform(points.data(), static_cast<RwUInt32>(count), nullptr, rwIM3DALLOPAQUE)) return 0;
    RwIm3DRenderPrimitive(rwPRIMTYPEPOLYLINE);
    RwIm3DEnd();
    return 1;
}

RwV3d UnitVector(const RwV3d& v) {
    // A zero vector has no direction; it comes back as zero instead of being divided by its
    // length.
    if (RwV3dDotProduct(&v, &v) <= 0.0f) return RwV3d{0.0f, 0.0f, 0.0f};
    RwV3d d;
    RwV3dNormalize(&d, &v);
    return d;
}

RwV3d ShotDirection(const RwV3d* from, const RwV3d* to) {
    RwV3d d;
    RwV3dSub(&d, to, from);
    return UnitVector(d);
}

RwV3d DirectionToGameCamera(const RwV3d* from) {
    SCENE* scene = WeaponScene();
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    // Zero stands for a missing scene, camera or frame, but also results when from is the camera's
    // own place.
    if (!frame) return RwV3d{0.0f, 0.0f, 0.0f};
    return ShotDirection(from, &RwFrameGetWorldMatrix(frame)->pos);
}

SCENE* WeaponScene() { return g_GameMode ? g_GameMode->scene : nullptr; }

RwClump* ControlledClump() {
    // Null when nothing is controlled; AtomicHitCB then excludes no clump on that ground.
    if (!g_GameMode || !g_GameMode->controlled) return nullptr;
    return static_cast<OBJECT*>(g_GameMode->controlled)->clump;
}

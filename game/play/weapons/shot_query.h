// ShotQuery: the record every weapon ray and explosion sphere fills through the engine's
// intersection callbacks, the callbacks themselves, and two debug drawings.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/plugins/rw_collision.h"

class SCENE;
struct RwAtomic;
struct RwClump;
struct RwSpline;
struct RwWorld;
struct RwWorldSector;

// Words of TargetRecord::hitState the weapon code keeps.
constexpr int32_t TARGET_STATE_RAY_HIT = 0;
constexpr int32_t TARGET_STATE_HEADSHOT_KILL = 1;

// Target kinds the weapons treat specially (the level's own are in target_record.h).
constexpr int32_t TARGET_KIND_PLAYER = 3;
constexpr int32_t TARGET_KIND_BARREL = 11;
constexpr int32_t TARGET_KIND_GREEN_BLOOD = 64;
constexpr int32_t TARGET_KIND_GOAT = 80;

struct ShotQuery {
    RwAtomic* hitAtomic;       // nearest atomic hit, or null
    RwClump* hitClump;         // its clump
    RwClump* ignoredClump;     // never hit (the shooter's weapon model or body)
    RwClump* testedClump;      // clump of the atomic under test
    float nearest;             // fraction of the ray to the nearest hit; 1.0 before the test
    RwV3d hitPoint;            // the nearest triangle's first vertex
    RwV3d hitNormal;           // its normal
    int32_t hitAny;            // a triangle was hit
    int32_t hitThisAtomic;     // a triangle of the atomic under test was hit
    RwIntersection line;       // the ray (line) or the explosion (sphere)
    int32_t creatureHit;       // the nearest atomic belongs to a creature target
    const int32_t* source;     // explosions: the weapon type
    RwClump* controlledClump;  // the clump of the object under control, skipped by AtomicHitCB
    RwClump* ownModel;         // a projectile's own model, skipped by AtomicHitCB
    int32_t atomicsMet;        // explosions: atomics the sphere met
};

// A query for the line from start to end, nothing hit yet.
ShotQuery MakeLineQuery(const RwV3d* start, const RwV3d* end, RwClump* ignored);

RwIntersection* WorldHitCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                           RwReal distance, void* data);
RwIntersection* AtomicHitCB(RwIntersection* intersection, RwWorldSector* sector, RwAtomic* atomic, RwReal distance,
                            void* data);
RwIntersection* AtomicHitAnyCB(RwIntersection* intersection, RwWorldSector* sector, RwAtomic* atomic, RwReal distance,
                               void* data);
RwIntersection* AtomicTriangleHitCB(RwIntersection* intersection, RwCollTriangle* triangle, RwReal distance,
                                    void* data);

// The world-triangle test and the atomic test of one query (null worlds test nothing).
void ShotTestWorld(ShotQuery* query, RwWorld* world);
void ShotTestAtomics(ShotQuery* query, RwWorld* world, RwIntersectionCallBackWorldAtomic callBack);

// A box as twelve lines; 0 when the batch cannot be opened.
int32_t DebugDrawBox(const RwBBox* box, RwRGBA colour);
// A spline's control points as one polyline.
int32_t DebugDrawPolyline(const RwSpline* spline, RwRGBA colour);

// normalise(v); the zero vector stays zero.
RwV3d UnitVector(const RwV3d& v);
// normalise(to - from); the zero vector when the points coincide.
RwV3d ShotDirection(const RwV3d* from, const RwV3d* to);
// The direction from a point to the game camera (zero without game mode or camera).
RwV3d DirectionToGameCamera(const RwV3d* from);
// The game mode's scene, or null.
SCENE* WeaponScene();
// The clump of the object under control, or null.
RwClump* ControlledClump();

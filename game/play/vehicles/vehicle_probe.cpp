/*
 * Finds the nearest collision triangle that a segment crosses, with its material and painted
 * alpha. VehicleProbe resets the result and walks the collision world; NearestCB overwrites the
 * shared result at each closer triangle, so the hit point is worked out once, after the walk, from
 * the winning fraction.
 */
#include "game/play/vehicles/vehicle_probe.h"

#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"

namespace {

constexpr uint16_t NO_MATERIAL = 0xFFFF;
constexpr int32_t TRIANGLE_CORNERS = 3;

struct ProbeSearch {
    VehicleProbeHit* hit;
    bool found;
};

RwIntersection* NearestCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                          RwReal distance, void* data) {
    auto* search = static_cast<ProbeSearch*>(data);
    // The fraction starts at 1, so a hit right at the segment's end still counts as the first one;
    // later an equal distance keeps the earlier triangle.
    if (distance < 0.0f || distance > search->hit->fraction || (search->found && distance == search->hit->fraction))
        return intersection;
    search->found = true;
    search->hit->fraction = distance;
    // Reset first, so a nearer triangle without sector data does not keep the farther one's
    // values.
    search->hit->material = -1;
    search->hit->alpha = 255;
    if (sector && sector->polygons && triangle->index >= 0 && triangle->index < sector->numPolygons) {
        const RwTriangle& tri = sector->polygons[triangle->index];
        if (tri.matIndex != NO_MATERIAL) search->hit->material = tri.matIndex + sector->matListWindowBase;
        if (sector->preLitLum) {
            int32_t sum = 0;
            for (int32_t c = 0; c < TRIANGLE_CORNERS; ++c) {
                const uint16_t v = tri.vertIndex[c];
                // A vertex index out of range counts as 255: alphas 255, 128 and 0 give 383 / 3 =
                // 127.
                sum += v < sector->numVertices ? sector->preLitLum[v].alpha : 255;
            }
            search->hit->alpha = sum / TRIANGLE_CORNERS;
        }
    }
    return intersection;
}

}  // namespace

int32_t VehicleProbe(RwWorld* world, const RwV3d* start, const RwV3d* end, VehicleProbeHit* hit) {
    *hit = VehicleProbeHit{};
    if (!world) return 0;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = *start;
    line.t.line.end = *end;
    ProbeSearch search = {hit, false};
    RwCollisionWorldForAllIntersections(world, &line, NearestCB, &search);
    if (!search.found) return 0;
    hit->point = {start->x + (end->x - start->x) * hit->fraction, start->y + (end->y - start->y) * hit->fraction,
                  start->z + (end->z - start->z) * hit->fraction};
    return 1;
}

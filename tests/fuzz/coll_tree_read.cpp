// Fuzz target: a collision sub-chunk payload (either layout) read onto a geometry of 64
// triangles, then lines, spheres and boxes walked over whatever tree was accepted, so that
// a tree pointing outside its arrays shows up as a bad read. The tree chunk reader runs
// on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "fuzz_engine.h"

namespace {

bool StartEngine() {
    RwDevice record = {};
    record.gammaCorrection = 1.0f;
    return fuzz::StartOnLifecycleDevice(record, 0x10000, [] {
        if (!RwWorldPluginAttach() || !RwCollisionPluginAttach()) abort();
    });
}

// Triangles on a 4 x 8 grid in the plane z = 0.
RwGeometry* Grid() {
    RwGeometry* g = RwGeometryCreate(5 * 9, 64, 0);
    if (g == nullptr) abort();
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x <= 4; ++x)
            g->morphTarget[0].verts[y * 5 + x] = {(float)x, (float)y, 0.0f};
    int t = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) {
            const RwUInt16 a = (RwUInt16)(y * 5 + x), b = a + 1, c = (RwUInt16)(a + 5), d = c + 1;
            RwGeometryTriangleSetVertices(g, &g->triangles[t++], a, b, c);
            RwGeometryTriangleSetVertices(g, &g->triangles[t++], b, d, c);
        }
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    return g;
}

RwIntersection* Count(RwIntersection* is, RwCollTriangle*, RwReal, void* data) {
    ++*static_cast<int*>(data);
    return is;
}

void Walk(RwGeometry* g) {
    int hits = 0;
    RwIntersection is{};
    is.type = rwINTERSECTLINE;
    is.t.line = {{-1.0f, -1.0f, 1.0f}, {5.0f, 9.0f, -1.0f}};
    RwCollisionGeometryForAllIntersections(g, &is, Count, &hits);
    is.type = rwINTERSECTSPHERE;
    is.t.sphere = {{2.0f, 4.0f, 0.0f}, 3.0f};
    RwCollisionGeometryForAllIntersections(g, &is, Count, &hits);
    is.type = rwINTERSECTBOX;
    is.t.box = {{10.0f, 10.0f, 1.0f}, {-1.0f, -1.0f, -1.0f}};
    RwCollisionGeometryForAllIntersections(g, &is, Count, &hits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size > 1 << 20) return 0;
    static RwGeometry* geometry = Grid();
    const RwInt32 offset = RwGeometryGetPluginOffset(rwPLUGINCOLLISION);
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem)) {
        if (RwCollisionGeometryStreamRead(stream, (RwInt32)size, geometry, offset, 0) != nullptr) Walk(geometry);
        RwGeometrySetCollTree(geometry, nullptr);
        RwStreamClose(stream, nullptr);
    }
    if (RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem)) {
        if (RwCollTree* tree = RwCollTreeStreamRead(stream, 64)) {
            RwGeometrySetCollTree(geometry, tree);
            Walk(geometry);
            RwGeometrySetCollTree(geometry, nullptr);
        }
        RwStreamClose(stream, nullptr);
    }
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}

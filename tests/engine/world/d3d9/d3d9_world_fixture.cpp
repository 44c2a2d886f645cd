/*
 * Brings a whole engine up and down around one test and builds the smallest geometry, atomic and
 * world sector that the pipelines can draw. Start goes through init, plugin attach, open, video
 * mode and start in that order and backs out of the engine when a later step fails. SetUp and
 * TearDown reset the test platform and device settings on both sides of a test. The quad builders
 * share one numbering: bit 0 of the vertex index picks x and bit 1 picks y.
 */
#include "d3d9_world_fixture.h"

#include <cstring>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_world.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32_testing.h"
#include "tests/engine/d3d9/driver_fixture.h"

void D3D9WorldTest::SetUp() {
    Win32TestReset();
    D3D9TestResetConfig();
}

void D3D9WorldTest::TearDown() {
    // The engine goes first, while the window its device was opened on still exists. This also
    // runs after a Start that failed or was skipped.
    DriverEngineStop();
    D3D9TestResetConfig();
    Win32TestReset();
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

bool D3D9WorldTest::Start(int width, int height, std::initializer_list<RwBool (*)(void)> plugins) {
    window = DriverTestWindow(width, height);
    if (window == nullptr) return false;
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x40000)) return false;
    // Plugins have to be attached between init and open, and the first failure stops the further
    // ones from being tried.
    bool attached = RwWorldPluginAttach() && RwD3D9WorldAttach();
    for (RwBool (*attach)(void) : plugins)
        attached = attached && attach();
    if (!attached) {
        RwEngineTerm();
        return false;
    }
    // Static, so the address given to RwEngineOpen stays valid after Start returns; the separate
    // assignment renews the handle for each test, which an initialiser would do only once.
    static HWND openWindow;
    openWindow = window;
    if (!RwEngineOpen(&openWindow)) {
        RwEngineTerm();
        return false;
    }
    // From here the engine is open, so RwEngineTerm alone no longer undoes it.
    if (!RwEngineSetVideoMode(0) || !RwEngineStart()) {
        DriverEngineStop();
        return false;
    }
    return true;
}

RwGeometry* MakeQuadGeometry(RwUInt32 format, RwInt32 numMorphTargets, RwRGBA colour) {
    RwGeometry* g = RwGeometryCreate(4, 2, format);
    if (g == nullptr) return nullptr;
    // A new geometry already has one morph target, so 3 asks for 2 more.
    if (numMorphTargets > 1) RwGeometryAddMorphTargets(g, numMorphTargets - 1);
    for (RwInt32 m = 0; m < g->numMorphTargets; ++m)
        for (int v = 0; v < 4; ++v) {
            // Target m is shifted m units along x so that blends can be told apart: vertex 1 of
            // target 2 is at (3, 0, 0).
            g->morphTarget[m].verts[v] = {(RwReal)(v & 1) + (RwReal)m, (RwReal)(v >> 1), 0.0f};
            if (g->morphTarget[m].normals != nullptr) g->morphTarget[m].normals[v] = {0.0f, 0.0f, 1.0f};
        }
    for (int v = 0; v < 4; ++v) {
        if (g->preLitLum != nullptr) g->preLitLum[v] = {255, 255, 255, 255};
        for (RwInt32 s = 0; s < g->numTexCoordSets; ++s)
            g->texCoords[s][v] = {(RwReal)(v & 1), (RwReal)(v >> 1)};
    }
    RwMaterial* material = RwMaterialCreate();
    material->color = colour;
    RwGeometryTriangleSetVertices(g, &g->triangles[0], 0, 1, 2);
    RwGeometryTriangleSetMaterial(g, &g->triangles[0], material);
    RwGeometryTriangleSetVertices(g, &g->triangles[1], 2, 1, 3);
    RwGeometryTriangleSetMaterial(g, &g->triangles[1], material);
    // The triangles' material keeps its own reference through the geometry; this gives up only the
    // creator's.
    RwMaterialDestroy(material);
    for (RwInt32 m = 0; m < g->numMorphTargets; ++m)
        RwMorphTargetCalcBoundingSphere(&g->morphTarget[m], &g->morphTarget[m].boundingSphere);
    // The geometry is created locked; unlocking builds the mesh header that instancing reads.
    RwGeometryUnlock(g);
    return g;
}

RwAtomic* MakeAtomic(RwGeometry* geometry) {
    RwAtomic* atomic = RwAtomicCreate();
    RwAtomicSetFrame(atomic, RwFrameCreate());
    RwAtomicSetGeometry(atomic, geometry, 0);
    return atomic;
}

void DestroyAtomic(RwAtomic* atomic) {
    // Fetched first, because the atomic cannot be asked for its frame once destroyed. The caller's
    // geometry reference is left alone.
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwAtomicDestroy(atomic);
    if (frame != nullptr) RwFrameDestroy(frame);
}

RwMaterial* MakeQuadSector(RwWorld* world, RwWorldSector* sector) {
    sector->vertices = static_cast<RwV3d*>(RwMalloc(4 * sizeof(RwV3d), 0));
    sector->normals = static_cast<RwUInt8*>(RwMalloc(16, 0));
    sector->preLitLum = static_cast<RwRGBA*>(RwMalloc(4 * sizeof(RwRGBA), 0));
    sector->polygons = static_cast<RwPolygon*>(RwMalloc(2 * sizeof(RwPolygon), 0));
    for (int v = 0; v < 4; ++v) {
        sector->vertices[v] = {(RwReal)(v & 1) - 0.5f, (RwReal)(v >> 1) - 0.5f, 5.0f};
        // Packed normals are signed bytes with 127 as unit length, so -127 is kept in the unsigned
        // array as 0x81.
        const RwUInt8 normal[4] = {0, 0, (RwUInt8)(RwInt8)-127, 0};
        std::memcpy(sector->normals + 4 * v, normal, 4);
        sector->preLitLum[v] = {0, 255, 0, 255};
    }
    // Both polygons use material index 0, which is the material appended below only if the world's
    // list was empty before.
    sector->polygons[0] = {{0, 1, 2}, 0};
    sector->polygons[1] = {{2, 1, 3}, 0};
    sector->numVertices = 4;
    sector->numPolygons = 2;
    sector->tightBoundingBox = {{0.5f, 0.5f, 5.0f}, {-0.5f, -0.5f, 5.0f}};
    RwMaterial* material = RwMaterialCreate();
    RwMaterialListAppendMaterial(&world->matList, material);
    // The world's list holds the remaining reference, so the pointer returned is borrowed and the
    // caller must not destroy it.
    RwMaterialDestroy(material);
    RwMeshHeaderDestroy(sector->mesh);
    sector->mesh = rwMeshHeaderFromTriangles(&world->matList, 0, sector->polygons, 2, 0);
    return material;
}

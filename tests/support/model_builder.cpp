/*
 * Builds model clumps and one model file put together by hand. MakeGridGeometry supplies the
 * meshes for both clump builders, which hang them on frames through the shared kit and then drop
 * their own geometry references, so the atomics keep the geometry alive. HandMadeModelFile uses
 * none of this: it nests chunks as raw bytes, from the inside out, so that a mistake shared by the
 * engine's reader and writer can still show up.
 */
#include "support/model_builder.h"

#include <cstring>

#include "support/clump_writer.h"
#include "support/model_kit.h"
#include "engine/core/rw_bytes.h"

#include <cstdio>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material_texture.h"

// Needs at least one cell each way and one material, since all three are divisors, and no more
// than 65536 vertices, since indices have 16 bits. At most 16 materials are made; with 20 asked
// for, a cell whose turn is 17 uses material 1.
RwGeometry* MakeGridGeometry(int gridW, int gridH, int numMaterials, bool strips, bool textured) {
    const int numVertices = (gridW + 1) * (gridH + 1), numTriangles = 2 * gridW * gridH;
    RwGeometry* g = RwGeometryCreate(
        numVertices, numTriangles,
        rwGEOMFLAGONETEXSET | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | (strips ? (RwUInt32)rwGEOMFLAGSTRIPS : 0u));
    if (g == nullptr) return nullptr;
    for (int y = 0; y <= gridH; ++y)
        for (int x = 0; x <= gridW; ++x) {
            const int v = y * (gridW + 1) + x;
            // The height cycles through 0 to 0.4, which keeps the grid from being flat: vertex (1,
            // 0) gets 7 % 5 = 2, so 0.2. The normals stay at +z regardless.
            g->morphTarget[0].verts[v] = {(float)x, (float)y, (float)((x * 7 + y * 3) % 5) * 0.1f};
            g->morphTarget[0].normals[v] = {0.0f, 0.0f, 1.0f};
            g->texCoords[0][v] = {(float)x / (float)gridW, (float)y / (float)gridH};
        }
    RwMaterial* materials[16] = {};
    for (int m = 0; m < numMaterials && m < 16; ++m) {
        materials[m] = RwMaterialCreate();
        materials[m]->color = {(RwUInt8)(40 * m), 200, 100, 255};
        if (textured && m == 0) {
            char name[32];
            std::snprintf(name, sizeof(name), "tex%d", gridW);
            // Of the kind materials hold: a stand-in would be overrun as an engine texture
            // while the texture module is open.
            RwTexture* t = MakeNamedTexture(name);
            RwMaterialSetTexture(materials[m], t);
            RwMaterialGetTextureFunctions()->destroy(t);
        }
    }
    int t = 0;
    for (int y = 0; y < gridH; ++y)
        for (int x = 0; x < gridW; ++x) {
            // For gridW = 2, cell (1, 0) has a = 1, b = 2, c = 4, d = 5, giving triangles (1, 2,
            // 4) and (4, 2, 5), which both wind counter-clockwise seen from +z, in line with the
            // normals.
            const RwUInt16 a = (RwUInt16)(y * (gridW + 1) + x), b = a + 1, c = (RwUInt16)(a + gridW + 1), d = c + 1;
            RwMaterial* m = materials[((x + y) % numMaterials) % 16];
            RwGeometryTriangleSetVertices(g, &g->triangles[t], a, b, c);
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], m);
            RwGeometryTriangleSetVertices(g, &g->triangles[t], c, b, d);
            RwGeometryTriangleSetMaterial(g, &g->triangles[t++], m);
        }
    for (int m = 0; m < numMaterials && m < 16; ++m)
        RwMaterialDestroy(materials[m]);
    // Sphere and unlock come last: the sphere is taken from the finished vertices, and unlocking
    // lets the engine build its meshes from the finished triangles.
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

RwClump* MakeModelClump() {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
    RwFrame* a = MakeFrameAt(root, {1.0f, 0.0f, 0.0f});
    RwFrame* b = MakeFrameAt(root, {0.0f, 4.0f, 0.0f});
    RwFrame* c = MakeFrameAt(a, {0.0f, 0.0f, 2.0f});
    const RwV3d scale = {2.0f, 1.0f, 1.0f};
    RwMatrixScale(RwFrameGetMatrix(b), &scale, rwCOMBINEPRE);
    // The matrix was edited in place, which the engine does not notice; without the mark the
    // frame's world matrix could stay stale.
    RwFrameMarkDirty(b);
    RwClumpSetFrame(clump, root);

    RwGeometry* g1 = MakeGridGeometry(2, 1, 2, false, true);
    RwGeometry* g2 = MakeGridGeometry(3, 2, 1, true, false);
    RwFrame* frames[3] = {a, c, b};
    RwGeometry* geometries[3] = {g1, g1, g2};
    for (int i = 0; i < 3; ++i)
        AddAtomic(clump, frames[i], geometries[i], i == 1 ? (RwUInt8)rwATOMICFLAGRENDER : kKitAtomicFlags);
    RwGeometryDestroy(g1);
    RwGeometryDestroy(g2);

    RwLight* light = RwLightCreate(rwLIGHTPOINT);
    RwLightSetRadius(light, 5.0f);
    const RwRGBAReal grey = {0.5f, 0.5f, 0.5f, 1.0f};
    RwLightSetColor(light, &grey);
    light->object.object.flags = rwLIGHTFLAGATOMICS;
    RwLightSetFrame(light, b);
    RwClumpAddLight(clump, light);

    RwCamera* camera = RwCameraCreate();
    RwObjectHasFrameSetFrame(camera, root);
    RwCameraSetFarClipPlane(camera, 250.0f);
    RwClumpAddCamera(clump, camera);
    return clump;
}

RwClump* MakeLargeClump(int numAtomics, int trianglesTotal) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
    RwClumpSetFrame(clump, root);
    const int perAtomic = trianglesTotal / numAtomics;
    // A row of 50 cells has 100 triangles: 20000 triangles over 10 atomics give 2000 each, so 20
    // rows. Division rounds down, but one row is the least, so 500 over 10 still yields 1000 in
    // all. numAtomics must not be 0.
    const int gridW = 50, gridH = perAtomic / (2 * gridW) > 0 ? perAtomic / (2 * gridW) : 1;
    for (int i = 0; i < numAtomics; ++i) {
        RwGeometry* g = MakeGridGeometry(gridW, gridH, 4, true, i % 2 == 0);
        AddAtomic(clump, MakeFrameAt(root, {(float)i, 0.0f, 0.0f}), g);
        RwGeometryDestroy(g);
    }
    return clump;
}

// A model file assembled from the layouts: one frame at (1, 2, 3), one geometry of one
// prelit, textured-coordinate triangle with its bin-mesh data, one atomic.
std::vector<uint8_t> HandMadeModelFile() {
    auto words = [](std::initializer_list<uint32_t> w) {
        std::vector<uint8_t> b(4 * w.size());
        size_t i = 0;
        for (uint32_t v : w)
            WriteU32(&b[4 * i++], v);
        return b;
    };
    // Gives a float's bit pattern, so reals and integers can stand in one word list.
    auto f = [](float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return u;
    };
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> none = MakeChunk(3, {});
    const std::vector<uint8_t> frameList = MakeChunk(
        0x0E,
        cat({MakeChunk(1, words({1, f(1), 0, 0, 0, f(1), 0, 0, 0, f(1), f(1), f(2), f(3), 0xFFFFFFFF, 0})), none}));
    // The parts must follow in the order joined below: 16 bytes here, 12 of colours, 24 of texture
    // coordinates, 8 for the triangle and 60 for the morph target, 120 in all.
    std::vector<uint8_t> geometryStruct = words({0x08 | 0x04 | 0x20 | 1u << 16, 1, 3, 1});
    const std::vector<uint8_t> colours = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
    const std::vector<uint8_t> uvs = words({f(0), f(0.5f), f(1), f(0.25f), f(0.75f), f(1)});
    const std::vector<uint8_t> triangle = {1, 0, 0, 0, 0, 0, 2, 0};  // v1 = 1, v0 = 0, material 0, v2 = 2
    // Bounding sphere of radius 2 at the origin, then vertices present and normals absent, then
    // the positions (-1, 0, 0), (1, 0, 0) and (0, 1, 0).
    const std::vector<uint8_t> morph = words({0, 0, 0, f(2), 1, 0, f(-1), 0, 0, f(1), 0, 0, 0, f(1), 0});
    geometryStruct = cat({geometryStruct, colours, uvs, triangle, morph});
    const std::vector<uint8_t> material = MakeChunk(
        7, cat({MakeChunk(1, cat({words({0}), {200, 100, 50, 255}, words({0, 0, f(1), f(0.5f), f(0.25f)})})), none}));
    const std::vector<uint8_t> matList = MakeChunk(8, cat({MakeChunk(1, words({1, 0xFFFFFFFF})), material}));
    const std::vector<uint8_t> binMesh = MakeChunk(0x50E, words({0, 1, 3, 3, 0, 0, 1, 2}));
    const std::vector<uint8_t> geometry =
        MakeChunk(0x0F, cat({MakeChunk(1, geometryStruct), matList, MakeChunk(3, binMesh)}));
    const std::vector<uint8_t> geometryList = MakeChunk(0x1A, cat({MakeChunk(1, words({1})), geometry}));
    const std::vector<uint8_t> atomic = MakeChunk(0x14, cat({MakeChunk(1, words({0, 0, 0x05, 0})), none}));
    return MakeChunk(0x10, cat({MakeChunk(1, words({1, 0, 0})), frameList, geometryList, atomic, none}));
}

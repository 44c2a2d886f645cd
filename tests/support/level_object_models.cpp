#include "tests/support/level_object_models.h"

#include <array>
#include <cstdint>
#include <filesystem>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "tests/support/temp_tree.h"
#include "tests/support/clump_writer.h"

namespace {

RwFrame* MakeFrame(RwFrame* parent, RwV3d pos) {
    RwFrame* frame = RwFrameCreate();
    RwMatrixTranslate(RwFrameGetMatrix(frame), &pos, rwCOMBINEREPLACE);
    if (parent) RwFrameAddChild(parent, frame);
    return frame;
}

void AddStrings(RwFrame* frame, const std::vector<std::string>& strings) {
    if (strings.empty()) return;
    const RwInt32 index = RwFrameAddUserDataArray(frame, "name", rwUSERDATASTRING, (RwInt32)strings.size());
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, index);
    for (size_t i = 0; i < strings.size(); ++i)
        RwUserDataArraySetString(array, (RwInt32)i, strings[i].c_str());
}

// A geometry over the given corners and triangles, one material, normals and one UV set.
RwGeometry* MakeGeometry(const std::vector<RwV3d>& corners, const std::vector<std::array<uint16_t, 3>>& triangles) {
    RwGeometry* g = RwGeometryCreate((RwInt32)corners.size(), (RwInt32)triangles.size(),
                                     rwGEOMFLAGONETEXSET | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING);
    RwMaterial* material = RwMaterialCreate();
    for (size_t v = 0; v < corners.size(); ++v) {
        g->morphTarget[0].verts[v] = corners[v];
        g->morphTarget[0].normals[v] = {0.0f, 1.0f, 0.0f};
        g->texCoords[0][v] = {0.0f, 0.0f};
    }
    for (size_t t = 0; t < triangles.size(); ++t) {
        RwGeometryTriangleSetVertices(g, &g->triangles[t], triangles[t][0], triangles[t][1], triangles[t][2]);
        RwGeometryTriangleSetMaterial(g, &g->triangles[t], material);
    }
    RwMaterialDestroy(material);
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
    return g;
}

RwGeometry* BoxGeometry(float hx, float hy, float hz) {
    std::vector<RwV3d> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz});
    return MakeGeometry(corners, {{0, 1, 3},
                                  {0, 3, 2},
                                  {4, 6, 7},
                                  {4, 7, 5},
                                  {0, 4, 5},
                                  {0, 5, 1},
                                  {2, 3, 7},
                                  {2, 7, 6},
                                  {0, 2, 6},
                                  {0, 6, 4},
                                  {1, 5, 7},
                                  {1, 7, 3}});
}

RwGeometry* QuadGeometry(float half) {
    return MakeGeometry({{-half, 0, -half}, {half, 0, -half}, {-half, 0, half}, {half, 0, half}},
                        {{0, 2, 1}, {1, 2, 3}});
}

// A clump of one atomic with the geometry on a child frame of the root.
RwClump* OneAtomicClump(RwGeometry* geometry, const std::vector<std::string>& rootStrings,
                        const std::vector<std::string>& atomicStrings) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrame(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    AddStrings(root, rootStrings);
    RwFrame* part = MakeFrame(root, {0, 0, 0});
    AddStrings(part, atomicStrings);
    RwAtomic* atomic = RwAtomicCreate();
    RwAtomicSetFrame(atomic, part);
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwGeometryDestroy(geometry);
    RwClumpAddAtomic(clump, atomic);
    return clump;
}

bool WriteClump(const std::string& path, RwClump* clump) {
    const std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return !bytes.empty() && WriteBytes(path, bytes);
}

RwLight* PointLight(RwFrame* frame, RwRGBAReal colour) {
    RwLight* light = RwLightCreate(rwLIGHTPOINT);
    RwLightSetRadius(light, 10.0f);
    RwLightSetColor(light, &colour);
    RwLightSetFrame(light, frame);
    return light;
}

}  // namespace

bool WriteCrateModel(const std::string& path) {
    return WriteClump(path, OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {}));
}

bool WritePoolModel(const std::string& path) { return WriteClump(path, OneAtomicClump(QuadGeometry(2.0f), {}, {})); }

bool WriteTorchModel(const std::string& path) {
    return WriteClump(path, OneAtomicClump(BoxGeometry(0.1f, 0.5f, 0.1f), {}, {"TORCH"}));
}

bool WritePaneModel(const std::string& path) {
    return WriteClump(path, OneAtomicClump(QuadGeometry(1.0f), {"red=200", "green=10", "blue=10"}, {"fluid"}));
}

bool WriteTaggedBoxModel(const std::string& path, const std::vector<std::string>& rootStrings,
                         const std::vector<std::string>& atomicStrings) {
    return WriteClump(path, OneAtomicClump(BoxGeometry(0.5f, 0.5f, 0.5f), rootStrings, atomicStrings));
}

bool WriteLampLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrame(nullptr, {4, 3, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(MakeFrame(root, {1, 1, 1}), {1.0f, 0.9f, 0.6f, 1.0f}));
    return WriteClump(path, clump);
}

bool WriteTwoLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrame(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(root, {1.0f, 0.0f, 0.0f, 1.0f}));
    RwClumpAddLight(clump, PointLight(root, {0.0f, 0.0f, 1.0f, 1.0f}));
    return WriteClump(path, clump);
}

std::vector<uint8_t> CrateModelBytes() {
    RwClump* clump = OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {});
    std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    return bytes;
}

bool WriteLevelObjectModels(const std::string& levelFolder) {
    const std::string objects = levelFolder + "/Objects/";
    return WriteCrateModel(objects + "crate.dff") && WritePoolModel(objects + "pool.dff") &&
           WriteTorchModel(objects + "torch.dff") && WritePaneModel(objects + "Glass/pane.dff") &&
           WriteLampLights(levelFolder + "/Lights/lamp.dff") && WriteLampLights(levelFolder + "/Lights/Sun.dff");
}

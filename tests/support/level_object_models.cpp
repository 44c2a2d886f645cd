#include "tests/support/level_object_models.h"

#include <cstdint>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "tests/support/clump_writer.h"
#include "tests/support/model_kit.h"

namespace {

constexpr RwRGBA kPlainColour = {255, 255, 255, 255};

RwGeometry* BoxGeometry(float hx, float hy, float hz) { return MakeBoxGeometry({hx, hy, hz}, {0, 0, 0}, kPlainColour); }

RwGeometry* QuadGeometry(float half) { return MakeQuadGeometry(half, {0, 0, 0}, kPlainColour); }

// A clump of one atomic with the geometry on a child frame of the root, the root at the
// position (the clump takes the geometry).
RwClump* OneAtomicClump(RwGeometry* geometry, const std::vector<std::string>& rootStrings,
                        const std::vector<std::string>& atomicStrings, const RwV3d& position = {0, 0, 0}) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, position);
    RwClumpSetFrame(clump, root);
    TagFrame(root, rootStrings);
    RwFrame* part = MakeFrameAt(root, {0, 0, 0});
    TagFrame(part, atomicStrings);
    AddAtomic(clump, part, geometry);
    RwGeometryDestroy(geometry);
    return clump;
}

RwLight* PointLight(RwFrame* frame, RwRGBAReal colour) {
    RwLight* light = RwLightCreate(rwLIGHTPOINT);
    RwLightSetRadius(light, 10.0f);
    RwLightSetColor(light, &colour);
    RwLightSetFrame(light, frame);
    return light;
}

}  // namespace

bool WriteCrateModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {}, position));
}

bool WritePoolModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(QuadGeometry(2.0f), {}, {}, position));
}

bool WriteTorchModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.1f, 0.5f, 0.1f), {}, {"TORCH"}, position));
}

bool WritePaneModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path,
                          OneAtomicClump(QuadGeometry(1.0f), {"red=200", "green=10", "blue=10"}, {"fluid"}, position));
}

bool WriteTaggedBoxModel(const std::string& path, const std::vector<std::string>& rootStrings,
                         const std::vector<std::string>& atomicStrings, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.5f, 0.5f, 0.5f), rootStrings, atomicStrings, position));
}

bool WriteLampLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {4, 3, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(MakeFrameAt(root, {1, 1, 1}), {1.0f, 0.9f, 0.6f, 1.0f}));
    return WriteModelFile(path, clump);
}

bool WriteTwoLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(root, {1.0f, 0.0f, 0.0f, 1.0f}));
    RwClumpAddLight(clump, PointLight(root, {0.0f, 0.0f, 1.0f, 1.0f}));
    return WriteModelFile(path, clump);
}

std::vector<uint8_t> CrateModelBytes() {
    RwClump* clump = OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {});
    std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    return bytes;
}

bool WriteLevelObjectModels(const std::string& levelFolder) {
    const std::string objects = levelFolder + "/Objects/";
    // Set around the player's start on the flat ground (height 0), none where the player or
    // the opening scene's camera stands.
    return WriteCrateModel(objects + "crate.dff", {-3.0f, 1.0f, 9.0f}) &&
           WritePoolModel(objects + "pool.dff", {7.0f, 0.05f, -12.0f}) &&
           WriteTorchModel(objects + "torch.dff", {-2.0f, 0.5f, 6.0f}) &&
           WritePaneModel(objects + "Glass/pane.dff", {3.0f, 1.5f, 14.0f}) &&
           WriteLampLights(levelFolder + "/Lights/lamp.dff") && WriteLampLights(levelFolder + "/Lights/Sun.dff");
}

/*
 * Builds small models and lights for levels and writes them as files. Most go through
 * OneAtomicClump, which puts tag strings on a root frame and a child frame, and callers choose
 * which of the two carries them. Two larger functions then lay out whole sets: one at fixed
 * positions, the other at heights asked from a ground function. Both chain their writes with &&,
 * so the first failure skips the rest and returns false.
 */
#include "tests/support/level_object_models.h"

#include <cstdint>
#include <functional>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "tests/support/clump_writer.h"
#include "tests/support/model_kit.h"

namespace {

constexpr RwRGBA kPlainColour = {255, 255, 255, 255};

// Takes half sizes around the origin: 0.5, 1.0, 1.5 gives a box 1 wide, 2 high and 3 deep.
RwGeometry* BoxGeometry(float hx, float hy, float hz) { return MakeBoxGeometry({hx, hy, hz}, {0, 0, 0}, kPlainColour); }

RwGeometry* QuadGeometry(float half) { return MakeQuadGeometry(half, {0, 0, 0}, kPlainColour); }

// A clump of one atomic with the geometry on a child frame of the root, the root at the
// position (the clump takes the geometry).
RwClump* OneAtomicClump(RwGeometry* geometry, const std::vector<std::string>& rootStrings,
                        const std::vector<std::string>& atomicStrings, const RwV3d& position = {0, 0, 0}) {
    // The root carries the position and the child sits at zero offset, so the two sets of strings
    // stay on separate frames while the part appears at the root's position.
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, position);
    RwClumpSetFrame(clump, root);
    TagFrame(root, rootStrings);
    RwFrame* part = MakeFrameAt(root, {0, 0, 0});
    TagFrame(part, atomicStrings);
    AddAtomic(clump, part, geometry);
    // Gives up the reference received from the caller, who must not use the geometry afterwards.
    // This has to follow AddAtomic.
    RwGeometryDestroy(geometry);
    return clump;
}

// The colour is taken by value, so a caller can pass a braced list and its address is still valid
// for the setter.
RwLight* PointLight(RwFrame* frame, RwRGBAReal colour) {
    RwLight* light = RwLightCreate(rwLIGHTPOINT);
    RwLightSetRadius(light, 10.0f);
    RwLightSetColor(light, &colour);
    RwLightSetFrame(light, frame);
    return light;
}

}  // namespace

// The mass string sits on the root frame, and the atomic's frame has no strings.
bool WriteCrateModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {}, position));
}

bool WritePoolModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(QuadGeometry(2.0f), {}, {}, position));
}

// Here the string is on the atomic's frame and the root has none, the reverse of the crate.
bool WriteTorchModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.1f, 0.5f, 0.1f), {}, {"TORCH"}, position));
}

// Uses both places: the colour strings on the root and "fluid" on the atomic's frame.
bool WritePaneModel(const std::string& path, const RwV3d& position) {
    return WriteModelFile(path,
                          OneAtomicClump(QuadGeometry(1.0f), {"red=200", "green=10", "blue=10"}, {"fluid"}, position));
}

bool WriteTaggedBoxModel(const std::string& path, const std::vector<std::string>& rootStrings,
                         const std::vector<std::string>& atomicStrings, const RwV3d& position) {
    return WriteModelFile(path, OneAtomicClump(BoxGeometry(0.5f, 0.5f, 0.5f), rootStrings, atomicStrings, position));
}

// The light hangs on a child frame, so both offsets count: (4, 3, 0) plus (1, 1, 1) puts it at (5,
// 4, 1).
bool WriteLampLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {4, 3, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(MakeFrameAt(root, {1, 1, 1}), {1.0f, 0.9f, 0.6f, 1.0f}));
    return WriteModelFile(path, clump);
}

// Both lights share the root frame at the origin, so only their colours, red and blue, tell them
// apart.
bool WriteTwoLights(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwClumpAddLight(clump, PointLight(root, {1.0f, 0.0f, 0.0f, 1.0f}));
    RwClumpAddLight(clump, PointLight(root, {0.0f, 0.0f, 1.0f, 1.0f}));
    return WriteModelFile(path, clump);
}

// Builds the same box and mass string as WriteCrateModel, but at the origin and in memory. The
// clump can be destroyed once the bytes have been produced, and the two functions should be
// changed together.
std::vector<uint8_t> CrateModelBytes() {
    RwClump* clump = OneAtomicClump(BoxGeometry(0.5f, 1.0f, 1.5f), {"mass=2.5"}, {});
    std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    return bytes;
}

bool WriteLevelObjectModels(const std::string& levelFolder) {
    // Heights match the half sizes, so the crate at 1.0 and the torch at 0.5 both rest on height
    // 0. The pool lies at 0.05, just above the ground.
    const std::string objects = levelFolder + "/Objects/";
    // Set around the player's start on the flat ground (height 0), none where the player or
    // the opening scene's camera stands.
    return WriteCrateModel(objects + "crate.dff", {-3.0f, 1.0f, 9.0f}) &&
           WritePoolModel(objects + "pool.dff", {7.0f, 0.05f, -12.0f}) &&
           WriteTorchModel(objects + "torch.dff", {-2.0f, 0.5f, 6.0f}) &&
           WritePaneModel(objects + "Glass/pane.dff", {3.0f, 1.5f, 14.0f}) &&
           WriteLampLights(levelFolder + "/Lights/lamp.dff") && WriteLampLights(levelFolder + "/Lights/Sun.dff");
}

// Placements go below the level folder and the shapes they stand for below the models folder. The
// ground function is called while the files are built, so it must be ready before this call.
bool WriteLevelStoryObjects(const std::string& levelFolder, const std::string& modelsFolder,
                            const std::function<float(float, float)>& ground) {
    const std::string objects = levelFolder + "/Objects/";
    const std::string models = modelsFolder + "/Objects/";
    // A placement standing on the ground at (x, z), lifted by the height given.
    auto placed = [&](const std::string& path, float x, float z, float lift, float heading) {
        // The height is the ground at that spot plus the lift: ground 2.0 with lift 0.5 gives 2.5.
        return WriteModelFile(path, MakePlacementClump({x, ground(x, z) + lift, z}, heading));
    };
    const RwRGBA rust = {140, 80, 50, 255};
    const RwRGBA glass = {70, 90, 110, 255};
    const RwRGBA tyre = {30, 30, 30, 255};
    // Each part is a name, a centre, half sizes and a colour. The wheels span heights 0 to 0.8, so
    // the model's origin is at ground level. They reach 0.05 beyond the bed on each side, and the
    // windscreen's front face stands 0.04 in front of the cab.
    const std::vector<NamedPart> truck = {{"bed", {0.0f, 0.8f, -0.6f}, {1.0f, 0.45f, 1.6f}, rust},
                                          {"cab", {0.0f, 1.3f, 1.4f}, {0.95f, 0.55f, 0.7f}, rust},
                                          {"windscreen", {0.0f, 1.55f, 2.12f}, {0.85f, 0.25f, 0.02f}, glass},
                                          {"wheelfront", {0.0f, 0.4f, 1.4f}, {1.05f, 0.4f, 0.4f}, tyre},
                                          {"wheelback", {0.0f, 0.4f, -1.2f}, {1.05f, 0.4f, 0.4f}, tyre}};
    // The pack's placement: a box whose x and z extents the pack spreads over, far enough
    // from the start, the talking characters and the other zombies that the risen pack
    // stands idle until the player comes near.
    RwClump* pack = OneAtomicClump(BoxGeometry(2.0f, 0.5f, 2.0f), {}, {}, {0.0f, ground(0.0f, -32.0f) + 0.5f, -32.0f});
    // The jerky and winch are lifted by 0.5, but the truck needs no lift because its wheels
    // already start at height 0. The pack's box, 0.5 in half height and raised by the same amount,
    // covers x from -2 to 2 and z from -34 to -30.
    return placed(objects + "Jerky/jerky1.dff", -5.0f, -4.0f, 0.5f, 0.0f) &&
           WriteModelFile(models + "JerkyHealth.dff",
                          MakePartsClump({{"jerky", {0, 0, 0}, {0.15f, 0.04f, 0.25f}, {120, 60, 40, 255}}})) &&
           placed(objects + "Winch/winch1.dff", -14.0f, -14.0f, 0.5f, 0.0f) &&
           WriteModelFile(models + "Winch.dff",
                          MakePartsClump({{"drum", {0, 0, 0}, {0.3f, 0.2f, 0.2f}, {90, 90, 100, 255}},
                                          {"hook", {0, -0.15f, 0.3f}, {0.05f, 0.1f, 0.05f}, {60, 60, 60, 255}}})) &&
           placed(objects + "BrokenTruck/BrokenTruck0.dff", 15.0f, -13.0f, 0.0f, 30.0f) &&
           WriteModelFile(models + "brokentruck.dff", MakePartsClump(truck)) &&
           WriteModelFile(objects + "Packs/pack0.dff", pack);
}

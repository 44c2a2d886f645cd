#include "tools/sample_data/sample_level_props.h"

#include <cstdio>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "tests/support/flora_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr RwRGBA BARK = {90, 60, 30, 255};
constexpr RwRGBA LEAVES = {40, 110, 40, 255};
// The woods' colour map: a faint green (a dense forest) and bare ground.
constexpr RwRGBA WOODS = {0, 10, 0, 255};
constexpr RwRGBA BARE = {0, 0, 0, 255};

// The first level's colour map, one pixel per map cell: woods in the far north-west of the
// map only, so that the trees stand beyond the opening's trailer and the sheriff's jeep as
// seen from the start and never hide them.
bool WriteWoodsMap(const std::string& path) {
    RwImage* image = RwImageCreate(FLORA_MAP_SIDE, FLORA_MAP_SIDE, 32);
    if (!image) return false;
    if (!RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return false;
    }
    for (int row = 0; row < FLORA_MAP_SIDE; ++row)
        for (int column = 0; column < FLORA_MAP_SIDE; ++column) {
            const bool woods = column < SAMPLE_WOODS_COLUMNS && row >= FLORA_MAP_SIDE - SAMPLE_WOODS_ROWS;
            reinterpret_cast<RwRGBA*>(image->cpPixels + row * image->stride)[column] = woods ? WOODS : BARE;
        }
    WriteFileWithFolders(path, std::string());
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

// A tree of the height, drawn near to far by its "lod0", "lod1" and "lod2" parts.
bool WriteTreeDesign(const std::string& path, float height) {
    const float h = height / 2.0f;
    RwClump* clump = MakePartsClump({{"lod0", {0.0f, h, 0.0f}, {0.6f, h, 0.6f}, LEAVES},
                                     {"lod1", {0.0f, h, 0.0f}, {0.6f, h, 0.6f}, LEAVES},
                                     {"lod2", {0.0f, h * 0.75f, 0.0f}, {0.5f, h * 0.75f, 0.5f}, BARK}});
    return clump && WriteModelFile(path, clump);
}

}  // namespace

bool WriteSampleLevelProps(const std::string& level1, const std::string& level0, const std::string& models) {
    if (!WriteWoodsMap(level1 + "/Trees.png")) return false;
    for (int i = 1; i <= SAMPLE_EXTRA_TREE_DESIGNS; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "/Trees/tree%02d.dff", i);
        if (!WriteTreeDesign(models + name, 3.0f + static_cast<float>(i % 6))) return false;
    }
    // Ladders and doors are thin zones: a climbable face, a door leaf 2 wide and 3 high.
    const RwV3d ladderHalf = {0.5f, 3.0f, 0.1f};
    const RwV3d doorHalf = {1.0f, 1.5f, 0.1f};
    const RwV3d zoneHalf = {2.0f, 2.0f, 2.0f};
    return WriteZoneModel(level1 + "/Objects/Ladders/ladder2.dff", SAMPLE_SECOND_LADDER, ladderHalf) &&
           WriteZoneModel(level0 + "/Objects/Triggers/Trigger4.dff", SAMPLE_MANSION_ZONE, zoneHalf) &&
           WriteZoneModel(level0 + "/Objects/Doors/mansion.dff", SAMPLE_MANSION_DOOR, doorHalf) &&
           WritePlacementModel(level0 + "/Objects/Keys/mansionkey.dff", SAMPLE_MANSION_KEY, 0.0f);
}

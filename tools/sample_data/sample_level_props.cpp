#include "tools/sample_data/sample_level_props.h"

#include <cstdio>

#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"

namespace {

constexpr RwRGBA BARK = {90, 60, 30, 255};
constexpr RwRGBA LEAVES = {40, 110, 40, 255};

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

#include "tools/sample_data/sample_level_props.h"

#include "tests/support/prop_models.h"

bool WriteSampleLevelProps(const std::string& level1, const std::string& level0) {
    // Ladders and doors are thin zones: a climbable face, a door leaf 2 wide and 3 high.
    const RwV3d ladderHalf = {0.5f, 3.0f, 0.1f};
    const RwV3d doorHalf = {1.0f, 1.5f, 0.1f};
    const RwV3d zoneHalf = {2.0f, 2.0f, 2.0f};
    return WriteZoneModel(level1 + "/Objects/Ladders/ladder2.dff", SAMPLE_SECOND_LADDER, ladderHalf) &&
           WriteZoneModel(level0 + "/Objects/Triggers/Trigger4.dff", SAMPLE_MANSION_ZONE, zoneHalf) &&
           WriteZoneModel(level0 + "/Objects/Doors/mansion.dff", SAMPLE_MANSION_DOOR, doorHalf) &&
           WritePlacementModel(level0 + "/Objects/Keys/mansionkey.dff", SAMPLE_MANSION_KEY, 0.0f);
}

#include "tools/sample_data/sample_chapters_town.h"

#include "tests/support/prop_models.h"
#include "tests/support/temp_tree.h"

namespace {

// The zones of the levels' links, as the levels' writers make them.
constexpr RwV3d kLinkHalf = {2.0f, 2.0f, 1.0f};
// The challenges' zones, far out on the town's ground.
constexpr RwV3d kChurchZone = {100.0f, -30.0f, 100.0f};
constexpr RwV3d kCourtZone = {-100.0f, -30.0f, 100.0f};
constexpr RwV3d kFarZoneHalf = {1.0f, 1.0f, 1.0f};
// The jail cell's door: a leaf 2 wide across the player's way, 3 high.
constexpr RwV3d kCellDoorHalf = {0.1f, 1.5f, 1.0f};
// A pistol on the town's ground, away from the story's ways.
constexpr RwV3d kTownPistol = {30.0f, 1.0f, 20.0f};

}  // namespace

bool WriteTownChapters(const std::string& level1, const std::string& level0) {
    const std::string triggers = level0 + "/Objects/Triggers/";
    const RwV3d sheriffFile = {SAMPLE_TOWN_SHERIFF_ZONE.x, SAMPLE_TOWN_SHERIFF_ZONE.y,
                               SAMPLE_TOWN_SHERIFF_ZONE.z - SAMPLE_TOWN_TRIGGER0_SHIFT_Z};
    const RwV3d courthouseFile = {SAMPLE_TOWN_COURTHOUSE_ZONE.x - SAMPLE_TOWN_TRIGGER1_SHIFT_X,
                                  SAMPLE_TOWN_COURTHOUSE_ZONE.y, SAMPLE_TOWN_COURTHOUSE_ZONE.z};
    bool ok = WriteZoneModel(level1 + "/Objects/Links/Level0.dff", SAMPLE_FARM_TOWN_LINK, kLinkHalf) &&
              WriteZoneModel(triggers + "Trigger0.dff", sheriffFile, SAMPLE_TOWN_SHERIFF_ZONE_HALF) &&
              WriteZoneModel(triggers + "Trigger1.dff", courthouseFile, SAMPLE_TOWN_COURTHOUSE_ZONE_HALF) &&
              WriteZoneModel(triggers + "Trigger2.dff", kChurchZone, kFarZoneHalf) &&
              WriteZoneModel(triggers + "Trigger3.dff", kCourtZone, kFarZoneHalf) &&
              WritePlacementModel(level0 + "/Objects/Spawns/Start12.dff", SAMPLE_MANSION_WALK_START,
                                  SAMPLE_MANSION_WALK_HEADING) &&
              WritePlacementModel(level0 + "/Objects/Spawns/Start13.dff", SAMPLE_MANSION_DOOR_START,
                                  SAMPLE_MANSION_DOOR_HEADING) &&
              WritePlacementModel(level0 + "/Objects/Keys/jailkey.dff", SAMPLE_JAIL_KEY, 0.0f) &&
              WriteZoneModel(level0 + "/Objects/Doors/cellb.dff", SAMPLE_JAIL_CELL_DOOR, kCellDoorHalf) &&
              WritePlacementModel(level0 + "/Objects/Guns/pistol1.dff", kTownPistol, 0.0f);
    // (The town's level links are the swamp chapters' writer's.)
    return ok;
}

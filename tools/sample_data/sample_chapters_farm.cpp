/*
 * Writes three placements and one trigger zone below the level's object folder, in a chain that
 * ends at the first failure; only the key giver's placement takes a named heading.
 */
#include "tools/sample_data/sample_chapters_farm.h"

#include "tests/support/prop_models.h"

bool WriteFarmChapterObjects(const std::string& level1Folder) {
    const std::string objects = level1Folder + "/Objects/";
    return WritePlacementModel(objects + "Trailer/Boonder/boonder.dff", FARM_BOONDER_AT, FARM_BOONDER_HEADING) &&
           WritePlacementModel(objects + "Keys/truckkey.dff", FARM_TRUCK_KEY_AT, 0.0f) &&
           WritePlacementModel(objects + "Moonshine/moonshine1.dff", FARM_MOONSHINE_AT, 0.0f) &&
           WriteZoneModel(objects + "Triggers/Trigger0.dff", FARM_BRIDGE_ZONE, FARM_BRIDGE_ZONE_HALF);
}

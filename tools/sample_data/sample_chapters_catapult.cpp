/*
 * Writes the catapult's placement, then its model built from four coloured boxes; if the placement
 * fails, the model is not written.
 */
#include "tools/sample_data/sample_chapters_catapult.h"

#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"

bool WriteCatapultChapterObjects(const std::string& level1Folder, const std::string& modelsFolder) {
    const RwRGBA wood = {150, 100, 50, 255};
    const RwRGBA iron = {80, 80, 90, 255};
    // The boxes stack by centre and half size: the base's top and the post's foot meet at 0.15.
    const std::vector<NamedPart> catapult = {
        {"base", {0.0f, 0.0f, 0.0f}, FARM_CATAPULT_BASE_HALF, wood},
        {"post", {0.0f, 0.35f, 0.0f}, {0.05f, 0.2f, 0.05f}, iron},
        {"arm", {0.0f, 0.55f, 0.1f}, {0.05f, 0.05f, 0.45f}, wood},
        {"bucket", {0.0f, 0.62f, 0.5f}, {0.12f, 0.05f, 0.12f}, iron},
    };
    return WritePlacementModel(level1Folder + "/Objects/Cowtipult/catapult1.dff", FARM_CATAPULT_AT, 0.0f) &&
           WriteModelFile(modelsFolder + "/Objects/Cowtipult.dff", MakePartsClump(catapult));
}

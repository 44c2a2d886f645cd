#include "tools/sample_data/sample_chapters_plant.h"

#include "support/prop_models.h"

namespace {

// The level numbers a level may link to; the links that lead nowhere in the swamp lie in a
// row far south of its ground. The lift's model: the platform and two small walls.
constexpr int32_t kLinkLevels = 11;
constexpr float kRowStep = 15.0f;
constexpr float kRowZ = -200.0f;
constexpr RwV3d kRowHalf = {2.0f, 2.0f, 1.0f};
constexpr int kLiftAtomics = 3;

}  // namespace

bool WritePlantChapters(const std::string& levels) {
    const std::string level0 = levels + "/Level0/Objects/";
    if (!WritePlacementModel(level0 + "Spawns/Start" + std::to_string(SAMPLE_BOATSIDE_SAVE_POINT) + ".dff",
                             SAMPLE_BOATSIDE_START, SAMPLE_BOATSIDE_HEADING))
        return false;
    for (int32_t level = 0; level < kLinkLevels; ++level) {
        const std::string path = level0 + "Links/Level" + std::to_string(level) + ".dff";
        const bool written =
            level == SAMPLE_SWAMP_EXIT_LEVEL
                ? WriteZoneModel(path, SAMPLE_SWAMP_EXIT, SAMPLE_SWAMP_EXIT_HALF)
                : WriteZoneModel(path, {kRowStep * static_cast<float>(level - kLinkLevels / 2), 0.0f, kRowZ}, kRowHalf);
        if (!written) return false;
    }
    return WriteLiftModel(levels + "/Level5/Objects/Elevators/lift.dff",
                          {"floor0=" + std::to_string(static_cast<int>(SAMPLE_CAMPLANT_LIFT_FLOOR))}, true,
                          kLiftAtomics);
}

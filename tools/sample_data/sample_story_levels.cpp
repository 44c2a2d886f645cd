#include "tools/sample_data/sample_story_levels.h"

#include <vector>

#include "tools/sample_data/sample_levels.h"

namespace {

constexpr int kSectorTriangles = 200;

std::string LevelFolder(int32_t level) { return "Data/Levels/Level" + std::to_string(level) + "/"; }

// A flat square of cells x 8 with the textures named (already written as pictures by the
// first levels) and the settings of the clip colour.
SmallLevelDesc FlatLevel(int32_t level, int cells, std::vector<std::string> textures, const RwRGBA& clip) {
    SmallLevelDesc desc;
    desc.folder = LevelFolder(level);
    desc.cells = cells;
    desc.cellSize = 8.0f;
    desc.uvCells = 2.0f;
    desc.sectorTriangles = kSectorTriangles;
    desc.textures = std::move(textures);
    desc.writeTexturePictures = false;
    desc.levelDat = SmallLevelSettings(clip);
    return desc;
}

}  // namespace

bool WriteSampleStoryLevels(const std::string& root) {
    std::vector<SmallLevelDesc> levels;

    // The test bench: an open lawn with a shed at its far side.
    SmallLevelDesc bench = FlatLevel(SAMPLE_BENCH_LEVEL, 10, {"grass", "wall", "rooftile"}, {150, 185, 225, 255});
    bench.boxes = {{0, 28, 16, 8, 6}};
    bench.playerStarts = {{0, SAMPLE_BENCH_START, 0}};
    levels.push_back(bench);

    // Level 4: a concrete square with two blocks.
    SmallLevelDesc four = FlatLevel(SAMPLE_LEVEL4_LEVEL, 10, {"concrete", "wall", "rooftile"}, {120, 130, 150, 255});
    four.boxes = {{-20, 16, 10, 10, 8}, {20, 16, 10, 10, 12}};
    four.playerStarts = {{0, SAMPLE_LEVEL4_START, 0}};
    levels.push_back(four);

    // The camera plant: a yard between steel halls, the way on at its north edge.
    SmallLevelDesc camPlant =
        FlatLevel(SAMPLE_CAMPLANT_LEVEL, 16, {"concrete", "steel", "rooftile"}, {90, 95, 110, 255});
    camPlant.boxes = {{-34, 10, 16, 30, 12}, {34, 10, 16, 30, 12}, {0, -44, 20, 10, 8}};
    camPlant.playerStarts = {{0, SAMPLE_CAMPLANT_START, 0}};
    camPlant.links = {{SAMPLE_CAMPLANT_EXIT_LEVEL, SAMPLE_CAMPLANT_EXIT}};
    levels.push_back(camPlant);

    // The rescue yard: grass behind a wall of sheds, the jeep waiting in front of the player.
    SmallLevelDesc rescue = FlatLevel(SAMPLE_RESCUE_LEVEL, 14, {"grass", "steel", "rooftile"}, {200, 150, 110, 255});
    rescue.boxes = {{-24, 20, 12, 12, 8}, {0, 24, 14, 10, 10}, {24, 20, 12, 12, 8}};
    rescue.playerStarts = {{0, SAMPLE_RESCUE_START, 0}};
    rescue.carStarts = {{0, SAMPLE_RESCUE_JEEP, 0}};
    levels.push_back(rescue);

    // Level 8: a walled concrete court.
    SmallLevelDesc eight = FlatLevel(SAMPLE_LEVEL8_LEVEL, 10, {"concrete", "wall", "rooftile"}, {60, 60, 80, 255});
    eight.boxes = {{0, 30, 40, 4, 6}, {-30, 0, 4, 40, 6}, {30, 0, 4, 40, 6}};
    eight.playerStarts = {{0, SAMPLE_LEVEL8_START, 0}};
    levels.push_back(eight);

    bool ok = true;
    for (const SmallLevelDesc& desc : levels)
        ok = WriteSmallLevel(root, desc) && ok;
    return ok;
}

/*
 * Writes the animation testers' model folders, then one placement file for each entry of the level
 * guard table. The two steps share no state, and a failed write ends the run, so a tester that
 * fails leaves the guards unwritten. The guards take their heading from the guard header and their
 * heights straight from the table.
 */
#include "tools/sample_data/sample_level_people.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/support/creature_models.h"
#include "tests/support/prop_models.h"
#include "tools/sample_data/sample_guards.h"

namespace {

// A tester: a figure with a head, a gun and two eyes (which glow), and its animations.
CreatureModel Tester(RwRGBA colour, std::vector<CreatureAnim> anims) {
    const RwV3d half = {0.25f, 0.85f, 0.15f};
    // The head's centre is at 1.7 + 0.12 = 1.82; the eyes and the head hang on this value, so they
    // move together when the body's height changes.
    const float headY = 2.0f * half.y + 0.12f;
    return {colour,
            half,
            {{"head", {0, headY, 0}, 0.12f},
             {"Left Eye", {-0.05f, headY + 0.03f, 0.11f}, 0.02f},
             {"Right Eye", {0.05f, headY + 0.03f, 0.11f}, 0.02f},
             {"gun", {half.x + 0.05f, 1.0f, 0.2f}, 0.05f}},
            std::move(anims)};
}

bool WriteTesters(const std::string& models) {
    // Animations are matched to folders by index, so reordering SAMPLE_ANIMTESTER_FOLDERS would
    // give a tester another one's set.
    const std::string bench = models + "/AnimTest/";
    // The blender plays its base with the other added on top; the others cycle theirs.
    return WriteCreatureModelFolder(
               bench + SAMPLE_ANIMTESTER_FOLDERS[0],
               Tester({200, 60, 60, 255}, {{"base.anm", 2.0f, 6.0f}, {"wave.anm", 1.0f, 30.0f}})) &&
           WriteCreatureModelFolder(
               bench + SAMPLE_ANIMTESTER_FOLDERS[1],
               Tester({60, 160, 60, 255},
                      {{"run.anm", 0.6f, 14.0f}, {"duck.anm", 0.5f, 10.0f}, {"dodge.anm", 0.8f, 20.0f}})) &&
           WriteCreatureModelFolder(bench + SAMPLE_ANIMTESTER_FOLDERS[2],
                                    Tester({60, 60, 200, 255}, {{"idle.anm", 2.0f, 4.0f}, {"walk.anm", 1.0f, 8.0f}}));
}

bool WriteGuards(const std::string& levels) {
    for (const SampleLevelGuard& g : SAMPLE_LEVEL_GUARDS) {
        // File names repeat between levels, and the level's folder keeps them apart; a repeated
        // pair of level and file would name the same path twice.
        const std::string path = levels + "/Level" + std::to_string(g.level) + "/Objects/Guards/" + g.file;
        if (!WritePlacementModel(path, g.at, SAMPLE_GUARD_HEADING)) return false;
    }
    return true;
}

}  // namespace

bool WriteLevelPeople(const std::string& modelsFolder, const std::string& levelsFolder) {
    return WriteTesters(modelsFolder) && WriteGuards(levelsFolder);
}

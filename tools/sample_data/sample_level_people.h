// The characters of the story's later levels: the test bench's animation testers (level 2)
// and the guards of the camera plant (5), the laboratory (6), the rescue yard (7) and
// level 8. Every guard stands out of the player's way: beyond the guards' sight (20) of
// every start point, link and vehicle the story uses on its level, most of them behind the
// level's walls, and none has the alarm's, a sentry's or the lift's keyword. (The game makes
// every guard of level 8 a sentry, whose range of 50 spans the whole court: the court's
// walls hide them, so they turn toward the player but never see him.)
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rw_math.h"

// The bench's testers: one folder each below the models folder's "AnimTest" (the game
// stands them in a row from (0, 0, -2) along -z, between the bench's start and its shed).
constexpr int SAMPLE_ANIMTESTERS = 3;
inline constexpr const char* SAMPLE_ANIMTESTER_FOLDERS[SAMPLE_ANIMTESTERS] = {"blender", "runner", "walker"};

// A guard of a later level: its level, its placement file below "Objects\Guards\" (the
// role keyword in its name) and where it stands (the loader drops it onto the ground).
struct SampleLevelGuard {
    int32_t level;
    const char* file;
    RwV3d at;
};

// Camera plant: beyond the steel halls east and west and the block south of the yard.
// Laboratory: north of the hall, behind its north wall. Rescue yard: behind its sheds.
// Level 8: outside the court's walls.
inline constexpr SampleLevelGuard SAMPLE_LEVEL_GUARDS[] = {
    {5, "guard0.dff", {-52.0f, 1.5f, 10.0f}},   {5, "m16guard0.dff", {52.0f, 1.5f, 10.0f}},
    {5, "chat0.dff", {0.0f, 1.5f, -58.0f}},     {6, "guard0.dff", {-20.0f, 1.5f, 44.0f}},
    {6, "m16guard0.dff", {20.0f, 1.5f, 44.0f}}, {6, "chat0.dff", {44.0f, 1.5f, 52.0f}},
    {7, "guard0.dff", {-24.0f, 1.5f, 40.0f}},   {7, "m16guard0.dff", {24.0f, 1.5f, 40.0f}},
    {7, "chat0.dff", {0.0f, 1.5f, 44.0f}},      {8, "guard0.dff", {-36.0f, 1.5f, 0.0f}},
    {8, "m16guard0.dff", {36.0f, 1.5f, 0.0f}},  {8, "chat0.dff", {0.0f, 1.5f, 36.0f}},
};

// The number of guards the tree places on a level.
constexpr int SampleLevelGuardCount(int32_t level) {
    int n = 0;
    for (const SampleLevelGuard& g : SAMPLE_LEVEL_GUARDS)
        if (g.level == level) ++n;
    return n;
}

// Writes the testers' folders below modelsFolder and the guards' placements below
// levelsFolder (the guards' models are the tree's guard models); false on failure.
bool WriteLevelPeople(const std::string& modelsFolder, const std::string& levelsFolder);

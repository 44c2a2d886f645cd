// The sample tree's giant dragonflies: their model folder, their voice set, their two
// weapon-table rows and the first level's two paths, a wide loop and a slow trailer loop,
// in the level's south-west corner, away from the other creatures.
#pragma once

#include <string>

// The loop's centre and radius; its points lie this far above the ground (the dragonfly
// flies two units above them).
constexpr float SAMPLE_DRAGONFLY_LOOP_X = -58.0f;
constexpr float SAMPLE_DRAGONFLY_LOOP_Z = -62.0f;
constexpr float SAMPLE_DRAGONFLY_LOOP_RADIUS = 6.0f;
constexpr float SAMPLE_DRAGONFLY_TRAILER_X = -36.0f;
constexpr float SAMPLE_DRAGONFLY_TRAILER_Z = -66.0f;
constexpr float SAMPLE_DRAGONFLY_TRAILER_RADIUS = 4.0f;
constexpr float SAMPLE_DRAGONFLY_LIFT = 2.0f;
constexpr int SAMPLE_DRAGONFLY_POINTS = 8;

// Writes "Dragonfly" (dragonfly.dff with the tagged atomics "root", "attack01", "attack02",
// "eyel" and "eyer", flying.anm, attack1.anm, attack2.anm) below modelsFolder, the voice set
// "dragonfly" below soundsFolder, the rows 8 and 12 into "Weapons\weapons.dat" below
// modelsFolder (after the table was written) and "Objects\Dragonflys\loop.spl" and
// "trailer_loop.spl" below level1Folder. False when a file was not written.
bool WriteDragonflySampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                              const std::string& level1Folder);

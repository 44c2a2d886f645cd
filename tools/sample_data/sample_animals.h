// The sample tree's farm animals and mutants: their model folders, their voices and their
// placements on the first level.
#pragma once

#include <string>

// Where the first level's animal and mutant placements stand (the level's ground plus the
// placement's lift), for the tests that go to them.
constexpr float SAMPLE_COW_X = -20.0f;
constexpr float SAMPLE_COW_Z = -14.0f;
constexpr float SAMPLE_DEER_HERD_X = 22.0f;
constexpr float SAMPLE_DEER_HERD_Z = -26.0f;
constexpr float SAMPLE_DEER_HERD_SIZE = 20.0f;
constexpr float SAMPLE_MUTANT_BOX_SIZE = 6.0f;  // the pen's, the boss's and the pack's boxes
constexpr float SAMPLE_PEN_X = -45.0f;
constexpr float SAMPLE_PEN_Z = 55.0f;
constexpr float SAMPLE_BOSS_X = 55.0f;
constexpr float SAMPLE_BOSS_Z = 50.0f;
constexpr float SAMPLE_MUTANT_PACK_X = -50.0f;
constexpr float SAMPLE_MUTANT_PACK_Z = -12.0f;
constexpr float SAMPLE_CROSSING_X = 62.0f;  // the crossing line runs along +x (heading 90)
constexpr float SAMPLE_CROSSING_Z = 8.0f;
// The broken bridge's four looping paths of twelve points: path p circles
// (SAMPLE_BRIDGE_X + 8 p, SAMPLE_BRIDGE_Z) with a radius of 3 + p.
constexpr float SAMPLE_BRIDGE_X = 50.0f;
constexpr float SAMPLE_BRIDGE_Z = -70.0f;

// Writes the model folders "Cow", "Deer", "Horse", "CowMut", "DeerMut", "HorseMut", "Goat"
// and "Chicken" below modelsFolder, the voice sets "cow", "deer", "horse", "goat" and
// "chicken" below soundsFolder, and the first level's placements below levelFolder:
// "Objects\Animals\cow0.dff", "Objects\Herds\deerherd.dff", "Objects\Mutants\pen.dff" and
// "boss1.dff", "Objects\Packs\mutantpack0.dff", "Objects\AnimalCrossings\road0.dff" and
// four paths "Objects\BrokenBridge\path0.spl" to "path3.spl". False when a file was not
// written.
bool WriteAnimalSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                           const std::string& levelFolder);

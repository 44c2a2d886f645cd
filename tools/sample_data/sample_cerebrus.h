// The sample tree's three-headed hound: its model folder, its voices and its placement on
// the first level.
#pragma once

#include <string>

// Where the first level's hound stands (on the ground there), 30 units south of the first
// start and out of reach of every start's player.
constexpr float SAMPLE_CEREBRUS_X = 0.0f;
constexpr float SAMPLE_CEREBRUS_Z = -30.0f;

// Writes the model folder "Cerebrus" below modelsFolder ("base.dff" with its six glowing
// eyes, the nine animations), the voice set "cerebrus" below soundsFolder and the
// placement "Objects\Cerebrus\gate.dff" below levelFolder. False when a file was not
// written.
bool WriteCerebrusSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                             const std::string& levelFolder);

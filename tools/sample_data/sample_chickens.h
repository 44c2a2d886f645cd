// The sample tree's chickens: the egg model and the first level's chicken paths (the
// chicken's own model folder and voice set come with the animals).
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// The yard on the first level ("Objects\Chickens\yard.spl"): a closed loop of twelve
// points about this centre, in the open some 12 from the starts of the later save points
// (3 to 9) and 14 from the first start, more than 20 from any other creature. y here is 0:
// the points lie 1.0 above the ground below them.
constexpr RwV3d SAMPLE_CHICKEN_YARD_CENTRE = {0.0f, 0.0f, -14.0f};
constexpr float SAMPLE_CHICKEN_YARD_RADIUS = 3.0f;
constexpr int SAMPLE_CHICKEN_PATH_POINTS = 12;
// The farm's coop ("Objects\Farm\Chickens\coop.spl"), which the farm's load adds.
constexpr RwV3d SAMPLE_CHICKEN_COOP_CENTRE = {-40.0f, 0.0f, 40.0f};

// "Egg\Egg.dff" below modelsFolder, and the paths below levelFolder (the first level's).
// False when a file was not written.
bool WriteChickenSampleData(const std::string& modelsFolder, const std::string& levelFolder);

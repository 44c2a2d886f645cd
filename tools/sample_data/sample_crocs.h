// The sample tree's crocodile: its model folder and voices, and the pool on the first level
// where it swims.
#pragma once

#include <string>

// The pool: a sheet of water lying SAMPLE_POND_DEPTH above the first level's ground over
// x in [SAMPLE_POND_MIN_X, SAMPLE_POND_MAX_X] and z in [SAMPLE_POND_MIN_Z, SAMPLE_POND_MAX_Z],
// west of the building row, outside the cars' track and more than 100 from the farm
// family's groups (which a crocodile would go for first).
constexpr float SAMPLE_POND_MIN_X = -84.0f;
constexpr float SAMPLE_POND_MAX_X = -68.0f;
constexpr float SAMPLE_POND_MIN_Z = 32.0f;
constexpr float SAMPLE_POND_MAX_Z = 60.0f;
constexpr float SAMPLE_POND_DEPTH = 0.25f;
// The crocodile lies at the pool's south edge, facing up the pool (heading in degrees), so
// that its patrol point, 20 ahead, lies on the water too.
constexpr float SAMPLE_CROC_X = -79.0f;
constexpr float SAMPLE_CROC_Z = 34.0f;
constexpr float SAMPLE_CROC_HEADING = 20.0f;

// Writes the model folder "Crock" (base.dff with the "eyel", "eyer", "teeth_lower" and
// "teeth_upper" atomics, and its five animations) below modelsFolder, the voice set
// "gator" below soundsFolder, and below the first level's folder its water.bsp (the pool)
// and "Objects\Crock\croc0.dff". The ground's height is terrain(x, z). False when a file was
// not written.
bool WriteCrocSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                         const std::string& levelFolder, float (*terrain)(float x, float z));

// Test and sample data of the fire, beam, reticle and flare effects: the thrown weapons'
// landing sign and the level objects that start the flares.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

constexpr int GRENADE_RETICLE_SIZE = 64;
// Where the sample level's sun stands: far above, a little off the vertical.
constexpr RwV3d SAMPLE_SUN_POSITION = {300.0f, 2000.0f, -400.0f};
// Where the lighthouse lamp stands: on a post away from the player's start.
constexpr RwV3d SAMPLE_LIGHTHOUSE_POSITION = {-15.0f, 4.0f, 18.0f};

// Writes "<texturesFolder>/particles/grenadereticle.png": a red ring on a clear ground.
bool WriteGrenadeReticleImage(const std::string& texturesFolder);
// Writes "<levelFolder>/Objects/sun.dff" (a root frame at the position, no geometry) and
// "<levelFolder>/Objects/lighthouse.dff" (a box whose atomic frame is tagged
// "lighthouse corona"); the engine must run with the world and user-data plugins.
bool WriteFlareObjectModels(const std::string& levelFolder, const RwV3d& sunPosition = SAMPLE_SUN_POSITION);
// Both of the above for the sample tree.
bool WriteFireFlareSampleData(const std::string& texturesFolder, const std::string& levelFolder);

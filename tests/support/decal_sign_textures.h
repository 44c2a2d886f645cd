// Pictures the sample level shows besides the effect set: the decals that bullet holes and
// scorch marks use, and the picture an animated sign's model names, which the sign shows
// until its first frame change.
#pragma once

#include <string>

// The decal indices that shots and explosions use: bullet holes and scorch marks.
constexpr int SAMPLE_BULLET_DECAL = 5;
constexpr int SAMPLE_SCORCH_DECAL = 6;
// The last of the ten decal textures the effects hold for a level.
constexpr int SAMPLE_LAST_DECAL = 9;

// Writes "<texturesFolder>/particles/decal<i>.png" for i from 4 to the last decal, after
// the effect set's decal0 to decal3: the decal list ends at the first missing number, so
// decal4 is written for the marks above it to be read, and the effects load all ten.
bool WriteMarkDecalTextures(const std::string& texturesFolder);
// Writes "<signTexturesFolder>/<name>.png", the picture the sign model's material names.
bool WriteSignBaseTexture(const std::string& signTexturesFolder, const std::string& name);

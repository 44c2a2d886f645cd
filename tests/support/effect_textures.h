// The effect subsystem's pictures as test and sample data: particle texture sets whose
// 16 atlas cells are each one flat colour (so a pixel tells the cell), decal images and
// aiming reticles.
#pragma once

#include <string>

#include "engine/core/rw_rgba.h"

constexpr int EFFECT_SET_SIZE = 256;
constexpr int EFFECT_DECAL_SIZE = 64;
constexpr int EFFECT_RETICLE_SIZE = 32;

// The flat colour of one atlas cell of one texture set.
RwRGBA EffectCellColour(int set, int cell);
// Writes "<texturesFolder>/particles/partiset<set>.png"; false on failure.
bool WriteParticleSetImage(const std::string& texturesFolder, int set);
// Writes "<texturesFolder>/particles/decal<index>.png".
bool WriteDecalImage(const std::string& texturesFolder, int index);
// Writes "<texturesFolder>/Interface/<name>.png", a reticle ring.
bool WriteReticleImage(const std::string& texturesFolder, const std::string& name);
// The sample set: partiset0..9, decal0..3, Target0..2 and TargetLocked0..2 (host folder).
bool WriteEffectSampleTextures(const std::string& texturesFolder);

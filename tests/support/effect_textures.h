// The effect subsystem's pictures as test and sample data: particle texture sets whose
// 16 atlas cells are each one colour (so a pixel tells the cell), decal images and aiming
// reticles.
#pragma once

#include <string>

#include "engine/core/rw_rgba.h"

constexpr int EFFECT_SET_SIZE = 256;
constexpr int EFFECT_DECAL_SIZE = 64;
constexpr int EFFECT_RETICLE_SIZE = 32;

// How an atlas cell's alpha runs: opaque over the whole cell (the tests read a cell from any
// of its pixels), or round and soft (opaque at the cell's centre, fading to clear at its
// edge), so that puffs and flare elements on screen look like puffs rather than squares.
enum class EffectCellShape { kFlat, kSoftRound };

// The colour of one atlas cell of one texture set.
RwRGBA EffectCellColour(int set, int cell);
// The alpha of a cell's pixel (x, y) in a cell of cellSize pixels.
RwUInt8 EffectCellAlpha(EffectCellShape shape, int x, int y, int cellSize);
// Writes "<texturesFolder>/particles/partiset<set>.png"; false on failure.
bool WriteParticleSetImage(const std::string& texturesFolder, int set, EffectCellShape shape = EffectCellShape::kFlat);
// Writes "<texturesFolder>/particles/decal<index>.png".
bool WriteDecalImage(const std::string& texturesFolder, int index);
// Writes "<texturesFolder>/Interface/<name>.png", a reticle ring.
bool WriteReticleImage(const std::string& texturesFolder, const std::string& name);
// The sample set: partiset0..9 with soft round cells, decal0..3, Target0..2 and
// TargetLocked0..2 (host folder).
bool WriteEffectSampleTextures(const std::string& texturesFolder);

/*
 * Computes the effect pictures pixel by pixel and writes them as PNG files. Each writer passes a
 * function of x and y to one square-picture helper, and the sample set calls these writers in
 * turn. Colours are derived from the set, cell or decal index, so a picture can be told from its
 * pixels.
 */
#include "tests/support/effect_textures.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "tests/support/hud_textures.h"

namespace {

constexpr int ATLAS_COLUMNS = 4;
constexpr int PARTICLE_SETS = 10;
constexpr int SAMPLE_DECALS = 4;
constexpr int SAMPLE_RETICLES = 3;

template <typename Pixel>
bool WritePicture(const std::string& path, int size, Pixel pixel) {
    return WriteRgbaPicture(path, size, size, pixel);
}

}  // namespace

// The channels stay within a byte for cells 0 to 15 and sets 0 to 9: cell 15 of set 9 gives (248,
// 230, 15).
RwRGBA EffectCellColour(int set, int cell) {
    return {static_cast<RwUInt8>(16 * cell + 8), static_cast<RwUInt8>(25 * set + 5),
            static_cast<RwUInt8>(255 - 16 * cell), 255};
}

RwUInt8 EffectCellAlpha(EffectCellShape shape, int x, int y, int cellSize) {
    if (shape == EffectCellShape::kFlat) return 255;
    // The distance of the pixel's centre from the cell's centre, 1 at the middle of an edge;
    // a smooth step down from the centre, so the puff has no visible rim.
    const float half = 0.5f * static_cast<float>(cellSize);
    const float dx = (static_cast<float>(x) + 0.5f - half) / half;
    const float dy = (static_cast<float>(y) + 0.5f - half) / half;
    // Corners lie farther than 1 from the centre, so the distance is clamped to keep the fade from
    // going wrong beyond the edge.
    const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
    // Smoothstep turned upside down: distance 0 gives 1, 0.5 gives 0.5 (alpha 128) and 1 gives 0.
    const float fade = 1.0f - d * d * (3.0f - 2.0f * d);
    return static_cast<RwUInt8>(std::lround(255.0f * fade));
}

bool WriteParticleSetImage(const std::string& texturesFolder, int set, EffectCellShape shape) {
    const int cellSize = EFFECT_SET_SIZE / ATLAS_COLUMNS;
    return WritePicture(texturesFolder + "/particles/partiset" + std::to_string(set) + ".png", EFFECT_SET_SIZE,
                        [&](int x, int y) {
                            // Cells count along rows of four. With 64-pixel cells, pixel (130, 70)
                            // is column 2 of row 1, so cell 6, at (2, 6) inside it.
                            RwRGBA c = EffectCellColour(set, (y / cellSize) * ATLAS_COLUMNS + x / cellSize);
                            c.alpha = EffectCellAlpha(shape, x % cellSize, y % cellSize, cellSize);
                            return c;
                        });
}

bool WriteDecalImage(const std::string& texturesFolder, int index) {
    const int half = EFFECT_DECAL_SIZE / 2;
    return WritePicture(
        texturesFolder + "/particles/decal" + std::to_string(index) + ".png", EFFECT_DECAL_SIZE, [&](int x, int y) {
            const int dx = x - half, dy = y - half;
            const bool inside = dx * dx + dy * dy < half * half;
            // The red value wraps at 256, yet stays different for decals 0 to 9: decal 6 has 240
            // and decal 7 has 24.
            return RwRGBA{static_cast<RwUInt8>(40 * index), 20, 10, static_cast<RwUInt8>(inside ? 255 : 0)};
        });
}

bool WriteReticleImage(const std::string& texturesFolder, const std::string& name) {
    const int half = EFFECT_RETICLE_SIZE / 2;
    return WritePicture(texturesFolder + "/Interface/" + name + ".png", EFFECT_RETICLE_SIZE, [&](int x, int y) {
        const int d = (x - half) * (x - half) + (y - half) * (y - half);
        // With a half size of 16 the ring holds squared distances strictly between 169 and 256,
        // about three pixels wide.
        const bool ring = d < half * half && d > (half - 3) * (half - 3);
        return RwRGBA{255, 40, 40, static_cast<RwUInt8>(ring ? 255 : 0)};
    });
}

bool WriteEffectSampleTextures(const std::string& texturesFolder) {
    bool ok = true;
    // The writer stands before "&& ok" so that it still runs after an earlier failure.
    for (int set = 0; set < PARTICLE_SETS; ++set)
        ok = WriteParticleSetImage(texturesFolder, set, EffectCellShape::kSoftRound) && ok;
    for (int i = 0; i < SAMPLE_DECALS; ++i)
        ok = WriteDecalImage(texturesFolder, i) && ok;
    for (int i = 0; i < SAMPLE_RETICLES; ++i) {
        ok = WriteReticleImage(texturesFolder, "Target" + std::to_string(i)) && ok;
        ok = WriteReticleImage(texturesFolder, "TargetLocked" + std::to_string(i)) && ok;
    }
    return ok;
}

/*
 * Adds the decal pictures above the basic effect set and a one-colour sign picture, both through
 * the shared picture writers.
 */
#include "tests/support/decal_sign_textures.h"

#include "tests/support/effect_textures.h"
#include "tests/support/hud_textures.h"

namespace {

// The first decal index the effect set does not hold.
constexpr int kFirstMarkDecal = 4;
constexpr RwRGBA kSignBase = {230, 220, 90, 255};
constexpr int kSignSize = 8;

}  // namespace

bool WriteMarkDecalTextures(const std::string& texturesFolder) {
    // Indices 4 to 9 give six pictures; the first failure leaves the later ones unwritten.
    for (int i = kFirstMarkDecal; i <= SAMPLE_LAST_DECAL; ++i)
        if (!WriteDecalImage(texturesFolder, i)) return false;
    return true;
}

// Each pixel gets the same colour whatever its position.
bool WriteSignBaseTexture(const std::string& signTexturesFolder, const std::string& name) {
    return WriteRgbaPicture(signTexturesFolder + "/" + name + ".png", kSignSize, kSignSize,
                            [](int, int) { return kSignBase; });
}

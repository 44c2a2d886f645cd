#include "tools/sample_data/sample_crosshairs.h"

#include <filesystem>

#include "game/effects/particle_setup.h"
#include "game/play/weapons/weapon_def.h"
#include "tests/support/effect_textures.h"

namespace {

// Writes the ring "<texturesFolder>/Interface/<name>.png" unless an earlier set wrote it.
bool WriteMissingReticle(const std::string& texturesFolder, const std::string& name) {
    std::error_code error;
    if (std::filesystem::exists(texturesFolder + "/Interface/" + name + ".png", error)) return true;
    return WriteReticleImage(texturesFolder, name);
}

}  // namespace

bool WriteCrosshairSampleArt(const std::string& texturesFolder) {
    // The weapon table reads both pictures of each of its rows at the level start; the
    // particle set-up reads the still picture of each target icon, and its locked one once
    // the still one is there.
    constexpr int count = WEAPON_COUNT > TARGET_ICON_COUNT ? WEAPON_COUNT : TARGET_ICON_COUNT;
    bool ok = true;
    for (int n = 0; n < count; ++n) {
        ok = WriteMissingReticle(texturesFolder, "Target" + std::to_string(n)) && ok;
        ok = WriteMissingReticle(texturesFolder, "TargetLocked" + std::to_string(n)) && ok;
    }
    return ok;
}

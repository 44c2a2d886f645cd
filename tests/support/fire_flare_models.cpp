#include "tests/support/fire_flare_models.h"

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "tests/support/hud_textures.h"
#include "tests/support/level_object_models.h"
#include "tests/support/model_kit.h"

bool WriteGrenadeReticleImage(const std::string& texturesFolder) {
    const int half = GRENADE_RETICLE_SIZE / 2;
    return WriteRgbaPicture(texturesFolder + "/particles/grenadereticle.png", GRENADE_RETICLE_SIZE,
                            GRENADE_RETICLE_SIZE, [&](int x, int y) {
                                const int d = (x - half) * (x - half) + (y - half) * (y - half);
                                const bool ring = d < half * half && d > (half - 6) * (half - 6);
                                return RwRGBA{255, 60, 30, static_cast<RwUInt8>(ring ? 255 : 0)};
                            });
}

bool WriteFlareObjectModels(const std::string& levelFolder, const RwV3d& sunPosition) {
    // The sun is a frame without geometry: the level keeps it a couple of units from the
    // player as the shadows' light, so anything drawn on it would stand in front of the camera.
    RwClump* sun = MakePlacementClump(sunPosition, 0.0f);
    if (!sun) return false;
    const std::string objects = levelFolder + "/Objects/";
    return WriteModelFile(objects + "sun.dff", sun) &&
           WriteTaggedBoxModel(objects + "lighthouse.dff", {}, {"lighthouse corona"}, SAMPLE_LIGHTHOUSE_POSITION);
}

bool WriteFireFlareSampleData(const std::string& texturesFolder, const std::string& levelFolder) {
    return WriteGrenadeReticleImage(texturesFolder) && WriteFlareObjectModels(levelFolder);
}

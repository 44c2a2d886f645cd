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
    RwClump* sun = RwClumpCreate();
    if (!sun) return false;
    RwFrame* root = MakeFrameAt(nullptr, sunPosition);
    RwClumpSetFrame(sun, root);
    RwGeometry* box = MakeBoxGeometry({5.0f, 5.0f, 5.0f}, {0.0f, 0.0f, 0.0f}, {255, 240, 200, 255});
    AddAtomic(sun, root, box);
    RwGeometryDestroy(box);
    const std::string objects = levelFolder + "/Objects/";
    return WriteModelFile(objects + "sun.dff", sun) &&
           WriteTaggedBoxModel(objects + "lighthouse.dff", {}, {"lighthouse corona"});
}

bool WriteFireFlareSampleData(const std::string& texturesFolder, const std::string& levelFolder) {
    return WriteGrenadeReticleImage(texturesFolder) && WriteFlareObjectModels(levelFolder);
}

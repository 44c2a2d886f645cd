#include "tools/sample_data/sample_chickens.h"

#include <cmath>
#include <vector>

#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "tests/support/model_kit.h"
#include "tests/support/spline_writer.h"
#include "tests/support/temp_tree.h"

namespace {

// The first level's terrain relief (the level's own value) and the height of the path
// points above the ground: a chicken drops from there onto it.
constexpr float kRelief = 6.0f;
constexpr float kLift = 1.0f;
constexpr RwRGBA kShell = {240, 232, 210, 255};

bool WriteLoop(const std::string& path, const char* name, const RwV3d& centre, float radius) {
    std::vector<RwV3d> points;
    for (int i = 0; i < SAMPLE_CHICKEN_PATH_POINTS; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / SAMPLE_CHICKEN_PATH_POINTS;
        const float x = centre.x + radius * std::sin(a);
        const float z = centre.z + radius * std::cos(a);
        points.push_back({x, TerrainHeight(x, z, kRelief) + kLift, z});
    }
    return WriteFileWithFolders(path, SplineFile(name, rwSPLINETYPECLOSEDLOOPBSPLINE, points));
}

// The egg: a pale shell box on the model's root, standing on its origin.
bool WriteEgg(const std::string& path) {
    RwClump* egg = RwClumpCreate();
    if (!egg) return false;
    RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
    RwClumpSetFrame(egg, root);
    AddAtomic(egg, root, MakeBoxGeometry({0.12f, 0.16f, 0.12f}, {0.0f, 0.16f, 0.0f}, kShell));
    return WriteModelFile(path, egg);
}

}  // namespace

bool WriteChickenSampleData(const std::string& modelsFolder, const std::string& levelFolder) {
    return WriteEgg(modelsFolder + "/Egg/Egg.dff") &&
           WriteLoop(levelFolder + "/Objects/Chickens/yard.spl", "yard", SAMPLE_CHICKEN_YARD_CENTRE,
                     SAMPLE_CHICKEN_YARD_RADIUS) &&
           WriteLoop(levelFolder + "/Objects/Farm/Chickens/coop.spl", "coop", SAMPLE_CHICKEN_COOP_CENTRE,
                     SAMPLE_CHICKEN_YARD_RADIUS);
}

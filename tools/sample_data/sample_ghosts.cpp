/*
 * Writes two soldier models that differ only in colour, then a patrol path and three placements
 * for one level. One builder describes both models, so a change to its parts or animations reaches
 * both. Positions come from the header's constants, and the chain of calls stops at the first file
 * that fails, leaving the earlier ones in place.
 */
#include "tools/sample_data/sample_ghosts.h"

#include <cmath>
#include <vector>

#include "engine/world/plugins/rw_spline.h"
#include "tests/support/creature_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/spline_writer.h"
#include "tests/support/temp_tree.h"

namespace {

// A soldier in grey: the head on the shoulders, the striking hand ("attack01") out in
// front, the two eyes that glow red. The walk, the stand, three strikes, the stagger and
// the getting up are sways of their own length.
CreatureModel Ghost(RwRGBA colour) {
    const RwV3d half = {0.25f, 0.775f, 0.15f};
    // The body is 2 * 0.775 = 1.55 high, so the head's centre lies at 1.70 and the eyes, placed
    // relative to it, at 1.72.
    const float head = 2.0f * half.y + 0.15f;
    return {colour,
            half,
            {{"head", {0.0f, head, 0.0f}, 0.11f},
             {"attack01", {half.x + 0.05f, 1.0f, 0.3f}, 0.05f},
             {"eyel", {-0.04f, head + 0.02f, 0.1f}, 0.02f},
             {"eyer", {0.04f, head + 0.02f, 0.1f}, 0.02f}},
            {{"walk.anm", 0.8f, 8.0f},
             {"anim1.anm", 2.0f, 3.0f},
             {"anim2.anm", 0.6f, 25.0f},
             {"anim3.anm", 0.7f, 30.0f},
             {"anim4.anm", 0.8f, 35.0f},
             {"anim5.anm", 1.0f, 5.0f},
             {"anim6.anm", 0.5f, 15.0f},
             {"anim7.anm", 1.0f, 5.0f},
             {"anim8.anm", 1.0f, 20.0f},
             {"anim9.anm", 1.0f, 5.0f}}};
}

bool WritePlacements(const std::string& level0) {
    std::vector<RwV3d> loop;
    for (int i = 0; i < SAMPLE_GHOST_PATROL_POINTS; ++i) {
        // Twelve points give steps of 30 degrees from the +z side: point 0 is (104, 1.5, 30) and
        // point 3 is (110, 1.5, 24). The last point stops one step short of the first, because the
        // closed spline type joins them.
        const float a = 6.2831853f * static_cast<float>(i) / SAMPLE_GHOST_PATROL_POINTS;
        loop.push_back({SAMPLE_GHOST_PATROL_CENTRE.x + SAMPLE_GHOST_PATROL_RADIUS * std::sin(a),
                        SAMPLE_GHOST_PATROL_CENTRE.y,
                        SAMPLE_GHOST_PATROL_CENTRE.z + SAMPLE_GHOST_PATROL_RADIUS * std::cos(a)});
    }
    const std::string ghosts = level0 + "/Objects/Ghosts/";
    return WriteFileWithFolders(ghosts + "patrol.spl", SplineFile("patrol", rwSPLINETYPECLOSEDLOOPBSPLINE, loop)) &&
           WritePlacementModel(ghosts + "herd0.dff", SAMPLE_GHOST_HERD, SAMPLE_GHOST_HEADING) &&
           WritePlacementModel(ghosts + "single0.dff", SAMPLE_GHOST_SINGLE, SAMPLE_GHOST_HEADING) &&
           WritePlacementModel(level0 + "/Objects/Mansion/Ghosts/herd1.dff", SAMPLE_GHOST_MANSION_HERD,
                               SAMPLE_GHOST_HEADING);
}

}  // namespace

bool WriteGhostSampleData(const std::string& modelsFolder, const std::string& level0Folder) {
    return WriteCreatureModelFolder(modelsFolder + "/ConfederateOfficer", Ghost({150, 150, 170, 255})) &&
           WriteCreatureModelFolder(modelsFolder + "/ConfederateSoldier", Ghost({120, 125, 140, 255})) &&
           WritePlacements(level0Folder);
}

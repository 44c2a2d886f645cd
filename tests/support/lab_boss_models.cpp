/*
 * Builds the boss's models, path and sounds as files on disk. The model writer and the sound
 * writer are independent, and each stops at its first failure and returns false, leaving earlier
 * files in place. Positions come from the header's constants, so tests can compare against the
 * same values.
 */
#include "support/lab_boss_models.h"

#include <vector>

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/model_kit.h"
#include "support/spline_writer.h"
#include "support/talker_models.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"

namespace {

// A box model placed at a world position.
bool WriteBoxModel(const std::string& path, const RwV3d& position, const RwV3d& half, RwRGBA colour) {
    // The placement gives the world position, while the box centre is raised by half.y so that its
    // underside lies at that position's height. The elevator, with half height 0.1, therefore
    // spans heights 0 to 0.2.
    RwClump* clump = MakePlacementClump(position, 0.0f);
    RwGeometry* box = MakeBoxGeometry(half, {0.0f, half.y, 0.0f}, colour);
    if (!clump || !box) return false;
    AddAtomic(clump, RwClumpGetFrame(clump), box);
    RwGeometryDestroy(box);
    return WriteModelFile(path, clump);
}

std::vector<RwV3d> LabPath() {
    std::vector<RwV3d> points;
    for (int i = 0; i < kLabPathPoints; ++i) {
        // Flat up to point 30, then one unit up per point, then level again: point 33 is at height
        // 3, and points 37 to 40 are at height 7.
        const float rise = i < 30 ? 0.0f : static_cast<float>(i < 37 ? i - 30 : 7);
        points.push_back({static_cast<float>(i), rise, 0.0f});
    }
    return points;
}

}  // namespace

bool WriteLabBossModels(const std::string& modelsFolder) {
    const std::string dna = modelsFolder + "/dna";
    if (!WriteTalkerModelFolder(
            dna, "base.dff",
            {"idle.anm", "collapse.anm", "dance.anm", "dancepoint.anm", "dancetalking.anm", "idletalkpoint.anm",
             "lookdown.anm", "lookup.anm", "walk.anm", "working.anm", "beenshot.anm"},
            true))
        return false;
    // Each tube gets a model and an animation of the same number, tube0.dff with tube0.anm up to
    // tube3.
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        if (!WriteTalkerModelFolder(dna, "tube" + n + ".dff", {"tube" + n + ".anm"}, false)) return false;
    }
    if (!WriteFileWithFolders(dna + "/spline.spl", SplineFile("dnapath", 1, LabPath()))) return false;
    if (!WriteBoxModel(dna + "/bullseye.dff", kLabSwitchPosition, {0.4f, 0.4f, 0.1f}, {220, 30, 30, 255}) ||
        !WriteBoxModel(dna + "/HydralicElevator.dff", kLabElevatorPosition, {1.5f, 0.1f, 1.5f}, {90, 90, 100, 255}))
        return false;
    for (int i = 0; i < 2; ++i) {
        // The triggers stand at x = 16 and x = 20, both at z = -4.
        const RwV3d at = {16.0f + 4.0f * static_cast<float>(i), 0.0f, -4.0f};
        if (!WriteBoxModel(dna + "/ramptrigger" + std::to_string(i) + ".dff", at, {1.0f, 0.2f, 1.0f},
                           {60, 60, 60, 255}))
            return false;
    }
    // The loop count must not exceed the length of kLabArmPositions.
    for (int i = 0; i < 3; ++i) {
        if (!WriteBoxModel(dna + "/triggerarm" + std::to_string(i) + ".dff", kLabArmPositions[i], {0.1f, 0.5f, 0.1f},
                           {200, 200, 40, 255}))
            return false;
    }
    return WriteTalkingHead(modelsFolder + "/Heads", "dnahead");
}

bool WriteLabBossSounds(const std::string& soundsFolder) {
    std::vector<std::string> files = {"events/dnataunt.smx", "events/dnagroan.smx", "events/dnadef.smx", "typing.wav",
                                      "footsteps.wav"};
    for (int i = 0; i < 8; ++i)
        files.push_back("dnaevents/dna" + std::to_string(i) + ".wav");
    // Each file gets its own pitch, so a sound can be told by its tone. The list order sets it:
    // dnataunt.smx has 180, footsteps.wav 260, dna0.wav 280 and dna7.wav 420. Inserting a name
    // shifts the pitch of those after it.
    double hz = 180.0;
    for (const std::string& file : files) {
        if (!WriteToneFile(soundsFolder + "/" + file, 0.3, hz)) return false;
        hz += 20.0;
    }
    return true;
}

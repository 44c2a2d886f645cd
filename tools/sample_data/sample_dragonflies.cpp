/*
 * Writes a creature's model folder, its tones, two weapon sections and two closed flight paths,
 * one group after another, and stops at the first failure. Files written before a failure stay on
 * disk. The model comes from a shared creature writer and is then adapted by renaming and deleting
 * files, while the paths are circles sampled on the terrain. The weapon sections are appended, so
 * the table has to be written first, and a second run on the same table adds them again.
 */
#include "tools/sample_data/sample_dragonflies.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/world/plugins/rw_spline.h"
#include "tests/support/creature_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/spline_writer.h"
#include "tests/support/wav_writer.h"

namespace {

// The first level's terrain relief (the level's own value).
constexpr float kDragonflyRelief = 6.0f;

// A failed folder creation is not tested here, because the open then fails and good() reports it.
// Empty data also returns false, though the file has been created or emptied by then.
bool WriteDragonflyBytes(const std::string& path, const std::vector<RwUInt8>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && out.good();
}

bool AppendDragonflyText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// A long body with the wings ("root") across its back, the two weapon points at its head
// and the eyes above them; the creature writer names the model "base.dff", which becomes
// "dragonfly.dff" (no ragdoll: it flies without a body).
bool WriteModel(const std::string& models) {
    const std::string folder = models + "/Dragonfly";
    const CreatureModel model = {
        {60, 110, 150, 255},
        {0.25f, 0.2f, 0.8f},
        {{"root", {0.0f, 0.45f, 0.0f}, 0.5f},
         {"attack01", {0.0f, 0.15f, 0.9f}, 0.08f},
         {"attack02", {0.0f, 0.3f, 0.9f}, 0.08f},
         {"eyel", {-0.12f, 0.38f, 0.82f}, 0.06f},
         {"eyer", {0.12f, 0.38f, 0.82f}, 0.06f}},
        {{"flying.anm", 0.4f, 6.0f}, {"attack1.anm", 0.6f, 20.0f}, {"attack2.anm", 0.6f, 15.0f}}};
    if (!WriteCreatureModelFolder(folder, model)) return false;
    std::error_code ec;
    // Needs the file that the creature writer has just left; a dragonfly.dff from an earlier run
    // is replaced.
    std::filesystem::rename(folder + "/base.dff", folder + "/dragonfly.dff", ec);
    if (ec) return false;
    // The result is not read, so a folder that holds no ragdoll still counts as written.
    std::filesystem::remove(folder + "/Ragdoll.rws", ec);
    return true;
}

bool WriteSounds(const std::string& sounds) {
    // Each voice gets its own pitch: 520 Hz for the first and 23 more for each next one, up to 658
    // for the seventh.
    double hz = 520.0;
    for (const char* file :
         {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx", "death.smx"}) {
        if (!WriteToneFile(sounds + "/dragonfly/" + file, 0.2, hz)) return false;
        hz += 23.0;
    }
    return true;
}

// The close attack's thrown spray and the shot's burst.
bool WriteWeaponRows(const std::string& models) {
    return AppendDragonflyText(models + "/Weapons/weapons.dat",
                               "[Weapon8]\nName=Spray\nNumClips=1000\nAmmoPerClip=1\nDamage=5\nForce=5\n"
                               "ShootDistance=20.00\nFireSpeed=1.00\nAoESize=1.00\n"
                               "[Weapon12]\nName=Flame\nNumClips=1000\nAmmoPerClip=20\nDamage=4\nForce=5\n"
                               "ShootDistance=20.00\nFireSpeed=1.00\nAoESize=1.00\n");
}

std::vector<RwV3d> Loop(float cx, float cz, float radius) {
    std::vector<RwV3d> points;
    for (int i = 0; i < SAMPLE_DRAGONFLY_POINTS; ++i) {
        // Eight points make steps of 45 degrees, starting on the +z side: for centre (-58, -62)
        // and radius 6, point 0 has z -56 and point 2 has x -52. The first point is not repeated
        // at the end, since the spline type closes the loop.
        const float a = 6.2831853f * static_cast<float>(i) / SAMPLE_DRAGONFLY_POINTS;
        const float x = cx + radius * std::sin(a);
        const float z = cz + radius * std::cos(a);
        // The ground is sampled under each point, so the loop follows the relief; the lift holds
        // only while the relief value matches the level's.
        points.push_back({x, TerrainHeight(x, z, kDragonflyRelief) + SAMPLE_DRAGONFLY_LIFT, z});
    }
    return points;
}

bool WritePaths(const std::string& level1) {
    const std::string folder = level1 + "/Objects/Dragonflys/";
    return WriteDragonflyBytes(folder + "loop.spl", SplineFile("loop", rwSPLINETYPECLOSEDLOOPBSPLINE,
                                                               Loop(SAMPLE_DRAGONFLY_LOOP_X, SAMPLE_DRAGONFLY_LOOP_Z,
                                                                    SAMPLE_DRAGONFLY_LOOP_RADIUS))) &&
           WriteDragonflyBytes(folder + "trailer_loop.spl",
                               SplineFile("trailer_loop", rwSPLINETYPECLOSEDLOOPBSPLINE,
                                          Loop(SAMPLE_DRAGONFLY_TRAILER_X, SAMPLE_DRAGONFLY_TRAILER_Z,
                                               SAMPLE_DRAGONFLY_TRAILER_RADIUS)));
}

}  // namespace

bool WriteDragonflySampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                              const std::string& level1Folder) {
    return WriteModel(modelsFolder) && WriteSounds(soundsFolder) && WriteWeaponRows(modelsFolder) &&
           WritePaths(level1Folder);
}

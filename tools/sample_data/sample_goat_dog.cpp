/*
 * Writes two four-legged creatures from one body description, then their tones, and last a walking
 * path on one level and a single placement on another. The body's parts are derived from its half
 * sizes, so a new animal needs only a colour and three numbers. Each stage runs only when the one
 * before it succeeded, and files already written stay after a failure.
 */
#include "tools/sample_data/sample_goat_dog.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/world/plugins/rw_spline.h"
#include "tests/support/creature_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/spline_writer.h"
#include "tests/support/wav_writer.h"

namespace {

// The first level's terrain relief (the level's own value) and the lift of the path's
// points above the ground.
constexpr float kGoatDogRelief = 6.0f;
constexpr float kGoatDogLift = 1.0f;

// The folder error is left to show up as a failed open. Empty data gives false too, even though
// the file then exists.
bool WriteGoatDogBytes(const std::string& path, const std::vector<RwUInt8>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && out.good();
}

// A four-legged body standing on its feet, with its head ahead of the trunk.
CreatureModel Beast(RwRGBA colour, RwV3d half) {
    // The head's centre is level with the top of the trunk and lies ahead of its front by the
    // head's own size. For half sizes 0.2, 0.3, 0.45 that size is 0.12, which puts the head at y
    // 0.6, z 0.57.
    return {
        colour,
        half,
        {{"head", {0.0f, 2.0f * half.y, half.z + half.x * 0.6f}, half.x * 0.6f}},
        {{"walk.anm", 0.8f, 8.0f}, {"Idle0.anm", 2.0f, 3.0f}, {"Attack.anm", 0.6f, 20.0f}, {"Death.anm", 1.0f, 30.0f}}};
}

bool WriteModels(const std::string& models) {
    // The goat joins the rescued goat's folder (the passenger's sit.anm stays beside it).
    return WriteCreatureModelFolder(models + "/velmira", Beast({235, 235, 225, 255}, {0.2f, 0.3f, 0.45f})) &&
           WriteCreatureModelFolder(models + "/Dog", Beast({120, 85, 50, 255}, {0.18f, 0.3f, 0.4f}));
}

bool WriteSounds(const std::string& sounds) {
    // The voices rise by 11 Hz each so that they can be told apart, from 320 for the first to 386
    // for the last.
    double hz = 320.0;
    for (const char* file :
         {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx", "death.smx"}) {
        if (!WriteToneFile(sounds + "/dog/" + file, 0.25, hz)) return false;
        hz += 11.0;
    }
    return WriteToneFile(sounds + "/cowbell.wav", 0.3, 880.0) && WriteToneFile(sounds + "/trotloop.wav", 0.5, 90.0);
}

bool WritePlacements(const std::string& level1, const std::string& level6) {
    std::vector<RwV3d> points;
    for (int i = 0; i < SAMPLE_DOG_POINTS; ++i) {
        // Steps of 45 degrees round the centre: point 0 is at x 20, z -44 and point 2 at x 24, z
        // -48.
        const float a = 6.2831853f * static_cast<float>(i) / SAMPLE_DOG_POINTS;
        const float x = SAMPLE_DOG_X + SAMPLE_DOG_RADIUS * std::sin(a);
        const float z = SAMPLE_DOG_Z + SAMPLE_DOG_RADIUS * std::cos(a);
        points.push_back({x, TerrainHeight(x, z, kGoatDogRelief) + kGoatDogLift, z});
    }
    return WriteGoatDogBytes(level1 + "/Objects/Dogs/farmdog.spl",
                             SplineFile("farmdog", rwSPLINETYPECLOSEDLOOPBSPLINE, points)) &&
           WritePlacementModel(level6 + "/Objects/Goat/pen.dff",
                               {SAMPLE_GOAT_PEN_X, SAMPLE_GOAT_PEN_Y, SAMPLE_GOAT_PEN_Z}, 180.0f);
}

}  // namespace

bool WriteGoatDogSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                            const std::string& level1Folder, const std::string& level6Folder) {
    return WriteModels(modelsFolder) && WriteSounds(soundsFolder) && WritePlacements(level1Folder, level6Folder);
}

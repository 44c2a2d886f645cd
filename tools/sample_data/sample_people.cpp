#include "tools/sample_data/sample_people.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/world/plugins/rw_spline.h"
#include "tests/support/creature_models.h"
#include "tests/support/prop_models.h"
#include "tests/support/spline_writer.h"
#include "tests/support/talker_models.h"
#include "tests/support/temp_tree.h"
#include "tests/support/wav_writer.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// Placements stand this far above the ground below them: the loaders drop a man from a
// little above his placement to several units below it.
constexpr float kAboveGround = 1.0f;
constexpr int kTownsfolkModels = 4;
// The greetings of each voice set: "greet1-0.wav" and on, "greet2-0.wav" and on.
constexpr int kGreet1Lines = 3;
constexpr int kGreet2Lines = 2;
// The weapon folders whose shot and reload the game mode loads for the creatures' pistols
// and rifles.
constexpr int kCreatureWeaponFolders[] = {2, 3};

// The farm family's animations, every one their class adds.
const std::vector<CreatureAnim>& GrubwellAnims() {
    static const std::vector<CreatureAnim> anims = {
        {"walk.anm", 1.0f, 8.0f},  {"Idle.anm", 2.0f, 4.0f}, {"Fire.anm", 0.4f, 6.0f},    {"Reload.anm", 1.0f, 10.0f},
        {"stow.anm", 0.6f, 12.0f}, {"Hit.anm", 0.5f, 15.0f}, {"GettUp.anm", 1.5f, 12.0f},
    };
    return anims;
}

// The townspeople's animations ("Fire.anm" serves as their reload too).
const std::vector<CreatureAnim>& TownsfolkAnims() {
    static const std::vector<CreatureAnim> anims = {
        {"Idle.anm", 2.0f, 4.0f},        {"Fire.anm", 0.4f, 6.0f},   {"stow.anm", 0.6f, 12.0f},
        {"walk.anm", 1.0f, 8.0f},        {"run.anm", 0.6f, 14.0f},   {"DodgeLeft.anm", 0.8f, 20.0f},
        {"DodgeRight.anm", 0.8f, 20.0f}, {"Duck.anm", 0.5f, 10.0f},  {"DuckReverse.anm", 0.5f, 10.0f},
        {"Hit.anm", 0.5f, 15.0f},        {"GetUp.anm", 1.5f, 12.0f},
    };
    return anims;
}

// A farm-family man: the head, the rifle held at the hip and its muzzle ("attack01") ahead
// of it.
CreatureModel Grubwell(RwRGBA colour, const RwV3d& bodyHalf) {
    const float top = 2.0f * bodyHalf.y;
    return {colour,
            bodyHalf,
            {{"head", {0, top + 0.12f, 0}, 0.12f},
             {"rifle", {bodyHalf.x + 0.05f, 1.05f, 0.3f}, 0.06f},
             {"attack01", {bodyHalf.x + 0.05f, 1.05f, 0.75f}, 0.03f}},
            GrubwellAnims()};
}

// A townsperson: the head, the pistol ("gun", the part the game shows and hides) and its
// muzzle ("GunPoint").
CreatureModel Townsperson(RwRGBA colour, const RwV3d& bodyHalf) {
    const float top = 2.0f * bodyHalf.y;
    return {colour,
            bodyHalf,
            {{"head", {0, top + 0.11f, 0}, 0.11f},
             {"gun", {bodyHalf.x + 0.05f, 1.0f, 0.15f}, 0.05f},
             {"GunPoint", {bodyHalf.x + 0.05f, 1.0f, 0.3f}, 0.03f}},
            TownsfolkAnims()};
}

bool WriteModels(const std::string& models) {
    if (!WriteCreatureModelFolder(models + "/GrubwellFat", Grubwell({150, 110, 70, 255}, {0.32f, 0.775f, 0.2f})) ||
        !WriteCreatureModelFolder(models + "/GrubwellSlim", Grubwell({110, 95, 60, 255}, {0.22f, 0.8f, 0.13f})))
        return false;
    for (int i = 0; i < kTownsfolkModels; ++i) {
        const std::string n = std::to_string(i);
        // Each model its own colour, so that the eight can be told apart.
        const RwRGBA man = {static_cast<RwUInt8>(60 + 30 * i), 80, static_cast<RwUInt8>(140 - 20 * i), 255};
        const RwRGBA woman = {static_cast<RwUInt8>(170 - 20 * i), 70, static_cast<RwUInt8>(90 + 25 * i), 255};
        if (!WriteCreatureModelFolder(models + "/Man" + n, Townsperson(man, {0.25f, 0.8f, 0.15f})) ||
            !WriteCreatureModelFolder(models + "/Woman" + n, Townsperson(woman, {0.22f, 0.75f, 0.13f})) ||
            !WriteTalkingHead(models + "/Heads", "Man" + n) || !WriteTalkingHead(models + "/Heads", "Woman" + n))
            return false;
    }
    return true;
}

bool WriteFarm(const std::string& level1, const std::function<float(float, float)>& height) {
    const std::string folder = level1 + "/Objects/Grubwells/";
    const struct {
        const char* file;
        RwV3d at;
        float heading;
    } groups[] = {{"group0.dff", SAMPLE_GRUBWELL_GROUP0, SAMPLE_GRUBWELL_GROUP0_HEADING},
                  {"group1.dff", SAMPLE_GRUBWELL_GROUP1, SAMPLE_GRUBWELL_GROUP1_HEADING}};
    for (const auto& g : groups) {
        const RwV3d at = {g.at.x, height(g.at.x, g.at.z) + kAboveGround, g.at.z};
        if (!WritePlacementModel(folder + g.file, at, g.heading)) return false;
    }
    // A path from the first group's place past the second's.
    std::vector<RwV3d> path;
    for (int i = 0; i < SAMPLE_GRUBWELL_PATH_POINTS; ++i) {
        const float t = static_cast<float>(i) / (SAMPLE_GRUBWELL_PATH_POINTS - 1);
        const float x = SAMPLE_GRUBWELL_GROUP0.x + t * (SAMPLE_GRUBWELL_GROUP1.x - SAMPLE_GRUBWELL_GROUP0.x) + 4.0f;
        const float z = SAMPLE_GRUBWELL_GROUP0.z + t * (SAMPLE_GRUBWELL_GROUP1.z - SAMPLE_GRUBWELL_GROUP0.z) + 4.0f;
        path.push_back({x, height(x, z) + kAboveGround, z});
    }
    return WriteFileWithFolders(folder + "throughhouse.spl",
                                SplineFile("throughhouse", rwSPLINETYPEOPENLOOPBSPLINE, path));
}

bool WriteTown(const std::string& level0) {
    const std::string folder = level0 + "/Objects/Townsfolk/";
    for (int i = 0; i < 3; ++i)
        if (!WritePlacementModel(folder + "stand" + std::to_string(i) + ".dff", SAMPLE_TOWNSFOLK_STANDING[i],
                                 SAMPLE_TOWNSFOLK_HEADINGS[i]))
            return false;
    std::vector<RwV3d> loop;
    for (int i = 0; i < SAMPLE_TOWNSFOLK_LOOP_POINTS; ++i) {
        const float a = kTwoPi * static_cast<float>(i) / SAMPLE_TOWNSFOLK_LOOP_POINTS;
        loop.push_back({SAMPLE_TOWNSFOLK_LOOP_CENTRE.x + SAMPLE_TOWNSFOLK_LOOP_RADIUS * std::sin(a),
                        SAMPLE_TOWNSFOLK_LOOP_CENTRE.y,
                        SAMPLE_TOWNSFOLK_LOOP_CENTRE.z + SAMPLE_TOWNSFOLK_LOOP_RADIUS * std::cos(a)});
    }
    return WriteFileWithFolders(folder + "main.spl", SplineFile("main", rwSPLINETYPECLOSEDLOOPBSPLINE, loop));
}

bool WriteVoices(const std::string& sounds) {
    // Each line a short tone of its own pitch: the men's lower than the women's.
    struct Set {
        const char* folder;
        double hz;
        int greet2;
        bool death;
    };
    const Set sets[] = {{"grubwellf", 140.0, 0, false},
                        {"grubwells", 170.0, 0, false},
                        {"townfolkm", 200.0, kGreet2Lines, true},
                        {"townfolkf", 320.0, kGreet2Lines, true}};
    for (const Set& s : sets) {
        const std::string folder = sounds + "/" + s.folder + "/";
        double hz = s.hz;
        std::vector<std::string> files;
        for (int i = 0; i < kGreet1Lines; ++i)
            files.push_back("greet1-" + std::to_string(i) + ".wav");
        for (int i = 0; i < s.greet2; ++i)
            files.push_back("greet2-" + std::to_string(i) + ".wav");
        files.push_back("defend.smx");
        if (s.death) files.push_back("death.smx");
        for (const std::string& file : files) {
            if (!WriteToneFile(folder + file, 0.4, hz)) return false;
            hz += 12.0;
        }
    }
    for (const int weapon : kCreatureWeaponFolders) {
        const std::string folder = sounds + "/weapons/weapon" + std::to_string(weapon) + "/";
        if (!WriteToneFile(folder + "shoot.wav", 0.15, 900.0 + 100.0 * weapon) ||
            !WriteToneFile(folder + "reload.wav", 0.3, 500.0 + 50.0 * weapon))
            return false;
    }
    return true;
}

}  // namespace

bool WritePeopleSampleData(const std::string& modelsFolder, const std::string& levelsFolder,
                           const std::string& soundsFolder, const std::function<float(float, float)>& height) {
    return WriteModels(modelsFolder) && WriteFarm(levelsFolder + "/Level1", height) &&
           WriteTown(levelsFolder + "/Level0") && WriteVoices(soundsFolder);
}

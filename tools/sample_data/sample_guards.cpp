/*
 * Builds the sample tree's guards and deputies in three steps that share no state: first the
 * figures and talking heads, then the placements, then sounds made of plain tones. Each step joins
 * its paths onto a folder given by the caller and returns false at its first failed write, which
 * also skips the steps after it. Only the first level's placements ask the height function for
 * their ground; the others take fixed heights.
 */
#include "tools/sample_data/sample_guards.h"

#include <string>
#include <vector>

#include "tests/support/creature_models.h"
#include "tests/support/prop_models.h"
#include "tests/support/talker_models.h"
#include "tests/support/wav_writer.h"

namespace {

constexpr int kHeads = 4;
constexpr int kChatLines = 14;
constexpr float kGuardHeading = 180.0f;
// Placements on the first level stand this far above the ground below them.
constexpr float kAboveGround = 1.0f;

const std::vector<CreatureAnim>& GuardAnims() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every guard model that uses the list.
    static const std::vector<CreatureAnim> anims = {
        {"Idle.anm", 2.0f, 4.0f},         {"Fire.anm", 0.3f, 5.0f},        {"Reload.anm", 1.0f, 10.0f},
        {"stow.anm", 0.5f, 12.0f},        {"walk.anm", 1.0f, 8.0f},        {"run.anm", 0.6f, 14.0f},
        {"DodgeLeft.anm", 0.8f, 20.0f},   {"DodgeRight.anm", 0.8f, 20.0f}, {"Duck.anm", 0.5f, 10.0f},
        {"DuckReverse.anm", 0.5f, 10.0f},
    };
    return anims;
}

// A guard: the head, the weapon ("gun", shown and hidden by the game) and its muzzle
// ("GunPoint"); the rifle reaches further ahead.
CreatureModel Guard(RwRGBA colour, float gunLength) {
    // These are half sizes: the head's centre lies at 2 * 0.8 + 0.11 = 1.71, which rests it on the
    // body's top at 1.6. The gun's middle moves ahead by half its length and the muzzle by all of
    // it, so the muzzle is at z 0.3 for a length of 0.15 and at 0.65 for 0.5.
    const RwV3d half = {0.24f, 0.8f, 0.14f};
    return {colour,
            half,
            {{"head", {0, 2.0f * half.y + 0.11f, 0}, 0.11f},
             {"gun", {half.x + 0.05f, 1.0f, 0.1f + gunLength * 0.5f}, 0.05f},
             {"GunPoint", {half.x + 0.05f, 1.0f, 0.15f + gunLength}, 0.03f}},
            GuardAnims()};
}

bool WriteModels(const std::string& models) {
    if (!WriteCreatureModelFolder(models + "/GuardPistol", Guard({70, 80, 110, 255}, 0.15f)) ||
        !WriteCreatureModelFolder(models + "/GuardM16", Guard({60, 90, 70, 255}, 0.5f)) ||
        !WriteCreatureModelFolder(models + "/DeputyPistol", Guard({150, 120, 60, 255}, 0.15f)))
        return false;
    for (int i = 0; i < kHeads; ++i) {
        if (!WriteTalkingHead(models + "/Heads", "Guard" + std::to_string(i)) ||
            !WriteTalkingHead(models + "/Heads", "Deputy" + std::to_string(i)))
            return false;
    }
    return true;
}

bool WritePlacements(const std::string& levels, const std::function<float(float, float)>& height) {
    const std::string level0 = levels + "/Level0/Objects/";
    if (!WritePlacementModel(level0 + "Deputies/deputy0.dff", SAMPLE_DEPUTY_AT, SAMPLE_DEPUTY_HEADING) ||
        !WritePlacementModel(level0 + "Jail/Deputies/jail0.dff", SAMPLE_JAIL_DEPUTY_AT, SAMPLE_DEPUTY_HEADING))
        return false;
    const std::string level3 = levels + "/Level3/Objects/";
    for (int i = 0; i < SAMPLE_GUARD_PLACEMENTS; ++i) {
        const std::string file = SAMPLE_GUARD_FILES[i];
        // The lift guard stands on the lift at the origin; the others in the row.
        const bool lift = file.find("spawnele") != std::string::npos;
        // Only the last name, index 8, holds "spawnele" ("chatspawn0.dff" does not), so the row
        // gets indices 0 to 7, x -20 to 15. Moving that name forward in the list would leave a gap
        // in the row, as its index still counts.
        const RwV3d at = lift ? RwV3d{0.0f, SAMPLE_GUARD_HEIGHT, 0.0f} : SampleGuardAt(i);
        if (!WritePlacementModel(level3 + "Guards/" + file, at, SAMPLE_GUARD_HEADING)) return false;
    }
    // The constant's own y is dropped: ground at 2 puts the deputy at 3.
    const RwV3d trailer = {SAMPLE_TRAILER_DEPUTY_AT.x,
                           height(SAMPLE_TRAILER_DEPUTY_AT.x, SAMPLE_TRAILER_DEPUTY_AT.z) + kAboveGround,
                           SAMPLE_TRAILER_DEPUTY_AT.z};
    if (!WritePlacementModel(levels + "/Level1/Objects/Trailer/Deputies/trailer0.dff", trailer,
                             SAMPLE_TRAILER_DEPUTY_HEADING))
        return false;
    const std::string plant = levels + "/Level1/Objects/NukePlant/Guards/";
    for (int i = 0; i < SAMPLE_PLANT_GUARDS; ++i) {
        // The guards stand at x 60, 64 and 68, and the ground is asked for at each x, so on a
        // slope their heights differ.
        const float x = SAMPLE_PLANT_GUARD_AT.x + 4.0f * static_cast<float>(i);
        const RwV3d at = {x, height(x, SAMPLE_PLANT_GUARD_AT.z) + kAboveGround, SAMPLE_PLANT_GUARD_AT.z};
        if (!WritePlacementModel(plant + "plant" + std::to_string(i) + ".dff", at, kGuardHeading)) return false;
    }
    return WriteLiftModel(level3 + "Elevators/lift.dff", {"floor0=0"}, true, 3);
}

bool WriteSounds(const std::string& sounds) {
    double hz = 300.0;
    // The chat lines run from 300 to 430 and leave hz at 440. The next two loops add 15 before
    // each write, giving 455 to 515 and 530 to 590, so no two voices share a pitch. A change of
    // kChatLines shifts all the later ones.
    for (int i = 0; i < kChatLines; ++i, hz += 10.0)
        if (!WriteToneFile(sounds + "/guards/chat" + std::to_string(i) + ".wav", 0.5, hz)) return false;
    for (const char* call : {"alert.smx", "confused.smx", "defend.smx", "offense.smx", "sighted.smx"}) {
        hz += 15.0;
        if (!WriteToneFile(sounds + "/guards/" + call, 0.4, hz)) return false;
    }
    for (const char* line : {"idle1.smx", "attack.smx", "defend.smx", "defend2.smx", "officerdown.wav"}) {
        hz += 15.0;
        if (!WriteToneFile(sounds + "/deputy/" + line, 0.4, hz)) return false;
    }
    return WriteToneFile(sounds + "/weapons/weapon6/shoot.wav", 0.15, 1500.0);
}

}  // namespace

bool WriteGuardSampleData(const std::string& modelsFolder, const std::string& levelsFolder,
                          const std::string& soundsFolder, const std::function<float(float, float)>& height) {
    // `height` must hold a function: calling an empty one throws, and by then the models are
    // written. Files written before a failure stay on disk.
    return WriteModels(modelsFolder) && WritePlacements(levelsFolder, height) && WriteSounds(soundsFolder);
}

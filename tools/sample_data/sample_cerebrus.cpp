/*
 * Builds the hound's model in memory and writes it as a folder, then writes seven voice tones,
 * then the placement that puts the hound on the level. The three steps are chained, so the first
 * failure skips the later ones and leaves the files already written in place.
 */
#include "tools/sample_data/sample_cerebrus.h"

#include "tests/support/creature_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/wav_writer.h"

namespace {

// The first level's terrain relief (the level's own value); the placement stands a unit
// above the ground, and the hound drops onto it.
constexpr float kRelief = 6.0f;
constexpr float kLift = 1.0f;

// A long dark trunk with three heads side by side in front, two red eyes on each.
bool WriteCerebrusModel(const std::string& folder) {
    const float headY = 1.1f;
    const float headZ = 0.95f;
    const float eye = 0.05f;
    CreatureModel model = {{60, 30, 25, 255}, {0.35f, 0.45f, 0.8f}, {}, {}};
    const struct {
        const char* head;
        const char* left;
        const char* right;
        float x;
    } heads[] = {
        {"head", "eyel", "eyer", 0.0f}, {"head01", "eyel01", "eyer01", -0.3f}, {"head02", "eyel02", "eyer02", 0.3f}};
    // Each head is followed by its own pair of eyes, set relative to the head's centre. For
    // "head01" at x -0.3 they land at x -0.36 and -0.24, y 1.15, z 1.09.
    for (const auto& h : heads) {
        model.parts.push_back({h.head, {h.x, headY, headZ}, 0.14f});
        model.parts.push_back({h.left, {h.x - 0.06f, headY + 0.05f, headZ + 0.14f}, eye});
        model.parts.push_back({h.right, {h.x + 0.06f, headY + 0.05f, headZ + 0.14f}, eye});
    }
    model.anims = {{"Run.anm", 0.6f, 10.0f},       {"Idle0.anm", 2.0f, 3.0f},        {"AttackL.anm", 0.6f, 25.0f},
                   {"AttackM.anm", 0.6f, 20.0f},   {"AttackR.anm", 0.6f, 25.0f},     {"Hit.anm", 0.4f, 15.0f},
                   {"DeathLeft.anm", 1.0f, 40.0f}, {"DeathMiddle.anm", 1.0f, 30.0f}, {"DeathRight.anm", 1.0f, 40.0f}};
    return WriteCreatureModelFolder(folder, model);
}

bool WriteCerebrusVoices(const std::string& soundsFolder) {
    // The pitch rises 11 Hz per file, so the list's order sets each voice's tone: "idle1.smx" gets
    // 70 Hz and "death.smx", the seventh, 136 Hz.
    double hz = 70.0;
    for (const char* file :
         {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx", "death.smx"}) {
        if (!WriteToneFile(soundsFolder + "/cerebrus/" + file, 0.3, hz)) return false;
        hz += 11.0;
    }
    return true;
}

}  // namespace

bool WriteCerebrusSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                             const std::string& levelFolder) {
    // The ground is sampled at the same x and z as the placement, so moving the hound's constants
    // keeps it one unit above the terrain.
    const float y = TerrainHeight(SAMPLE_CEREBRUS_X, SAMPLE_CEREBRUS_Z, kRelief) + kLift;
    return WriteCerebrusModel(modelsFolder + "/Cerebrus") && WriteCerebrusVoices(soundsFolder) &&
           WritePlacementModel(levelFolder + "/Objects/Cerebrus/gate.dff", {SAMPLE_CEREBRUS_X, y, SAMPLE_CEREBRUS_Z},
                               0.0f);
}

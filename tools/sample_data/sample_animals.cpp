/*
 * Builds small box-shaped animals, their voice tones and their level placements, and writes them
 * as files below three given folders. A table of Beast rows drives the models: each row is turned
 * into a clump, then into animation files chosen by name and, where asked for, a ragdoll file.
 * Placements and spline paths take their height from the same terrain function and relief, so they
 * follow the ground. Every writer returns false at its first failed file, and that result passes
 * straight up to the caller.
 */
#include "tools/sample_data/sample_animals.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/ragdoll_writer.h"
#include "tests/support/spline_writer.h"
#include "tests/support/wav_writer.h"

namespace {

// The first level's terrain relief (the level's own value).
constexpr float kRelief = 6.0f;
// Placements stand this far above the highest ground under them: the creatures drop
// from there onto the ground.
constexpr float kLift = 1.0f;
constexpr int kPathPoints = 12;

// An error from creating the folders is not looked at here, because the stream then fails to open
// and good() reports it. Empty bytes also count as failure, so a builder that produced nothing is
// noticed, although the file itself may already have been created or emptied.
bool WriteBytes(const std::string& path, const std::vector<RwUInt8>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && out.good();
}

// The highest ground within reach of (x, z), lifted.
float StandHeight(float x, float z, float reach) {
    float top = TerrainHeight(x, z, kRelief);
    // Samples a square grid in steps of one unit: a reach of 1 gives 3 x 3 = 9 samples, and a
    // reach of 6 gives 13 x 13.
    for (float dx = -reach; dx <= reach; dx += 1.0f)
        for (float dz = -reach; dz <= reach; dz += 1.0f)
            top = std::fmax(top, TerrainHeight(x + dx, z + dz, kRelief));
    return top + kLift;
}

// A four-legged body: one bone for the trunk (the skinned body atomic, the model's first),
// then a head and, for the mutants, the glowing eyes as tagged atomics.
struct Beast {
    const char* folder;
    RwV3d half;  // the trunk's half sizes
    RwRGBA colour;
    bool eyes;
    // File names that also select the motion: WriteBeastFolder compares them exactly, including
    // case, so a renamed entry can get a different movement.
    std::vector<const char*> anims;
    bool ragdoll;
};

bool WriteBeastFolder(const std::string& modelsFolder, const Beast& beast) {
    const std::string folder = modelsFolder + "/" + beast.folder;
    const float legs = beast.half.y;  // the trunk stands a body's height above the ground
    const std::vector<Bone> bones = {{"root", -1, {0, 0, 0}, {0, legs + beast.half.y, 0}, beast.half}};
    RwClump* clump = MakeSkinnedFigure(bones, beast.colour, true);
    if (!clump) return false;
    RwAtomic* bodyAtomic = nullptr;
    // Returning null ends the walk after the first atomic. This has to happen while the skinned
    // body is still alone in the clump, before the head and eyes are added. The lambda captures
    // nothing so that it can serve as a plain callback, and the result leaves through the data
    // pointer.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            *static_cast<RwAtomic**>(data) = atomic;
            return nullptr;
        },
        &bodyAtomic);
    const float headHalf = beast.half.x * 0.6f;
    // The head touches the trunk's front face. For the cow headHalf is 0.45 * 0.6 = 0.27, so the
    // centre lies at y = 0.45 + 0.9 = 1.35 and z = 0.95 + 0.27 = 1.22, and the box starts at z =
    // 0.95.
    const RwV3d head = {0, legs + 2.0f * beast.half.y, beast.half.z + headHalf};
    struct Tag {
        const char* name;
        RwV3d position;
        float half;
    };
    std::vector<Tag> tags = {{"head", head, headHalf}};
    if (beast.eyes) {
        // The eyes are centred on the head's front face, so half of each sticks out. For CowMut
        // headHalf is 0.3, which gives eyes of half size 0.09 at x = -0.15 and 0.15.
        const float eye = headHalf * 0.3f;
        tags.push_back({"eyel", {head.x - headHalf * 0.5f, head.y + headHalf * 0.3f, head.z + headHalf}, eye});
        tags.push_back({"eyer", {head.x + headHalf * 0.5f, head.y + headHalf * 0.3f, head.z + headHalf}, eye});
    }
    for (const Tag& t : tags) {
        RwFrame* frame = MakeFrameAt(RwClumpGetFrame(clump), t.position);
        TagFrame(frame, {t.name});
        // The first letter decides the colour: any tag starting with 'e' becomes red, the rest
        // take the body's colour.
        const RwRGBA colour = t.name[0] == 'e' ? RwRGBA{230, 20, 20, 255} : beast.colour;
        RwGeometry* geometry = MakeBoxGeometry({t.half, t.half, t.half}, {0, 0, 0}, colour);
        AddAtomic(clump, frame, geometry);
        // Geometries are reference counted: this gives up the local reference, while the atomic
        // keeps its own.
        RwGeometryDestroy(geometry);
    }
    // The body atomic first: the clump lists the atomic added last first.
    if (RwAtomic* body = bodyAtomic) {
        RwClumpRemoveAtomic(clump, body);
        RwClumpAddAtomic(clump, body);
    }
    if (!WriteModelFile(folder + "/base.dff", clump)) return false;

    for (const char* anim : beast.anims) {
        const std::string name = anim;
        std::vector<RwUInt8> bytes;
        if (name.rfind("Death", 0) == 0) {
            // Falls onto its side (left or right) and stays there.
            const float side = name == "DeathRight.anm" ? -90.0f : 90.0f;
            bytes = FigureAnimation(
                bones, 1.0f, 4, [side](int, float phase) { return AxisRotation(0, 0, 1, side * phase); },
                [legs](float phase) { return -legs * phase; }, false);
        } else {
            // Walk, idles and the butt: a sway of the trunk, stronger for the butt.
            const float degrees = name == "Attack.anm" ? 20.0f : (name == "walk.anm" ? 8.0f : 3.0f);
            const float duration = name == "walk.anm" ? 1.0f : 2.0f;
            // One full sine wave per run, so the trunk is level at phase 0 and 1 and the ends
            // join. The walk peaks at 8 degrees at phase 0.25.
            bytes = FigureAnimation(bones, duration, 4, [degrees](int, float phase) {
                return AxisRotation(1, 0, 0, degrees * std::sin(phase * 6.2831853f));
            });
        }
        if (!WriteBytes(folder + "/" + name, bytes)) return false;
    }
    if (beast.ragdoll) {
        RagdollOptions ragdoll;
        ragdoll.boneCount = 1;
        // All 11 entries name bone 0, since the figure has no other bone.
        ragdoll.boneIdList.assign(11, (RwUInt32)BoneNodeId(0));
        if (!WriteBytes(folder + "/Ragdoll.rws", RagdollFile(RagdollDefinition(ragdoll)))) return false;
    }
    return true;
}

bool WriteBeasts(const std::string& modelsFolder) {
    const std::vector<const char*> animal = {"walk.anm",  "Idle0.anm",     "Idle2.anm",
                                             "Idle1.anm", "DeathLeft.anm", "DeathRight.anm"};
    const std::vector<const char*> mutant = {"walk.anm",  "Idle0.anm",     "Attack.anm",
                                             "Idle1.anm", "DeathLeft.anm", "DeathRight.anm"};
    // Copied from the mutant list, so the goat has Attack.anm and one extra death. The rows below
    // copy these lists, so changes to them belong before the table.
    std::vector<const char*> goat = mutant;
    goat.push_back("Death.anm");
    const Beast beasts[] = {
        {"Cow", {0.45f, 0.45f, 0.95f}, {235, 230, 220, 255}, false, animal, false},
        {"Deer", {0.3f, 0.35f, 0.7f}, {150, 100, 60, 255}, false, animal, false},
        {"Horse", {0.4f, 0.45f, 1.0f}, {90, 60, 40, 255}, false, animal, false},
        {"CowMut", {0.5f, 0.5f, 1.0f}, {200, 160, 150, 255}, true, mutant, false},
        {"DeerMut", {0.35f, 0.4f, 0.75f}, {140, 70, 50, 255}, true, mutant, false},
        {"HorseMut", {0.45f, 0.5f, 1.05f}, {80, 40, 30, 255}, true, mutant, false},
        {"Goat", {0.25f, 0.3f, 0.5f}, {160, 160, 150, 255}, true, goat, false},
        {"Chicken", {0.12f, 0.15f, 0.18f}, {245, 245, 240, 255}, true, {"walk.anm"}, true},
    };
    for (const Beast& beast : beasts)
        if (!WriteBeastFolder(modelsFolder, beast)) return false;
    return true;
}

bool WriteVoices(const std::string& soundsFolder) {
    // The pitch rises across all sets without a reset, so each of the 35 files sounds different:
    // the cow's run from 140 to 194, the deer's start at 203 and the last chicken file has 446.
    // Inserting or reordering a name shifts every later pitch.
    double hz = 140.0;
    for (const char* set : {"cow", "deer", "horse", "goat", "chicken"}) {
        for (const char* file :
             {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx", "death.smx"}) {
            if (!WriteToneFile(soundsFolder + "/" + set + "/" + file, 0.25, hz)) return false;
            hz += 9.0;
        }
    }
    return true;
}

bool WritePlacements(const std::string& level) {
    const std::string objects = level + "/Objects/";
    // The zones are given half sizes, so the box size of 6 becomes 3 and the herd's 20 becomes 10.
    // The height search reaches further than the zone in each case, for example 14 for the herd,
    // so ground just outside also counts.
    const float box = SAMPLE_MUTANT_BOX_SIZE * 0.5f;
    // The cow and the deer herd stand between the later save points' starts and the
    // buildings to the south, where a player on foot reaches them; the mutants keep well
    // away from them, from the starts and from the opening scene by the trailer.
    const float herd = SAMPLE_DEER_HERD_SIZE * 0.5f;
    if (!WritePlacementModel(objects + "Animals/cow0.dff",
                             {SAMPLE_COW_X, StandHeight(SAMPLE_COW_X, SAMPLE_COW_Z, 1.0f), SAMPLE_COW_Z}, 30.0f) ||
        !WriteZoneModel(
            objects + "Herds/deerherd.dff",
            {SAMPLE_DEER_HERD_X, StandHeight(SAMPLE_DEER_HERD_X, SAMPLE_DEER_HERD_Z, herd * 1.4f), SAMPLE_DEER_HERD_Z},
            {herd, 0.5f, herd}) ||
        !WriteZoneModel(objects + "Mutants/pen.dff",
                        {SAMPLE_PEN_X, StandHeight(SAMPLE_PEN_X, SAMPLE_PEN_Z, 6.0f), SAMPLE_PEN_Z},
                        {box, 0.5f, box}) ||
        !WriteZoneModel(objects + "Mutants/boss1.dff",
                        {SAMPLE_BOSS_X, StandHeight(SAMPLE_BOSS_X, SAMPLE_BOSS_Z, 4.0f), SAMPLE_BOSS_Z},
                        {box, 0.5f, box}) ||
        !WriteZoneModel(
            objects + "Packs/mutantpack0.dff",
            {SAMPLE_MUTANT_PACK_X, StandHeight(SAMPLE_MUTANT_PACK_X, SAMPLE_MUTANT_PACK_Z, 6.0f), SAMPLE_MUTANT_PACK_Z},
            {box, 0.5f, box}) ||
        !WritePlacementModel(
            objects + "AnimalCrossings/road0.dff",
            {SAMPLE_CROSSING_X, StandHeight(SAMPLE_CROSSING_X, SAMPLE_CROSSING_Z, 2.0f), SAMPLE_CROSSING_Z}, 90.0f)) {
        return false;
    }
    // The broken bridge's four looping paths, side by side far to the south-east.
    for (int p = 0; p < 4; ++p) {
        const float cx = SAMPLE_BRIDGE_X + 8.0f * static_cast<float>(p);
        const float cz = SAMPLE_BRIDGE_Z;
        const float radius = 3.0f + static_cast<float>(p);
        std::vector<RwV3d> points;
        for (int i = 0; i < kPathPoints; ++i) {
            // Twelve points 30 degrees apart, starting on the +z side: path 0 begins at (50, -67)
            // and reaches (53, -70) at i = 3. The start is not repeated at the end because the
            // spline type closes the loop. Each point takes the ground height at its own spot, so
            // the path rises and falls with the terrain.
            const float a = 6.2831853f * static_cast<float>(i) / kPathPoints;
            const float x = cx + radius * std::sin(a);
            const float z = cz + radius * std::cos(a);
            points.push_back({x, TerrainHeight(x, z, kRelief) + kLift, z});
        }
        const std::string name = "path" + std::to_string(p);
        if (!WriteBytes(objects + "BrokenBridge/" + name + ".spl",
                        SplineFile(name.c_str(), rwSPLINETYPECLOSEDLOOPBSPLINE, points))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteAnimalSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                           const std::string& levelFolder) {
    // The order is models, voices, placements, and a failure skips the later steps. Files written
    // before it remain, so false can leave a partly filled tree.
    return WriteBeasts(modelsFolder) && WriteVoices(soundsFolder) && WritePlacements(levelFolder);
}

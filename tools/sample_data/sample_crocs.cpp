#include "tools/sample_data/sample_crocs.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "tests/support/coll_fixture.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/wav_writer.h"
#include "tests/support/world_bytes.h"

namespace {

// The level's ground grid: cells of 4 from -96; the pool's grid lies on it, so that its
// triangles run parallel to the ground's.
constexpr float kCell = 4.0f;
constexpr int kSectorTriangles = 600;
constexpr int kLeafTriangles = 4;
constexpr float kUvCells = 2.0f;
// The placement stands this far above the highest ground around it; the crocodile drops
// from there.
constexpr float kLift = 1.0f;

bool WriteBytes(const std::string& path, const std::vector<RwUInt8>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && out.good();
}

// A long, low trunk (one bone), and the eyes and the two rows of teeth as tagged atomics
// at its snout.
bool WriteCrocModel(const std::string& folder) {
    const RwV3d half = {0.45f, 0.22f, 1.2f};
    const RwRGBA hide = {70, 95, 50, 255};
    const std::vector<Bone> bones = {{"root", -1, {0, 0, 0}, {0, half.y, 0}, half}};
    RwClump* clump = MakeSkinnedFigure(bones, hide, true);
    if (!clump) return false;
    RwAtomic* bodyAtomic = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            *static_cast<RwAtomic**>(data) = atomic;
            return nullptr;
        },
        &bodyAtomic);
    struct Part {
        const char* name;
        RwV3d position;
        RwV3d half;
        RwRGBA colour;
    };
    const float snout = half.z;
    const Part parts[] = {
        {"eyel", {-0.2f, 2.0f * half.y + 0.05f, snout - 0.4f}, {0.06f, 0.06f, 0.06f}, {220, 200, 40, 255}},
        {"eyer", {0.2f, 2.0f * half.y + 0.05f, snout - 0.4f}, {0.06f, 0.06f, 0.06f}, {220, 200, 40, 255}},
        {"teeth_upper", {0.0f, half.y + 0.05f, snout + 0.05f}, {0.3f, 0.03f, 0.05f}, {240, 240, 230, 255}},
        {"teeth_lower", {0.0f, half.y - 0.05f, snout + 0.05f}, {0.3f, 0.03f, 0.05f}, {240, 240, 230, 255}},
    };
    for (const Part& p : parts) {
        RwFrame* frame = MakeFrameAt(RwClumpGetFrame(clump), p.position);
        TagFrame(frame, {p.name});
        RwGeometry* geometry = MakeBoxGeometry(p.half, {0, 0, 0}, p.colour);
        AddAtomic(clump, frame, geometry);
        RwGeometryDestroy(geometry);
    }
    // The body atomic first: the clump lists the atomic added last first.
    if (bodyAtomic) {
        RwClumpRemoveAtomic(clump, bodyAtomic);
        RwClumpAddAtomic(clump, bodyAtomic);
    }
    if (!WriteModelFile(folder + "/base.dff", clump)) return false;

    // Swim and idles sway the trunk about its height axis, the bite snaps it up and down, the
    // death rolls it onto its back and holds there.
    struct Anim {
        const char* file;
        float duration;
        float degrees;
        float axis[3];
    };
    const Anim anims[] = {{"swim.anm", 1.0f, 12.0f, {0, 1, 0}},
                          {"Idle0.anm", 2.0f, 3.0f, {0, 1, 0}},
                          {"Attack.anm", 0.5f, 15.0f, {1, 0, 0}},
                          {"Idle1.anm", 2.0f, 5.0f, {1, 0, 0}}};
    for (const Anim& a : anims) {
        const std::vector<RwUInt8> bytes = FigureAnimation(bones, a.duration, 4, [a](int, float phase) {
            return AxisRotation(a.axis[0], a.axis[1], a.axis[2], a.degrees * std::sin(phase * 6.2831853f));
        });
        if (!WriteBytes(folder + "/" + a.file, bytes)) return false;
    }
    return WriteBytes(
        folder + "/Death.anm",
        FigureAnimation(
            bones, 1.0f, 4, [](int, float phase) { return AxisRotation(0, 0, 1, 180.0f * phase); }, nullptr, false));
}

bool WriteGatorVoices(const std::string& soundsFolder) {
    double hz = 90.0;
    for (const char* file :
         {"idle1.smx", "idle2.smx", "attack.smx", "attack2.smx", "defend.smx", "defend2.smx", "death.smx"}) {
        if (!WriteToneFile(soundsFolder + "/gator/" + file, 0.25, hz)) return false;
        hz += 11.0;
    }
    return true;
}

// The water world: the pool's surface alone, untextured, lying on the ground.
bool WritePool(const std::string& levelFolder, float (*terrain)(float, float)) {
    const HeightFieldGrid grid = {SAMPLE_POND_MIN_X, SAMPLE_POND_MIN_Z,
                                  static_cast<int>((SAMPLE_POND_MAX_X - SAMPLE_POND_MIN_X) / kCell),
                                  static_cast<int>((SAMPLE_POND_MAX_Z - SAMPLE_POND_MIN_Z) / kCell), kCell};
    WorldMesh mesh;
    mesh.triangles = MakeHeightField(
                         grid, [terrain](float x, float z) { return terrain(x, z) + SAMPLE_POND_DEPTH; }, 0, kUvCells)
                         .triangles;
    return WriteBytes(levelFolder + "/water.bsp",
                      Chunk(rwCHUNKWORLD, WorldMeshBody(mesh, kSectorTriangles, kLeafTriangles)));
}

}  // namespace

bool WriteCrocSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                         const std::string& levelFolder, float (*terrain)(float x, float z)) {
    if (!terrain || !WriteCrocModel(modelsFolder + "/Crock") || !WriteGatorVoices(soundsFolder) ||
        !WritePool(levelFolder, terrain)) {
        return false;
    }
    float top = terrain(SAMPLE_CROC_X, SAMPLE_CROC_Z);
    for (float dx = -1.0f; dx <= 1.0f; dx += 1.0f)
        for (float dz = -1.0f; dz <= 1.0f; dz += 1.0f)
            top = std::fmax(top, terrain(SAMPLE_CROC_X + dx, SAMPLE_CROC_Z + dz));
    return WritePlacementModel(levelFolder + "/Objects/Crock/croc0.dff", {SAMPLE_CROC_X, top + kLift, SAMPLE_CROC_Z},
                               SAMPLE_CROC_HEADING);
}

/*
 * Builds a creature's model folder out of plain boxes: the model file first, then each animation,
 * then the ragdoll. The zombie is a table of numbers handed to the general writer. The same
 * one-bone list shapes both the skinned body and the animations, so the two stay matched. The
 * first write that fails ends the work with false and leaves the files already written in place.
 */
#include "support/creature_models.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/model_kit.h"
#include "support/ragdoll_writer.h"

namespace {

// Errors from making the folder are not looked at here, since a missing folder shows up as a
// stream that fails to open. Empty bytes count as failure, though the file has been created by
// then.
bool WriteBytes(const std::string& path, const std::vector<RwUInt8>& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !bytes.empty() && out.good();
}

}  // namespace

bool WriteCreatureModelFolder(const std::string& folder, const CreatureModel& model) {
    // One bone: the body's box from the feet to the neck; the head and the other tagged
    // parts are atomics of their own on frames under the root, so that a shot at the head
    // meets the head from any side.
    const std::vector<Bone> bones = {{"root", -1, {0, 0, 0}, {0, model.bodyHalf.y, 0}, model.bodyHalf}};
    // The box's centre is raised by its half height, which puts the feet at y = 0: a half height
    // of 0.775 spans 0 to 1.55.
    RwClump* clump = MakeSkinnedFigure(bones, model.colour, true);
    if (!clump) return false;
    for (const CreaturePart& part : model.parts) {
        RwFrame* frame = MakeFrameAt(RwClumpGetFrame(clump), part.position);
        TagFrame(frame, {part.tag});
        RwGeometry* geometry = MakeBoxGeometry({part.half, part.half, part.half}, {0, 0, 0}, {200, 40, 40, 255});
        AddAtomic(clump, frame, geometry);
        // The geometry is given up here only after AddAtomic has received it.
        RwGeometryDestroy(geometry);
    }
    if (!WriteModelFile(folder + "/base.dff", clump)) return false;
    for (const CreatureAnim& a : model.anims) {
        const float degrees = a.degrees;
        // One full sine turn over phase 0 to 1, so the end pose meets the start pose. With 10
        // degrees, phase 0.25 gives 10, 0.5 gives 0 and 0.75 gives -10. The bone index is ignored
        // because there is only one bone.
        const auto sway = [degrees](int, float phase) {
            return AxisRotation(0, 1, 0, degrees * std::sin(phase * 6.2831853f));
        };
        if (!WriteBytes(folder + "/" + a.file, FigureAnimation(bones, a.duration, 4, sway))) return false;
    }
    RagdollOptions ragdoll;
    ragdoll.boneCount = 1;
    // All eleven entries name bone 0, the only one the figure has.
    ragdoll.boneIdList.assign(11, (RwUInt32)BoneNodeId(0));
    return WriteBytes(folder + "/Ragdoll.rws", RagdollFile(RagdollDefinition(ragdoll)));
}

bool WriteZombieModelFolder(const std::string& folder) {
    // The head box spans y 1.59 to 1.81, just clear of the body's top at 1.55. The mouth and eyes
    // reach z 0.17, past the head's front at 0.11, so they stand out of its face.
    return WriteCreatureModelFolder(folder, {{90, 120, 80, 255},
                                             {0.25f, 0.775f, 0.15f},
                                             {{"head", {0, 1.7f, 0}, 0.11f},
                                              {"mouthpoint", {0, 1.6f, 0.12f}, 0.05f},
                                              {"eyel", {-0.06f, 1.75f, 0.12f}, 0.05f},
                                              {"eyer", {0.06f, 1.75f, 0.12f}, 0.05f},
                                              {"gun", {0.3f, 1.0f, 0}, 0.05f}},
                                             {{"walk.anm", 1.2f, 10.0f},
                                              {"Idle.anm", 2.0f, 4.0f},
                                              {"Attack.anm", 0.8f, 20.0f},
                                              {"Eat.anm", 1.5f, 6.0f},
                                              {"Hit.anm", 0.5f, 15.0f},
                                              {"Puke.anm", 1.0f, 8.0f},
                                              {"getup.anm", 1.5f, 12.0f}}});
}

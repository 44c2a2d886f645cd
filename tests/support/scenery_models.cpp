/*
 * Builds clumps in memory from box atomics on frames and saves them as model files, with
 * animation, picture and ragdoll files beside them where a prop needs them. The static props start
 * from a bare root clump and hang boxes on it; the animated ones start from a one-bone or ragdoll
 * clump, and their animations are made for the same number of bones. Each writer stops at its
 * first failed write and leaves earlier files in place.
 */
#include "tests/support/scenery_models.h"

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "tests/support/hud_textures.h"
#include "tests/support/level_scene_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr RwRGBA SCENERY_COLOUR = {90, 140, 60, 255};
constexpr RwV3d SMALL_BOX = {0.1f, 0.5f, 0.1f};
constexpr int SIGN_FRAME_SIZE = 8;

// The geometry is made and released here, so the release has to come after the atomic is attached.
// A null texture name is handed on for an untextured box.
void AddBoxAt(RwClump* clump, RwFrame* frame, const RwV3d& half, const char* texture = nullptr) {
    RwGeometry* geometry = MakeBoxGeometry(half, {0, 0, 0}, SCENERY_COLOUR, texture);
    AddAtomic(clump, frame, geometry);
    RwGeometryDestroy(geometry);
}

// The root frame has no parent and sits at the origin, so the position of a child frame is also
// its position in the model.
RwClump* RootClump() {
    RwClump* clump = RwClumpCreate();
    RwClumpSetFrame(clump, MakeFrameAt(nullptr, {0, 0, 0}));
    return clump;
}

}  // namespace

// An empty position list still writes a file, holding the root frame alone.
bool WriteLayoutModel(const std::string& path, const std::vector<RwV3d>& positions) {
    RwClump* clump = RootClump();
    for (const RwV3d& position : positions)
        AddBoxAt(clump, MakeFrameAt(RwClumpGetFrame(clump), position), SMALL_BOX);
    return WriteModelFile(path, clump);
}

bool WriteTaggedPartsModel(const std::string& path, const std::vector<std::string>& tags,
                           const std::vector<std::string>& rootStrings) {
    RwClump* clump = RootClump();
    TagFrame(RwClumpGetFrame(clump), rootStrings);
    for (const std::string& tag : tags) {
        // Every part sits at the root's origin, so the boxes coincide and only their tags tell
        // them apart. Without tags the model has no atomic.
        RwFrame* part = MakeFrameAt(RwClumpGetFrame(clump), {0, 0, 0});
        TagFrame(part, {tag});
        AddBoxAt(clump, part, SMALL_BOX);
    }
    return WriteModelFile(path, clump);
}

bool WriteOneBoneModel(const std::string& folder, const std::string& model,
                       const std::vector<std::pair<std::string, float>>& anims,
                       const std::vector<std::string>& rootStrings) {
    RwClump* clump = MakeOneBoneBoxClump("body", 0.4f);
    TagFrame(RwClumpGetFrame(clump), rootStrings);
    if (!WriteModelFile(folder + "/" + model, clump)) return false;
    // The bone count of 1 must match the skeleton of the clump above.
    for (const auto& [name, seconds] : anims)
        if (!WriteFileWithFolders(folder + "/" + name, SlideAnimBytes(1, seconds, 0.0f))) return false;
    return true;
}

bool WriteSignModel(const std::string& path) {
    RwClump* clump = RootClump();
    AddBoxAt(clump, RwClumpGetFrame(clump), {1.0f, 0.5f, 0.05f}, "sign");
    return WriteModelFile(path, clump);
}

bool WriteSignFrames(const std::string& folder, const std::string& name, int count) {
    for (int i = 0; i < count; ++i) {
        // Red tells the frames apart: 40, 100 and 160 for the first three. From frame 4 the value
        // passes 255 and wraps (280 becomes 24), yet no colour repeats before frame 64.
        const RwRGBA colour = {static_cast<RwUInt8>(60 * i + 40), 20, 200, 255};
        if (!WriteRgbaPicture(folder + "/" + name + std::to_string(i) + ".png", SIGN_FRAME_SIZE, SIGN_FRAME_SIZE,
                              [&](int, int) { return colour; }))
            return false;
    }
    return true;
}

bool WriteAlarmModels(const std::string& folder) {
    // The three files hold the same box and differ in name alone; each gets a clump of its own.
    for (const char* file : {"base.dff", "alarm0.dff", "alarm1.dff"}) {
        RwClump* clump = RootClump();
        AddBoxAt(clump, RwClumpGetFrame(clump), {0.2f, 0.2f, 0.1f});
        if (!WriteModelFile(folder + "/" + file, clump)) return false;
    }
    return true;
}

bool WriteSecurityCamModel(const std::string& folder, const std::string& name, bool sweep, float seconds) {
    RwClump* clump = MakeOneBoneBoxClump("mount", 0.2f);
    RwFrame* lens = MakeFrameAt(RwClumpGetFrame(clump), {0.0f, 0.0f, 0.3f});
    TagFrame(lens, {"camera"});
    AddBoxAt(clump, lens, {0.05f, 0.05f, 0.05f});
    if (!WriteModelFile(folder + "/" + name + ".dff", clump)) return false;
    // Without a sweep the written model alone counts as success.
    return !sweep || WriteFileWithFolders(folder + "/" + name + ".anm", SlideAnimBytes(1, seconds, 0.0f));
}

bool WriteBenchCharacter(const std::string& folder, const std::vector<std::string>& anims, bool ragdoll) {
    if (!WriteModelFile(folder + "/actor.dff", MakeRagdollActorClump())) return false;
    float seconds = 1.0f;
    for (const std::string& anim : anims) {
        if (!WriteFileWithFolders(folder + "/" + anim, SlideAnimBytes(ACTOR_BONE_COUNT, seconds, 1.0f))) return false;
        // Each animation lasts half a second longer than the one before (1.0, 1.5, 2.0), so a clip
        // can be recognised by its length.
        seconds += 0.5f;
    }
    return !ragdoll || WriteFileWithFolders(folder + "/actor.rws", ActorRagdollBytes());
}

bool WriteSceneryModels(const std::string& levelFolder, const std::string& modelsFolder) {
    const std::string objects = levelFolder + "/Objects";
    // Three stalks in the row at z = 8 and two at z = 9.
    const std::vector<RwV3d> field = {{4, 0, 8}, {5, 0, 8}, {6, 0, 8}, {4, 0, 9}, {5, 0, 9}};
    // Layouts and placed props go below the level's Objects folder, the shared corn and post
    // models below the models folder. The sign's three pictures are sign0 to sign2, numbered from
    // the texture name its material carries.
    return WriteLayoutModel(objects + "/CORN/corn1.dff", field) &&
           WriteTaggedPartsModel(modelsFolder + "/Objects/corn.dff", {}, {}) &&
           WriteLayoutModel(objects + "/Dynamics/post.dff", {{-6, 0, 6}, {-6, 0, 10}}) &&
           WriteTaggedPartsModel(modelsFolder + "/Objects/post.dff", {"lod0", "lod1", "lod2"},
                                 {"lod0=40", "lod1=100", "lod2=700"}) &&
           WriteTaggedPartsModel(objects + "/Coronas/c.dff", {"corona"}, {}) &&
           WriteTaggedPartsModel(objects + "/Smokers/s.dff", {"flame"}, {}) &&
           WriteOneBoneModel(objects + "/Animations", "fan.dff", {{"fan.anm", 2.0f}}, {}) &&
           WriteSignModel(objects + "/AnimatedSign/sign.dff") &&
           WriteSignFrames(objects + "/AnimatedSign/Textures", "sign", 3) && WriteAlarmModels(objects + "/Alarms/a0") &&
           WriteSecurityCamModel(objects + "/SecurityCams", "cam", true, 4.0f);
}

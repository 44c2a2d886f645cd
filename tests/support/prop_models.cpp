/*
 * Builds small box models, bare placements and one-bone animated props in memory and writes them
 * as the files of a sample level. The static writers assemble a clump and hand it to one shared
 * function that serialises, destroys and saves it, while animated props go through the model kit
 * and get a second file with their keys. The last function lays out the whole object tree by
 * calling the other writers in a chain that ends at the first failure. Vehicle lamps are only
 * described as parts here, for a caller to put on a body.
 */
#include "tests/support/prop_models.h"

#include <filesystem>

#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "tests/support/clump_writer.h"
#include "tests/support/model_kit.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr RwRGBA PROP_COLOUR = {160, 120, 80, 255};
constexpr float QUARTER_TURN = 90.0f;

// Takes ownership of the clump: it is serialised to bytes first and destroyed before the disk is
// touched, so a failed write leaks nothing and callers must not use the clump afterwards. An error
// while making the folders is dropped, as the result of the write is what counts. No file is
// written when serialising gives no bytes.
bool WritePropClump(const std::string& path, RwClump* clump) {
    const std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    return !bytes.empty() && WriteBytes(path, bytes);
}

// Puts the strings, in order, into one user-data array called "name" on the frame. An empty list
// returns early, so the frame carries no array at all rather than one of zero length.
void AddStrings(RwFrame* frame, const std::vector<std::string>& strings) {
    if (strings.empty()) return;
    const RwInt32 index = RwFrameAddUserDataArray(frame, "name", rwUSERDATASTRING, (RwInt32)strings.size());
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, index);
    for (size_t i = 0; i < strings.size(); ++i)
        RwUserDataArraySetString(array, (RwInt32)i, strings[i].c_str());
}

RwClump* BoxClump(const RwV3d& position, const RwV3d& half) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, position);
    RwClumpSetFrame(clump, root);
    RwGeometry* geometry = MakeBoxGeometry(half, {0, 0, 0}, PROP_COLOUR);
    AddAtomic(clump, root, geometry);
    // The atomic holds its own reference to the geometry, so dropping the local one here leaves
    // the clump as the sole owner and RwClumpDestroy frees both.
    RwGeometryDestroy(geometry);
    return clump;
}

}  // namespace

bool WriteZoneModel(const std::string& path, const RwV3d& position, const RwV3d& half) {
    return WritePropClump(path, BoxClump(position, half));
}

bool WritePlacementModel(const std::string& path, const RwV3d& position, float headingDegrees) {
    return WritePropClump(path, MakePlacementClump(position, headingDegrees));
}

// The clump has neither a root frame nor an atomic, unlike the empty zone below, which has both
// but no vertices.
bool WriteFramelessModel(const std::string& path) { return WritePropClump(path, RwClumpCreate()); }

bool WritePropModel(const std::string& path, const RwV3d& half, const std::vector<std::string>& rootStrings) {
    RwClump* clump = BoxClump({0, 0, 0}, half);
    AddStrings(RwClumpGetFrame(clump), rootStrings);
    return WritePropClump(path, clump);
}

bool WriteEmptyZoneModel(const std::string& path) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwGeometry* geometry = RwGeometryCreate(0, 0, 0);
    // A new geometry starts out locked, and it must be unlocked before an atomic uses it, even
    // with no vertices or triangles to fill in.
    RwGeometryUnlock(geometry);
    AddAtomic(clump, root, geometry);
    RwGeometryDestroy(geometry);
    return WritePropClump(path, clump);
}

bool WriteLiftModel(const std::string& path, const std::vector<std::string>& rootStrings, bool named, int atomicCount) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    AddStrings(root, rootStrings);
    for (int i = 0; i < atomicCount; ++i) {
        // The last part is a platform in both modes, and with named set the first one is too. For
        // three named parts, 0 and 2 are platforms called "Floor" and 1 is a side wall; unnamed,
        // only part 2 is a platform and nothing carries a name. The wall spans x 1.1 to 1.3, just
        // outside the platform's edge at 1.0, and y 0 to 3.
        const bool platform = i == atomicCount - 1 || (named && i == 0);
        RwFrame* part = MakeFrameAt(root, platform ? RwV3d{0, 0, 0} : RwV3d{1.2f, 1.5f, 0});
        if (platform && named) NameFrame(part, "Floor");
        RwGeometry* geometry =
            MakeBoxGeometry(platform ? RwV3d{1.0f, 0.1f, 1.0f} : RwV3d{0.1f, 1.5f, 1.0f}, {0, 0, 0}, PROP_COLOUR);
        AddAtomic(clump, part, geometry);
        RwGeometryDestroy(geometry);
    }
    return WritePropClump(path, clump);
}

bool WriteAnimatedPropModel(const std::string& folder, const std::string& name, const RwV3d& position,
                            const RwV3d& half, float seconds) {
    // The position is the bone's offset, so the animation's translation keys carry it as well.
    // Raising the box's centre by half.y stands the box on its joint, which is the point it turns
    // about.
    const std::vector<Bone> bones = {{"root", -1, position, {0, half.y, 0}, half}};
    RwClump* clump = MakeSkinnedFigure(bones, PROP_COLOUR);
    if (!clump) return false;
    if (!WriteModelFile(folder + "/" + name + ".dff", clump)) return false;
    const auto turn = [](int, float phase) { return AxisRotation(0, 1, 0, QUARTER_TURN * phase); };
    // Two steps give three keys, at phases 0, 0.5 and 1, hence turns of 0, 45 and 90 degrees.
    // Looping is off because a looping last key would repeat phase 0 and swing the prop back.
    const std::vector<RwUInt8> anim = FigureAnimation(bones, seconds, 2, turn, nullptr, false);
    return !anim.empty() && WriteBytes(folder + "/" + name + ".anm", std::vector<uint8_t>(anim.begin(), anim.end()));
}

std::vector<NamedPart> VehicleLightParts(const RwV3d& bodyHalf, float bodyHeight) {
    const RwV3d lamp = {0.08f, 0.08f, 0.03f};
    // The 0.03 equals the lamp's half depth, so lamps sit flush against the body's ends: with
    // bodyHalf.z 2.1 the centre is at 2.13 and the inner face at 2.10.
    const float front = bodyHalf.z + 0.03f, back = -front, side = bodyHalf.x * 0.7f;
    const RwRGBA white = {250, 250, 230, 255}, red = {200, 20, 20, 255}, dark = {40, 40, 40, 255};
    return {{"headcorona", {side, bodyHeight, front}, lamp, white},
            {"brakecorona", {side, bodyHeight, back}, lamp, red},
            {"reversecorona", {-side, bodyHeight, back}, lamp, white},
            {"redcorona", {0, bodyHeight + bodyHalf.y + 0.1f, 0}, {0.1f, 0.08f, 0.1f}, red},
            {"exhaust", {-side, bodyHeight - bodyHalf.y, back}, {0.04f, 0.04f, 0.1f}, dark},
            {"smoke", {0, bodyHeight + bodyHalf.y, front * 0.8f}, {0.02f, 0.02f, 0.02f}, dark},
            {"steam", {-side * 0.5f, bodyHeight + bodyHalf.y, front * 0.6f}, {0.02f, 0.02f, 0.02f}, dark},
            // The clump reports its last part first, and a vehicle's scan passes over the
            // first atomic: a plain plate there leaves every named part above in the scan.
            {"bonnet", {0, bodyHeight + bodyHalf.y, front * 0.5f}, {bodyHalf.x * 0.6f, 0.01f, 0.2f}, dark}};
}

// The folder must end in a slash, because file names are appended to it directly.
bool WriteCoronaPlacements(const std::string& folder) {
    // Traffic lights of the two groups of the cycle, a flickering lamp and a light beam:
    // each one small box whose frame's user data names its corona.
    const RwV3d lamp = {0.2f, 0.2f, 0.2f};
    const struct {
        const char* file;
        const char* tag;
        RwV3d position;
    } lights[] = {{"traffreda", "corona_red", {12, 4, 12}},
                  {"traffgreenb", "corona_green", {14, 4, 12}},
                  {"traffyellowb", "corona_yellow", {16, 4, 12}},
                  {"lamp", "corona_lamp", {-12, 3, 12}},
                  {"beam", "corona_lightbeam", {-14, 6, 12}}};
    for (const auto& light : lights) {
        RwClump* clump = BoxClump(light.position, lamp);
        AddStrings(RwClumpGetFrame(clump), {light.tag});
        if (!WritePropClump(folder + light.file + ".dff", clump)) return false;
    }
    return true;
}

namespace {

// The level's links to every level (0..10, the level's own included, as the level loads
// them all): the one to level 2 across the road at z 60, the others in a row out of reach
// beyond the ground's southern edge.
bool WriteLinkZones(const std::string& linksFolder) {
    constexpr int kLinkLevels = 11;
    constexpr int kRoadLink = 2;
    // Links stand at x = 15 * (level - 5), from -75 for level 0 to 75 for level 10. Level 2's slot
    // at -45 stays empty, since that link is on the road instead.
    constexpr float kRowZ = -150.0f, kRowStep = 15.0f;
    for (int level = 0; level < kLinkLevels; ++level) {
        const std::string path = linksFolder + "Level" + std::to_string(level) + ".dff";
        const bool written =
            level == kRoadLink
                ? WriteZoneModel(path, {0, 0, 60}, {5.0f, 2.0f, 1.0f})
                : WriteZoneModel(path, {kRowStep * static_cast<float>(level - 5), 0, kRowZ}, {2.0f, 2.0f, 1.0f});
        if (!written) return false;
    }
    return true;
}

}  // namespace

// The order of the chain is the order of writing: a failure skips the rest and leaves the files
// already written in place. The level folder receives mostly placements and zones, the models
// folder the shapes. WriteAnimatedPropModel adds its own slash, so its folders are passed without
// one.
bool WritePropModels(const std::string& levelFolder, const std::string& modelsFolder) {
    const std::string objects = levelFolder + "/Objects/";
    const std::string models = modelsFolder + "/Objects/";
    const RwV3d zone = {2.0f, 2.0f, 2.0f};
    const RwV3d small = {0.3f, 0.3f, 0.3f};
    return WriteLiftModel(objects + "Elevators/lift.dff", {"floor0=0", "floor1=5", "floor2=10", "floor3=15"}, true,
                          3) &&
           WriteZoneModel(objects + "Doors/door0.dff", {0, 1.5f, 30}, {1.0f, 1.5f, 0.1f}) &&
           WriteZoneModel(objects + "Ladders/ladder.dff", {0, 3, 20}, {0.5f, 3.0f, 0.1f}) &&
           WriteZoneModel(objects + "Triggers/Trigger0.dff", {10, 0, 10}, zone) &&
           WriteZoneModel(objects + "Triggers/Trigger1.dff", {20, 0, 10}, zone) &&
           WriteZoneModel(objects + "Triggers/Trigger3.dff", {30, 0, 10}, zone) &&
           WriteZoneModel(objects + "Triggers/Dock0.dff", {40, 0, 10}, zone) &&
           WritePlacementModel(objects + "Triggers/Park0.dff", {44, 0, 10}, 90.0f) &&
           WriteLinkZones(objects + "Links/") &&
           WritePlacementModel(objects + "Guns/pistol1.dff", {5, 0.5f, 5}, 0.0f) &&
           WritePlacementModel(objects + "Moonshine/moonshine1.dff", {4, 0.5f, 5}, 0.0f) &&
           WritePlacementModel(objects + "Keys/truckkey.dff", {6, 0.5f, 5}, 0.0f) &&
           WritePlacementModel(objects + "Maps/map3.dff", {7, 0.5f, 5}, 0.0f) &&
           WritePlacementModel(objects + "Points/barrel1.dff", {8, 0, 8}, 45.0f) &&
           WritePropModel(objects + "Points/rock.dff", {0.5f, 0.5f, 0.5f}, {}) &&
           WritePropModel(models + "Pistol.dff", {0.1f, 0.1f, 0.3f}, {}) &&
           WritePropModel(models + "Moonshine.dff", {0.15f, 0.2f, 0.15f}, {}) &&
           WritePropModel(models + "Key.dff", {0.1f, 0.05f, 0.2f}, {}) &&
           WritePropModel(models + "HintScroll.dff", small, {}) &&
           WritePropModel(models + "keycard.dff", {0.2f, 0.02f, 0.1f}, {}) &&
           WritePropModel(models + "barrel.dff", {0.4f, 0.6f, 0.4f}, {"mass=12.5"}) &&
           WriteAnimatedPropModel(objects + "AnimDoors", "elevdoor", {-10, 0, 30}, {1.0f, 1.5f, 0.1f}, 1.0f) &&
           WritePlacementModel(objects + "Breakables/bottle1.dff", {9, 0.5f, 5}, 0.0f) &&
           WriteAnimatedPropModel(modelsFolder + "/Objects", "bottle", {0, 0, 0}, {0.08f, 0.2f, 0.08f}, 0.5f) &&
           WriteCoronaPlacements(objects + "Coronas/");
}

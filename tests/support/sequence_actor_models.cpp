#include "support/sequence_actor_models.h"

#include <utility>
#include <vector>

#include "support/level_scene_models.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"

namespace {

using Anims = std::vector<std::pair<std::string, float>>;

// An actor whose root carries the skeleton, with a body box and the named extra parts, and
// one animation per entry (file name, seconds).
bool WriteDouble(const std::string& folder, const std::string& model, const std::vector<std::string>& extras,
                 const Anims& anims) {
    std::vector<NamedPart> parts = {{"body", {0.0f, 0.9f, 0.0f}, {0.25f, 0.9f, 0.15f}, {70, 80, 120, 255}}};
    for (const std::string& name : extras)
        parts.push_back({name, {0.3f, 1.2f, 0.3f}, {0.05f, 0.05f, 0.4f}, {60, 60, 60, 255}});
    if (!WriteModelFile(folder + "/" + model, MakePartsClump(parts))) return false;
    for (const auto& [name, seconds] : anims)
        if (!WriteFileWithFolders(folder + "/" + name, SlideAnimBytes(1, seconds, 0.0f))) return false;
    return true;
}

// A seated character: hips at the root, a torso, a head and the legs reaching forward, in
// the shirt colour given, with one animation per entry.
bool WriteSeatedCharacter(const std::string& folder, const std::string& model, RwRGBA shirt, const Anims& anims) {
    const RwRGBA skin = SEATED_SKIN_COLOUR;
    const RwRGBA trousers = {60, 55, 50, 255};
    const std::vector<NamedPart> parts = {{"body", {0.0f, 0.35f, 0.0f}, {0.22f, 0.35f, 0.13f}, shirt},
                                          {"head", {0.0f, 0.85f, 0.0f}, {0.11f, 0.13f, 0.11f}, skin},
                                          {"legs", {0.0f, 0.05f, 0.3f}, {0.2f, 0.08f, 0.3f}, trousers}};
    if (!WriteModelFile(folder + "/" + model, MakePartsClump(parts))) return false;
    for (const auto& [name, seconds] : anims)
        if (!WriteFileWithFolders(folder + "/" + name, SlideAnimBytes(1, seconds, 0.0f))) return false;
    return true;
}

}  // namespace

bool WriteSequenceActorModels(const std::string& modelsFolder) {
    const std::string tobrin = modelsFolder + "/Tobrin";
    return WriteDouble(
               tobrin, "truckbase.dff", {},
               {{"truckstand.anm", 1.0f}, {"truckdrive.anm", 1.0f}, {"truckin.anm", 3.5f}, {"truckout.anm", 3.0f}}) &&
           // The gunner holds the jeep's gun, which the sequences hide.
           WriteDouble(tobrin, "jeepbase.dff", {"tobrin_gun"},
                       {{"jeepidle.anm", 1.0f}, {"jeepwave.anm", 2.0f}, {"jeepin.anm", 3.0f}, {"jeepout.anm", 2.0f}}) &&
           WriteDouble(
               tobrin, "swampboatbase.dff", {},
               {{"swampboatdrive.anm", 1.0f}, {"swampboatmountleft.anm", 3.5f}, {"swampboatmountright.anm", 3.5f}});
}

bool WriteStoryCharacterModels(const std::string& modelsFolder) {
    return WriteSeatedCharacter(modelsFolder + "/Orvane", "drivebase.dff", SHERIFF_SHIRT_COLOUR,
                                {{"drivelook.anm", 2.0f},
                                 {"driveleft.anm", 1.0f},
                                 {"driveright.anm", 1.0f},
                                 {"drivetalka.anm", 2.0f},
                                 {"drivertalkb.anm", 2.0f}}) &&
           WriteSeatedCharacter(modelsFolder + "/velmira", "base.dff", PASSENGER_DRESS_COLOUR, {{"sit.anm", 1.0f}});
}

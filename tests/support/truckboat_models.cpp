/*
 * Builds the swamp boat's model from named boxes and writes it together with the catapult's
 * animation files. The writers stop at the first failure and leave the files already written in
 * place.
 */
#include "support/truckboat_models.h"

#include "support/level_scene_models.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"

RwClump* MakeSwampboatClump() {
    const RwRGBA hull = {110, 120, 90, 255}, metal = {80, 80, 90, 255};
    // Negative z points to the stern: the fan stands at -1.8 and the rudders at -2.1, each 0.4
    // from the centre line.
    return MakePartsClump({
        {"MainBody", {0.0f, 0.3f, 0.0f}, {1.0f, 0.3f, 2.0f}, hull},
        {"Fan", {0.0f, 1.2f, -1.8f}, {0.8f, 0.8f, 0.05f}, metal},
        {"RudderLeft", {-0.4f, 0.8f, -2.1f}, {0.02f, 0.4f, 0.2f}, metal},
        {"RudderRight", {0.4f, 0.8f, -2.1f}, {0.02f, 0.4f, 0.2f}, metal},
        {"DriverRoot", {0.0f, 0.8f, 0.0f}, {0.05f, 0.05f, 0.05f}, hull},
    });
}

bool WriteBoatModelFile(const std::string& path) { return WriteModelFile(path, MakeSwampboatClump()); }

bool WriteCatapultAnimFiles(const std::string& truckFolder) {
    for (const char* anim : {"idle.anm", "load.anm", "shoot.anm", "full.anm"})
        if (!WriteFileWithFolders(truckFolder + "/" + anim, SlideAnimBytes(1, 1.0f, 0.0f))) return false;
    return true;
}

bool WriteTruckBoatFiles(const std::string& modelsFolder) {
    return WriteCatapultAnimFiles(modelsFolder + "/Vehicles/truck") &&
           WriteBoatModelFile(modelsFolder + "/Vehicles/Swampboat/SWAMPBOAT.dff");
}

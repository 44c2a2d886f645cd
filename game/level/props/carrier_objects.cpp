/*
 * Runs the user-data scan over short-lived corona and smoker models. Both kinds share the same two
 * routines, and a CarrierKind supplies the subfolder and log texts. The folder routine builds a
 * path for each file and hands it to the public single-file function, which loads, scans and
 * destroys the model.
 */
#include "game/level/props/carrier_objects.h"

#include <cstdio>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/object.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

namespace {

struct CarrierKind {
    const char* startLog;
    const char* subfolder;  // below the level's Objects folder
    const char* noFileLog;
    // Used as a format string with the path as its one argument, so it must contain exactly one
    // %s.
    const char* doneLog;
    bool logPosition;
};

constexpr CarrierKind CORONAS = {"Loading Corona Objects", "Objects\\Coronas\\",
                                 "CreateCoronaObjects:Could not find any Models at %s", "Created Corona Object %s",
                                 true};
constexpr CarrierKind SMOKERS = {"Loading Smoker Objects", "Objects\\Smokers\\",
                                 "CreateSmokerObjects:Could not find any Models at %s", "Created Smoker Object %s",
                                 false};

int CreateCarrier(SCENE* scene, const char* path, const CarrierKind& kind) {
    RwClump* carrier = path ? LoadClump(path, 1, 0) : nullptr;
    if (!carrier) return 0;
    // The clump is in the world while it is scanned, and it must leave the world again before it
    // is destroyed.
    if (scene && scene->world) RwWorldAddClump(scene->world, carrier);
    if (kind.logPosition)
        if (RwFrame* frame = RwClumpGetFrame(carrier)) LogVector("Corona Pos ", &RwFrameGetWorldMatrix(frame)->pos.x);
    ScanClumpUserData(carrier, path);
    if (RwWorld* world = RwClumpGetWorld(carrier)) RwWorldRemoveClump(world, carrier);
    RwClumpDestroy(carrier);
    Log(kind.doneLog, path);
    return 1;
}

struct CarrierScan {
    SCENE* scene;
    const char* levelFolder;
    const CarrierKind* kind;
};

int CreateCarriers(SCENE* scene, const char* levelFolder, const CarrierKind& kind) {
    Log("%s", kind.startLog);
    if (!levelFolder) levelFolder = "";
    CarrierScan scan = {scene, levelFolder, &kind};
    ScanPlacementFolder(
        levelFolder, kind.subfolder, kind.noFileLog,
        [](const char* fileName, void* data) {
            const auto* s = static_cast<const CarrierScan*>(data);
            char path[2048];
            // No separator is added, so levelFolder must end with one: "L3\" and "lamp.dff" give
            // "L3\Objects\Coronas\lamp.dff".
            std::snprintf(path, sizeof(path), "%s%s%s", s->levelFolder, s->kind->subfolder, fileName);
            // The kind is told apart by address, so it has to be passed by reference all the way;
            // a copy of CORONAS would be taken for smokers. A file that fails is skipped and the
            // scan goes on.
            if (s->kind == &CORONAS) {
                CreateCoronaObject(s->scene, path);
            } else {
                CreateSmokerObject(s->scene, path);
            }
        },
        &scan);
    return 1;
}

}  // namespace

int CreateCoronaObject(SCENE* scene, const char* path) { return CreateCarrier(scene, path, CORONAS); }
int CreateSmokerObject(SCENE* scene, const char* path) { return CreateCarrier(scene, path, SMOKERS); }
int CreateCoronaObjects(SCENE* scene, const char* levelFolder) { return CreateCarriers(scene, levelFolder, CORONAS); }
int CreateSmokerObjects(SCENE* scene, const char* levelFolder) { return CreateCarriers(scene, levelFolder, SMOKERS); }

// Fuzz target: a level's "Level.dat" and "Surfaces.dat" as the scene reads them. Each input
// is written as both files of a level folder; then the scene's fog, clip colour, cloud speed
// and surface frictions, the ambient lights' colours, the flora's map keys and the camera's
// height samples are read. Every value taken is a finite number within what its user can
// handle, and a sample count written back reads back the same.
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/rw_image.h"
#include "game_plugins.h"
#include "fuzz_files.h"
#include "game/level/ambient_manager.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/props/flora.h"
#include "game/level/scene.h"

namespace {

constexpr size_t kMaxInput = 16384;
constexpr int kColourMapSide = 16;
constexpr size_t kWriteEvery = 8;

void Check(bool ok) {
    if (!ok) abort();
}

bool Finite(float v) { return std::isfinite(v); }

bool InUnit(const float (&c)[4]) {
    for (float v : c)
        if (!(v >= 0.0f && v <= 1.0f)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const std::string folderHost = fuzz::ScratchHost("level");
    static const std::string folder = fuzz::ScratchWindows("level") + "\\";
    static const bool started = [] {
        if (!fuzz::StartGameEngine()) abort();
        mkdir(folderHost.c_str(), 0700);
        return true;
    }();
    (void)started;
    fuzz::WriteFile(folderHost + "/Level.dat", data, size);
    fuzz::WriteFile(folderHost + "/Surfaces.dat", data, size);

    static SCENE scene;
    std::snprintf(scene.levelDatPath, sizeof(scene.levelDatPath), "%sLevel.dat", folder.c_str());
    std::snprintf(scene.surfacesDatPath, sizeof(scene.surfacesDatPath), "%sSurfaces.dat", folder.c_str());
    scene.ReadFog();
    scene.ReadClipColor();
    scene.ReadCloudSpeed();
    scene.ReadSurfaces();
    Check(Finite(scene.fogDistance) && Finite(scene.fogDensity) && Finite(scene.cloudSpeed));
    for (const SurfaceRecord& s : scene.surfaces)
        Check(Finite(s.rollFrictionFront) && Finite(s.latFrictionFront) && Finite(s.rollFrictionRear) &&
              Finite(s.latFrictionRear));

    {
        AmbientManager ambient;
        Check(ambient.Create(&scene) == 1);
        Check(InUnit(ambient.dayColour) && InUnit(ambient.nightColour) && InUnit(ambient.dffDayColour) &&
              InUnit(ambient.dffNightColour));
    }

    {
        FLORA flora(&scene);
        flora.colourMap = RwImageCreate(kColourMapSide, kColourMapSide, 32);
        Check(flora.colourMap != nullptr);
        if (flora.ReadMap(folder.c_str())) {
            Check(flora.cellsX >= 1 && flora.cellsX <= FLORA_MAP_MAX_SIDE);
            Check(flora.cellsZ >= 1 && flora.cellsZ <= FLORA_MAP_MAX_SIDE);
            Check(Finite(flora.mapOriginX) && Finite(flora.mapOriginZ));
            Check(Finite(flora.pixelsPerUnitX) && Finite(flora.pixelsPerUnitZ));
        }
    }

    {
        CamFunctions cameras;
        const uint8_t count = cameras.ReadYSampleNumber(scene.levelDatPath);
        Check(count <= CAMERA_YSAMPLES_MAX && cameras.ySampleOn == (count >= 2 ? 1 : 0));
        // A count the camera holds is written back only when it differs, and reads back. The
        // file is replaced safely (flushed to the disk), so only one input in eight writes.
        cameras.ySampleCount = static_cast<uint8_t>(size % (CAMERA_YSAMPLES_MAX + 1));
        if (size % kWriteEvery == 0 && cameras.WriteYSampleNumber(scene.levelDatPath))
            Check(cameras.ReadYSampleNumber(scene.levelDatPath) == size % (CAMERA_YSAMPLES_MAX + 1));
    }
    return 0;
}

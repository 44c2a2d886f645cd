/*
 * Turns the model files of a level's Lights folder into free-standing lights. CreateLightObjects
 * walks the folder and hands over one path at a time to CreateLightObject, which takes the light
 * out of its clump, gives it a frame of its own and lists it in g_LightObjects.
 * DestroyLightObjects empties that list and frees each light with its frame.
 */
#include "game/level/light_objects.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/type_record.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

PointerArray<RwLight*> g_LightObjects(6);

TypeRecord* LightObjectType() {
    static TypeRecord record;
    // The parent's record is fetched as an argument, so it exists before this one is registered;
    // the static lets the registration run only once.
    static TypeRecord* registered = RegisterStaticType(&record, "LIGHTOBJECT", nullptr, OBJECT::StaticType());
    return registered;
}

namespace {

[[maybe_unused]] TypeRecord* const s_LightObjectTypeAtStart = LightObjectType();

// File names holding this (case-sensitive) are the sun's model, not a light object.
constexpr const char* SUN_FILE_MARK = "Sun";

}  // namespace

int32_t CreateLightObjects(SCENE* scene, const char* levelFolder) {
    if (!levelFolder) return 1;
    char pattern[2048];
    // The folder must end in a separator: "a\" gives "a\Lights\*.dff".
    std::snprintf(pattern, sizeof(pattern), "%sLights\\*.dff", levelFolder);
    Log("Loading Light Objects %s", pattern);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) {
        Log("CreateLightObjects:Could not find any Models at %s", pattern);
        return 1;
    }
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (std::strstr(found.cFileName, SUN_FILE_MARK)) continue;
        char path[2048];
        std::snprintf(path, sizeof(path), "%sLights\\%s", levelFolder, found.cFileName);
        // The result is dropped, so a file that gives no light does not stop the others.
        CreateLightObject(scene, path);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return 1;
}

int32_t CreateLightObject(SCENE* scene, const char* path) {
    RwClump* clump = LoadClump(path, 0, 1);
    if (!clump) return 0;
    RwLight* light = GetFirstLight(clump);
    // No light also means no frame, so the one test below covers both failures; the light, if
    // there is one, then goes with the clump.
    RwFrame* frame = light ? RwFrameCreate() : nullptr;
    if (!frame) {
        RwClumpDestroy(clump);
        return 0;
    }
    // Without this the light would be destroyed along with the clump below.
    RwClumpRemoveLight(clump, light);
    RwLightSetFrame(light, nullptr);
    RwLightSetFrame(light, frame);
    if (RwFrame* root = RwClumpGetFrame(clump)) *RwFrameGetMatrix(frame) = *RwFrameGetMatrix(root);
    if (scene && scene->world) RwWorldAddLight(scene->world, light);
    // The matrix was written through its pointer, so its flags are recomputed and the frame is
    // marked for a new world matrix.
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
    RwClumpDestroy(clump);
    RwLightSetFlags(light, rwLIGHTFLAGATOMICS);
    g_LightObjects.Add(&light);
    Log("Created Light Object %s", path);
    return 1;
}

int32_t DestroyLightObjects() {
    while (g_LightObjects.count > 0) {
        RwLight* light = g_LightObjects.data[0];
        g_LightObjects.RemoveAt(0);
        if (!light) continue;
        if (RwWorld* world = RwLightGetWorld(light)) RwWorldRemoveLight(world, light);
        if (RwFrame* frame = RwLightGetFrame(light)) {
            // The light lets go of the frame before the frame is destroyed, so it never points at
            // freed memory.
            RwLightSetFrame(light, nullptr);
            RwFrameDestroy(frame);
        }
        RwLightDestroy(light);
    }
    return 1;
}

// The level's object build: every loader in its fixed order.
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_image.h"
#include "game/level/level_link.h"
#include "game/level/light_objects.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

namespace {

// The build tests "> DETAIL_LOW" and "== DETAIL_HIGH", so level 1 gets the middle set of loaders
// and 2 gets them all.
constexpr int DETAIL_LOW = 0;
constexpr int DETAIL_HIGH = 2;

// The image path is one engine-wide setting that a loader may replace, so CreateObjects sets it
// again before many of the loaders. Without a manager the path is a lone backslash.
void SetTexturePath() {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    RwImageSetPath(path);
}

// Constructs one object per model matching the pattern; create is the operation that
// builds it. Answers the number of files found.
int LoadFolder(SCENE* scene, const char* pattern, const char* folderFormat, const char* objectsFolder,
               int32_t (OBJECT::*create)(const char*)) {
    // folderFormat must hold two %s, filled with the folder and then the file name. The search
    // returns bare file names, so the folder has to be put back in front.
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int files = 0;
    // FindFirstFileA has already delivered the first match, so the body runs before FindNextFileA
    // is asked for another.
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // Counted before the build, so a model that fails to load still counts as found; 0 means
        // that no file matched.
        ++files;
        char path[2048];
        std::snprintf(path, sizeof(path), folderFormat, objectsFolder, found.cFileName);
        auto* object = new OBJECT(scene);
        if ((object->*create)(path)) {
            object->kind = OBJECT_KIND_BASE;
        } else {
            // The destructor takes the object out of g_ObjectList and uncounts it.
            delete object;
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return files;
}

}  // namespace

// Builds plain models with OBJECT::Create and those of the Glass subfolder with
// OBJECT::CreateSpecial. The log line about missing models depends on the Glass count alone, and
// the answer is 1 whatever was found.
int32_t CreateBaseObjects(SCENE* scene, const char* objectsFolder) {
    g_SunFrame = nullptr;
    Log("Loading Base Objects");
    char pattern[2048];
    std::snprintf(pattern, sizeof(pattern), "%s\\*.dff", objectsFolder);
    LoadFolder(scene, pattern, "%s\\%s", objectsFolder, &OBJECT::Create);
    std::snprintf(pattern, sizeof(pattern), "%s\\Glass\\*.dff", objectsFolder);
    if (LoadFolder(scene, pattern, "%s\\Glass\\%s", objectsFolder, &OBJECT::CreateSpecial) == 0)
        Log("CreateBaseObjects:Could not find any Models at %s", pattern);
    return 1;
}

// Drops the previous level's water surfaces and sun before it checks its arguments, so even a call
// that answers 0 clears them. Results of the individual loaders are ignored: a missing kind of
// object does not stop the build.
int32_t CreateObjects(SCENE* scene, const char* levelFolder) {
    g_WaterSurfaces.Free();
    g_SunClumps.Free();
    g_SunClump = nullptr;
    g_SunFrame = nullptr;
    if (!scene || !levelFolder) return 0;
    char objectsFolder[1024];
    // levelFolder must end in a separator, as "Objects\" is appended directly: "Levels\One\"
    // becomes "Levels\One\Objects\".
    std::snprintf(objectsFolder, sizeof(objectsFolder), "%sObjects\\", levelFolder);
    const LevelLink& link = g_LevelLink;

    SetTexturePath();
    CreateBaseObjects(scene, objectsFolder);
    SetTexturePath();
    LevelLinkLoad(link.createProceduralObjects, scene, objectsFolder);
    LevelLinkLoad(link.createPickups, scene, objectsFolder);
    // Coronas, light objects and smokers get the level folder itself, unlike the other loaders,
    // which get its Objects subfolder.
    if (g_DetailLevel > DETAIL_LOW) LevelLinkLoad(link.createCoronaObjects, scene, levelFolder);
    if (g_DetailLevel == DETAIL_HIGH) CreateLightObjects(scene, levelFolder);

    // A scene with reducedObjects skips everything in this block, triggers included, but still
    // reaches the hook at the end.
    if (!scene->reducedObjects) {
        SetTexturePath();
        LevelLinkLoad(link.createAnimateObjects, scene, objectsFolder);
        if (g_DetailLevel > DETAIL_LOW) {
            LevelLinkLoad(link.createSmokerObjects, scene, levelFolder);
            for (LevelObjectLoader loader :
                 {link.createPointObjects, link.createDynamicObjects, link.createDoorObjects, link.createLadderObjects,
                  link.createElevators, link.createBreakables, link.createCorns}) {
                // Set inside the loop, so that each loader starts from the textures folder
                // whatever the one before it did to the path.
                SetTexturePath();
                LevelLinkLoad(loader, scene, objectsFolder);
            }
        }
        if (g_DetailLevel == DETAIL_HIGH) {
            for (LevelObjectLoader loader : {link.createSecurityCams, link.createAlarms, link.createBrokenTrucks}) {
                SetTexturePath();
                LevelLinkLoad(loader, scene, objectsFolder);
            }
            for (LevelCreatureLoader loader :
                 {link.createTownsfolk, link.createDogs, link.createGrubwells, link.createChickens, link.createMutants,
                  link.createRoadMutants, link.createCrocs, link.createDragonflys})
                LevelLinkLoadCreatures(loader, scene, objectsFolder);
            // Takes a fourth argument and so does not fit LevelCreatureLoader; its null test is
            // made here instead of in LevelLinkLoadCreatures.
            if (link.createZombies) link.createZombies(scene, objectsFolder, 1, 0);
            for (LevelCreatureLoader loader :
                 {link.createAnimals, link.createHerds, link.createMutantPacks, link.createSewerMutants})
                LevelLinkLoadCreatures(loader, scene, objectsFolder);
            LevelLinkLoad(link.createCerebrus, scene, objectsFolder);
            LevelLinkLoadCreatures(link.createConfederates, scene, objectsFolder);
        }
        SetTexturePath();
        LevelLinkLoad(link.createTriggerObjects, scene, objectsFolder);
        LevelLinkLoad(link.createLinkTriggers, scene, objectsFolder);
    }
    // Runs after all the loaders, so the hook sees the finished set of objects.
    if (g_ObjectsCreatedHook) g_ObjectsCreatedHook(scene, levelFolder);
    return 1;
}

/*
 * Checks how level objects are built from model files and how the file name and folder decide what
 * they become: water targets, suns, light tunnels or breakable glass. The tests write small models
 * into a temporary level tree, create objects directly or through the folder loaders, and then
 * read the global lists that creation fills. These globals are shared by all objects, so loops
 * that repeat a set-up call OBJECT::DestroyAll between passes. The last test compares the recorded
 * sequence of loader calls for different detail settings.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/ambient_manager.h"
#include "level_fixture.h"
#include "support/level_object_models.h"

namespace {

using CreateObjectsTest = LevelTest;

// Matches the end of the stored name, so callers can leave out the folders. The length test comes
// first because the unsigned subtraction would wrap for a name shorter than the tail. The first
// match in list order wins, and null means there is none.
OBJECT* ObjectNamed(const std::string& tail) {
    for (int i = 0; i < g_ObjectList.count; ++i) {
        const std::string name = g_ObjectList.data[i]->name;
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return g_ObjectList.data[i];
    }
    return nullptr;
}

// Each of the three words works inside a longer file name, as in "mypool.dff". With reflections
// on, the object is also listed as a water surface and its clump goes into the reflection world
// instead of the scene's own.
TEST_F(CreateObjectsTest, WaterNamesBecomeTargetsAndSurfaces) {
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    for (const char* name : {"pool", "creek", "water"}) {
        for (bool reflections : {false, true}) {
            SCOPED_TRACE(std::string(name) + (reflections ? " reflected" : ""));
            scene_.reflectionWorld = reflections ? RwWorldCreate(&box) : nullptr;
            // The switch and the world are set together, so a pass has either both or neither.
            g_ReflectionsEnabled = reflections;
            const std::string file = std::string("Objects/my") + name + ".dff";
            ASSERT_TRUE(WritePoolModel(LevelPath(file)));
            // Not deleted here: the object enters the global list, and DestroyAll frees it at the
            // end of the pass.
            auto* object = new OBJECT(&scene_);
            ASSERT_EQ(object->Create(GamePath(file).c_str()), 1);
            EXPECT_EQ(object->target.targetKind, TARGET_KIND_WATER);
            EXPECT_EQ(object->collidable, 1);
            EXPECT_EQ(FindPropTarget(object->clump), &object->target);
            EXPECT_STREQ(object->target.name, object->name);
            EXPECT_EQ(g_WaterSurfaces.count, reflections ? 1 : 0);
            EXPECT_EQ(RwClumpGetWorld(object->clump), reflections ? scene_.reflectionWorld : scene_.world);
            // Objects have to go before the reflection world, because their clumps are still in
            // it.
            OBJECT::DestroyAll();
            if (scene_.reflectionWorld) RwWorldDestroy(scene_.reflectionWorld);
            scene_.reflectionWorld = nullptr;
        }
    }
}

// The parent folder contains both "sun" and "water", so matching rules against the whole path
// would turn a plain crate into a water target and a sun.
TEST_F(CreateObjectsTest, FoldersAboveTheLevelsFolderTakeNoPartInNameRules) {
    // A data tree kept below folders named like water and the sun.
    const std::string tail = "sunny water/Levels/Level1/Objects/crate.dff";
    ASSERT_TRUE(WriteCrateModel(tree_.Path(tail)));
    auto* object = new OBJECT(&scene_);
    std::string path = tree_.win() + "\\sunny water\\Levels\\Level1\\Objects\\crate.dff";
    ASSERT_EQ(object->Create(path.c_str()), 1);
    EXPECT_EQ(object->target.targetKind, 0);
    EXPECT_EQ(g_PropTargets.count, 0);
    EXPECT_EQ(g_SunFrame, nullptr);
}

// The first sun fills the single frame and clump globals and gets the one flare; later suns go
// into the list g_SunClumps. The toggle has to treat both places alike, or one sun would stay
// visible.
TEST_F(CreateObjectsTest, LightTunnelIsRaisedAndSunsShareTheToggle) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/lighttunnel03.dff")));
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/sun.dff")));
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/sun2.dff")));
    auto* tunnel = new OBJECT(&scene_);
    ASSERT_EQ(tunnel->Create(GamePath("Objects/lighttunnel03.dff").c_str()), 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(tunnel->frame)->pos.y, 5.0f);
    auto* sun = new OBJECT(&scene_);
    auto* second = new OBJECT(&scene_);
    ASSERT_EQ(sun->Create(GamePath("Objects/sun.dff").c_str()), 1);
    ASSERT_EQ(second->Create(GamePath("Objects/sun2.dff").c_str()), 1);
    EXPECT_EQ(g_SunFrame, sun->frame);
    EXPECT_EQ(g_SunClump, sun->clump);
    ASSERT_EQ(g_SunClumps.count, 1);
    EXPECT_EQ(g_SunClumps.data[0], second->clump);
    // Adds 1 for each recorded call of that name, so two suns sharing one flare give 1.
    int flares = 0;
    for (const auto& call : LevelLinkRecorder::calls())
        flares += call.name == "SunFlare";
    EXPECT_EQ(flares, 1);
    ToggleSunObjects(&scene_);
    EXPECT_EQ(g_SunHidden, 1);
    // A clump without a world is not drawn, so hiding takes the suns out of the world and keeps
    // the objects for the second toggle.
    EXPECT_EQ(RwClumpGetWorld(sun->clump), nullptr);
    EXPECT_EQ(RwClumpGetWorld(second->clump), nullptr);
    ToggleSunObjects(&scene_);
    EXPECT_EQ(g_SunHidden, 0);
    EXPECT_EQ(RwClumpGetWorld(second->clump), scene_.world);
    // A deleted sun leaves no pointer behind.
    delete sun;
    EXPECT_EQ(g_SunFrame, nullptr);
}

// The loader gets the Objects folder and finds the pane in its Glass subfolder by itself. The pane
// becomes a target with size, health and fluid colour, and is registered for updates.
TEST_F(CreateObjectsTest, GlassPaneIsABreakableTargetWithItsFluid) {
    ASSERT_TRUE(WritePaneModel(LevelPath("Objects/Glass/pane.dff")));
    CreateBaseObjects(&scene_, (LevelFolder() + "Objects\\").c_str());
    OBJECT* pane = ObjectNamed("pane.dff");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->kind, OBJECT_KIND_BASE);
    EXPECT_FLOAT_EQ(pane->target.size, 3.0f);
    EXPECT_FLOAT_EQ(pane->target.health, 0.5f);
    EXPECT_EQ(pane->target.targetKind, TARGET_KIND_GLASS);
    EXPECT_EQ(pane->target.fluid, 1);
    EXPECT_EQ(pane->target.fluidColour[0], 200);
    EXPECT_EQ(pane->target.fluidColour[1], 10);
    EXPECT_EQ(pane->target.fluidColour[2], 10);
    EXPECT_EQ(pane->collidable, 1);
    EXPECT_GT(pane->updateIndex, 0);
    // Broken: the target goes and every atomic is hidden.
    pane->target.destroyed = 1;
    OBJECT::UpdateAll(0.1f);
    EXPECT_EQ(g_PropTargets.count, 0);
    // The callback captures nothing, so it converts to the plain function pointer the engine
    // takes. Returning the atomic continues the walk; null would end it after the first one.
    RwClumpForAllAtomics(
        pane->clump,
        [](RwAtomic* a, void*) -> RwAtomic* {
            EXPECT_EQ(RwAtomicGetFlags(a), 0);
            return a;
        },
        nullptr);
}

TEST_F(CreateObjectsTest, BrokenModelsAreDroppedAndEmptyGlassIsLogged) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    // Cutting nine bytes leaves a file that begins as a valid model and ends too early, while
    // junk.dff fails from its start. Neither may leave an object in the list or the count.
    std::vector<uint8_t> bytes = CrateModelBytes();
    bytes.resize(bytes.size() - 9);
    ASSERT_TRUE(WriteBytes(LevelPath("Objects/cut.dff"), bytes));
    tree_.WriteFile("Levels/Level1/Objects/junk.dff", "garbage");
    const std::string objects = LevelFolder() + "Objects\\";
    EXPECT_EQ(CreateBaseObjects(&scene_, objects.c_str()), 1);
    EXPECT_EQ(g_ObjectList.count, 1);
    EXPECT_EQ(g_ObjectCount, 1);
    // The folder already ends in a backslash and the message adds another, so the doubled one is
    // expected.
    EXPECT_TRUE(LogHas("CreateBaseObjects:Could not find any Models at " + objects + "\\Glass\\*.dff"));
}

// Each detail level adds groups without changing the order of the others, and the trigger loaders
// come last. Reduced objects end the sequence after the coronas, even at detail 2, so the trigger
// loaders do not run either.
TEST_F(CreateObjectsTest, LoadersRunInOrderPerDetailLevel) {
    const std::vector<std::string> first = {"CreateProceduralObjects", "CreatePickups"};
    const std::vector<std::string> middle = {"CreateAnimateObjects"};
    const std::vector<std::string> detailed = {"CreateSmokerObjects", "CreatePointObjects",  "CreateDYNAMICOBJECTs",
                                               "CreateDoorObjects",   "CreateLADDERObjects", "CreateElevators",
                                               "CreateBREAKABLEs",    "CreateCORNs"};
    const std::vector<std::string> full = {
        "CreateSecurityCams", "CreateALARMs",   "CreateBrokenTrucks", "CreateTownsfolk",   "CreateDogs",
        "CreateGrubwells",    "CreateChickens", "CreateMutants",      "CreateRoadMutants", "CreateCrocs",
        "CreateDragonflys",   "CreateZombies",  "CreateAnimals",      "CreateHerds",       "CreateMutantPacks",
        "CreateSewerMutants", "CreateCerebrus", "CreateConfederates"};
    const std::vector<std::string> last = {"CreateTriggerObjects", "CreateLinkTriggers"};
    // Joins the groups into one flat list in the order given, to match the recorder's list of
    // names.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        int detail;
        int reduced;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 0, join({first, middle, last})},
        {1, 0, join({first, {"CreateCoronaObjects"}, middle, detailed, last})},
        {2, 0, join({first, {"CreateCoronaObjects"}, middle, detailed, full, last})},
        {2, 1, join({first, {"CreateCoronaObjects"}})},
    };
    // Static, because the hook is a plain function pointer: its lambda cannot capture, but it can
    // use a static variable.
    static SCENE* hookScene = nullptr;
    g_ObjectsCreatedHook = [](SCENE* scene, const char*) { hookScene = scene; };
    for (const Case& c : cases) {
        LevelLinkRecorder::calls().clear();
        g_DetailLevel = c.detail;
        scene_.reducedObjects = c.reduced;
        // Cleared for each case, so the check below proves that the hook ran this time, also for
        // reduced objects.
        hookScene = nullptr;
        EXPECT_EQ(CreateObjects(&scene_, LevelFolder().c_str()), 1);
        EXPECT_EQ(LevelLinkRecorder::Names(), c.expected) << c.detail << " " << c.reduced;
        EXPECT_EQ(hookScene, &scene_);
        for (const auto& call : LevelLinkRecorder::calls()) {
            // These two loaders receive the level folder itself; the others receive its Objects
            // subfolder.
            const bool levelFolder = call.name == "CreateCoronaObjects" || call.name == "CreateSmokerObjects";
            EXPECT_EQ(call.folder, levelFolder ? LevelFolder() : LevelFolder() + "Objects\\") << call.name;
        }
        OBJECT::DestroyAll();
    }
    // Without a scene the call is refused with 0 instead of the 1 seen above.
    EXPECT_EQ(CreateObjects(nullptr, LevelFolder().c_str()), 0);
}

}  // namespace

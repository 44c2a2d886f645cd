// The scene: the level build from its files, the level files' values and defaults, the
// menus' bare scene, rebuilding over a level, the physics step, the surface index, the
// storm, the cars' world contacts and the closest point on a triangle.
#include "game/level/scene.h"

#include <cmath>
#include <fstream>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world_objects.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/props/flora.h"
#include "game/level/props/shadow_manager.h"
#include "level_fixture.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"
#include "support/camera_data.h"
#include "support/flora_models.h"
#include "support/fuzz_seed.h"
#include "support/level_object_models.h"
#include "support/level_scene_models.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"
#include "tests/support/world_bytes.h"

namespace {

// The stand-in device keeps no pixels: rasters are records only.
RwBool RasterRecordOnly(void*, void*, RwInt32) { return TRUE; }

// Every texture a level names is found, as a 4 x 4 raster.
RwTexture* FindAnyTexture(const RwChar* name, const RwChar*) { return MakeRasterTexture(name); }

// Gives a scene what it needs to build from disk without a real device: raster calls that just
// succeed, a texture reader that finds any name, and a manager whose folders lie in the temporary
// tree. A test writes its level files first and then calls SCENE::Create on the level folder.
class SceneTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        RwEngineInstance->stdFunc[rwSTANDARDRASTERCREATE] = RasterRecordOnly;
        RwEngineInstance->stdFunc[rwSTANDARDRASTERDESTROY] = RasterRecordOnly;
        // The old reader has to be fetched before it is replaced, because TearDown puts this value
        // back.
        savedRead_ = RwTextureGetReadCallBack();
        RwTextureSetReadCallBack(FindAnyTexture);
        for (const char* sub : {"Models", "Textures", "Levels"})
            tree_.MakeDir(sub);
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", tree_.win().c_str());
        std::snprintf(manager_.texturesFolder, sizeof(manager_.texturesFolder), "%s\\Textures", tree_.win().c_str());
        std::snprintf(manager_.levelsFolder, sizeof(manager_.levelsFolder), "%s\\Levels", tree_.win().c_str());
        g_Manager = &manager_;
    }
    void TearDown() override {
        RwTextureSetReadCallBack(savedRead_);
        LevelTest::TearDown();
    }
    std::string LevelsHost() const { return tree_.Path("Levels"); }
    // A level folder with only a plain main world under the given name and the Level.dat text.
    void WritePlainLevel(const char* worldName, float half, const std::string& levelDat) {
        WriteFileWithFolders(LevelPath(worldName), PlainWorldBytes(half));
        WriteFileWithFolders(LevelPath("Level.dat"), levelDat);
    }
    // A plain world written with a given half size ends at that x, so this value tells which of
    // several world files was loaded.
    float Half(const SCENE& scene) const { return scene.world->boundingBox.sup.x; }

    RwTextureCallBackRead savedRead_ = nullptr;
    MANAGER manager_;
    // Declared after manager_, so it is destroyed first, while the manager that g_Manager points
    // to still exists.
    ScopedValue<MANAGER*> savedManager_{g_Manager};
};

TEST_F(SceneTest, BuildsTheSampleLevelWithItsFilesCameraPhysicsAndSkyBox) {
    ASSERT_TRUE(WriteLevelSceneFiles(LevelsHost(), "Level1"));
    ASSERT_TRUE(WriteSkyboxFiles(tree_.Path("Models")));
    WriteFuzzSeed("world_stream_fuzz", "level_world.bsp", LevelWorldBytes());
    WriteFuzzSeed("txd_read", "level_world.txd", LevelTxdBytes());
    SCENE level;
    // The third argument switches the physics on: with 1 the scene gets a universe and a world
    // volume, and the tests that need neither pass 0.
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 1, 1, 1, 0, 0, 1), 1);
    ASSERT_NE(level.world, nullptr);
    // The stand-in device reads no native textures: World.txd gives no dictionary here.
    EXPECT_NE(level.texDictionary ? level.texDictionary : level.ownTexDictionary, nullptr);
    EXPECT_EQ(level.collisionWorld, nullptr);
    EXPECT_EQ(level.reflectionWorld, nullptr);
    EXPECT_EQ(level.headlightsOn, 1);
    EXPECT_FLOAT_EQ(level.farClip, 300.0f);
    ASSERT_NE(level.camera, nullptr);
    EXPECT_EQ(RwCameraGetWorld(level.camera), level.world);
    EXPECT_FLOAT_EQ(level.camera->farPlane, 300.0f);
    EXPECT_NE(level.camera2d, nullptr);
    EXPECT_EQ(level.camera2d->frameBuffer, level.camera->frameBuffer) << "the overlay shares the frame buffer";
    EXPECT_EQ(level.clipColour.red, 100);
    EXPECT_EQ(level.clipColour.green, 150);
    EXPECT_EQ(level.clipColour.blue, 255);
    EXPECT_EQ(level.fogOn, 1);
    EXPECT_FLOAT_EQ(level.fogDistance, 80.0f);
    EXPECT_FLOAT_EQ(level.camera->fogPlane, 80.0f);
    EXPECT_FLOAT_EQ(level.fogDensity, 0.05f);
    EXPECT_EQ(level.fogColour, 0x80808080u) << "fog colour defaults";
    // Index 4 is also the type number logged for grass01 below, so these two values belong to the
    // surface of material 0.
    EXPECT_FLOAT_EQ(level.surfaces[4].rollFrictionFront, 0.8f);
    EXPECT_FLOAT_EQ(level.surfaces[4].rollFrictionRear, 2.0f);
    EXPECT_FLOAT_EQ(level.surfaces[0].latFrictionFront, 1.5f);
    EXPECT_EQ(level.GetSurfaceType(0), SURFACE_GRASS);
    EXPECT_EQ(level.grassMaterialIndex, 0);
    ASSERT_NE(level.grassDirtTexture, nullptr);
    EXPECT_STREQ(RwTextureGetName(level.grassDirtTexture), "dirt01");
    EXPECT_NE(level.universe, nullptr);
    EXPECT_NE(level.worldVolume, nullptr);
    EXPECT_EQ(level.waterVolume, nullptr);
    EXPECT_EQ(level.currentCamera, 9);
    for (const char* line : {"Scene create", "Level Dat ", "ClipColor.red=100", "ClipColor.g=150", "ClipColor.b=255",
                             "Initialising Karma", "No stream in load world", "No stream in load reflect",
                             "Setting upcam data", "Building surface index ****", "material 0 = grass01 (4)"})
        EXPECT_TRUE(LogHas(line)) << line;

    ASSERT_EQ(level.CreateSkybox("skybox0"), 1);
    ASSERT_NE(level.skybox, nullptr);
    EXPECT_EQ(level.skybox->currentAnimIndex, 0);
    EXPECT_FLOAT_EQ(level.cloudSpeed, 0.2f) << "\"0.2f\" reads as 0.2";
    EXPECT_TRUE(LogHas("Loading Skybox"));

    // One frame: the sky box is placed round the camera and the level renders.
    RwFrameGetMatrix(RwCameraGetFrame(level.camera))->pos = {5.0f, 2.0f, -3.0f};
    // The position was written straight into the frame's matrix, which the frame cannot notice.
    // Without this mark the world matrix would stay at the old place, and the sky box and map
    // checks below would read stale values.
    RwFrameMarkDirty(RwCameraGetFrame(level.camera));
    EXPECT_EQ(level.Update(nullptr, 0.016f), 1);
    EXPECT_EQ(level.StepPhysics(0.016f), 1);
    EXPECT_EQ(level.Render(nullptr, 1), 1);
    const RwV3d sky = RwFrameGetMatrix(RwClumpGetFrame(level.skybox->clump))->pos;
    EXPECT_FLOAT_EQ(sky.x, 5.0f);
    EXPECT_FLOAT_EQ(sky.z, -3.0f);
    // The map's first edge is the camera's x, plus 45 units along its view direction, plus 52.
    // With the camera at x 5 and looking straight along z, at.x is 0 and the edge lies at 57.
    EXPECT_FLOAT_EQ(level.mapRect[0], 5.0f + 45.0f * RwFrameGetLTM(RwCameraGetFrame(level.camera))->at.x + 52.0f);
    EXPECT_EQ(level.frameCounter, 1);
}

// The two possible main worlds get different sizes, 30 for world.bsp and 20 for world0.bsp, so the
// bounding box shows which one was taken. When both exist world.bsp wins, and with neither the
// build returns 0.
TEST_F(SceneTest, TheMainWorldIsWorldBspElseWorld0AndAMissingOneFailsTheBuild) {
    struct Case {
        bool world, world0;
        float half;  // of the main world that must load; 0: the build fails
    };
    for (const Case& c : {Case{false, true, 20.0f}, Case{true, true, 30.0f}, Case{false, false, 0.0f}}) {
        // Both names are cleared at the start of a round, since a file left by the round before
        // would change which world is found.
        std::filesystem::remove(LevelPath("world.bsp"));
        std::filesystem::remove(LevelPath("world0.bsp"));
        if (c.world0) WriteFileWithFolders(LevelPath("world0.bsp"), PlainWorldBytes(20.0f));
        if (c.world) WriteFileWithFolders(LevelPath("world.bsp"), PlainWorldBytes(30.0f));
        log_.Clear();
        SCENE level;
        const int32_t built = level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1);
        if (c.half == 0.0f) {
            EXPECT_EQ(built, 0);
            EXPECT_TRUE(LogHas("ERROR::SCENE:LoadLevel: Could not create World"));
        } else {
            ASSERT_EQ(built, 1);
            EXPECT_FLOAT_EQ(Half(level), c.half);
            EXPECT_NE(level.ownTexDictionary, nullptr) << "no World.txd: an empty dictionary";
        }
    }
}

// The first half of a file's bytes.
std::vector<uint8_t> FirstHalf(std::vector<uint8_t> bytes) {
    // The vector came in by value, so the caller's bytes stay whole. An odd size rounds down: 3
    // bytes leave 1.
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// The main world is the one file that must load. Each damaged side file leaves its own pointer
// null, or an empty dictionary in the case of the textures, and Create still returns 1.
TEST_F(SceneTest, TruncatedSideFilesAreLoggedAndTheLevelGoesOn) {
    WriteFileWithFolders(LevelPath("world.bsp"), PlainWorldBytes(10.0f));
    WriteFileWithFolders(LevelPath("World.txd"), FirstHalf(LevelTxdBytes()));
    WriteFileWithFolders(LevelPath("trap.bsp"), FirstHalf(PlainWorldBytes(10.0f)));
    // Three bytes are fewer than a stream chunk header takes, so this file fails before any chunk
    // is found, unlike the halved ones, which still begin like a real file.
    WriteFileWithFolders(LevelPath("water.bsp"), std::vector<uint8_t>{1, 2, 3});
    WriteFileWithFolders(LevelPath("reflect.bsp"), FirstHalf(PlainWorldBytes(10.0f)));
    SCENE level;
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, 0, 1), 1);
    EXPECT_NE(level.ownTexDictionary, nullptr);
    EXPECT_EQ(level.collisionWorld, nullptr);
    EXPECT_EQ(level.waterWorld, nullptr);
    EXPECT_EQ(level.reflectionWorld, nullptr);
    EXPECT_NE(level.worldVolume, nullptr) << "physics collides with the main world";
    EXPECT_TRUE(LogHas("No chounk found in load world"));

    // A sky box whose model is cut short is not made; one whose animation is cut short stays.
    ASSERT_TRUE(WriteSkyboxFiles(tree_.Path("Models")));
    const std::string sky = tree_.Path("Models/Skybox/skybox0/");
    // The whole model is read into memory now, because its own path is overwritten with the first
    // half further down.
    std::ifstream in(sky + "skybox.dff", std::ios::binary);
    std::vector<uint8_t> model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Here the model is still whole and just the animation is cut, so the sky box is made without
    // its idle animation.
    WriteFileWithFolders(sky + "skybox.anm", FirstHalf(SlideAnimBytes(1, 10.0f, 0.0f)));
    ASSERT_EQ(level.CreateSkybox("skybox0"), 1);
    EXPECT_NE(level.skybox, nullptr);
    EXPECT_TRUE(LogHas("Could not add idle"));
    WriteFileWithFolders(sky + "skybox.dff", FirstHalf(model));
    // A fresh scene is needed, as the first one already holds a sky box; a null pointer here then
    // proves that the failed call made none.
    SCENE other;
    ASSERT_EQ(other.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(other.CreateSkybox("skybox0"), 0);
    EXPECT_EQ(other.skybox, nullptr);
    EXPECT_TRUE(LogHas("Could not Create Actor"));
}

TEST_F(SceneTest, LevelDatValuesDefaultsAndTheDetailRuleOfTheClip) {
    struct Case {
        const char* levelDat;
        int detail;
        float far, nearClip;
        uint32_t fogColour;
    };
    // Detail 0 halves the clip distance, the other levels take it as written, and the result is
    // never below 10 in these cases. The colour holds alpha, red, green and blue from the top byte
    // down, so FogRed=300, which is 0x12C, keeps 0x2C and gives 0x802C8080. An empty file yields
    // 300.
    const Case cases[] = {
        {"[General]\nClip=5\n", 0, 10.0f, 0.01f, 0x80808080u},    // halved to 2.5, raised to 10
        {"[General]\nClip=300\n", 2, 300.0f, 0.1f, 0x80808080u},  // far: near 0.1
        {"[General]\nClip=0\n", 2, 10.0f, 0.01f, 0x80808080u},
        {"[General]\nClip=far\n[Fog]\nFogRed=300\n", 2, 10.0f, 0.01f, 0x802C8080u},  // text reads 0; low byte 44
        {"", 1, 300.0f, 0.1f, 0x80808080u},
    };
    for (const Case& c : cases) {
        WritePlainLevel("world.bsp", 10.0f, c.levelDat);
        // The detail level has to be set before Create, which applies it while reading the clip
        // distance.
        g_DetailLevel = c.detail;
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1) << c.levelDat;
        EXPECT_FLOAT_EQ(level.farClip, c.far) << c.levelDat;
        EXPECT_FLOAT_EQ(level.camera->nearPlane, c.nearClip) << c.levelDat;
        EXPECT_EQ(level.fogColour, c.fogColour) << c.levelDat;
        EXPECT_EQ(level.clipColour.red, c.levelDat[0] ? 255 : 255);
        for (const SurfaceRecord& s : level.surfaces) {
            EXPECT_FLOAT_EQ(s.rollFrictionFront, 1.5f) << "no Surfaces.dat";
            EXPECT_FLOAT_EQ(s.latFrictionRear, 2.0f);
        }
    }
}

// Feeds the same text to four settings at once. The words nan and inf are accepted by common
// number parsers but are not finite, and -1e99 and 1e39 lie beyond the float limit of about
// 3.4e38; each of them must give the setting's own default and one error.
TEST_F(SceneTest, DecimalsThatAreNoFiniteNumberTakeTheirDefaults) {
    struct Case {
        const char* text;
        float expected;
        int errors;
    };
    const Case cases[] = {
        {"0.25", 0.25f, 0}, {"nan", -1.0f, 1}, {"inf", -1.0f, 1}, {"-1e99", -1.0f, 1}, {"1e39", -1.0f, 1},
    };
    const std::string dat = LevelFolder() + "Level.dat";
    const std::string surfaces = LevelFolder() + "Surfaces.dat";
    for (const Case& c : cases) {
        const std::string v = c.text;
        WriteFileWithFolders(LevelPath("Level.dat"),
                             "[General]\nCloud Speed=" + v + "\n[Fog]\nFogDistance=" + v + "\nFogDensity=" + v + "\n");
        WriteFileWithFolders(LevelPath("Surfaces.dat"), "[Surface2]\nRollFrictionF=" + v + "\n");
        SCENE level;
        // Create is not called in this test, so the paths that the three readers open have to be
        // filled in by hand.
        std::snprintf(level.levelDatPath, sizeof(level.levelDatPath), "%s", dat.c_str());
        std::snprintf(level.surfacesDatPath, sizeof(level.surfacesDatPath), "%s", surfaces.c_str());
        // The error count is global and runs on through the rounds, so only the difference belongs
        // to this case.
        const int before = g_ErrorCount;
        level.ReadFog();
        level.ReadCloudSpeed();
        level.ReadSurfaces();
        // A negative expected value is a marker for falling back, as the four settings have
        // different defaults: 0.2, 100, 0.05 and 1.5.
        const bool fallback = c.expected < 0.0f;
        EXPECT_FLOAT_EQ(level.cloudSpeed, fallback ? 0.2f : c.expected) << v;
        EXPECT_FLOAT_EQ(level.fogDistance, fallback ? 100.0f : c.expected) << v;
        EXPECT_FLOAT_EQ(level.fogDensity, fallback ? 0.05f : c.expected) << v;
        EXPECT_FLOAT_EQ(level.surfaces[2].rollFrictionFront, fallback ? 1.5f : c.expected) << v;
        // Four values are read in each round: the cloud speed, two fog values and one friction. A
        // bad text therefore adds 4 errors and a good one adds none.
        EXPECT_EQ(g_ErrorCount - before, 4 * c.errors) << v;
    }
}

// At detail 0 the 300 of the file is used as 150, and saving has to write 300 back. The second
// round would expose a mistake there: had 150 been saved, it would be halved again and load as 75.
TEST_F(SceneTest, SavingTheClipAtLowDetailKeepsTheLevelsValue) {
    WritePlainLevel("world.bsp", 10.0f, "[General]\nClip=300\n");
    g_DetailLevel = 0;
    for (int round = 0; round < 2; ++round) {
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
        EXPECT_FLOAT_EQ(level.farClip, 150.0f) << "round " << round;
        level.SaveClip();
    }
    char text[16];
    // The default is an empty string, so a missing key would fail the comparison instead of
    // passing as 300.
    GetPrivateProfileStringA("General", "Clip", "", text, sizeof(text), GamePath("Level.dat").c_str());
    EXPECT_STREQ(text, "300");
}

// A null folder asks for a scene without a level. Create makes a plain world reaching 100 units
// from the origin and a camera, and leaves out the objects, the physics and the loading bar.
TEST_F(SceneTest, TheMenusBareSceneHasAnEmptyWorldAndCameraOnly) {
    SCENE menu;
    ASSERT_EQ(menu.Create(nullptr, 0, 0, 0, 0, 0, 0, 1), 1);
    ASSERT_NE(menu.world, nullptr);
    EXPECT_EQ(menu.emptyWorld, 1);
    EXPECT_FLOAT_EQ(menu.world->boundingBox.sup.x, 100.0f);
    EXPECT_FLOAT_EQ(menu.world->boundingBox.inf.y, -100.0f);
    EXPECT_NE(menu.camera, nullptr);
    EXPECT_EQ(menu.universe, nullptr);
    EXPECT_EQ(menu.loadingBar, nullptr);
    EXPECT_EQ(menu.surfaceIndex.count, 0);
    EXPECT_EQ(g_ObjectList.count, 0);
    EXPECT_FALSE(LogHas("Loading Objects"));
    EXPECT_FALSE(LogHas("Initialising Karma"));
    // The surface index has no entries here, so even material 0 is out of range and gives -1.
    EXPECT_EQ(menu.GetSurfaceType(0), -1);
}

// Calls Create twice on one scene. The second build has to remove what the first one made, or the
// objects of both would add up in the global list.
TEST_F(SceneTest, RebuildingDestroysTheOldLevelsObjectsFirst) {
    WritePlainLevel("world.bsp", 50.0f, "");
    ASSERT_TRUE(WriteLevelObjectModels(LevelPath("")));
    SCENE level;
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    const int objects = g_ObjectList.count;
    ASSERT_GT(objects, 0);
    // Lines of the first build are dropped, so a message about leftovers could come only from the
    // second.
    log_.Clear();
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_FALSE(LogHas("left in world")) << "no object of the old level is left behind";
    EXPECT_EQ(g_ObjectList.count, objects);
}

TEST_F(SceneTest, EffectsGoThroughTheLinkFromSetUpToShutDown) {
    // Static, because the lambdas below become plain function pointers and cannot capture a local
    // variable. It is cleared at once, since a static keeps its content if the test runs again in
    // the same process.
    static std::vector<std::string> calls;
    calls.clear();
    g_LevelLink.setupEffects = [](SCENE*) { calls.push_back("setup"); };
    g_LevelLink.updateEffects = [](float) { calls.push_back("update"); };
    g_LevelLink.shutdownEffects = [] { calls.push_back("shutdown"); };
    WritePlainLevel("world.bsp", 10.0f, "");
    {
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 1, 0, 0, 0, 1), 1);
        level.Update(nullptr, 0.02f);
        // With the effects off, this second Update must not reach the link, which is why a single
        // "update" is expected in the list.
        level.effectsOn = 0;
        level.Update(nullptr, 0.02f);
        // Switched on again so that the scene is destroyed with its effects running; the
        // "shutdown" entry comes from the destructor at the end of this block.
        level.effectsOn = 1;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"setup", "update", "shutdown"}));
    EXPECT_TRUE(LogHas("Destroy Particles"));
    EXPECT_TRUE(LogHas("Scene Destroyed"));
}

// An object that counts its pre-physics calls.
class CountingObject : public OBJECT {
public:
    using OBJECT::OBJECT;
    int32_t PreUpdate(float) override {
        ++calls;
        return 1;
    }
    int calls = 0;
};

// The step is held between 1/60 s and 0.05 s: 0.001 is raised to 0.016666668, 0.2 is cut to 0.05,
// and 0.03 lies between the limits and passes unchanged.
TEST_F(SceneTest, ThePhysicsStepIsBoundedAndObjectsPrepareEvenWithoutPhysics) {
    EXPECT_FLOAT_EQ(SCENE::PhysicsStep(0.001f), 0.016666668f);
    EXPECT_FLOAT_EQ(SCENE::PhysicsStep(0.2f), 0.05f);
    EXPECT_FLOAT_EQ(SCENE::PhysicsStep(0.03f), 0.03f);
    auto* object = new CountingObject(&scene_);
    object->enabled = 1;
    // The object has to be enabled and on the think list before the step; one StepPhysics then
    // calls its PreUpdate exactly once.
    object->AddToThinkList(1);
    EXPECT_EQ(scene_.StepPhysics(0.02f), 1);
    EXPECT_EQ(object->calls, 1);
}

RwTexture* TestTexture(const char* name) { return FindAnyTexture(name, nullptr); }

TEST_F(SceneTest, SurfaceTypesComeFromTheFirstSixCharactersOfTheTextureName) {
    struct Case {
        const char* name;
        int32_t level1, level2;
    };
    // Letter case does not matter, as GRASS_01 gives 4. The names starting with "meta" show that
    // later letters decide between 5, 6 and 10, while the "dirt" in xxxxxxdirt starts at the
    // seventh character and is not seen. Only pavewl03 changes with the level, from 9 to 8.
    const Case cases[] = {
        {"GRASS_01", 4, 4},   {"pavewl03", 9, 8}, {"meta55ab", 10, 10}, {"metal01", 5, 5}, {"metagrid", 6, 6},
        {"xxxxxxdirt", 0, 0}, {"carpet", 1, 1},   {"gravel", 3, 3},     {"mud02", 8, 8},   {"watr", 7, 7},
        {"pvbase", 9, 9},     {"wood1", 12, 12},  {"tiles", 10, 10},    {"dirt", 2, 2},    {"", 0, 0}};
    SCENE s;
    s.world = ReadWorldBytes(GridWorldBody(1, 1, 10.0f, 2, 0));
    ASSERT_NE(s.world, nullptr);
    RwMaterialList& list = s.world->matList;
    // Material 0 loses its texture to serve as the untextured case. The cases are appended after
    // it, so case i is material i + 1.
    RwMaterialSetTexture(list.materials[0], nullptr);
    for (const Case& c : cases) {
        RwMaterial* m = RwMaterialCreate();
        RwTexture* t = TestTexture(c.name);
        RwMaterialSetTexture(m, t);
        // The material holds its own reference to the texture, so the one from the creation is
        // released here. The same goes for the material once it is in the list.
        RwTextureDestroy(t);
        RwMaterialListAppendMaterial(&list, m);
        RwMaterialDestroy(m);
    }
    for (int32_t level : {1, 2}) {
        g_LevelIndex = level;
        // The index is built twice on one scene. The second build must replace the entries of the
        // first, as the same material numbers are looked up again.
        s.BuildSurfaceIndex();
        EXPECT_EQ(s.GetSurfaceType(0), SURFACE_NONE) << "no texture";
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(s.GetSurfaceType((int32_t)i + 1), level == 1 ? cases[i].level1 : cases[i].level2)
                << cases[i].name << " on level " << level;
        EXPECT_EQ(s.grassMaterialIndex, 1);
    }
    EXPECT_TRUE(LogHas("no texture on 0"));
    EXPECT_TRUE(LogHas("material 1 = GRASS_01 (4)"));
    // Valid indices run from 0 to numMaterials - 1, and one step outside at either end gives -1.
    EXPECT_EQ(s.GetSurfaceType(-1), -1);
    EXPECT_EQ(s.GetSurfaceType(list.numMaterials), -1);
    // The test loaded this world itself and frees it itself. The pointer is cleared so that the
    // scene's destructor does not find a world that is already gone.
    RwWorldDestroy(s.world);
    s.world = nullptr;
}

TEST_F(SceneTest, TheStormRunsItsTimerAndThundersWithAWhiteFlash) {
    // These are static so that the lambdas put into the link, which cannot capture locals, are
    // able to reach them.
    static float countdown = -1.0f;
    static int fades = 0;
    static int32_t fadeKind = 0;
    static float fadeSeconds = 0.0f;
    static LevelWeatherState state;
    // Resets what an earlier run in the same process may have left in the statics.
    countdown = -1.0f;
    fades = 0;
    state.thunderCountdown = &countdown;
    state.thunderSound = reinterpret_cast<SoundRecord*>(&fades);  // only compared, never played here
    g_LevelLink.weatherState = [] { return &state; };
    g_LevelLink.startFade = [](int32_t kind, float seconds) {
        ++fades;
        fadeKind = kind;
        fadeSeconds = seconds;
    };
    SCENE s;
    s.clipColour = {100, 100, 100, 255};
    WeatherRecord record = {};
    record.duration = 30.0f;
    record.stormClearColour = {0, 0, 0, 255};
    // SetWeather keeps the clear colour of this moment, red 100, as the start of the blend towards
    // the storm's black.
    s.SetWeather(&record, 1);
    EXPECT_EQ(s.weatherOn, 1);
    EXPECT_EQ(s.rainOn, 1);
    EXPECT_EQ(s.weather.clearColourAtStart.red, 100);
    ASSERT_EQ(LevelLinkRecorder::emitters().size(), 2u) << "rain and the weather item";
    EXPECT_EQ(LevelLinkRecorder::emitters()[0].type, EMITTER_TYPE_RAIN);
    EXPECT_EQ(LevelLinkRecorder::emitters()[1].type, EMITTER_TYPE_WEATHER_ITEM);

    // The level is the share of the storm already built, and the timer holds what is left: 30 * (1
    // - 0.25) = 22.5 seconds.
    s.SetStormLevel(0.25f);
    EXPECT_FLOAT_EQ(s.weather.timer, 22.5f);
    s.UpdateWeather(1.0f);
    EXPECT_FLOAT_EQ(s.weather.timer, 21.5f);
    EXPECT_EQ(fades, 0) << "no thunder while the storm builds";
    // The normal look weighs timer / duration. At 21.5 of 30 seconds red is 100 * 0.7167, about
    // 71, and the storm's black adds nothing.
    EXPECT_NEAR(s.clipColour.red, (int)(100 * 21.5f / 30.0f), 1);

    // This leaves 0.03 seconds on the timer, so the next step of one second takes it past 0, where
    // it is held.
    s.SetStormLevel(0.999f);
    s.UpdateWeather(1.0f);  // the timer passes 0: full storm, thunder
    EXPECT_FLOAT_EQ(s.weather.timer, 0.0f);
    EXPECT_EQ(fades, 1);
    EXPECT_EQ(fadeKind, 6);
    EXPECT_FLOAT_EQ(fadeSeconds, 0.5f);
    // The lower bound allows for the one second of this same update: a countdown drawn as 20 may
    // already have dropped to 19.
    EXPECT_GE(countdown, 20.0f - 1.0f);
    EXPECT_LE(countdown, 39.0f);
    EXPECT_EQ(s.clipColour.red, 0) << "the storm's clear colour";
    EXPECT_FLOAT_EQ(s.weather.rainAmount, 6.0f);

    // Fading out (as the mansion door leaves it: 15 s, fading): the weights swap, so the
    // storm's share falls with the timer and the normal look comes back.
    s.weather.timer = 15.0f;
    s.fadingOut = 1.0f;
    // The timer goes from 15 to 12, a storm share of 0.4: the rain falls to 0.4 * 6 = 2.4 and red
    // climbs back to about 60.
    s.UpdateWeather(3.0f);
    EXPECT_FLOAT_EQ(s.weather.timer, 12.0f);
    EXPECT_NEAR(s.weather.rainAmount, 12.0f / 30.0f * 6.0f, 1e-4f) << "w = timer / duration";
    EXPECT_NEAR(s.clipColour.red, (int)(100 * (1.0f - 12.0f / 30.0f)), 1) << "v = 1 - timer / duration";
    EXPECT_EQ(s.weatherOn, 1);
    s.UpdateWeather(12.5f);  // the timer passes 0 while fading: the weather ends
    EXPECT_EQ(s.weatherOn, 0);
    EXPECT_EQ(fades, 1) << "no thunder while fading";
    s.fadingOut = 0.0f;

    // Setting a storm level does not bring back weather that has ended: both switches stay at 0
    // even for a full storm.
    s.SetStormLevel(1.0f);
    EXPECT_EQ(s.weatherOn, 0);
    EXPECT_EQ(s.rainOn, 0);
}

// Calls the collision callback directly, with a car's type and then with another one. Cars get the
// scene's own query, and other bodies are passed to the query that was there before.
TEST_F(SceneTest, TheCarsWorldQueryFillsContactRecordsAndOthersGoToTheKeptQuery) {
    WriteFileWithFolders(LevelPath("world.bsp"), PlainWorldBytes(10.0f));
    SCENE level;
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, 0, 1), 1);
    ASSERT_NE(level.worldVolume, nullptr);
    ASSERT_EQ(RwpVolumeGetCollisionCB(level.worldVolume), &SCENE::WorldCollisionCB) << "replaced on level 1";
    RwpContactRecord records[8] = {};
    RwpContactSlot slot = {records, 5, 8, 0};
    // The line runs through the origin and ends beyond the world's half size of 10 on both sides,
    // so it spans the whole plain world.
    const RwpLine line = {{20.0f, 5.0f, 20.0f}, {-20.0f, -5.0f, -20.0f}};
    // The second argument points to a 16-bit type number, and that number decides which query
    // runs.
    uint16_t car = RwpCarGetType();
    const int32_t found = SCENE::WorldCollisionCB(level.worldVolume, &car, &line, &slot, nullptr);
    EXPECT_EQ(found, 2) << "both triangles of the plain world";
    EXPECT_EQ(slot.count, 2);
    // The mark is set although two records fit easily into the eight. It tells the scene's query
    // from the kept one, which leaves it at 0 below.
    EXPECT_EQ(slot.overflow, 1);
    EXPECT_EQ(records[0].w0, 0xFFFFFFFCu);
    EXPECT_EQ(records[0].w3, 0xFFFFFFFCu);
    EXPECT_LE(records[0].flags, 15u);

    // Anything but a car goes to the kept query.
    uint16_t body = 0;
    RwpContactSlot other = {records, 0, 8, 0};
    SCENE::WorldCollisionCB(level.worldVolume, &body, &line, &other, nullptr);
    EXPECT_EQ(other.overflow, 0);

    // On level 2 the kit's own query stays.
    g_LevelIndex = 2;
    SCENE later;
    ASSERT_EQ(later.Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, 0, 1), 1);
    EXPECT_NE(RwpVolumeGetCollisionCB(later.worldVolume), &SCENE::WorldCollisionCB);
}

TEST(ClosestPointOnTriangle, FootPointAboveTheInsideAndTheCornerOrEdgeOutside) {
    // The triangle lies in the plane y = 0 with its right angle at A. The normal has unit length
    // and agrees with the corner order: (B - A) x (C - A) points along +y.
    const RwV3d a = {0, 0, 0}, b = {0, 0, 1}, c = {1, 0, 0}, n = {0, 1, 0};
    RwV3d out;
    RwV3d p = {0.25f, 2.0f, 0.25f};
    // The function returns the squared distance: the point is 2 above the plane, which gives 4.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(&a, &b, &c, &n, &p, &out), 4.0f);
    EXPECT_FLOAT_EQ(out.x, 0.25f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.25f);

    p = {-1.0f, 0.0f, -1.0f};  // past corner A, outside both edges at A
    // Corner A is one unit away in x and one in z, so the squared distance is 1 + 1 = 2.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(&a, &b, &c, &n, &p, &out), 2.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);

    // Outside one edge only, beyond that edge's end: the nearest point is the corner C,
    // not the foot on the edge's infinite line (which lies at distance 1).
    p = {2.0f, 0.0f, -1.0f};
    // From (2, 0, -1) to C at (1, 0, 0) the squared distance is again 1 + 1 = 2.
    EXPECT_FLOAT_EQ(ClosestPointOnTriangle(&a, &b, &c, &n, &p, &out), 2.0f);
    EXPECT_FLOAT_EQ(out.x, 1.0f);
    EXPECT_FLOAT_EQ(out.z, 0.0f);
}

}  // namespace

// A level built while the camera manager lives: the manager's "Camera.ini" (the sample's
// 69 cameras, 23 the follow camera) read from a System folder made the current folder.
class SceneCameraTest : public SceneTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because it makes the temporary folders and replaces the
        // raster and texture calls before the camera manager loads anything.
        SceneTest::SetUp();
        tree_.MakeDir("System");
        ASSERT_TRUE(WriteCameraIni(tree_.Path("System/Camera.ini")));
        ASSERT_TRUE(SetCurrentDirectoryA((tree_.win() + "\\System").c_str()));
        cams_.LoadCameraIni((tree_.win() + "\\Textures\\particles\\").c_str());
        ASSERT_NE(cams_.camera, nullptr);
        // Once this is set, a level takes the manager's two cameras instead of making its own.
        g_CameraManager = &cams_;
        ASSERT_TRUE(WriteLevelSceneFiles(LevelsHost(), "Level1"));
    }
    // The identity rotation makes +z the target's forward direction, on which the expected camera
    // positions rest. The position is set last, since making the identity resets it.
    static RwMatrix TargetAt(RwV3d pos) {
        RwMatrix m = {};
        RwMatrixSetIdentity(&m);
        m.pos = pos;
        return m;
    }
    static RwV3d CameraPos(const SCENE& level) { return RwFrameGetMatrix(RwCameraGetFrame(level.camera))->pos; }

    CamFunctions cams_;
    ScopedValue<CamFunctions*> savedCams_{g_CameraManager};
};

TEST_F(SceneCameraTest, ALevelRendersThroughTheManagersCamerasWhoseFollowCameraTrailsTheTarget) {
    // Replaces the Level.dat of the sample level written in SetUp, so this test controls the clip
    // distance and the sample number.
    WriteFileWithFolders(LevelPath("Level.dat"), "[General]\nClip=300\nYSampleNumber=300\n");
    {
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(level.camera, cams_.camera);
        EXPECT_EQ(level.camera2d, cams_.overlayCamera);
        EXPECT_EQ(level.camera2d->frameBuffer, level.camera->frameBuffer);
        EXPECT_EQ(RwCameraGetWorld(level.camera), level.world);
        EXPECT_EQ(cams_.screenWidth, 800);
        EXPECT_EQ(cams_.ySampleCount, 30) << "YSampleNumber 300 keeps its low byte 44, capped at 30";
        EXPECT_EQ(level.currentCamera, 9);
        EXPECT_EQ(cams_.CurrentCustomCam, 9);

        ASSERT_EQ(level.SelectCamera(CAMERA_PLAYER, 0), CAMERA_PLAYER);
        // The menus' bare scene beside the level makes cameras of its own and leaves the
        // level's selection alone.
        SCENE menu;
        ASSERT_EQ(menu.Create(nullptr, 0, 0, 0, 0, 0, 0, 1), 1);
        EXPECT_NE(menu.camera, cams_.camera);
        EXPECT_NE(menu.camera2d, cams_.overlayCamera);
        EXPECT_EQ(cams_.CurrentCustomCam, CAMERA_PLAYER);

        cams_.ySampleOn = 0;  // the ring of heights would average in its empty samples
        // The first frame on the follow camera places it behind the target at once.
        RwMatrix target = TargetAt({10.0f, 0.0f, 20.0f});
        ASSERT_EQ(level.UpdateCamera(&target, nullptr, 1.0f / 60.0f, 0, -1), 1);
        RwV3d pos = CameraPos(level);
        EXPECT_NEAR(pos.x, 10.0f, 1e-4f);
        EXPECT_NEAR(pos.y, 1.75f, 1e-4f);
        EXPECT_NEAR(pos.z, 16.0f, 1e-4f) << "8 behind the look-at point 4 ahead of the target";
        // The target runs on: the camera is dragged on its 8-unit string.
        target.pos.z = 40.0f;
        // The look-at point is now at 40 + 4 = 44, and the string of 8 puts the camera at z 36.
        ASSERT_EQ(level.UpdateCamera(&target, nullptr, 1.0f / 60.0f, 0, -1), 1);
        pos = CameraPos(level);
        EXPECT_NEAR(pos.z, 36.0f, 1e-3f);
        const RwV3d at = RwFrameGetMatrix(RwCameraGetFrame(level.camera))->at;
        EXPECT_GT(at.z, 0.99f) << "it looks at the target";
        // The scene's own points follow the placed camera.
        level.Update(nullptr, 1.0f / 60.0f);
        // The listening point lies 5 units ahead of the camera, here near z 41.
        EXPECT_NEAR(level.listenPosition.z, 36.0f + 5.0f * at.z, 1e-3f);
    }
    // The cameras stay with the manager, without the level's frames; the sample count is
    // written back.
    EXPECT_NE(cams_.camera, nullptr);
    EXPECT_EQ(RwCameraGetFrame(cams_.camera), nullptr);
    EXPECT_EQ(RwCameraGetFrame(cams_.overlayCamera), nullptr);
    EXPECT_NE(tree_.ReadFile("Levels/Level1/Level.dat").find("YSampleNumber=30"), std::string::npos);
    // The next level takes them again.
    SCENE next;
    ASSERT_EQ(next.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(next.camera, cams_.camera);
}

// Numbers from 100 up act as commands rather than cameras here: 100 holds the position, 101
// toggles the alternate, 102 snaps and 106 starts the automatic mode. The return value is the
// camera in use after the call, or 0 when 101 finds no alternate and for 102.
TEST_F(SceneCameraTest, SelectionTogglesTheAlternateHoldsSnapsAndStartsTheAutomaticMode) {
    SCENE level;
    ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(level.SelectCamera(101, 0), 0) << "camera 9 has no alternate";
    // The two cameras name each other, so the toggle can go from 9 to 11 and back again.
    cams_.cameras.data[9]->altCameraIndex = 11;
    cams_.cameras.data[11]->altCameraIndex = 9;
    EXPECT_EQ(level.SelectCamera(101, 0), 11);
    EXPECT_EQ(cams_.altCamera, 1);
    EXPECT_EQ(cams_.activeCam, 11);
    // With the toggle on, a base camera that has an alternate gives way to it.
    EXPECT_EQ(level.SelectCamera(9, 0), 11);
    EXPECT_EQ(level.SelectCamera(101, 0), 9);
    EXPECT_EQ(cams_.altCamera, 0);

    EXPECT_EQ(level.SelectCamera(102, 0), 0);
    EXPECT_EQ(cams_.snap, 1);
    EXPECT_EQ(level.SelectCamera(100, 0), 9);
    EXPECT_EQ(cams_.holdPosition, 1);
    EXPECT_EQ(level.SelectCamera(106, 0), 9);
    EXPECT_EQ(cams_.autoMode, 1);
    // Choosing a real camera releases the hold set above, and the follow camera also starts its
    // zoom, whose far limit is 6 * 1.35 = 8.1.
    EXPECT_EQ(level.SelectCamera(CAMERA_PLAYER, 0), CAMERA_PLAYER);
    EXPECT_EQ(cams_.holdPosition, 0);
    EXPECT_EQ(cams_.playerZoom, 1);
    EXPECT_FLOAT_EQ(cams_.currentMaxDist, 6.0f);
    EXPECT_FLOAT_EQ(cams_.zoomMaxDist, 6.0f * 1.35f);
}

namespace {

std::vector<RwIm2DVertex> g_FadeDrawn;
RwBool RecordFade(RwPrimitiveType, RwIm2DVertex* vertices, RwInt32 count) {
    // Copies the vertices, because the test looks at them after RenderFade has returned.
    g_FadeDrawn.assign(vertices, vertices + count);
    return TRUE;
}

}  // namespace

TEST_F(SceneCameraTest, AFadeDrawsOverTheLevelsFrameWithTheDeathTextureOfTheLevel) {
    {
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
        ASSERT_NE(cams_.deathTexture, nullptr);
        ASSERT_EQ(cams_.StartFade(FADE_OUT_TO_BLACK, 1.0f, 0), 1);
        // Half of the one-second fade has passed, so the alpha in the top byte is 127.5 cut to
        // 127.
        cams_.UpdateFade(0.5f);
        auto saved = RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive;
        RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive = RecordFade;
        g_FadeDrawn.clear();
        EXPECT_EQ(cams_.RenderFade(), 1);
        // The driver's own function goes back before the checks, as a failing ASSERT would leave
        // the test at once and keep the recorder installed.
        RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive = saved;
        ASSERT_EQ(g_FadeDrawn.size(), 4u);
        EXPECT_EQ(g_FadeDrawn[0].colour >> 24, 127u) << "half way to black";
        // Four vertices make one rectangle, and the last of them has to reach the far corner of
        // the frame buffer for the fade to cover the picture.
        EXPECT_FLOAT_EQ(g_FadeDrawn[3].x, static_cast<float>(level.camera->frameBuffer->width));
        EXPECT_FLOAT_EQ(g_FadeDrawn[3].y, static_cast<float>(level.camera->frameBuffer->height));
    }
    EXPECT_EQ(cams_.deathTexture, nullptr) << "the level's teardown frees it";
}

TEST_F(SceneCameraTest, ShadowsLiveWithTheLevelAndADeletedObjectTakesItsCastersAlong) {
    {
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, 0, 1, 0, 0, 0, 1), 1);
        ASSERT_NE(g_ShadowManager, nullptr);
        auto* object = new OBJECT(&level);
        object->clump = RwClumpCreate();
        object->frame = RwFrameCreate();
        // The clump gets its frame before the casters are added, so the update and render below
        // have a position to work with.
        RwClumpSetFrame(object->clump, object->frame);
        ASSERT_NE(AddActorShadow(object->clump, nullptr, 1.0f), nullptr);
        ASSERT_NE(AddBoxShadow(object->clump, nullptr, nullptr, 1.0f), nullptr);
        ASSERT_EQ(g_ShadowManager->casters.count, 2);
        // A frame with the caster: the pass runs in the update, the drawing in the render.
        EXPECT_EQ(level.Update(nullptr, 0.016f), 1);
        EXPECT_EQ(level.Render(nullptr, 1), 1);
        // Deleting the object must take out both casters, the actor's and the box, since both hang
        // on its clump.
        delete object;
        EXPECT_EQ(g_ShadowManager->casters.count, 0);
        // A caster left behind would make this update work on a clump that no longer exists.
        EXPECT_EQ(level.Update(nullptr, 0.016f), 1);
    }
    EXPECT_EQ(g_ShadowManager, nullptr);
    EXPECT_TRUE(LogHas("Initializing shadow "));
    EXPECT_TRUE(LogHas("Destroy Shadow"));
}

TEST_F(SceneTest, FloraGrowsOnLevels0And1AndAbove8OnlyWithPhysics) {
    // The tree map is a PNG file, and the image reader knows that format only after it is
    // registered.
    ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
    ASSERT_TRUE(WriteLevelSceneFiles(LevelsHost(), "Level1"));
    ASSERT_TRUE(WriteFloraMap(LevelPath("Trees.png")));
    ASSERT_TRUE(WriteFloraModels(tree_.Path("Models")));
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Level.dat"), FloraMapSection()));
    // Level 9 stands for those above 8, while 8 itself is the last one without trees. The final
    // case repeats level 1 with the physics off, which alone is enough to leave the flora out.
    const struct {
        int32_t level, physics;
        bool flora;
    } cases[] = {{1, 1, true}, {0, 1, true}, {9, 1, true}, {2, 1, false}, {8, 1, false}, {1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // Create decides about the flora from this number, so it has to be set first.
        g_LevelIndex = c.level;
        SCENE level;
        ASSERT_EQ(level.Create(LevelFolder().c_str(), 1, c.physics, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(level.flora != nullptr, c.flora);
        EXPECT_EQ(level.foliageOn, c.flora ? 1 : 0) << "[Display] Foliage defaults to 1";
        if (!level.flora) continue;
        // A frame with the trees: the game mode's flora step, then the scene's drawing.
        EXPECT_EQ(level.flora->Update(level.camera, 0), 1);
        EXPECT_EQ(level.Render(nullptr, 1), 1);
    }
    EXPECT_TRUE(LogHas("FLORA MANAGER Created"));
}

/*
 * Checks how ambient lighting is read from Level.dat, turned into lights and changed with the sun.
 * Each test writes Level.dat, then calls AmbientInit and AmbientCreate, which fill the shared
 * g_AmbientManager and create its lights. AmbientAdvanceSun and AmbientRetreatSun then scale the
 * colours, and AmbientUpdate moves the sun frame with the player. The sun and environment-map
 * frames are globals, so the fixture and tests save them and shut the manager down before the
 * scene goes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/ambient_manager.h"
#include "level_fixture.h"

namespace {

class AmbientTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // Points the scene at the file that WriteLevelDat writes, so it must be set before
        // AmbientCreate.
        std::snprintf(scene_.levelDatPath, sizeof(scene_.levelDatPath), "%s", (LevelFolder() + "Level.dat").c_str());
    }
    // Runs even when a test has already shut the manager down, so AmbientShutdown has to accept
    // being called without one. It comes before the base TearDown because the lights belong to the
    // scene's worlds.
    void TearDown() override {
        AmbientShutdown();
        LevelTest::TearDown();
    }
    void WriteLevelDat(const std::string& text) { tree_.WriteFile("Levels/Level1/Level.dat", text); }
    // Reads the colour from the light itself, not from the manager's fields; valid only between
    // AmbientCreate and AmbientShutdown.
    static RwRGBAReal WorldColour() { return *RwLightGetColor(g_AmbientManager->worldAmbient); }
    ScopedValue<int32_t> hidden_{g_SunHidden};
    // AmbientCreate redirects this global to a frame that is gone after the test, so the old value
    // is kept.
    ScopedValue<RwFrame*> envMap_{g_EnvMapFrame};
};

TEST_F(AmbientTest, LevelDatColoursAndTheLightsTheyMake) {
    WriteLevelDat(
        "[Ambient]\nRed=0.5\nGreen=0.25\nBlue=0.123456789012345678\nAlpha=oops\nNightRed=0.01\n"
        "[AmbientDff]\nAmbientOn=0\n");
    ASSERT_EQ(AmbientInit(), 1);
    ASSERT_EQ(AmbientCreate(&scene_), 1);
    AmbientManager* m = g_AmbientManager;
    EXPECT_FLOAT_EQ(m->dayColour[0], 0.5f);
    EXPECT_FLOAT_EQ(m->dayColour[1], 0.25f);
    // Values are read as 15 characters at most; a non-number reads as 0.
    EXPECT_FLOAT_EQ(m->dayColour[2], 0.1234567890123f);
    EXPECT_FLOAT_EQ(m->dayColour[3], 0.0f);
    EXPECT_FLOAT_EQ(m->nightColour[0], 0.01f);
    // NightGreen is absent from the file, so this is the default of 0.1.
    EXPECT_FLOAT_EQ(m->nightColour[1], 0.1f);
    ASSERT_NE(m->worldAmbient, nullptr);
    EXPECT_EQ(RwLightGetFlags(m->worldAmbient), rwLIGHTFLAGSECTORS);
    EXPECT_EQ(RwLightGetWorld(m->worldAmbient), scene_.world);
    // The scene has no reflection world here, so no light is made for it; dffAmbient is missing
    // because AmbientOn is 0.
    EXPECT_EQ(m->reflectAmbient, nullptr);
    EXPECT_EQ(m->dffAmbient, nullptr);
    EXPECT_FLOAT_EQ(m->intensity, 1.0f);
    // No sun object: the environment maps follow the world light.
    EXPECT_EQ(g_EnvMapFrame, m->worldAmbientFrame);
    EXPECT_TRUE(LogHas("Igniting Sun"));
}

TEST_F(AmbientTest, ColoursOutsideZeroToOneAreHeldAtTheEdge) {
    struct Case {
        const char* text;
        float read;
    } cases[] = {{"1.5", 1.0f}, {"-0.5", 0.0f}, {"1e38", 1.0f}, {"-inf", 0.0f},
                 {"nan", 1.0f}, {"255", 1.0f},  {"0.75", 0.75f}};
    // Every case runs a full init, create and shutdown, so no colour from the previous text is
    // left over.
    for (const Case& c : cases) {
        WriteLevelDat(std::string("[Ambient]\nRed=") + c.text + "\nNightBlue=" + c.text +
                      "\n[AmbientDff]\nGreen=" + c.text + "\n");
        ASSERT_EQ(AmbientInit(), 1);
        ASSERT_EQ(AmbientCreate(&scene_), 1);
        AmbientManager* m = g_AmbientManager;
        EXPECT_FLOAT_EQ(m->dayColour[0], c.read) << c.text;
        // Not-a-number falls to different sides: the day colours read it as 1.0, while the night
        // colour gets its default of 0.1.
        EXPECT_FLOAT_EQ(m->nightColour[2], std::isnan(std::atof(c.text)) ? 0.1f : c.read) << c.text;
        EXPECT_FLOAT_EQ(m->dffDayColour[1], c.read) << c.text;
        // Intensity starts at 1, so the light shows the day colour unchanged.
        EXPECT_FLOAT_EQ(WorldColour().red, c.read) << c.text;
        AmbientShutdown();
    }
}

TEST_F(AmbientTest, SunAdvanceRetreatAndNight) {
    WriteLevelDat("[Ambient]\nRed=0.004\nGreen=0.5\nBlue=1.0\nAlpha=1.0\nNightRed=0.002\n");
    AmbientInit();
    AmbientCreate(&scene_);
    ASSERT_NE(g_AmbientManager->dffAmbient, nullptr);
    EXPECT_EQ(RwLightGetFlags(g_AmbientManager->dffAmbient), rwLIGHTFLAGATOMICS);
    // Intensity stops at 100 however large the step. Red becomes 0.004 * 100 = 0.4, while green
    // would be 50 and is held at 1.
    AmbientAdvanceSun(1000.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->intensity, 100.0f);
    EXPECT_FLOAT_EQ(WorldColour().red, 0.4f);
    EXPECT_FLOAT_EQ(WorldColour().green, 1.0f);
    g_SunHidden = 1;
    // A step of 0 leaves the intensity alone but recomputes the light, now from the night colours:
    // red is 0.002 * 100 = 0.2, and blue, absent from the file, uses 0.1 * 100 and is held at 1.
    AmbientAdvanceSun(0.0f);
    EXPECT_FLOAT_EQ(WorldColour().red, 0.2f);
    EXPECT_FLOAT_EQ(WorldColour().blue, 1.0f);
    AmbientRetreatSun(1000.0f);
    // The lower limit is 0, which turns every channel off, alpha included.
    EXPECT_FLOAT_EQ(g_AmbientManager->intensity, 0.0f);
    EXPECT_FLOAT_EQ(WorldColour().red, 0.0f);
    EXPECT_FLOAT_EQ(WorldColour().alpha, 0.0f);
}

TEST_F(AmbientTest, SunFollowsThePlayerAndTheEnvMapFollowsTheSun) {
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    scene_.reflectionWorld = RwWorldCreate(&box);
    RwFrame* sun = RwFrameCreate();
    ScopedValue<RwFrame*> sunFrame(g_SunFrame);
    g_SunFrame = sun;
    AmbientInit();
    AmbientCreate(&scene_);
    EXPECT_EQ(g_EnvMapFrame, sun);
    ASSERT_NE(g_AmbientManager->reflectAmbient, nullptr);
    EXPECT_EQ(RwLightGetWorld(g_AmbientManager->reflectAmbient), scene_.reflectionWorld);
    // Without a camera the sun stands 2 units from the player along the sun direction.
    RwMatrix player;
    RwMatrixSetIdentity(&player);
    player.pos = {10.0f, 0.0f, 0.0f};
    EXPECT_EQ(AmbientUpdate(&player, 0.0f), 1);
    const RwV3d pos = RwFrameGetMatrix(sun)->pos;
    EXPECT_FLOAT_EQ(pos.x, 10.0f);
    // The sun keeps the player's x of 10, so the whole distance of 2 lies in y and z and their
    // squares add up to 4.
    EXPECT_NEAR(pos.y * pos.y + pos.z * pos.z, 4.0f, 1e-4f);
    EXPECT_FALSE(std::isnan(pos.y));
    // A camera straight opposite the sun with weight 0.4 still bends it, never to NaN.
    g_AmbientManager->sunDirection = {0.0f, 0.0f, 0.0f};
    AmbientUpdate(&player, 0.0f);
    // A zero direction has no length to divide by, so this catches a normalise step without a
    // guard.
    EXPECT_FALSE(std::isnan(RwFrameGetMatrix(sun)->pos.x));
    // Shut down first, while the sun frame still exists; the frame belongs to the test, which
    // destroys it afterwards.
    AmbientShutdown();
    EXPECT_EQ(g_AmbientManager, nullptr);
    RwFrameDestroy(sun);
    g_SunFrame = nullptr;
    // Without a manager the entry points do nothing and AmbientInit still answers 1.
    AmbientAdvanceSun(1.0f);
    EXPECT_EQ(AmbientUpdate(&player, 0.0f), 1);
}

}  // namespace

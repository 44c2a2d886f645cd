/*
 * Steps the opening screens through their stages: rating, logo video, title picture and opening
 * video, then the hand-over to the start menu. Render moves the stage timers on by kDt,
 * HandleEvent lets a release cut a stage short, and Update makes the hand-over once the splash is
 * done. The rating cannot be skipped, so tests of later stages first draw 20 frames of 0.25 s. The
 * logo video follows the real clock instead, so waiting for its end needs real sleeping between
 * frames.
 */
#include "game/menus/splash.h"

#include <gtest/gtest.h>

#include "app/video/bink_player.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "game/menus/start_menu.h"
#include "menu_screen.h"
#include "support/video_writer.h"

namespace {

// Seconds of one frame: a power of two, so that the stage times are reached exactly.
constexpr float kDt = 0.25f;

class SplashTest : public MenuScreenTest {
protected:
    void SetUp() override {
        MenuScreenTest::SetUp();
        if (IsSkipped()) return;
        g_Windowed = 0;
        // Any detail but 0 is needed here, because detail 0 finishes the splash on activation
        // without loading the videos.
        g_DetailLevel = 2;
        Picture("Textures/Menu/Splash/Splash.bmp", 0x0000FF);
        Picture("Textures/Menu/Splash/ESRB.bmp", 0x00FF00);
        RwImage* back = RwImageCreate(64, 64, 32);
        ASSERT_NE(back, nullptr);
        ASSERT_NE(RwImageAllocatePixels(back), nullptr);
        ASSERT_NE(RwImageWritePNG(back, WindowsPath(tree.Path("Video/Back.png")).c_str()), nullptr);
        RwImageDestroy(back);
        // Three frames: a logo that is not skipped ends by itself within a tenth of a second.
        for (const char* name : {"Open.bik", "Logo.bik", "Loop.bik"})
            ASSERT_TRUE(WriteTestVideo(
                tree.Path(std::string("Video/") + name), 32, 32, 3, 30,
                [](int f) { return 0x102030u * static_cast<uint32_t>(f + 1); }, false));
    }
    void TearDown() override {
        if (!IsSkipped()) {
            // The stack lets go of its modes before the start menu made by the hand-over is
            // deleted, and the splash frees its media before the base fixture goes.
            stack.Clear();
            splash.Deactivate();
            delete g_StartMenu;
            g_StartMenu = nullptr;
        }
        MenuScreenTest::TearDown();
    }
    // Draws as the manager does: inside the frame buffer's render context.
    void Draw() {
        ASSERT_TRUE(RwRasterPushContext(camera->frameBuffer));
        splash.Render(kDt);
        RwRasterPopContext();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Draw();
    }
    // A key release: the first argument is 1 for keys and 2 for the mouse, and the third is 1 for
    // a press and 2 for a release.
    void Release() { splash.HandleEvent(1, 57, 2, 0, 0); }
    // Renders until the logo video ends by itself (its frames follow the clock).
    void PlayLogoOut() {
        // The loop is bounded so that a video that never ends fails the test instead of hanging
        // it: 200 rounds of 10 ms give about two seconds for a video of a tenth of a second.
        for (int i = 0; i < 200 && !splash.logoDone; ++i) {
            Draw();
            SleepFor(10);
        }
    }
    static void SleepFor(int ms) { Sleep(static_cast<DWORD>(ms)); }

    SPLASH splash{&manager, 0, InteractionMode::FLAG_ACTIVE};
};

TEST_F(SplashTest, TheRatingLastsFiveSecondsWhateverIsPressed) {
    ASSERT_EQ(manager.PushMode(&splash), 1);
    EXPECT_GE(FindLine("Load Splash"), 0);
    ASSERT_NE(splash.logoVideo, nullptr);
    // 19 frames of 0.25 s make 4.75 s, each with a key and a mouse release that must have no
    // effect; the next frame reaches 5.0 s exactly.
    for (int i = 0; i < 19; ++i) {
        Release();
        splash.HandleEvent(2, 1, 2, 0, 0);
        Draw();
    }
    EXPECT_EQ(splash.ratingDone, 0) << "4.75 s in";
    Frames(1);
    EXPECT_EQ(splash.ratingDone, 1) << "5.0 s";
    // The timer now holds the title's four seconds, ready for that stage.
    EXPECT_EQ(splash.stageTimer, 4.0f);
    EXPECT_EQ(splash.musicStarted, 0);
}

TEST_F(SplashTest, AReleaseEndsLogoTitleAndOpeningAndTheMusicStartsOnce) {
    ASSERT_EQ(manager.PushMode(&splash), 1);
    // 20 x 0.25 s brings the splash just past the rating, to the first stage a release can end.
    Frames(20);
    Release();
    EXPECT_EQ(splash.logoDone, 1);
    EXPECT_EQ(splash.musicStarted, 1) << "skipping the logo starts the music at once";
    Frames(1);
    splash.HandleEvent(2, 3, 2, 0, 0);
    EXPECT_EQ(splash.titleDone, 0) << "only mouse buttons 1 and 2 skip";
    splash.HandleEvent(2, 2, 2, 0, 0);
    EXPECT_EQ(splash.titleDone, 1);
    Frames(1);
    splash.HandleEvent(2, 1, 1, 0, 0);
    EXPECT_EQ(splash.done, 0) << "a press is no skip";
    splash.HandleEvent(2, 1, 2, 0, 0);
    EXPECT_EQ(splash.done, 1);
    // Execute hands over to the start menu with its looping video.
    EXPECT_EQ(splash.Update(kDt), 3);
    // The result 3 from Update means that another mode took the splash's place on the stack.
    ASSERT_NE(g_StartMenu, nullptr);
    EXPECT_EQ(manager.TopMode(), g_StartMenu);
    EXPECT_NE(static_cast<STARTMENU*>(g_StartMenu)->loopVideo, nullptr);
    EXPECT_EQ(splash.logoVideo, nullptr) << "the splash freed its media";
    EXPECT_EQ(splash.musicStarted, 1);
}

TEST_F(SplashTest, TheTitleShowsAtMostFourSeconds) {
    ASSERT_EQ(manager.PushMode(&splash), 1);
    Frames(20);
    PlayLogoOut();
    ASSERT_EQ(splash.logoDone, 1) << "the logo video ends by itself";
    EXPECT_EQ(splash.musicStarted, 1);
    // 15 frames are 3.75 s, one short of the title's limit, so the single frame after them ends
    // it.
    Frames(15);
    EXPECT_EQ(splash.titleDone, 0);
    Frames(1);
    EXPECT_EQ(splash.titleDone, 1);
}

TEST_F(SplashTest, DetailZeroGoesStraightToTheMenuWithMusic) {
    g_DetailLevel = 0;
    ASSERT_EQ(manager.PushMode(&splash), 1);
    EXPECT_EQ(splash.done, 1);
    EXPECT_EQ(splash.logoVideo, nullptr);
    EXPECT_EQ(splash.Update(kDt), 3);
    // No stage ran that could have started the music, yet it must be playing by the time the menu
    // takes over.
    EXPECT_EQ(splash.musicStarted, 1);
    ASSERT_NE(g_StartMenu, nullptr);
    EXPECT_EQ(static_cast<STARTMENU*>(g_StartMenu)->loopVideo, nullptr);
}

TEST_F(SplashTest, MissingVideosAreSkippedAndAMissingPictureFailsActivation) {
    struct Case {
        const char* file;
        int activates;
        const char* line;
    } cases[] = {
        {"Video/Open.bik", 1, "SPLASH:OnActivate: Could not load Opener video "},
        {"Video/Logo.bik", 1, "SPLASH:OnActivate: Could not load Logo video "},
        {"Textures/Menu/Splash/ESRB.bmp", 0, "ERROR::SPLASH:OnActivate: Could not load image "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The contents are kept and put back at the end of the round, so each case lacks exactly
        // one file.
        const std::string kept = tree.ReadFile(c.file);
        std::remove(tree.Path(c.file).c_str());
        log.Clear();
        // A separate splash is activated directly, without the manager's stack, so that a refused
        // activation can be read from the return value.
        SPLASH splashing(&manager, 0, InteractionMode::FLAG_ACTIVE);
        EXPECT_EQ(splashing.OnActivate(), c.activates);
        EXPECT_GE(FindLine(c.line), 0);
        if (c.activates) {
            EXPECT_EQ(std::string(c.file) == "Video/Open.bik" ? splashing.openingVideo : splashing.logoVideo, nullptr);
        }
        // This also runs after the failed activation, to free what was loaded before the missing
        // picture was reached.
        splashing.Deactivate();
        tree.WriteFile(c.file, kept);
    }
}

}  // namespace

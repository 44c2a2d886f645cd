#include "app/video/bink_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sound/sound_system.h"
#include "app/ui/screen_fixture.h"
#include "engine/core/rw_image.h"
#include "platform/win32/win32_testing.h"
#include "support/log_capture.h"
#include "support/video_writer.h"

namespace {

// Frame n of the test videos is one flat colour.
uint32_t FrameColour(int frame) {
    static const uint32_t kColours[] = {0xC02010, 0x10C020, 0x2010C0, 0xC0C010};
    return kColours[frame % 4];
}

// The screen, a 1024 x 1024 background "Back.png" in the Video folder, a four-frame video
// at 10 frames a second, and a manual clock that only moves when the test says.
class MoviePlayer : public ScreenTest {
protected:
    bool Prepare(bool videoWithSound = false) {
        if (!Open()) return false;
        tree.MakeDir("Video");
        std::snprintf(manager.videoFolder, sizeof(manager.videoFolder), "%s", WindowsPath(tree.Path("Video")).c_str());
        RwImage* back = RwImageCreate(1024, 1024, 32);
        if (!back || !RwImageAllocatePixels(back)) return false;
        const bool written = RwImageWritePNG(back, (std::string(manager.videoFolder) + "\\Back.png").c_str());
        RwImageDestroy(back);
        video = WindowsPath(tree.Path("Video/Intro.mkv"));
        Win32TestUseManualClock(1'000'000'000ull, 0);
        return written && WriteTestVideo(tree.Path("Video/Intro.mkv"), 64, 48, 4, 10, FrameColour, videoWithSound);
    }
    void TearDown() override {
        player.Close();
        Win32TestSetClock(nullptr);
        ScreenTest::TearDown();
    }
    // One frame drawn to the screen; the colour at a pixel inside the video's picture.
    int Frame(DWORD* colour) {
        if (!Begin()) return -1;
        // As in the game's 2D pass, the camera's raster is the render context.
        RwRasterPushContext(camera->frameBuffer);
        const int result = player.RenderFrame();
        RwRasterPopContext();
        End();
        *colour = At(10, 10) & 0xFFFFFFu;
        return result;
    }

    // Opens the test video without looping.
    int OpenVideo(int32_t withSound) {
        std::vector<char> name(video.begin(), video.end());
        name.push_back('\0');
        return player.Open(name.data(), 0x80000000u, 0, withSound, 1);
    }
    // Draws frames a frame's time apart until the player ends (at most 20 calls); returns
    // the last result and the colours shown, each once.
    int PlayToEnd(std::vector<DWORD>* shown) {
        int result = 1;
        for (int call = 0; call < 20 && result == 1; ++call) {
            DWORD colour = 0;
            result = Frame(&colour);
            if (shown->empty() || shown->back() != colour) shown->push_back(colour);
            Win32TestAdvanceClock(100'000'000ull);  // one frame's time
        }
        return result;
    }

    LogCapture log;
    BinkPlayer player;
    std::string video;
};

TEST_F(MoviePlayer, PlaysEveryFrameIntoTheBackgroundAndEndsAfterTheLast) {
    if (!Prepare()) GTEST_SKIP() << "no window or video encoder here";
    ASSERT_EQ(OpenVideo(0), 1);
    EXPECT_EQ(player.surfaceType, static_cast<int32_t>(5 | 0x80000000u));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Raster Format 32A"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Width 64 Height 48"), lines.end());

    std::vector<DWORD> shown;
    EXPECT_EQ(PlayToEnd(&shown), 0) << "a video that does not loop ends";
    EXPECT_EQ(shown, (std::vector<DWORD>{FrameColour(0), FrameColour(1), FrameColour(2), FrameColour(3)}));
}

// A video with a sound track played silently: with sound off (the game passes the sound
// system's switch), and with sound asked for where no sound system runs. Its sound is
// passed over and every picture still comes on time.
TEST_F(MoviePlayer, AVideoWithSoundPlaysSilentlyWhenSoundIsOffOrMissing) {
    if (!Prepare(true)) GTEST_SKIP() << "no window or video encoder here";
    ASSERT_EQ(g_SoundSystem, nullptr);
    for (int32_t withSound : {0, 1}) {
        SCOPED_TRACE(withSound);
        ASSERT_EQ(OpenVideo(withSound), 1);
        BINKSUMMARY summary = {};
        BinkGetSummary(player.bink, &summary);
        EXPECT_EQ(summary.HasSound, 1u) << "the file carries sound";
        std::vector<DWORD> shown;
        EXPECT_EQ(PlayToEnd(&shown), 0);
        EXPECT_EQ(shown, (std::vector<DWORD>{FrameColour(0), FrameColour(1), FrameColour(2), FrameColour(3)}));
        player.Close();
    }
}

TEST_F(MoviePlayer, ALoopingVideoStartsAgainAndBadInputFailsClosed) {
    if (!Prepare()) GTEST_SKIP() << "no window or video encoder here";
    std::vector<char> name(video.begin(), video.end());
    name.push_back('\0');
    ASSERT_EQ(player.Open(name.data(), 0, 1, 0, 1), 1);
    std::vector<DWORD> shown;
    for (int call = 0; call < 10; ++call) {
        DWORD colour = 0;
        EXPECT_EQ(Frame(&colour), 1) << "a looping video never ends";
        if (shown.empty() || shown.back() != colour) shown.push_back(colour);
        Win32TestAdvanceClock(100'000'000ull);
    }
    ASSERT_GE(shown.size(), 6u);
    EXPECT_EQ(std::vector<DWORD>(shown.begin(), shown.begin() + 6),
              (std::vector<DWORD>{FrameColour(0), FrameColour(1), FrameColour(2), FrameColour(3), FrameColour(0),
                                  FrameColour(1)}))
        << "after its last frame the video starts again";
    player.Close();
    EXPECT_EQ(player.raster, nullptr);

    char missing[] = "C:\\no\\such\\video.bik";
    EXPECT_EQ(player.Open(missing, 0, 0, 0, 1), 0);
    EXPECT_EQ(player.bink, nullptr);
    EXPECT_EQ(player.raster, nullptr) << "a failed open leaves the player closed";
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ERROR::Bink ", 0) == 0; }));
}

}  // namespace

// The loading bar read back from the device: its frame and bar at each percentage, drawn
// inside a frame's 2D pass or straight to the owner's camera between loading steps.
#include "app/ui/loading_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win_main.h"
#include "support/game_stub.h"
#include "support/log_capture.h"
#include "widget_pixels.h"

namespace {

constexpr DWORD kBarRedPixel = 0xFFFF0000u;
constexpr DWORD kBarGreyPixel = 0xFF404040u;

// The MANAGER's black and red brushes; the screen cleared to grey so the black frame shows.
class LoadingBarTest : public WidgetPixelTest {
protected:
    void TearDown() override {
        manager.DestroyBrushes();
        g_AppWindow = savedWindow;
        WidgetPixelTest::TearDown();
    }
    bool OpenWithBrushes() {
        if (!Open()) return false;
        manager.CreateBrushes();
        scene.camera = camera;
        scene.camera2d = camera;
        savedWindow = g_AppWindow;
        g_AppWindow = window;
        return true;
    }
    void ClearToGrey() {
        ASSERT_TRUE(RwCameraBeginUpdate(camera));
        RwRGBA grey = {64, 64, 64, 255};
        RwCameraClear(camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        SetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
        SetState(rwRENDERSTATEZTESTENABLE, 0);
        SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
        End();
    }
    // Red pixels along the middle row of the bar, which lies 60 to 80 pixels above the
    // screen's bottom, from x = screen width / 2 - 200; and whether the rest of the frame
    // is black and the screen around it grey. Edges that fall on a pixel centre may go
    // either way, so one pixel at each edge is not judged.
    int RedWidth(bool* frameIntact) {
        const std::vector<DWORD> p = Pixels();
        const int row = kHeight - 70, left = kWidth / 2 - 200;
        auto at = [&](int x, int y) { return p[(size_t)y * kWidth + x]; };
        int red = 0;
        bool intact = !p.empty();
        for (int x = left + 1; intact && x < left + 399; ++x) {
            const DWORD c = at(x, row);
            if (c == kBarRedPixel && x == left + 1 + red)
                ++red;
            else if (c != kBlack)
                intact = false;
        }
        intact = intact && at(left - 2, row) == kBarGreyPixel && at(left + 401, row) == kBarGreyPixel &&
                 at(left + 200, kHeight - 58) == kBarGreyPixel && at(left + 200, kHeight - 62) != kBarGreyPixel &&
                 at(left + 200, kHeight - 82) == kBarGreyPixel && at(left + 200, kHeight - 78) != kBarGreyPixel;
        *frameIntact = intact;
        return red + 1;  // the first pixel, not judged
    }

    SCENE scene;
    GameStubGuard link;
    HWND savedWindow = nullptr;
};

TEST_F(LoadingBarTest, AdvanceFillsFourPixelsPerPercentUpToTheWholeBar) {
    if (!OpenWithBrushes()) GTEST_SKIP() << "no window or no toolkit";
    LoadingBar bar(&scene);
    ASSERT_EQ(bar.Create(), 1);
    ClearToGrey();
    struct Step {
        int amount, percent, width;
    };
    const Step steps[] = {{30, 30, 120}, {30, 60, 240}, {30, 90, 360}, {30, 100, 400}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.amount);
        EXPECT_EQ(bar.Advance(s.amount), 1);
        EXPECT_EQ(bar.percent, s.percent);
        bool intact = false;
        EXPECT_NEAR(RedWidth(&intact), s.width, 1);
        EXPECT_TRUE(intact);
    }
    bar.Destroy();
    EXPECT_EQ(bar.owner, nullptr);
    EXPECT_EQ(bar.percent, 0);
    EXPECT_EQ(bar.Advance(10), 1);  // nothing left to draw with
    EXPECT_EQ(bar.percent, 0);
}

TEST_F(LoadingBarTest, BeginDrawsOnePercentInsideTheFramePass) {
    if (!OpenWithBrushes()) GTEST_SKIP() << "no window or no toolkit";
    LoadingBar bar(&scene);
    ASSERT_EQ(bar.Create(), 1);
    bar.percent = 50;
    ClearToGrey();
    ASSERT_TRUE(RwCameraBeginUpdate(camera));
    EXPECT_EQ(bar.Begin(), 1);
    End();
    EXPECT_EQ(bar.percent, 1);
    bool intact = false;
    EXPECT_NEAR(RedWidth(&intact), 4, 1);
    EXPECT_TRUE(intact);
}

TEST_F(LoadingBarTest, WithoutOwnerOrCameraNothingIsDrawn) {
    if (!OpenWithBrushes()) GTEST_SKIP() << "no window or no toolkit";
    LoadingBar orphan(nullptr);
    ASSERT_EQ(orphan.Create(), 1);
    ClearToGrey();
    EXPECT_EQ(orphan.Advance(50), 1);
    EXPECT_EQ(orphan.percent, 0);
    LoadingBar uncreated(&scene);
    EXPECT_EQ(uncreated.Begin(), 1);
    EXPECT_EQ(uncreated.percent, 0);
    EXPECT_TRUE(Covers(0, 0, kWidth, kHeight, kBarGreyPixel, true));
    // A scene without a camera: the percentage moves, the failure to show is logged.
    SCENE bare;
    LoadingBar lost(&bare);
    ASSERT_EQ(lost.Create(), 1);
    LogCapture log;
    EXPECT_EQ(lost.Advance(20), 1);
    EXPECT_EQ(lost.percent, 20);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Could not show raster"), std::string::npos);
}

}  // namespace

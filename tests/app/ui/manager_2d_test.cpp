// The MANAGER's 2D layer for a scene: brushes, fonts, text manager and cursor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/input/input_manager.h"
#include "app/ui/cursor.h"
#include "app/ui/screen_fixture.h"
#include "app/ui/text_manager.h"
#include "platform/dinput/dinput_testing.h"
#include "support/game_stub.h"
#include "support/log_capture.h"

namespace {

// Fixture that starts from an open ScreenTest and hands the toolkit back closed, so that Activate
// and Term2D do the whole set-up and take-down themselves.
class Manager2d : public ScreenTest {
protected:
    // The screen, a scene whose 2D camera is the screen's camera, and a white 8 x 8
    // "cursor0.png" in the Textures folder's Cursors folder.
    bool Prepare() {
        if (!Open()) return false;
        manager.DestroyBrushes();  // the layer makes its own brushes and opens the toolkit itself
        Rw2dClose();
        // With open cleared, ScreenTest::TearDown skips its own DestroyBrushes and Rw2dClose,
        // which would otherwise run on a toolkit that was closed here.
        open = false;
        tree.MakeDir("Cursors");
        std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s", tree.win().c_str());
        scene.camera = scene.camera2d = camera;
        RwImage* image = RwImageCreate(8, 8, 32);
        if (!image || !RwImageAllocatePixels(image)) return false;
        // The stride counts bytes per row, padding included, so stride times 8 rows covers the
        // whole picture; 0xFF in each byte makes it white and opaque.
        std::memset(image->cpPixels, 0xFF, static_cast<size_t>(image->stride) * 8);
        const bool written = RwImageWritePNG(image, WindowsPath(tree.Path("Cursors/cursor0.png")).c_str());
        RwImageDestroy(image);
        return written;
    }
    // The layer goes down before the base class destroys the camera that the scene points to. This
    // also runs after a skipped test and after a test that called Term2D itself, so Term2D has to
    // accept having nothing left to take down.
    void TearDown() override {
        manager.Term2D();
        manager.inputManager = nullptr;
        ScreenTest::TearDown();
    }

    GameStubGuard game;
    LogCapture log;
    SCENE scene;
};

TEST_F(Manager2d, ActivateBuildsTheLayerAndActivatingAgainTakesTheFirstDown) {
    if (!Prepare()) GTEST_SKIP() << "no window here";
    ASSERT_EQ(manager.Activate(&scene), 1);
    EXPECT_EQ(manager.active2d, 1);
    ASSERT_NE(manager.textManager, nullptr);
    ASSERT_NE(manager.currentCursor, nullptr);
    EXPECT_EQ(manager.currentCursor->visible, 1);
    for (Rw2dBrush* brush : manager.brushes)
        EXPECT_NE(brush, nullptr);
    // There is no Term2D between the two calls: the second Activate has to take the first layer
    // down itself, which the log order below proves.
    ASSERT_EQ(manager.Activate(&scene), 1);
    const std::vector<std::string> lines = log.Lines();
    std::vector<std::string> layer;
    // Other log lines are dropped so that the comparison covers the order of the layer's steps
    // alone. The scale line is matched by its start, because rfind with position 0 finds the text
    // at the beginning or not at all.
    for (const std::string& line : lines)
        if (line == "2d Init" || line == "Term 2D" || line.rfind("Screen Scale", 0) == 0) layer.push_back(line);
    EXPECT_EQ(layer, (std::vector<std::string>{"Screen Scale X1.00 Y1.00", "2d Init", "Term 2D",
                                               "Screen Scale X1.00 Y1.00", "2d Init"}));
    EXPECT_EQ(manager.Term2D(), 1);
    EXPECT_EQ(manager.active2d, 0);
    EXPECT_EQ(manager.textManager, nullptr);
    EXPECT_EQ(manager.cursor, nullptr);
    EXPECT_EQ(manager.brushes[0], nullptr);
}

TEST_F(Manager2d, AMissingCursorPictureFailsTheLayerWithItsMessage) {
    if (!Prepare()) GTEST_SKIP() << "no window here";
    // Prepare has just written the picture, so removing it here leaves the cursor as the one part
    // that cannot load.
    std::remove(tree.Path("Cursors/cursor0.png").c_str());
    EXPECT_EQ(manager.Activate(&scene), 0);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR::MANAGER:LoadCursor: Could not create Image cursor0"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR::MANAGER:Activate: Could not Load Mouse Cursor 0"),
              lines.end());
    ASSERT_NE(manager.cursor, nullptr) << "the empty cursor stays in its slot";
    EXPECT_EQ(manager.cursor->visible, 0);
}

TEST_F(Manager2d, TheCursorWrapsAtTheScreenEdgesAndIsDrawnAtTheMouse) {
    if (!Prepare()) GTEST_SKIP() << "no window here";
    DInputTestReset();
    auto input = std::make_unique<InputManager>();
    ASSERT_EQ(input->Connect(window), 0);
    ASSERT_EQ(input->CreateDevices(), 0);
    input->SetMouseBounds(kWidth, kHeight);
    manager.inputManager = input.get();
    ASSERT_EQ(manager.Activate(&scene), 1);

    struct Case {
        int32_t x, y, wrappedX, wrappedY;
    };
    // A cursor on an edge lands one pixel inside the opposite edge: x 0 goes to 798 and not to
    // 799, the last column. Landing on 799 would count as an edge again and throw it back at the
    // next update. The last case is away from the edges and stays put.
    const Case cases[] = {
        {0, 300, 798, 300}, {799, 300, 1, 300}, {400, 0, 400, 598}, {400, 599, 400, 1}, {400, 300, 400, 300}};
    manager.SetCursorFlags(1 | 2);
    for (const Case& c : cases) {
        input->SetMousePosition(c.x, c.y);
        EXPECT_EQ(manager.UpdateCursor(), 1);
        int32_t x = -1, y = -1;
        input->GetMousePosition(&x, &y);
        EXPECT_EQ(x, c.wrappedX) << c.x << "," << c.y;
        EXPECT_EQ(y, c.wrappedY) << c.x << "," << c.y;
    }

    manager.SetCursorFlags(0);
    input->SetMousePosition(100, 200);
    // Drawing needs an open camera update, and End reads the pixels back, so UpdateCursor is
    // called between the two here.
    ASSERT_TRUE(Begin());
    EXPECT_EQ(manager.UpdateCursor(), 1);
    End();
    // The mouse is at (100, 200), so this probe lies 4 pixels right and down of it, within reach
    // of the 8 x 8 picture, while (90, 190) lies outside. The mask drops the alpha byte and
    // compares colour alone.
    EXPECT_EQ(At(104, 204) & 0xFFFFFFu, 0xFFFFFFu) << "the picture is drawn at the mouse";
    EXPECT_NE(At(90, 190) & 0xFFFFFFu, 0xFFFFFFu);

    manager.Term2D();
    EXPECT_EQ(manager.UpdateCursor(), 0) << "without a cursor there is nothing to draw";
}

}  // namespace

// Pop-up boxes: where they sit at other screen sizes, and boxes filled and outlined or
// textured, read back from the device.
#include "app/ui/popup.h"

#include <gtest/gtest.h>

#include "app/ui/widget_types.h"
#include "engine/core/rw_texture.h"
#include "screen_fixture.h"

namespace {

// These are the colours that read back as kRedPixel and kYellowPixel, so a probe can be compared
// with the pixel constants directly.
constexpr RwRGBA kRedColour = {255, 0, 0, 255};
constexpr RwRGBA kYellowColour = {255, 255, 0, 255};

using PopupTest = ScreenTest;

// The box is given by its top-left corner with y downwards, while its centre is kept with y
// upwards. For the first case x is 100 + 200 / 2 = 200 and y is 600 - (50 + 100 / 2) = 500. Odd
// sizes keep their half: 801 / 2 = 400.5.
TEST_F(PopupTest, BoxesAreCentredInToolkitSpace) {
    if (!Open()) GTEST_SKIP() << "no window";
    struct Case {
        int screenHeight, x, y, w, h;
        float centreX, centreY;
    } cases[] = {
        {600, 100, 50, 200, 100, 200.0f, 500.0f},
        {768, 100, 50, 200, 100, 200.0f, 668.0f},
        {600, 0, 0, 801, 3, 400.5f, 598.5f},
    };
    for (const Case& c : cases) {
        // The size has to be set before CreateBox, which works out the centre from it. The window
        // itself stays 800 x 600, as nothing is drawn here.
        manager.SetScreenSize(800, c.screenHeight);
        POPUP box(nullptr);
        ASSERT_TRUE(box.CreateBox(c.x, c.y, c.w, c.h, kYellowColour, kRedColour));
        EXPECT_EQ(box.visible, 0);
        EXPECT_FLOAT_EQ(box.centreX, c.centreX);
        EXPECT_FLOAT_EQ(box.centreY, c.centreY);
        EXPECT_EQ(box.GetType(), PopupType());
    }
}

TEST_F(PopupTest, VisibleBoxIsFilledThenOutlined) {
    if (!Open()) GTEST_SKIP() << "no window";
    POPUP box(nullptr);
    ASSERT_TRUE(box.CreateBox(100, 50, 200, 100, kYellowColour, kRedColour));
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(box.Render());  // hidden: nothing
    End();
    EXPECT_EQ(At(200, 100), kBackground);
    box.visible = 1;
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(box.Render());
    End();
    EXPECT_EQ(At(200, 100), kRedPixel);
    // This probe and the next sit just inside two opposite corners, so a fill that is too small or
    // shifted fails at one of them.
    EXPECT_EQ(At(102, 52), kRedPixel);
    EXPECT_EQ(At(297, 147), kRedPixel);
    // A one-pixel outline along the edge lines (x 100 and 300, y 50 and 150), over the
    // fill; nothing beyond.
    struct Probe {
        int x, y;
        DWORD colour;
    } probes[] = {
        {100, 100, kYellowPixel}, {99, 100, kBackground},   {101, 100, kRedPixel},   {300, 100, kYellowPixel},
        {299, 100, kRedPixel},    {301, 100, kBackground},  {200, 50, kYellowPixel}, {200, 49, kBackground},
        {200, 51, kRedPixel},     {200, 150, kYellowPixel}, {200, 151, kBackground}, {200, 149, kRedPixel},
    };
    // Three neighbouring pixels are probed across each side, so a line that is too thick or one
    // pixel off is caught.
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << ", " << p.y;
    // The box is centred at x 200, so a translation that Render left on the matrix stack would
    // show here and shift whatever is drawn next.
    EXPECT_EQ(Rw2dCTMGetTop()->pos.x, 0.0f);
}

TEST_F(PopupTest, ImageBoxShowsItsTextureUpright) {
    if (!Open()) GTEST_SKIP() << "no window";
    // A 2 x 2 picture: red on top, blue below.
    RwImage* image = RwImageCreate(2, 2, 32);
    ASSERT_NE(RwImageAllocatePixels(image), nullptr);
    const RwRGBA texels[4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}};
    // Rows are found through the stride, because a row may take more bytes than its two pixels
    // need.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = texels[y * 2 + x];
    ASSERT_NE(RwImageWritePNG(image, WindowsPath(tree.Path("box.png")).c_str()), nullptr);
    RwImageDestroy(image);

    POPUP box(nullptr);
    // The name has no folder or extension; the picture is found through the image path and the png
    // format that Open set up.
    ASSERT_TRUE(box.CreateImageBox(400, 300, 100, 100, "box"));
    ASSERT_NE(box.texture, nullptr);
    // Under wrapping, filtering at the top edge could mix in blue from the bottom row, and red at
    // the bottom edge.
    EXPECT_EQ(RwTextureGetAddressingU(box.texture), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwTextureGetAddressingV(box.texture), rwTEXTUREADDRESSCLAMP);
    box.visible = 1;
    ASSERT_TRUE(Begin());
    box.Render();
    End();
    // The box covers y 300 to 400, so the probes lie 5 pixels inside its top, 5 inside its bottom
    // and 5 below it. A flipped picture would swap the first two.
    EXPECT_EQ(At(450, 305), kRedPixel);
    EXPECT_EQ(At(450, 395), kBluePixel);
    EXPECT_EQ(At(450, 405), kBackground);

    // A missing texture keeps nothing and leaves the box undrawable.
    POPUP missing(nullptr);
    EXPECT_FALSE(missing.CreateImageBox(400, 300, 100, 100, "absent"));
    EXPECT_EQ(missing.path, nullptr);
    EXPECT_EQ(missing.brush, nullptr);
    EXPECT_EQ(missing.texture, nullptr);
    // Made visible on purpose, so that it is the missing parts and not the hidden state that keep
    // the box off the screen. Render still reports success.
    missing.visible = 1;
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(missing.Render());
    End();
    EXPECT_EQ(At(450, 350), kBackground);
}

}  // namespace

// Widget drawing read back from the device: screen pictures (upright, scaled, sliding),
// the cursor's picture, and picture buttons in each of their states.
#include <gtest/gtest.h>

#include <memory>

#include "app/ui/button.h"
#include "app/ui/cursor.h"
#include "app/ui/image_2d.h"
#include "app/ui/t_slider.h"
#include "engine/core/rw_texture.h"
#include "widget_pixels.h"

namespace {

// None of these is black, the colour Begin clears to, so a probe can't mistake untouched screen
// for a drawn picture.
const RwRGBA kRedRgba = {255, 0, 0, 255};
const RwRGBA kGreenRgba = {0, 255, 0, 255};
const RwRGBA kBlueRgba = {0, 0, 255, 255};
const RwRGBA kWhiteRgba = {255, 255, 255, 255};

using ImageDraw = WidgetPixelTest;

TEST_F(ImageDraw, PictureHangsUprightBelowAndRightOfItsPoint) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("halves", 16, 12, kRedRgba, kBlueRgba));
    Image2D* image = CreateImage2D("halves");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 12);
    // Without clamping, filtering at the edges would wrap round and blend the red top row with the
    // blue bottom one.
    EXPECT_EQ(RwTextureGetAddressingU(image->texture), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwTextureGetAddressingV(image->texture), rwTEXTUREADDRESSCLAMP);
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(DrawImage2D(image, 10, 8));
    End();
    // Rows 8 to 13 red (the picture's top), 14 to 19 blue; nothing left of x 10 or above y 8.
    EXPECT_EQ(Pixel(12, 9), Argb(kRedRgba));
    EXPECT_EQ(Pixel(24, 12), Argb(kRedRgba));
    EXPECT_EQ(Pixel(12, 16), Argb(kBlueRgba));
    EXPECT_EQ(Pixel(24, 18), Argb(kBlueRgba));
    // The four probes are the first pixels past each side: 10 - 1, 8 - 1, 10 + 16 and 8 + 12.
    EXPECT_EQ(Pixel(9, 12), kBlack);
    EXPECT_EQ(Pixel(12, 7), kBlack);
    EXPECT_EQ(Pixel(26, 12), kBlack);
    EXPECT_EQ(Pixel(12, 20), kBlack);
    DestroyImage2D(image);
}

TEST_F(ImageDraw, PictureSizeFollowsTheScreenScale) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("small", 8, 6, kGreenRgba));
    manager.screenScaleX = 2.0f;
    manager.screenScaleY = 1.5f;
    Image2D* image = CreateImage2D("small");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8);  // the raster's own size
    ASSERT_TRUE(Begin());
    DrawImage2D(image, 4, 4);
    End();
    // Only the size is scaled, 8 * 2 = 16 by 6 * 1.5 = 9; the position stays at (4, 4).
    EXPECT_TRUE(Covers(4, 4, 16, 9, Argb(kGreenRgba)));
    DestroyImage2D(image);
}

TEST_F(ImageDraw, SlidingPictureIsDrawnAtItsCurrentWholePixel) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("slide", 8, 8, kWhiteRgba));
    Image2D* image = CreateImage2D("slide");
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(StartImage2DMove(image, {0.0f, 0.0f}, {40.0f, 30.0f}, 1.0f, 0.0f));
    ASSERT_TRUE(UpdateImage2D(image, 0.49f));  // 0.49 of the way: (19.6, 14.7)
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(RenderImage2D(image));
    End();
    // The position is cut down to whole pixels. Rounding would put the picture at (20, 15), and
    // the probe just right of the expected rectangle, at x 27, would then find white instead of
    // black.
    EXPECT_TRUE(Covers(19, 14, 8, 8, Argb(kWhiteRgba)));
    DestroyImage2D(image);
}

TEST_F(ImageDraw, MissingPicturesAndPartsDrawNothing) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    EXPECT_EQ(CreateImage2D("absent"), nullptr);
    EXPECT_EQ(CreateImage2D(nullptr), nullptr);
    EXPECT_FALSE(DrawImage2D(nullptr, 0, 0));
    EXPECT_FALSE(RenderImage2D(nullptr));
    DestroyImage2D(nullptr);
    ASSERT_TRUE(Picture("part", 8, 8, kWhiteRgba));
    Image2D* image = CreateImage2D("part");
    ASSERT_NE(image, nullptr);
    // Kept aside because the picture's own pointer is cleared next. It is put back before
    // DestroyImage2D, so that the picture is whole again when it is released.
    Rw2dPath* path = image->path;
    image->path = nullptr;
    ASSERT_TRUE(Begin());
    EXPECT_FALSE(DrawImage2D(image, 0, 0));
    End();
    EXPECT_TRUE(Covers(0, 0, 8, 8, kBlack));
    image->path = path;
    DestroyImage2D(image);
}

TEST_F(ImageDraw, CursorDrawsItsPictureAndReleasesIt) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("cursor0", 4, 6, kWhiteRgba));
    // Held by pointer so that the test can destroy the cursor at a chosen moment and look at the
    // texture afterwards.
    auto cursor = std::make_unique<Cursor>();
    EXPECT_EQ(cursor->visible, 0);
    EXPECT_EQ(cursor->image, nullptr);
    cursor->image = CreateImage2D("cursor0");
    ASSERT_NE(cursor->image, nullptr);
    RwTexture* texture = cursor->image->texture;
    // The test's own reference keeps the texture alive after the cursor has gone, so its count can
    // still be read. It must be taken before refs is noted, and is given back by the
    // RwTextureDestroy at the end.
    RwTextureAddRef(texture);
    const RwInt32 refs = RwTextureGetRefCount(texture);
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(DrawImage2D(cursor->image, 30, 20));
    End();
    EXPECT_TRUE(Covers(30, 20, 4, 6, Argb(kWhiteRgba)));
    // The picture holds the texture once itself and once through its brush.
    cursor.reset();
    EXPECT_EQ(RwTextureGetRefCount(texture), refs - 2);
    RwTextureDestroy(texture);
}

using ButtonDraw = WidgetPixelTest;

TEST_F(ButtonDraw, EachStateDrawsItsPicture) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("pressed", 20, 10, kRedRgba));
    ASSERT_TRUE(Picture("lit", 20, 10, kGreenRgba));
    ASSERT_TRUE(Picture("normal", 20, 10, kBlueRgba));
    struct Case {
        const char* what;
        const char* pressedName;
        // A plain function pointer is enough, since the lambdas capture nothing; each puts a fresh
        // button into the state to be drawn.
        void (*drive)(Button&);
        DWORD colour;
    };
    const Case cases[] = {
        {"normal", "pressed", [](Button&) {}, Argb(kBlueRgba)},
        {"hover", "pressed", [](Button& b) { b.OnMouseMove(15, 15); }, Argb(kGreenRgba)},
        {"highlight", "pressed", [](Button& b) { b.SetHighlight(3, true); }, Argb(kGreenRgba)},
        {"armed", "pressed",
         [](Button& b) {
             b.OnMouseMove(15, 15);
             b.OnMouseButton(1, 1, 15, 15);
         },
         Argb(kRedRgba)},
        {"armed by a key", "pressed", [](Button& b) { b.Press(3, 1); }, Argb(kRedRgba)},
        {"dragged out", "pressed",
         [](Button& b) {
             // The button covers (10, 10) to (30, 20), so (50, 40) is well outside it and the
             // normal picture comes back.
             b.OnMouseButton(1, 1, 15, 15);
             b.OnMouseMove(50, 40);
             b.OnMouseButton(1, 3, 50, 40);
         },
         Argb(kBlueRgba)},
        {"disabled, hidden", "pressed", [](Button& b) { b.SetEnabled(3, false); }, kBlack},
        {"disabled, shown", "pressed",
         [](Button& b) {
             // Disabling alone hides the button. Once showing is also turned on it uses the
             // pressed picture, or the normal one when no pressed picture was named, as in the
             // last case.
             b.SetEnabled(3, false);
             b.SetShowDisabled(3, true);
         },
         Argb(kRedRgba)},
        {"disabled, shown, no pressed picture", nullptr,
         [](Button& b) {
             b.SetEnabled(3, false);
             b.SetShowDisabled(3, true);
         },
         Argb(kBlueRgba)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case so that no state carries over. Start and end are both (10, 10)
        // with no slide time, so the picture is in place without an Update.
        Button button(3, 0, 1, 10, 10, 10, 10, 20, 10, c.pressedName, "lit", "normal", nullptr, nullptr, nullptr, 0.0f,
                      0.0f);
        c.drive(button);
        ASSERT_TRUE(Begin());
        button.Render();
        End();
        EXPECT_TRUE(Covers(10, 10, 20, 10, c.colour));
    }
}

TEST_F(ButtonDraw, PicturesSlideInFromTheStart) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("normal", 10, 10, kBlueRgba));
    Button button(1, 0, 1, 0, 38, 40, 18, 10, 10, nullptr, nullptr, "normal", nullptr, nullptr, nullptr, 0.4f, 0.1f);
    ASSERT_NE(button.normalImage, nullptr);
    struct Step {
        float dt;
        int x, y;
    };
    // The delay holds the picture at the start; then a quarter of the slide per 0.1 s.
    const Step steps[] = {{0.1f, 0, 38}, {0.1f, 10, 33}, {0.2f, 30, 23}, {0.1f, 40, 18}, {0.1f, 40, 18}};
    // The steps add up on one button. After 0.2 s a quarter of the 0.4 s slide is done: x is 40 /
    // 4 = 10 and y is 38 - 20 / 4 = 33. The last step runs past the end and the picture must stay
    // at (40, 18).
    for (const Step& s : steps) {
        button.Update(s.dt);
        ASSERT_TRUE(Begin());
        button.Render();
        End();
        EXPECT_TRUE(Covers(s.x, s.y, 10, 10, Argb(kBlueRgba))) << "at (" << s.x << ", " << s.y << ")";
    }
}

}  // namespace

namespace {

using SliderDraw = WidgetPixelTest;

TEST_F(SliderDraw, KnobStandsOnTheTrackAtTheValue) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Picture("track", 216, 8, {128, 128, 128, 255}));
    ASSERT_TRUE(Picture("knob", 16, 16, kWhiteRgba));
    // The same two pictures serve every slider below, so they must outlast each of them in the
    // loop; the test destroys them itself at the end.
    Image2D* track = CreateImage2D("track");
    Image2D* knob = CreateImage2D("knob");
    ASSERT_TRUE(track && knob);
    const DWORD grey = 0xFF808080u;
    struct Case {
        float value;
        int knobX;
    };
    // The knob's centre sits value / range of the 216-pixel track from its start at x 20.
    const Case cases[] = {{0.5f, 120}, {0.0f, 12}, {1.0f, 228}, {0.25f, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TSlider slider(1, 0, 1, nullptr, 20, 30, c.value, 0.0f, 1.0f, nullptr, track, knob, nullptr, nullptr, nullptr,
                       0.0f);
        // For 0.25 this is 20 + 54 - 8 = 66: the track's start, a quarter of 216, less half the
        // knob's width. At 0 the knob therefore hangs 8 pixels out to the left of the track.
        EXPECT_EQ(slider.knobX, c.knobX);
        // The track ends at 30 + 8 = 38, and the knob is 16 high.
        EXPECT_EQ(slider.knobY, 22);  // its bottom on the track's bottom
        ASSERT_TRUE(Begin());
        slider.Render();
        End();
        // Only the inside is checked, because the probes beside the knob would be at y 30, where
        // the grey track may show instead of black.
        EXPECT_TRUE(Covers(c.knobX, 22, 16, 16, Argb(kWhiteRgba), true));
        EXPECT_EQ(Pixel(c.knobX + 8, 21), kBlack);
        // With the knob at 228 its right edge is past 200, so the probe moves to x 30; for the
        // other values x 200 is clear of it.
        const int trackX = c.knobX + 16 < 200 ? 200 : 30;  // a piece of track away from the knob
        EXPECT_EQ(Pixel(trackX, 34), grey);
        // The track's first column shows the knob only at value 0, when the knob covers x 12 to
        // 27. The column before it is black unless the knob hangs over it.
        EXPECT_EQ(Pixel(20, 34), c.knobX <= 20 ? Argb(kWhiteRgba) : grey);
        EXPECT_EQ(Pixel(19, 34), c.knobX < 19 ? Argb(kWhiteRgba) : kBlack);
        EXPECT_EQ(Pixel(trackX, 28), kBlack);  // above the track, beside the knob
    }
    // A disabled slider draws nothing.
    TSlider off(1, 0, 0, nullptr, 20, 30, 0.5f, 0.0f, 1.0f, nullptr, track, knob, nullptr, nullptr, nullptr, 0.0f);
    ASSERT_TRUE(Begin());
    off.Render();
    End();
    // This rectangle spans the track's full width and the rows of both pictures, 22 to 37, so
    // either of them being drawn would show.
    EXPECT_TRUE(Covers(20, 22, 216, 16, kBlack));
    DestroyImage2D(track);
    DestroyImage2D(knob);
}

}  // namespace

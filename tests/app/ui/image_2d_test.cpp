#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ui/image_2d.h"

namespace {

// A picture whose parts are stand-ins: the slide only checks that they are there. The
// stand-ins are cleared before the picture is freed.
struct SlideImage {
    int stand;
    Image2D* image;

    SlideImage() : stand(0), image(static_cast<Image2D*>(std::calloc(1, sizeof(Image2D)))) {
        image->raster = reinterpret_cast<RwRaster*>(&stand);
        image->texture = reinterpret_cast<RwTexture*>(&stand);
        image->brush = reinterpret_cast<Rw2dBrush*>(&stand);
        image->path = reinterpret_cast<Rw2dPath*>(&stand);
    }
    ~SlideImage() {
        image->texture = nullptr;
        image->brush = nullptr;
        image->path = nullptr;
        DestroyImage2D(image);
    }
};

TEST(Image2D, SlideWaitsForTheDelayThenMovesLinearlyAndStops) {
    SlideImage slide;
    Image2D* image = slide.image;
    ASSERT_TRUE(StartImage2DMove(image, {0.0f, 600.0f}, {100.0f, 100.0f}, 0.5f, 0.2f));
    EXPECT_FLOAT_EQ(image->current.x, 0.0f);
    EXPECT_FLOAT_EQ(image->current.y, 600.0f);

    struct Step {
        float x, y;
        int moving, arrived;
    };
    // Positions after each update of 0.1 s.
    const Step steps[] = {
        {0.0f, 600.0f, 1, 0},    // 0.1 s: delaying
        {0.0f, 600.0f, 1, 0},    // 0.2 s: the delay ends, nothing moves yet
        {20.0f, 500.0f, 1, 0},   // 0.3 s: a fifth of the way
        {40.0f, 400.0f, 1, 0},   //
        {60.0f, 300.0f, 1, 0},   //
        {80.0f, 200.0f, 1, 0},   //
        {100.0f, 100.0f, 1, 0},  // 0.7 s: at the end
        {100.0f, 100.0f, 0, 1},  // the slide is over
        {100.0f, 100.0f, 0, 0},  // arrived lasts one update
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        ASSERT_TRUE(UpdateImage2D(image, 0.1f));
        EXPECT_NEAR(image->current.x, steps[i].x, 0.01f) << "update " << i + 1;
        EXPECT_NEAR(image->current.y, steps[i].y, 0.01f) << "update " << i + 1;
        EXPECT_EQ(image->moving, steps[i].moving) << "update " << i + 1;
        EXPECT_EQ(image->arrived, steps[i].arrived) << "update " << i + 1;
    }
}

TEST(Image2D, ZeroDurationSlideArrivesAtOnce) {
    SlideImage slide;
    ASSERT_TRUE(StartImage2DMove(slide.image, {0.0f, 0.0f}, {50.0f, 60.0f}, 0.0f, 0.0f));
    ASSERT_TRUE(UpdateImage2D(slide.image, 0.0f));
    EXPECT_EQ(slide.image->current.x, 50.0f);
    EXPECT_EQ(slide.image->current.y, 60.0f);
    EXPECT_EQ(slide.image->arrived, 1);
}

TEST(Image2D, PictureMissingAPartNeitherMovesNorDraws) {
    SlideImage slide;
    slide.image->brush = nullptr;
    EXPECT_FALSE(StartImage2DMove(slide.image, {0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f, 0.0f));
    EXPECT_FALSE(UpdateImage2D(slide.image, 0.1f));
    EXPECT_FALSE(RenderImage2D(slide.image));
    EXPECT_EQ(slide.image->moving, 0);
    EXPECT_FALSE(UpdateImage2D(nullptr, 0.1f));
    DestroyImage2D(nullptr);
}

}  // namespace

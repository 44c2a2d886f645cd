/*
 * Checks the full-screen fades: how their alpha follows a timer, and the quad that draws them.
 * StartFade sets type, colour and timer, UpdateFade advances them, and FadeAlpha and BuildFadeQuad
 * read the result. All of it lives in the fixture's cam_, which carries over from one StartFade to
 * the next within a test. Drawing itself needs a frame buffer, so the tests examine the built
 * vertices instead.
 */
#include "camera_fixture.h"
#include "engine/d3d9/d3d9_im2d.h"

namespace {

using CamFadeTest = CameraTest;

TEST_F(CamFadeTest, FadesFollowTheirTimer) {
    // type, duration, auto reset, then (step, expected alpha, expected type) in turn.
    struct Step {
        float dt;
        int alpha;
        int type;
    };
    struct Case {
        int type;
        float duration;
        int autoReset;
        std::vector<Step> steps;
    };
    // Alpha is the elapsed or remaining share of 255, rounded down: 0.5 s of 1 s gives 127, and
    // 0.25 s gives 63. The green tint stays at 25. With auto reset the type returns to 0 in the
    // update that passes the end; without it the final alpha stays.
    const Case cases[] = {
        {FADE_OUT_TO_BLACK, 1.0f, 0, {{0.0f, 0, 2}, {0.5f, 127, 2}, {0.6f, 255, 2}, {5.0f, 255, 2}}},
        {FADE_IN_FROM_BLACK, 2.0f, 1, {{0.0f, 255, 1}, {1.0f, 127, 1}, {1.1f, 0, 0}}},
        {FADE_IN_FROM_BLACK, 2.0f, 0, {{2.5f, 0, 1}}},
        {FADE_DAMAGE_FLASH, 1.0f, 0, {{0.0f, 255, 3}, {0.5f, 127, 3}, {0.5f, 0, 3}}},
        {FADE_GREEN_TINT, 3.0f, 0, {{0.0f, 25, 4}, {10.0f, 25, 4}}},
        {FADE_GREEN_TINT, 3.0f, 1, {{2.9f, 25, 4}, {0.2f, 0, 0}}},
        {FADE_OUT_TO_WHITE, 1.0f, 0, {{0.25f, 63, 5}, {0.5f, 191, 5}}},
        {FADE_IN_FROM_WHITE, 0.5f, 1, {{0.25f, 127, 6}, {0.5f, 0, 0}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(cam_.StartFade(c.type, c.duration, c.autoReset), 1);
        // Steps add up within a case, so each expected alpha belongs to the sum of the times so
        // far.
        for (const Step& s : c.steps) {
            cam_.UpdateFade(s.dt);
            EXPECT_EQ(cam_.FadeAlpha(), s.alpha) << "type " << c.type << " after " << s.dt;
            EXPECT_EQ(cam_.fadeType, s.type) << "type " << c.type;
        }
    }
    EXPECT_EQ(cam_.ResetFade(), 1);
    EXPECT_EQ(cam_.fadeType, FADE_NONE);
    EXPECT_EQ(cam_.FadeAlpha(), 0);
}

TEST_F(CamFadeTest, UnknownTypesStartNothingAndANewFadeReplacesTheOld) {
    ASSERT_EQ(cam_.StartFade(FADE_GREEN_TINT, 3.0f, 0), 1);
    // An unknown type is refused, but it still ends the fade that was running.
    EXPECT_EQ(cam_.StartFade(7, 1.0f, 0), 0);
    EXPECT_EQ(cam_.fadeType, FADE_NONE);
    EXPECT_EQ(cam_.StartFade(0, 1.0f, 0), 0);

    ASSERT_EQ(cam_.StartFade(FADE_OUT_TO_BLACK, 1.0f, 1), 1);
    cam_.UpdateFade(0.5f);
    ASSERT_EQ(cam_.StartFade(FADE_OUT_TO_WHITE, 2.0f, 0), 1);
    EXPECT_EQ(cam_.fadeType, FADE_OUT_TO_WHITE);
    EXPECT_EQ(cam_.fadeAutoReset, 0);
    EXPECT_FLOAT_EQ(cam_.timer, 2.0f);
    // The new fade starts from its own beginning, although the old one was halfway to black.
    EXPECT_EQ(cam_.FadeAlpha(), 0);
    EXPECT_EQ(cam_.fadeColour[0], 255);
}

TEST_F(CamFadeTest, QuadCoversTheScreenAndTheFlashShowsTheTextureCentre) {
    RwIm2DVertex quad[4];
    // With no fade active there is nothing to build, and the answer is 0.
    EXPECT_EQ(cam_.BuildFadeQuad(quad, 800.0f, 600.0f, 0.0f, 1.0f), 0);

    ASSERT_EQ(cam_.StartFade(FADE_DAMAGE_FLASH, 1.0f, 0), 1);
    ASSERT_EQ(cam_.BuildFadeQuad(quad, 800.0f, 600.0f, 0.25f, 2.0f), 1);
    // The quad starts one pixel outside the top left corner, so no edge of the picture shows.
    EXPECT_FLOAT_EQ(quad[0].x, -1.0f);
    EXPECT_FLOAT_EQ(quad[0].y, -1.0f);
    EXPECT_FLOAT_EQ(quad[3].x, 800.0f);
    EXPECT_FLOAT_EQ(quad[3].y, 600.0f);
    EXPECT_FLOAT_EQ(quad[1].z, 0.25f);
    EXPECT_FLOAT_EQ(quad[1].recipW, 2.0f);
    EXPECT_EQ(quad[2].colour, 0xFFFF0000u);
    // With a full second left all four corners share one texture point, so the centre fills the
    // screen.
    for (const RwIm2DVertex& v : quad) {
        EXPECT_FLOAT_EQ(v.u, 0.5f);
        EXPECT_FLOAT_EQ(v.v, 0.5f);
    }

    ASSERT_EQ(cam_.StartFade(FADE_DAMAGE_FLASH, 0.5f, 0), 1);
    ASSERT_EQ(cam_.BuildFadeQuad(quad, 800.0f, 600.0f, 0.0f, 1.0f), 1);
    // With half a second left the corners lie 1.25 either side of the centre at 0.5, giving -0.75
    // and 1.75, and the alpha is down to 127.
    EXPECT_FLOAT_EQ(quad[0].u, -0.75f);
    EXPECT_FLOAT_EQ(quad[0].v, -0.75f);
    EXPECT_FLOAT_EQ(quad[3].u, 1.75f);
    EXPECT_FLOAT_EQ(quad[3].v, 1.75f);
    EXPECT_EQ(quad[0].colour >> 24, 127u);

    ASSERT_EQ(cam_.StartFade(FADE_GREEN_TINT, 1.0f, 0), 1);
    ASSERT_EQ(cam_.BuildFadeQuad(quad, 800.0f, 600.0f, 0.0f, 1.0f), 1);
    // The top byte 0x19 is 25, the constant alpha of the tint; the rest is pure green.
    EXPECT_EQ(quad[1].colour, 0x1900FF00u);
    EXPECT_FLOAT_EQ(quad[3].u, 1.0f);
    // Without a frame buffer there is nothing to draw on.
    EXPECT_EQ(cam_.RenderFade(), 0);
}

TEST_F(CamFadeTest, MissingDeathTextureIsLogged) {
    EXPECT_EQ(cam_.LoadDeathTexture(ParticlesFolder().c_str()), 0);
    EXPECT_TRUE(LogHas("Death texture not loaded"));
    EXPECT_EQ(cam_.deathTexture, nullptr);
    EXPECT_EQ(cam_.deathRaster, nullptr);
    // Freeing succeeds even though no texture was loaded.
    EXPECT_EQ(cam_.FreeTextures(), 1);
}

}  // namespace

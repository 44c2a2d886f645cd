/*
 * Checks where the sign for an aimed grenade is laid, in which frames it is drawn, and what a
 * release leaves behind. Spawn1 does both jobs: with a direction it lays the live sign for the
 * coming frame, and with a null direction it leaves an imprint with a life of its own. Render
 * draws the live sign and the imprints, while Update ages the imprints and drops the expired ones.
 * The fixture supplies a collision world with a step in the ground at z = 1.
 */
#include "game/effects/grenade_reticle_effect.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "effect_systems_fixture.h"
#include "support/fire_flare_models.h"

namespace {

class GrenadeReticleTest : public EffectsTest {
protected:
    // Ground at 0 for z below 1 and a ledge down to -10 beyond it.
    void SetUp() override {
        EffectsTest::SetUp();
        std::vector<std::array<RwV3d, 3>> triangles;
        AddFloorSquare(&triangles, 0.0f, -20.0f, 20.0f, -20.0f, 1.0f);
        AddFloorSquare(&triangles, -10.0f, -20.0f, 20.0f, 1.0f, 20.0f);
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(scene_.world, nullptr);
        // The picture has to be on disk before the effect is built, since the constructor is what
        // fills reticleRaster.
        ASSERT_TRUE(WriteGrenadeReticleImage(Textures()));
        reticle_ = std::make_unique<GrenadeReticleEffect>(&scene_);
        ASSERT_NE(reticle_->reticleRaster, nullptr);
    }
    // Lays the live sign. Spawn1 writes the height it settles on back into p, so callers pass a
    // copy when they need the old point, while lift goes in through a local and is not handed
    // back.
    int Aim(RwV3d* p, RwV3d d, float lift) {
        float l = lift;
        return reticle_->Spawn1(&d, p, &kRed, 0.0f, 0, &l);
    }
    // Renders once and reads the number of quads from the log: "transform 8 1" means 8 vertices,
    // or 2 quads. substr(10) skips the word and its space, and stoi stops at the next space.
    // Rendering uses up the live sign, so a second call can give another answer.
    int DrawnQuads() {
        EffectDrawCalls().clear();
        reticle_->Render();
        int quads = 0;
        for (const std::string& call : EffectDrawCalls())
            if (call.rfind("transform ", 0) == 0) quads += std::stoi(call.substr(10)) / 4;
        return quads;
    }
    static constexpr RwRGBA kRed = {255, 0, 0, 255};
    std::unique_ptr<GrenadeReticleEffect> reticle_;
};

TEST_F(GrenadeReticleTest, TheSignLiesOnTheGroundAndItsFarEdgeRisesOverLowerGround) {
    // Half the side of the sign, which is therefore 3 units wide and deep.
    const float s = 1.5f;
    const float slope = 0.6f;  // d = (0, 0.6, 0.8)
    // Each sign lies 0.1 above the ground. Lifted on flat ground, the far edge is at 0.1 + 1.5 x 1
    // = 1.6. In the ledge case the near edge is at z = -1.2 and the far edge at -1.2 + 3 x 0.8 =
    // 1.2, past the step, so its height comes from the aim: 0.1 + 3 x 0.6 + 1.5 x 0.5 = 2.65. In
    // the last case the ground lies 10 below the aim point and no sign is laid.
    const struct {
        const char* what;
        RwV3d p;
        RwV3d d;
        float lift;
        bool placed;
        float nearY, farY, farZ;
    } cases[] = {
        {"flat ground", {0.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, true, 0.1f, 0.1f, -4.5f},
        {"flat ground, lifted far edge", {0.0f, 0.0f, -6.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, true, 0.1f, 0.1f + s, -4.5f},
        {"far edge over the ledge",
         {0.0f, 0.0f, 0.0f},
         {0.0f, slope, 0.8f},
         0.5f,
         true,
         0.1f,
         0.1f + 2.0f * s * slope + s * 0.5f,
         -1.2f + 2.0f * s * 0.8f},
        {"over a drop deeper than 7.5", {0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}, 0.0f, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RwV3d p = c.p;
        EXPECT_EQ(Aim(&p, c.d, c.lift), 1);
        EXPECT_EQ(reticle_->placed, c.placed ? 1 : 0) << c.what;
        if (!c.placed) {
            // Nothing laid: the aim point keeps its raised height.
            EXPECT_FLOAT_EQ(p.y, 7.5f) << c.what;
            EXPECT_EQ(DrawnQuads(), 0) << c.what;
            continue;
        }
        EXPECT_NEAR(p.y, 0.0f, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ(p.z, c.p.z) << c.what;
        const RwV3d* corner = reticle_->reticle.corners;
        // Corners 2 and 3 are the near edge; 0 and 1 are the far edge.
        for (int k : {2, 3})
            EXPECT_NEAR(corner[k].y, c.nearY, 1e-4f) << c.what << " corner " << k;
        for (int k : {0, 1}) {
            EXPECT_NEAR(corner[k].y, c.farY, 1e-4f) << c.what << " corner " << k;
            EXPECT_NEAR(corner[k].z, c.farZ, 1e-4f) << c.what << " corner " << k;
        }
        EXPECT_NEAR(std::fabs(corner[0].x - corner[1].x), 2.0f * s, 1e-4f) << c.what;
        EXPECT_EQ(reticle_->reticle.red, 255);
    }
}

TEST_F(GrenadeReticleTest, TheLiveSignShowsOnlyInFramesItWasLaidAndAReleaseLeavesAWhiteSign) {
    RwV3d p = {0.0f, 0.0f, -6.0f};
    ASSERT_EQ(Aim(&p, {0.0f, 0.0f, 1.0f}, 0.2f), 1);
    EXPECT_EQ(DrawnQuads(), 1);
    // Nobody has aimed since the last render, so the live sign is not drawn again.
    EXPECT_EQ(DrawnQuads(), 0);

    float life = 3.0f;
    // Without a direction the last argument is a life in seconds, not a lift. The colour passed is
    // red, yet the sign comes out white.
    ASSERT_EQ(reticle_->Spawn1(nullptr, &p, &kRed, 0.0f, 0, &life), 1);
    life = 100.0f;  // the thrower's float changes (or goes): the sign keeps its 3 s
    ASSERT_EQ(reticle_->imprints.count, 1);
    const SurfaceImprint* sign = reticle_->imprints.data[0];
    EXPECT_EQ(sign->red, 255);
    EXPECT_EQ(sign->green, 255);
    EXPECT_EQ(sign->alpha, 255);
    EXPECT_EQ(sign->sizeRef, nullptr);
    EXPECT_NEAR(sign->corners[2].y, 0.1f, 1e-4f);
    EXPECT_EQ(DrawnQuads(), 1);
    EXPECT_EQ(reticle_->Update(2.9f), 1);
    EXPECT_EQ(reticle_->imprints.count, 1);
    // Aiming again: the live sign and the left one in the same frame.
    Aim(&p, {0.0f, 0.0f, 1.0f}, 0.2f);
    EXPECT_EQ(DrawnQuads(), 2);
    // The sign's age is now 2.9 + 0.2 = 3.1, past its 3 seconds. The next Update has no imprint
    // left and returns 0.
    reticle_->Update(0.2f);
    EXPECT_EQ(reticle_->imprints.count, 0);
    EXPECT_EQ(reticle_->Update(0.1f), 0);
    // A life that is no number leaves no sign.
    life = std::nanf("");
    reticle_->Spawn1(nullptr, &p, &kRed, 0.0f, 0, &life);
    EXPECT_EQ(reticle_->imprints.count, 0);
}

TEST_F(GrenadeReticleTest, WithoutItsPictureTheSignIsLaidButNotDrawn) {
    std::filesystem::remove(Textures() + "/particles/grenadereticle.png");
    // The old effect is destroyed before the new one is built, so the two never exist side by
    // side, and the new constructor finds no picture.
    reticle_.reset();
    reticle_ = std::make_unique<GrenadeReticleEffect>(&scene_);
    EXPECT_EQ(reticle_->reticleRaster, nullptr);
    EXPECT_FLOAT_EQ(reticle_->size, 1.5f);
    RwV3d p = {0.0f, 0.0f, -6.0f};
    Aim(&p, {0.0f, 0.0f, 1.0f}, 0.0f);
    EXPECT_EQ(DrawnQuads(), 0);
    float life = 1.0f;
    reticle_->Spawn1(nullptr, &p, &kRed, 0.0f, 0, &life);
    // The imprint needs the same raster, so it is not drawn either.
    EXPECT_EQ(DrawnQuads(), 0);

    // A garbled picture loads as missing.
    std::ofstream(Textures() + "/particles/grenadereticle.png") << "not a picture";
    reticle_.reset();
    reticle_ = std::make_unique<GrenadeReticleEffect>(&scene_);
    EXPECT_EQ(reticle_->reticleRaster, nullptr);
}

}  // namespace

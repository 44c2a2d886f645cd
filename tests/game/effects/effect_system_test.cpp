/*
 * Checks the part that effect systems share: creating particles, ageing and removing them, filling
 * the quad buffers and rendering them, along with the helpers for random values, billboards,
 * ground probes and atomic lookup. Particles are added first, then Update drops the dead, sizes
 * the buffers and sets alpha and texture coordinates, and Render writes positions and colours and
 * draws. Several tests depend on that order, since Update overwrites some fields a test may set
 * and can replace the buffers.
 */
#include "game/effects/effect_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects_fixture.h"

namespace {

// A system whose update is the shared one, as the concrete systems' are.
class StandardSystem : public EffectSystem {
public:
    using EffectSystem::EffectSystem;
    int Update(float dt) override { return StandardUpdate(dt); }
};

// NewParticle returns zeroed memory, so only the fields that must not be zero are set here. A
// failed allocation ends this helper but not the test that called it.
void AddParticles(EffectSystem* system, int n, float life) {
    for (int i = 0; i < n; ++i) {
        EffectParticle* particle = system->NewParticle();
        ASSERT_NE(particle, nullptr);
        particle->life = life;
        particle->size = 1.0f;
        particle->orientation = EFFECT_BILLBOARD_STILL;
    }
}

using EffectSystemTest = EffectsTest;

TEST_F(EffectSystemTest, RandomSpreadTakesHundredStepsBelowMax) {
    float lowest = 10.0f, highest = 0.0f;
    // If the hundred steps are equally likely, the chance that 5000 draws miss a given one is 0.99
    // to the power 5000, far below one in a billion, so both ends can be expected to turn up.
    for (int i = 0; i < 5000; ++i) {
        const float value = RandomSpread(2.0f, 4.0f);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        ASSERT_LT(value, 4.0f);
    }
    EXPECT_FLOAT_EQ(lowest, 2.0f);
    // The steps are (4 - 2) / 100 = 0.02 apart and the last is number 99, so the top value is 2 +
    // 99 x 0.02 = 3.98 and the maximum itself does not occur.
    EXPECT_NEAR(highest, 3.98f, 1e-5f);
}

TEST_F(EffectSystemTest, BurstCountFollowsDensity) {
    EffectSystem system(&scene_);
    system.spawnCount = 1;
    gParticleDensity = 0.5f;
    // One particle at half density is 0.5, which comes out as 0, so a low density can suppress a
    // small burst entirely.
    EXPECT_EQ(system.BurstCount(), 0);
    system.spawnCount = 5;
    gParticleDensity = 1.0f;
    EXPECT_EQ(system.BurstCount(), 5);
}

TEST_F(EffectSystemTest, NewParticlesAreZeroedAndStopAtTheCap) {
    EffectSystem system(&scene_);
    EffectParticle* first = system.NewParticle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cell, 0);
    EXPECT_EQ(first->orientation, 0);
    EXPECT_EQ(first->frame, nullptr);
    EXPECT_EQ(first->life, 0.0f);
    for (int i = 1; i < EFFECT_MAX_PARTICLES; ++i)
        ASSERT_NE(system.NewParticle(), nullptr);
    // A full system answers with null, so code that spawns has to check the result before it
    // writes to the particle.
    EXPECT_EQ(system.NewParticle(), nullptr);
    EXPECT_EQ(system.particles.count, EFFECT_MAX_PARTICLES);
    // The full system still fits its 16-bit indices.
    StandardSystem full(&scene_);
    AddParticles(&full, EFFECT_MAX_PARTICLES, 1.0f);
    full.Update(0.1f);
    // The usual ten spare places are not added at the cap, because capacity may not pass the
    // maximum.
    EXPECT_EQ(full.capacity, EFFECT_MAX_PARTICLES);
    // Quad n uses vertices 4n to 4n + 3 and six indices. This is the largest index in the buffer,
    // and it would come back wrong if it did not fit 16 bits.
    EXPECT_EQ(full.indices[6 * (EFFECT_MAX_PARTICLES - 1) + 5], 4 * (EFFECT_MAX_PARTICLES - 1) + 3);
}

TEST_F(EffectSystemTest, UpdateRemovesExpiredAndGrowsBuffersWithHeadroom) {
    StandardSystem system(&scene_);
    AddParticles(&system, 5, 1.0f);
    system.particles.data[2]->life = 0.25f;  // reaches exactly 0 in the update
    system.Update(0.25f);
    EXPECT_EQ(system.particles.count, 4);
    EXPECT_EQ(system.drawCount, 4);
    // The dead particle is dropped before the buffers are sized: 4 left plus 10 spare gives 14,
    // not 15.
    EXPECT_EQ(system.capacity, 14);
    AddParticles(&system, 12, 1.0f);
    system.Update(0.0f + 0.01f);
    EXPECT_EQ(system.drawCount, 16);
    // Sixteen particles no longer fit in 14 places, so the buffers grow to 16 + 10 = 26.
    EXPECT_EQ(system.capacity, 26);

    StandardSystem fresh(&scene_);
    AddParticles(&fresh, 5, 1.0f);
    fresh.Update(0.01f);
    EXPECT_EQ(fresh.capacity, 15);
    // Quad 2 starts at vertex 2 x 4 = 8, and its two triangles are corners 0, 1, 2 and 0, 2, 3
    // counted from there.
    const uint16_t expected[6] = {8, 9, 10, 8, 10, 11};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(fresh.indices[6 * 2 + k], expected[k]) << k;
}

TEST_F(EffectSystemTest, UpdateDropsTheDeadAndKeepsTheOrderOfTheRest) {
    StandardSystem system(&scene_);
    AddParticles(&system, 40, 1.0f);
    std::vector<EffectParticle*> survivors;
    for (int i = 0; i < 40; ++i) {
        EffectParticle* p = system.particles.data[i];
        p->velocity = {1.0f, 0.0f, 0.0f};
        p->position = {static_cast<float>(i), 0.0f, 0.0f};
        // The first, the last and a run in the middle die in this update.
        if (i == 0 || i == 39 || (i >= 17 && i < 23) || i % 7 == 3) {
            // A life of 0.1 is shorter than the step of 0.25. In all 13 of the 40 particles die,
            // at both ends, singly and in a run, and 27 remain.
            p->life = 0.1f;
        } else {
            survivors.push_back(p);
        }
        // Blocks start a cache line, so the fields an update touches are one line.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    }
    system.Update(0.25f);
    ASSERT_EQ(system.particles.count, static_cast<int>(survivors.size()));
    EXPECT_EQ(system.drawCount, system.particles.count);
    for (int i = 0; i < system.particles.count; ++i) {
        // The pointers themselves are compared: removal closes the gaps in the list but leaves
        // each surviving particle in its own block.
        ASSERT_EQ(system.particles.data[i], survivors[static_cast<size_t>(i)]) << i;
        EXPECT_FLOAT_EQ(system.particles.data[i]->life, 0.75f);
    }
    // Particles a motion adds during the walk are kept and not stepped in it.
    const int before = system.particles.count;
    // The motion adds to the list while the list is being walked, so the walk must allow for its
    // growth yet stop at the old count. The others go from 0.75 to 0.5 life, so none dies and the
    // new particle sits at index "before".
    system.StandardUpdate(0.25f, [](EffectSystem* s, EffectParticle* p, float step) {
        p->position.y += step;
        if (p == s->particles.data[0]) s->NewParticle()->life = 2.0f;
    });
    ASSERT_EQ(system.particles.count, before + 1);
    EXPECT_FLOAT_EQ(system.particles.data[before]->life, 2.0f);
    EXPECT_FLOAT_EQ(system.particles.data[before]->position.y, 0.0f);
    EXPECT_FLOAT_EQ(system.particles.data[0]->position.y, 0.25f);
}

TEST_F(EffectSystemTest, CellCoordinatesFollowTheCellTheBuffersAndOtherWriters) {
    StandardSystem system(&scene_);
    system.cell = 5;
    AddParticles(&system, 3, 10.0f);
    // Each corner is checked for one coordinate, which together cover both ends of u and v. The
    // comparison is exact because the values should be copied from the table unchanged.
    auto expectCell = [&](int cell, const char* step) {
        const AtlasCell& uv = gAtlasCells[cell];
        for (int q = 0; q < system.drawCount; ++q) {
            const RwIm3DVertex* quad = system.vertices + q * EFFECT_QUAD_VERTICES;
            EXPECT_EQ(quad[0].u, uv.u0) << step << " quad " << q;
            EXPECT_EQ(quad[1].v, uv.v1) << step << " quad " << q;
            EXPECT_EQ(quad[2].u, uv.u1) << step << " quad " << q;
            EXPECT_EQ(quad[3].v, uv.v0) << step << " quad " << q;
        }
    };
    system.Update(0.01f);
    expectCell(5, "first");
    system.cell = 6;
    system.Update(0.01f);
    expectCell(6, "a new cell");
    // This overwrites the coordinates without changing the cell, so an Update that compared only
    // the cell numbers would leave the wrong ones in place.
    system.SetQuadUVRange(0.1f, 0.2f);
    system.Update(0.01f);
    expectCell(6, "after another writer");
    system.particles.data[1]->cell = 9;
    // Here a particle's own cell goes into the buffer. The next Update must bring back the
    // system's cell for that quad too.
    system.ApplyCellUVs(1);
    system.Update(0.01f);
    expectCell(6, "after the particles' own cells");
    // Fewer particles, then more than the buffers held: regrown buffers start empty.
    system.particles.data[2]->life = 0.001f;
    system.Update(0.01f);
    AddParticles(&system, 30, 10.0f);
    system.Update(0.01f);
    // Two particles are left and 30 join them. The buffers were made for 3 + 10 = 13, so they have
    // to be replaced, and coordinates are then needed in the old places as well as the new.
    ASSERT_EQ(system.drawCount, 32);
    expectCell(6, "regrown");
}

TEST_F(EffectSystemTest, AlphaFallsWithLifeOverLifeMax) {
    StandardSystem system(&scene_);
    system.startAlpha = 200;
    system.endAlpha = 40;
    system.lifeMax = 2.0f;
    AddParticles(&system, 1, 2.0f);
    system.Update(1.0f);
    // One second leaves a life of 1 out of 2, so alpha is 40 + (200 - 40) x 1 / 2 = 120.
    EXPECT_EQ(system.particles.data[0]->alpha, 120);
}

TEST_F(EffectSystemTest, CellUVsAndQuadsFromBillboards) {
    StandardSystem system(&scene_);
    system.cell = 5;
    AddParticles(&system, 1, 1.0f);
    system.particles.data[0]->position = {1.0f, 2.0f, 3.0f};
    system.particles.data[0]->red = 10;
    system.particles.data[0]->alpha = 255;
    // All sets get the same plain axes, so the expected corners do not depend on which set the
    // particle uses.
    for (int i = 0; i < EFFECT_BILLBOARD_SETS; ++i) {
        gBillboardRight[i] = {1.0f, 0.0f, 0.0f};
        gBillboardUp[i] = {0.0f, 1.0f, 0.0f};
    }
    system.Update(0.01f);
    // The pointer is taken after Update because that call allocates the buffer.
    const RwIm3DVertex* v = system.vertices;
    // The cell covers 0.25 to 0.5 in both directions, drawn in by 0.004 at each edge.
    EXPECT_NEAR(v[0].u, 0.254f, 1e-6f);
    EXPECT_NEAR(v[0].v, 0.254f, 1e-6f);
    EXPECT_NEAR(v[2].u, 0.496f, 1e-6f);
    EXPECT_NEAR(v[1].v, 0.496f, 1e-6f);
    // Update has just replaced alpha with its faded value, so it is set again for the colour check
    // below.
    system.particles.data[0]->alpha = 255;
    EXPECT_EQ(system.Render(), 1);
    // Size is half the width of the quad: with the centre at (1, 2) and size 1, x runs from 0 to 2
    // and y from 1 to 3.
    EXPECT_FLOAT_EQ(v[0].x, 2.0f);
    EXPECT_FLOAT_EQ(v[0].y, 3.0f);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 0.0f);
    // The colour holds alpha in the top byte and red below it, so alpha 255 and red 10 give
    // 0xFF0A0000.
    EXPECT_EQ(v[0].colour, 0xFF0A0000u);
    EXPECT_EQ(EffectDrawCalls().back(), "end");
}

TEST_F(EffectSystemTest, NothingToDrawKeepsBuffers) {
    StandardSystem system(&scene_);
    EXPECT_EQ(system.Render(), 0);
    AddParticles(&system, 2, 0.1f);
    system.Update(0.01f);
    system.Update(1.0f);
    EXPECT_EQ(system.particles.count, 0);
    EXPECT_NE(system.vertices, nullptr);
    EffectDrawCalls().clear();
    EXPECT_EQ(system.Render(), 0);
    EXPECT_TRUE(EffectDrawCalls().empty());
}

TEST_F(EffectSystemTest, RenderSkipsParticlesFreedSinceTheUpdate) {
    StandardSystem system(&scene_);
    AddParticles(&system, 2, 1.0f);
    system.Update(0.1f);
    // The update counted two quads, but only one particle is left to read, so Render must go by
    // the current list. Four vertices and six indices are that one quad.
    system.RemoveParticle(1);  // as a stopped burn removes its particle
    EffectDrawCalls().clear();
    EXPECT_EQ(system.Render(), 1);
    EXPECT_EQ(EffectDrawCalls(), std::vector<std::string>({"state 1=0", "transform 4 1", "indexed 3 6", "end"}));
}

TEST_F(EffectSystemTest, BillboardSetsTurnAtTheirRates) {
    RwMatrix camera = {};
    camera.right = {1.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.at = {0.0f, 0.0f, 1.0f};
    for (float& angle : gBillboardAngles)
        angle = 0.0f;
    // Sixty frames of 1/60 second make one second, so the angles below can be read as degrees per
    // second.
    for (int frame = 0; frame < 60; ++frame)
        UpdateBillboards(&camera, 1.0f / 60.0f);
    EXPECT_NEAR(gBillboardAngles[7], 0.0f, 1e-3f);
    // This set turns the other way: -60 degrees is kept as 300, while set 14 reaches 60.
    EXPECT_NEAR(gBillboardAngles[0], 300.0f, 1e-2f);
    EXPECT_NEAR(gBillboardAngles[14], 60.0f, 1e-2f);
    EXPECT_NEAR(gBillboardRight[7].x, 1.0f, 1e-5f);
    EXPECT_NEAR(gBillboardUp[7].y, 1.0f, 1e-5f);
}

TEST_F(EffectSystemTest, ProbeGroundFindsTheFloorWithinOneUnit) {
    // A floor at height 0 made of two upward triangles.
    std::vector<std::array<RwV3d, 3>> floor = {
        {RwV3d{-10.0f, 0.0f, -10.0f}, RwV3d{-10.0f, 0.0f, 10.0f}, RwV3d{10.0f, 0.0f, 10.0f}},
        {RwV3d{-10.0f, 0.0f, -10.0f}, RwV3d{10.0f, 0.0f, 10.0f}, RwV3d{10.0f, 0.0f, -10.0f}},
    };
    scene_.world = CollReadWorld(CollWorldBody(floor, 8));
    ASSERT_NE(scene_.world, nullptr);
    EffectSystem system(&scene_);
    const RwV3d near = {1.0f, 0.5f, 1.0f};
    EXPECT_NEAR(system.ProbeGround(&near)->y, 0.0f, 1e-4f);
    const RwV3d high = {1.0f, 3.0f, 1.0f};
    const RwV3d* ground = system.ProbeGround(&high);
    // The floor is 3 below, beyond the probe's reach. A miss is not reported as null: the result
    // is the given point raised by one, 3 + 1 = 4, so it lies above the start.
    EXPECT_FLOAT_EQ(ground->y, 4.0f);
    EXPECT_FLOAT_EQ(ground->x, 1.0f);
}

TEST_F(EffectSystemTest, SampleMaterialColourKeepsColourForMinusOne) {
    EffectSystem system(&scene_);
    system.sampledColour = {1, 2, 3};
    EXPECT_EQ(system.SampleMaterialColour(-1), 0);
    EXPECT_EQ(system.sampledColour.red, 1);
    // Both calls return 0, so the return value does not show whether the colour was kept or reset.
    EXPECT_EQ(system.SampleMaterialColour(4), 0);
    EXPECT_EQ(system.sampledColour.red, 0);
}

TEST_F(EffectSystemTest, FindAtomicByUserNameSkipsBadUserData) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    auto addAtomic = [&](const char* name, RwUserDataFormat format) {
        RwAtomic* atomic = RwAtomicCreate();
        RwFrame* frame = RwFrameCreate();
        RwFrameAddChild(root, frame);
        RwAtomicSetFrame(atomic, frame);
        RwClumpAddAtomic(clump, atomic);
        // The three faulty kinds are built through this: no array at all, an array of the wrong
        // type, and a string array whose string is not set.
        if (format != rwUSERDATANA) {
            const int array = RwFrameAddUserDataArray(frame, "name", format, 1);
            if (format == rwUSERDATASTRING && name)
                RwUserDataArraySetString(RwFrameGetUserDataArray(frame, array), 0, name);
        }
        return atomic;
    };
    addAtomic(nullptr, rwUSERDATANA);
    addAtomic(nullptr, rwUSERDATAINT);
    addAtomic(nullptr, rwUSERDATASTRING);
    RwAtomic* wanted = addAtomic("MainBody", rwUSERDATASTRING);
    // The stored name is "MainBody", so the match must ignore case as well as pass over the faulty
    // atomics.
    EXPECT_EQ(FindAtomicByUserName(clump, "MAINBODY"), wanted);
    // A name of 400 characters matches nothing and must end in null. With no match to stop it,
    // this search has to look past all four atomics.
    EXPECT_EQ(FindAtomicByUserName(clump, std::string(400, 'x').c_str()), nullptr);
    EXPECT_EQ(FindAtomicByUserName(nullptr, "mainbody"), nullptr);
    EXPECT_TRUE(LogHas("No User Data Array"));
    EXPECT_TRUE(LogHas("No String Data"));
    RwClumpDestroy(clump);
}

}  // namespace

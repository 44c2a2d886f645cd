/*
 * Checks how coronas are collected, switched, faded and drawn. They come in from three sides: a
 * scan of a vehicle clump's atomic names, world coronas sorted into groups by their text, and
 * single coronas tied to a frame. Update then decides which of them enter the draw list, and
 * Render turns that list into quads whose alpha the tests read, so Update has to run before
 * Render. Coronas keep pointers to the caller's flags, which therefore must outlive them.
 */
#include "game/effects/coronas.h"

#include <string>
#include <vector>

#include "effects_fixture.h"
#include "support/prop_models.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_matrix.h"

namespace {

class CoronasTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        camera_ = RwCameraCreate();
        cameraFrame_ = RwFrameCreate();
        RwCameraSetFrame(camera_, cameraFrame_);
        scene_.camera = camera_;
        coronas_ = new Coronas(&scene_);
        // The unrotated camera basis for the quads.
        RwMatrix basis = {};
        basis.right = {1.0f, 0.0f, 0.0f};
        basis.up = {0.0f, 1.0f, 0.0f};
        basis.at = {0.0f, 0.0f, 1.0f};
        UpdateBillboards(&basis, 0.0f);
    }
    void TearDown() override {
        // The coronas go before the clumps, because they were handed atomics and frames that the
        // clumps take down with them.
        delete coronas_;
        for (RwClump* clump : clumps_)
            RwClumpDestroy(clump);
        scene_.camera = nullptr;
        // The camera does not own its frame: it is detached first, then both are destroyed
        // separately.
        RwCameraSetFrame(camera_, nullptr);
        RwCameraDestroy(camera_);
        RwFrameDestroy(cameraFrame_);
        EffectsTest::TearDown();
    }
    // A clump of atomics on frames at z 10 pointing back at the camera, named in the
    // order the clump reports them (null: no user data).
    std::vector<RwAtomic*> MakeClump(const std::vector<const char*>& names) {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        for (size_t i = 0; i < names.size(); ++i) {
            RwAtomic* atomic = RwAtomicCreate();
            RwFrame* frame = RwFrameCreate();
            RwFrameAddChild(root, frame);
            RwFrameGetMatrix(frame)->pos = {0.0f, 0.0f, 10.0f};
            RwFrameGetMatrix(frame)->at = {0.0f, 0.0f, -1.0f};
            // The vectors were written directly, so RenderWare has to drop what it assumed about
            // the matrix, such as its being the identity. Marking the frame dirty then gets the
            // world matrix rebuilt.
            RwMatrixUpdate(RwFrameGetMatrix(frame));
            RwFrameMarkDirty(frame);
            RwAtomicSetFrame(atomic, frame);
            RwClumpAddAtomic(clump, atomic);
        }
        clumps_.push_back(clump);
        // Names are given once all atomics are in, since the clump need not list them in the order
        // they were added. The result follows the names: atomics[0] carries names[0].
        return NameAtomicsInClumpOrder(clump, names);
    }
    // The alpha byte of the first quad drawn.
    uint32_t RenderedAlpha() {
        coronas_->Render();
        // Alpha is the top byte of the packed colour. Without a vertex buffer this gives 0, so a
        // test that expects a visible corona fails instead of crashing.
        return coronas_->vertices ? coronas_->vertices[0].colour >> 24 : 0;
    }

    RwCamera* camera_ = nullptr;
    RwFrame* cameraFrame_ = nullptr;
    Coronas* coronas_ = nullptr;
    std::vector<RwClump*> clumps_;
    // Coronas point into this block, as the switchFlag check shows, so it is a member and not a
    // local of the test.
    VehicleLightBlock block_ = {};
    int32_t visible_ = 1;
};

TEST_F(CoronasTest, VehicleScanSkipsPositionZeroAndStopsAtTheFirstUnnamed) {
    block_.visibleRef = &visible_;
    // Entry by entry: BrakeCorona sits at position 0 and is skipped, RedBrakeCorona is taken,
    // FogCorona is left out while the headlights are off, OddCorona is logged as invalid, tire_lf
    // is passed over without a complaint, and the null name ends the scan before HeadCorona.
    MakeClump({"BrakeCorona", "RedBrakeCorona", "FogCorona", "OddCorona", "tire_lf", nullptr, "HeadCorona"});
    coronas_->ScanVehicleAtomics(clumps_.back(), &block_);
    ASSERT_EQ(coronas_->mainList.count, 1);
    const Corona* red = coronas_->mainList.data[0];
    EXPECT_EQ(red->coronaColour.green, 15);  // red wins over brake
    EXPECT_EQ(red->switchFlag, &block_.redLight);
    EXPECT_EQ(red->directional, 0);
    // The name is logged in lower case: it is folded before it is compared.
    EXPECT_TRUE(LogHas("Invalid corona atomic : oddcorona"));

    scene_.headlightsOn = 1;
    MakeClump({"Body", "HeadCorona", "FogCorona", "ReverseCorona"});
    coronas_->ScanVehicleAtomics(clumps_.back(), &block_);
    // The first scan's corona stays, and with the headlights on head, fog and reverse are all
    // accepted: 1 + 3.
    EXPECT_EQ(coronas_->mainList.count, 4);
}

TEST_F(CoronasTest, SampleJeepLightsAreFound) {
    VehicleDesc jeep;
    jeep.extras = VehicleLightParts(jeep.bodyHalf, jeep.bodyHeight);
    RwClump* clump = MakeVehicleClump(jeep);
    ASSERT_NE(clump, nullptr);
    clumps_.push_back(clump);
    block_.visibleRef = &visible_;
    coronas_->ScanVehicleAtomics(clump, &block_);
    // By day: brake, reverse and the red roof lamp; the headlight waits for the night.
    EXPECT_EQ(coronas_->mainList.count, 3);
    EXPECT_FALSE(LogHas("Invalid corona atomic"));
    scene_.headlightsOn = 1;
    coronas_->ScanVehicleAtomics(clump, &block_);
    // A second scan of the same clump adds its lights again without looking for duplicates: the
    // three from before plus the headlight.
    EXPECT_EQ(coronas_->mainList.count, 3 + 4);
}

TEST_F(CoronasTest, TrafficGroupsFollowTheFortySecondCycle) {
    std::vector<RwAtomic*> atomics = MakeClump({"a", "b"});
    // The first text gives the kind and the second picks the A or B group. Upper case, a leading
    // path and a trailing suffix are all accepted.
    ASSERT_EQ(coronas_->AddWorldCorona(atomics[0], &visible_, "Corona_Yellow", "Objects\\traffyellowb"), 1);
    ASSERT_EQ(coronas_->AddWorldCorona(atomics[1], &visible_, "corona_green", "traffgreena_cluster"), 1);
    EXPECT_EQ(coronas_->groupLists[CORONA_YELLOW_B].count, 1);
    EXPECT_EQ(coronas_->groupLists[CORONA_GREEN_A].data[0]->coronaColour.green, 127);
    EXPECT_EQ(coronas_->worldCount, 2);
    // T after each one-second step: 39, 38, ... ; the yellow B light shows for T in (20, 23].
    std::vector<int> yellowAt;
    // Forty steps of one second cover the whole cycle, so the light is seen in every phase once.
    for (int step = 1; step <= 40; ++step) {
        coronas_->Update(1.0f);
        const float t = coronas_->cycleTimer;
        bool yellow = false;
        for (int i = 0; i < coronas_->drawList.count; ++i)
            yellow = yellow || coronas_->drawList.data[i] == coronas_->groupLists[CORONA_YELLOW_B].data[0];
        if (yellow) yellowAt.push_back(static_cast<int>(t));
        if (step == 30) {
            // At step 30 T is 10 and the yellow light is off, so the quad read here can only come
            // from the green one.
            EXPECT_EQ(RenderedAlpha(), 125u);  // a group corona at strength 1.0
        }
        // Most steps run without Render, so the list is emptied by hand; an entry left over would
        // count as shown in the next step.
        coronas_->drawList.count = 0;
    }
    // Comparing the whole list checks both edges, 23 in and 20 out, and that the light comes on
    // once per cycle.
    EXPECT_EQ(yellowAt, (std::vector<int>{23, 22, 21}));
}

TEST_F(CoronasTest, AlphasOfLampsAndVehicleLightsAndTheirFades) {
    std::vector<RwAtomic*> atomics = MakeClump({"a", "b"});
    ASSERT_EQ(coronas_->AddWorldCorona(atomics[0], nullptr, "corona_lamp", "street"), 1);
    coronas_->Update(0.1f);
    EXPECT_EQ(RenderedAlpha(), 62u);
    // Removes the lamp so that the first quad drawn next is the vehicle light's.
    coronas_->DestroyParticles();

    const uint8_t colour[4] = {255, 0, 0, 255};
    int32_t owner = 1, hide = 0;
    RwFrame* frame = RwAtomicGetFrame(atomics[1]);
    ASSERT_EQ(coronas_->AddCorona(frame, &owner, colour, 0, &hide), 1);
    // Half a second of updates is enough for the light to reach full strength.
    for (int i = 0; i < 5; ++i)
        coronas_->Update(0.1f);
    EXPECT_EQ(RenderedAlpha(), 255u);
    owner = 0;
    // Clearing the owner flag fades the light: it is still listed after 0.25 s and gone after 0.5
    // s.
    coronas_->Update(0.25f);
    EXPECT_EQ(coronas_->drawList.count, 1);  // still fading
    coronas_->Render();
    coronas_->Update(0.25f);
    EXPECT_EQ(coronas_->drawList.count, 0);
    // Brought back so that hide has something to cut off. Unlike the owner flag, it takes effect
    // within a single update.
    owner = 1;
    coronas_->Update(0.1f);
    coronas_->Render();
    hide = 1;
    coronas_->Update(0.1f);
    EXPECT_EQ(coronas_->drawList.count, 0);  // hidden at once

    // The owner goes: its coronas go with it.
    EXPECT_EQ(coronas_->RemoveFrame(frame), 1);
    EXPECT_EQ(coronas_->mainList.count, 0);
}

TEST_F(CoronasTest, BeamsDrawTwiceAndLighthousesBecomeDefaultCoronas) {
    std::vector<RwAtomic*> atomics = MakeClump({"a", "b"});
    ASSERT_EQ(coronas_->AddWorldCorona(atomics[0], nullptr, "corona_lightbeam", nullptr), 1);
    ASSERT_EQ(coronas_->AddWorldCorona(atomics[1], nullptr, "corona_lighthouse", "rock"), 1);
    EXPECT_EQ(coronas_->groupLists[CORONA_BEAMS].count, 1);
    EXPECT_EQ(coronas_->groupLists[CORONA_STEADY].count, 1);
    EXPECT_EQ(coronas_->groupLists[CORONA_STEADY].data[0]->coronaColour.alpha, 0);
    coronas_->Update(0.1f);
    int beams = 0;
    // One beam was added, yet two entries are counted, because a beam enters the draw list twice.
    // The lighthouse became a steady corona and adds nothing to the sum.
    for (int i = 0; i < coronas_->drawList.count; ++i)
        beams += coronas_->drawList.data[i]->isBeam;
    EXPECT_EQ(beams, 2);
    // Bad text is refused.
    EXPECT_EQ(coronas_->AddWorldCorona(atomics[0], nullptr, "", nullptr), 0);
    // Overlong text is turned down as a whole, not cut to fit.
    EXPECT_EQ(coronas_->AddWorldCorona(atomics[0], nullptr, std::string(2000, 'r').c_str(), nullptr), 0);
}

TEST_F(CoronasTest, SetupMakesTheSingleton) {
    // This makes a separate instance from coronas_. With it in place, null arguments to
    // AddVehicleCoronas still return 1, and shutdown must also reset the pointer.
    SetupParticles(&scene_);
    ASSERT_NE(gCoronas, nullptr);
    EXPECT_EQ(AddVehicleCoronas(nullptr, nullptr), 1);
    ShutdownParticles();
    EXPECT_EQ(gCoronas, nullptr);
}

}  // namespace

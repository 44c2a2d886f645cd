/*
 * Checks how a vehicle is assembled from the named atomics of a model and how it times a race. The
 * loading tests write a clump, in one case with a Car.dat, into the fixture's tree, read it back
 * through LoadClump and then look at what LoadWheels made of it. The timing tests need no model:
 * they set the track length, prepare the checkpoints and move trackPos by hand between calls of
 * UpdateLapTime, which build on one another through the vehicle's lap state.
 */
#include "game/play/vehicles/vehicle.h"

#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "game/level/load_clump.h"
#include "game/play/weapons/weapon_model.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

constexpr RwRGBA kGrey = {128, 128, 128, 255};

NamedPart Part(const char* name, RwV3d at, float half) { return {name, at, {half, half, half}, kGrey}; }

class VehicleTest : public CarTest {
protected:
    // A vehicle of the named parts loaded from "Models\Vehicles\Parts" with the Car.dat text.
    VEHICLE* LoadParts(const std::vector<NamedPart>& parts, const std::string& dat = "") {
        // The files must be on disk and datPath filled in before the load. EXPECT is used because
        // ASSERT returns without a value, which does not compile in a function that returns a
        // pointer.
        EXPECT_TRUE(WriteModelFile(VehicleHost("Parts") + "/Car.dff", MakePartsClump(parts)));
        if (!dat.empty()) tree_.WriteFile("Models/Vehicles/Parts/Car.dat", dat);
        auto* v = new VEHICLE(&scene_);
        std::snprintf(v->datPath, sizeof(v->datPath), "%s\\Car.dat", VehicleFolder("Parts").c_str());
        EXPECT_EQ(v->LoadClump((VehicleFolder("Parts") + "\\Car.dff").c_str()), 1);
        return v;
    }
    static std::vector<NamedPart> Wheels(const char* rightFront) {
        // Right front is wheel index 1 and right back is index 3. Each wheel has its centre at 0.4
        // and a half size of 0.4, so it stands on y = 0.
        return {Part("MainBody", {0, 1, 0}, 1.0f), Part("TireLF", {-0.8f, 0.4f, 1.3f}, 0.4f),
                Part(rightFront, {0.8f, 0.4f, 1.3f}, 0.4f), Part("TireLB", {-0.8f, 0.4f, -1.3f}, 0.4f),
                Part("TireRB", {0.8f, 0.4f, -1.3f}, 0.4f)};
    }
};

TEST_F(VehicleTest, RightFrontNamedTireFRIsFoundOnTheFourthTry) {
    VEHICLE* v = LoadParts(Wheels("TireFR"));
    ASSERT_EQ(v->LoadWheels(1), 1);
    EXPECT_EQ(v->wheels[1]->atomic, FindAtomicByName(v->clump, "TireFR"));
    // The width is the distance between the wheel centres, 0.8 - (-0.8) = 1.6.
    EXPECT_FLOAT_EQ(v->axleWidth, 1.6f);
    EXPECT_FLOAT_EQ(v->axleOffset, 1.3f);
    EXPECT_EQ(v->mainBody, FindAtomicByName(v->clump, "MainBody"));
    EXPECT_GT(v->halfHeight, 0.0f);
}

TEST_F(VehicleTest, MissingWheelFailsWithItsIndex) {
    std::vector<NamedPart> parts = Wheels("TireRF");
    // The last entry is TireRB, so wheel 3 is the one reported.
    parts.pop_back();
    VEHICLE* v = LoadParts(parts);
    EXPECT_EQ(v->LoadWheels(1), 0);
    EXPECT_TRUE(LogHas("ERROR: Invalid Wheel Atomic 3/0"));
}

TEST_F(VehicleTest, HeightAdjustRaisesTheRestPositions) {
    VEHICLE* v = LoadParts(Wheels("TireRF"), "[Wheel]\nHeight Adjust=0.1\n");
    ASSERT_EQ(v->LoadWheels(1), 1);
    for (VehicleWheel* w : v->wheels)
        EXPECT_NEAR(w->restPos.y, 0.5f, 1e-5f) << "wheel " << w->index << " raised from 0.4";
    EXPECT_NEAR(RwFrameGetMatrix(v->wheels[0]->frame)->pos.y, 0.5f, 1e-5f) << "the frame moves with it";
    // The wheels rise by the full 0.1 of the file, but the field holds a smaller figure, so the
    // two must not be compared directly.
    EXPECT_NEAR(v->heightAdjust, 0.03f, 1e-6f);
}

TEST_F(VehicleTest, ModelWithoutBodyUsesItsFirstAtomicAndAllBounds) {
    VEHICLE* v = LoadParts({Part("Box", {0, 1, 0}, 1.0f), Part("Fin", {0, 3, 0}, 0.5f)});
    EXPECT_EQ(v->mainBody, GetAtomicByIndex(v->clump, 0));
    // Box ends at y = 1 + 1 = 2 and Fin at 3 + 0.5 = 3.5, so only Fin can bring the top to 3.
    EXPECT_GE(v->bbox.sup.y, 3.0f) << "the box covers the second atomic too";
    EXPECT_EQ(GetAtomicByIndex(v->clump, 2), nullptr);
    EXPECT_EQ(FindAtomicByName(nullptr, "Box"), nullptr);
}

TEST_F(VehicleTest, LapTimingPassesCheckpointsOnlyInsideTheirWindow) {
    VEHICLE v(&scene_);
    v.trackPointCount = 100;
    v.PrepareCheckpoints();
    v.drivetrain.stopped = 0;
    struct Case {
        int32_t pos;
        int32_t result;
        int32_t lapIndex;
    } steps[] = {
        {50, 0, 0},  // at the half-way threshold: not past it
        {60, 0, 0},  // threshold + 10: past the window
        {0, 0, 0},   // the finish line before the half-way point: not tested
        {55, 0, 0},  // half-way passed
        {0, 0, 0},   // at the finish threshold
        {5, 1, 1},   // the lap ends
    };
    // One vehicle goes through all the steps, so each result depends on the positions before it:
    // the finish at 5 counts only because 55 passed the half-way point.
    for (const Case& s : steps) {
        v.trackPos = s.pos;
        EXPECT_EQ(v.UpdateLapTime(0.1f), s.result) << "track position " << s.pos;
        EXPECT_EQ(v.lapIndex, s.lapIndex) << "track position " << s.pos;
    }
    EXPECT_NEAR(v.countdown.Get(), 180.0, 1e-6) << "60 at the start and 60 per checkpoint";
}

TEST_F(VehicleTest, ExpiredCountdownStopsTheRaceOnce) {
    VEHICLE v(&scene_);
    v.trackPointCount = 100;
    v.PrepareCheckpoints();
    v.drivetrain.stopped = 0;
    v.effects.raceTimed = 1;
    v.countdown.Set(0.0);
    EXPECT_EQ(v.UpdateLapTime(0.5f), -1);
    EXPECT_EQ(v.drivetrain.stopped, 1u);
    // Read after the first call, so that whatever that call added is already in the figure and the
    // exact comparison covers the second call alone.
    const double total = v.totalTime.Get();
    EXPECT_EQ(v.UpdateLapTime(0.5f), 0) << "stopped once";
    EXPECT_EQ(v.totalTime.Get(), total) << "a stopped race no longer times";
}

TEST_F(VehicleTest, LapsPastTheSeventhOnlyCountDown) {
    VEHICLE v(&scene_);
    v.trackPointCount = 100;
    v.PrepareCheckpoints();
    // lapIndex counts from 0, so this value is the first one past the last lap.
    v.lapIndex = RACE_MAX_LAPS;
    v.trackPos = 55;
    EXPECT_EQ(v.UpdateLapTime(0.1f), 0);
    EXPECT_EQ(v.lapIndex, RACE_MAX_LAPS);
    EXPECT_NEAR(v.countdown.Get(), 60.0, 1e-6) << "no checkpoint is passed past the seventh lap";
    EXPECT_FLOAT_EQ(v.checkpoints[0].bonusTime, 60.0f);
}

}  // namespace

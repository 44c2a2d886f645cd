/*
 * Checks what a car takes from its Car.dat, start files and track, and what it writes back.
 * JeepWith writes the data folder and creates the car, and the tests then read the tuning, the
 * physics car, the log or the saved text. Destroying a car saves its tuning too, so tests with
 * several cases call OBJECT::DestroyAll before the next file is written. Difficulty, level index
 * and save point are globals read at creation and must be set before it.
 */
#include "game/play/vehicles/car.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "game/level/load_clump.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_car.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_testing.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

class CarDatTest : public CarTest {
protected:
    // An empty text writes no Car.dat and leaves one that is already there. The result is null
    // when the creation fails, and the level owns the car.
    CAR* JeepWith(const std::string& dat) {
        WriteVehicle("Jeep", VehicleDesc{}, dat);
        WriteStarts(1);
        return CreateCar("Jeep", 0);
    }
};

// Gear keys count from 0, so "Gear 2" is the third forward ratio. Missing and zero keys both keep
// the built-in 1.0. In the last row 12 is cut to 10, but the gears without a ratio do not count,
// so four remain.
TEST_F(CarDatTest, GearRatiosKeepTheBuiltInOnesForMissingOrZeroKeys) {
    struct Case {
        const char* dat;
        int32_t numForward;
        float third;
    } cases[] = {
        {"[Chassis]\nGears=4\nGear 0=2.5\n", 4, 1.0f},
        {"[Chassis]\nGears=4\nGear 2=0\n", 4, 1.0f},
        {"[Chassis]\nGears=4\nGear 2=1.2\n", 4, 1.2f},
        {"[Chassis]\nGears=12\nGear 2=1.2\n", 4, 1.2f},  // clamped to 10; the rest are zero
    };
    for (const Case& c : cases) {
        CAR* car = JeepWith(c.dat);
        ASSERT_NE(car, nullptr) << c.dat;
        EXPECT_EQ(car->physicsCar->def->numForward, c.numForward) << c.dat;
        EXPECT_FLOAT_EQ(car->physicsCar->def->forwardRatios[2], c.third) << c.dat;
        // The old car goes before the next case writes its file, since its destruction may save to
        // the same path.
        OBJECT::DestroyAll();
    }
    EXPECT_TRUE(LogHas("Gears of 12 kept within 0..10"));
}

// Difficulties 0 and 1 add 2 to the value read, and the sum is held at 0 or above. So -1 gives 1
// on difficulty 1 but 0 on 2, 2.0 gives 4.0 on 0, and -5 stays at 0 even with the bonus.
TEST_F(CarDatTest, RollControlByDifficulty) {
    struct Case {
        const char* value;
        int32_t difficulty;
        float kit;
    } cases[] = {{"-5", 0, 0.0f}, {"-5", 3, 0.0f}, {"-1", 1, 1.0f}, {"-1", 2, 0.0f}, {"2.0", 0, 4.0f}};
    for (const Case& c : cases) {
        g_Profile.difficulty = c.difficulty;
        CAR* car = JeepWith(std::string("[Chassis]\nRoll Control=") + c.value + "\n");
        ASSERT_NE(car, nullptr);
        EXPECT_FLOAT_EQ(car->physicsCar->rollControl, c.kit) << c.value << " on difficulty " << c.difficulty;
        OBJECT::DestroyAll();
    }
}

TEST_F(CarDatTest, SignedAeroDragAndNegativeGearChangeSpeed) {
    CAR* car = JeepWith("[Chassis]\nAero Drag=-0.02\nGear Change RPM=-100\n");
    ASSERT_NE(car, nullptr);
    // The car keeps the sign and the physics car gets the size alone. A negative gear change speed
    // becomes 0.
    EXPECT_FLOAT_EQ(car->aeroDrag, -0.02f);
    EXPECT_FLOAT_EQ(car->physicsCar->def->airDrag, 0.02f);
    EXPECT_FLOAT_EQ(car->physicsCar->def->gearChangeSpeed, 0.0f);
    car->SetAeroDrag(-0.03f, nullptr);
    car->SaveDats();
    // Saving writes the signed value of the car, with four decimals, and not the physics car's
    // positive one.
    EXPECT_NE(DatText("Jeep").find("Aero Drag=-0.0300"), std::string::npos) << DatText("Jeep");
}

// One file with several bad values, to show that a refused key does not stop the ones after it.
// "Num Gears" sets the drivetrain's count, a separate key from the "Gears" that sets the physics
// car's.
TEST_F(CarDatTest, BadValuesTakeTheDefaults) {
    CAR* car = JeepWith("[Chassis]\nMass=-3\nNum Gears=9\nMax RPM=0\n[Wheel]\nSUSP_STIFF=nan\nQuality=0\n");
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->mass, 1.0f);
    EXPECT_FLOAT_EQ(car->suspStiff, 5000.0f);
    EXPECT_FLOAT_EQ(car->quality, 1.0f);
    EXPECT_EQ(car->drivetrain.numGears, DRIVETRAIN_MAX_FORWARD_GEARS);
    EXPECT_GT(car->drivetrain.maxRpm, 0.0f);
    EXPECT_TRUE(LogHas("ERROR::CAR:"));
    EXPECT_TRUE(LogHas("[Chassis] Mass=-3 is outside"));
}

TEST_F(CarDatTest, SizesMassesAndStiffnessesOutsideWhatAVehicleHasAreRefused) {
    // Each value is refused with a logged error and the default stands; the car is built
    // and its physics car steps to finite numbers.
    struct Case {
        // The text is put into the file as it stands and is looked for again in the log, so the
        // spelling of a number matters: the error repeats section, key and value as written.
        const char* line;
        const char* section;
    } cases[] = {
        {"DimsY=1e20", "Chassis"},
        {"DimsX=1e20", "Chassis"},
        {"DimsY=1e38", "Chassis"},
        {"DimsZ=inf", "Chassis"},
        {"DimsX=1e-30", "Chassis"},
        {"Mass=1e30", "Chassis"},
        {"Mass=1e-30", "Chassis"},
        {"CoMY=1e30", "Chassis"},
        {"Torque 1=1e30", "Chassis"},
        {"Gear 1=-1e20", "Chassis"},
        {"Final Drive=1e25", "Chassis"},
        {"Max RPM=1e30", "Chassis"},
        {"SUSP_STIFF=1e30", "Wheel"},
        {"SUSP_DAMP=1e30", "Wheel"},
        {"Quality=1e30", "Wheel"},
        {"SUSP_FR_TOP=1e30", "Wheel"},
        {"SUSP_BK_BOTTOM=-1e30", "Wheel"},
        {"Mass=1e30", "Wheel"},
        // The thrust: engine torques and the acceleration factor that is no number.
        {"Torque 0=nan", "Chassis"},
        {"Torque 2=-inf", "Chassis"},
        {"Acceleration=inf", "Chassis"},
    };
    for (const Case& c : cases) {
        // Without this an error logged by an earlier case could satisfy the checks of a later one.
        log_.Clear();
        CAR* car = JeepWith(std::string("[") + c.section + "]\nGears=4\n" + c.line + "\n");
        ASSERT_NE(car, nullptr) << c.line;
        ASSERT_NE(car->physicsCar, nullptr) << c.line;
        // The section is part of the message because "Mass" exists in both, once for the body and
        // once for the wheel.
        EXPECT_TRUE(LogHas(std::string("[") + c.section + "] " + c.line + " is outside")) << c.line;
        EXPECT_TRUE(LogHas("ERROR::CAR:")) << c.line;
        EXPECT_LE(car->mass, 10000.0f) << c.line;
        EXPECT_LE(car->suspStiff, 1e6f) << c.line;
        // The spring and its travel are derived from several keys, so they are checked for being
        // finite whichever key was bad.
        for (const RwpCarWheelDef& w : car->physicsCar->def->wheels)
            EXPECT_TRUE(std::isfinite(w.spring) && std::isfinite(w.upperTravel) && std::isfinite(w.lowerTravel))
                << c.line;
        OBJECT::DestroyAll();
    }
}

// Keys that the car saves are written in its own number format, so 1.5 returns as 1.50, while keys
// it just reads keep their text, as 7.0 and 2.0 do here.
TEST_F(CarDatTest, SaveWritesElevenKeysInOrderAndKeepsTheRest) {
    g_Profile.difficulty = 0;
    CAR* car = JeepWith("[Chassis]\nRoll Control=1.5\nTorque 1=7.0\n[Wheel]\nQuality=2.0\n");
    ASSERT_NE(car, nullptr);
    // On difficulty 0 the physics car has 1.5 + 2 = 3.5, and the file must get 1.50 again. Saving
    // the live value would add the bonus anew with every load.
    EXPECT_FLOAT_EQ(car->physicsCar->rollControl, 3.5f);
    // Something has to change, or SaveDats would leave the file alone.
    car->SetSteerSpeed(0.25f, nullptr);
    ASSERT_EQ(car->SaveDats(), 1);
    ASSERT_EQ(car->SaveDats(), 1) << "saving twice changes nothing";
    const std::string text = DatText("Jeep");
    EXPECT_NE(text.find("Roll Control=1.50"), std::string::npos) << "the value read, not the easy bonus";
    EXPECT_NE(text.find("Steer Speed=0.25"), std::string::npos);
    EXPECT_NE(text.find("Torque 1=7.0"), std::string::npos) << "keys only read keep their text";
    EXPECT_NE(text.find("Quality=2.0"), std::string::npos);
    // The file gave no mass, so this is the wheel's default, now written out.
    EXPECT_NE(text.find("Mass=0.10"), std::string::npos) << "the wheel mass";
}

TEST_F(CarDatTest, TheGaragesRollControlIsSavedWithoutTheEasyBonusAndReadBack) {
    // The garage's "Stability" writes the physics car's roll control; the file takes that
    // value without the easy difficulties' bonus, so that the next car has it again. A value
    // the kit holds at 0 (a negative one) stays in the file while nothing changed it.
    struct Case {
        const char* value;
        int32_t difficulty;
        float live;  // the garage's value; < 0: untouched
        const char* saved;
    } cases[] = {
        {"1.5", 0, 14.0f, "Roll Control=12.00"},
        {"1.5", 1, 0.0f, "Roll Control=-2.00"},
        {"1.5", 2, 14.0f, "Roll Control=14.00"},
        {"-5", 0, -1.0f, "Roll Control=-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " on difficulty " + std::to_string(c.difficulty));
        g_Profile.difficulty = c.difficulty;
        CAR* car = JeepWith(std::string("[Chassis]\nRoll Control=") + c.value + "\n");
        ASSERT_NE(car, nullptr);
        if (c.live >= 0.0f) car->physicsCar->rollControl = c.live;
        ASSERT_EQ(car->SaveDats(), 1);
        EXPECT_NE(DatText("Jeep").find(c.saved), std::string::npos) << DatText("Jeep");
        OBJECT::DestroyAll();
        if (c.live < 0.0f) continue;
        // CreateCar and not JeepWith, which would write the case's first text over the saved file.
        car = CreateCar("Jeep", 0);
        ASSERT_NE(car, nullptr);
        EXPECT_FLOAT_EQ(car->physicsCar->rollControl, c.live) << "the next car has the garage's value";
        OBJECT::DestroyAll();
    }
}

TEST_F(CarDatTest, MissingDatTakesTheDefaultsAndSavesThemInOrderOnceOneChanged) {
    CAR* car = JeepWith("");
    ASSERT_NE(car, nullptr);
    // The physics car and the drivetrain have their own default ratios, 1.0 for the third gear in
    // one and 4.29 for first gear in the other.
    EXPECT_FLOAT_EQ(car->physicsCar->def->forwardRatios[2], 1.0f);
    EXPECT_FLOAT_EQ(car->drivetrain.ratios[GEAR_FIRST], 4.29f);
    // Nothing changed: nothing is written (a read-only data tree stays as it is).
    ASSERT_EQ(car->SaveDats(), 1);
    EXPECT_FALSE(tree_.Exists("Models/Vehicles/Jeep/Car.dat"));
    car->SetSteerSpeed(0.25f, nullptr);
    ASSERT_EQ(car->SaveDats(), 1);
    // One changed value writes all eleven keys, the wheel's five before the chassis's six. Roll
    // Control is the plain default of 2.00, as CarTest::SetUp chose difficulty 2, which has no
    // bonus.
    const std::vector<std::string> expected = {"[Wheel]",           "Steer Speed=0.25",      "SUSP_STIFF=5000.00",
                                               "SUSP_DAMP=100.00",  "Wheel Angle Max=30.00", "Mass=0.10",
                                               "[Chassis]",         "Brake Strength=2.00",   "Acceleration=0.10",
                                               "Drag Force=0.0000", "Aero Drag=0.0100",      "Roll Control=2.00",
                                               "Mass=1.00"};
    std::vector<std::string> lines;
    // Blank lines are left out, so the test fixes the order of sections and keys but not the
    // spacing between them.
    for (const std::string& line : tree_.Lines("Models/Vehicles/Jeep/Car.dat"))
        if (!line.empty()) lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

TEST_F(CarDatTest, UnchangedTuningIsNotWritten) {
    // A data tree that cannot be written (read-only, or a disk that refuses) is left alone
    // while the tuning is what the file gives.
    CAR* car = JeepWith("[Chassis]\nMass=1.0\n[Wheel]\nSUSP_STIFF=5000\n");
    ASSERT_NE(car, nullptr);
    struct stat before, after;
    ASSERT_EQ(stat(tree_.Path("Models/Vehicles/Jeep/Car.dat").c_str(), &before), 0);
    // From here a write of the file fails and is logged. The answer 1 with no such log line
    // therefore means that no write was tried.
    Win32TestFailProfileWriteBeforeRename(true);
    EXPECT_EQ(car->SaveDats(), 1);
    OBJECT::DestroyAll();  // the destruction saves too
    EXPECT_FALSE(LogHas("Could not save"));
    ASSERT_EQ(stat(tree_.Path("Models/Vehicles/Jeep/Car.dat").c_str(), &after), 0);
    // A save that renames a new file into place would give the path another inode, even if the
    // text were the same.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the file was not replaced";
    EXPECT_EQ(DatText("Jeep"), "[Chassis]\nMass=1.0\n[Wheel]\nSUSP_STIFF=5000\n");
    // A changed value is saved, and a file that refuses it is reported.
    car = JeepWith("[Chassis]\nMass=1.0\n");
    ASSERT_NE(car, nullptr);
    car->SetSuspStiff(7000.0f, nullptr);
    // The write is now really needed and is refused, so SaveDats answers 0.
    EXPECT_EQ(car->SaveDats(), 0);
    EXPECT_TRUE(LogHas("Could not save"));
    Win32TestFailProfileWriteBeforeRename(false);
    // The failed save did not mark the value as stored: the same car tries again and succeeds.
    EXPECT_EQ(car->SaveDats(), 1);
    EXPECT_NE(DatText("Jeep").find("SUSP_STIFF=7000.00"), std::string::npos);
    OBJECT::DestroyAll();
}

// The model fails to load before the Car.dat is read, so the car holds no tuning from the file.
// Its destruction must not save, or defaults would replace the Mass=3 on disk.
TEST_F(CarDatTest, CarThatFailedBeforeItsDatWritesNothing) {
    tree_.WriteFile("Models/Vehicles/Broken/Car.dff", "not a model");
    tree_.WriteFile("Models/Vehicles/Broken/Car.dat", "[Chassis]\nMass=3\n");
    WriteStarts(1);
    EXPECT_EQ(CreateCar("Broken", 0), nullptr);
    EXPECT_TRUE(LogHas("ERROR::CAR:Could not load models/0"));
    // The failed car still belongs to the level, and this destruction is the moment at which a
    // save could happen.
    OBJECT::DestroyAll();
    EXPECT_EQ(tree_.ReadFile("Models/Vehicles/Broken/Car.dat"), "[Chassis]\nMass=3\n");
    EXPECT_FALSE(LogHas("Saving Dats"));
}

class CarStartTest : public CarTest {};

// Level 3 has the twelve start files alone. Levels 0 and 1 add one more start from the track,
// which makes 13. The files lie a metre apart, so start 5 is at x = 5.
TEST_F(CarStartTest, TwelveStartFilesAndTheTrackStartOnTheFirstLevels) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(12);
    WriteTrack("Spline0.spl", 20);
    struct Case {
        int32_t level, count;
    } cases[] = {{3, 12}, {1, 13}, {0, 13}};
    for (const Case& c : cases) {
        g_LevelIndex = c.level;
        CAR* car = CreateCar("Jeep", 5);
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->startCount, c.count) << "level " << c.level;
        EXPECT_FLOAT_EQ(car->startPoints[5].pos.x, 5.0f);
        OBJECT::DestroyAll();
    }
}

TEST_F(CarStartTest, ResetToStartPointWrapsIntoTheStartPoints) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(3);
    // Level 3 adds no start from the track, so there are exactly three points to wrap around.
    g_LevelIndex = 3;
    CAR* car = CreateCar("Jeep", 0);
    ASSERT_NE(car, nullptr);
    struct Case {
        int32_t index, placedX, next;
    } cases[] = {{-1, 2, 0}, {1, 1, 2}, {2, 2, 0}, {5, 2, 0}};
    // With three points, -1 wraps to 2 and 5 to 5 - 3 = 2. The next start is the one after the
    // point used, so 1 leads to 2 and 2 leads back to 0. The x position equals the number of the
    // start file.
    for (const Case& c : cases) {
        // Both are spoiled in each round, so that the checks see the reset repair them.
        car->target.health = 0.0f;
        car->drivetrain.stopped = 1;
        car->ResetToStartPoint(c.index);
        EXPECT_FLOAT_EQ(RwFrameGetMatrix(car->frame)->pos.x, static_cast<float>(c.placedX)) << c.index;
        EXPECT_EQ(car->nextStart, c.next) << c.index;
        EXPECT_EQ(car->target.health, car->target.maxHealth);
        EXPECT_EQ(car->drivetrain.stopped, 0u);
    }
}

TEST_F(CarStartTest, StartFileWithoutFrameFailsTheCreationAndSaysSo) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(1);
    // The car asks for start 0, which is valid. The creation fails all the same, because the start
    // files are loaded together and one bad file is enough.
    ASSERT_TRUE(WriteFramelessModel(LevelPath("Objects/Cars/Start1.dff")));
    EXPECT_EQ(CreateCar("Jeep", 0), nullptr);
    EXPECT_TRUE(LogHas("Start1.dff has no frame"));
}

TEST_F(CarStartTest, NamedPartsOfTheJeepAndTheTruck) {
    VehicleDesc jeep;
    const RwRGBA grey = {90, 90, 90, 255};
    // The names must match the ones the car looks up letter for letter, including the spelling of
    // "gunattatch".
    jeep.extras = {{"gunattatch", {0, 1.5f, -0.8f}, {0.05f, 0.05f, 0.05f}, grey},
                   {"steeringwheel", {-0.4f, 1.2f, 0.6f}, {0.15f, 0.15f, 0.02f}, grey},
                   {"DriverRoot", {-0.4f, 1.2f, 0.2f}, {0.05f, 0.05f, 0.05f}, grey}};
    WriteVehicle("JeepB", jeep);
    WriteStarts(1);
    CAR* car = CreateCar("JeepB", 0);
    ASSERT_NE(car, nullptr);
    EXPECT_NE(car->gunAttach, nullptr);
    EXPECT_NE(car->driverRoot, nullptr);
    RwAtomic* wheel = FindAtomicByName(car->clump, "steeringwheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(RwAtomicGetFlags(wheel), 0) << "hidden before save point 11";
    g_Profile.savePoint = 11;
    // The visibility follows the save point when Show runs; raising the number alone changes
    // nothing on the atomic.
    car->Show();
    EXPECT_EQ(RwAtomicGetFlags(wheel), VEHICLE_ATOMIC_FLAGS);

    auto* truck = new TRUCK(&scene_);
    // The truck is created from the same folder as the jeep, so the kind comes from the class and
    // not from the data.
    ASSERT_EQ(truck->Create(nullptr, VehicleFolder("JeepB").c_str(), 0, 1, -1.0f, nullptr), 1);
    EXPECT_EQ(truck->kind, OBJECT_KIND_TRUCK);
    EXPECT_NE(truck->physicsCar, nullptr);
}

TEST_F(CarStartTest, ShortTrackGivesNoTrack) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(1);
    std::vector<uint8_t> file = SplineFile("track", 1, {{0, 0, 0}, {0, 0, 5}, {0, 0, 9}});
    // Ten bytes off the end leave the file shorter than its points need. The track is dropped as a
    // whole and the car is still created, as the track is optional.
    file.resize(file.size() - 10);
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Objects/Cars/Spline0.spl"), file));
    // A level that loads the track, as the start count test shows; on level 3 the broken file
    // might go unnoticed.
    g_LevelIndex = 1;
    CAR* car = CreateCar("Jeep", 0);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->trackSpline, nullptr);
    EXPECT_TRUE(LogHas("Could not find track"));
}

// No Car.dat is written, so these are the defaults of a player's car. The same 3000 has to reach
// both the physics car and the drivetrain, which keep separate copies.
TEST_F(CarStartTest, PlayerSeesThirtyDegreesAndChangesAtThreeThousand) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(1);
    CAR* car = CreateCar("Jeep", 0);
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->wheelAngleMax, 30.0f);
    EXPECT_FLOAT_EQ(car->physicsCar->def->gearChangeSpeed, 3000.0f);
    EXPECT_FLOAT_EQ(car->drivetrain.shiftUpRpm, 3000.0f);
    EXPECT_EQ(car->drivetrain.automatic, 1u);
}

}  // namespace

/*
 * Writes a car's state to a file with Record and reads it back with Play, checking what returns
 * and what stays. A record is an 8 byte head and a body of 564 bytes; Play reads just the body, so
 * the caller moves the file past the head first.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "game/play/vehicles/car.h"
#include "platform/win32/win32.h"
#include "tests/game/play/vehicles/car_fixture.h"

namespace {

class CarReplayTest : public CarTest {
protected:
    // Opens without sharing, so the writer must close its handle before the same file is opened
    // for reading. CREATE_ALWAYS empties an existing file, and the caller owns the handle.
    HANDLE Open(const char* name, bool write) const {
        const std::string path = tree_.win() + "\\" + name;
        return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(CarReplayTest, PlayRestoresWhatRecordWrote) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(1);
    CAR* car = CreateCar("Jeep", 0);
    ASSERT_NE(car, nullptr);
    RwMatrix* m = RwFrameGetMatrix(car->frame);
    m->pos = {7.0f, 8.0f, 9.0f};
    car->drivetrain.rpm = 2500.0f;
    car->drivetrain.mph = 33.0f;
    car->drivetrain.gear = 3;
    car->effects.brakeLight = 1;
    car->effects.boosting = 1;
    car->wheels[0]->surface = 4;
    HANDLE out = Open("replay.bin", true);
    ASSERT_EQ(car->Record(out, 42), 1);
    CloseHandle(out);
    EXPECT_EQ(ReadBytes(tree_.Path("replay.bin")).size(), 8u + 564u);

    // Every value checked after Play is first set to something else, so a match cannot be left
    // over from before the recording. The wheel's surface becomes -1 and has to stay so.
    m->pos = {0.0f, 0.0f, 0.0f};
    car->drivetrain.rpm = car->drivetrain.mph = 0.0f;
    car->drivetrain.gear = GEAR_NEUTRAL;
    car->effects.brakeLight = car->effects.boosting = 0;
    car->wheels[0]->surface = -1;
    int32_t* ownVisible = car->effects.visibleRef;
    HANDLE in = Open("replay.bin", false);
    SetFilePointer(in, 8, nullptr, FILE_BEGIN);
    EXPECT_EQ(car->Play(in, 0, 0, 0.0f), 564);
    CloseHandle(in);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(car->frame)->pos.z, 9.0f);
    EXPECT_FLOAT_EQ(car->position.x, 7.0f);
    EXPECT_FLOAT_EQ(car->drivetrain.rpm, 2500.0f);
    EXPECT_FLOAT_EQ(car->drivetrain.mph, 33.0f);
    EXPECT_EQ(car->drivetrain.gear, 3);
    EXPECT_EQ(car->effects.brakeLight, 1u);
    EXPECT_EQ(car->effects.boosting, 1u);
    EXPECT_EQ(car->effects.visibleRef, ownVisible) << "reference words stay the reader's";
    EXPECT_EQ(car->wheels[0]->surface, -1) << "wheel data is not replayed";
}

TEST_F(CarReplayTest, ShortReadLogsAndAnswersTheCount) {
    WriteVehicle("Jeep", VehicleDesc{});
    WriteStarts(1);
    CAR* car = CreateCar("Jeep", 0);
    ASSERT_NE(car, nullptr);
    // A body of 100 bytes instead of 564: Play returns the bytes it got and logs the failure.
    ASSERT_TRUE(WriteBytes(tree_.Path("short.bin"), std::vector<uint8_t>(100, 0)));
    HANDLE in = Open("short.bin", false);
    EXPECT_EQ(car->Play(in, 0, 0, 0.0f), 100);
    CloseHandle(in);
    EXPECT_TRUE(LogHas("ERROR::REPLAY::Play: Could not read Object Frame"));
}

}  // namespace

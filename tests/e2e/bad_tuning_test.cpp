// The game on a sample tree whose tuning files hold values no vehicle, camera or light can
// use, and on a data tree it may not change: each bad value is refused with a logged error
// and the level plays on with the default, and unchanged tuning is not written back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include "e2e/sample_game.h"
#include "game/level/ambient_manager.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle.h"
#include "platform/physics/rwp_car.h"
#include "platform/win32/win32_testing.h"
#include "tools/sample_data/sample_tree.h"

namespace {

using BadTuning = SampleGame;

// Appends lines to a file of the tree.
void Append(const std::string& host, const std::string& lines) {
    FILE* f = std::fopen(host.c_str(), "ab");
    ASSERT_NE(f, nullptr) << host;
    std::fputs(lines.c_str(), f);
    std::fclose(f);
}

bool ReadWhole(const std::string& host, std::string* text) {
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return false;
    text->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    std::fclose(f);
    return true;
}

bool WriteWhole(const std::string& host, const std::string& text) {
    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The sheriff's jeep with a chassis whose moments overflow: refused, the jeep drives its
// track with the default chassis and its body stays finite.
TEST_F(BadTuning, AChassisNoVehicleCanHaveIsRefusedAndTheJeepDrives) {
    Append(DataPath("Data/Models/Vehicles/JeepB/Car.dat"), "\nDimsX=1e20\nMass=1e30\n[Wheel]\nSUSP_STIFF=inf\n");
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_GUNNER_SAVE_POINT));
    EXPECT_TRUE(LogHas("[Chassis] DimsX=1e20 is outside")) << Errors();
    EXPECT_TRUE(LogHas("[Chassis] Mass=1e30 is outside"));
    EXPECT_TRUE(LogHas("[Wheel] SUSP_STIFF=inf is outside"));
    ASSERT_TRUE(Step(120)) << Errors();
    int cars = 0;
    for (VEHICLE* vehicle : mode->vehicles) {
        const CAR* car = dynamic_cast<CAR*>(vehicle);
        if (!car || !car->physicsCar) continue;
        ++cars;
        const RwpMatrix* m = car->physicsCar->body->matrix;
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(std::isfinite(m->pos.x) && std::isfinite(m->pos.y) && std::isfinite(m->pos.z));
        EXPECT_FLOAT_EQ(car->mass, 1.0f);
    }
    EXPECT_GT(cars, 0) << "the jeep was built";
}

// Over-bright and negative light colours of Level.dat are held within 0..1, so the sky's
// tint is full and none.
TEST_F(BadTuning, LightColoursOutsideZeroToOneAreHeldAtTheEdge) {
    const std::string dat = DataPath("Data/Levels/Level1/Level.dat");
    std::string text;
    ASSERT_TRUE(ReadWhole(dat, &text));
    // The values go first in their sections (the first of a key is the one read).
    for (const auto& [section, keys] : {std::pair<std::string, std::string>{"[Ambient]", "Red=1.5\nGreen=-0.5\n"},
                                        {"[AmbientDff]", "Blue=-0.5\nRed=382.5\n"}}) {
        const size_t at = text.find(section);
        const size_t next = at == std::string::npos ? at : text.find('\n', at);
        if (next == std::string::npos)
            text += "\n" + section + "\n" + keys;
        else
            text.insert(next + 1, keys);
    }
    ASSERT_TRUE(WriteWhole(dat, text));
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    ASSERT_NE(mode->scene, nullptr);
    ASSERT_NE(g_AmbientManager, nullptr);
    EXPECT_FLOAT_EQ(g_AmbientManager->dayColour[0], 1.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->dayColour[1], 0.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->dffDayColour[0], 1.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->dffDayColour[2], 0.0f);
    ASSERT_EQ(mode->scene->tintOn, 1);
    EXPECT_EQ(mode->scene->skyTint[0].red, 255);
    EXPECT_EQ(mode->scene->skyTint[0].green, 0);
    EXPECT_EQ(mode->scene->skyTint[1].blue, 0);
    EXPECT_TRUE(Step(10)) << Errors();
}

// Camera definitions the view cannot use are refused key by key, and an empty Camera.ini
// (a first start cut short) is written again whole.
TEST_F(BadTuning, CameraValuesAndAnEmptyCameraFile) {
    // The camera manager reads Camera.ini when the program starts: read the changed file
    // again, as the next start would.
    char particles[300];
    std::snprintf(particles, sizeof(particles), "%s\\particles\\", manager_.texturesFolder);
    auto restartCameras = [&particles] { return g_CameraManager->LoadCameraIni(particles) != 0; };
    const std::string host = DataPath("System/Camera.ini");
    std::string text;
    ASSERT_TRUE(ReadWhole(host, &text));
    ASSERT_NE(text.find("[Camera1]"), std::string::npos);
    // Camera 1's values: no number, beyond any level, a far clip before the camera, a type
    // and an alternate camera that do not exist.
    const std::string bad =
        "[Camera1]\nFoV.y=1.0\nOffset.z=nan\nOffset.y=1e38\nFoV.x=inf\nFarClip=-1e30\nNearClip=inf\n"
        "CamType=-1\nAltCamera=2147483647\n";
    text.replace(text.find("[Camera1]"), std::string("[Camera1]").size(), bad + "[Camera1b]");
    ASSERT_TRUE(WriteWhole(host, text));
    ASSERT_TRUE(restartCameras()) << Errors();
    ASSERT_GE(g_CameraManager->cameras.count, 2);
    const CameraDef* def = g_CameraManager->cameras.data[1];
    const CameraDef defaults;
    EXPECT_FLOAT_EQ(def->offset[1], defaults.offset[1]);
    EXPECT_FLOAT_EQ(def->offset[2], defaults.offset[2]);
    EXPECT_FLOAT_EQ(def->fov[0], 0.7f);
    EXPECT_FLOAT_EQ(def->farClip, -1.0f);
    EXPECT_FLOAT_EQ(def->nearClip, -1.0f);
    EXPECT_EQ(def->camType, CAMTYPE_LOCKED);
    EXPECT_EQ(def->altCameraIndex, -1);
    for (const char* key : {"Offset.z=nan", "Offset.y=1e38", "FoV.x=inf", "FarClip=-1e30", "NearClip=inf", "CamType=-1",
                            "AltCamera=2147483647"})
        EXPECT_TRUE(LogHas(std::string("[Camera1] ") + key + " is outside")) << key;

    // An empty file left by a first start cut short is written again whole.
    ASSERT_TRUE(WriteWhole(host, ""));
    ASSERT_TRUE(restartCameras()) << Errors();
    EXPECT_TRUE(LogHas("\\camera.ini File Created With Default Settings"));
    ASSERT_TRUE(ReadWhole(host, &text));
    EXPECT_NE(text.find("[Camera9]"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    EXPECT_TRUE(Step(30)) << Errors();
}

}  // namespace

namespace {

ino_t InodeOf(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A data tree the game may not change: a level played with the jeep and left again writes
// none of its tuning files, as none of their values changed, and so logs no failed save.
TEST_F(BadTuning, UnchangedTuningIsNotWrittenToTheDataTree) {
    const std::string car = DataPath("Data/Models/Vehicles/JeepB/Car.dat");
    const std::string level = DataPath("Data/Levels/Level1/Level.dat");
    // The first visit may complete the files (the jeep's file names only its chassis).
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, SAMPLE_GUNNER_SAVE_POINT));
    ASSERT_TRUE(Step(30)) << Errors();
    Stop();
    OBJECT::DestroyAll();
    const ino_t carBefore = InodeOf(car), levelBefore = InodeOf(level);
    ASSERT_NE(carBefore, 0u);
    ASSERT_NE(levelBefore, 0u);
    // Every later write fails, as on a read-only tree.
    Win32TestFailProfileWriteBeforeRename(true);
    Start(1, SAMPLE_GUNNER_SAVE_POINT);
    const bool started = mode != nullptr;
    const bool stepped = started && Step(30);
    Stop();
    OBJECT::DestroyAll();
    Win32TestFailProfileWriteBeforeRename(false);
    ASSERT_TRUE(started) << Errors();
    EXPECT_TRUE(stepped) << Errors();
    EXPECT_TRUE(LogHas("Saving Dats"));
    EXPECT_FALSE(LogHas("Could not save")) << Errors();
    EXPECT_EQ(InodeOf(car), carBefore) << "Car.dat was replaced";
    EXPECT_EQ(InodeOf(level), levelBefore) << "Level.dat was replaced";
}

}  // namespace

namespace {

// A particle tuning file of thousands of definitions loads with the level, each of its
// keys answered from one reading of the file.
TEST_F(BadTuning, AParticleFileOfThousandsOfDefinitionsIsReadOnce) {
    constexpr int kDefinitions = 3000;
    std::string text;
    for (int i = 0; i < kDefinitions; ++i)
        text += "[Particle" + std::to_string(i) + "]\nSpawnNumber=1\nName=p" + std::to_string(i) + "\nAttached=0\n\n";
    text += "[Particle" + std::to_string(kDefinitions) + "]\nSpawnNumber=255\n";
    const std::string host = DataPath("System/Particles.dat");
    ASSERT_TRUE(WriteWhole(host, text));
    // Written long ago, as an installed file is.
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    const uint64_t before = Win32TestProfileParseCount();
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    const uint64_t parses = Win32TestProfileParseCount() - before;
    EXPECT_TRUE(Step(10)) << Errors();
    // A few dozen tuning files, each parsed once or twice, not once per key.
    EXPECT_LT(parses, 200u);
}

}  // namespace

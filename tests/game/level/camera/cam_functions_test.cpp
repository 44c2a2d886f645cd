/*
 * Checks the camera manager from its settings file to the matrix of the game camera. A test
 * usually writes "Camera.ini" into the temporary folder, loads it, picks a definition with
 * TriggerCamera, runs Update with a made-up target and reads the resulting position and axes. Load
 * has to come before Update, because it also gives the game camera the frame whose matrix the
 * tests read. Most expected positions follow from the reader's defaults, offset (0, 1, -8) and
 * look-at point (0, 0.75, 4). Definitions are reached through pointers into the manager, so tests
 * change them in place and the next Update uses the new values.
 */
#include "game/level/camera/cam_functions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "app/manager.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "support/camera_data.h"
#include "support/coll_fixture.h"

namespace {

using CamLoadTest = CameraTest;
using CamUpdateTest = CameraTest;

bool Finite(const RwV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The count stops at the first gap, whatever follows it. A file starting at [Camera1] gives 0, and
// in the second case the FoV.y of 666.0 ends the list after two cameras although [Camera3] is well
// formed.
TEST_F(CamLoadTest, DefinitionsAreTheUnbrokenRunFromCameraZero) {
    struct Case {
        std::vector<std::string> lines;
        int count;
    };
    const Case cases[] = {
        {{"[Camera1]", "FoV.y=1.0", "[Camera2]", "FoV.y=1.0"}, 0},
        {{"[Camera0]", "FoV.y=1.0", "[Camera1]", "FoV.y=1.0", "[Camera2]", "FoV.y=666.0", "[Camera3]", "FoV.y=1.0"}, 2},
        // A section without "FoV.y" ends the list too.
        {{"[Camera0]", "Offset.z=-3.0", "[Camera1]", "FoV.y=2.0"}, 0},
        {{"[Camera0]", "FoV.y=2.0", "[Camera1]", "Offset.z=-3.0"}, 1},
    };
    for (const Case& c : cases) {
        WriteIni(c.lines);
        // A new manager for each case keeps definitions of the previous file out of the count.
        CamFunctions cam;
        cam.LoadCameraIni(ParticlesFolder().c_str());
        EXPECT_EQ(cam.cameras.count, c.count) << c.lines[0];
        // The highest menu item is the last index, so an empty list gives -1 and not 0.
        EXPECT_EQ(cam.MaxMenuItem[0], c.count - 1);
    }
}

// The start that writes the file does not read it back: it ends with no cameras, and the second
// manager finds all ten.
TEST_F(CamLoadTest, MissingFileIsWrittenWithDefaultsAndReadOnTheNextStart) {
    Load();
    EXPECT_EQ(cam_.cameras.count, 0);
    EXPECT_TRUE(LogHas("\\camera.ini File Created With Default Settings"));
    const std::vector<std::string> lines = system_.Lines("Camera.ini");
    ASSERT_EQ(lines.size(), 5u + 10u * 15u);
    EXPECT_EQ(lines[0], "**  CamType:");
    EXPECT_EQ(lines[1], "0=Unlocked, 1=Locked, 2= Rotating");
    EXPECT_EQ(lines[3], "** A negative value for Far or Near clip means default value is used:");
    EXPECT_EQ(lines[5], "[Camera0]");
    EXPECT_EQ(lines[13], "FarClip=-1.00");
    EXPECT_EQ(lines[5 + 9 * 15], "[Camera9]");

    CamFunctions next;
    next.LoadCameraIni(ParticlesFolder().c_str());
    EXPECT_TRUE(LogHas("\\camera.ini File Verified"));
    ASSERT_EQ(next.cameras.count, 10);
    for (int i = 0; i < 10; ++i) {
        const CameraDef* def = next.cameras.data[i];
        EXPECT_EQ(def->camType, CAMTYPE_LOCKED);
        EXPECT_FLOAT_EQ(def->offset[1], 1.0f);
        EXPECT_FLOAT_EQ(def->offset[2], -8.0f);
        EXPECT_FLOAT_EQ(def->lookTarget[1], 0.75f);
        EXPECT_FLOAT_EQ(def->lookTarget[2], 4.0f);
        EXPECT_FLOAT_EQ(def->minDist, 3.0f);
        EXPECT_FLOAT_EQ(def->maxDist, 6.0f);
        EXPECT_EQ(def->altCameraIndex, -1);
    }
    // The list of random cameras is filled by loading as well; automatic mode draws from these
    // indices.
    ASSERT_EQ(next.randomCameras.count, 5);
    EXPECT_EQ(next.randomCameras.data[0], 3);
    EXPECT_EQ(next.randomCameras.data[4], 25);
    EXPECT_STREQ(next.fieldLabels[6], "Camera Move Transition Time");
}

TEST_F(CamLoadTest, SampleDataLoads) {
    ASSERT_TRUE(WriteCameraIni(system_.Path("Camera.ini")));
    system_.MakeDir("particles");
    // Pictures are written and read through the engine's file systems, as in the game.
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    // The manager has to be open before the file systems start, and both must be up before
    // RwImageRead can find the pictures.
    ASSERT_EQ(StartFileSystems(), 1);
    ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
    for (const std::string name : {"death.png", "flashlight.png"}) {
        const std::string path = ParticlesFolder() + name;
        ASSERT_TRUE(name == "death.png" ? WriteDeathTexture(path) : WriteFlashlightTexture(path));
        RwImage* image = RwImageRead(path.c_str());
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->width, 64);
        EXPECT_EQ(image->depth, 32);
        RwImageDestroy(image);
    }
    RwFileSystemManagerClose();
    Load();
    // 69 definitions mean indices 0 to 68, so the fixed indices read below all exist.
    ASSERT_EQ(cam_.cameras.count, 69);
    EXPECT_EQ(cam_.cameras.data[23]->camType, CAMTYPE_FOLLOW);
    EXPECT_EQ(cam_.cameras.data[5]->camType, CAMTYPE_ROTATING);
    EXPECT_EQ(cam_.cameras.data[38]->camType, CAMTYPE_ROTATING);
    EXPECT_EQ(cam_.cameras.data[61]->camType, CAMTYPE_LOCKED);
}

// With an empty list there is no definition to point at, so Update and AddOffset have to give up
// with 0 before they use one.
TEST_F(CamLoadTest, WithoutDefinitionsUpdateAndEditorTouchNothing) {
    Load();
    ASSERT_EQ(cam_.cameras.count, 0);
    EXPECT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 0);
    const RwV3d delta = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(cam_.AddOffset(&delta), 0);
    EXPECT_EQ(cam_.MenuRight(), 1);  // level 0 to 1
    // The second step to the right has no camera to enter and is refused.
    EXPECT_EQ(cam_.MenuRight(), 0);
    // Both editor flags are set so that the editor and its saving are requested too while the list
    // is empty.
    cam_.editorActive = 1;
    cam_.editorSave = 1;
    EXPECT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 0);
}

TEST_F(CamLoadTest, ReadOnlyFileIsStillRead) {
    // Root passes the permission check, so the file would not really be read-only and the test
    // would prove nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
    WriteCameras(3);
    ASSERT_EQ(chmod(system_.Path("Camera.ini").c_str(), 0444), 0);
    cam_.LoadCameraIni(ParticlesFolder().c_str());
    EXPECT_EQ(cam_.cameras.count, 3);
    // Three sections of three lines make nine: the file has neither been replaced by the defaults
    // nor extended.
    EXPECT_EQ(system_.Lines("Camera.ini").size(), 9u);
}

// Text that is no number becomes 0, and what happens then depends on the key. A zero offset or
// camera type is kept, while a field of view that is zero or negative falls back to 0.7 for x and
// 1.0 for y.
TEST_F(CamLoadTest, GarbledValuesReadAsZeroAndBadFieldOfViewAsDefault) {
    WriteIni({"[Camera0]", "FoV.y=-2", "FoV.x=abc", "CamType=xyz", "Offset.z=junk", "OffsetWorld=7", "AltCamera=4",
              "[Custom]", "PlayerCamVal=1", "PlayerCamTrailerVal=257", "PlayerCamReverseVal=x"});
    cam_.LoadCameraIni(ParticlesFolder().c_str());
    ASSERT_EQ(cam_.cameras.count, 1);
    const CameraDef* def = cam_.cameras.data[0];
    EXPECT_FLOAT_EQ(def->fov[0], 0.7f);
    EXPECT_FLOAT_EQ(def->fov[1], 1.0f);
    EXPECT_EQ(def->camType, CAMTYPE_UNLOCKED);
    // The type reads as 0, which is also CAMTYPE_UNLOCKED, so hasType is what tells this apart
    // from a type given properly.
    EXPECT_EQ(def->hasType, 0);
    EXPECT_FLOAT_EQ(def->offset[2], 0.0f);
    EXPECT_EQ(def->offsetWorld, 7);
    EXPECT_EQ(def->altCameraIndex, 4);
    // [Custom] values are applied without saving and without selecting.
    EXPECT_EQ(cam_.playerCamIndex, 11);
    EXPECT_EQ(cam_.playerCamValues[1], 1u);
    // The value 257 keeps its low byte, 1, which stands for camera 12. The reverse value "x" reads
    // as 0 and gives camera 4.
    EXPECT_EQ(cam_.trailerCamIndex, 12);
    EXPECT_EQ(cam_.reverseCamIndex, 4);
    EXPECT_EQ(cam_.CurrentCustomCam, 0);
}

// One bad value costs its own key and not the section: the camera still counts, the key keeps its
// default and the log names section and line. Being finite is not enough, as 1e38 is refused for
// an offset and a distance.
TEST_F(CamLoadTest, ValuesNoCameraCanUseAreRefusedKeyByKey) {
    struct Case {
        const char* line;
        // The member pointer lets one loop check different float fields. Rows without one are
        // covered by the checks at the end of the loop, which run for all rows.
        float CameraDef::*field;  // null: an integer field checked by its own expectation
        float expected;
    } cases[] = {
        {"Offset.z=nan", nullptr, 0},
        {"Offset.x=1e38", nullptr, 0},
        {"CameraLookTarget.y=-inf", nullptr, 0},
        {"FoV.x=inf", nullptr, 0},
        {"FarClip=-1e30", &CameraDef::farClip, -1.0f},
        {"NearClip=inf", &CameraDef::nearClip, -1.0f},
        {"CameraMaxDist=1e38", &CameraDef::maxDist, 6.0f},
        {"CameraMinDist=-5", &CameraDef::minDist, 3.0f},
        {"Camera Transition Time=nan", &CameraDef::transitionTime, 0.0f},
        {"FadeTime=1e30", &CameraDef::fadeTime, 0.0f},
        {"CamType=-1", nullptr, 0},
        {"CamType=6", nullptr, 0},
        {"AltCamera=2147483647", nullptr, 0},
    };
    for (const Case& c : cases) {
        // The log is emptied for each row, so a message left by an earlier one cannot satisfy the
        // checks.
        log_.Clear();
        WriteIni({"[Camera0]", "FoV.y=1.0", c.line});
        CamFunctions cam;
        cam.LoadCameraIni(ParticlesFolder().c_str());
        ASSERT_EQ(cam.cameras.count, 1) << c.line;
        const CameraDef* def = cam.cameras.data[0];
        EXPECT_TRUE(LogHas("ERROR::CAMERA:")) << c.line;
        EXPECT_TRUE(LogHas(std::string("[Camera0] ") + c.line + " is outside")) << c.line;
        if (c.field) {
            EXPECT_FLOAT_EQ(def->*c.field, c.expected) << c.line;
        }
        // A default-built definition supplies the expected offset and look-at point. A stored NaN
        // would fail here too, since it compares equal to nothing.
        const CameraDef defaults;
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(def->offset[i], defaults.offset[i]) << c.line;
            EXPECT_FLOAT_EQ(def->lookTarget[i], defaults.lookTarget[i]) << c.line;
        }
        EXPECT_FLOAT_EQ(def->fov[0], 0.7f) << c.line;
        EXPECT_EQ(def->camType, CAMTYPE_LOCKED) << c.line;
        EXPECT_EQ(def->altCameraIndex, -1) << c.line;
    }
}

TEST_F(CamLoadTest, EmptyFileIsRecreatedWhole) {
    // A first start cut short left an empty file and a temporary beside it.
    WriteIni({});
    // Confirms that the file exists with no content, a different starting point from the missing
    // file tested above.
    ASSERT_EQ(system_.ReadFile("Camera.ini"), "");
    system_.WriteFile("Camera.ini.a1b2c3.tmp", "[Camera0]\n");
    Load();
    // An empty file must not pass as verified, or the game would go on without cameras at each
    // start.
    EXPECT_FALSE(LogHas("File Verified"));
    EXPECT_TRUE(LogHas("\\camera.ini File Created With Default Settings"));
    EXPECT_EQ(system_.Lines("Camera.ini").size(), 5u + 10u * 15u);
    EXPECT_FALSE(system_.Exists("Camera.ini.a1b2c3.tmp"));
    CamFunctions next;
    next.LoadCameraIni(ParticlesFolder().c_str());
    EXPECT_EQ(next.cameras.count, 10);
}

// The value is cut to its low byte first and limited to 30 afterwards: 300 becomes 44 and then 30,
// while 257 becomes 1. Smoothing needs at least two samples, so 0 and 1 leave it off.
TEST_F(CamLoadTest, YSampleNumberKeepsTheLowByteAndAtMostThirty) {
    struct Case {
        const char* value;
        int count;
        int on;
    };
    const Case cases[] = {{"0", 0, 0},    {"1", 1, 0},   {"2", 2, 1},  {"200", 30, 1},
                          {"300", 30, 1}, {"257", 1, 0}, {"abc", 0, 0}};
    // The same file under two names: the host path for chmod, the Windows path for the manager.
    const std::string host = system_.Path("Level.dat");
    const std::string path = system_.win() + "\\Level.dat";
    for (const Case& c : cases) {
        system_.WriteFile("Level.dat", std::string("[General]\nYSampleNumber=") + c.value + "\n");
        EXPECT_EQ(cam_.ReadYSampleNumber(path.c_str()), c.count) << c.value;
        EXPECT_EQ(cam_.ySampleOn, c.on) << c.value;
        // A count the file already gives is not written again: a read-only file stays quiet.
        ASSERT_EQ(chmod(host.c_str(), 0444), 0);
        EXPECT_EQ(cam_.WriteYSampleNumber(path.c_str()), 1) << c.value;
        // The file must be writable again before the changed count below can be stored.
        ASSERT_EQ(chmod(host.c_str(), 0644), 0);
        // The original text stays, so "300" is not rewritten as "30" although the count in use is
        // 30. This also catches a needless write under root, where the file mode stops nothing.
        EXPECT_EQ(system_.Lines("Level.dat")[1], std::string("YSampleNumber=") + c.value);
        // One more than the count read makes the file out of date, which forces a real write. For
        // "200" this stores 31, so writing does not apply the limit of 30.
        cam_.ySampleCount = static_cast<uint8_t>(c.count + 1);
        EXPECT_EQ(cam_.WriteYSampleNumber(path.c_str()), 1) << c.value;
        EXPECT_EQ(system_.Lines("Level.dat")[1], "YSampleNumber=" + std::to_string(c.count + 1));
    }
}

TEST_F(CamLoadTest, SmoothingOffWithOneSampleDividesByNothing) {
    // 24 definitions are the fewest that make index 23 valid.
    WriteCameras(24, CAMTYPE_FOLLOW);
    Load();
    system_.WriteFile("Level.dat", "[General]\nYSampleNumber=1\n");
    cam_.ReadYSampleNumber((system_.win() + "\\Level.dat").c_str());
    cam_.TriggerCamera(23);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    // A division by zero in the height smoothing would show up here as an infinite or NaN
    // position.
    EXPECT_TRUE(Finite(CameraMatrix().pos));
    // The look-at height 0.75 plus the offset's 1.0.
    EXPECT_NEAR(CameraMatrix().pos.y, 1.75f, 1e-4f);
}

// Each setter turns a small value into a camera index through its own mapping, so the same value 1
// means camera 11, 12 or 6. The file stores the value after it is cut to a byte, not the index:
// 257 is saved as 1.
TEST_F(CamLoadTest, PlayerCameraValuesChooseTheirCamerasAndAreSaved) {
    // Camera 12 is the highest one chosen below, so 13 definitions are needed.
    WriteCameras(13);
    Load();
    struct Case {
        int32_t (CamFunctions::*set)(uint32_t, int32_t);
        uint32_t value;
        int camera;
        const char* line;
    };
    const Case cases[] = {
        {&CamFunctions::SetPlayerCam, 0, 9, "PlayerCamVal=0"},
        {&CamFunctions::SetPlayerCam, 1, 11, "PlayerCamVal=1"},
        {&CamFunctions::SetPlayerCam, 7, 1, "PlayerCamVal=7"},
        {&CamFunctions::SetPlayerCamTrailer, 0, 10, "PlayerCamTrailerVal=0"},
        {&CamFunctions::SetPlayerCamTrailer, 257, 12, "PlayerCamTrailerVal=1"},
        {&CamFunctions::SetPlayerCamReverse, 1, 6, "PlayerCamReverseVal=1"},
    };
    for (const Case& c : cases) {
        // The second argument is the apply flag; with 1 the camera is selected and the value
        // saved.
        EXPECT_EQ((cam_.*c.set)(c.value, 1), 1);
        EXPECT_EQ(cam_.CurrentCustomCam, c.camera) << c.line;
        EXPECT_EQ(cam_.playerCamApplied, 1);
        const std::vector<std::string> lines = system_.Lines("Camera.ini");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
    }
    // Without apply nothing is selected or written.
    cam_.TriggerCamera(0);
    // The index is still remembered when apply is 0: playerCamIndex becomes 11 while the selected
    // camera stays 0.
    EXPECT_EQ(cam_.SetPlayerCam(1, 0), 0);
    EXPECT_EQ(cam_.CurrentCustomCam, 0);
    EXPECT_EQ(cam_.playerCamIndex, 11);
}

// The upper bound is one past the last index. With 12 cameras, 12 is accepted and Definition maps
// it to the last entry, 11, so Update still has a definition to work with.
TEST_F(CamLoadTest, TriggerCameraAcceptsTheCountAndRefusesMore) {
    WriteCameras(12);
    Load();
    EXPECT_EQ(cam_.TriggerCamera(12), 1);
    EXPECT_EQ(cam_.CurrentCustomCam, 12);
    EXPECT_EQ(cam_.BaseCamera, 3);
    EXPECT_EQ(cam_.Definition(12), cam_.cameras.data[11]);
    EXPECT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);

    // Both fields are set to the opposite of what is expected, to show that a refused trigger
    // still resets them while the selected camera stays.
    cam_.holdPosition = 1;
    cam_.editorChanged = 0;
    EXPECT_EQ(cam_.TriggerCamera(13), 0);
    EXPECT_TRUE(LogHas("CamFunctions::TriggerCamera.. Could not trigger camera not allocated in .ini"));
    EXPECT_EQ(cam_.CurrentCustomCam, 12);
    EXPECT_EQ(cam_.holdPosition, 0);
    EXPECT_EQ(cam_.editorChanged, 1);
    // Taken as an unsigned 16-bit value: -1 is far beyond the list.
    EXPECT_EQ(cam_.TriggerCamera(-1), 0);
}

TEST_F(CamLoadTest, SelectingThePlayerCameraArmsTheZoom) {
    WriteCameras(30);
    Load();
    // Makes the distances expected below rest on this line and not on the reader's default.
    cam_.cameras.data[23]->maxDist = 6.0f;
    EXPECT_EQ(cam_.SelectCamera(CAMERA_PLAYER), CAMERA_PLAYER);
    EXPECT_EQ(cam_.playerZoom, 1);
    EXPECT_FLOAT_EQ(cam_.currentMaxDist, 6.0f);
    EXPECT_FLOAT_EQ(cam_.zoomMaxDist, 8.1f);
    EXPECT_EQ(cam_.activeCam, CAMERA_PLAYER);
    cam_.SelectCamera(9);
    // Choosing another camera must disarm the zoom, or it would go on acting on a view it was not
    // set up for.
    EXPECT_EQ(cam_.playerZoom, 0);
}

// The string's length is the horizontal part of the default offset, 8, measured from the look-at
// point. The camera is placed by hand before an update to show both corrections, while the height
// stays at 1.75.
TEST_F(CamUpdateTest, FollowCameraIsDraggedOnItsString) {
    WriteCameras(24, CAMTYPE_FOLLOW);
    Load();
    cam_.TriggerCamera(23);
    const RwMatrix target = Target({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(Update(target), 1);  // the first frame of the rule places it at once
    EXPECT_NEAR(CameraMatrix().pos.z, -4.0f, 1e-4f);

    // Far behind: pulled to the string's length (8) from the look-at point (0, 0.75, 4).
    PlaceCamera({3.0f, 9.0f, -30.0f});
    ASSERT_EQ(Update(target), 1);
    // This is a reference to the live matrix, so it shows the result of the update just run and
    // would change with the next one.
    const RwV3d& pos = CameraMatrix().pos;
    EXPECT_NEAR(std::hypot(pos.x, pos.z - 4.0f), 8.0f, 1e-3f);
    EXPECT_NEAR(pos.y, 1.75f, 1e-4f);

    // Too near, straight behind: pushed out to 8 and turned 75 degrees per unit short.
    PlaceCamera({0.0f, 1.75f, -2.0f});
    ASSERT_EQ(Update(target), 1);
    // From (0, 4) to the camera at z = -2 is 6, which is 2 short of 8, so the turn is 2 * 75 = 150
    // degrees.
    const RwV3d near = CameraMatrix().pos;
    EXPECT_NEAR(std::hypot(near.x, near.z - 4.0f), 8.0f, 1e-3f);
    // Zero degrees is straight behind the look-at point, towards -z. The arc cosine has no sign,
    // so the side to which the camera turns is not checked.
    const float angle = std::acos(-(near.z - 4.0f) / 8.0f) * 180.0f / 3.14159265f;
    EXPECT_NEAR(angle, 150.0f, 0.05f);
    EXPECT_NEAR(near.y, 1.75f, 1e-4f);
    // The camera looks at the look-at point.
    const RwV3d& at = CameraMatrix().at;
    // The dot product equals the product of the lengths only if both vectors point the same way,
    // so this compares directions without normalising them.
    EXPECT_NEAR(at.x * (0.0f - near.x) + at.z * (4.0f - near.z),
                std::hypot(near.x, near.z - 4.0f) * std::hypot(at.x, at.z), 1e-3f);
}

// Every rule, with the height ring on, a ground to stay above and switches between them,
// runs its frames without asking the engine for a block, not even one given back at once.
TEST_F(CamUpdateTest, UpdateAllocatesNothing) {
    // One camera per rule, so triggering camera i selects rules[i] and each step of the loop below
    // is also a change of rule.
    const int rules[] = {CAMTYPE_UNLOCKED, CAMTYPE_LOCKED,   CAMTYPE_ROTATING,
                         CAMTYPE_WORLD,    CAMTYPE_TRACKING, CAMTYPE_FOLLOW};
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
        lines.push_back("[Camera" + std::to_string(i) + "]");
        lines.push_back("FoV.y=1.0");
        lines.push_back("CamType=" + std::to_string(rules[i]));
    }
    WriteIni(lines);
    Load();
    // Load switches the height ring off, so it has to be turned on again after it.
    cam_.ySampleOn = 1;
    // Two triangles form a level square of 100 by 100 at height 0, wide enough to lie under all
    // the target positions used here.
    const std::vector<std::array<RwV3d, 3>> ground = {
        {RwV3d{-50.0f, 0.0f, -50.0f}, RwV3d{-50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, -50.0f}},
        {RwV3d{-50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, -50.0f}}};
    RwWorld* world = CollReadWorld(CollWorldBody(ground, 8));
    ASSERT_NE(world, nullptr);
    // A failed ASSERT leaves only this lambda, not the test, so the memory checks below still run
    // afterwards.
    const auto run = [&](int frames) {
        for (int i = 0; i < 6; ++i) {
            cam_.TriggerCamera(i);
            for (int f = 0; f < frames; ++f)
                ASSERT_EQ(Update(Target({0.1f * f, 0.5f, 0.2f * f}), 1.0f / 60.0f, world), 1);
        }
    };
    run(3);  // the first frames of every rule
    // The count is taken after the warm-up frames, so blocks set up once by a rule's first frames
    // are not held against the later ones.
    const long blocks = CountingMemory::Live();
    CountingMemory::ResetPeak();
    run(20);
    // An equal count shows that no block was kept. The peak check after it catches a block taken
    // and given back within a frame, which would raise the peak above the live bytes.
    EXPECT_EQ(CountingMemory::Live(), blocks);
    EXPECT_EQ(CountingMemory::PeakBytes(), CountingMemory::LiveBytes());
    RwWorldDestroy(world);
}

TEST_F(CamUpdateTest, OnlyTheFirstFourCamerasRollWithTheTarget) {
    WriteCameras(6);
    Load();
    RwMatrix rolled = Target({0.0f, 0.0f, 0.0f});
    // Right and up are turned together by 0.5 radians about the view axis. They stay at right
    // angles and of unit length, and sin(0.5), about 0.48, is the roll a camera can take over.
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    rolled.right = {c, s, 0.0f};
    rolled.up = {-s, c, 0.0f};
    // Indices 3 and 4 lie on either side of the limit, so moving it by one would fail here.
    for (int index : {0, 3, 4, 5}) {
        cam_.TriggerCamera(index);
        ASSERT_EQ(Update(rolled), 1);
        const RwMatrix& m = CameraMatrix();
        if (index <= 3)
            EXPECT_GT(std::fabs(m.right.y), 0.1f) << index;
        else
            EXPECT_NEAR(m.right.y, 0.0f, 1e-5f) << index;
        EXPECT_TRUE(Finite(m.right) && Finite(m.up) && Finite(m.at));
    }
}

TEST_F(CamUpdateTest, UnlockedCameraStaysAboveTheGround) {
    WriteCameras(1, CAMTYPE_UNLOCKED);
    Load();
    const std::vector<std::array<RwV3d, 3>> ground = {
        {RwV3d{-50.0f, 0.0f, -50.0f}, RwV3d{-50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, -50.0f}},
        {RwV3d{-50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, 50.0f}, RwV3d{50.0f, 0.0f, -50.0f}}};
    RwWorld* world = CollReadWorld(CollWorldBody(ground, 8));
    ASSERT_NE(world, nullptr);
    // The rule changes on this frame: the camera goes straight to its point, 1 above the target.
    cam_.prevCamType = CAMTYPE_LOCKED;
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f}), 1.0f / 60.0f, world), 1);
    // The camera's point would be at height 1.0; over ground at height 0 it is lifted to 1.5.
    EXPECT_NEAR(CameraMatrix().pos.y, 1.5f, 1e-4f);
    // Without a world nothing is clamped.
    PlaceCamera({0.0f, 1.0f, 0.0f});
    // Set again because the previous update ran with the unlocked rule. Without a change of rule
    // the camera would not be sure to reach its point in one frame.
    cam_.prevCamType = CAMTYPE_LOCKED;
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    EXPECT_NEAR(CameraMatrix().pos.y, 1.0f, 1e-4f);
    RwWorldDestroy(world);
}

// A view direction of length zero, or one parallel to the up vector, gives no usable axes, and
// normalising it would put NaN into the matrix. The first update supplies sound axes to fall back
// on.
TEST_F(CamUpdateTest, DegenerateViewsKeepTheLastAxes) {
    WriteCameras(1);
    Load();
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    // A copy, because the updates below overwrite the live matrix.
    const RwMatrix before = CameraMatrix();
    // The camera on its own look-at point.
    CameraDef* def = cam_.cameras.data[0];
    for (int i = 0; i < 3; ++i)
        def->offset[i] = def->lookTarget[i];
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    EXPECT_TRUE(Finite(CameraMatrix().at) && Finite(CameraMatrix().right) && Finite(CameraMatrix().up));
    EXPECT_NEAR(CameraMatrix().at.z, before.at.z, 1e-5f);
    // Looking straight down along the up vector.
    def->offset[0] = 0.0f, def->offset[1] = 10.0f, def->offset[2] = 0.0f;
    def->lookTarget[0] = 0.0f, def->lookTarget[1] = 0.0f, def->lookTarget[2] = 0.0f;
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    EXPECT_TRUE(Finite(CameraMatrix().at) && Finite(CameraMatrix().right) && Finite(CameraMatrix().up));
}

// The frame that starts the blend does not count its own time. With a transition of 1 second and
// steps of 0.5, the three frames stand at 0, one half and the end, so x goes 0, 5, 10.
TEST_F(CamUpdateTest, SwitchBlendsFromTheOldView) {
    WriteCameras(8);
    Load();
    cam_.TriggerCamera(5);
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    cam_.cameras.data[6]->transitionTime = 1.0f;
    cam_.cameras.data[6]->offset[0] = 10.0f;
    cam_.TriggerCamera(6);
    // Copied before the update, so it holds the view from which the blend starts.
    const RwV3d start = CameraMatrix().pos;
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f}), 0.5f), 1);
    // First frame of the blend: still at the old view.
    EXPECT_NEAR(CameraMatrix().pos.x, start.x, 1e-4f);
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f}), 0.5f), 1);
    EXPECT_NEAR(CameraMatrix().pos.x, 5.0f, 1e-3f);
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f}), 0.5f), 1);
    EXPECT_NEAR(CameraMatrix().pos.x, 10.0f, 1e-3f);
}

}  // namespace

namespace {

using CamRuleTest = CameraTest;

// Horizontal angle in degrees between two vectors.
float FlatAngle(const RwV3d& a, const RwV3d& b) {
    // Heights are ignored. Both vectors need some horizontal length, otherwise this divides by
    // zero; the result lies between 0 and 180 and does not tell the direction of the turn.
    const float dot = a.x * b.x + a.z * b.z;
    return std::acos(dot / (std::hypot(a.x, a.z) * std::hypot(b.x, b.z))) * 180.0f / 3.14159265f;
}

// For this camera offset[0] is a speed and not a distance, which is why x is 0 and not 90 after
// the first frame. That frame only places the camera; the next one turns it by 90 * 1/3 = 30
// degrees on a circle of radius 8.
TEST_F(CamRuleTest, WorldZRotatingCameraCirclesAtItsSpeed) {
    WriteCameras(40, CAMTYPE_ROTATING);
    Load();
    cam_.cameras.data[38]->offset[0] = 90.0f;  // degrees per second
    cam_.TriggerCamera(38);
    const RwMatrix target = Target({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(Update(target, 0.1f), 1);
    const RwV3d look = {0.0f, 0.75f, 4.0f};
    RwV3d pos = CameraMatrix().pos;
    EXPECT_NEAR(pos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(pos.y, 1.75f, 1e-4f);
    EXPECT_NEAR(pos.z, -4.0f, 1e-4f);
    ASSERT_EQ(Update(target, 1.0f / 3.0f), 1);
    pos = CameraMatrix().pos;
    EXPECT_NEAR(FlatAngle({pos.x - look.x, 0.0f, pos.z - look.z}, {0.0f, 0.0f, -1.0f}), 30.0f, 0.01f);
    EXPECT_NEAR(std::hypot(pos.x - look.x, pos.z - look.z), 8.0f, 1e-3f);
}

// In this mode the offset of camera 62 is a point in the world and is not added to the target. It
// stands about 7.3 units from the target, near enough for the second frame to switch to the focus
// camera.
TEST_F(CamRuleTest, AutomaticModeSwitchesToTheFocusCameraNearAStaticCamera) {
    WriteCameras(69);
    Load();
    // Far from the origin, so the definitions left at the default offset are more than 1400 units
    // away if read as world points.
    const RwV3d far = {1000.0f, 0.0f, 1000.0f};
    CameraDef* nearCam = cam_.cameras.data[62];
    nearCam->offset[0] = far.x + 5.0f, nearCam->offset[1] = 2.0f, nearCam->offset[2] = far.z + 5.0f;
    cam_.autoMode = 1;
    const RwMatrix target = Target(far);
    // The first frame of the mode draws a random camera.
    ASSERT_EQ(Update(target), 1);
    EXPECT_NE(cam_.activeCam, CAMERA_FOCUS);
    const int first = cam_.activeCam;
    // The draw is random, so the test accepts any index from the list of random cameras instead of
    // a fixed one.
    EXPECT_TRUE(first == 3 || first == 23 || first == 24 || first == 11 || first == 25) << first;
    ASSERT_EQ(Update(target), 1);
    EXPECT_EQ(cam_.activeCam, CAMERA_FOCUS);
    // The menu value follows the static camera that was picked, so the editor would show camera
    // 62.
    EXPECT_EQ(cam_.menuValue[0], 62);
    const RwV3d& pos = CameraMatrix().pos;
    EXPECT_NEAR(pos.x, far.x + 5.0f, 1e-3f);
    EXPECT_NEAR(pos.y, 2.0f, 1e-3f);
    // After the frame this holds 50 and not the distance of the camera that was found.
    EXPECT_FLOAT_EQ(cam_.nearestStatic, 50.0f);
}

}  // namespace

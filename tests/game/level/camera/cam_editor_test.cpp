/*
 * Drives the in-game camera editor through its menu calls and checks the camera definitions it
 * changes. Each test writes a camera file, loads it into the fixture's cam_, and then moves
 * through the menu or queues edits. Level 0 of the menu picks a camera and level 1 picks one of
 * its fields; edits go to the current definition, and saving happens in the next Update. One test
 * loads the saved file into a second object to prove the round trip.
 */
#include <algorithm>
#include <cmath>

#include "camera_fixture.h"

namespace {

using CamEditorTest = CameraTest;

// Matches whole lines only, and does not tell which camera's section a line came from.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(CamEditorTest, MenuRightCyclesTheTypeAndTogglesOffsetWorld) {
    WriteCameras(3);
    Load();
    // The first step right only enters the field level; from there the same call changes the
    // selected field.
    EXPECT_EQ(cam_.MenuRight(), 1);
    EXPECT_EQ(cam_.menuLevel, 1);
    CameraDef* def = cam_.cameras.data[0];
    // The type starts at 1, so four steps give 2, 3, 0 and 1 again. Type 0 also clears hasType,
    // and the others set it.
    const uint8_t seen[4] = {2, 3, 0, 1};
    for (uint8_t expected : seen) {
        cam_.MenuRight();
        EXPECT_EQ(def->camType, expected);
        EXPECT_EQ(def->hasType, expected != 0 ? 1 : 0);
    }
    EXPECT_EQ(cam_.menuLevel, 1);
    // Nine steps go from field 0 to field 9, the last one, which toggles offsetWorld.
    for (int i = 0; i < 9; ++i)
        cam_.MenuNext();
    EXPECT_EQ(cam_.menuValue[1], 9);
    cam_.MenuNext();
    EXPECT_EQ(cam_.menuValue[1], 9);  // the last field stays
    cam_.MenuRight();
    EXPECT_EQ(def->offsetWorld, 1);
    cam_.MenuRight();
    EXPECT_EQ(def->offsetWorld, 0);
    cam_.MenuLeft();
    cam_.MenuLeft();
    EXPECT_EQ(cam_.menuLevel, 0);
}

TEST_F(CamEditorTest, SaveWritesEverySectionKeyAndMendsTheNearClip) {
    WriteCameras(20);
    Load();
    cam_.TriggerCamera(2);
    CameraDef* def = cam_.cameras.data[2];
    // A near clip of 0 is not written as it stands: the save replaces it with 1.1 in the
    // definition as well as in the file.
    def->nearClip = 0.0f;
    def->camType = CAMTYPE_UNLOCKED;
    def->offset[2] = -5.5f;
    // The editor saves on the next frame; the other definitions stay as they were.
    const float otherZ = cam_.cameras.data[15]->offset[2];
    cam_.editorActive = 1;
    cam_.editorSave = 1;
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    // The request is cleared once served, so the file is not written again every frame.
    EXPECT_EQ(cam_.editorSave, 0);
    EXPECT_FLOAT_EQ(def->nearClip, 1.1f);
    EXPECT_EQ(def->hasType, 0);
    EXPECT_FLOAT_EQ(cam_.cameras.data[15]->offset[2], otherZ);
    EXPECT_EQ(cam_.cameras.data[15]->camType, CAMTYPE_LOCKED);
    const std::vector<std::string> lines = system_.Lines("Camera.ini");
    for (const char* line : {"NearClip=1.100000", "CamType=0", "Offset.z=-5.500000", "AltCamera=-1", "BaseCam=1",
                             "OffsetWorld=0", "CameraMaxDist=6.000000", "Camera Transition Time=0.000000"})
        EXPECT_TRUE(HasLine(lines, line)) << line;

    // A fresh object has only the file to go by, so these values prove what was saved and not what
    // was still in memory.
    CamFunctions reloaded;
    reloaded.LoadCameraIni(ParticlesFolder().c_str());
    ASSERT_EQ(reloaded.cameras.count, 20);
    EXPECT_FLOAT_EQ(reloaded.cameras.data[2]->offset[2], -5.5f);
    EXPECT_FLOAT_EQ(reloaded.cameras.data[2]->nearClip, 1.1f);
}

TEST_F(CamEditorTest, MenuNextPastTheEndAppendsFromCameraOne) {
    WriteIni({"[Camera0]", "FoV.y=1.0", "[Camera1]", "FoV.y=1.5", "Offset.x=2.0", "CamType=3", "AltCamera=5",
              "CameraMaxDist=9.0", "Trigger Time=4.0", "[Camera2]", "FoV.y=1.0"});
    Load();
    for (int i = 0; i < 2; ++i)
        cam_.MenuNext();
    EXPECT_EQ(cam_.CurrentCustomCam, 2);
    // Camera 2 is the last one, so moving past it adds a fourth and selects it.
    cam_.MenuNext();
    ASSERT_EQ(cam_.cameras.count, 4);
    EXPECT_EQ(cam_.CurrentCustomCam, 3);
    EXPECT_EQ(cam_.MaxMenuItem[0], 3);
    EXPECT_EQ(cam_.BaseCamera, 0);  // fewer than ten cameras: the list starts at the first
    // Only part of camera 1 is copied. Offset, field of view and maximum distance carry over,
    // while its type 3, alternative camera 5 and trigger time 4.0 give way to locked, -1 and 0.
    const CameraDef* added = cam_.cameras.data[3];
    EXPECT_FLOAT_EQ(added->offset[0], 2.0f);
    EXPECT_FLOAT_EQ(added->fov[1], 1.5f);
    EXPECT_EQ(added->camType, CAMTYPE_LOCKED);
    EXPECT_EQ(added->altCameraIndex, -1);
    EXPECT_FLOAT_EQ(added->minDist, 0.0f);
    EXPECT_FLOAT_EQ(added->maxDist, 9.0f);
    EXPECT_FLOAT_EQ(added->triggerTime, 0.0f);

    cam_.MenuPrevious();
    EXPECT_EQ(cam_.CurrentCustomCam, 2);
    // More steps than there are cameras, to show that the selection stops at 0 and does not wrap.
    for (int i = 0; i < 5; ++i)
        cam_.MenuPrevious();
    EXPECT_EQ(cam_.menuValue[0], 0);
    EXPECT_EQ(cam_.CurrentCustomCam, 0);
    EXPECT_EQ(cam_.BaseCamera, 0);
}

TEST_F(CamEditorTest, PendingMovesFollowTheView) {
    WriteCameras(1);
    Load();
    ASSERT_EQ(Update(Target({0.0f, 0.0f, 0.0f})), 1);
    // Put the camera looking along the target's forward axis.
    RwMatrix& m = CameraMatrix();
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    cam_.targetAt = {0.0f, 0.0f, 1.0f};
    cam_.targetRight = {1.0f, 0.0f, 0.0f};
    CameraDef* def = cam_.cameras.data[0];
    const RwV3d delta = {0.0f, 0.0f, 2.0f};
    // The move is only marked as pending here; EditCamera applies it.
    ASSERT_EQ(cam_.AddOffset(&delta), 1);
    EXPECT_EQ(def->editOffsetPending, 1);
    ASSERT_EQ(cam_.EditCamera(), 1);
    // With the view along the target's forward axis, a move of 2 takes z from -8 to -10, and x and
    // y stay. The distances follow: the maximum becomes 10 and the minimum 7.5, three quarters of
    // it.
    EXPECT_FLOAT_EQ(def->offset[2], -10.0f);
    EXPECT_FLOAT_EQ(def->offset[0], 0.0f);
    EXPECT_FLOAT_EQ(def->offset[1], 1.0f);
    EXPECT_FLOAT_EQ(def->maxDist, 10.0f);
    EXPECT_FLOAT_EQ(def->minDist, 7.5f);
    // The move is held: the next frame moves again.
    cam_.EditCamera();
    EXPECT_FLOAT_EQ(def->offset[2], -12.0f);

    // A look-target move clears the pending offset move.
    const RwV3d look = {1.0f, 0.5f, 3.0f};
    ASSERT_EQ(cam_.AddLookTarget(&look), 1);
    EXPECT_EQ(def->editOffsetPending, 0);
    cam_.EditCamera();
    EXPECT_FLOAT_EQ(def->lookTarget[0], 1.0f);
    EXPECT_FLOAT_EQ(def->lookTarget[1], 1.25f);
    EXPECT_FLOAT_EQ(def->lookTarget[2], 7.0f);
    // Still -12, so the second kind of move has replaced the held one and is not added to it.
    EXPECT_FLOAT_EQ(def->offset[2], -12.0f);

    // In relative mode moves add to the definition at once.
    cam_.editRelative = 1;
    const RwV3d step = {0.5f, 0.0f, 0.0f};
    cam_.AddOffset(&step);
    // Reached without a call to EditCamera, and nothing is left pending that a later frame could
    // add twice.
    EXPECT_FLOAT_EQ(def->offset[0], 0.5f);
    EXPECT_EQ(def->editOffsetPending, 0);
}

}  // namespace

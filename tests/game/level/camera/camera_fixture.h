// Shared set-up of the camera manager's tests: an engine with worlds and collision, a
// temporary System folder made the current folder (where "Camera.ini" lives), a captured
// log, and a manager whose game camera has a frame.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "game/level/camera/cam_functions.h"
#include "platform/win32/win32.h"
#include "support/counting_memory.h"
#include "support/log_capture.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(system_.ok());
        ASSERT_TRUE(SetCurrentDirectoryA(system_.win().c_str()));
        log_.Clear();
    }

    // "Camera.ini" made of the lines.
    void WriteIni(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        system_.WriteFile("Camera.ini", text);
    }
    // n sections "Camera0".. of the given type with the reader's defaults otherwise.
    void WriteCameras(int n, int type = CAMTYPE_LOCKED) const {
        std::vector<std::string> lines;
        for (int i = 0; i < n; ++i) {
            lines.push_back("[Camera" + std::to_string(i) + "]");
            lines.push_back("FoV.y=1.0");
            lines.push_back("CamType=" + std::to_string(type));
        }
        WriteIni(lines);
    }
    // Loads "Camera.ini" and gives the game camera a frame at the origin.
    void Load() {
        cam_.LoadCameraIni(ParticlesFolder().c_str());
        ASSERT_NE(cam_.camera, nullptr);
        RwFrame* frame = RwFrameCreate();
        ASSERT_NE(frame, nullptr);
        RwCameraSetFrame(cam_.camera, frame);
        // The ring of camera heights would mix in its empty samples.
        cam_.ySampleOn = 0;
    }
    std::string ParticlesFolder() const { return system_.win() + "\\particles\\"; }

    RwMatrix& CameraMatrix() { return *RwFrameGetMatrix(RwCameraGetFrame(cam_.camera)); }
    void PlaceCamera(RwV3d pos) { CameraMatrix().pos = pos; }
    // A target at pos looking along +z with the world's up.
    static RwMatrix Target(RwV3d pos) {
        RwMatrix m = {};
        m.right = {1.0f, 0.0f, 0.0f};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, 1.0f};
        m.pos = pos;
        return m;
    }
    int32_t Update(const RwMatrix& target, float dt = 1.0f / 60.0f, RwWorld* world = nullptr) {
        return cam_.Update(world, &target, nullptr, dt, 0.0f, 0, -1);
    }

    bool LogHas(const std::string& text) const {
        for (const std::string& line : log_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The engine's blocks are counted, so that a test can tell that an update allocates nothing.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach}, 0x100000, CountingMemory::Functions()};
    LogCapture log_;
    TempTree system_;
    CamFunctions cam_;
};

// Shared set-up of the prop tests: the level tests' fixture with a manager whose Models
// folder lies in the temporary tree, a camera on the scene, and a stand-in controlled
// object (a box on its own frame) that the recording link hands to the props.
#pragma once

#include <string>

#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "platform/physics/rwp_world.h"
#include "tests/game/level/level_fixture.h"
#include "tests/support/prop_models.h"

class PropTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        tree_.MakeDir("Models/Objects");
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", tree_.win().c_str());
        g_Manager = &manager_;
        camera_ = RwCameraCreate();
        ASSERT_NE(camera_, nullptr);
        RwCameraSetFrame(camera_, RwFrameCreate());
        scene_.camera = camera_;
    }
    void TearDown() override {
        LevelTest::TearDown();
        if (scene_.universe) RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        scene_.camera = nullptr;
        RwFrame* frame = RwCameraGetFrame(camera_);
        RwCameraSetFrame(camera_, nullptr);
        if (frame) RwFrameDestroy(frame);
        RwCameraDestroy(camera_);
        g_Manager = savedManager_;
    }

    // A physics universe on the scene, taken down with the level.
    void MakeUniverse() {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 8, 8);
        const RwpBBox bounds = {{500, 500, 500}, {-500, -500, -500}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
    }
    std::string ObjectsPath(const std::string& relative) const { return LevelPath("Objects/" + relative); }
    std::string ModelPath(const std::string& name) const { return tree_.Path("Models/Objects/" + name + ".dff"); }
    std::string ObjectFolder() const { return LevelFolder() + "Objects\\"; }

    // The controlled object: a box of the half sizes on a frame at the position. It is a
    // level object, so the level's teardown deletes it.
    OBJECT* MakeControlled(const RwV3d& position, const RwV3d& half, int32_t kind) {
        auto* object = new OBJECT(&scene_);
        object->clump = RwClumpCreate();
        RwFrame* frame = RwFrameCreate();
        RwClumpSetFrame(object->clump, frame);
        object->frame = frame;
        object->kind = kind;
        object->bbox.sup = half;
        object->bbox.inf = {-half.x, -half.y, -half.z};
        MoveTo(object, position);
        LevelLinkRecorder::state().controlled = object;
        return object;
    }
    static void MoveTo(OBJECT* object, const RwV3d& position) {
        RwFrameGetMatrix(object->frame)->pos = position;
        RwMatrixUpdate(RwFrameGetMatrix(object->frame));
        RwFrameMarkDirty(object->frame);
    }
    void MoveCamera(const RwV3d& position) {
        RwFrame* frame = RwCameraGetFrame(camera_);
        RwFrameGetMatrix(frame)->pos = position;
        RwMatrixUpdate(RwFrameGetMatrix(frame));
        RwFrameMarkDirty(frame);
    }

    MANAGER manager_;
    MANAGER* savedManager_ = g_Manager;
    RwCamera* camera_ = nullptr;
};

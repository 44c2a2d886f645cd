// A stage for the talking characters' and the laboratory boss's tests: an engine with the plugins their models need,
// a temporary data tree (log, models, placements, saves) with the sample models written, a
// manager pointing at it, a scene with a world and a game camera, and a game mode with a
// player on foot. The globals it changes are put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_def.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/scoped.h"
#include "support/talker_models.h"
#include "support/test_device.h"

// Tests derive from this fixture and find the globals already pointing at its own manager, game
// mode and camera. SetUp builds the scene on an engine that the member engine_ has started, and
// TearDown takes the scene apart while that engine still runs. The helpers below place models, the
// player and the camera, and search the log.
class TalkStage : public ::testing::Test {
protected:
    static constexpr float kStep = 1.0f / 60.0f;

    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        // The manager gets folders in drive form with backslashes, while the models are written
        // further down through the host path of the same tree.
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", log_.tree().win().c_str());
        std::snprintf(manager_.texturesFolder, sizeof(manager_.texturesFolder), "%s\\Textures",
                      log_.tree().win().c_str());
        std::snprintf(manager_.saveFolder, sizeof(manager_.saveFolder), "%s", log_.tree().win().c_str());
        g_Manager = &manager_;
        g_GameMode = &mode_;
        g_CameraManager = nullptr;
        g_Profile = PlayerProfile{};
        std::snprintf(g_Profile.name, sizeof(g_Profile.name), "talker");
        ClearCreatureLists();
        // The upper corner comes first and the lower one second, so the world spans 2000 units
        // along each axis, centred on the origin.
        const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
        scene_.world = RwWorldCreate(&box);
        ASSERT_NE(scene_.world, nullptr);
        scene_.camera = RwCameraCreate();
        ASSERT_NE(scene_.camera, nullptr);
        // The camera needs a frame of its own, because PutCamera moves the camera through it and
        // TearDown fetches it from there to destroy it.
        RwCameraSetFrame(scene_.camera, RwFrameCreate());
        player_ = new PLAYER(&scene_);
        player_->frame = RwFrameCreate();
        player_->moonshineSlot = WEAPON_MOONSHINE;
        player_->currentSlot = 3;
        // On foot, the player is also what is being controlled, so both pointers name the same
        // object.
        mode_.player = player_;
        mode_.controlled = player_;
        mode_.townVoicesLoaded = 1;
        mode_.currentSequence = -1;
        // This must come after the engine has started with its plugins, since the models are built
        // as engine objects before they are written.
        ASSERT_TRUE(WriteTalkerModels(log_.tree().Path("Models")));
        // Drops what set-up itself logged, so that CountLines sees just the lines the test causes.
        log_.Clear();
    }
    void TearDown() override {
        // mode_ is a member and outlives the player, so both of its pointers are cleared before
        // the player is deleted.
        mode_.player = nullptr;
        mode_.controlled = nullptr;
        if (player_) {
            RwFrameDestroy(player_->frame);
            // Cleared so that the player's destructor never sees the frame that was just
            // destroyed.
            player_->frame = nullptr;
            delete player_;
        }
        if (RwFrame* frame = RwCameraGetFrame(scene_.camera)) {
            // Destroying a camera does not destroy its frame. The frame is detached first, so that
            // the camera holds no pointer to a freed one.
            RwCameraSetFrame(scene_.camera, nullptr);
            RwFrameDestroy(frame);
        }
        RwCameraDestroy(scene_.camera);
        scene_.camera = nullptr;
        RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
        // The lists are shared by the whole program, so they are emptied here as well as in SetUp;
        // otherwise creatures of one test could reach the next.
        ClearCreatureLists();
        RwFileSystemManagerClose();
    }

    // The level's object folder ("<tree>\Objects\") and the actor folder of a model.
    std::string Objects() const { return log_.tree().win() + "\\Objects\\"; }
    std::string ActorFolder(const char* name) const { return log_.tree().win() + "\\Models\\" + name + "\\"; }
    // Writes a placement model under the objects folder.
    void Place(const std::string& relative, const RwV3d& position, float heading) const {
        // A failed assertion leaves just this helper; the calling test is marked as failed but
        // carries on after the call.
        ASSERT_TRUE(WriteModelFile(log_.tree().Path("Objects/" + relative), MakePlacementClump(position, heading)));
    }
    // Gives the game's form of the path that Place writes to: "Orvane/orvane.dff" becomes
    // "<tree>\Objects\Orvane\orvane.dff".
    std::string PlacementPath(const std::string& relative) const {
        std::string path = Objects() + relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    void PutPlayer(const RwV3d& position) const {
        RwFrameGetMatrix(player_->frame)->pos = position;
        // The position was written straight into the frame's matrix, so the engine must be told to
        // work out the world matrix again; without this it would go on using the old place.
        RwFrameMarkDirty(player_->frame);
    }
    void PutCamera(const RwV3d& position) const {
        RwFrame* frame = RwCameraGetFrame(scene_.camera);
        RwFrameGetMatrix(frame)->pos = position;
        RwFrameMarkDirty(frame);
    }
    // A line that holds the text twice counts once, and the match is case-sensitive.
    int CountLines(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    // Members are destroyed from last to first, so keep this order: the scene, mode and manager go
    // before the engine, the globals are put back after it, and the log with its folder goes last.
    LogCapture log_;
    ScopedValue<MANAGER*> savedManager_{g_Manager};
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<CamFunctions*> savedCameras_{g_CameraManager};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    // The plugins are given at construction because each adds its data to engine object types,
    // which must happen before an object of such a type is created.
    TestEngine engine_{
        {RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach, RwHAnimPluginAttach,
         RwAnimPluginAttach, RwpBodyPluginAttach, RwDMorphPluginAttach, RwSplinePluginAttach},
        0x100000};
    MANAGER manager_;
    GAMEMODE mode_{nullptr, 0, 10};
    SCENE scene_;
    PLAYER* player_ = nullptr;
};

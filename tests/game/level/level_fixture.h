// Shared set-up of the level tests: an engine with the plugins level models use, a scene
// with an empty main world, a captured log, a temporary data tree with a level folder,
// the recording stand-in of the game layers, and the object globals put back at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/manager.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
#include "engine/world/plugins/rw_lod.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_model_plugin.h"
#include "engine/world/rw_world.h"
#include "game/level/level_index.h"
#include "game/level/light_objects.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "support/level_link_recorder.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

class LevelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        // Model paths are opened through the engine's file systems, as in the game.
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        tree_.MakeDir("Levels/Level1");
        const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
        scene_.world = RwWorldCreate(&box);
        ASSERT_NE(scene_.world, nullptr);
        g_LevelIndex = 1;
        g_DetailLevel = 2;
        g_ReflectionsEnabled = 0;
        g_TorchPhase = 0;
        g_SunHidden = 0;
        OBJECT::DestroyAll();
        g_ObjectsCreatedHook = nullptr;
        log_.Clear();
    }
    void TearDown() override {
        OBJECT::DestroyAll();
        g_SunClumps.Free();
        g_SunFrame = nullptr;
        g_SunClump = nullptr;
        if (scene_.reflectionWorld) RwWorldDestroy(scene_.reflectionWorld);
        if (scene_.world) RwWorldDestroy(scene_.world);
        scene_.reflectionWorld = scene_.world = nullptr;
        RwFileSystemManagerClose();
    }

    // The level folder in the game's form, with its trailing separator.
    std::string LevelFolder() const { return tree_.win() + "\\Levels\\Level1\\"; }
    // Host path of a file below the level folder ("Objects/crate.dff").
    std::string LevelPath(const std::string& relative) const { return tree_.Path("Levels/Level1/" + relative); }
    // Game path of a file below the level folder.
    std::string GamePath(const std::string& relative) const {
        std::string path = LevelFolder() + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    bool LogHas(const std::string& line) const {
        for (const std::string& l : log_.Lines())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }

    // Textures are read through the engine's texture module, as in the game.
    bool textures_ = RwTextureModuleRegister();
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwMatFXPluginAttach,
                        RwSkinPluginAttach, RwPVSPluginAttach, RwDMorphPluginAttach, RwHAnimPluginAttach,
                        RwPTankPluginAttach, RwParticlePluginAttach, RwpBodyPluginAttach, RwGeoFlagsSectorPluginAttach,
                        RwAnimPluginAttach, RwSplinePluginAttach, RwLODAtomicPluginAttach},
                       0x100000};
    LogCapture log_;
    TempTree tree_;
    LevelLinkRecorder recorder_;
    SCENE scene_;
    ScopedValue<int32_t> level_{g_LevelIndex};
    ScopedValue<int> detail_{g_DetailLevel};
    ScopedValue<int32_t> reflections_{g_ReflectionsEnabled};
    ScopedValue<ObjectsCreatedHook> hook_{g_ObjectsCreatedHook};
};

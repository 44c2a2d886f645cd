// The engine the level benchmarks share: a window of their size presented with two
// rasterizer workers, every plugin the program attaches, the engine's file systems, and a
// temporary data tree with the MANAGER whose folders point into it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "app/manager.h"
#include "bench/bench_screen.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/plugins/particles/rw_particle_adv.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
#include "engine/world/plugins/rw_lod.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_random.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/level/level_index.h"
#include "platform/d3d9/d3d9_testing.h"
#include "support/temp_tree.h"

struct LevelBench {
    bool started = false;
    HWND window = nullptr;
    TempTree tree;
    MANAGER manager;

    // Starts the engine on a window of class `name` whose client area is width x height;
    // `started` tells whether every step succeeded. `memory` (or null for the C library's)
    // are the engine's memory functions; `workers` the rasterizer's worker threads.
    LevelBench(const char* name, int width, int height, const RwMemoryFunctions* memory = nullptr, int workers = 2) {
        D3D9TestSetThreadCount(workers);
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].desktop = {static_cast<UINT>(width), static_cast<UINT>(height), 60, D3DFMT_X8R8G8B8};
        D3D9TestSetConfig(config);
        window = BenchWindow(name, width, height);
        if (window == nullptr) return;
        static HWND openWindow;
        openWindow = window;
        RwD3D9InstallDriver();
        if (!RwTextureModuleRegister() || !RwEngineInit(memory, 0, 8u << 20) || !RwWorldPluginAttach() ||
            !RwD3D9WorldAttach() || !RwCollisionPluginAttach() || !RwMatFXPluginAttach() || !RwSkinPluginAttach() ||
            !RwPVSPluginAttach() || !RwDMorphPluginAttach() || !RwHAnimPluginAttach() || !RwUserDataPluginAttach() ||
            !RwpBodyPluginAttach() || !RwPTankPluginAttach() || !RwParticlePluginAttach() ||
            !RwGeoFlagsSectorPluginAttach() || !RwAnimPluginAttach() || !RwMorphPluginAttach() ||
            !RwSplinePluginAttach() || !RwRandomPluginAttach() || !RwLODAtomicPluginAttach() ||
            !RwParticleAdvPluginAttach() || !RwpRagdollPluginAttach() || !RwGeoFlagsGeometryPluginAttach() ||
            !RwEngineOpen(&openWindow) || !RwEngineSetVideoMode(0) || !RwEngineStart())
            return;
        started = RwFileSystemManagerOpen(-1) && StartFileSystems();
    }
    ~LevelBench() {
        g_Manager = nullptr;
        RwFileSystemManagerClose();
        BenchEngineStop(window);
    }
    LevelBench(const LevelBench&) = delete;
    LevelBench& operator=(const LevelBench&) = delete;

    // Makes the tree's sub-folder `sub` and points the MANAGER's `folder` at it.
    template <size_t N>
    void DataFolder(const char* sub, char (&folder)[N]) {
        tree.MakeDir(sub);
        std::snprintf(folder, N, "%s\\%s", tree.win().c_str(), sub);
    }
};

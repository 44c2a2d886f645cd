// Shared set-up of the effect tests: an engine with the world, user-data, collision and
// skin plugins, a MANAGER whose textures folder is a temporary tree, a scene, a captured
// log, and a recorder of the drawing calls; the effect globals are emptied at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/manager.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_model_plugin.h"
#include "engine/world/rw_world.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_setup.h"
#include "game/level/scene.h"
#include "platform/crt/crt.h"
#include "support/coll_fixture.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "support/effect_textures.h"
#include "support/log_capture.h"
#include "support/picture_rasters.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

// What the drawing table was asked, one line a call.
inline std::vector<std::string>& EffectDrawCalls() {
    static std::vector<std::string> calls;
    return calls;
}

inline EffectDraw RecordingEffectDraw() {
    EffectDraw draw = {};
    draw.setState = [](RwRenderState state, void* value) {
        EffectDrawCalls().push_back("state " + std::to_string(state) + "=" +
                                    std::to_string(reinterpret_cast<uintptr_t>(value)));
        return true;
    };
    draw.getState = [](RwRenderState, void*) { return true; };
    draw.transform = [](RwIm3DVertex*, RwUInt32 count, RwMatrix*, RwUInt32 flags) -> void* {
        EffectDrawCalls().push_back("transform " + std::to_string(count) + " " + std::to_string(flags));
        static int token;
        return &token;
    };
    draw.renderIndexed = [](RwPrimitiveType type, RwUInt16*, RwInt32 count) -> RwBool {
        EffectDrawCalls().push_back("indexed " + std::to_string(type) + " " + std::to_string(count));
        return 1;
    };
    draw.render = [](RwPrimitiveType type) -> RwBool {
        EffectDrawCalls().push_back("render " + std::to_string(type));
        return 1;
    };
    draw.end = []() -> RwBool {
        EffectDrawCalls().push_back("end");
        return 1;
    };
    draw.render2D = [](RwPrimitiveType, RwIm2DVertex*, RwInt32) -> RwBool { return 1; };
    return draw;
}

// Records every spawn slot call: the slot and its arguments (a position argument's value
// is kept, as bursts pass a local point).
class RecordingSystem : public EffectSystem {
public:
    using EffectSystem::EffectSystem;
    struct Call {
        int slot;
        std::vector<EffectArg> args;
        RwV3d point;
    };
    std::vector<Call> calls;
    int Note(int slot, std::vector<EffectArg> args) {
        calls.push_back({slot, std::move(args), {}});
        return 1;
    }
    int Spawn0(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, EffectArg f) override {
        return Note(0, {a, b, c, d, e, f});
    }
    int Spawn1(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, EffectArg f) override {
        Note(1, {a, b, c, d, e, f});
        if (b.p) calls.back().point = *static_cast<RwV3d*>(b.p);
        return 7;
    }
    int Spawn2(EffectArg a, EffectArg b, EffectArg c, EffectArg d) override { return Note(2, {a, b, c, d}); }
    int Spawn3(EffectArg a, EffectArg b, EffectArg c, EffectArg d) override { return Note(3, {a, b, c, d}); }
    int Spawn4(EffectArg a, EffectArg b, EffectArg c) override { return Note(4, {a, b, c}); }
    int Spawn5(EffectArg a, EffectArg b) override { return Note(5, {a, b}); }
    int Spawn7(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e) override {
        return Note(7, {a, b, c, d, e});
    }
    int Spawn11(EffectArg a, EffectArg b, EffectArg c) override { return Note(11, {a, b, c}); }
    int Spawn13(EffectArg a, EffectArg b) override { return Note(13, {a, b}); }
    int Spawn14(EffectArg a) override { return Note(14, {a}); }
    int Spawn15(EffectArg a) override { return Note(15, {a}); }
    int Spawn16(EffectArg a, EffectArg b) override { return Note(16, {a, b}); }
    int Spawn17(EffectArg a, EffectArg b) override { return Note(17, {a, b}); }
    int Spawn21(EffectArg a) override { return Note(21, {a}); }
};

// 45 recording systems in place of the index.
inline void FillRecordingIndex(SCENE* scene) {
    for (int i = 0; i < EFFECT_SYSTEM_COUNT; ++i) {
        EffectSystem* system = new RecordingSystem(scene);
        gEffectSystems.Add(&system);
    }
}

// Pictures load as textures of their size that hold no pixels.
inline void InstallEffectsRasterDriver() { InstallPictureRasterDriver(); }

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
        InstallEffectsRasterDriver();
        savedManager_ = g_Manager;
        std::snprintf(manager_.texturesFolder, sizeof(manager_.texturesFolder), "%s",
                      (tree_.win() + "\\Textures").c_str());
        g_Manager = &manager_;
        savedDraw_ = g_EffectDraw;
        g_EffectDraw = RecordingEffectDraw();
        EffectDrawCalls().clear();
        savedDensity_ = gParticleDensity;
        gParticleDensity = 1.0f;
        FillAtlasCells();
        crt_srand(7);
        log_.Clear();
    }
    void TearDown() override {
        ShutdownParticles();
        DestroyDecals();
        gParticleDensity = savedDensity_;
        g_EffectDraw = savedDraw_;
        g_Manager = savedManager_;
        // The test owns the world it gave the scene: the scene's own teardown must not
        // destroy it again.
        if (scene_.world) RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
        RwFileSystemManagerClose();
    }
    std::string Textures() const { return tree_.Path("Textures"); }
    bool LogHas(const std::string& line) const {
        for (const std::string& l : log_.Lines())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }

    bool textures_ = RwTextureModuleRegister();
    TestEngine engine_{
        {RwWorldPluginAttach, RwUserDataPluginAttach, RwCollisionPluginAttach, RwHAnimPluginAttach, RwSkinPluginAttach},
        0x100000};
    LogCapture log_;
    TempTree tree_;
    MANAGER manager_;
    MANAGER* savedManager_ = nullptr;
    EffectDraw savedDraw_ = {};
    float savedDensity_ = 1.0f;
    SCENE scene_;
};

// Names the clump's atomics, in the order the clump reports them, through a "name" string
// on each atomic's frame; a null name leaves its atomic unnamed. Answers the atomics in
// that order.
inline std::vector<RwAtomic*> NameAtomicsInClumpOrder(RwClump* clump, const std::vector<const char*>& names) {
    std::vector<RwAtomic*> order;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            static_cast<std::vector<RwAtomic*>*>(data)->push_back(atomic);
            return atomic;
        },
        &order);
    for (size_t i = 0; i < order.size() && i < names.size(); ++i) {
        if (!names[i]) continue;
        RwFrame* frame = RwAtomicGetFrame(order[i]);
        const int array = RwFrameAddUserDataArray(frame, "name", rwUSERDATASTRING, 1);
        RwUserDataArraySetString(RwFrameGetUserDataArray(frame, array), 0, names[i]);
    }
    return order;
}

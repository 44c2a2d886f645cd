// Shared set-up of the tests of single effect systems: a game camera at the origin looking
// along +z (so a point at z below -1 is behind it), systems made by their factories and
// owned by the test, and Particles.dat definitions whose spawn records what it was given.
#pragma once

#include <memory>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_matrix.h"
#include "game/effects/particle_def.h"

// One spawn of a recording definition: its number, scale and emission point.
struct DefinitionSpawn {
    int index;
    float scale;
    RwV3d point;
};

inline std::vector<DefinitionSpawn>& DefinitionSpawns() {
    static std::vector<DefinitionSpawn> spawns;
    return spawns;
}

inline int RecordDefinitionSpawn(int index) {
    const ParticleDef* def = ParticleDefAt(index);
    DefinitionSpawns().push_back({index, def->scale, def->emitPosition});
    return 1;
}

class EffectSystemsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        camera_ = RwCameraCreate();
        cameraFrame_ = RwFrameCreate();
        RwCameraSetFrame(camera_, cameraFrame_);
        scene_.camera = camera_;
        DefinitionSpawns().clear();
        for (float& angle : gBillboardAngles)
            angle = 0.0f;
        UpdateBillboards(RwFrameGetMatrix(cameraFrame_), 0.0f);
    }
    void TearDown() override {
        owned_.clear();
        scene_.camera = nullptr;
        RwCameraSetFrame(camera_, nullptr);
        RwCameraDestroy(camera_);
        RwFrameDestroy(cameraFrame_);
        for (RwFrame* frame : frames_)
            RwFrameDestroy(frame);
        EffectsTest::TearDown();
    }
    EffectSystem* Make(EffectSystemFactory factory, int index) {
        owned_.emplace_back(factory(&scene_, index));
        return owned_.back().get();
    }
    // 45 recording systems in place of the index.
    RecordingSystem* Recorder(int index) {
        if (gEffectSystems.count == 0) FillRecordingIndex(&scene_);
        return static_cast<RecordingSystem*>(gEffectSystems.data[index]);
    }
    // Definitions 0 to count - 1, each recording its spawns.
    void RecordingDefinitions(int count) {
        for (int i = 0; i < count; ++i) {
            auto* def = new ParticleDef{};
            def->spawnFn = RecordDefinitionSpawn;
            gParticleDefs.Add(&def);
        }
    }
    // A root frame at a position; destroyed by the fixture.
    RwFrame* Frame(const RwV3d& position) {
        RwFrame* frame = RwFrameCreate();
        RwFrameGetMatrix(frame)->pos = position;
        RwFrameMarkDirty(frame);
        frames_.push_back(frame);
        return frame;
    }

    RwCamera* camera_ = nullptr;
    RwFrame* cameraFrame_ = nullptr;
    std::vector<std::unique_ptr<EffectSystem>> owned_;
    std::vector<RwFrame*> frames_;
};

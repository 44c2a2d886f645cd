// Shared set-up of the tests of single effect systems: a game camera at the origin looking
// along +z (so a point at z below -1 is behind it), systems made by their factories and
// owned by the test, Particles.dat definitions whose spawn records what it was given, the
// recording index around the system under test, and worlds of flat squares (floors, walls,
// ceilings, ledges) and a clump with one textured box for the fire, imprint, beam, reticle
// and flare tests.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/effects/particle_def.h"
#include "support/model_kit.h"

// Two triangles of a square facing +y at height y over [x0, x1] x [z0, z1].
inline void AddFloorSquare(std::vector<std::array<RwV3d, 3>>* out, float y, float x0, float x1, float z0, float z1) {
    out->push_back({RwV3d{x0, y, z0}, RwV3d{x0, y, z1}, RwV3d{x1, y, z1}});
    out->push_back({RwV3d{x0, y, z0}, RwV3d{x1, y, z1}, RwV3d{x1, y, z0}});
}
// The same square facing -y (a ceiling seen from below).
inline void AddCeilingSquare(std::vector<std::array<RwV3d, 3>>* out, float y, float x0, float x1, float z0, float z1) {
    out->push_back({RwV3d{x0, y, z0}, RwV3d{x1, y, z1}, RwV3d{x0, y, z1}});
    out->push_back({RwV3d{x0, y, z0}, RwV3d{x1, y, z0}, RwV3d{x1, y, z1}});
}
// A wall at z facing -z (towards a viewer at smaller z) over [x0, x1] x [y0, y1].
inline void AddWallSquare(std::vector<std::array<RwV3d, 3>>* out, float z, float x0, float x1, float y0, float y1) {
    out->push_back({RwV3d{x0, y0, z}, RwV3d{x0, y1, z}, RwV3d{x1, y1, z}});
    out->push_back({RwV3d{x0, y0, z}, RwV3d{x1, y1, z}, RwV3d{x1, y0, z}});
}

// A clump on a root frame at the position with one box atomic of one textured material
// (ambient 0.8, specular and diffuse 1.0); RwClumpDestroy frees it.
inline RwClump* MakeBurnableClump(const RwV3d& position) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, position);
    RwClumpSetFrame(clump, root);
    RwGeometry* box = MakeBoxGeometry({1.0f, 1.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, {200, 200, 200, 255}, "paint");
    AddAtomic(clump, root, box);
    RwMaterial* material = box->matList.materials[0];
    material->surfaceProps = {0.8f, 1.0f, 1.0f};
    RwGeometryDestroy(box);
    return clump;
}
inline const RwSurfaceProperties& ClumpSurface(RwClump* clump) {
    RwAtomic* atomic = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* data) {
            *static_cast<RwAtomic**>(data) = a;
            return a;
        },
        &atomic);
    return atomic->geometry->matList.materials[0]->surfaceProps;
}

// The recording systems of the index that the system under test feeds.
inline RecordingSystem* Recorded(int index) { return static_cast<RecordingSystem*>(gEffectSystems.data[index]); }
inline int CountCalls(int index, int slot) {
    int n = 0;
    for (const RecordingSystem::Call& call : Recorded(index)->calls)
        n += call.slot == slot;
    return n;
}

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
        return Recorded(index);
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

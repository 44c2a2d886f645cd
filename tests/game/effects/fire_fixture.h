// Shared pieces of the fire, imprint, beam, reticle and flare tests: worlds of flat
// squares (floors, walls, ceilings, ledges), a clump with one textured box, and the
// recording index around the system under test.
#pragma once

#include <array>
#include <vector>

#include "effects_fixture.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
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

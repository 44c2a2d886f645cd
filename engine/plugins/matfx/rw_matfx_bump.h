// What the material-effects render routines share: one mesh's drawing context with the
// default, environment and dual passes, and the bump pass with its shifted coordinates.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"

struct RwMaterial;
struct RwMatFXEffectSlot;

struct RwMatFXDrawContext {
    RwD3D9ResEntry* data;
    const RwD3D9InstancedMesh* mesh;
    const RwMaterial* material;
    void* object;
    RwUInt8 type;
    RwUInt32 flags;

    // Draws the mesh from its own vertices with its own vertex shader.
    void Draw() const;
    // Draws the mesh's indices over the fixed-function vertices at baseVertex.
    void DrawFixedFunction(RwInt32 baseVertex) const;
    // The material's texture times the diffuse colour; a transform slot moves its coordinates.
    void DefaultPass(const RwMatFXEffectSlot* transform) const;
    // Slot index 0 draws the base too; index 1 adds the environment over a bump pass.
    void EnvironmentPass(const RwMatFXEffectSlot& slot, int index) const;
    void DualPass(const RwMatFXEffectSlot& dual, const RwMatFXEffectSlot* transform) const;
};

// The bump pass with the environment slot of a bump-and-environment material, or none.
void RwMatFXBumpPass(const RwMatFXDrawContext& context, const RwMatFXEffectSlot& bump, const RwMatFXEffectSlot* env);

// A vertex of the bump passes (fixed-function format 0x252): coordinates 1 are
// coordinates 0 shifted towards the light.
struct RwMatFXBumpVertex {
    RwV3d position;
    RwV3d normal;
    RwUInt32 colour;
    RwReal u0, v0;
    RwReal u1, v1;
};
#define rwMATFXBUMPFVF 0x252u

// Shifts coordinates 1 of count vertices for a light at light (object space) by shift
// texels: with tangents, along (T . l, (T x N) . l); without, from each vertex's two
// triangle partners, met in the order of the indices (null: vertex i at position i), of
// a triangle list (4) or strip (5), subtracting. Vertices no index reaches keep
// coordinates 1 = coordinates 0; indices past count are skipped.
void RwMatFXBumpShiftByTangents(RwMatFXBumpVertex* vertices, RwUInt32 count, const RwV3d* tangents, RwBool normals,
                                const RwV3d& light, RwReal shift);
void RwMatFXBumpShiftByTriangles(RwMatFXBumpVertex* vertices, RwUInt32 count, const RwUInt16* indices,
                                 RwUInt32 numIndices, RwUInt32 primType, RwBool normals, const RwV3d& light,
                                 RwReal shift);

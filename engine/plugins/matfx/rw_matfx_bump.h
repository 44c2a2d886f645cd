// What the material-effects render routines share: one mesh's drawing context with the
// default, environment and dual passes, and the bump pass with its shifted coordinates.
#pragma once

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

    // Draws the mesh from its own vertices, or from baseVertex.
    void Draw() const;
    void Draw(RwInt32 baseVertex) const;
    // The material's texture times the diffuse colour; a transform slot moves its coordinates.
    void DefaultPass(const RwMatFXEffectSlot* transform) const;
    // Slot index 0 draws the base too; index 1 adds the environment over a bump pass.
    void EnvironmentPass(const RwMatFXEffectSlot& slot, int index) const;
    void DualPass(const RwMatFXEffectSlot& dual, const RwMatFXEffectSlot* transform) const;
};

// The bump pass with the environment slot of a bump-and-environment material, or none.
void RwMatFXBumpPass(const RwMatFXDrawContext& context, const RwMatFXEffectSlot& bump, const RwMatFXEffectSlot* env);

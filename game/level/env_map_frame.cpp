/*
 * Gives environment-mapped materials the shared g_EnvMapFrame, walking from an atomic through its
 * geometry to each material.
 */
#include "game/level/env_map_frame.h"

#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "game/level/ambient_manager.h"

namespace {

constexpr RwUInt32 EFFECT_ENVIRONMENT = 2;
constexpr RwUInt32 EFFECT_BUMP_ENVIRONMENT = 3;

}  // namespace

RwMaterial* SetMaterialEnvMapFrame(RwMaterial* material, void*) {
    if (!material) return material;
    const RwUInt32 effects = RwMatFXMaterialGetEffects(material);
    if (effects != EFFECT_ENVIRONMENT && effects != EFFECT_BUMP_ENVIRONMENT) return material;
    if (g_EnvMapFrame) {
        RwMatFXMaterialSetEnvMapFrame(material, nullptr);
        RwMatFXMaterialSetEnvMapFrame(material, g_EnvMapFrame);
    }
    // Set even while g_EnvMapFrame is null; the material then keeps the map frame it had.
    RwMatFXMaterialSetEnvMapFlag(material, 1);
    // The material walk stops at a null answer, so the material is returned in every case.
    return material;
}

RwAtomic* SetAtomicEnvMapFrame(RwAtomic* atomic, void* data) {
    if (!atomic) return atomic;
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    // Atomics without material effects are left alone, whatever their materials hold.
    if (RwMatFXAtomicQueryEffects(atomic) && geometry)
        RwGeometryForAllMaterials(geometry, SetMaterialEnvMapFrame, data);
    return atomic;
}

/*
 * Registers the five model modules with the engine in a fixed order, then runs the attach steps
 * that build on them, and answers FALSE at the first failure.
 */
#include "engine/world/rw_model_plugin.h"

#include "engine/core/rw_engine.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"

RwBool RwModelPluginAttach(void) {
    const RwEngineModule* const modules[] = {&rwMaterialModule, &rwMeshModule, &rwGeometryModule, &rwClumpModule,
                                             &rwLightModule};
    for (const RwEngineModule* module : modules)
        if (RwEngineRegisterPlugin(module->globalsSize, module->id, module->open, module->close) < 0) return FALSE;
    // The steps run from left to right, and a failed one keeps the later ones from running.
    return rwMaterialRightsAttach() && rwAtomicRightsAttach() && rwGeometryBinMeshAttach() && rwClumpLinksAttach();
}

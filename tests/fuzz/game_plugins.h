// The engine as the game starts it, for the fuzz targets that read the game's model and
// world files: the Direct3D 9 driver (the software device, without a window) and every
// plugin the application attaches, in its order, so that each plugin's reader sees the
// outside bytes as it would in the game.
#pragma once

#include "engine/core/rw_engine.h"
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
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/plugins/rw_random.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"

namespace fuzz {

// Initialises, attaches the game's plugins, opens and starts the engine; false when any
// step fails (the animation toolkit's attach is not tested, as the game does not).
inline bool StartGameEngine() {
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x10000)) return false;
    const bool attached = RwWorldPluginAttach() && RwD3D9WorldAttach() && RwCollisionPluginAttach() &&
                          RwMatFXPluginAttach() && RwSkinPluginAttach() && RwPVSPluginAttach() &&
                          RwMorphPluginAttach() && RwDMorphPluginAttach() && RwHAnimPluginAttach() &&
                          RwSplinePluginAttach() && RwUserDataPluginAttach() && RwRandomPluginAttach() &&
                          RwLODAtomicPluginAttach() && RwPTankPluginAttach() && RwParticlePluginAttach() &&
                          RwParticleAdvPluginAttach() && RwpBodyPluginAttach() && RwpRagdollPluginAttach() &&
                          RwGeoFlagsGeometryPluginAttach() && RwGeoFlagsSectorPluginAttach();
    if (!attached) return false;
    RwAnimPluginAttach();
    static void* window = nullptr;
    return RwEngineOpen(&window) && RwEngineSetVideoMode(0) && RwEngineStart();
}

}  // namespace fuzz

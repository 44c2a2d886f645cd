// The fixed effect index: the 45 systems in their creation order, the effect singletons,
// and the spawn functions through which game code reaches a system by its number.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/effects/effect_system.h"

class DynamicLightManager;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwMatrix;
struct RwV3d;

// Number of indexed systems and the indices that the shared functions name.
constexpr int EFFECT_SYSTEM_COUNT = 45;
constexpr int EFFECT_WHEEL_WATER_SPRAY = 6;
constexpr int EFFECT_WATER_SPLASH = 7;
constexpr int EFFECT_SURFACE_IMPRINT = 26;
constexpr int EFFECT_BURNING = 29;
constexpr int EFFECT_HYDRANT_SPRAY = 37;
constexpr int EFFECT_BURST_WOBBLE_BEAM = 38;
constexpr int EFFECT_BURST_WEAPON_BEAM = 39;
constexpr int EFFECT_BURST_GRENADE_RETICLE = 40;
constexpr int EFFECT_BURST_RING = 49;

// Texture set and atlas cell of each index until its own class replaces the base system;
// set -1: the system draws with a texture of its own, or draws nothing.
struct EffectIndexRow {
    int8_t textureSet;
    uint8_t cell;
};
extern const EffectIndexRow kEffectIndexRows[EFFECT_SYSTEM_COUNT];

// Makes the system of one index for a scene; null when it cannot be made.
using EffectSystemFactory = EffectSystem* (*)(SCENE* scene, int index);
// The factory SetupParticles uses for each index (the base system with its row's
// texture set and cell until a class of its own is registered).
extern EffectSystemFactory gEffectSystemFactories[EFFECT_SYSTEM_COUNT];
EffectSystem* CreateIndexedBaseSystem(SCENE* scene, int index);

// The indexed systems; an entry is null when its system could not be made.
extern PointerArray<EffectSystem*> gEffectSystems;
// The singletons: null until their classes make them, and tested at every use.
extern DynamicLightManager* gDynamicLights;
extern EffectSystem* gSunFlare;
extern EffectSystem* gLighthouseFlare;
extern EffectSystem* gSkidmarks;
extern EffectSystem* gCoronas;
extern int gSunFlareActive;
extern int gLighthouseActive;
extern int gCoronaAlwaysOn;

// The system at the index clamped into the table; null with no systems or an empty row.
EffectSystem* EffectSystemAt(int index);

// Spawn functions: each clamps the index, calls one slot with the other arguments in
// order, ignores its result and returns 1.
int SpawnEffect0(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, int index, EffectArg f);
int SpawnEffect2(EffectArg a, EffectArg b, EffectArg c, EffectArg d, int index);
int SpawnEffect3(EffectArg a, EffectArg b, int index, EffectArg c, EffectArg d);
int SpawnEffect4(EffectArg a, EffectArg b, int index, EffectArg c);
int SpawnEffect5(EffectArg a, EffectArg b, int index);
int SpawnEffect7(EffectArg a, EffectArg b, int index, EffectArg c, EffectArg d, EffectArg e);
int SpawnEffect11(EffectArg a, EffectArg b, int index, EffectArg c);
int SpawnEffect13(EffectArg a, int index, EffectArg b);
int SpawnEffect14(EffectArg a, int index);
int SpawnEffect15(EffectArg a, int index);
int SpawnEffect16(EffectArg a, EffectArg b, int index);
int SpawnEffect17(EffectArg a, int index, EffectArg b);
int SpawnEffect21(EffectArg a, int index);

// Routes a burst by kind: 38 to 40 to their own systems, 49 as a ring of imprints around
// the position across the direction (which is normalised in place), any other to
// system 26.
int SpawnEffectBurst(RwV3d* direction, RwV3d* position, EffectArg a, float size, int kind, EffectArg b, EffectArg c);
// Wheel water: system 6's slot 4, then system 7's slot 21. The index is not used.
int SpawnWheelWaterEffects(int index, RwFrame* frame, RwMatrix* matrix, EffectArg wheel);
// The ground below a point through system 37's probe; the point itself with no system.
RwV3d* EffectProbeGround(RwV3d* point);
// Ends the burning of a clump and restores its materials.
int StopBurning(RwClump* clump);
// Halve, and double back (capped at 1.0), the surface factors of textured materials.
RwAtomic* DarkenAtomicMaterials(RwAtomic* atomic, void* data);
RwAtomic* RestoreAtomicMaterials(RwAtomic* atomic, void* data);
// Hands a vehicle clump to the coronas to find its lights; 1.
int AddVehicleCoronas(RwClump* clump, void* data);

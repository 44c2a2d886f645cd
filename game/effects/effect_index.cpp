/*
 * Holds the table of effect systems that game code addresses by number and turns each spawn
 * request into a call on the right system. Factories and texture rows share one numbering, and the
 * systems sit in gEffectSystems under the same index. The spawn functions look a system up through
 * EffectSystemAt and do nothing when it is null, so no spawn takes effect until that table is
 * filled. Bursts, wheel water, ground probes and the end of a burn add routing of their own on top
 * of this lookup.
 */
#include "game/effects/effect_index.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/effects/beam_effects.h"
#include "game/effects/burning_effect.h"
#include "game/effects/coronas.h"
#include "game/effects/debris_effects.h"
#include "game/effects/glass_effects.h"
#include "game/effects/grenade_reticle_effect.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/effects/impact_weather_effects.h"
#include "game/effects/muzzle_fire_effect.h"
#include "game/effects/particle_setup.h"
#include "game/effects/puff_effects.h"
#include "game/effects/spark_streak_effect.h"
#include "game/effects/surface_imprint_effect.h"
#include "game/effects/wheel_effects.h"
#include "game/level/dynamic_light_manager.h"
#include "platform/crt/crt.h"

// The position in this table is the effect index, as it is in gEffectSystemFactories, so the two
// must change together. Index 17 reads {1, 12}: texture set 1, atlas cell 12.
const EffectIndexRow kEffectIndexRows[EFFECT_SYSTEM_COUNT] = {
    {0, 0},  {0, 2},  {0, 4},  {0, 2}, {0, 3},  {0, 0},  {0, 0},  {0, 6}, {0, 0}, {0, 1}, {0, 8}, {0, 8},
    {0, 1},  {-1, 0}, {-1, 0}, {0, 1}, {0, 1},  {1, 12}, {1, 12}, {0, 0}, {0, 0}, {0, 0}, {1, 8}, {0, 6},
    {0, 0},  {0, 14}, {1, 0},  {0, 2}, {0, 2},  {-1, 0}, {0, 0},  {0, 1}, {0, 2}, {0, 5}, {1, 4}, {0, 5},
    {-1, 0}, {0, 2},  {3, 0},  {4, 0}, {-1, 1}, {0, 2},  {0, 15}, {0, 0}, {0, 2},
};

// The systems with classes of their own; an empty entry makes the base system of its row.
EffectSystemFactory gEffectSystemFactories[EFFECT_SYSTEM_COUNT] = {
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateWheelEffect,
    CreateMuzzleFireEffect,
    CreateSparkEffect,
    CreateDebrisEffect,
    CreateDebrisEffect,
    CreateGlassEffect,
    CreateGlassEffect,
    CreateGlassEffect,
    CreateGlassEffect,
    CreateGlassEffect,
    CreateDebrisEffect,
    CreateDebrisEffect,
    CreatePuffEffect,
    CreateBurningEffect,
    CreateBurningEffect,
    CreateDebrisEffect,
    CreatePuffEffect,
    CreatePuffEffect,
    CreatePuffEffect,
    CreateSurfaceImprintEffect,
    CreateDebrisEffect,
    CreatePuffEffect,
    CreateBurningEffect,
    CreateImpactWeatherEffect,
    CreateImpactWeatherEffect,
    CreateImpactWeatherEffect,
    CreateImpactWeatherEffect,
    CreateImpactWeatherEffect,
    CreateImpactWeatherEffect,
    CreateBurningEffect,
    CreateHydrantSprayEffect,
    CreateBeamEffect,
    CreateBeamEffect,
    CreateGrenadeReticleEffect,
    CreateDebrisEffect,
    CreateWheelEffect,
    CreateSparkEffect,
    CreatePuffEffect,
};

// The position identifies the system, so an entry that could not be made has to stay as null;
// dropping it would shift the later systems to wrong numbers.
PointerArray<EffectSystem*> gEffectSystems{6};
DynamicLightManager* gDynamicLights = nullptr;
EffectSystem* gSunFlare = nullptr;
EffectSystem* gLighthouseFlare = nullptr;
EffectSystem* gSkidmarks = nullptr;
// AddVehicleCoronas casts this to Coronas without a check, so no other class may be stored here.
EffectSystem* gCoronas = nullptr;
int gSunFlareActive = 0;
int gLighthouseActive = 0;
int gCoronaAlwaysOn = 0;

namespace {

constexpr float RING_RADIUS = 0.6f;
// Speed falls as the ring grows: size 1 gives 0.5 - 0.4 = 0.1, and from about size 1.15 upward the
// floor of 0.04 takes over.
constexpr float RING_SPEED_BASE = 0.5f;
constexpr float RING_SPEED_SLOPE = 0.4f;
constexpr float RING_SPEED_FLOOR = 0.04f;
constexpr float RING_COUNT_PER_SIZE = 25.0f;
constexpr int RANDOM_STEPS = 100;
constexpr float RING_UNIT_STEP = 0.01f;
constexpr float RING_JITTER_STEP = 0.02f;
constexpr float MATERIAL_DARKEN = 0.5f;
// The inverse of the darkening: a factor of 0.8 goes to 0.4 and back to 0.8.
constexpr float MATERIAL_RESTORE = 2.0f;
constexpr float MATERIAL_FACTOR_MAX = 1.0f;

RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const RwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Unit vector of v; zero stays zero.
RwV3d Unit(const RwV3d& v) {
    const float length = Length(v);
    // Avoids a division by zero and lets RingBurst notice the case by the length of its last axis.
    if (length <= 0.0f) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// Steps of 0.01 from 0 to 0.99; 1 is not reached.
float RandomUnit() { return static_cast<float>(crt_rand() % RANDOM_STEPS) * RING_UNIT_STEP; }

// Steps of 0.02 from -1 to 0.98; a draw of 50 gives 0.
float RandomJitter() { return static_cast<float>(crt_rand() % RANDOM_STEPS) * RING_JITTER_STEP - 1.0f; }

// Builds two axes across the direction, turns them by one random draw and scatters imprints along
// both. The caller's direction is overwritten with its unit vector, and the same pointer goes to
// each Spawn1 call. The result is 0 only when no axes can be built; an empty count or a missing
// system still gives 1.
int RingBurst(RwV3d* direction, RwV3d* position, EffectArg a, float size, EffectArg b) {
    *direction = Unit(*direction);
    const RwV3d& d = *direction;
    // For straight down, (0, -1, 0), the y axis would give a zero cross product; the x axis gives
    // axisA = (0, 0, 1) instead.
    const RwV3d auxiliary = d.y == -1.0f ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{0.0f, 1.0f, 0.0f};
    const RwV3d axisA = Unit(Cross(d, auxiliary));
    RwV3d axisB = Unit(Cross(d, axisA));
    axisB = {-axisB.x, -axisB.y, -axisB.z};
    // With a unit d this comes back to axisA, so axisB and axisC are perpendicular unit vectors
    // across the direction.
    const RwV3d axisC = Cross(d, axisB);
    // A zero direction makes the axes zero too, which leaves no plane to scatter in.
    if (Length(axisC) == 0.0f) return 0;
    // One draw serves the whole burst, so its points share e and f. The two stay at right angles:
    // r = 0 gives e = -axisB and f = axisC, r = 0.5 gives two diagonals about 0.71 long.
    const float r = RandomUnit();
    const float q = 1.0f - r;
    const RwV3d e = {r * axisC.x + (r - 1.0f) * axisB.x, r * axisC.y + (r - 1.0f) * axisB.y,
                     r * axisC.z + (r - 1.0f) * axisB.z};
    const RwV3d f = {q * axisC.x + r * axisB.x, q * axisC.y + r * axisB.y, q * axisC.z + r * axisB.z};
    const float radius = RING_RADIUS * size;
    float speed = RING_SPEED_BASE - RING_SPEED_SLOPE * size;
    if (speed < RING_SPEED_FLOOR) speed = RING_SPEED_FLOOR;
    // The count is kept as a signed byte: a large ring wraps negative and emits nothing.
    const float scaled = RING_COUNT_PER_SIZE * size;
    // Casting a NaN, an infinity or a value beyond the range of int is undefined, so such a size
    // counts as 0 and emits nothing.
    const int whole = std::isfinite(scaled) && std::fabs(scaled) < 2.0e9f ? static_cast<int>(scaled) : 0;
    // Size 2 gives 50; size 6 gives 150, which becomes -106. The low byte can also come back
    // positive: size 11 gives 275, kept as 19.
    const auto count = static_cast<int8_t>(static_cast<uint8_t>(whole & 0xFF));
    if (count <= 0) return 1;
    EffectSystem* system = EffectSystemAt(EFFECT_SURFACE_IMPRINT);
    for (int n = 0; n < count; ++n) {
        RwV3d point = *position;
        // The six draws come before the test of the system, so this loop advances the random
        // sequence even when there is nothing to spawn into.
        const float fx = RandomJitter(), fy = RandomJitter(), fz = RandomJitter();
        const float ex = RandomJitter(), ey = RandomJitter(), ez = RandomJitter();
        point.x += fx * radius * f.x;
        point.y += fy * radius * f.y;
        point.z += fz * radius * f.z;
        point.x += ex * radius * e.x;
        point.y += ey * radius * e.y;
        point.z += ez * radius * e.z;
        // point lives for one pass of the loop, so its address is good only during the call.
        if (system) system->Spawn1(direction, &point, a, speed, b, 0);
    }
    return 1;
}

// Returning the material keeps the walk going to the next one. The cap applies while darkening as
// well, so no scaled factor leaves here above 1.
RwMaterial* ScaleMaterialFactors(RwMaterial* material, void* data) {
    if (!material->texture) return material;
    const float factor = *static_cast<const float*>(data);
    RwSurfaceProperties& surface = material->surfaceProps;
    for (float* value : {&surface.ambient, &surface.specular, &surface.diffuse}) {
        *value *= factor;
        if (*value > MATERIAL_FACTOR_MAX) *value = MATERIAL_FACTOR_MAX;
    }
    return material;
}

// The factors belong to the geometry's materials, so other atomics that share them change too. The
// atomic is returned in every case, which keeps a clump walk going.
RwAtomic* ScaleAtomicMaterials(RwAtomic* atomic, float factor) {
    if (atomic && atomic->geometry) RwGeometryForAllMaterials(atomic->geometry, ScaleMaterialFactors, &factor);
    return atomic;
}

}  // namespace

// The class's operator new returns null instead of throwing, so the result has to be tested. An
// index outside the table still yields a system, but without row data.
EffectSystem* CreateIndexedBaseSystem(SCENE* scene, int index) {
    auto* system = new EffectSystem(scene);
    if (!system || index < 0 || index >= EFFECT_SYSTEM_COUNT) return system;
    const EffectIndexRow& row = kEffectIndexRows[index];
    system->cell = row.cell;
    // Set -1 fails this test and leaves texture and raster as the constructor set them; the upper
    // bound keeps the read inside the set tables.
    if (row.textureSet >= 0 && row.textureSet < PARTICLE_TEXTURE_SETS) {
        system->texture = gPartiSetTextures[row.textureSet];
        system->raster = gPartiSetRasters[row.textureSet];
    }
    return system;
}

// Because the index is clamped, a number past the end reaches the last system rather than none: 60
// ends at 44 in a full table.
EffectSystem* EffectSystemAt(int index) {
    EffectSystem** slot = gEffectSystems.SlotAt(index);
    return slot ? *slot : nullptr;
}

// The place of the index differs between these functions: sixth here, third in SpawnEffect3, last
// in SpawnEffect5.
int SpawnEffect0(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, int index, EffectArg f) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn0(a, b, c, d, e, f);
    return 1;
}

int SpawnEffect2(EffectArg a, EffectArg b, EffectArg c, EffectArg d, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn2(a, b, c, d);
    return 1;
}

int SpawnEffect3(EffectArg a, EffectArg b, int index, EffectArg c, EffectArg d) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn3(a, b, c, d);
    return 1;
}

int SpawnEffect4(EffectArg a, EffectArg b, int index, EffectArg c) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn4(a, b, c);
    return 1;
}

int SpawnEffect5(EffectArg a, EffectArg b, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn5(a, b);
    return 1;
}

int SpawnEffect7(EffectArg a, EffectArg b, int index, EffectArg c, EffectArg d, EffectArg e) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn7(a, b, c, d, e);
    return 1;
}

int SpawnEffect11(EffectArg a, EffectArg b, int index, EffectArg c) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn11(a, b, c);
    return 1;
}

int SpawnEffect13(EffectArg a, int index, EffectArg b) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn13(a, b);
    return 1;
}

int SpawnEffect14(EffectArg a, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn14(a);
    return 1;
}

int SpawnEffect15(EffectArg a, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn15(a);
    return 1;
}

int SpawnEffect16(EffectArg a, EffectArg b, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn16(a, b);
    return 1;
}

int SpawnEffect17(EffectArg a, int index, EffectArg b) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn17(a, b);
    return 1;
}

int SpawnEffect21(EffectArg a, int index) {
    if (EffectSystem* system = EffectSystemAt(index)) system->Spawn21(a);
    return 1;
}

// Unlike the numbered spawn functions, this hands back what Spawn1 returns. A missing system gives
// 1, a ring without direction or position gives 0.
int SpawnEffectBurst(RwV3d* direction, RwV3d* position, EffectArg a, float size, int kind, EffectArg b, EffectArg c) {
    if (kind == EFFECT_BURST_RING) {
        if (!direction || !position) return 0;
        return RingBurst(direction, position, a, size, b);
    }
    // For these three the kind is also the system's index; a kind of 12, say, goes to system 26
    // and not to system 12.
    const bool ownSystem =
        kind == EFFECT_BURST_WOBBLE_BEAM || kind == EFFECT_BURST_WEAPON_BEAM || kind == EFFECT_BURST_GRENADE_RETICLE;
    EffectSystem* system = EffectSystemAt(ownSystem ? kind : EFFECT_SURFACE_IMPRINT);
    if (!system) return 1;
    return system->Spawn1(direction, position, a, size, b, c);
}

int SpawnWheelWaterEffects(int, RwFrame* frame, RwMatrix* matrix, EffectArg wheel) {
    if (EffectSystem* spray = EffectSystemAt(EFFECT_WHEEL_WATER_SPRAY)) spray->Spawn4(frame, matrix, wheel);
    if (EffectSystem* splash = EffectSystemAt(EFFECT_WATER_SPLASH)) splash->Spawn21(frame);
    return 1;
}

// With a system, the result points at that system's own groundPoint, which the next probe
// overwrites; copy it if it must last.
RwV3d* EffectProbeGround(RwV3d* point) {
    EffectSystem* system = EffectSystemAt(EFFECT_HYDRANT_SPRAY);
    if (!system) return point;
    return system->ProbeGround(point);
}

int StopBurning(RwClump* clump) {
    EffectSystem* burning = EffectSystemAt(EFFECT_BURNING);
    if (!burning || !clump) return 1;
    // Only the light the burning took is given back: a clump that was never darkened (or
    // is not burning) keeps its materials as they are.
    RwFrame* frame = RwClumpGetFrame(clump);
    // Ends at the first match from the back, so this loop removes at most one entry.
    for (int i = burning->particles.count - 1; i >= 0; --i) {
        EffectParticle* entry = burning->particles.data[i];
        if (BurningEntryClump(entry) == clump) {
            // Has to be read before the removal, which frees the entry.
            const bool darkened = BurningEntryDarkened(entry);
            burning->RemoveParticle(i);
            if (darkened) RwClumpForAllAtomics(clump, RestoreAtomicMaterials, nullptr);
            break;
        }
    }
    // A burning frame of the clump goes with it.
    for (int i = burning->particles.count - 1; i >= 0; --i) {
        // There is no break here, so several entries may go. Walking down keeps the indices still
        // to visit valid after a removal.
        const EffectParticle* entry = burning->particles.data[i];
        if (frame && !entry->source && entry->frame == frame) burning->RemoveParticle(i);
    }
    return 1;
}

RwAtomic* DarkenAtomicMaterials(RwAtomic* atomic, void*) { return ScaleAtomicMaterials(atomic, MATERIAL_DARKEN); }

// On a material that was not darkened, 0.8 would become 1.6 and be capped at 1, which is why
// StopBurning asks first.
RwAtomic* RestoreAtomicMaterials(RwAtomic* atomic, void*) { return ScaleAtomicMaterials(atomic, MATERIAL_RESTORE); }

int AddVehicleCoronas(RwClump* clump, void* data) {
    if (gCoronas) static_cast<Coronas*>(gCoronas)->ScanVehicleAtomics(clump, static_cast<VehicleLightBlock*>(data));
    return 1;
}

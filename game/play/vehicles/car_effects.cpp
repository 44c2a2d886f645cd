// The CAR's effects: what its wheels throw up by the ground under them (dust, grass,
// stones, smoke, water), the splash over water, dust coloured by the ground texture, the
// wheels' skid-mark registration, and taking every effect entry that points into the car
// out of the effects when the car, its model or its physics car goes.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/effects/coronas.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/skidmarks.h"
#include "game/effects/wheel_effects.h"
#include "game/level/dynamic_light_manager.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/vehicles/car.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_car.h"

// The coronas read a vehicle's effect block through their own record of the same layout.
static_assert(sizeof(VehicleLightBlock) == offsetof(VehicleEffects, reserved15));
// These checks stop the build if a field moves in one record but not in the other.
static_assert(offsetof(VehicleLightBlock, visibleRef) == offsetof(VehicleEffects, visibleRef));
static_assert(offsetof(VehicleLightBlock, wrecked) == offsetof(VehicleEffects, isWrecked));
static_assert(offsetof(VehicleLightBlock, reverseLight) == offsetof(VehicleEffects, reverseLight));
static_assert(offsetof(VehicleLightBlock, blueLight) == offsetof(VehicleEffects, blueLight));

namespace {

// Wheel effects need this speed (smoke: WHEEL_SMOKE_SPEED) and this much detail.
constexpr float WHEEL_EFFECT_SPEED = 10.0f;
constexpr float WHEEL_SMOKE_SPEED = 1.0f;
constexpr int32_t EFFECT_WHEEL_SPIN = 1;
constexpr int32_t EFFECT_WHEEL_GRASS = 2;
constexpr int32_t EFFECT_WHEEL_DIRT = 3;
constexpr int32_t EFFECT_WHEEL_GRAVEL = 4;
// The splash: a line from 2 above to 2 below the wheel, a splash ring of scale 0.4 and
// spray thrown from a unit above the wheel.
constexpr float SPLASH_REACH = 2.0f;
constexpr float SPLASH_SCALE = 0.4f;
constexpr float SPRAY_LIFT = 1.0f;
constexpr float SPRAY_SCALE = 1.0f;
// Ground dust: the particle definition, its darkening and its count.
constexpr int32_t GROUND_DUST_DEF = 8;
// Each colour channel keeps 0.7 of its value, so 200 becomes 140.
constexpr float GROUND_DUST_SHADE = 0.7f;
constexpr int8_t GROUND_DUST_COUNT = 8;
constexpr float GROUND_DUST_SCALE = 1.0f;

// The nearest water surface crossed by a line through the reflection world.
struct WaterSearch {
    // A share of the line's length, from 0 at its start to 1 at its end.
    float nearest;
    bool found;
};

// Keeps the smallest distance along the line and ignores crossings behind its start. Returning the
// intersection carries the search on to the next triangle.
RwIntersection* WaterTriangleCB(RwIntersection* intersection, RwCollTriangle*, RwReal distance, void* data) {
    auto* nearest = static_cast<float*>(data);
    if (distance >= 0.0f && distance < *nearest) *nearest = distance;
    return intersection;
}

RwIntersection* WaterAtomicCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* search = static_cast<WaterSearch*>(data);
    // An atomic that isn't water returns the intersection too, because null would end the whole
    // search.
    if (!atomic || !atomic->geometry) return intersection;
    const TargetRecord* target = FindPropTarget(RwAtomicGetClump(atomic));
    if (!target || target->targetKind != TARGET_KIND_WATER) return intersection;
    float nearest = 2.0f;  // past the line's end: nothing crossed yet
    RwAtomicForAllIntersections(atomic, intersection, WaterTriangleCB, &nearest);
    // Compared with the best of all atomics so far, so the highest water surface wins when several
    // lie on the downward line.
    if (nearest <= 1.0f && nearest < search->nearest) {
        search->nearest = nearest;
        search->found = true;
    }
    return intersection;
}

RwAtomic* CollectFrameCB(RwAtomic* atomic, void* data) {
    // The frame's address goes into the array, to be handled after the walk over the clump is
    // done.
    if (RwFrame* f = RwAtomicGetFrame(atomic)) static_cast<PointerArray<RwFrame*>*>(data)->Add(&f);
    return atomic;
}

// Forgets one frame of a departing car everywhere the effects keep frames.
void ForgetFrame(RwFrame* f) {
    if (!f) return;
    if (gCoronas) static_cast<Coronas*>(gCoronas)->RemoveFrame(f);
    if (gDynamicLights) gDynamicLights->RemoveLightsOf(f);
    RemoveEmittersOfFrame(f);
    for (int i = 0; i < gEffectSystems.count; ++i) {
        EffectSystem* system = gEffectSystems.data[i];
        // The system itself stays; it only loses its frame, and the matrix that goes with it.
        if (system && system->spawnFrame == f) {
            system->spawnFrame = nullptr;
            system->spawnMatrix = nullptr;
        }
    }
}

// Ends the fires that burn the clump.
void ForgetBurning(RwClump* clump) {
    EffectSystem* fire = clump ? EffectSystemAt(EFFECT_BURNING) : nullptr;
    if (!fire) return;
    // Runs from the end so that removing an entry doesn't shift one that is still to be checked.
    for (int i = fire->particles.count - 1; i >= 0; --i)
        if (fire->particles.data[i]->source == clump) fire->RemoveParticle(i);
}

}  // namespace

void CAR::SpawnWheelEffects(int32_t index, VehicleWheel* wheel, float speed) {
    // Detail level 0 shows no wheel effects, level 2 shows them for every car, and the level
    // between for player cars only.
    const bool detailed = g_DetailLevel > 0 && (g_DetailLevel == 2 || isPlayerCar);
    if (!detailed || !visible) return;
    RwMatrix* matrix = &wheel->worldMatrix;
    // SplashAt stands last because it does more than test: it spawns a splash when it finds water.
    // The cheaper checks must pass first, and a splash then takes the place of the ground effect.
    if (wheel->contact && gEmissionTimer < 0.0f && speed > WHEEL_EFFECT_SPEED && wheel->surface >= 0 &&
        !SplashAt(wheel->frame, matrix, 0)) {
        switch (wheel->surface) {
        case SURFACE_DIRT: SpawnEffect3(wheel->frame, matrix, EFFECT_WHEEL_DIRT, index, wheel->material); break;
        case SURFACE_GRAVEL: SpawnEffect4(wheel->frame, matrix, EFFECT_WHEEL_GRAVEL, index); break;
        case SURFACE_GRASS:
            // Thin grass, painted by the ground's vertex alpha, gives dust.
            if (GrassGivesDust(wheel->groundAlpha, crt_rand()))
                EmitGroundDust(&matrix->pos, matrix, wheel->material);
            else
                SpawnEffect3(wheel->frame, matrix, EFFECT_WHEEL_GRASS, index, wheel->material);
            break;
        default: break;
        }
    }
    // Smoke is decided apart from the block above, so it waits for neither the emission timer nor
    // the higher speed.
    const bool sliding = physicsCar && physicsCar->wheels[index].skid;
    if (sliding && wheel->surface == SURFACE_PAVEMENT && speed > WHEEL_SMOKE_SPEED)
        SpawnEffect5(wheel->frame, nullptr, EFFECT_WHEEL_SPIN);
}

// The counterpart of SpawnWheelEffects for Animate. It works from the wheels' own skid and spin
// marks and the drivetrain's speed, and needs no physics car.
void CAR::AnimateWheelEffects() {
    // Nothing is emitted until the timer has dropped below zero, the same gate that
    // SpawnWheelEffects uses for its ground effects.
    if (gEmissionTimer >= 0.0f) return;
    const float mph = std::fabs(drivetrain.mph);
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        VehicleWheel* wheel = wheels[i];
        if (!wheel || !wheel->frame || !wheel->contact) continue;
        RwMatrix* matrix = &wheel->worldMatrix;
        if (mph > WHEEL_EFFECT_SPEED) {
            if (wheel->surface == SURFACE_DIRT)
                SpawnEffect3(wheel->frame, matrix, EFFECT_WHEEL_DIRT, i, wheel->material);
            else if (wheel->surface == SURFACE_GRAVEL)
                SpawnEffect4(wheel->frame, matrix, EFFECT_WHEEL_GRAVEL, i);
            else if (wheel->surface == SURFACE_GRASS)
                SpawnEffect3(wheel->frame, matrix, EFFECT_WHEEL_GRASS, i, wheel->material);
            else if (wheel->surface == SURFACE_WATER)
                SpawnWheelWaterEffects(EFFECT_WHEEL_WATER_SPRAY, wheel->frame, matrix, i);
        }
        if ((wheel->skid || wheel->spin) && wheel->surface == SURFACE_NONE && mph > WHEEL_SMOKE_SPEED)
            SpawnEffect5(wheel->frame, nullptr, EFFECT_WHEEL_SPIN);
    }
}

// Looks for water along a vertical line through the wheel. It returns 1 only when it has spawned a
// splash, which callers can use to leave out other effects.
int32_t CAR::SplashAt(RwFrame* wheelFrame, const RwMatrix* matrix, int32_t) {
    if (!wheelFrame || !scene || !scene->reflectionWorld) return 0;
    const RwV3d at = RwFrameGetLTM(wheelFrame)->pos;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = {at.x, at.y + SPLASH_REACH, at.z};
    line.t.line.end = {at.x, at.y - SPLASH_REACH, at.z};
    // Starting at 1 means that only a crossing before the line's lower end counts.
    WaterSearch search = {1.0f, false};
    RwWorldForAllAtomicIntersections(scene->reflectionWorld, &line, WaterAtomicCB, &search);
    if (!search.found) return 0;
    const float t = search.nearest;
    // Turns the share back into a height. The line runs from 2 above to 2 below, so a share of
    // 0.25 lies 1 above the wheel's centre.
    RwV3d hit = {at.x, line.t.line.start.y + (line.t.line.end.y - line.t.line.start.y) * t, at.z};
    SpawnEffect13(&hit, EFFECT_WATER_SPLASH, SPLASH_SCALE);
    const RwV3d from = matrix ? matrix->pos : at;
    // The throw is the offset from the given matrix to where the wheel stands now; without a
    // matrix it is zero.
    RwV3d thrown = {at.x - from.x, at.y - from.y, at.z - from.z};
    RwV3d raised = {at.x, at.y + SPRAY_LIFT, at.z};
    SpawnEffect7(&thrown, &raised, EFFECT_WATER_SPRAY, SPRAY_SCALE, 0, SPRAY_SCALE);
    return 1;
}

// Borrows a shared particle definition, sets its colour, place and direction for this patch of
// ground, and spawns from it. Only the spawn count is put back afterwards.
int32_t CAR::EmitGroundDust(const RwV3d* point, const RwMatrix* matrix, int32_t material) {
    RwWorld* world = scene ? scene->world : nullptr;
    if (world && material >= 0 && material < world->matList.numMaterials) {
        RwMaterial* ground = world->matList.materials[material];
        // The ground's second texture is the one the dust takes its colour from.
        if (ground && RwMatFXMaterialGetEffects(ground) == rwMATFXEFFECTDUAL)
            if (RwTexture* dual = RwMatFXMaterialGetDualTexture(ground)) scene->grassDirtTexture = dual;
    }
    if (gParticleDefs.count <= 0 || !point) return 1;
    // With fewer definitions loaded the last one stands in: five of them give index 4.
    const int32_t index = std::min(GROUND_DUST_DEF, gParticleDefs.count - 1);
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 1;
    RwTexture* texture = scene ? scene->grassDirtTexture : nullptr;
    // The definition's own colour serves when there is no texture to sample.
    RwRGBA colour = {def->startColour.red, def->startColour.green, def->startColour.blue, def->startColour.alpha};
    if (texture && texture->raster) {
        SampleTextureColour(texture->raster, &colour);
        def->raster = texture->raster;
    }
    auto shade = [](uint8_t c) { return static_cast<uint8_t>(static_cast<float>(c) * GROUND_DUST_SHADE); };
    def->overrideColour = {shade(colour.red), shade(colour.green), shade(colour.blue)};
    // The alpha is carried over unshaded, so only the colour gets darker.
    def->startColour = {def->overrideColour.red, def->overrideColour.green, def->overrideColour.blue,
                        def->startColour.alpha};
    // With no frame set, the position given on the next line is what places the dust.
    def->frame = nullptr;
    def->emitPosition = *point;
    if (matrix) def->emitDirection = matrix->up;
    def->scale = GROUND_DUST_SCALE;
    // Saved before the spawn and restored after it, so other users of the definition keep their
    // count.
    const int8_t perEmission = def->spawnNumber;
    def->spawnNumber = GROUND_DUST_COUNT;
    ParticleDefSpawn(index);
    def->spawnNumber = perEmission;
    return 1;
}

void CAR::RegisterSkidWheels(bool kitWords) {
    auto* marks = static_cast<Skidmarks*>(gSkidmarks);
    if (!marks || !frame) return;
    // Old segments of this car go first, so calling this again replaces them instead of adding a
    // second set.
    marks->RemoveOwner(frame);
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        VehicleWheel* wheel = wheels[i];
        if (!wheel || !wheel->frame) continue;
        // Chooses whose skid mark is followed: the physics car's when asked for and present, else
        // the wheel's own. The address is passed on, so in the first case it points into the
        // physics car.
        uint32_t* skidding = kitWords && physicsCar ? &physicsCar->wheels[i].skid : &wheel->skid;
        marks->AddSegment(wheel->frame, frame, reinterpret_cast<int32_t*>(skidding), &wheel->surface, &wheel->material);
    }
}

// Must run while the frames and both clumps still exist, since it walks them to find what to
// forget. All frames are collected before any is dropped from the effects.
void CAR::RemoveEffectEntries() {
    if (gSkidmarks && frame) static_cast<Skidmarks*>(gSkidmarks)->RemoveOwner(frame);
    PointerArray<RwFrame*> frames{6};
    // May add a null frame, which ForgetFrame skips.
    frames.Add(&frame);
    for (VehicleWheel* wheel : wheels)
        if (wheel && wheel->frame) frames.Add(&wheel->frame);
    for (RwClump* model : {clump, altClump})
        if (model) RwClumpForAllAtomics(model, CollectFrameCB, &frames);
    for (int i = 0; i < frames.count; ++i)
        ForgetFrame(frames.data[i]);
    // Fires are matched by clump, not by frame, so they need a pass of their own for each model.
    ForgetBurning(clump);
    ForgetBurning(altClump);
}

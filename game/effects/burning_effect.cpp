/*
 * Runs four effect systems whose entries spawn other effects or ride on a frame. A burning entry
 * counts its life down in Update, scorches and darkens its clumps once, and on emission ticks
 * spawns bursts and then smoke. The delayed fire system sets a clump burning at once and turns its
 * own entries into burning points as their delays run out. The smoke and flame systems fill
 * particles in Spawn21 and then move them with the frame. Entries hold bare pointers to clumps,
 * frames and flags, so these must stay valid while an entry uses them.
 */
#include "game/effects/burning_effect.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/rw_frame.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/level/vec3.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"

// A burning entry is one particle of system 29: source is the burning clump, target the
// clump to scorch, owner the flag (i32*) that ends the burning when it reads 0, timer 1
// until the one-off effects have run, and cell 1 once the clump was darkened. A fire
// point of system 36 is a particle whose life is its delay. The puffs and flames of
// systems 20 and 21 keep their place relative to the frame in offset.

namespace {

constexpr int BYTE_MASK = 0xFF;
// A burning model starts with a life of 120, so it gets here after 0.25 s. A burning point starts
// at 20, already below this, and runs its one-off effects in its first update.
constexpr float ONE_OFF_AT = 119.75f;
// With a life of 120 the ignition bursts cover the first 0.3 s. A burning point starts below the
// limit and goes straight to smoke.
constexpr float IGNITION_UNTIL = 119.7f;
constexpr float PUFF_JITTER_STEP = 0.005f;
// Base and step work together: a draw of 50 gives 50 * 0.005 - 0.25 = 0, no shift at all.
constexpr float PUFF_JITTER_BASE = 0.25f;
constexpr uint8_t DARKENED = 1;
constexpr float SCORCH_AMBIENT = 0.2f;
constexpr float FIRE_ROW_START = -3.0f;
constexpr float FIRE_ROW_STEP = 2.0f;
constexpr float FIRE_POINTS_PER_DENSITY = 8.0f;
constexpr float FIRE_DELAY_FIRST = 0.3f;
constexpr float FIRE_DELAY_STEP = 0.5f;
constexpr float FIRE_SECOND_RISE = 5.0f;
constexpr float FIRE_JITTER_STEP = 0.01f;
constexpr float FIRE_JITTER_BASE = 0.5f;
constexpr float SMOKE_OFFSET_BASE = 0.04f;
constexpr float SMOKE_OFFSET_STEP = 0.002f;
constexpr float SMOKE_SIDE_SPEED = 2.0f;
constexpr float SMOKE_SINK = 0.05f;
constexpr float SMOKE_RIDE_UNTIL = 0.3f;
constexpr float SMOKE_BEHIND = 0.75f;
constexpr float SIZE_JITTER = 0.003f;
constexpr float FLAME_OFFSET_BASE = 0.06f;
constexpr float FLAME_OFFSET_STEP = 0.003f;
constexpr float FLAME_BEHIND = 0.5f;
constexpr float FLAME_RISE = 0.3f;
constexpr float FLAMES_PER_DENSITY = 5.0f;
constexpr uint8_t FLAME_GREEN = 128;

int32_t* Flag(const EffectParticle* entry) { return static_cast<int32_t*>(entry->owner); }
RwClump* SecondClump(const EffectParticle* entry) { return static_cast<RwClump*>(entry->target); }

// Returning the material keeps the RenderWare loop going, while null would stop it, so an
// untextured material is skipped by returning it as well. A non-null data asks for the material
// effects to be switched off first.
RwMaterial* ScorchMaterial(RwMaterial* material, void* data) {
    if (!material->texture) return material;
    if (data) RwMatFXMaterialSetEffects(material, rwMATFXEFFECTNULL);
    material->surfaceProps.ambient = SCORCH_AMBIENT;
    material->surfaceProps.specular = 0.0f;
    material->surfaceProps.diffuse = 0.0f;
    return material;
}

}  // namespace

RwAtomic* ScorchAtomic(RwAtomic* atomic, void*) {
    if (!atomic || !atomic->geometry) return atomic;
    // Material effects would draw over the scorch: they are switched off first.
    const bool effects =
        RwAtomicGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN) >= 0 && RwMatFXAtomicQueryEffects(atomic) != 0;
    // The value is not read: its address is the non-null data that tells ScorchMaterial to clear
    // the effects.
    static int on = 1;
    // The change is written into the geometry's materials, so another atomic that shares them
    // looks scorched too.
    RwGeometryForAllMaterials(atomic->geometry, ScorchMaterial, effects ? &on : nullptr);
    return atomic;
}

RwClump* BurningEntryClump(const EffectParticle* entry) { return static_cast<RwClump*>(entry->source); }

// The cell number serves as the darkened mark, which is free for that because these entries are
// not drawn. An entry made from a frame or a point has no source and reads as not darkened.
bool BurningEntryDarkened(const EffectParticle* entry) { return entry->source && entry->cell == DARKENED; }

// --- system 29: burning things ---

BurningEffect::BurningEffect(SCENE* owner) : EffectSystem(owner) {}

// A timer of 1 arms the one-off effects; Update sets it to 0 once they have run. Null when no
// particle could be had, which the callers turn into a result of 0.
EffectParticle* BurningEffect::NewEntry(float life) {
    EffectParticle* entry = NewParticle();
    if (!entry) return nullptr;
    entry->life = life;
    entry->timer = 1.0f;
    return entry;
}

// The frame is looked up once and kept, because Update reads its world matrix to follow the model.
// Without a flag the burning lasts its full life; without a second clump nothing is scorched.
int BurningEffect::Spawn11(EffectArg clumpArg, EffectArg secondClump, EffectArg flag) {
    auto* clump = static_cast<RwClump*>(clumpArg.p);
    RwFrame* frame = clump ? RwClumpGetFrame(clump) : nullptr;
    if (!frame) return 0;
    EffectParticle* entry = NewEntry(BURNING_LIFE);
    if (!entry) return 0;
    entry->source = clump;
    entry->target = secondClump.p;
    entry->frame = frame;
    entry->owner = flag.p;
    return 1;
}

// A frame given without its clump has nothing to darken or restore, and it smokes from its centre
// alone.
int BurningEffect::Spawn21(EffectArg frameArg) {
    auto* frame = static_cast<RwFrame*>(frameArg.p);
    if (!frame) return 0;
    EffectParticle* entry = NewEntry(BURNING_LIFE);
    if (!entry) return 0;
    entry->frame = frame;
    entry->position = RwFrameGetWorldMatrix(frame)->pos;
    return 1;
}

int BurningEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    // A point with a non-finite coordinate is refused, since later bursts and puffs are placed
    // from it. The frame is not set here, which sends the entry through the point branches of
    // Update.
    if (!point || !Vec3Finite(*point)) return 0;
    EffectParticle* entry = NewEntry(BURNING_POINT_LIFE);
    if (!entry) return 0;
    entry->position = *point;
    return 1;
}

int BurningEffect::Update(float dt) {
    // Lives count down on each update, but bursts, puffs and the end by age wait for an emission
    // tick, so an entry can stay a little past life 0.
    const bool tick = gEmissionTimer < 0.0f;
    // An ended entry gives back only the light its clump lost.
    auto end = [this](int i) {
        const EffectParticle* entry = particles.data[i];
        if (BurningEntryDarkened(entry))
            RwClumpForAllAtomics(BurningEntryClump(entry), RestoreAtomicMaterials, nullptr);
        RemoveParticle(i);
    };
    // Walked from the last entry down, so that removing entry i leaves the ones still to visit in
    // place.
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* entry = particles.data[i];
        const int32_t* flag = Flag(entry);
        // Tested before anything else: once the flag reads 0 the entry ends in this update,
        // without waiting for a tick or spawning more.
        if (flag && *flag == 0) {
            end(i);
            continue;
        }
        entry->life -= dt;
        RwClump* clump = BurningEntryClump(entry);
        // The timer is the latch that makes this run once. The first clump is marked as darkened
        // so that end can restore it; the scorch of the second clump is not undone here.
        if (entry->timer > 0.0f && entry->life <= ONE_OFF_AT) {
            if (entry->frame) {
                if (RwClump* second = SecondClump(entry)) RwClumpForAllAtomics(second, ScorchAtomic, nullptr);
                if (clump) {
                    RwClumpForAllAtomics(clump, DarkenAtomicMaterials, nullptr);
                    entry->cell = DARKENED;
                }
                SpawnEffect21(entry->frame, EFFECT_SMOKING_DEBRIS);
            } else {
                SpawnEffect14(&entry->position, EFFECT_SMOKING_DEBRIS);
            }
            entry->timer = 0.0f;
        }
        if (!tick) continue;
        if (entry->frame) {
            const RwMatrix* w = RwFrameGetWorldMatrix(entry->frame);
            RwV3d centre = w->pos;
            // Three phases by life for a burning model: at 119.9 it bursts, at 60 it smokes, and
            // at 0 or less it ends.
            if (entry->life > IGNITION_UNTIL) {
                SpawnEffect14(&centre, EFFECT_IGNITION_BURST);
            } else if (entry->life <= 0.0f) {
                end(i);
            } else {
                if (clump) {
                    // With a clump a tick gives five puffs: four at the offsets and one at the
                    // centre. The offset {-1, 0, 2} lies one unit against the right vector and two
                    // along at.
                    for (const RwV3d& o : smokeOffsets) {
                        RwV3d source = Vec3AddScaled(Vec3AddScaled(w->pos, w->right, o.x), w->at, o.z);
                        SpawnEffect14(&source, EFFECT_SMOKE_PUFF);
                    }
                }
                SpawnEffect14(&centre, EFFECT_SMOKE_PUFF);
            }
            continue;
        }
        if (entry->life >= IGNITION_UNTIL) {
            SpawnEffect14(&entry->position, EFFECT_IGNITION_BURST);
        } else if (entry->life <= 0.0f) {
            // No clump was darkened for a point, so plain removal is enough and nothing has to be
            // restored.
            RemoveParticle(i);
        } else {
            for (int k = 0; k < BURNING_SMOKE_SOURCES; ++k) {
                const float x = EffectRandom() * PUFF_JITTER_STEP - PUFF_JITTER_BASE;
                const float y = EffectRandom() * PUFF_JITTER_STEP - PUFF_JITTER_BASE;
                const float z = EffectRandom() * PUFF_JITTER_STEP - PUFF_JITTER_BASE;
                RwV3d puff = Vec3Add(entry->position, {x, y, z});
                SpawnEffect14(&puff, EFFECT_SMOKE_PUFF);
            }
        }
    }
    drawCount = 0;
    return 1;
}

// --- system 36: delayed fire points ---

DelayedFireEffect::DelayedFireEffect(SCENE* owner) : EffectSystem(owner) {}

int DelayedFireEffect::Spawn12(EffectArg clumpArg) {
    auto* clump = static_cast<RwClump*>(clumpArg.p);
    RwFrame* frame = clump ? RwClumpGetFrame(clump) : nullptr;
    if (!frame) return 0;
    SpawnEffect11(clump, nullptr, EFFECT_BURNING, nullptr);
    const RwMatrix w = *RwFrameGetWorldMatrix(frame);
    const RwV3d ahead = Vec3Add(w.pos, w.at);
    // Density 1 gives 8 pairs. The count passes through a signed byte, so a density of 16 gives
    // 128, which reads as -128, and the loop lays no pair.
    const int count = static_cast<int8_t>(
        static_cast<uint8_t>(EffectTruncate(gParticleDensity * FIRE_POINTS_PER_DENSITY) & BYTE_MASK));
    float x = FIRE_ROW_START;
    float sign = 1.0f;
    float offset = FIRE_ROW_START;
    // Six random terms along the up and right vectors, axis by axis.
    auto jitter = [&w](RwV3d* point) {
        // Each coordinate has its own draw, scaled by the axis component, so a coordinate that is
        // 0 in both axes does not move. A draw of 50 shifts by 50 * 0.01 - 0.5 = 0.
        for (const RwV3d* axis : {&w.up, &w.right}) {
            point->x += (EffectRandom() * FIRE_JITTER_STEP - FIRE_JITTER_BASE) * axis->x;
            point->y += (EffectRandom() * FIRE_JITTER_STEP - FIRE_JITTER_BASE) * axis->y;
            point->z += (EffectRandom() * FIRE_JITTER_STEP - FIRE_JITTER_BASE) * axis->z;
        }
    };
    for (int k = 0; k < count; ++k) {
        // The step grows by 2 and changes sign each time, so the points fall on alternate sides
        // and spread outwards. From -3, the steps 5, -7, 9, -11 give the offsets 2, -5, 4, -7.
        x = (std::fabs(x) + FIRE_ROW_STEP) * sign;
        sign = -sign;
        offset += x;
        const float delay = FIRE_DELAY_FIRST + FIRE_DELAY_STEP * static_cast<float>(k);
        const RwV3d base = Vec3AddScaled(ahead, w.right, offset);
        RwMatrix glass = w;
        glass.pos = base;
        // Both points of a pair share one delay and so ignite together, pair k after 0.3 + 0.5 * k
        // seconds. If a particle cannot be had, the result is 0, but the burning clump and the
        // points already laid stay.
        for (float rise : {0.0f, FIRE_SECOND_RISE}) {
            EffectParticle* piece = NewParticle();
            if (!piece) return 0;
            piece->position = Vec3AddScaled(base, w.up, rise);
            jitter(&piece->position);
            piece->life = delay;
            SpawnEffect15(&glass, EFFECT_GLASS_SHATTER);
        }
    }
    return 1;
}

int DelayedFireEffect::Update(float dt) {
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* piece = particles.data[i];
        piece->life -= dt;
        if (piece->life > 0.0f) continue;
        // The position is copied out first, because the particle must not be read once it has been
        // removed.
        RwV3d point = piece->position;
        RemoveParticle(i);
        SpawnEffect14(&point, EFFECT_BURNING);
    }
    drawCount = 0;
    return 1;
}

// --- system 20: smoke riding on a frame ---

FrameSmokeEffect::FrameSmokeEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = 0;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.3f * gEffectSizeScale;
    growth = 1.7f;
    lifeMin = 0.8f;
    lifeMax = 1.0f;
    // Spawn21 takes the y and z speeds from this range; for x it picks plus or minus 2 instead.
    velocityMin = {-0.5f, 0.75f, -0.5f};
    velocityMax = {0.5f, 1.5f, 0.5f};
    startGrey = 32;
}

int FrameSmokeEffect::Spawn21(EffectArg frameArg) {
    auto* frame = static_cast<RwFrame*>(frameArg.p);
    if (!frame) return 0;
    EffectParticle* puff = NewParticle();
    if (!puff) return 0;
    puff->frame = frame;
    puff->position = RwFrameGetWorldMatrix(frame)->pos;
    const float ox = SMOKE_OFFSET_BASE - EffectRandom() * SMOKE_OFFSET_STEP;
    const float oz = SMOKE_OFFSET_BASE - EffectRandom() * SMOKE_OFFSET_STEP;
    puff->offset = {ox, 0.0f, oz};
    puff->orientation = static_cast<int8_t>(crt_rand() % EFFECT_BILLBOARD_SETS);
    puff->red = puff->green = puff->blue = puff->alpha = static_cast<uint8_t>(startGrey & BYTE_MASK);
    puff->size = size - EffectRandom() * size * SIZE_JITTER;
    puff->life = RandomSpread(lifeMin, lifeMax);
    puff->velocity.x = crt_rand() % 2 == 0 ? SMOKE_SIDE_SPEED : -SMOKE_SIDE_SPEED;
    puff->velocity.y = RandomSpread(velocityMin.y, velocityMax.y);
    puff->velocity.z = RandomSpread(velocityMin.z, velocityMax.z);
    return 1;
}

int FrameSmokeEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        // The sink is taken off once per update and is not scaled by step, unlike the movement
        // below.
        p->velocity.y -= SMOKE_SINK * gEffectSizeScale;
        p->offset = Vec3AddScaled(p->offset, p->velocity, step);
        // While it rides, the puff is placed anew from the frame, 0.75 behind it, with offset x
        // along right, z along at and y straight up in the world. Below a life of 0.3 it leaves
        // the frame and drifts on from its last position, so there is no jump.
        if (p->life >= SMOKE_RIDE_UNTIL && p->frame) {
            const RwMatrix* w = RwFrameGetWorldMatrix(p->frame);
            RwV3d at = Vec3AddScaled(w->pos, w->at, -SMOKE_BEHIND);
            at = Vec3AddScaled(Vec3AddScaled(at, w->right, p->offset.x), w->at, p->offset.z);
            p->position = {at.x, at.y + p->offset.y, at.z};
        } else {
            p->position = Vec3AddScaled(p->position, p->velocity, step);
        }
        p->size *= 1.0f + step * s->growth;
    });
}

// --- system 21: flames riding on a frame ---

FrameFlameEffect::FrameFlameEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = 0;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.1f * gEffectSizeScale;
    growth = 1.1f;
    lifeMin = 0.3f;
    lifeMax = 0.4f;
    velocityMin = {-0.5f, 2.0f, -0.5f};
    velocityMax = {0.5f, 4.0f, 0.5f};
    colour = {255, FLAME_GREEN, 0, 255};
}

int FrameFlameEffect::Spawn21(EffectArg frameArg) {
    auto* frame = static_cast<RwFrame*>(frameArg.p);
    if (!frame) return 0;
    const RwMatrix* w = RwFrameGetWorldMatrix(frame);
    // Density 1 gives 5 flames. A density below 0.2 gives none, and the call still returns 1.
    const int count = EffectTruncate(gParticleDensity * FLAMES_PER_DENSITY);
    for (int i = 0; i < count; ++i) {
        EffectParticle* flame = NewParticle();
        if (!flame) return 0;
        flame->frame = frame;
        flame->position = w->pos;
        const float ox = FLAME_OFFSET_BASE - EffectRandom() * FLAME_OFFSET_STEP;
        const float oz = FLAME_OFFSET_BASE - EffectRandom() * FLAME_OFFSET_STEP;
        // The shift of 0.5 behind the frame is fixed in world axes at the moment of spawning.
        flame->offset = Vec3Add(Vec3Scaled(w->at, -FLAME_BEHIND), {ox, 0.0f, oz});
        flame->orientation = static_cast<int8_t>(crt_rand() % EFFECT_BILLBOARD_SETS);
        flame->size = size - EffectRandom() * size * SIZE_JITTER;
        flame->red = colour.red;
        flame->green = colour.green;
        flame->blue = colour.blue;
        flame->life = RandomSpread(lifeMin, lifeMax);
        const RwV3d spread = {RandomSpread(velocityMin.x, velocityMax.x), RandomSpread(velocityMin.y, velocityMax.y),
                              RandomSpread(velocityMin.z, velocityMax.z)};
        // The random spread is in world axes; the extra 0.3 follows the frame's own up vector, so
        // a tilted frame throws its flames to the side.
        flame->velocity = Vec3AddScaled(spread, w->up, FLAME_RISE * gEffectSpeedScale);
    }
    return 1;
}

int FrameFlameEffect::Update(float dt) { return FrameRideUpdate(this, dt); }

EffectSystem* CreateBurningEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_FRAME_SMOKE: return new FrameSmokeEffect(scene);
    case EFFECT_FRAME_FLAME: return new FrameFlameEffect(scene);
    case EFFECT_BURNING: return new BurningEffect(scene);
    case EFFECT_DELAYED_FIRE: return new DelayedFireEffect(scene);
    default: return nullptr;
    }
}

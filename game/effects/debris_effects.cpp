/*
 * Runs seven particle systems for dust, chunks, smoking debris, explosions and water impacts, all
 * on the shared EffectSystem. A constructor stores the tuning, a Spawn method turns a point,
 * matrix or frame into particles and returns 1 or 0, and Update then ages and moves them. Dust and
 * chunks are particles with their own look. Smoking debris and water impacts act as moving or
 * standing emitters, which start other effects on each update while they live. An explosion keeps
 * no particles of its own at spawn: it passes its point to the smoking debris and to a particle
 * definition.
 */
#include "game/effects/debris_effects.h"

#include <initializer_list>

#include "engine/core/rw_frame.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_setup.h"
#include "game/effects/puff_effects.h"

// An impact record of system 41 keeps its scale in the shared record's timer.

namespace {

constexpr float FALL_PER_UPDATE = 0.25f;
constexpr float SPRAY_PUFF_SPEED = 0.01f;
constexpr float SPRAY_GRAIN_SPEED = 0.1f;
constexpr float GRAIN_SIZE = 0.2f;
constexpr int GRAINS_PER_PUFF = 2;
constexpr int CHUNK_CELLS = 4;
constexpr int DEBRIS_DIRECTIONS = 4;
constexpr float DEBRIS_PER_DENSITY = 4.0f;
constexpr int DEBRIS_BURST = 8;
constexpr float DEBRIS_LIFT = 0.25f;
constexpr float DEBRIS_START = 0.2f;
constexpr float DEBRIS_BURST_START = 0.1f;
constexpr float DEBRIS_SPEED_STEP = 0.08f;
constexpr float DEBRIS_SPEED_BASE = 2.0f;
constexpr float DEBRIS_GRAVITY = 2.0f;
constexpr float SPLASH_IMPACT = 0.4f;
constexpr float SPLASH_SHOT = 0.05f;
constexpr float SHOT_LIFE_SHARE = 0.5f;

// The common tuning of the dust and chunk systems.
void SetDebrisTuning(EffectSystem* s, int set, uint8_t cell, uint8_t spawnCount, float size, float lifeMax,
                     float fadeTime, const RwV3d& minV, const RwV3d& maxV, int16_t grey) {
    EffectUseSet(s, set);
    s->cell = cell;
    s->spawnCount = spawnCount;
    s->startAlpha = 255;
    s->endAlpha = 0;
    // The global size scale is read here, at construction, so a later change to it does not reach
    // a system that already exists.
    s->size = size * gEffectSizeScale;
    s->growth = 1.0f;
    // Both ends of the life range become equal. A system that wants a spread must lower lifeMin
    // after this call, as systems 10 and 18 do.
    s->lifeMin = s->lifeMax = lifeMax;
    s->fadeTime = fadeTime;
    s->velocityMin = minV;
    s->velocityMax = maxV;
    s->startGrey = grey;
}

// Rule A's motion: a fixed fall per update, then the step.
void FallAndMove(EffectParticle* p, float dt) {
    // The fall comes before the move, so it already counts in this step. dt plays no part in it:
    // at speed scale 1, four updates take 1.0 off velocity.y whatever time they span.
    p->velocity.y -= FALL_PER_UPDATE * gEffectSpeedScale;
    p->position = Vec3AddScaled(p->position, p->velocity, dt);
}

// Ages, fades over the end of life and moves by rule A; then the buffer step.
int FadeFallUpdate(EffectSystem* s, float dt, int perParticleCells) {
    // Walking down from the last index keeps the indexes still to come valid even if the list
    // shrinks at i. A null from AgedParticle means there is nothing to move for this entry.
    for (int i = s->particles.count - 1; i >= 0; --i) {
        EffectParticle* p = s->AgedParticle(i, dt);
        if (!p) continue;
        p->alpha = EffectEndFadeAlpha(s, p->life);
        FallAndMove(p, dt);
    }
    // Comes after the loop, so the buffers are stepped with this update's positions and alphas.
    s->BufferStep(perParticleCells);
    return 1;
}

// A grey puff or chunk at the point, a little under the system's size.
EffectParticle* NewGreyPiece(EffectSystem* s, const RwV3d& point) {
    // Leaves the velocity to the caller, and each caller here sets it. Life starts at lifeMax, so
    // a system with a life range has to draw its own value afterwards. Null means no particle
    // could be had.
    EffectParticle* p = s->NewParticle();
    if (!p) return nullptr;
    p->position = point;
    p->size = EffectJitteredSize(s->size);
    p->orientation = EffectRandomOrientation();
    p->red = p->green = p->blue = EffectGreyByte(s->startGrey);
    p->life = s->lifeMax;
    p->alpha = s->startAlpha;
    return p;
}

// Picks one of four neighbouring cells: a base of 12 gives 12 to 15, a base of 8 gives 8 to 11.
uint8_t ChunkCell(const EffectSystem* s) { return static_cast<uint8_t>(s->cell + crt_rand() % CHUNK_CELLS); }

// A smoking piece: its random throw, mostly up, faster than the unit vector.
EffectParticle* NewSmokingPiece(EffectSystem* s) {
    EffectParticle* p = s->NewParticle();
    if (!p) return nullptr;
    p->size = EffectJitteredSize(s->size);
    p->orientation = EffectRandomOrientation();
    p->cell = ChunkCell(s);
    p->life = RandomSpread(s->lifeMin, s->lifeMax);
    p->alpha = s->startAlpha;
    // Only x and z are shifted by -0.5, so they can go either way while y gets no such shift. A
    // draw of 50 gives 0 for x or z, but 0.5 for y.
    const RwV3d v =
        Vec3Unit({static_cast<float>(EffectRandom()) * 0.01f - 0.5f, static_cast<float>(EffectRandom()) * 0.01f,
                  static_cast<float>(EffectRandom()) * 0.01f - 0.5f});
    // Each axis draws its own factor, so the throw also turns away from the unit vector. A draw of
    // 0 gives a factor of 2, a draw of 50 gives 50 * 0.08 + 2 = 6.
    p->velocity = {v.x * (static_cast<float>(EffectRandom()) * DEBRIS_SPEED_STEP + DEBRIS_SPEED_BASE),
                   v.y * (static_cast<float>(EffectRandom()) * DEBRIS_SPEED_STEP + DEBRIS_SPEED_BASE),
                   v.z * (static_cast<float>(EffectRandom()) * DEBRIS_SPEED_STEP + DEBRIS_SPEED_BASE)};
    return p;
}

// Starts a Particles.dat definition at a point with a scale; without definitions nothing.
void StartDefinition(int index, const RwV3d& point, float scale) {
    // The definition is a shared record and ParticleDefSpawn gets only its index, so scale and
    // position must be written before the spawn. Each start overwrites the values of the one
    // before.
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return;
    def->scale = scale;
    def->emitPosition = point;
    ParticleDefSpawn(index);
}

}  // namespace

// --- system 10 ---

DustPuffEffect::DustPuffEffect(SCENE* scene) : EffectSystem(scene) {
    SetDebrisTuning(this, 0, 8, 1, 0.1f, 2.0f, 0.0f, {-1.0f, 3.0f, -1.0f}, {1.0f, 6.0f, 1.0f},
                    static_cast<int16_t>(gEffectBrightness * 255.0f));
    // Has to follow the tuning call, which set lifeMin to 2; lives now spread from 1 to 2.
    lifeMin = 1.0f;
}

int DustPuffEffect::Spawn8(EffectArg, EffectArg position, EffectArg) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    const int n = EffectJitteredCount(this);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewGreyPiece(this, *point);
        // A failure part way returns 0, but the pieces already made stay in the list. The other
        // spawn loops behave the same way.
        if (!p) return 0;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->velocity = EffectSpreadVelocity(this);
    }
    return 1;
}

int DustPuffEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem*, EffectParticle* p, float step) { FallAndMove(p, step); });
}

// --- system 11 ---

DustSprayEffect::DustSprayEffect(SCENE* scene) : EffectSystem(scene) {
    SetDebrisTuning(this, 0, 8, 10, 0.2f, 2.0f, 0.4f, {-1.5f, 1.5f, -1.5f}, {1.5f, 3.0f, 1.5f},
                    static_cast<int16_t>(gEffectBrightness * 255.0f));
}

int DustSprayEffect::Spawn8(EffectArg matrix, EffectArg position, EffectArg speed) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!m || !point) return 0;
    const int n = EffectJitteredCount(this);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewGreyPiece(this, *point);
        if (!p) return 0;
        // The random spread is pushed along the matrix's at vector in proportion to speed. With
        // speed 50 and speed scale 1, a puff gains 0.5 times at, while a grain below gains 5 times
        // at and so flies well ahead.
        p->velocity =
            Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->at, gEffectSpeedScale * speed.f * SPRAY_PUFF_SPEED));
    }
    // The grains are grey like the puffs.
    const int grains = EffectByteCount(static_cast<float>(GRAINS_PER_PUFF * n));
    for (int i = 0; i < grains; ++i) {
        EffectParticle* p = NewGreyPiece(this, *point);
        if (!p) return 0;
        // Replaces the jittered size, so the grains are all alike: 0.2 * 0.2 = 0.04 at size scale
        // 1.
        p->size = size * GRAIN_SIZE;
        p->velocity =
            Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->at, gEffectSpeedScale * speed.f * SPRAY_GRAIN_SPEED));
    }
    return 1;
}

int DustSprayEffect::Update(float dt) { return FadeFallUpdate(this, dt, 0); }

// --- system 17 ---

ChunkBurstEffect::ChunkBurstEffect(SCENE* scene) : EffectSystem(scene) {
    SetDebrisTuning(this, 1, 12, 10, 0.1f, 2.0f, 0.4f, {-3.0f, 3.5f, -3.0f}, {3.0f, 6.0f, 3.0f}, 255);
}

int ChunkBurstEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    // The camera test is made only at spawn. A burst behind the camera is dropped for good, even
    // if the view turns towards it a moment later.
    if (!point || !IsInFrontOfCamera(point)) return 0;
    const int n = EffectJitteredCount(this);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewGreyPiece(this, *point);
        if (!p) return 0;
        p->cell = ChunkCell(this);
        p->velocity = EffectSpreadVelocity(this);
    }
    return 1;
}

// The 1 goes with ChunkCell at spawn: each chunk carries its own cell, unlike the dust spray,
// which passes 0.
int ChunkBurstEffect::Update(float dt) { return FadeFallUpdate(this, dt, 1); }

// --- system 22 ---

ChunkSprayEffect::ChunkSprayEffect(SCENE* scene) : EffectSystem(scene) {
    SetDebrisTuning(this, 1, 8, 10, 0.1f, 2.0f, 0.3f, Vec3Scaled({-3.0f, 1.5f, -3.0f}, gEffectSpeedScale),
                    Vec3Scaled({3.0f, 6.0f, 3.0f}, gEffectSpeedScale), 255);
    // Must stay after SetDebrisTuning, which writes 1 to growth.
    growth = 0.0f;
}

int ChunkSprayEffect::Spawn8(EffectArg matrix, EffectArg position, EffectArg speed) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!m || !point || !IsInFrontOfCamera(point)) return 0;
    const int n = EffectJitteredCount(this);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewGreyPiece(this, *point);
        if (!p) return 0;
        p->cell = ChunkCell(this);
        p->velocity =
            Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->at, gEffectSpeedScale * speed.f * SPRAY_PUFF_SPEED));
    }
    return 1;
}

int ChunkSprayEffect::Update(float dt) { return FadeFallUpdate(this, dt, 1); }

// --- system 18 ---

SmokingDebrisEffect::SmokingDebrisEffect(SCENE* scene) : EffectSystem(scene) {
    // The velocity bounds are left at zero because NewSmokingPiece works out its own throw.
    SetDebrisTuning(this, 1, 12, 10, 0.1f, 4.0f, 0.6f, {}, {}, 255);
    lifeMin = 1.0f;
}

int SmokingDebrisEffect::Spawn21(EffectArg frame) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(f);
    // The vector's own y is replaced by a fixed lift, so a tilted frame still gives a slightly
    // rising direction. For at = (0, 0, 1) the result is about (0, 0.24, 0.97).
    directions[0] = Vec3Unit({m->at.x, DEBRIS_LIFT, m->at.z});
    // Only x and z change sign, so the opposite direction rises by the same amount.
    directions[1] = {-directions[0].x, directions[0].y, -directions[0].z};
    directions[2] = Vec3Unit({m->right.x, DEBRIS_LIFT, m->right.z});
    directions[3] = {-directions[2].x, directions[2].y, -directions[2].z};
    // Above density 1.0 the pieces go round the four directions again.
    const int n = EffectByteCount(gParticleDensity * DEBRIS_PER_DENSITY);
    // Density 1.0 gives four pieces, one per direction; 0.5 gives two, which use only the at
    // vector's pair.
    for (int k = 0; k < n; ++k) {
        EffectParticle* p = NewSmokingPiece(this);
        if (!p) return 0;
        // The direction sets only the starting offset of 0.2 from the frame; the flight follows
        // the random throw.
        p->position = Vec3Add(m->pos, Vec3Scaled(directions[k % DEBRIS_DIRECTIONS], DEBRIS_START));
    }
    return 1;
}

int SmokingDebrisEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    // The burst count is fixed and does not follow the particle density.
    for (int k = 0; k < DEBRIS_BURST; ++k) {
        EffectParticle* p = NewSmokingPiece(this);
        if (!p) return 0;
        p->red = p->green = p->blue = EffectGreyByte(startGrey);
        // Starts the piece a tenth of its velocity out from the point: a component of 6 puts it
        // 0.6 away on that axis.
        p->position = Vec3Add(*point, Vec3Scaled(p->velocity, DEBRIS_BURST_START));
    }
    return 1;
}

int SmokingDebrisEffect::Update(float dt) {
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        p->alpha = EffectEndFadeAlpha(this, p->life);
        // Scaled by dt, unlike the fall of the dust and chunks, so the loss of speed follows
        // elapsed time.
        p->velocity.y -= DEBRIS_GRAVITY * dt;
        p->position = Vec3AddScaled(p->position, p->velocity, dt);
        // Uses the position just moved, so the trail starts where the piece is now. It runs once
        // per live piece per update, so more pieces or longer lives mean more trail effects.
        SpawnEffect14(&p->position, EFFECT_FIRE_TRAIL);
    }
    BufferStep(1);
    return 1;
}

// The pieces are not drawn here; they show through the fire trail that Update spawns along their
// path.
int SmokingDebrisEffect::Render() { return 1; }

// --- system 27 ---

ExplosionEffect::ExplosionEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 2;
}

int ExplosionEffect::Spawn13(EffectArg position, EffectArg) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point || !IsInFrontOfCamera(point)) return 0;
    // Without any definition the debris is thrown all the same.
    RwV3d at = *point;
    ParticleDef* def = ParticleDefAt(PARTICLE_DEF_EXPLOSION);
    if (def) {
        def->scale = 1.0f;
        def->emitPosition = *point;
    }
    // The debris takes its point from the definition when there is one, otherwise from the local
    // copy. The result is not checked, so the spawn returns 1 either way.
    SpawnEffect14(def ? &def->emitPosition : &at, EFFECT_SMOKING_DEBRIS);
    if (def) ParticleDefSpawn(PARTICLE_DEF_EXPLOSION);
    return 1;
}

int ExplosionEffect::Update(float dt) { return StandardUpdate(dt); }

// --- system 41 ---

WaterImpactEffect::WaterImpactEffect(SCENE* scene) : EffectSystem(scene) {
    lifeMin = 1.0f;
    lifeMax = 2.0f;
}

int WaterImpactEffect::Spawn13(EffectArg position, EffectArg scale) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point || !IsInFrontOfCamera(point)) return 0;
    EffectParticle* p = NewParticle();
    if (!p) return 0;
    // The sign is kept because Update chooses the kind of impact by it. A negative scale marks the
    // short kind, whose life of 1 to 2 is halved to 0.5 to 1.
    p->timer = scale.f;
    p->position = *point;
    p->life = RandomSpread(lifeMin, lifeMax);
    if (scale.f < 0.0f) p->life *= SHOT_LIFE_SHARE;
    return 1;
}

int WaterImpactEffect::Update(float dt) {
    // The records serve only as emitters: this loop moves nothing and makes no buffer step.
    drawCount = 0;
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        // A positive scale starts three definitions and the larger splash, again on each update of
        // the record's life. Otherwise the second definition is left out and the sign is turned
        // back, so -0.6 starts them at scale 0.6. A scale of exactly zero also lands there, with
        // its life not halved.
        if (p->timer > 0.0f) {
            for (int def : {PARTICLE_DEF_WATER_FIRST, PARTICLE_DEF_WATER_SECOND, PARTICLE_DEF_WATER_THIRD})
                StartDefinition(def, p->position, p->timer);
            SpawnEffect13(&p->position, EFFECT_WATER_SPLASH, SPLASH_IMPACT);
        } else {
            for (int def : {PARTICLE_DEF_WATER_FIRST, PARTICLE_DEF_WATER_THIRD})
                StartDefinition(def, p->position, -p->timer);
            SpawnEffect13(&p->position, EFFECT_WATER_SPLASH, SPLASH_SHOT);
        }
    }
    return 1;
}

// Hands the caller a newly allocated system to own, or null when the index belongs to none of
// these systems.
EffectSystem* CreateDebrisEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_DUST_PUFF: return new DustPuffEffect(scene);
    case EFFECT_DUST_SPRAY: return new DustSprayEffect(scene);
    case EFFECT_CHUNK_BURST: return new ChunkBurstEffect(scene);
    case EFFECT_SMOKING_DEBRIS: return new SmokingDebrisEffect(scene);
    case EFFECT_CHUNK_SPRAY: return new ChunkSprayEffect(scene);
    case EFFECT_EXPLOSION: return new ExplosionEffect(scene);
    case EFFECT_WATER_IMPACT: return new WaterImpactEffect(scene);
    default: return nullptr;
    }
}

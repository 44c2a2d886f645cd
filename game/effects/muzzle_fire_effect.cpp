/*
 * Makes short-lived additive sparks around a muzzle, either left free in the world or tied to a
 * frame. Both spawn methods refuse a muzzle that is not in front of the camera, take their count
 * from SparkCount, give each spark one random reach f that sets its speed, displacement and colour
 * together, and finish with BufferStep(0) once the loop has filled the particles. Free sparks
 * carry a velocity and a null frame. Tied sparks carry a frame and an offset, from which Update
 * places them again.
 */
#include "game/effects/muzzle_fire_effect.h"

#include <algorithm>

#include "engine/core/rw_frame.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"

namespace {

constexpr float SPARKS_PER_SCALE = 40.0f;
constexpr float SPREAD_STEP = 0.0025f;
constexpr float SPREAD_OFFSET = 0.125f;
constexpr float LOCAL_STEP = 0.004f;
constexpr float LOCAL_OFFSET = 0.2f;
constexpr float LOCAL_FORWARD = 0.8f;
constexpr float SPEED_FACTOR = 2.9125f;
constexpr float RANDOM_UNIT = 0.01f;
constexpr float GREEN_BASE = 192.0f;
constexpr float SHOT_DIRECTION = 2.0f;
constexpr int BYTE_MASK = 0xFF;

// Where a spark stands relative to its frame: along right, up and at.
RwV3d FramePoint(const RwMatrix* w, const RwV3d& local) {
    return {w->pos.x + w->at.x * local.z + w->right.x * local.x + w->up.x * local.y,
            w->pos.y + w->at.y * local.z + w->right.y * local.x + w->up.y * local.y,
            w->pos.z + w->at.z * local.z + w->right.z * local.x + w->up.z * local.y};
}

}  // namespace

MuzzleFireEffect::MuzzleFireEffect(SCENE* scene) : EffectSystem(scene) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = 0;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.06f * gEffectSizeScale;
    lifeMin = 0.1f;
    lifeMax = 0.2f;
    colour = {255, static_cast<uint8_t>(GREEN_BASE), 0, 255};
}

// At density 1 a scale of 3 gives 120 sparks. A scale of 4 gives 160, which becomes -96 in the
// signed byte, so the spawn loops do not run.
int MuzzleFireEffect::SparkCount(float scale) const {
    const int whole = EffectTruncate(gParticleDensity * scale * SPARKS_PER_SCALE);
    return static_cast<int8_t>(static_cast<uint8_t>(whole & BYTE_MASK));
}

void MuzzleFireEffect::FillSpark(EffectParticle* p, float scale, float f) {
    p->size = scale * size;
    p->red = colour.red;
    // Yellow at the flash's heart, red at its rim: green falls with the spark's reach.
    p->green = static_cast<uint8_t>(EffectTruncate(colour.green * (1.0f - f)));
    p->blue = colour.blue;
    p->orientation = EFFECT_BILLBOARD_STILL;
    p->alpha = startAlpha;
}

int MuzzleFireEffect::Spawn16(EffectArg matrix, EffectArg scale) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    if (!m || !IsInFrontOfCamera(&m->pos)) return 0;
    const int n = SparkCount(scale.f);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->position = m->pos;
        const float f = EffectRandom() * RANDOM_UNIT;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->frame = nullptr;
        RwV3d v = {SHOT_DIRECTION * m->at.x + (EffectRandom() * SPREAD_STEP - SPREAD_OFFSET),
                   SHOT_DIRECTION * m->at.y + (EffectRandom() * SPREAD_STEP - SPREAD_OFFSET),
                   SHOT_DIRECTION * m->at.z + (EffectRandom() * SPREAD_STEP - SPREAD_OFFSET)};
        v = {v.x * f * SPEED_FACTOR, v.y * f * SPEED_FACTOR, v.z * f * SPEED_FACTOR};
        p->velocity = v;
        // The spark starts already displaced, as if it had flown for lifeMin plus a random part of
        // the life range. With f at 0.5 and a draw of 100 that is 0.1 + 0.05 = 0.15 seconds of v.
        // Each axis draws for itself, which scatters the sparks off a straight line.
        const float reach = (lifeMax - lifeMin) * RANDOM_UNIT * f;
        p->position.x += (lifeMin + EffectRandom() * reach) * v.x;
        p->position.y += (lifeMin + EffectRandom() * reach) * v.y;
        p->position.z += (lifeMin + EffectRandom() * reach) * v.z;
        FillSpark(p, scale.f, f);
    }
    BufferStep(0);
    return 1;
}

int MuzzleFireEffect::Spawn17(EffectArg frame, EffectArg scale) {
    auto* f0 = static_cast<RwFrame*>(frame.p);
    if (!f0) return 0;
    const RwMatrix* w = RwFrameGetWorldMatrix(f0);
    if (!IsInFrontOfCamera(&w->pos)) return 0;
    const int n = SparkCount(scale.f);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        const float f = EffectRandom() * RANDOM_UNIT;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->frame = f0;
        RwV3d v = {EffectRandom() * LOCAL_STEP - LOCAL_OFFSET, EffectRandom() * LOCAL_STEP - LOCAL_OFFSET,
                   EffectRandom() * LOCAL_STEP + LOCAL_FORWARD};
        v = {v.x * f * SPEED_FACTOR, v.y * f * SPEED_FACTOR, v.z * f * SPEED_FACTOR};
        const float reach = (lifeMax - lifeMin) * RANDOM_UNIT * f;
        // The offset is in the frame's own axes, so it stays constant while the muzzle turns or
        // moves.
        p->offset = {(lifeMin + EffectRandom() * reach) * v.x, (lifeMin + EffectRandom() * reach) * v.y,
                     (lifeMin + EffectRandom() * reach) * v.z};
        p->position = FramePoint(w, p->offset);
        FillSpark(p, scale.f, f);
    }
    BufferStep(0);
    return 1;
}

int MuzzleFireEffect::Update(float dt) {
    // Sparks from Spawn16 have no frame and skip this step. The frame given to Spawn17 must stay
    // valid while its sparks live.
    return StandardUpdate(dt, [](EffectSystem*, EffectParticle* p, float) {
        if (p->frame) p->position = FramePoint(RwFrameGetWorldMatrix(p->frame), p->offset);
    });
}

EffectSystem* CreateMuzzleFireEffect(SCENE* scene, int) { return new MuzzleFireEffect(scene); }

/*
 * Two particle systems for sparks. The first throws a burst from a point and keeps two positions
 * for each spark: Update saves the old one before moving, and Render draws the line between them.
 * The second sends two growing particles per call along a matrix's up axis and leaves drawing to
 * the base class. Both show age through one colour channel that follows the remaining life as a
 * share of lifeMax, blue in the first and green in the second.
 */
#include "game/effects/spark_streak_effect.h"

#include <cmath>

#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/impact_weather_effects.h"
#include "game/effects/particle_setup.h"

// A spark's last position (the streak's other end) is the record's trailPosition.

namespace {

constexpr int SPARK_SET = 0;
constexpr float SPARK_BASE_STRENGTH = 15.0f;
constexpr float SPARK_PER_STRENGTH = 0.011f;
constexpr float SPARK_COUNT_SHARE = 0.5f;
constexpr float SPARK_LIFT = 0.3f;
constexpr float SPARK_JITTER_STEP = 0.02f;
constexpr float SPARK_FALL_PER_UPDATE = 0.2f;
constexpr float FULL_CHANNEL = 255.0f;
constexpr int JET_SPARKS = 2;
constexpr float JET_SPEED = 5.0f;
constexpr float JET_FALL_PER_UPDATE = 0.1f;

// The vertex colour of a spark: the system's red and green, the spark's blue and alpha.
uint32_t SparkColour(const EffectSystem* s, const EffectParticle* p, int) {
    // Red and green are read at draw time, so changing the system's colour recolours sparks
    // already in flight.
    return EffectPackColour(p->alpha, s->colour.red, s->colour.green, p->blue);
}

}  // namespace

// --- system 9 ---

SparkStreakEffect::SparkStreakEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, SPARK_SET);
    cell = 1;
    spawnCount = 10;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.01f * gEffectSizeScale;
    growth = 0.0f;
    lifeMin = 0.5f;
    lifeMax = 0.7f;
    colour = {255, 255, 255, 255};
    // The advance of a new spark along its velocity.
    sizeScale = 0.06f;
}

int SparkStreakEffect::Spawn(RwV3d* direction, RwV3d* position, float strength) {
    if (!direction || !position || !IsInFrontOfCamera(position)) return 0;
    // At strength 15 the density term is zero, which leaves 1 x 10 x 0.5 = 5 sparks; at 115 and a
    // density of 1 it is (100 x 0.011 + 1) x 5 = 10.5 before EffectByteCount. The sign of the
    // strength plays no part here.
    const int count =
        EffectByteCount(((std::fabs(strength) - SPARK_BASE_STRENGTH) * SPARK_PER_STRENGTH * gParticleDensity + 1.0f) *
                        static_cast<float>(spawnCount) * SPARK_COUNT_SHARE);
    RwV3d d = Vec3Unit(*direction);
    d.y += SPARK_LIFT;
    // The lift is already in and is turned as well: direction (0, -1, 0) becomes (0, -0.7, 0),
    // then (0, 0.7, 0) for a positive strength.
    if (strength > 0.0f) d = Vec3Scaled(d, -1.0f);
    for (int i = 0; i < count; ++i) {
        EffectParticle* p = NewParticle();
        // Sparks made earlier in this call stay alive when a later one fails.
        if (!p) return 0;
        p->position = p->trailPosition = *position;
        p->size = size;
        p->orientation = EFFECT_BILLBOARD_STILL;
        p->red = colour.red, p->green = colour.green, p->blue = colour.blue;
        p->alpha = startAlpha;
        p->life = RandomSpread(lifeMin, lifeMax);
        // Each component has its own draw: 50 leaves it unchanged, 0 takes 1 off.
        p->velocity = {d.x + (static_cast<float>(EffectRandom()) * SPARK_JITTER_STEP - 1.0f),
                       d.y + (static_cast<float>(EffectRandom()) * SPARK_JITTER_STEP - 1.0f),
                       d.z + (static_cast<float>(EffectRandom()) * SPARK_JITTER_STEP - 1.0f)};
        // trailPosition stays at the spawn point, so the streak has a length before its first
        // update.
        p->position = Vec3AddScaled(p->position, p->velocity, sizeScale);
    }
    return 1;
}

int SparkStreakEffect::Update(float dt) {
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        // Has to precede the move, or both ends of the streak would coincide.
        p->trailPosition = p->position;
        p->alpha = EffectLifeAlpha(this, p->life);
        // With lifeMax at 0.7, a spark with 0.35 seconds left gets a blue of 127.
        p->blue = static_cast<uint8_t>(EffectTruncate(p->life / lifeMax * FULL_CHANNEL));
        // A fixed fall per update, whatever the frame time.
        p->velocity.y -= SPARK_FALL_PER_UPDATE;
        p->position = Vec3AddScaled(p->position, p->velocity, dt);
    }
    BufferStep(0);
    return 1;
}

int SparkStreakEffect::Render() {
    if (!vertices || drawCount <= 0) return 0;
    EffectDrawStreaks(this, SparkColour);
    return 1;
}

// --- system 43 ---

SparkJetEffect::SparkJetEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, SPARK_SET);
    cell = 0;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.1f * gEffectSizeScale;
    growth = 1.0f;
    lifeMin = 0.25f;
    lifeMax = 0.5f;
    velocityMin = {-0.5f, 0.25f, -0.5f};
    velocityMax = {0.5f, 0.5f, 0.5f};
    colour = {255, 255, 0, 255};
}

int SparkJetEffect::Spawn15(EffectArg matrix) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    if (!m) return 0;
    for (int i = 0; i < JET_SPARKS; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->position = m->pos;
        p->orientation = EffectRandomOrientation();
        p->size = size;
        p->red = colour.red;
        p->green = colour.green;
        p->blue = colour.blue;
        p->alpha = startAlpha;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->velocity = Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->up, JET_SPEED * gEffectSpeedScale));
    }
    return 1;
}

int SparkJetEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        // Lives start between 0.25 and 0.5, so green starts between about 127 and 255 and falls
        // towards 0.
        p->green = static_cast<uint8_t>(EffectTruncate(p->life / s->lifeMax * FULL_CHANNEL));
        // Also a fixed fall per update, independent of step, but scaled by the current
        // gEffectSizeScale.
        p->velocity.y -= JET_FALL_PER_UPDATE * gEffectSizeScale;
        p->position = Vec3AddScaled(p->position, p->velocity, step);
        p->size *= 1.0f + step * s->growth;
    });
}

EffectSystem* CreateSparkEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_SPARK_STREAK: return new SparkStreakEffect(scene);
    case EFFECT_SPARK_JET: return new SparkJetEffect(scene);
    default: return nullptr;
    }
}

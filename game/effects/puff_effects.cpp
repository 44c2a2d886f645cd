/*
 * Six kinds of puff are built, spawned and moved here on top of EffectSystem. A constructor sets
 * the look and the ranges of its system, a spawn method takes a puff from NewPuff and fills in
 * motion and colour, and Update hands StandardUpdate a small function that changes one puff for
 * one step. Puffs spawned at a point keep or move their own position, while those that ride with a
 * frame gather an offset and are placed again from the frame's current matrix. The constructors
 * read the size scale and brightness, so both must be set before CreatePuffEffect runs.
 */
#include "game/effects/puff_effects.h"

#include "engine/core/rw_frame.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_setup.h"

// Per-puff data in the shared record: the life given at spawn in timer (systems 24 and
// 25), the life at which a trail puff turns red in angle (25).

namespace {

constexpr float MIN_DENSITY = 0.1f;
constexpr float DUST_RISE = 1.5f;
// The values per update are applied once for each call and are not multiplied by the frame time,
// so the paths they shape depend on the update rate as well as on the time passed.
constexpr float DUST_FALL_PER_UPDATE = 0.1f;
constexpr float SMOKE_FALL_PER_UPDATE = 0.0005f;
// A trail puff turns red when this share of its life is left: one spawned with 1.25 seconds turns
// at 1.0, after a quarter of a second.
constexpr float TRAIL_TURN_SHARE = 0.8f;
constexpr float BURST_PER_DENSITY = 15.0f;
// A random draw r gives r * 0.06 - 3 sideways, so 0 gives -3 and 50 gives 0. Upwards it gives r *
// 0.01, which is 0.5 for 50, so the burst stays flat.
constexpr float BURST_SIDE_STEP = 0.06f;
constexpr float BURST_SIDE_BASE = 3.0f;
constexpr float BURST_UP_STEP = 0.01f;
constexpr float BURST_SPEED_STEP = 0.09f;
constexpr float BURST_SPEED_BASE = 9.0f;
constexpr float BURST_RISE_PER_UPDATE = 1.01f;
constexpr float BURST_SLOW_PER_UPDATE = 0.7f;

void UseSet(EffectSystem* s, int set, uint8_t cell) {
    EffectUseSet(s, set);
    s->cell = cell;
}

void Grow(const EffectSystem* s, EffectParticle* p, float dt) { p->size *= 1.0f + dt * s->growth; }

// A puff with the system's size and a life between its bounds, at the point.
EffectParticle* NewPuff(EffectSystem* s, const RwV3d& point) {
    // NewParticle can give null, and the spawn methods here then return 0. Velocity and colour are
    // not set here, so each caller has to fill in what its own update reads.
    EffectParticle* p = s->NewParticle();
    if (!p) return nullptr;
    p->position = point;
    p->size = s->size;
    p->life = RandomSpread(s->lifeMin, s->lifeMax);
    p->alpha = s->startAlpha;
    p->orientation = EFFECT_BILLBOARD_STILL;
    return p;
}

// life / the life given at spawn.
float SpawnLifeRatio(const EffectParticle* p) { return p->timer > 0.0f ? p->life / p->timer : 0.0f; }

// The smoke and trail puffs' drift: a slight fall per update, the step and growth.
void Drift(const EffectSystem* s, EffectParticle* p, float dt) {
    // The velocity changes before the position, so the fall already counts in this step. The fall
    // is tiny: 60 updates take 0.03 off the upward speed at a size scale of 1.
    p->velocity.y -= SMOKE_FALL_PER_UPDATE * gEffectSizeScale;
    p->position = Vec3AddScaled(p->position, p->velocity, dt);
    Grow(s, p, dt);
}

}  // namespace

// Velocity moves the offset, not the position, because the position is rebuilt from the frame on
// each update and a change made to it directly would be lost. The frame pointer is followed on
// each update, so a frame must outlive its puffs or be cleared from them.
int FrameRideUpdate(EffectSystem* system, float dt) {
    return system->StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        p->velocity.y -= DUST_FALL_PER_UPDATE * gEffectSizeScale;
        p->offset = Vec3AddScaled(p->offset, p->velocity, step);
        // The offset is not turned with the frame; a puff without a frame stays where it is.
        if (p->frame) p->position = Vec3Add(RwFrameGetWorldMatrix(p->frame)->pos, p->offset);
        Grow(s, p, step);
    });
}

// --- system 19 ---

FrameDustEffect::FrameDustEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 0);
    spawnCount = 1;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.3f * gEffectSizeScale;
    growth = 1.5f;
    lifeMin = 0.5f;
    lifeMax = 1.0f;
    velocityMin = Vec3Scaled({-0.5f, 0.75f, -0.5f}, gEffectSizeScale);
    velocityMax = Vec3Scaled({0.5f, 1.5f, 0.5f}, gEffectSizeScale);
    // The brightness is fixed into the grey here, so a later change of it does not reach this
    // system's startGrey.
    startGrey = static_cast<int16_t>(gEffectBrightness * 255.0f);
}

// The spread velocity gets a push of 1.5 along the frame's up axis. With an upright frame and
// scales of 1 the puff starts upwards at 2.25 to 3.0 and loses 0.1 per update, so it rises for
// some 22 to 30 updates if it lives that long.
int FrameDustEffect::Spawn21(EffectArg frame) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(f);
    EffectParticle* p = NewPuff(this, m->pos);
    if (!p) return 0;
    p->frame = f;
    p->orientation = EffectRandomOrientation();
    // A zero offset starts the puff exactly at the frame; from then on the offset holds the whole
    // distance drifted.
    p->offset = {0.0f, 0.0f, 0.0f};
    p->velocity = Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->up, DUST_RISE * gEffectSpeedScale));
    p->red = p->green = p->blue = EffectGreyByte(startGrey);
    return 1;
}

int FrameDustEffect::Update(float dt) { return FrameRideUpdate(this, dt); }

// --- system 23 ---

SwellingPuffEffect::SwellingPuffEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 6);
    spawnCount = 1;
    startAlpha = 128;
    endAlpha = 0;
    size = 0.5f * gEffectSizeScale;
    // At a step of 1/60 second this rate multiplies the size by about 1.33 on each update, hence
    // the short fixed life.
    growth = 20.0f;
    lifeMin = lifeMax = 1.2f;
    startGrey = 255;
}

int SwellingPuffEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    // The density test comes before NewPuff, so a low density takes no particle from the system.
    if (!point || gParticleDensity < MIN_DENSITY) return 0;
    EffectParticle* p = NewPuff(this, *point);
    if (!p) return 0;
    p->red = p->green = p->blue = EffectGreyByte(startGrey);
    p->life = lifeMax;
    return 1;
}

// The update of the water splash rings: it swells in place, compounding every update.
int SwellingPuffEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) { Grow(s, p, step); });
}

// --- system 24 ---

SmokePuffEffect::SmokePuffEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 0);
    spawnCount = 1;
    startAlpha = 192;
    endAlpha = 0;
    size = 0.25f * gEffectSizeScale;
    growth = 0.5f;
    lifeMin = 1.25f;
    lifeMax = 1.5f;
    velocityMin = Vec3Scaled({-0.75f, 0.25f, -0.75f}, gEffectSizeScale);
    velocityMax = Vec3Scaled({0.75f, 1.0f, 0.75f}, gEffectSizeScale);
    startGrey = 62;
    endGrey = 0;
}

int SmokePuffEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    EffectParticle* p = NewPuff(this, *point);
    if (!p) return 0;
    // The update divides by this copy of the starting life. Left at zero, the ratio would be 0 and
    // the puff would be black and fully transparent from its first update.
    p->timer = p->life;
    p->velocity = EffectSpreadVelocity(this);
    p->red = p->green = p->blue = EffectGreyByte(startGrey);
    return 1;
}

// Alpha and grey follow the share of its own life that a puff has left, so short and long lives
// fade alike. Both end values are 0, so the difference times the ratio runs straight down to them:
// at half life alpha is 96 and grey is 31.
int SmokePuffEffect::Update(float dt) {
    StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        const float q = SpawnLifeRatio(p);
        p->alpha = static_cast<uint8_t>(EffectTruncate(static_cast<float>(s->startAlpha - s->endAlpha) * q));
        p->red = p->green = p->blue =
            static_cast<uint8_t>(EffectTruncate(static_cast<float>(s->startGrey - s->endGrey) * q));
        p->orientation = EFFECT_BILLBOARD_STILL;
        Drift(s, p, step);
    });
    return 1;
}

// --- system 25 ---

FireTrailEffect::FireTrailEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 14);
    spawnCount = 1;
    startAlpha = 192;
    endAlpha = 0;
    size = 0.25f * gEffectSizeScale;
    growth = 1.2f;
    lifeMin = 1.25f;
    lifeMax = 1.5f;
    velocityMin = Vec3Scaled({-0.75f, 0.25f, -0.75f}, gEffectSizeScale);
    velocityMax = Vec3Scaled({0.75f, 1.0f, 0.75f}, gEffectSizeScale);
    startColour = {255, 192, 0};
}

int FireTrailEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    EffectParticle* p = NewPuff(this, *point);
    if (!p) return 0;
    p->timer = p->life;
    // The turning point is stored per puff because lives differ. It must be set after timer, from
    // which it is worked out.
    p->angle = TRAIL_TURN_SHARE * p->timer;
    p->velocity = EffectSpreadVelocity(this);
    p->red = static_cast<uint8_t>(startColour.red & 0xFF);
    p->green = static_cast<uint8_t>(startColour.green & 0xFF);
    p->blue = 0;
    return 1;
}

// The two colour phases meet at the turning point, where red is full and green is zero, so no jump
// shows. The alpha fades over the whole life, independent of the phase.
int FireTrailEffect::Update(float dt) {
    StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        p->alpha =
            static_cast<uint8_t>(EffectTruncate(static_cast<float>(s->startAlpha - s->endAlpha) * SpawnLifeRatio(p)));
        const float turn = p->angle;
        // Life above the turning point also means that timer is above it, which keeps the divisor
        // below greater than zero. With timer 1.25 and turn 1.0, a life of 1.125 gives green 0.125
        // * 192 / 0.25 = 96.
        if (p->life > turn) {
            // From yellow-orange to red over the first fifth of its life.
            p->red = static_cast<uint8_t>(s->startColour.red & 0xFF);
            p->blue = 0;
            p->green = static_cast<uint8_t>(
                EffectTruncate((p->life - turn) * static_cast<float>(s->startColour.green) / (p->timer - turn)));
        } else {
            // Then from red to black.
            p->red = static_cast<uint8_t>(EffectTruncate(static_cast<float>(s->startColour.red) / turn * p->life));
            p->green = p->blue = 0;
        }
        Drift(s, p, step);
    });
    return 1;
}

// --- system 28 ---

IgnitionBurstEffect::IgnitionBurstEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 2);
    startAlpha = 255;
    endAlpha = 64;
    size = 1.0f * gEffectSizeScale;
    growth = 0.4f;
    lifeMin = 0.75f;
    lifeMax = 1.5f;
    colour = {255, 0, 0, 255};
    endColour = {0, 200, 0};
    // The start offset of a new puff along its velocity.
    sizeScale = 0.1f;
}

// The number of puffs follows the density, 15 at a density of 1. If the system runs out of
// particles midway the method returns 0, but the puffs already made stay and play on.
int IgnitionBurstEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point || !IsInFrontOfCamera(point)) return 0;
    const int n = EffectByteCount(gParticleDensity * BURST_PER_DENSITY);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewPuff(this, *point);
        if (!p) return 0;
        p->red = colour.red;
        p->green = static_cast<uint8_t>(endColour.green & 0xFF);
        p->blue = colour.blue;
        const RwV3d d = Vec3Unit({static_cast<float>(EffectRandom()) * BURST_SIDE_STEP - BURST_SIDE_BASE,
                                  static_cast<float>(EffectRandom()) * BURST_UP_STEP,
                                  static_cast<float>(EffectRandom()) * BURST_SIDE_STEP - BURST_SIDE_BASE});
        // Each axis draws its own speed, from 9 upwards, so the puffs differ in speed and also
        // stray a little from the unit direction.
        p->velocity = {
            d.x * (static_cast<float>(EffectRandom()) * BURST_SPEED_STEP + BURST_SPEED_BASE) * gEffectSpeedScale,
            d.y * (static_cast<float>(EffectRandom()) * BURST_SPEED_STEP + BURST_SPEED_BASE) * gEffectSpeedScale,
            d.z * (static_cast<float>(EffectRandom()) * BURST_SPEED_STEP + BURST_SPEED_BASE) * gEffectSpeedScale};
        // The puff starts a tenth of its velocity away from the point, so the burst opens as a
        // ring and not as one stacked spot. This has to follow the velocity.
        p->position = Vec3AddScaled(p->position, p->velocity, sizeScale);
    }
    return 1;
}

int IgnitionBurstEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        // The burst grows twice per update, before and after its colour.
        Grow(s, p, step);
        // The divisor is the system's longest life, not the puff's own. A puff with 0.75 of 1.5
        // seconds left has green 100, even if it has only just been spawned.
        p->green = static_cast<uint8_t>(EffectTruncate(static_cast<float>(s->endColour.green) * p->life / s->lifeMax));
        Grow(s, p, step);
        // Sideways speed drops to 0.7 of itself per update, about a third after three, while the
        // upward speed gains one percent. The burst therefore shoots out, soon stops spreading and
        // drifts upwards.
        p->velocity.y *= BURST_RISE_PER_UPDATE;
        p->velocity.x *= BURST_SLOW_PER_UPDATE;
        p->velocity.z *= BURST_SLOW_PER_UPDATE;
        p->position = Vec3AddScaled(p->position, p->velocity, step);
    });
}

// --- system 44 ---

FrameStreamEffect::FrameStreamEffect(SCENE* scene) : EffectSystem(scene) {
    UseSet(this, 0, 2);
    spawnCount = 1;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.5f * gEffectSizeScale;
    growth = -0.125f;
    lifeMin = 1.25f;
    lifeMax = 1.5f;
    // The minimum's y lies above the maximum's; the spread runs from one to the other.
    velocityMin = Vec3Scaled({-0.5f, 1.0f, 0.5f}, gEffectSizeScale);
    velocityMax = Vec3Scaled({1.0f, 0.5f, 1.0f}, gEffectSizeScale);
    startColour = {255, 255, 255};
    endColour = {255, 0, 255};
}

// A scale of 0 leaves the random spread as it is and 1 doubles it; the push against the frame's at
// axis is not scaled.
int FrameStreamEffect::Spawn17(EffectArg frame, EffectArg scale) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    RwMatrix* m = RwFrameGetWorldMatrix(f);
    // These describe the latest spawn for the system as a whole. The update below follows the
    // puff's own frame, so puffs from several frames can live side by side.
    spawnFrame = f;
    spawnMatrix = m;
    EffectParticle* p = NewPuff(this, m->pos);
    if (!p) return 0;
    p->frame = f;
    p->orientation = EffectRandomOrientation();
    p->offset = {0.0f, 0.0f, 0.0f};
    p->velocity = Vec3Sub(Vec3Scaled(EffectSpreadVelocity(this), 1.0f + scale.f), Vec3Scaled(m->at, gEffectSpeedScale));
    p->red = static_cast<uint8_t>(startColour.red & 0xFF);
    p->green = static_cast<uint8_t>(startColour.green & 0xFF);
    p->blue = static_cast<uint8_t>(startColour.blue & 0xFF);
    return 1;
}

int FrameStreamEffect::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        // Red and blue stay at 255 from the spawn, so lowering green alone turns white into
        // magenta: at a life of 0.75 out of 1.5 green is 127.
        p->green = static_cast<uint8_t>(
            s->endColour.green +
            EffectTruncate(static_cast<float>(s->startColour.green - s->endColour.green) * p->life / s->lifeMax));
        p->offset = Vec3AddScaled(p->offset, p->velocity, step);
        // Only the offset's z moves the puff, along the frame's current at axis.
        if (p->frame) {
            const RwMatrix* m = RwFrameGetWorldMatrix(p->frame);
            p->position = Vec3Add(m->pos, Vec3Scaled(m->at, p->offset.z));
        }
        Grow(s, p, step);
    });
}

// The caller owns the new system. A new puff system needs its index constant in the header and a
// case here, or the result is null.
EffectSystem* CreatePuffEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_FRAME_DUST: return new FrameDustEffect(scene);
    case EFFECT_SWELLING_PUFF: return new SwellingPuffEffect(scene);
    case EFFECT_SMOKE_PUFF: return new SmokePuffEffect(scene);
    case EFFECT_FIRE_TRAIL: return new FireTrailEffect(scene);
    case EFFECT_IGNITION_BURST: return new IgnitionBurstEffect(scene);
    case EFFECT_FRAME_STREAM: return new FrameStreamEffect(scene);
    default: return nullptr;
    }
}

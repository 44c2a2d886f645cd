/*
 * Nine particle systems, six of which emit at a wheel's frame. A constructor loads its numbers,
 * mostly through Tune; a spawn method takes a record, usually from CommonParticle, and then bends
 * its velocity, position or colour; Update hands StandardUpdate a small function that moves or
 * grows one particle. System 0 instead follows a parameter block supplied by the caller, and
 * system 7 draws its own horizontal quads. The size and speed scales are read during construction,
 * so they have to be set before a system is made.
 */
#include "game/effects/wheel_effects.h"

#include <algorithm>

#include "engine/core/rw_frame.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"

namespace {

constexpr int BILLBOARD_SETS = EFFECT_BILLBOARD_SETS;
constexpr float SIZE_SPREAD_BASE = 1.3f;
constexpr float SIZE_SPREAD_STEP = 0.006f;
constexpr float JITTER_STEP = 0.008f;
constexpr float JITTER_OFFSET = 0.3f;
constexpr float SPRAY_JITTER_OFFSET = 0.4f;
constexpr float WHEEL_DROP = 0.45f;
constexpr float SPIN_DROP = 0.35f;
// Applied per second, as is SPRAY_GRAVITY, while DIRT_FALL and GRAVEL_FALL are taken off the
// velocity once per update whatever the frame time.
constexpr float GRASS_GRAVITY = 20.0f;
constexpr float DIRT_FALL = 0.05f;
constexpr float GRAVEL_FALL = 0.2f;
constexpr float DIRT_SIZE_CAP = 0.3f;
constexpr float SPRAY_GRAVITY = 2.5f;
constexpr float SPLASH_LIFT = 0.01f;
constexpr float GRASS_OFFSET_PUSH = -2.0f;
constexpr float GRAVEL_OFFSET_PUSH = -20.0f;
constexpr float SIDE_PUSH = 2.0f;
constexpr float SYSTEM05_OFFSET_PUSH = 10.0f;
constexpr float SPRAY_OFFSET_PUSH = -10.0f;

// The result has to fit a byte: a brightness of 0.5 turns 225 into 112, while one that lifts the
// product to 256 or more would wrap round.
uint8_t Grey(float level) { return static_cast<uint8_t>(EffectTruncate(gEffectBrightness * level)); }

// One system's tuning, as its constructor sets it.
struct WheelTuning {
    uint8_t cell;
    uint8_t spawnCount;
    uint8_t startAlpha, endAlpha;
    float size, growth;
    float lifeMin, lifeMax;
    RwV3d velocityMin, velocityMax;
};

// Sizes and velocities are scaled here once; lives, growth and alphas are taken as given. The
// texture is that of set 0 for each system tuned this way.
void Tune(EffectSystem* s, const WheelTuning& t) {
    s->texture = gPartiSetTextures[0];
    s->raster = gPartiSetRasters[0];
    s->cell = t.cell;
    s->spawnCount = t.spawnCount;
    s->startAlpha = t.startAlpha;
    s->endAlpha = t.endAlpha;
    s->size = t.size * gEffectSizeScale;
    s->growth = t.growth;
    s->lifeMin = t.lifeMin;
    s->lifeMax = t.lifeMax;
    const float v = gEffectSpeedScale;
    s->velocityMin = {t.velocityMin.x * v, t.velocityMin.y * v, t.velocityMin.z * v};
    s->velocityMax = {t.velocityMax.x * v, t.velocityMax.y * v, t.velocityMax.z * v};
}

// Needed by the systems whose spawn looks up a side by wheel index through SideOf.
void FillWheelSides(EffectSystem* s) {
    const WheelSide sides[4] = {{-1, 1}, {1, 1}, {-1, 2}, {1, 2}};
    std::copy(sides, sides + 4, s->wheelSides);
}

// A new particle at the point by the common pattern: the system's size, a life and a
// spread velocity, the grey of startGrey and the unturned billboard set.
EffectParticle* CommonParticle(EffectSystem* s, const RwV3d& point) {
    // A null result means that no record could be had, and callers stop their burst there. Alpha
    // is not set here, and callers that want a tint overwrite the grey afterwards.
    EffectParticle* p = s->NewParticle();
    if (!p) return nullptr;
    p->position = point;
    p->size = s->size;
    p->life = RandomSpread(s->lifeMin, s->lifeMax);
    p->velocity = {RandomSpread(s->velocityMin.x, s->velocityMax.x), RandomSpread(s->velocityMin.y, s->velocityMax.y),
                   RandomSpread(s->velocityMin.z, s->velocityMax.z)};
    // Only the low byte of startGrey counts.
    const auto grey = static_cast<uint8_t>(s->startGrey & 0xFF);
    p->red = p->green = p->blue = grey;
    p->orientation = EFFECT_BILLBOARD_STILL;
    return p;
}

void AddScaled(RwV3d* v, const RwV3d& d, float s) {
    v->x += d.x * s;
    v->y += d.y * s;
    v->z += d.z * s;
}

// Each component moved by (r x step - offset) of the same component of the axis.
void Jitter(RwV3d* position, const RwV3d& axis, float offset) {
    // Each component has its own draw. With an offset of 0.3 a draw of 50 moves the point by 0.1
    // of the axis component; with 0.4 the same draw leaves it in place.
    position->x += (EffectRandom() * JITTER_STEP - offset) * axis.x;
    position->y += (EffectRandom() * JITTER_STEP - offset) * axis.y;
    position->z += (EffectRandom() * JITTER_STEP - offset) * axis.z;
}

RwV3d Offset(const RwMatrix* w, const RwMatrix* m) {
    // Without a matrix the offset is zero, so the push that callers derive from it simply
    // disappears.
    return m ? RwV3d{w->pos.x - m->pos.x, w->pos.y - m->pos.y, w->pos.z - m->pos.z} : RwV3d{0.0f, 0.0f, 0.0f};
}

// The clamp keeps the lookup inside the four entries: index 7 reads entry 3, and -1 reads entry 0.
int SideOf(const EffectSystem* s, int wheel) { return s->wheelSides[std::clamp(wheel, 0, 3)].side; }

void Move(EffectParticle* p, float dt) { AddScaled(&p->position, p->velocity, dt); }

// Growth is a rate per second: 1.25 over a step of 0.1 multiplies the size by 1.125.
void Grow(const EffectSystem* s, EffectParticle* p, float dt) { p->size *= 1.0f + dt * s->growth; }

void MoveGrass(EffectSystem*, EffectParticle* p, float dt) {
    // Falls at a rate per second: a step of 0.05 takes 1 off the upward speed. The velocity
    // changes before the move, so the new speed already counts in this step.
    p->velocity.y -= GRASS_GRAVITY * dt;
    Move(p, dt);
}
void MoveDirt(EffectSystem* s, EffectParticle* p, float dt) {
    p->velocity.y -= DIRT_FALL;
    Move(p, dt);
    // The test comes before the growth, so a particle may pass 0.3 for one update and is then set
    // back. At a size scale of 1 dirt starts at 0.5 and drops to 0.3 on its first update.
    if (p->size > DIRT_SIZE_CAP) {
        p->size = DIRT_SIZE_CAP;
    } else {
        Grow(s, p, dt);
    }
}
void MoveGravel(EffectSystem*, EffectParticle* p, float dt) {
    p->velocity.y -= GRAVEL_FALL;
    Move(p, dt);
}
void MoveWheelSpray(EffectSystem* s, EffectParticle* p, float dt) {
    p->velocity.y -= GRAVEL_FALL;
    Move(p, dt);
    Grow(s, p, dt);
}
void GrowInPlace(EffectSystem* s, EffectParticle* p, float dt) { Grow(s, p, dt); }
void MoveSpray(EffectSystem* s, EffectParticle* p, float dt) {
    // Multiplied by dt, unlike the fixed fall in MoveWheelSpray.
    p->velocity.y -= SPRAY_GRAVITY * dt;
    Move(p, dt);
    Grow(s, p, dt);
}

}  // namespace

// --- system 0 ---

EffectSystem00::EffectSystem00(SCENE* scene) : EffectSystem(scene) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = 0;
}

int EffectSystem00::Spawn20(EffectArg params) {
    auto* b = static_cast<ParticleParams*>(params.p);
    if (!b) return 0;
    EffectParticle* p = NewParticle();
    if (!p) return 0;
    // The block is kept by pointer and read again on each update, so it has to outlive the
    // particle, and changes to its colours, fade, gravity or growth reach particles already in
    // flight. Velocity, life and size are copied once.
    p->source = b;
    p->position = b->position;
    p->velocity = b->velocity;
    p->life = b->life;
    p->size = b->size;
    p->orientation = EFFECT_BILLBOARD_STILL;
    p->alpha = b->startColour.alpha;
    p->red = b->startColour.red;
    p->green = b->startColour.green;
    p->blue = b->startColour.blue;
    return 1;
}

int EffectSystem00::Update(float dt) {
    return StandardUpdate(dt, [](EffectSystem*, EffectParticle* p, float step) {
        const auto* b = static_cast<const ParticleParams*>(p->source);
        if (!b) return;
        // Runs from 1 at birth to 0 at the end of life; a block with a life of 0 gives 0, which
        // avoids the division and shows the end colour.
        const float q = b->life != 0.0f ? p->life / b->life : 0.0f;
        p->alpha = b->startColour.alpha;
        // Alpha holds its starting value until the last fadeTime seconds: with 255, a fadeTime of
        // 2 and 1 second left it is 127. The second test rules out a division by zero.
        if (p->life < b->fadeTime && b->fadeTime > 0.0f)
            p->alpha = static_cast<uint8_t>(EffectTruncate(b->startColour.alpha * p->life / b->fadeTime));
        auto blend = [q](uint8_t start, uint8_t end) {
            // Done in int so that a falling channel can go negative: from 200 to 100 at q = 0.25
            // it gives 100 + 25 = 125, and from 100 to 200 it gives 200 - 25 = 175.
            return static_cast<uint8_t>(end + EffectTruncate((static_cast<int>(start) - end) * q));
        };
        p->red = blend(b->startColour.red, b->endColour.red);
        p->green = blend(b->startColour.green, b->endColour.green);
        p->blue = blend(b->startColour.blue, b->endColour.blue);
        // Taken off once per update, not scaled by step, so the block's gravity is a change of
        // speed per update.
        p->velocity.y -= b->gravity;
        Move(p, step);
        p->size *= 1.0f + step * b->growth;
    });
}

// --- system 1 ---

WheelSpinEffect::WheelSpinEffect(SCENE* scene) : EffectSystem(scene) {
    // The values follow the field order of WheelTuning: cell 2, one particle per spawn, alpha from
    // 128 to 0, size 0.5, growth 1.25, a life of 0.5 to 1 second, then the velocity range.
    Tune(this, {2, 1, 128, 0, 0.5f, 1.25f, 0.5f, 1.0f, {-2.0f, 0.5f, -2.0f}, {2.0f, 1.0f, 2.0f}});
    startGrey = Grey(225.0f);
}

int WheelSpinEffect::Spawn5(EffectArg frame, EffectArg) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    RwMatrix* w = RwFrameGetWorldMatrix(f);
    spawnFrame = f;
    spawnMatrix = w;
    EffectParticle* p = CommonParticle(this, w->pos);
    if (!p) return 0;
    // Lowers the particle from the wheel's centre towards the ground, by less than the 0.45 used
    // for grass, dirt and gravel.
    p->position.y -= SPIN_DROP;
    return 1;
}

int WheelSpinEffect::Update(float dt) { return StandardUpdate(dt); }

// --- system 2 ---

WheelGrassEffect::WheelGrassEffect(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {4, 8, 255, 64, 0.09f, 0.0f, 1.0f, 2.0f, {-1.0f, 3.0f, -1.0f}, {1.0f, 6.0f, 1.0f}});
    startGrey = Grey(255.0f);
    FillWheelSides(this);
}

int WheelGrassEffect::Spawn3(EffectArg frame, EffectArg matrix, EffectArg wheel, EffectArg) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const int n = BurstCount();
    for (int i = 0; i < n; ++i) {
        const RwMatrix* w = RwFrameGetWorldMatrix(f);
        EffectParticle* p = CommonParticle(this, w->pos);
        // Ends the burst with 0, though the particles made in earlier passes remain.
        if (!p) return 0;
        // A draw of 0 gives 1.3 times the system's size and a draw of 50 exactly the size, so
        // larger draws make smaller pieces.
        p->size = size * SIZE_SPREAD_BASE - EffectRandom() * size * SIZE_SPREAD_STEP;
        p->orientation = static_cast<int8_t>(crt_rand() % BILLBOARD_SETS);
        // The factor is negative, so the push runs from the wheel towards the matrix's position:
        // 0.5 apart adds a speed of 1.
        AddScaled(&p->velocity, Offset(w, static_cast<const RwMatrix*>(matrix.p)), GRASS_OFFSET_PUSH);
        // Adds a sideways push of 2 times the table's side, against the sign of that side along
        // the wheel's right axis.
        AddScaled(&p->velocity, w->right, -SIDE_PUSH * SideOf(this, wheel.i));
        Jitter(&p->position, w->right, JITTER_OFFSET);
        p->position.y -= WHEEL_DROP;
    }
    return 1;
}

int WheelGrassEffect::Update(float dt) { return StandardUpdate(dt, MoveGrass); }

// --- system 3 ---

WheelDirtEffect::WheelDirtEffect(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {2, 1, 128, 20, 0.5f, 0.25f, 1.0f, 2.0f, {-1.0f, 1.0f, -1.0f}, {1.0f, 2.0f, 1.0f}});
    // The same grey as the grass and gravel.
    startGrey = Grey(255.0f);
}

int WheelDirtEffect::Spawn3(EffectArg frame, EffectArg, EffectArg, EffectArg material) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    SampleMaterialColour(material.i);
    EffectParticle* p = CommonParticle(this, RwFrameGetWorldMatrix(f)->pos);
    if (!p) return 0;
    // The matrix and the wheel index are not used: dirt gets neither a backward nor a sideways
    // push.
    p->position.y -= WHEEL_DROP;
    return 1;
}

int WheelDirtEffect::Update(float dt) { return StandardUpdate(dt, MoveDirt); }

// --- system 4 ---

WheelGravelEffect::WheelGravelEffect(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {3, 5, 255, 64, 0.025f, 0.0f, 1.0f, 2.0f, {-1.0f, 3.0f, -1.0f}, {1.0f, 6.0f, 1.0f}});
    startGrey = Grey(255.0f);
    FillWheelSides(this);
}

int WheelGravelEffect::Spawn4(EffectArg frame, EffectArg matrix, EffectArg wheel) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const int n = BurstCount();
    for (int i = 0; i < n; ++i) {
        const RwMatrix* w = RwFrameGetWorldMatrix(f);
        EffectParticle* p = CommonParticle(this, w->pos);
        if (!p) return 0;
        p->orientation = static_cast<int8_t>(crt_rand() % BILLBOARD_SETS);
        // Ten times the push given to grass: a wheel 0.1 from the matrix's position adds 2 towards
        // it.
        AddScaled(&p->velocity, Offset(w, static_cast<const RwMatrix*>(matrix.p)), GRAVEL_OFFSET_PUSH);
        AddScaled(&p->velocity, w->right, -SIDE_PUSH * SideOf(this, wheel.i));
        Jitter(&p->position, w->right, JITTER_OFFSET);
        p->position.y -= WHEEL_DROP;
    }
    return 1;
}

int WheelGravelEffect::Update(float dt) { return StandardUpdate(dt, MoveGravel); }

// --- system 5 ---

EffectSystem05::EffectSystem05(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {0, 1, 255, 64, 0.05f, 0.0f, 1.0f, 2.0f, {-2.0f, 2.5f, -2.0f}, {2.0f, 5.0f, 2.0f}});
    // Spawn4 puts this colour over the grey from CommonParticle, since startGrey is not set for
    // this system.
    colour = {43, 44, 10, 255};
}

int EffectSystem05::Spawn4(EffectArg frame, EffectArg matrix, EffectArg side) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const RwMatrix* w = RwFrameGetWorldMatrix(f);
    EffectParticle* p = CommonParticle(this, w->pos);
    if (!p) return 0;
    p->red = colour.red, p->green = colour.green, p->blue = colour.blue;
    // Positive here, so the push leads away from the matrix's position, the opposite of grass and
    // gravel.
    AddScaled(&p->velocity, Offset(w, static_cast<const RwMatrix*>(matrix.p)), SYSTEM05_OFFSET_PUSH);
    // The caller passes the side itself, not a wheel index. Only its low byte is read, as a signed
    // value, so 255 counts as -1.
    AddScaled(&p->velocity, w->right, SIDE_PUSH * static_cast<int8_t>(side.i));
    Jitter(&p->position, w->right, JITTER_OFFSET);
    p->position.y -= WHEEL_DROP;
    return 1;
}

int EffectSystem05::Update(float dt) { return StandardUpdate(dt, MoveGravel); }

// --- system 6 ---

WheelWaterSprayEffect::WheelWaterSprayEffect(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {0, 1, 255, 64, 0.05f, 1.0f, 0.5f, 1.0f, {-1.0f, 2.5f, -1.0f}, {1.0f, 5.0f, 1.0f}});
    // Blue is brighter than red and green, which tints the spray; the brightness applies as it
    // stands at construction.
    colour = {Grey(192.0f), Grey(192.0f), Grey(255.0f), 255};
}

int WheelWaterSprayEffect::Spawn4(EffectArg frame, EffectArg matrix, EffectArg) {
    auto* f = static_cast<RwFrame*>(frame.p);
    if (!f) return 0;
    const RwMatrix* w = RwFrameGetWorldMatrix(f);
    EffectParticle* p = CommonParticle(this, w->pos);
    if (!p) return 0;
    p->red = colour.red, p->green = colour.green, p->blue = colour.blue;
    AddScaled(&p->velocity, Offset(w, static_cast<const RwMatrix*>(matrix.p)), SPRAY_OFFSET_PUSH);
    Jitter(&p->position, w->right, SPRAY_JITTER_OFFSET);
    // Has to follow the jitter, because it replaces the height altogether: the spray starts at the
    // water's level wherever the wheel is.
    p->position.y = WHEEL_WATER_HEIGHT;
    return 1;
}

int WheelWaterSprayEffect::Update(float dt) { return StandardUpdate(dt, MoveWheelSpray); }

// --- system 7 ---

WaterSplashEffect::WaterSplashEffect(SCENE* scene) : EffectSystem(scene) {
    // The velocity ranges are empty because Spawn13 sets no velocity and GrowInPlace does not move
    // the particle.
    Tune(this, {6, 1, 255, 128, 1.3f, 1.5f, 1.0f, 2.0f, {}, {}});
    startGrey = Grey(255.0f);
}

int WaterSplashEffect::Spawn13(EffectArg position, EffectArg scale) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    EffectParticle* p = NewParticle();
    if (!p) return 0;
    // The small lift keeps the flat quad just above the given height.
    p->position = {point->x, point->y + SPLASH_LIFT, point->z};
    // The scale multiplies the tuned size: at a size scale of 1, a scale of 2 gives 2.6.
    p->size = scale.f * size;
    p->life = RandomSpread(lifeMin, lifeMax);
    return 1;
}

int WaterSplashEffect::Update(float dt) { return StandardUpdate(dt, GrowInPlace); }

int WaterSplashEffect::Render() {
    if (!vertices || drawCount <= 0) return 1;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    // Keeps the loop within the live records as well as the allocated vertices.
    const int count = std::min({static_cast<int>(drawCount), static_cast<int>(capacity), particles.count});
    // The grey comes from the system and not from the particle, so it is the same for the whole
    // batch; only alpha differs.
    const auto grey = static_cast<uint8_t>(startGrey & 0xFF);
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = particles.data[i];
        const float s = p->size;
        const RwV3d& c = p->position;
        RwIm3DVertex* quad = vertices + i * EFFECT_QUAD_VERTICES;
        // The size is half the side, so a particle of size 1.3 covers a square 2.6 across. The
        // offsets go to x and z while y stays constant, which lays the quad flat instead of
        // turning it to the camera.
        const float corners[4][2] = {{s, s}, {s, -s}, {-s, -s}, {-s, s}};
        for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k) {
            quad[k].x = c.x + corners[k][0];
            quad[k].y = c.y;
            quad[k].z = c.z + corners[k][1];
            quad[k].colour = EffectPackColour(p->alpha, grey, grey, grey);
        }
    }
    EffectDrawQuadBatch(vertices, indices, count);
    return 1;
}

// --- system 42 ---

WaterSprayEffect::WaterSprayEffect(SCENE* scene) : EffectSystem(scene) {
    Tune(this, {15, 10, 64, 0, 0.4f, 1.25f, 0.7f, 1.0f, {-1.0f, 0.5f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    // Set directly and not through Grey, so the brightness setting does not change this spray.
    startGrey = 225;
    inheritVelocity = 8.0f;
}

int WaterSprayEffect::Spawn7(EffectArg velocity, EffectArg position, EffectArg, EffectArg, EffectArg) {
    const auto* v = static_cast<const RwV3d*>(velocity.p);
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    // The caller's velocity counts eightfold: (0.5, 0, 0) adds 4 along x. A null velocity adds
    // nothing, but a null position has already ended the call.
    const RwV3d inherited =
        v ? RwV3d{v->x * inheritVelocity, v->y * inheritVelocity, v->z * inheritVelocity} : RwV3d{0.0f, 0.0f, 0.0f};
    const int n = BurstCount();
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = CommonParticle(this, *point);
        if (!p) return 0;
        // Added on top of the random spread, so the burst moves together and still widens.
        AddScaled(&p->velocity, inherited, 1.0f);
    }
    return 1;
}

int WaterSprayEffect::Update(float dt) { return StandardUpdate(dt, MoveSpray); }

EffectSystem* CreateWheelEffect(SCENE* scene, int index) {
    // An index without a case gives null, so the caller has to test the result before using it.
    switch (index) {
    case 0: return new EffectSystem00(scene);
    case 1: return new WheelSpinEffect(scene);
    case 2: return new WheelGrassEffect(scene);
    case 3: return new WheelDirtEffect(scene);
    case 4: return new WheelGravelEffect(scene);
    case 5: return new EffectSystem05(scene);
    case EFFECT_WHEEL_WATER_SPRAY: return new WheelWaterSprayEffect(scene);
    case EFFECT_WATER_SPLASH: return new WaterSplashEffect(scene);
    case EFFECT_WATER_SPRAY: return new WaterSprayEffect(scene);
    default: return nullptr;
    }
}

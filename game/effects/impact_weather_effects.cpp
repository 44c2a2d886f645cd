/*
 * Runs six particle systems: blood drops that turn into decals, rain, ground mist, drops on the
 * lens, clump debris and flame tongues. In each, a Spawn method fills new records, and Update ages
 * and moves them, drops the spent ones and steps the buffers. Rain, mist and lens drops store only
 * an offset at spawn and get their world position in Update, so Update has to run before they are
 * drawn. Blood and rain are drawn through EffectDrawStreaks, which takes a callback for the corner
 * colours. The camera, world query and fade helpers at the top are shared between the systems.
 */
#include "game/effects/impact_weather_effects.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_link.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_setup.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"

// Per-particle data of these systems lives in the shared record: trailPosition is the
// position before the last step (the streak's second end), trailColour.red the drop's
// percent chance of a hit test, endColourCopy its decal colour, timer the mist's fade-in.

namespace {

constexpr int BYTE_MASK = 0xFF;
constexpr float BLOOD_PER_HIT = 4.0f;
constexpr float DROP_SPREAD = 0.25f;
constexpr float DROP_GRAVITY = 10.0f;
// Percent chances, compared with a fresh roll for every drop in every update.
constexpr uint8_t HIT_CHANCE_HIT = 4;
constexpr uint8_t HIT_CHANCE_SPURT = 100;
constexpr float SPURT_LIFE_FACTOR = 4.0f;
constexpr float SPURT_LIFE_STEP = 0.04f;
constexpr float DECAL_SIZE_BASE = 10.0f;
constexpr float DECAL_SIZE_STEP = 0.1f;
constexpr int DECAL_TEXTURES = 3;
constexpr float DECAL_LIFT = 0.5f;
constexpr float RAIN_PER_INTENSITY = 10.0f;
constexpr float RAIN_SPEED = 15.0f;
constexpr float RAIN_AHEAD_LENS = 15.0f;
constexpr float RAIN_AHEAD = 12.0f;
constexpr float RAIN_ABOVE = 10.0f;
constexpr float RAIN_STREAK = 0.1f;
constexpr uint8_t RAIN_FAR_ALPHA = 0;
constexpr uint8_t RAIN_NEAR_ALPHA = 128;
constexpr float MIST_ALPHA = 32.0f;
constexpr float MIST_COUNT = 60.0f;
constexpr float MIST_DRIFT = 3.0f;
constexpr float MIST_FADE = 0.6f;
constexpr float MIST_PROBE = 100.0f;
constexpr float MIST_LIFT = 0.5f;
constexpr int LENS_CHANCE = 26;
constexpr float LENS_AHEAD = 1.8f;
constexpr float DEBRIS_COUNT = 30.0f;
constexpr float DEBRIS_GRAVITY = 5.0f;
constexpr float DEBRIS_FAST = 10.0f;
constexpr int DEBRIS_CELLS = 4;
constexpr int FLAME_TONGUES = 2;

// A count: truncated toward zero and kept in a signed byte; below 1 adds nothing.
int Count(float value) { return static_cast<int8_t>(static_cast<uint8_t>(EffectTruncate(value) & BYTE_MASK)); }

void AddScaled(RwV3d* v, const RwV3d& d, float s) {
    v->x += d.x * s;
    v->y += d.y * s;
    v->z += d.z * s;
}

// Null when the scene, its camera or the camera's frame is missing; each caller has its own
// fallback for that.
const RwMatrix* CameraMatrix(const SCENE* scene) {
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    return frame ? RwFrameGetWorldMatrix(frame) : nullptr;
}

// The nearest world triangle on the segment, distance 1.0 when none.
ClosestHit HitOnSegment(const SCENE* scene, const RwV3d& from, const RwV3d& to) {
    // The distance is a fraction of the segment, so callers take anything below 1.0 as a hit. A
    // missing scene or world gives the same answer as open air.
    ClosestHit hit = {1.0f, {}, {}};
    if (!scene || !scene->world) return hit;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = from;
    line.t.line.end = to;
    RwCollisionWorldForAllIntersections(scene->world, &line, ClosestHitCallback, &hit);
    return hit;
}

// Blends by remaining life, from startAlpha at lifeMax down to endAlpha at zero. A lens drop (128
// to 64) with 2 of its 4 seconds left gets 64 + 32 = 96.
uint8_t FadeAlpha(const EffectSystem* s, float life) {
    return static_cast<uint8_t>(s->endAlpha + EffectTruncate(life / s->lifeMax * (s->startAlpha - s->endAlpha)));
}

// The corner is ignored, so both ends of a blood streak have the same colour and alpha.
uint32_t OwnStreakColour(const EffectSystem*, const EffectParticle* p, int) {
    return EffectPackColour(p->alpha, p->red, p->green, p->blue);
}

// Rain streaks fade in from their far end.
uint32_t RainStreakColour(const EffectSystem* s, const EffectParticle*, int corner) {
    return EffectPackColour(corner < 2 ? RAIN_FAR_ALPHA : RAIN_NEAR_ALPHA, s->colour.red, s->colour.green,
                            s->colour.blue);
}

}  // namespace

// Each streak quad runs between a particle's two ends, widened by the still billboard set.
void EffectDrawStreaks(EffectSystem* s, EffectStreakColour colourOf) {
    // Without a camera the eye is taken to be the origin, which affects only how the two ends are
    // ordered below.
    const RwMatrix* camera = CameraMatrix(s->scene);
    const RwV3d eye = camera ? camera->pos : RwV3d{0.0f, 0.0f, 0.0f};
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(s->raster));
    if (!s->vertices) return;
    const RwV3d& right = gBillboardRight[EFFECT_BILLBOARD_STILL];
    const RwV3d& up = gBillboardUp[EFFECT_BILLBOARD_STILL];
    const RwV3d x = {right.x * s->size, right.y * s->size, right.z * s->size};
    const RwV3d y = {up.x * s->size, up.y * s->size, up.z * s->size};
    // The smallest of the three counts keeps the loop inside both the vertex buffer and the
    // particle list, even when particles were added after the last buffer step.
    const int count = std::min({static_cast<int>(s->drawCount), static_cast<int>(s->capacity), s->particles.count});
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = s->particles.data[i];
        // These are unit directions from each end to the eye, so the smaller y belongs to the end
        // that looks higher. With the eye at the origin, ends at (0, 1, 5) and (0, 2, 5) give
        // about -0.20 and -0.37, and the second becomes endA.
        const RwV3d a = Vec3Unit(Vec3Sub(eye, p->position));
        const RwV3d b = Vec3Unit(Vec3Sub(eye, p->trailPosition));
        const RwV3d& endA = a.y < b.y ? p->position : p->trailPosition;
        const RwV3d& endB = a.y < b.y ? p->trailPosition : p->position;
        RwIm3DVertex* quad = s->vertices + i * EFFECT_QUAD_VERTICES;
        const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k) {
            // Corners 0 and 1 widen the higher end upward, and 2 and 3 widen the lower end
            // downward. Were the ends not sorted first, the quad could fold over itself. Colour
            // callbacks rely on this corner order too.
            const RwV3d& base = k < 2 ? endA : endB;
            quad[k].x = base.x + sx[k] * x.x + sy[k] * y.x;
            quad[k].y = base.y + sx[k] * x.y + sy[k] * y.y;
            quad[k].z = base.z + sx[k] * x.z + sy[k] * y.z;
            quad[k].colour = colourOf(s, p, k);
        }
    }
    EffectDrawQuadBatch(s->vertices, s->indices, count);
}

namespace {

// Grows the RwBBox in data to hold the atomic's world bounding sphere. The box has to start inside
// out, with inf above sup, so that the first sphere sets both limits. Returning the atomic lets
// the clump's loop go on.
RwAtomic* GrowBBoxByAtomicCB(RwAtomic* atomic, void* data) {
    auto* box = static_cast<RwBBox*>(data);
    const RwSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    if (!sphere) return atomic;
    const RwV3d& c = sphere->center;
    const float r = sphere->radius;
    box->inf = {std::min(box->inf.x, c.x - r), std::min(box->inf.y, c.y - r), std::min(box->inf.z, c.z - r)};
    box->sup = {std::max(box->sup.x, c.x + r), std::max(box->sup.y, c.y + r), std::max(box->sup.z, c.z + r)};
    return atomic;
}

}  // namespace

// --- system 30: blood drops ---

ImpactEffect::ImpactEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 0;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.03f * gEffectSizeScale;
    lifeMin = 0.5f;
    lifeMax = 0.7f;
    // Spawn7 uses this as a time: each new drop starts 0.06 seconds along its flight, so its first
    // streak already has a length.
    sizeScale = 0.06f;
}

// A scale of exactly 1.0 means a hit: few short-lived drops along the direction. Another scale
// means a spurt: the drops fly against the direction, live longer, and the scale sets both their
// number and their spread. With blood turned off the call still reports success.
int ImpactEffect::Spawn7(EffectArg direction, EffectArg position, EffectArg speed, EffectArg colour, EffectArg scale) {
    if (gBloodAmount <= 0.0f) return 1;
    const auto* dir = static_cast<const RwV3d*>(direction.p);
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!dir || !point) return 0;
    const auto* rgba = static_cast<const RwRGBA*>(colour.p);
    const EffectRGBA decal =
        rgba ? EffectRGBA{rgba->red, rgba->green, rgba->blue, rgba->alpha} : EffectRGBA{255, 0, 0, 255};
    // At density 1.0 and blood amount 1.0 a hit makes 4 drops. A spurt of scale 3 then makes 4 x
    // 1.0 x 3 = 12.
    const int n = Count(gParticleDensity * gBloodAmount * BLOOD_PER_HIT);
    const bool hit = scale.f == 1.0f;
    // A spurt scales the count by the density once more.
    const int count = hit ? n : Count(static_cast<float>(n) * gParticleDensity * scale.f);
    const float spread = hit ? DROP_SPREAD : scale.f;
    const float sign = hit ? 1.0f : -1.0f;
    for (int i = 0; i < count; ++i) {
        EffectParticle* p = NewParticle();
        // Drops made before this point stay in the list; their buffer step is left to the next
        // Update.
        if (!p) return 0;
        p->position = p->trailPosition = *point;
        p->red = decal.red, p->green = decal.green, p->blue = decal.blue;
        p->endColourCopy = decal;
        // A spurt's drop starts from 4 x 0.5 = 2 seconds, and a roll of 50 adds 50 x 0.04 x 0.2 =
        // 0.4 more.
        p->life = hit ? RandomSpread(lifeMin, lifeMax)
                      : SPURT_LIFE_FACTOR * lifeMin + EffectRandom() * SPURT_LIFE_STEP * (lifeMax - lifeMin);
        // The y factor is larger than the others, so y reaches zero at a roll of 40 instead of 50
        // and the scatter leans upward.
        RwV3d v =
            Vec3Unit({EffectRandom() * 0.01f - 0.5f, EffectRandom() * 0.0125f - 0.5f, EffectRandom() * 0.01f - 0.5f});
        v = {v.x * spread * gEffectSpeedScale, v.y * spread * gEffectSpeedScale, v.z * spread * gEffectSpeedScale};
        // Each axis rolls its own factor, so the throw also strays a little from the given
        // direction. A roll of 50 gives 3 times the speed.
        v.x += (EffectRandom() * 0.02f + 2.0f) * gEffectSpeedScale * speed.f * dir->x * sign;
        v.y += (EffectRandom() * 0.02f + 2.0f) * gEffectSpeedScale * speed.f * dir->y * sign;
        v.z += (EffectRandom() * 0.02f + 2.0f) * gEffectSpeedScale * speed.f * dir->z * sign;
        p->velocity = v;
        // The trail position stays at the source, so the streak spans from there to the advanced
        // position.
        AddScaled(&p->position, v, sizeScale);
        p->alpha = startAlpha;
        p->orientation = EFFECT_BILLBOARD_STILL;
        p->trailColour.red = hit ? HIT_CHANCE_HIT : HIT_CHANCE_SPURT;
    }
    BufferStep(0);
    return 1;
}

// Goes from the last particle to the first because drops are removed inside the loop, both by age
// and by hitting the world.
int ImpactEffect::Update(float dt) {
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        // Saved before the move, so that the streak and the hit test below both cover exactly this
        // step.
        p->trailPosition = p->position;
        p->alpha = FadeAlpha(this, p->life);
        p->velocity.y -= DROP_GRAVITY * dt;
        AddScaled(&p->position, p->velocity, dt);
        // Each test is a line query against the world, so most of a hit's drops skip it in a given
        // update. A drop that skips it can pass through a surface.
        if (EffectRandom() >= p->trailColour.red) continue;
        const ClosestHit hit = HitOnSegment(scene, p->trailPosition, p->position);
        if (hit.distance >= 1.0f) continue;
        const RwV3d normal = {-hit.normal.x, -hit.normal.y, -hit.normal.z};
        // The decal is centred on the drop's position before the step, shifted by half a unit
        // along the hit normal, and not on the hit point itself. The normal it is given is the
        // reverse of the one found.
        RwV3d centre = p->trailPosition;
        AddScaled(&centre, hit.normal, DECAL_LIFT);
        // Picks texture 1, 2 or 3; index 0 is not used here.
        const int texture = 1 + crt_rand() % DECAL_TEXTURES;
        // A roll of 50 gives (5 + 10) x size, which is 0.45 at a size of 0.03.
        const float decalSize = (EffectRandom() * DECAL_SIZE_STEP + DECAL_SIZE_BASE) * size;
        const RwRGBA colour = {p->endColourCopy.red, p->endColourCopy.green, p->endColourCopy.blue,
                               p->endColourCopy.alpha};
        AddDecal(&normal, &centre, &colour, decalSize, texture);
        // The decal takes the drop's place.
        RemoveParticle(i);
    }
    BufferStep(0);
    return 1;
}

int ImpactEffect::Render() {
    // Turning blood off hides drops already in flight, while Update goes on ageing them.
    if (gBloodAmount <= 0.0f || particles.count == 0) return 1;
    EffectDrawStreaks(this, OwnStreakColour);
    return 1;
}

// --- system 31: rain ---

RainEffect::RainEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 1;
    size = 0.007f * gEffectSizeScale;
    lifeMin = lifeMax = 1.0f;
    colour = {192, 192, 192, 255};
}

// The first two arguments are not used. Without a direction the rain falls straight down. At
// density 1.0 and intensity 1.0 a call adds 10 drops.
int RainEffect::Spawn2(EffectArg, EffectArg, EffectArg direction, EffectArg intensity) {
    const auto* fall = static_cast<const RwV3d*>(direction.p);
    const RwV3d d = fall ? *fall : RwV3d{0.0f, -1.0f, 0.0f};
    const int n = Count(gParticleDensity * intensity.f * RAIN_PER_INTENSITY);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        // An offset from the moving rain centre, not a world position; a roll of 50 puts the drop
        // at the centre on that axis.
        p->offset = {EffectRandom() * 0.2f - 10.0f, 0.0f, EffectRandom() * 0.2f - 10.0f};
        p->life = RandomSpread(lifeMin, lifeMax);
        p->velocity = {d.x * RAIN_SPEED, d.y * RAIN_SPEED, d.z * RAIN_SPEED};
    }
    BufferStep(0);
    return 1;
}

int RainEffect::Update(float dt) {
    const RwMatrix* camera = CameraMatrix(scene);
    // The rain is centred anew in each update, so it travels with the camera. Only the x and z of
    // the view direction are used, which keeps the starting height at 10 above the camera however
    // far it tilts.
    RwV3d centre = {0.0f, RAIN_ABOVE, 0.0f};
    if (camera) {
        // A matrix is found only through a scene, so the scene cannot be null here.
        const float ahead = scene->currentCamera == EFFECT_LENS_CAMERA ? RAIN_AHEAD_LENS : RAIN_AHEAD;
        centre = {camera->pos.x + camera->at.x * ahead, camera->pos.y + RAIN_ABOVE,
                  camera->pos.z + camera->at.z * ahead};
    }
    EffectSweepParticles<true>(&particles, [&](EffectParticle* p) {
        p->life -= dt;
        if (p->life <= 0.0f) return false;
        // Falling straight down at 15 units a second for one second, a drop goes from 10 above the
        // camera to 5 below it.
        AddScaled(&p->offset, p->velocity, dt);
        p->position = {centre.x + p->offset.x, centre.y + p->offset.y, centre.z + p->offset.z};
        // Here the trail end lies 0.1 seconds ahead along the fall, not at the previous position.
        // Streaks therefore stay 1.5 units long for a unit direction, whatever the frame time or
        // the camera's movement.
        p->trailPosition = p->position;
        AddScaled(&p->trailPosition, p->velocity, RAIN_STREAK);
        return true;
    });
    BufferStep(0);
    return 1;
}

int RainEffect::Render() {
    if (particles.count == 0) return 1;
    EffectDrawStreaks(this, RainStreakColour);
    return 1;
}

// --- system 32: ground mist ---

GroundMistEffect::GroundMistEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 2;
    startAlpha = 26;
    endAlpha = 0;
    size = 1.2f * gEffectSizeScale;
    lifeMin = lifeMax = 2.0f;
    colour = {192, 192, 192, 255};
}

int GroundMistEffect::Spawn2(EffectArg, EffectArg, EffectArg direction, EffectArg density) {
    // Replaces the alpha set in the constructor: a density of 0.5 gives 16, and anything above 1.0
    // gives 32. Update reads the same field, so mist already in the air changes with it.
    startAlpha = density.f > 1.0f ? static_cast<uint8_t>(MIST_ALPHA)
                                  : static_cast<uint8_t>(EffectTruncate(density.f * MIST_ALPHA));
    const auto* drift = static_cast<const RwV3d*>(direction.p);
    const RwV3d d = drift ? *drift : RwV3d{0.0f, 0.0f, 0.0f};
    // At density 1.0 this makes 60 particles per call. The signed byte in Count holds no more than
    // 127, and a negative result adds none.
    const int n = Count(MIST_COUNT * gParticleDensity);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->offset = {EffectRandom() * 0.5f - 25.0f, 0.0f, EffectRandom() * 0.5f - 25.0f};
        p->orientation = EFFECT_BILLBOARD_STILL;
        p->red = colour.red, p->green = colour.green, p->blue = colour.blue;
        // The roll only shrinks a particle: 50 gives nine tenths of the full size.
        p->size = size + EffectRandom() * size * -0.002f;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->timer = 0.0f;
        // The vertical part of the drift is dropped so that the mist keeps its height over the
        // ground.
        p->velocity = {d.x * MIST_DRIFT, 0.0f, d.z * MIST_DRIFT};
    }
    BufferStep(0);
    return 1;
}

int GroundMistEffect::Update(float dt) {
    const RwMatrix* camera = CameraMatrix(scene);
    // The camera supplies x and z, and the ground query below replaces only the height.
    RwV3d centre = camera ? camera->pos : RwV3d{0.0f, 0.0f, 0.0f};
    // The mist lies on the ground under the controlled object; with none, at camera height.
    OBJECT* controlled = EffectLinkControlledObject();
    if (controlled && controlled->frame) {
        const RwV3d from = RwFrameGetWorldMatrix(controlled->frame)->pos;
        const ClosestHit hit = HitOnSegment(scene, from, {from.x, from.y - MIST_PROBE, from.z});
        // With the object at height 10, a hit at fraction 0.02 puts the ground at 8 and the mist
        // at 8.5. Without ground in the 100 units below, the camera's height stays.
        if (hit.distance < 1.0f) centre.y = from.y - hit.distance * MIST_PROBE + MIST_LIFT;
    }
    EffectSweepParticles<true>(&particles, [&](EffectParticle* p) {
        p->life -= dt;
        if (p->life <= 0.0f) return false;
        // Fades in over the first 0.6 seconds by the timer, holds, then fades out over the last
        // 0.6 by the remaining life. A 2 second life leaves 0.8 at full alpha; a life shorter than
        // 1.2 would jump in alpha where the two fades meet.
        if (p->timer < MIST_FADE) {
            p->alpha = static_cast<uint8_t>(EffectTruncate(p->timer * (1.0f / MIST_FADE) * startAlpha));
            p->timer += dt;
        } else {
            p->alpha = p->life > MIST_FADE
                           ? startAlpha
                           : static_cast<uint8_t>(EffectTruncate(p->life * (1.0f / MIST_FADE) * startAlpha));
        }
        AddScaled(&p->offset, p->velocity, dt);
        p->position = {centre.x + p->offset.x, centre.y + p->offset.y, centre.z + p->offset.z};
        return true;
    });
    BufferStep(0);
    return 1;
}

// --- system 33: drops on the lens ---

LensDropEffect::LensDropEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 5;
    startAlpha = 128;
    endAlpha = 64;
    size = 0.07f * gEffectSizeScale;
    growth = 0.1f;
    lifeMin = lifeMax = 4.0f;
    colour = {192, 192, 192, 255};
}

// None of the arguments is used. Leaving the lens camera clears the drops at once instead of
// letting them run out. A return of 0 is also the normal result when the roll adds no drop.
int LensDropEffect::Spawn2(EffectArg, EffectArg, EffectArg, EffectArg) {
    if (!scene || scene->currentCamera != EFFECT_LENS_CAMERA) {
        for (int i = particles.count - 1; i >= 0; --i)
            RemoveParticle(i);
        return 0;
    }
    if (EffectRandom() >= LENS_CHANCE) return 0;
    EffectParticle* p = NewParticle();
    if (!p) return 0;
    // Rolls of 50 give x = 0 and y = -0.25, so the drops gather below the middle.
    p->offset = {EffectRandom() * 0.025f - 1.25f, EffectRandom() * 0.005f - 0.5f, 0.0f};
    p->size = size;
    // Red serves for all three channels, so the drop is grey whatever green and blue the system
    // colour has.
    p->red = p->green = p->blue = colour.red;
    p->orientation = EFFECT_BILLBOARD_STILL;
    p->life = RandomSpread(lifeMin, lifeMax);
    return 1;
}

int LensDropEffect::Update(float dt) {
    const RwMatrix* camera = CameraMatrix(scene);
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        // Each drop is put back 1.8 units in front of the camera in every update, so it seems to
        // stick to the lens. Without a camera it keeps its last position.
        if (camera) {
            p->position = camera->pos;
            AddScaled(&p->position, camera->at, LENS_AHEAD);
            AddScaled(&p->position, p->offset, 1.0f);
        }
        p->alpha = FadeAlpha(this, p->life);
        // Growth compounds at about a tenth per second, so a drop is roughly half as large again
        // after its 4 seconds.
        p->size *= 1.0f + dt * growth;
    }
    BufferStep(0);
    return 1;
}

// --- system 34: debris ---

ClumpDebrisEffect::ClumpDebrisEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 1);
    cell = 4;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.1f * gEffectSizeScale;
    growth = 1.0f;
    lifeMin = 1.0f;
    lifeMax = 3.0f;
    startGrey = 255;
    fadeTime = 0.4f;
}

int ClumpDebrisEffect::Spawn12(EffectArg clump) {
    auto* c = static_cast<RwClump*>(clump.p);
    RwFrame* frame = c ? RwClumpGetFrame(c) : nullptr;
    if (!frame) return 0;
    // Pieces thrown while the controlled object moves fast carry half its velocity.
    const RwV3d carried = EffectLinkVelocity(EffectLinkControlledObject());
    const float speed = Vec3Length(carried);
    RwBBox box;
    // Starts inside out so that the first sphere sets every limit. A clump with no atomics leaves
    // it that way, which the test after the loop catches; nothing is thrown then, but the call
    // still succeeds.
    box.inf = {FLT_MAX, FLT_MAX, FLT_MAX};
    box.sup = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    RwClumpForAllAtomics(c, GrowBBoxByAtomicCB, &box);
    if (box.sup.x < box.inf.x) return 1;
    const RwMatrix* w = RwFrameGetWorldMatrix(frame);
    const int n = Count(DEBRIS_COUNT * gParticleDensity);
    for (int i = 0; i < n; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        // Pieces are scattered over the box in x and z, but all start from its middle height.
        p->position = {box.inf.x + EffectRandom() * 0.01f * (box.sup.x - box.inf.x), (box.inf.y + box.sup.y) * 0.5f,
                       box.inf.z + EffectRandom() * 0.01f * (box.sup.z - box.inf.z)};
        AddScaled(&p->position, w->pos, 1.0f);
        AddScaled(&p->position, w->at, (box.sup.x - box.inf.x) * 0.5f);
        // Picks one of four neighbouring cells, 4 to 7 with the constructor's setting.
        p->cell = static_cast<uint8_t>(cell + crt_rand() % DEBRIS_CELLS);
        p->size = size;
        p->orientation = static_cast<int8_t>(crt_rand() % EFFECT_BILLBOARD_SETS);
        p->red = p->green = p->blue = static_cast<uint8_t>(startGrey & BYTE_MASK);
        p->life = RandomSpread(lifeMin, lifeMax);
        RwV3d v = Vec3Unit({EffectRandom() * 0.01f - 0.5f, 0.0f, EffectRandom() * 0.01f - 0.5f});
        // Each axis is scaled by its own roll, and 50 leaves it unchanged. The y part is zero, so
        // the random push is level.
        v = {v.x * (EffectRandom() * 0.01f + 0.5f), v.y * (EffectRandom() * 0.01f + 0.5f),
             v.z * (EffectRandom() * 0.01f + 0.5f)};
        AddScaled(&v, w->at, 1.0f);
        // Above a speed of 10, half the controlled object's velocity is added: 12 units a second
        // gives the pieces 6 more.
        if (speed > DEBRIS_FAST) AddScaled(&v, carried, 0.5f);
        p->velocity = v;
    }
    BufferStep(1);
    return 1;
}

int ClumpDebrisEffect::Update(float dt) {
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        // Full alpha until 0.4 seconds are left, then a straight fade: with 0.1 left it is 255 /
        // 0.4 x 0.1, cut to 63.
        p->alpha =
            p->life <= fadeTime ? static_cast<uint8_t>(EffectTruncate(startAlpha / fadeTime * p->life)) : startAlpha;
        p->velocity.y -= DEBRIS_GRAVITY * dt;
        AddScaled(&p->position, p->velocity, dt);
    }
    BufferStep(1);
    return 1;
}

// --- system 35: flame tongues ---

FlameFlickerEffect::FlameFlickerEffect(SCENE* scene) : EffectSystem(scene) {
    EffectUseSet(this, 0);
    cell = 5;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.08f * gEffectSizeScale;
    growth = 1.0f;
    lifeMin = 0.1f;
    lifeMax = 0.2f;
    colour = {255, 255, 0, 255};
}

int FlameFlickerEffect::Spawn14(EffectArg position) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!point) return 0;
    for (int i = 0; i < FLAME_TONGUES; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->position = *point;
        // Green is left out because Update derives it from the remaining life.
        p->red = colour.red;
        p->blue = colour.blue;
        p->orientation = EFFECT_BILLBOARD_STILL;
        // A roll of 50 doubles the base size, and a roll of 0 keeps it.
        p->size = (EffectRandom() * 0.02f + 1.0f) * size;
        p->life = RandomSpread(lifeMin, lifeMax);
        p->frame = nullptr;
    }
    BufferStep(0);
    return 1;
}

int FlameFlickerEffect::Update(float dt) {
    // The lambda captures nothing and reaches the settings through the system pointer it is given.
    // Green follows the remaining life: 0.1 of 0.2 seconds left gives 127. A life above lifeMax
    // would overflow the byte.
    return StandardUpdate(dt, [](EffectSystem* s, EffectParticle* p, float step) {
        AddScaled(&p->position, p->velocity, step);
        p->size *= 1.0f + step * s->growth;
        // A tongue starts yellow and ends red.
        p->green = static_cast<uint8_t>(EffectTruncate(p->life / s->lifeMax * 255.0f));
    });
}

// Returns a new object for the caller to own, or null when the index belongs to none of these six
// systems.
EffectSystem* CreateImpactWeatherEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_IMPACT: return new ImpactEffect(scene);
    case 31: return new RainEffect(scene);
    case 32: return new GroundMistEffect(scene);
    case 33: return new LensDropEffect(scene);
    case 34: return new ClumpDebrisEffect(scene);
    case EFFECT_FLAME_FLICKER: return new FlameFlickerEffect(scene);
    default: return nullptr;
    }
}

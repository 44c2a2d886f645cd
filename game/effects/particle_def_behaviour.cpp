// The eleven behaviours of the particle definitions: how each kind spawns, ages and draws
// its particles.
#include <algorithm>
#include <cmath>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_v3d.h"
#include "game/effects/effect_draw.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_setup.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"

namespace {

// Random factors are drawn as crt_rand() % 100, so a step count runs from 0 to 99 and the upper
// bound itself is not reached.
constexpr int RANDOM_STEPS = 100;
constexpr int LAST_CELL = EFFECT_ATLAS_CELLS - 1;
// Steps 0 to 99 make the burst's speed factor run from 1.0 to 1 + 99 x 0.0125 = 2.2375.
constexpr float BURST_SPEED_STEP = 0.0125f;
constexpr float BETWEEN_FRAMES_DROP = 0.45f;
constexpr int ARC_PIECES_PER_UNIT = 3;
constexpr float JITTER_STEP = 0.0005f;
// Centres the steps on zero: 0 to 99 becomes -50 to 49, which with JITTER_STEP is an offset of
// -0.025 to 0.0245.
constexpr int JITTER_CENTRE = 50;

// The order is spawn, update, render, and the table in ParticleDefSetKind is filled by position.
// ParticleDef declares its pointers with the update first, so the two must not be copied as a
// block.
struct Triple {
    ParticleDefFn spawn, update, render;
};

// The definition's cell is a signed byte and can be negative, and animation can count past the
// atlas. Both ends are held so that the later cast to uint8_t cannot wrap.
int Clamped(int cell) { return cell < 0 ? 0 : cell > LAST_CELL ? LAST_CELL : cell; }

// The definition when it may emit now: it exists, its values are usable, and (for every
// spawn but the arc) the density lets particles through.
ParticleDef* Emitting(int index, bool testDensity = true) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def || def->silenced) return nullptr;
    // Written as a negated comparison so that a density that is not a number also stops the
    // emission.
    if (testDensity && !(gParticleDensity > 0.0f)) return nullptr;
    return def;
}

// ftol(spawnNumber x density), at least 1.
int EmitCount(const ParticleDef* def) {
    // With spawnNumber 5 and density 0.5 this is 2.5, cut to 2. With spawnNumber 1 and density 0.3
    // it is 0, which the next line raises to 1, so a low density thins an effect but never removes
    // it.
    const int n = EffectTruncate(static_cast<float>(def->spawnNumber) * gParticleDensity);
    return n < 1 ? 1 : n;
}

// A new zeroed particle of the definition; null at the cap or when memory runs out.
EffectParticle* NewParticle(ParticleDef* def) {
    if (def->particles.count >= EFFECT_MAX_PARTICLES) return nullptr;
    EffectParticle* particle = EffectAllocParticle();
    if (!particle) return nullptr;
    if (!def->particles.Add(&particle)) {
        // The list did not take the particle, so nothing else would free it.
        EffectFreeParticle(particle);
        return nullptr;
    }
    return particle;
}

// The index is not checked here. The pointer is read before RemoveAt because the slot no longer
// belongs to this particle afterwards. Callers that remove several go from the end, so that
// indices still to be visited stay valid.
void RemoveParticle(ParticleDef* def, int i) {
    EffectParticle* particle = def->particles.data[i];
    def->particles.RemoveAt(i);
    EffectFreeParticle(particle);
}

RwV3d FramePosition(RwFrame* frame) { return RwFrameGetWorldMatrix(frame)->pos; }

// Places a jittered beam on its frame: the start at the particle's offset across the frame,
// the end beamLength (offset.z) ahead along the frame's look vector.
void PlaceOnFrame(EffectParticle* particle, const RwMatrix* m) {
    particle->position =
        Vec3Add(m->pos, Vec3Add(Vec3Scaled(m->right, particle->offset.x), Vec3Scaled(m->up, particle->offset.y)));
    // Measured from the start just written, so this must come second. Both ends share the same
    // sideways offset, which keeps the beam parallel to the look vector.
    particle->trailPosition = Vec3Add(particle->position, Vec3Scaled(m->at, particle->offset.z));
}

// The emission point and direction: the frame's position and look vector when it is set.
void Emission(const ParticleDef* def, RwV3d* point, RwV3d* direction) {
    // Point and direction switch together: once a frame is set, emitPosition and emitDirection are
    // both ignored.
    if (def->frame) {
        const RwMatrix* m = RwFrameGetWorldMatrix(def->frame);
        *point = m->pos;
        *direction = m->at;
    } else {
        *point = def->emitPosition;
        *direction = def->emitDirection;
    }
}

int8_t Orientation(const ParticleDef* def) {
    // The billboard set is picked once at spawn and no update here changes it. Only rotating
    // definitions draw a random number for it.
    return static_cast<int8_t>(def->rotating ? crt_rand() % EFFECT_BILLBOARD_SETS : EFFECT_BILLBOARD_STILL);
}
float RandomSize(const ParticleDef* def) { return RandomSpread(def->minSize, def->maxSize); }
float RandomLife(const ParticleDef* def) { return RandomSpread(def->lifeMin, def->lifeMax); }
RwV3d RandomVelocity(const ParticleDef* def) {
    const float x = RandomSpread(def->velocityMin.x, def->velocityMax.x);
    const float y = RandomSpread(def->velocityMin.y, def->velocityMax.y);
    const float z = RandomSpread(def->velocityMin.z, def->velocityMax.z);
    return {x, y, z};
}

void SetColour(EffectParticle* particle, const EffectRGBA& colour) {
    particle->red = colour.red;
    particle->green = colour.green;
    particle->blue = colour.blue;
    particle->alpha = colour.alpha;
}

// What every spawn sets alike: the cell, the colour the particle starts with, and the start
// and end colours it keeps.
void Begin(const ParticleDef* def, EffectParticle* particle, const EffectRGBA& colour) {
    particle->cell = static_cast<uint8_t>(Clamped(def->uvIndex));
    SetColour(particle, colour);
    // trailColour has two uses: it colours the tail of lines, and the standard update reads it as
    // the particle's own start colour. Because of these copies, editing a definition's red, green
    // or blue does not recolour particles of the standard update that are already alive.
    particle->trailColour = def->startColour;
    particle->endColourCopy = def->endColour;
}

// The cast keeps the low eight bits only, so the ratio has to stay within 0 to 1. A value of 200
// at ratio 0.25 gives 50.
uint8_t Scale8(uint8_t value, float ratio) { return static_cast<uint8_t>(EffectTruncate(value * ratio)); }

// start + ftol((end - start) x r) per channel.
uint8_t Blend(uint8_t start, uint8_t end, float ratio) {
    // The difference is taken as an int, so a falling channel works too: 200 towards 100 at 0.25
    // gives 200 - 25 = 175. Callers pass the remaining life as the ratio, so a fresh particle sits
    // near the second colour and a dying one near the first.
    return static_cast<uint8_t>(start + EffectTruncate(static_cast<float>(end - start) * ratio));
}

// A definition's values that the walks over its particles read, taken once before the
// walk: the particles' byte fields are written through char-typed stores, which would
// otherwise make the compiler read the definition again for every particle.
struct Walk {
    float dt;
    RwV3d fall;   // gravity x dt
    float grown;  // 1 + dt x growth
    float lifeMax;
    EffectRGBA start, end;
};

Walk WalkOf(const ParticleDef* def, float dt) {
    return {dt, Vec3Scaled(def->gravity, dt), 1.0f + dt * def->growth, def->lifeMax, def->startColour, def->endColour};
}

void Move(EffectParticle* particle, const Walk& walk) {
    // Gravity is subtracted, so a positive y pulls particles down. The velocity changes before the
    // position, so this frame's movement already includes this frame's fall.
    particle->velocity = Vec3Sub(particle->velocity, walk.fall);
    particle->position = Vec3Add(particle->position, Vec3Scaled(particle->velocity, walk.dt));
    // Growth compounds from frame to frame: with growth 0.5 and a dt of 0.02 each update
    // multiplies the size by 1.01.
    particle->size *= walk.grown;
}

// Frees every particle and the buffers: the definition is empty.
void Empty(ParticleDef* def) {
    for (int i = def->particles.count - 1; i >= 0; --i)
        RemoveParticle(def, i);
    ParticleDefForgetCells(def);
    EffectBuffersFree(&def->vertices, &def->indices);
    // Both counts go to zero with the buffers. Finish compares capacity with the particle count,
    // so the next particle makes it allocate again.
    def->capacity = 0;
    def->drawCount = 0;
}

// The end of every update: the count to draw, buffers grown for it, and the cells of the
// quad kinds written.
int Finish(ParticleDef* def, int shape, bool perParticleCells) {
    def->drawCount = def->particles.count;
    // Buffers are made again when they are too small or when a change of kind needs the other
    // shape. With no particles and no buffers, 0 < 0 fails and nothing is allocated. The headroom
    // added below saves a new allocation for each extra particle.
    if (def->capacity < def->drawCount || (def->vertices && def->bufferShape != shape)) {
        // 16-bit indices: the buffers never hold more than the particle cap.
        def->capacity = std::min(def->drawCount + EFFECT_BUFFER_HEADROOM, EFFECT_MAX_PARTICLES);
        def->bufferShape = shape;
        // Freshly made buffers hold no coordinates, so a kept record would make
        // ParticleDefWriteCells skip quads that were never filled.
        ParticleDefForgetCells(def);
        if (!EffectBuffersAlloc(&def->vertices, &def->indices, def->capacity, shape)) {
            // Without buffers nothing could be drawn, so the particles are dropped as well and the
            // definition starts over with its next spawn. The update still reports 1.
            Empty(def);
            return 1;
        }
    }
    // Line buffers have no atlas cells. For quads this has to follow any reallocation, since it
    // writes into the current vertices.
    if (shape == EFFECT_BUFFERS_QUADS && def->vertices)
        ParticleDefWriteCells(def, std::min(def->drawCount, def->capacity), perParticleCells);
    return 1;
}

// The life ratio; lifeMax is above 0 for every definition that has particles.
float Ratio(const EffectParticle* particle, const ParticleDef* def) { return particle->life / def->lifeMax; }
float Ratio(const EffectParticle* particle, const Walk& walk) { return particle->life / walk.lifeMax; }

// When a particle ages in an update: before the death test, so that one whose life runs out
// this frame goes at once, or after its step, so that it is stepped once more first.
enum class Ageing { BeforeStep, AfterStep };

// Walks the particles from the end: ages each by dt before or after its step, frees the
// dead and steps the living.
template <typename Step>
void StepParticles(ParticleDef* def, float dt, Ageing ageing, Step step) {
    EffectSweepParticles(&def->particles, [&](EffectParticle* p) {
        // With 0.01 of life left and a dt of 0.02, BeforeStep brings the life to -0.01 and the
        // particle goes now. AfterStep still steps it at 0.01 and the next update removes it.
        if (ageing == Ageing::BeforeStep) p->life -= dt;
        if (p->life <= 0.0f) return false;
        // Only particles with life above 0 get here, so the step sees a positive life ratio.
        step(p);
        if (ageing == Ageing::AfterStep) p->life -= dt;
        return true;
    });
}

}  // namespace

// ---- Spawns ----

int ParticleSpawnStandard(int index) {
    ParticleDef* def = Emitting(index);
    if (!def) return 0;
    RwV3d point, direction;
    Emission(def, &point, &direction);
    for (int n = EmitCount(def); n > 0; --n) {
        EffectParticle* p = NewParticle(def);
        // Stopping part way keeps the particles already added; the 0 only says that the full
        // number was not reached.
        if (!p) return 0;
        Begin(def, p, def->startColour);
        p->position = point;
        p->size = RandomSize(def) * def->scale;
        p->life = RandomLife(def);
        // Force is a speed along the emission direction, added to the random spread. With force 0
        // only the spread moves the particle.
        p->velocity = Vec3Add(RandomVelocity(def), Vec3Scaled(direction, def->force));
        p->orientation = Orientation(def);
    }
    return 1;
}

int ParticleSpawnFrameBound(int index) {
    ParticleDef* def = Emitting(index);
    // This kind has no fallback to emitPosition: its particles are placed relative to a frame, so
    // without one nothing is emitted.
    if (!def || !def->frame) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(def->frame);
    for (int n = EmitCount(def); n > 0; --n) {
        EffectParticle* p = NewParticle(def);
        if (!p) return 0;
        // Starts on the end colour because ParticleUpdateFrameFollow blends from end to start as
        // life runs out. The start colour here would jump at the first update.
        Begin(def, p, def->endColour);
        // The particle keeps this pointer and its update reads the frame every time, so the frame
        // must live as long as the particle. Changing the definition's frame later affects new
        // particles only.
        p->frame = def->frame;
        p->position = m->pos;
        p->size = RandomSize(def);
        p->life = RandomLife(def);
        // The offset gathers all movement relative to the frame; the position is worked out from
        // it again at each update.
        p->offset = {0.0f, 0.0f, 0.0f};
        p->velocity = Vec3Add(RandomVelocity(def), Vec3Scaled(m->at, def->force));
        p->orientation = Orientation(def);
    }
    return 1;
}

int ParticleSpawnPlain(int index) {
    ParticleDef* def = Emitting(index);
    if (!def) return 0;
    for (int n = EmitCount(def); n > 0; --n) {
        EffectParticle* p = NewParticle(def);
        if (!p) return 0;
        Begin(def, p, def->startColour);
        // Unlike the standard spawn, this ignores the definition's frame, direction and force, so
        // callers must set emitPosition.
        p->position = def->emitPosition;
        p->orientation = Orientation(def);
        p->size = RandomSize(def) * def->scale;
        p->life = RandomLife(def);
        p->velocity = RandomVelocity(def);
    }
    return 1;
}

int ParticleSpawnBetweenFrames(int index) {
    ParticleDef* def = Emitting(index);
    if (!def || !def->frame || !def->secondFrame) return 0;
    const RwV3d near = FramePosition(def->frame);
    const RwV3d far = FramePosition(def->secondFrame);
    // The push points from the second frame towards the first and grows with their distance. With
    // the frames at x 3 and x 1, force 2 and a speed scale of 1, it adds 4 to the x velocity.
    const RwV3d push = Vec3Scaled(Vec3Sub(near, far), gEffectSpeedScale * def->force);
    // The override gives only the spawn colour. The standard update that this kind uses blends
    // from the copies made in Begin, so the override lasts beyond the first update only on the
    // definition that keeps its colours.
    const EffectRGBA colour = {def->overrideColour.red, def->overrideColour.green, def->overrideColour.blue,
                               def->startColour.alpha};
    for (int n = EmitCount(def); n > 0; --n) {
        EffectParticle* p = NewParticle(def);
        if (!p) return 0;
        Begin(def, p, colour);
        p->position = {near.x, near.y - BETWEEN_FRAMES_DROP * gEffectSizeScale, near.z};
        p->orientation = Orientation(def);
        p->size = RandomSize(def);
        p->life = RandomLife(def);
        p->velocity = Vec3Add(RandomVelocity(def), push);
    }
    return 1;
}

int ParticleSpawnBurst(int index) {
    ParticleDef* def = Emitting(index);
    if (!def) return 0;
    for (int n = EmitCount(def); n > 0; --n) {
        EffectParticle* p = NewParticle(def);
        if (!p) return 0;
        Begin(def, p, def->startColour);
        p->position = def->emitPosition;
        p->trailPosition = def->emitPosition;
        p->orientation = Orientation(def);
        p->size = RandomSize(def);
        p->life = RandomLife(def);
        RwV3d velocity = RandomVelocity(def);
        // Only the direction of the random velocity is kept; the speed comes entirely from the
        // product below.
        RwV3dNormalize(&velocity, &velocity);
        // A random step of 40 gives the factor 1.5, so with force 2, scale 0 and a speed scale of
        // 1 the speed is 3. One is added to scale so that a scale of 0 still leaves the burst
        // moving.
        const float speed = (static_cast<float>(crt_rand() % RANDOM_STEPS) * BURST_SPEED_STEP + 1.0f) * def->force *
                            (def->scale + 1.0f) * gEffectSpeedScale;
        p->velocity = Vec3Scaled(velocity, speed);
        // Moves the head ahead of the tail, so the line or ribbon has length from its spawn on.
        // From the first update the tail takes the head's previous position instead.
        p->position = Vec3Add(p->position, Vec3Scaled(p->velocity, def->streakFactor));
    }
    return 1;
}

int ParticleSpawnSegment(int index) {
    ParticleDef* def = Emitting(index);
    if (!def) return 0;
    // One particle is the whole segment, so spawnNumber and the size of the density have no effect
    // here beyond the density being above 0.
    EffectParticle* p = NewParticle(def);
    if (!p) return 0;
    // The position end carries the end colour and the trail end the start colour set by Begin. The
    // fade updates change the alphas only, so these colours stay for the particle's whole life.
    Begin(def, p, def->endColour);
    p->position = def->segmentEnd;
    p->trailPosition = def->segmentStart;
    p->orientation = Orientation(def);
    p->life = RandomLife(def);
    p->size = def->minSize * def->scale;
    return 1;
}

int ParticleSpawnArc(int index) {
    // The arc is a beam that must show whatever the density setting.
    ParticleDef* def = Emitting(index, false);
    if (!def) return 0;
    const RwV3d d = Vec3Sub(def->segmentStart, def->segmentEnd);
    // A length of 4.7 is cut to 4 and gives 12 pieces; a length below 1 gives none and the spawn
    // still returns 1. The product is 64-bit so that a huge length cannot overflow before it is
    // capped.
    const int64_t pieces = static_cast<int64_t>(ARC_PIECES_PER_UNIT) * EffectTruncate(RwV3dLength(&d));
    const int m = static_cast<int>(std::min<int64_t>(pieces, EFFECT_MAX_PARTICLES));
    // A negative or empty animation range leaves every piece on cell 0.
    const int64_t cells = static_cast<int64_t>(def->lastAnimatedTexture) + 1;
    for (int k = 1; k <= m; ++k) {
        EffectParticle* p = NewParticle(def);
        if (!p) return 0;
        Begin(def, p, def->startColour);
        // A last texture of 3 gives 4 cells, so the random pick is 0 to 3. Testing cells first
        // also keeps the remainder from dividing by zero.
        p->cell = static_cast<uint8_t>(cells > 0 ? Clamped(static_cast<int>(crt_rand() % cells)) : 0);
        p->position = Vec3Add(def->segmentStart, Vec3Scaled(d, static_cast<float>(k - 1) / static_cast<float>(m)));
        p->trailPosition = Vec3Add(def->segmentStart, Vec3Scaled(d, static_cast<float>(k) / static_cast<float>(m)));
        p->orientation = EFFECT_BILLBOARD_STILL;
        p->size = def->minSize;
        // The pieces live for one animation frame time rather than a random life, so they all
        // expire in the same update.
        p->life = def->frameTime;
    }
    return 1;
}

int ParticleSpawnFrameJitter(int index) {
    ParticleDef* def = Emitting(index);
    if (!def || !def->frame) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(def->frame);
    EffectParticle* p = NewParticle(def);
    if (!p) return 0;
    Begin(def, p, def->endColour);
    p->frame = def->frame;
    // The sideways offset is drawn once and kept, so each beam holds its own place beside the
    // frame until it dies.
    p->offset.x = static_cast<float>(crt_rand() % RANDOM_STEPS - JITTER_CENTRE) * JITTER_STEP;
    p->offset.y = static_cast<float>(crt_rand() % RANDOM_STEPS - JITTER_CENTRE) * JITTER_STEP;
    // The length is stored with the particle, so a later change of beamLength reaches new beams
    // only.
    p->offset.z = def->beamLength;
    PlaceOnFrame(p, m);
    p->orientation = EFFECT_BILLBOARD_STILL;
    p->life = RandomLife(def);
    p->size = def->minSize * def->scale;
    return 1;
}

// ---- Updates ----

int ParticleUpdateStandard(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    // Definition 8's particles keep the colour their spawn gave them.
    const bool eighth =
        gParticleDefs.count > PARTICLE_DEF_KEEPS_COLOUR && def == gParticleDefs.data[PARTICLE_DEF_KEEPS_COLOUR];
    const Walk walk = WalkOf(def, dt);
    const bool animated = def->isAnimated != 0;
    const auto frames = static_cast<float>(def->frameCount);
    StepParticles(def, dt, Ageing::BeforeStep, [&](EffectParticle* p) {
        const float r = Ratio(p, walk);
        // Alpha comes from the definition as it is now and falls in a straight line to 0, for the
        // colour-keeping definition too.
        p->alpha = Scale8(walk.start.alpha, r);
        // The test compares the definition rather than the index, because the index is clamped:
        // with nine definitions, index 50 also lands on number 8.
        if (!eighth) {
            // The end colour is passed first because the ratio counts down: with start red 200 and
            // end red 100, a ratio of 0.75 gives 175.
            p->red = Blend(p->endColourCopy.red, p->trailColour.red, r);
            p->green = Blend(p->endColourCopy.green, p->trailColour.green, r);
            p->blue = Blend(p->endColourCopy.blue, p->trailColour.blue, r);
        }
        Move(p, walk);
        // The cell advances as life runs out: with 8 frames, a ratio of 0.75 gives cell 2 and a
        // ratio near 0 gives cell 7.
        if (animated) p->cell = static_cast<uint8_t>(Clamped(EffectTruncate((1.0f - r) * frames)));
    });
    // Without animation the quads take the definition's uvIndex at each update, so a new cell
    // chosen in the editor shows on living particles too.
    return Finish(def, EFFECT_BUFFERS_QUADS, def->isAnimated != 0);
}

int ParticleUpdateFrameFollow(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    const Walk walk = WalkOf(def, dt);
    StepParticles(def, dt, Ageing::BeforeStep, [&](EffectParticle* p) {
        const float r = Ratio(p, walk);
        p->alpha = Scale8(walk.start.alpha, r);
        p->red = Blend(walk.start.red, walk.end.red, r);
        p->green = Blend(walk.start.green, walk.end.green, r);
        p->blue = Blend(walk.start.blue, walk.end.blue, r);
        p->velocity = Vec3Sub(p->velocity, walk.fall);
        // The same step as Move, but on the offset, so the particle drifts by itself and is
        // carried along with the frame. A particle without a frame uses the offset as its world
        // position.
        p->offset = Vec3Add(p->offset, Vec3Scaled(p->velocity, dt));
        p->position = p->frame ? Vec3Add(FramePosition(p->frame), p->offset) : p->offset;
        p->size *= walk.grown;
    });
    return Finish(def, EFFECT_BUFFERS_QUADS, def->isAnimated != 0);
}

namespace {

// The trail and streak step of one living particle at life ratio r.
void TrailStep(const Walk& walk, EffectParticle* p, float r) {
    // Must come before Move: the tail takes last update's position, so the drawn length is the
    // distance covered in one step.
    p->trailPosition = p->position;
    p->alpha = Scale8(walk.start.alpha, r);
    p->trailColour.alpha = p->alpha;
    // Head and tail get the same colour and alpha, worked out from the definition at each update,
    // so editor changes reach living streaks.
    p->red = p->trailColour.red = Blend(walk.start.red, walk.end.red, r);
    p->green = p->trailColour.green = Blend(walk.start.green, walk.end.green, r);
    p->blue = p->trailColour.blue = Blend(walk.start.blue, walk.end.blue, r);
    Move(p, walk);
}

// The two fading alphas of segments and beams.
void FadeStep(const ParticleDef* def, EffectParticle* p, float r) {
    // Each end fades from its own alpha: an end alpha of 128 at ratio 0.5 gives 64, while the
    // trail end scales the start alpha.
    p->alpha = Scale8(def->endColour.alpha, r);
    p->trailColour.alpha = Scale8(def->startColour.alpha, r);
}

}  // namespace

int ParticleUpdateTrail(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    const Walk walk = WalkOf(def, dt);
    StepParticles(def, dt, Ageing::BeforeStep, [&](EffectParticle* p) { TrailStep(walk, p, Ratio(p, walk)); });
    return Finish(def, EFFECT_BUFFERS_QUADS, def->isAnimated != 0);
}

int ParticleUpdateStreak(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    const Walk walk = WalkOf(def, dt);
    // Takes the same step as the trail update, but ages afterwards and fills line buffers instead
    // of quads.
    StepParticles(def, dt, Ageing::AfterStep, [&](EffectParticle* p) { TrailStep(walk, p, Ratio(p, walk)); });
    return Finish(def, EFFECT_BUFFERS_LINES, false);
}

int ParticleUpdateFade(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    StepParticles(def, dt, Ageing::BeforeStep, [&](EffectParticle* p) { FadeStep(def, p, Ratio(p, def)); });
    return Finish(def, EFFECT_BUFFERS_QUADS, def->isAnimated != 0);
}

int ParticleUpdateFadeLines(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    StepParticles(def, dt, Ageing::AfterStep, [&](EffectParticle* p) { FadeStep(def, p, Ratio(p, def)); });
    return Finish(def, EFFECT_BUFFERS_LINES, false);
}

int ParticleUpdateArcBuffers(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    // The pieces only age: they stay where their spawn put them.
    StepParticles(def, dt, Ageing::BeforeStep, [](EffectParticle*) {});
    // Every arc piece carries a cell of its own.
    return Finish(def, EFFECT_BUFFERS_QUADS, true);
}

int ParticleUpdateFrameJitter(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def) return 0;
    const float dt = gParticleFrameTime;
    StepParticles(def, dt, Ageing::BeforeStep, [&](EffectParticle* p) {
        // The beam is placed again at each update so that it follows a moving frame. Its stored
        // offset and length stay the same.
        if (p->frame) PlaceOnFrame(p, RwFrameGetWorldMatrix(p->frame));
        FadeStep(def, p, Ratio(p, def));
    });
    return Finish(def, EFFECT_BUFFERS_QUADS, def->isAnimated != 0);
}

// ---- Draws ----

namespace {

// The number of particles the buffers hold for drawing.
int DrawableCount(const ParticleDef* def) {
    if (!def->vertices) return 0;
    // Spawns and removals can happen between an update and a draw. With a draw count of 10, 7 live
    // particles and room for 20, only 7 are drawn, so no freed entry is read.
    return std::min({def->drawCount, def->particles.count, def->capacity});
}

}  // namespace

int ParticleDrawQuads(int index) {
    ParticleDef* def = ParticleDefAt(index);
    // ParticleDefSetKind leaves existing buffers alone, so after a change of kind they can still
    // have the other shape. Drawing then waits until an update has rebuilt them.
    if (!def || !def->vertices || def->bufferShape != EFFECT_BUFFERS_QUADS) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(def->raster));
    const int count = DrawableCount(def);
    EffectWriteBillboardQuads(def->vertices, def->particles.data, count);
    EffectDrawQuadBatch(def->vertices, def->indices, count);
    return 1;
}

int ParticleDrawRibbons(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def || !def->vertices || def->bufferShape != EFFECT_BUFFERS_QUADS) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(def->raster));
    // Without a view frame the world origin stands for the camera.
    const RwV3d camera = def->viewFrame ? FramePosition(def->viewFrame) : RwV3d{0.0f, 0.0f, 0.0f};
    const int count = DrawableCount(def);
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = def->particles.data[i];
        // The width runs along the still billboard's right vector and is applied to both sides, so
        // the ribbon is twice this vector across.
        const RwV3d w = Vec3Scaled(gBillboardRight[EFFECT_BILLBOARD_STILL], p->size);
        RwV3d d1 = Vec3Sub(camera, p->position);
        RwV3d d2 = Vec3Sub(camera, p->trailPosition);
        RwV3dNormalize(&d1, &d1);
        RwV3dNormalize(&d2, &d2);
        // The end nearer the camera's height leads, so that the ribbon never turns edge-on.
        const bool positionFirst = d1.y < d2.y;
        const RwV3d a = positionFirst ? p->position : p->trailPosition;
        const RwV3d b = positionFirst ? p->trailPosition : p->position;
        // The corners run round the quad, down one side and back up the other, so swapping a and b
        // reverses the winding.
        const RwV3d corners[EFFECT_QUAD_VERTICES] = {Vec3Sub(a, w), Vec3Sub(b, w), Vec3Add(b, w), Vec3Add(a, w)};
        // A ribbon has one colour over its whole length, that of the position end; trailColour is
        // not drawn here.
        const uint32_t argb = EffectPackColour(p->alpha, p->red, p->green, p->blue);
        RwIm3DVertex* quad = def->vertices + i * EFFECT_QUAD_VERTICES;
        // Only position and colour are written. The texture coordinates are those the last update
        // left in the buffer.
        for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k) {
            quad[k].x = corners[k].x;
            quad[k].y = corners[k].y;
            quad[k].z = corners[k].z;
            quad[k].colour = argb;
        }
    }
    EffectDrawQuadBatch(def->vertices, def->indices, count);
    return 1;
}

int ParticleDrawLines(int index) {
    ParticleDef* def = ParticleDefAt(index);
    if (!def || !def->vertices || def->bufferShape != EFFECT_BUFFERS_LINES) return 0;
    // Lines are drawn without a texture, so the raster left by an earlier draw has to be switched
    // off.
    EffectSetState(rwRENDERSTATETEXTURERASTER, EFFECT_STATE_OFF);
    const int count = DrawableCount(def);
    if (count <= 0) return 1;
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = def->particles.data[i];
        RwIm3DVertex* line = def->vertices + i * EFFECT_LINE_VERTICES;
        // Vertex 0 is the tail and vertex 1 the head, each with its own colour, so the line shades
        // from one to the other.
        line[0].x = p->trailPosition.x, line[0].y = p->trailPosition.y, line[0].z = p->trailPosition.z;
        line[0].colour =
            EffectPackColour(p->trailColour.alpha, p->trailColour.red, p->trailColour.green, p->trailColour.blue);
        line[1].x = p->position.x, line[1].y = p->position.y, line[1].z = p->position.z;
        line[1].colour = EffectPackColour(p->alpha, p->red, p->green, p->blue);
    }
    // The immediate-mode calls must come in this order, and rendering and ending are valid only
    // after a successful transform.
    if (g_EffectDraw.transform(def->vertices, static_cast<RwUInt32>(count * EFFECT_LINE_VERTICES), nullptr, 0)) {
        g_EffectDraw.renderIndexed(rwPRIMTYPELINELIST, def->indices, count * EFFECT_LINE_VERTICES);
        g_EffectDraw.end();
    }
    return 1;
}

void ParticleDefSetKind(ParticleDef* def, int kind) {
    // The row number is the kind number, so a new kind needs its row at the position of its
    // PARTICLE_KIND constant.
    static const Triple kTriples[] = {
        {ParticleSpawnStandard, ParticleUpdateStandard, ParticleDrawQuads},
        {ParticleSpawnFrameBound, ParticleUpdateFrameFollow, ParticleDrawQuads},
        {ParticleSpawnPlain, ParticleUpdateStandard, ParticleDrawQuads},
        {ParticleSpawnBurst, ParticleUpdateStreak, ParticleDrawLines},
        {ParticleSpawnBetweenFrames, ParticleUpdateStandard, ParticleDrawQuads},
        {ParticleSpawnSegment, ParticleUpdateFade, ParticleDrawRibbons},
        {ParticleSpawnArc, ParticleUpdateArcBuffers, ParticleDrawRibbons},
        {ParticleSpawnSegment, ParticleUpdateFadeLines, ParticleDrawLines},
        {ParticleSpawnBurst, ParticleUpdateTrail, ParticleDrawRibbons},
        {nullptr, nullptr, ParticleDrawQuads},
        {ParticleSpawnFrameJitter, ParticleUpdateFrameJitter, ParticleDrawRibbons},
    };
    constexpr int kinds = static_cast<int>(sizeof(kTriples) / sizeof(kTriples[0]));
    const Triple& t = kTriples[kind >= 0 && kind < kinds ? kind : PARTICLE_KIND_PLAIN];
    // Only the functions change. Living particles stay and are aged by the new update, whose
    // Finish also rebuilds the buffers if the shape differs.
    def->spawnFn = t.spawn;
    def->updateFn = t.update;
    def->renderFn = t.render;
}

void ParticleDefForgetCells(ParticleDef* def) {
    if (def->quadCells) RwFree(def->quadCells);
    // A null record makes the next ParticleDefWriteCells start a new one in which every quad
    // counts as unknown.
    def->quadCells = nullptr;
    def->quadCellCount = 0;
}

void ParticleDefWriteCells(ParticleDef* def, int count, bool perParticle) {
    // A byte no cell takes: the quad's coordinates are not known.
    constexpr uint8_t UNKNOWN_CELL = 0xFF;
    if (!def->vertices) return;
    if (!def->quadCells && def->capacity > 0) {
        def->quadCells = static_cast<uint8_t*>(RwMalloc(static_cast<size_t>(def->capacity), 0));
        // Without the record every quad is written, as it always was.
        if (def->quadCells) {
            // Marks every quad as unknown, so each one is written the first time it is used.
            std::fill_n(def->quadCells, def->capacity, UNKNOWN_CELL);
            def->quadCellCount = def->capacity;
        }
    }
    uint8_t* known = def->quadCells;
    const int knownCount = known ? std::min(count, static_cast<int>(def->quadCellCount)) : 0;
    // The caller must keep count within the buffers' capacity and, with perParticle, within the
    // number of particles; neither is checked here.
    for (int i = 0; i < count; ++i) {
        // The loop reads particles only with perParticle, so fetching them ahead would be wasted
        // otherwise.
        if (perParticle && i + EFFECT_PREFETCH_AHEAD < count)
            EffectPrefetchParticle(def->particles.data[i + EFFECT_PREFETCH_AHEAD]);
        const auto cell = static_cast<uint8_t>(Clamped(perParticle ? def->particles.data[i]->cell : def->uvIndex));
        if (i < knownCount) {
            // The record belongs to the quad and not to the particle: when a removal moves another
            // particle into this slot, its cell is compared afresh.
            if (known[i] == cell) continue;
            known[i] = cell;
        }
        EffectWriteQuadCell(def->vertices + i * EFFECT_QUAD_VERTICES, cell);
    }
}

EffectParticle* ParticleDefNewParticle(ParticleDef* def) { return def ? NewParticle(def) : nullptr; }

void ParticleDefRemoveParticle(ParticleDef* def, int i) {
    if (def && i >= 0 && i < def->particles.count) RemoveParticle(def, i);
}

void ParticleDefFreeParticlesFrom(ParticleDef* def, int first) {
    if (!def) return;
    // With 5 particles and first 3, numbers 4 and 3 go. A negative first frees them all, as the
    // second test stops the walk at 0.
    for (int i = def->particles.count - 1; i >= first && i >= 0; --i)
        RemoveParticle(def, i);
    // Lowered at once so that the count is right even if a draw comes before the next update. The
    // buffers are kept for reuse.
    if (def->drawCount > def->particles.count) def->drawCount = def->particles.count;
}

// Data-driven particle effects: each section "Particle%i" of "Particles.dat" is one
// definition with its colours, speeds, sizes, lives, atlas cell and animation, and one of
// eleven built-in behaviours chosen by its "Attached" key. A definition owns its live
// particles and its own buffers and is addressed by its section number. Emitters and
// game code set its emission fields and call its spawn; the particle editor changes the
// selected definition through the setters below and saves the file.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "game/effects/effect_system.h"

struct RwFrame;
struct RwRaster;

constexpr int PARTICLE_DEF_NAME_SIZE = 32;
// The behaviour kinds of the "Attached" key.
constexpr int PARTICLE_KIND_STANDARD = 0;
constexpr int PARTICLE_KIND_FRAME_BOUND = 1;
constexpr int PARTICLE_KIND_PLAIN = 2;
constexpr int PARTICLE_KIND_STREAK = 3;
constexpr int PARTICLE_KIND_BETWEEN_FRAMES = 4;
constexpr int PARTICLE_KIND_SEGMENT = 5;
constexpr int PARTICLE_KIND_ARC = 6;
constexpr int PARTICLE_KIND_SEGMENT_LINES = 7;
constexpr int PARTICLE_KIND_TRAIL = 8;
constexpr int PARTICLE_KIND_NONE = 9;
constexpr int PARTICLE_KIND_JITTER_BEAM = 10;
// The definition whose standard update keeps its particles' spawn colours.
constexpr int PARTICLE_DEF_KEEPS_COLOUR = 8;

// A behaviour function takes the definition's index (clamped into the table).
using ParticleDefFn = int (*)(int index);

struct ParticleDef {
    char name[PARTICLE_DEF_NAME_SIZE];  // lower-cased
    EffectRGBA startColour;
    EffectRGBA endColour;
    int32_t rotating;
    int16_t attached;
    int8_t uvIndex;
    int8_t spawnNumber;
    RwV3d velocityBase;
    RwV3d velocityRange;
    RwV3d gravity;
    float beamLength;
    RwV3d velocityMin;
    RwV3d velocityMax;
    float minSize, maxSize, sizeRange;
    float growth;
    float fadeTime;
    float lifeMin, lifeMax, lifeRange;
    float force;
    int32_t capacity, drawCount;
    RwIm3DVertex* vertices;
    uint16_t* indices;
    float streakFactor;
    float intensity;
    int32_t isAnimated;
    int32_t lastAnimatedTexture;
    float animSpeed;
    float frameTime;
    int32_t frameCount;
    ParticleDefFn updateFn, spawnFn, renderFn;
    PointerArray<EffectParticle*> particles{6};
    RwV3d segmentStart, segmentEnd;
    RwV3d emitPosition;
    RwV3d emitDirection;
    RwFrame* secondFrame;
    RwFrame* viewFrame;
    RwFrame* frame;
    EffectRGB overrideColour;
    float scale;
    RwRaster* raster;
    // Shape of the buffers (EFFECT_BUFFERS_QUADS or _LINES); texture coordinates are
    // written into quad buffers only.
    int32_t bufferShape;
    // Non-zero when the file gave values the behaviours cannot work with (a life of 0 or
    // less, a number that is not finite): the definition emits nothing.
    int32_t silenced;
    // The atlas cell each quad of the buffers holds, one byte a quad for quadCellCount
    // quads, so that an update writes the texture coordinates of the quads whose cell
    // changed alone. Null when not known; dropped whenever the buffers are made or freed.
    uint8_t* quadCells;
    int32_t quadCellCount;
};

// The definitions by section number, and the one the editor works on.
extern PointerArray<ParticleDef*> gParticleDefs;
extern int gSelectedParticleDef;

// Reads Particles.dat from the current folder into gParticleDefs: 1 when its end marker
// was reached, 0 when the file is missing ("Cannot find particle dat file") or memory ran
// out (the definitions read so far stay).
int ReadParticleDefs();
// Writes the editable keys of every definition back into Particles.dat, keeping every
// other key and section; 1, or 0 when the file could not be written.
int WriteParticleDefs();
// Frees the definition's buffers and particles ("Destroying system ****"); 1.
int DestroyParticleDef(ParticleDef* def);
// The definition at the index clamped into the table; null when the table is empty.
ParticleDef* ParticleDefAt(int index);
// Null-safe calls of a definition's behaviours; 0 when it has none or the table is empty.
int ParticleDefSpawn(int index);
// Spawns definition `index` (when it exists) from a point of the world rather than from a
// frame, at the emission scale, in the colour given (start, and end when given too).
void ParticleDefSpawnAt(int index, const RwV3d* position, float scale, const RwRGBA* startColour,
                        const RwRGBA* endColour);
int ParticleDefUpdate(int index);
int ParticleDefRender(int index);

// The behaviour triples.
int ParticleSpawnStandard(int index);
int ParticleSpawnFrameBound(int index);
int ParticleSpawnPlain(int index);
int ParticleSpawnBetweenFrames(int index);
int ParticleSpawnBurst(int index);
int ParticleSpawnSegment(int index);
int ParticleSpawnArc(int index);
int ParticleSpawnFrameJitter(int index);
int ParticleUpdateStandard(int index);
int ParticleUpdateFrameFollow(int index);
int ParticleUpdateTrail(int index);
int ParticleUpdateStreak(int index);
int ParticleUpdateFade(int index);
int ParticleUpdateFadeLines(int index);
int ParticleUpdateArcBuffers(int index);
int ParticleUpdateFrameJitter(int index);
int ParticleDrawQuads(int index);
int ParticleDrawRibbons(int index);
int ParticleDrawLines(int index);
// Sets the behaviour triple of an "Attached" kind (any unknown kind gets kind 2's).
void ParticleDefSetKind(ParticleDef* def, int kind);

// Editor getters and setters on gSelectedParticleDef; nothing happens on an empty table.
float ParticleDefGetIntensity();
int ParticleDefGetStartRed();
int ParticleDefGetStartGreen();
int ParticleDefGetStartBlue();
int ParticleDefGetStartAlpha();
void ParticleDefSetIntensity(float v);
void ParticleDefSetRed(float v);
void ParticleDefSetGreen(float v);
void ParticleDefSetBlue(float v);
void ParticleDefSetAlpha(float v);
void ParticleDefSetMaxSize(float v);
void ParticleDefSetMinSize(float v);
void ParticleDefSetLifeMax(float v);
void ParticleDefSetLifeMin(float v);
void ParticleDefSetUVIndex(int v);
void ParticleDefSetLastAnimatedTexture(int v);
void ParticleDefSetAnimSpeed(float v);
void ParticleDefSetIsAnimated(int v);
// Removes and frees every definition (ShutdownParticles).
void DestroyParticleDefs();

// --- fxfire ---
// A new zeroed particle appended to the definition; null at EFFECT_MAX_PARTICLES or when
// memory runs out. Removes and frees the particle at index i. Frees every particle from
// index first on (all of them with 0).
EffectParticle* ParticleDefNewParticle(ParticleDef* def);
void ParticleDefRemoveParticle(ParticleDef* def, int i);
void ParticleDefFreeParticlesFrom(ParticleDef* def, int first);
// Writes the atlas coordinates of the first count quads of the definition's quad buffers:
// each particle's own cell with perParticle, the definition's otherwise. Quads that hold
// their cell already are left alone.
void ParticleDefWriteCells(ParticleDef* def, int count, bool perParticle);
// Forgets which cells the quads hold; called whenever the buffers are made or freed.
void ParticleDefForgetCells(ParticleDef* def);

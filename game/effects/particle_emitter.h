// Emitter instances that keep feeding particles into a definition of Particles.dat or into
// an indexed effect system (smoke and fire on level objects, hydrant jets, rain and mist
// around the camera, vehicle exhaust, bleeding wounds, impact smoke), the emission tick
// they act on, the aiming reticle's animation, and UpdateParticles, the subsystem's
// per-frame step.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "game/effects/effect_system.h"

class SCENE;
struct Image2D;
struct LevelEmitter;
struct RwFrame;

// Built-in emitter kinds (a definition index otherwise).
constexpr int EMITTER_KIND_EXHAUST = 1;
constexpr int EMITTER_KIND_FLARE_SMOKE = 19;
constexpr int EMITTER_KIND_BLEEDING = 30;
constexpr int EMITTER_KIND_RAIN = 31;
constexpr int EMITTER_KIND_GROUND_MIST = 32;
constexpr int EMITTER_KIND_LAMP_FLAME = 35;
constexpr int EMITTER_KIND_HYDRANT = 37;
constexpr int EMITTER_KIND_FLAME = 43;
constexpr int EMITTER_KIND_TORCH = 44;
constexpr int EMITTER_KIND_BLEEDING_STEERED = 48;
// kindTag of an emitter-list entry that drives a definition by its "Attached" kind.
constexpr float EMITTER_TAG_BY_ATTACHED = -666.0f;

// The emission tick: every 0.1 s at density 1.0.
constexpr float EMISSION_INTERVAL = 0.1f;
// Half the side of the square around the camera in which attached emitters act.
constexpr float EMITTER_CULL_HALF = 100.0f;

struct ParticleEmitter {
    float timer;
    EffectRGBA colour;
    int32_t inRange;
    int32_t timed;
    float kindTag;
    float* intensity;
    int32_t* secondFlag;
    int32_t* ownerFlag;
    RwV3d position;
    RwV3d offset;
    RwV3d direction;
    float cullX, cullZ;
    RwFrame* frame;
    RwMatrix matrix;
    int32_t type;
    int32_t systemEmitter;
};

extern PointerArray<ParticleEmitter*> gEmitters;
extern PointerArray<ParticleEmitter*> gAttachedEmitters;
// Countdown to the next emission tick: below 0 in a frame that is a tick.
extern float gEmissionTimer;
// The reticle image to draw this frame (null: none), its clock and the last icon shown.
extern Image2D* g_TargetIcon;
extern float gTargetIconTimer;
extern int gLastTargetIcon;

// A zeroed emitter from the engine's allocator; null when memory runs out.
ParticleEmitter* NewParticleEmitter();
// Puts the emitter into the attached list (attached non-zero) or the emitter list, which
// then owns it; when it cannot be added it is freed and the result is 0.
int AddParticleEmitter(ParticleEmitter* emitter, int attached);
// An emitter asked for by the level layer; 1, or 0 when it could not be made.
int AddLevelEmitter(const LevelEmitter* request);
// For every definition named name (byte for byte), an attached emitter at the frame's
// world matrix of this moment.
void AttachNamedEmitters(const char* name, RwFrame* frame);
// Removes and frees every emitter-list entry of the kind; 1.
int RemoveEmittersOfType(int type);
// Removes and frees every emitter of both lists that follows the frame, and the particles
// and definition fields bound to it: an owner calls it before its frame goes. 1.
int RemoveEmittersOfFrame(RwFrame* frame);
// Frees both lists (ShutdownParticles).
void DestroyEmitters();

// The per-frame step: the emission tick, the billboard tables, the reticle, the emitters
// (in a tick), every system and definition, the dynamic lights, the skid marks and the
// flares; 1.
int UpdateParticles(SCENE* scene, float dt);

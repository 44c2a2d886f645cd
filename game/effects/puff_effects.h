// Puffs: grey dust riding with a frame (system 19), one translucent puff that swells very
// fast (23), dark smoke that rises and fades to black (24), the yellow-red trail behind
// smoking debris (25), fiery puffs bursting sideways (28), and shrinking puffs that travel
// along a frame's at axis, white turning magenta (44).
#pragma once

#include "game/effects/effect_system.h"

constexpr int EFFECT_FRAME_DUST = 19;
constexpr int EFFECT_SWELLING_PUFF = 23;
constexpr int EFFECT_SMOKE_PUFF = 24;
constexpr int EFFECT_FIRE_TRAIL = 25;
constexpr int EFFECT_IGNITION_BURST = 28;
constexpr int EFFECT_FRAME_STREAM = 44;

class FrameDustEffect : public EffectSystem {
public:
    explicit FrameDustEffect(SCENE* scene);
    // One puff that keeps its distance from the frame and drifts along its up axis.
    int Spawn21(EffectArg frame) override;
    int Update(float dt) override;
};

class SwellingPuffEffect : public EffectSystem {
public:
    explicit SwellingPuffEffect(SCENE* scene);
    // One puff at the position; 0 while the density is below 0.1.
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

class SmokePuffEffect : public EffectSystem {
public:
    explicit SmokePuffEffect(SCENE* scene);
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

class FireTrailEffect : public EffectSystem {
public:
    explicit FireTrailEffect(SCENE* scene);
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

class IgnitionBurstEffect : public EffectSystem {
public:
    explicit IgnitionBurstEffect(SCENE* scene);
    // Fiery puffs bursting out of the position, mostly sideways; 0 behind the camera.
    int Spawn14(EffectArg position) override;
    int Update(float dt) override;
};

class FrameStreamEffect : public EffectSystem {
public:
    explicit FrameStreamEffect(SCENE* scene);
    // One puff that travels along the frame's at axis; the scale widens its spread.
    int Spawn17(EffectArg frame, EffectArg scale) override;
    int Update(float dt) override;
};

// The update of the puffs and flames that ride with a frame (systems 19 and 21): the
// standard alpha, a fixed fall per update, the offset from the frame's current position,
// growth and the buffer step.
int FrameRideUpdate(EffectSystem* system, float dt);

// Makes the puff system of an index (19, 23, 24, 25, 28, 44); null for another index.
EffectSystem* CreatePuffEffect(SCENE* scene, int index);

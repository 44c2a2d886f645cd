// The wheel and water members of the effect index: smoke, grass, dust and stones thrown by
// car wheels, water thrown up by wheels and boats, flat splash rings on the water, and
// system 0, whose particles read every property from a block the caller keeps.
#pragma once

#include <cstdint>

#include "game/effects/effect_system.h"

// The caller-owned block of a system-0 particle; it must outlive the particles.
struct ParticleParams {
    EffectRGBA startColour;
    EffectRGBA endColour;  // the alpha byte is not read
    float size;
    float growth;    // relative size growth per second
    float life;      // of every particle, and the divisor of the colour ratio
    float fadeTime;  // last seconds over which alpha falls to 0
    float unused0;
    RwV3d position;
    RwV3d velocity;
    float unused1;
    float gravity;  // taken off the velocity's y at every update
};

class EffectSystem00 : public EffectSystem {
public:
    explicit EffectSystem00(SCENE* scene);
    int Spawn20(EffectArg params) override;
    int Update(float dt) override;
};

class WheelSpinEffect : public EffectSystem {
public:
    explicit WheelSpinEffect(SCENE* scene);
    int Spawn5(EffectArg frame, EffectArg unused) override;
    int Update(float dt) override;
};

class WheelGrassEffect : public EffectSystem {
public:
    explicit WheelGrassEffect(SCENE* scene);
    int Spawn3(EffectArg frame, EffectArg matrix, EffectArg wheel, EffectArg unused) override;
    int Update(float dt) override;
};

class WheelDirtEffect : public EffectSystem {
public:
    explicit WheelDirtEffect(SCENE* scene);
    int Spawn3(EffectArg frame, EffectArg unused0, EffectArg unused1, EffectArg material) override;
    int Update(float dt) override;
};

class WheelGravelEffect : public EffectSystem {
public:
    explicit WheelGravelEffect(SCENE* scene);
    int Spawn4(EffectArg frame, EffectArg matrix, EffectArg wheel) override;
    int Update(float dt) override;
};

class EffectSystem05 : public EffectSystem {
public:
    explicit EffectSystem05(SCENE* scene);
    int Spawn4(EffectArg frame, EffectArg matrix, EffectArg side) override;
    int Update(float dt) override;
};

class WheelWaterSprayEffect : public EffectSystem {
public:
    explicit WheelWaterSprayEffect(SCENE* scene);
    int Spawn4(EffectArg frame, EffectArg matrix, EffectArg unused) override;
    int Update(float dt) override;
};

class WaterSplashEffect : public EffectSystem {
public:
    explicit WaterSplashEffect(SCENE* scene);
    int Spawn13(EffectArg position, EffectArg scale) override;
    int Update(float dt) override;
    // Flat squares in the x-z plane, not turned to the camera.
    int Render() override;
};

class WaterSprayEffect : public EffectSystem {
public:
    explicit WaterSprayEffect(SCENE* scene);
    int Spawn7(EffectArg velocity, EffectArg position, EffectArg a, EffectArg b, EffectArg c) override;
    int Update(float dt) override;
};

// The height at which wheel water spray is always placed.
constexpr float WHEEL_WATER_HEIGHT = 190.86f;
constexpr int EFFECT_WATER_SPRAY = 42;

// Makes the wheel or water system of an index (0 to 7, 42); null for another index.
EffectSystem* CreateWheelEffect(SCENE* scene, int index);

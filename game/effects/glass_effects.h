// Glass and pictures: a grid of translucent shards thrown out of a broken pane (system 12),
// single shards (15), chips in a model's body colour (16), and two systems that break a
// picture held in front of the camera, into 64 triangles that fly off (13) or 32 strips
// that drop away after a pause (14).
#pragma once

#include "game/effects/effect_system.h"

constexpr int EFFECT_GLASS_SHATTER = 12;
constexpr int EFFECT_SCREEN_SHATTER = 13;
constexpr int EFFECT_SCREEN_FALL = 14;
constexpr int EFFECT_GLASS_SHARD = 15;
constexpr int EFFECT_PAINT_CHIP = 16;

class GlassShatterEffect : public EffectSystem {
public:
    explicit GlassShatterEffect(SCENE* scene);
    // Shards over the face of an atomic, thrown with the velocity (RwV3d*) added.
    int Spawn10(EffectArg atomic, EffectArg velocity) override;
    // A wide grid thrown hard against the matrix's at axis.
    int Spawn15(EffectArg matrix) override;
    // A grid of scale x 0.1 steps down and across the matrix, thrown along its at axis.
    int Spawn16(EffectArg matrix, EffectArg scale) override;
    int Update(float dt) override;
    // One grey translucent triangle per shard.
    int Render() override;
};

class GlassShardEffect : public EffectSystem {
public:
    explicit GlassShardEffect(SCENE* scene);
    int Spawn6(EffectArg position, EffectArg velocity) override;
    int Update(float dt) override;
    int Render() override;
};

class PaintChipEffect : public EffectSystem {
public:
    explicit PaintChipEffect(SCENE* scene);
    // Chips of the clump's body colour at the position, thrown along the clump's at axis.
    int Spawn9(EffectArg clump, EffectArg position, EffectArg speed) override;
    int Update(float dt) override;
    int Render() override;
};

// The pieces a picture is cut into are made once, as templates whose own vertices carry
// the piece's texture coordinates.
constexpr int SCREEN_SHATTER_PIECES = 64;
constexpr int SCREEN_FALL_PIECES = 32;

class ScreenShatterEffect : public EffectSystem {
public:
    explicit ScreenShatterEffect(SCENE* scene);
    // Breaks the picture (RwRaster*) into 64 triangles before the camera; 0 without one.
    int Spawn19(EffectArg picture) override;
    int Update(float dt) override;
    // 0 while there are no pieces.
    int Render() override;

    int32_t rows = 8;
    int32_t columns = 4;
    float pixelScale = 0.001f;  // world units per pixel
    EffectParticle pieces[SCREEN_SHATTER_PIECES] = {};
    RwRaster* picture = nullptr;
};

class ScreenFallEffect : public EffectSystem {
public:
    explicit ScreenFallEffect(SCENE* scene);
    // Cuts the picture (RwRaster*) into 32 strips that hang, then drop; 0 without one.
    int Spawn19(EffectArg picture) override;
    int Update(float dt) override;
    // 0 while there are no pieces.
    int Render() override;

    int32_t rows = 16;
    int32_t columns = 2;
    float pixelScale = 0.0007f;
    EffectParticle pieces[SCREEN_FALL_PIECES] = {};
    RwRaster* picture = nullptr;
};

// Makes the glass or picture system of an index (12 to 16); null for another index.
EffectSystem* CreateGlassEffect(SCENE* scene, int index);

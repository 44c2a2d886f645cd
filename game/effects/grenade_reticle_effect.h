// The landing sign of thrown weapons (system 40): a quad laid on the ground ahead of the
// thrower while aiming, drawn only in frames in which it was laid, and white signs left
// behind at release for as long as the thrower says. It draws with its own
// "grenadereticle" texture.
#pragma once

#include <cstdint>

#include "game/effects/effect_system.h"
#include "game/effects/surface_imprint_effect.h"

struct RwCollTriangle;
struct RwIntersection;
struct RwWorldSector;

// The nearest hit of a line and whether there was one.
struct ReticleHit {
    ClosestHit nearest;  // distance: the hit's fraction of the line, 1.0 without one
    int32_t hit;
};
// Keeps the nearest hit of a world line query in a ReticleHit and sets its flag.
RwIntersection* ReticleHitCallback(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                                   float distance, void* data);
// The nearest hit of the line from start to end against the scene's main world.
ReticleHit ReticleLineHit(const SCENE* scene, const RwV3d& start, const RwV3d& end);

// Makes system 40; the index is not used.
EffectSystem* CreateGrenadeReticleEffect(SCENE* scene, int index);

class GrenadeReticleEffect : public EffectSystem {
public:
    explicit GrenadeReticleEffect(SCENE* scene);
    ~GrenadeReticleEffect() override;
    // Aim direction d (RwV3d* or null), aim point p (RwV3d*, raised and returned), colour
    // (RwRGBA*), an ignored size, cell, lift or life reference L (f32*). With d: lays the
    // live sign and returns its centre in p; without: leaves a white copy of the last sign
    // that lives *L seconds. 1.
    int Spawn1(EffectArg direction, EffectArg point, EffectArg colour, EffectArg size, EffectArg cellArg,
               EffectArg lift) override;
    // Ages the left-behind signs; 0 when there are none.
    int Update(float dt) override;
    // The live sign when it was laid since the last draw, then the left-behind signs; 0
    // with no left-behind signs.
    int Render() override;

    ImprintArray imprints{6};
    SurfaceImprint reticle = {};
    int32_t placed = 0;
    RwIm3DVertex* reticleVertices = nullptr;
    uint16_t* reticleIndices = nullptr;
    RwTexture* reticleTexture = nullptr;
    RwRaster* reticleRaster = nullptr;

private:
    // Lays the live sign around the raised aim point; false when no ground is below it.
    bool Lay(RwV3d* p, const RwV3d& d, float lift);
};

// Hydrant spray (system 37): jets of water drops, each drawn as a thin quad stretched
// between its last two positions. Its colour can be blended to another over a given time,
// and the fountain's water is brightened or darkened with it.
#pragma once

#include "engine/core/rw_rgba.h"
#include "game/effects/effect_system.h"

struct RwMaterial;

class HydrantSprayEffect : public EffectSystem {
public:
    explicit HydrantSprayEffect(SCENE* scene);
    ~HydrantSprayEffect() override;
    // 20 pairs of drops (at density 1.0) from the matrix's position, the second of each
    // pair thrown twice as far sideways.
    int Spawn15(EffectArg matrix) override;
    // Blends the spray's colour from where it stands to the colour's red, green and blue
    // over the seconds; 1.
    int SetColorTransition(const RwRGBA* colour, float seconds);
    int Update(float dt) override;
    int Render() override;

    RwRGBA targetColour = {};
    EffectRGB fromColour = {};
    float transitionLeft = -1.0f;
    float transitionTime = -1.0f;
};

// Material callback: red, green and blue = truncate(grey x 255), where data points to the
// grey (f32, 0 to 1); the alpha is kept.
RwMaterial* SetFountainMaterialGrey(RwMaterial* material, void* data);

// The hydrant spray of the effect index; null while the index holds none (before set-up,
// or a test's stand-ins).
HydrantSprayEffect* HydrantSprayInIndex();
// Gives the hydrant spray the base colour (when given) and starts a transition from there
// to the target over the seconds; 0 when the index holds no hydrant spray.
int StartHydrantColourTransition(const RwRGBA* base, const RwRGBA* target, float seconds);

// Makes system 37; null for another index.
EffectSystem* CreateHydrantSprayEffect(SCENE* scene, int index);

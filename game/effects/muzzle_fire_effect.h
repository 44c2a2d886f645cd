// System 8: the flash of a fired weapon, sparks along the barrel's look direction that are
// drawn in the frame they are spawned in and can follow a moving muzzle.
#pragma once

#include "game/effects/effect_system.h"

class MuzzleFireEffect : public EffectSystem {
public:
    explicit MuzzleFireEffect(SCENE* scene);
    // Sparks from a muzzle matrix, scaled by the weapon's muzzle-fire scale.
    int Spawn16(EffectArg matrix, EffectArg scale) override;
    // Sparks that follow the muzzle frame.
    int Spawn17(EffectArg frame, EffectArg scale) override;
    int Update(float dt) override;

private:
    // The count for a scale, kept in a signed byte as the weapons expect.
    int SparkCount(float scale) const;
    void FillSpark(EffectParticle* p, float scale, float f);
};

constexpr int EFFECT_MUZZLE_FIRE = 8;
EffectSystem* CreateMuzzleFireEffect(SCENE* scene, int index);

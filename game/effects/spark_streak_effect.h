// Sparks: thin white streaks that turn yellow as they die (system 9), and small jets of two
// sparks shot along a matrix's up axis, yellow turning red (system 43).
#pragma once

#include "game/effects/effect_system.h"

constexpr int EFFECT_SPARK_STREAK = 9;
constexpr int EFFECT_SPARK_JET = 43;

class SparkStreakEffect : public EffectSystem {
public:
    explicit SparkStreakEffect(SCENE* scene);
    // The class's own spawn after the base's 29 operations: sparks at the position, thrown
    // against the direction for a positive strength and along it otherwise; the count grows
    // with the strength above 15. 0 behind the camera or when a spark cannot be made.
    virtual int Spawn(RwV3d* direction, RwV3d* position, float strength);
    int Update(float dt) override;
    // Streaks from each spark's last position to its position.
    int Render() override;
};

class SparkJetEffect : public EffectSystem {
public:
    explicit SparkJetEffect(SCENE* scene);
    // Two sparks at the matrix's position, shot along its up axis.
    int Spawn15(EffectArg matrix) override;
    int Update(float dt) override;
};

// Makes the spark system of an index (9 or 43); null for another index.
EffectSystem* CreateSparkEffect(SCENE* scene, int index);

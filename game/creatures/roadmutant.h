// ROADMUTANT: the mutant animals that cross the roads. Groups of three cow, deer or horse
// mutants stand at the level's AnimalCrossings markers and walk back and forth across the
// road, each on its own line after its own delay, until prey comes near. They are bigger
// than the farm mutants, hit harder and sense prey from farther; during the jeep chase
// (the game mode's ride-along flag) they all go for the jeep, five times as fast.
#pragma once

#include <cstdint>

#include "game/creatures/mutant.h"

constexpr float ROADMUTANT_HEALTH = 100.0f;
constexpr float ROADMUTANT_ENGAGE = 150.0f;
constexpr float ROADMUTANT_KEEP_ENGAGED = 200.0f;
constexpr float ROADMUTANT_BUTT_REACH = 3.1f;
constexpr float ROADMUTANT_CHASE_BUTT_REACH = 5.1f;  // during the chase, without facing
constexpr float ROADMUTANT_BUTT_DAMAGE = 5.0f;
constexpr float ROADMUTANT_STOP_DISTANCE = 3.0f;
constexpr float ROADMUTANT_CHASE_FACTOR = 5.0f;  // drive and walk animation during the chase
constexpr float ROADMUTANT_RIDE_FACTOR = 4.0f;   // the big ones while the jeep rides
constexpr float ROADMUTANT_RIDE_SCALE = 1.25f;   // "big": a scale above this
constexpr float ROADMUTANT_GOAL_REACHED = 1.0f;
constexpr float ROADMUTANT_FOLLOWER_OFFSET = 4.0f;  // members 1 and 2 stand behind and aside
constexpr int32_t ROADMUTANT_GROUP = 3;

extern const MutantVariant ROADMUTANT_VARIANT;

// 1 while the jeep chase runs.
int32_t MutantChase();

class ROADMUTANT : public MutantKind {
public:
    float startDelay = 0.0f;     // seconds before it starts crossing
    float crossDistance = 0.0f;  // length of its crossing line
    RwV3d crossGoal = {};        // the far end of the line
    uint32_t returning = 0;      // 0 walking to crossGoal, 1 walking back home

    explicit ROADMUTANT(SCENE* scene);
    ~ROADMUTANT() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t CreatePhysics() override;
    void FindTarget() override;
    // The frame matrix at the mutant's scale (the motion step hands it back unscaled).
    void Rescale();

protected:
    void Roam(float dt) override;
    float DriveFactor() const override;
    int32_t ButtInReach(float distance, float facing) const override;
    float WalkAnimRate() const override;
};

// A group member's start delay and crossing line from its draws (member 0 to 2).
void RoadMutantLine(int32_t member, int32_t delayDraw, int32_t lineDraw, float* startDelay, float* crossDistance);
// The loader of the AnimalCrossings markers.
int CreateRoadMutants(SCENE* scene, const char* folder, int32_t clearList);

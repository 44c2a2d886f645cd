// SEWERMUTANT: the mutant goats and chickens of the broken-bridge area. Each runs its own
// BrokenBridge path in a loop, makes for the player whenever he is within 200.0 (also
// while he drives), butts him and leaps at him, and is killed outright by a fast vehicle.
// The mutant challenge refills them while fewer than 20 are alive.
#pragma once

#include <cstdint>

#include "game/creatures/mutant.h"

struct RwSpline;

constexpr float SEWERMUTANT_HEALTH = 100.0f;
constexpr float SEWERMUTANT_GATE_DISTANCE = 500.0f;
constexpr float SEWERMUTANT_HUNT = 200.0f;
constexpr float SEWERMUTANT_PATH_REACH = 2.2f;  // a path point counts as reached this near
constexpr float SEWERMUTANT_PATH_STOP = 1.0f;
constexpr float SEWERMUTANT_LEAP_CHARGE = 10.0f;
constexpr float SEWERMUTANT_RAM_VEHICLE_SHARE = 0.25f;
constexpr float SEWERMUTANT_CHALLENGE_DRIVE = 2.0f;
constexpr int32_t SEWERMUTANT_START_STEP = 3;  // the paths start at points 0, 3, 6, 9
constexpr int32_t SEWERMUTANT_START_MOST = 3;
constexpr uint32_t SEWERMUTANT_SOUND_CHICKEN = 6;

extern const MutantVariant SEWERMUTANT_GOAT_VARIANT;
extern const MutantVariant SEWERMUTANT_CHICKEN_VARIANT;
// The living sewer mutants: each Create and each revival adds one, each death (a run-over
// too) and each living one destroyed takes one away; the loader's clearList zeroes it.
extern int32_t g_SewerMutantCount;

class SEWERMUTANT : public MutantKind {
public:
    uint32_t chicken = 0;
    RwSpline* path = nullptr;  // owned
    float pathPoint = 0.0f;
    float pathPoints = 0.0f;
    uint32_t hasPath = 0;
    uint32_t victory = 0;  // 1 once it killed its target

    explicit SEWERMUTANT(SCENE* scene);
    ~SEWERMUTANT() override;

    BW_DECLARE_TYPE();

    // 1: a chicken (walk cycle throughout, a ragdoll at death), 0: a goat.
    void SetChicken(uint32_t isChicken);
    int32_t Create(const char* modelFolder, const char* pathFile, int32_t index, int32_t startPoint,
                   const RwMatrix* matrix) override;
    int32_t CreatePhysics() override;
    int32_t Update(float dt) override;
    int32_t Destroy() override;
    void Respawn() override;
    void FindTarget() override;
    int32_t Render(void* arg) override;
    // The debug view of the path: its control points as a line strip.
    void DrawPath();

protected:
    void Roam(float dt) override;
    float DriveFactor() const override;
    void OnButt(OBJECT* victim) override;
};

// The start point of the n-th mutant on a path of that many points.
float SewerMutantStart(int32_t startPoint, float points);
int CreateSewerMutants(SCENE* scene, const char* folder, int32_t clearList);
int32_t SewerMutantCount();

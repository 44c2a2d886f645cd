// DRAGONFLY: the giant dragonfly. It has no physics body: it cruises along a looping path
// two units above it and, when the player comes near, leaves the path, hovers about 5.0
// in front of him facing him, dodges about in small hops and attacks, close in with a
// thrown projectile that also costs him 5.0 health at once, farther off with a shot. One
// hit kills it. Its eyes glow green, its wings are drawn in the sorted pass, and it is
// drawn at twice the model's size with its animations at half speed.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/level/props/spline_object.h"

class SCENE;
struct PlayerWeapon;
struct RwSpline;
struct SoundRecord;

// The animations in the order Create adds them.
constexpr int32_t DRAGONFLY_ANIM_FLYING = 0;
constexpr int32_t DRAGONFLY_ANIM_ATTACK1 = 1;
constexpr int32_t DRAGONFLY_ANIM_ATTACK2 = 2;
// The weapon-table rows of its two attacks: the thrown spray and the hitscan burst.
constexpr int32_t DRAGONFLY_WEAPON_CLOSE = 8;
constexpr int32_t DRAGONFLY_WEAPON_SHOT = 12;
// The "dragonfly" voice set of the game mode.
constexpr int32_t DRAGONFLY_VOICE_SET = 10;

constexpr float DRAGONFLY_HEALTH = 1.0f;
constexpr float DRAGONFLY_DEFAULT_SCALE = 1.5f;
constexpr float DRAGONFLY_DRAW_SCALE = 2.0f;
constexpr float DRAGONFLY_ANIM_RATE = 0.5f;
constexpr float DRAGONFLY_CRUISE_LIFT = 2.0f;
// Control points a second along the path.
constexpr float DRAGONFLY_CRUISE_SPEED = 10.0f;
constexpr float DRAGONFLY_TRAILER_CRUISE_SPEED = 3.0f;
// The attack starts within these distances of the player and ends at the keep distance.
constexpr float DRAGONFLY_ATTACK_RANGE = 50.0f;
constexpr float DRAGONFLY_TRAILER_ATTACK_RANGE = 5.0f;
constexpr float DRAGONFLY_KEEP_RANGE = 100.0f;
constexpr float DRAGONFLY_CLOSE_RANGE = 6.0f;
constexpr float DRAGONFLY_SHOT_RANGE = 15.0f;
constexpr float DRAGONFLY_HOVER_DISTANCE = 5.0f;
constexpr float DRAGONFLY_CLOSE_DAMAGE = 5.0f;
// Above the player's height the dragonfly keeps at least this.
constexpr float DRAGONFLY_ABOVE_PLAYER = 1.0f;
constexpr float DRAGONFLY_FLIGHT_SPEED = 10.0f;
constexpr float DRAGONFLY_ARRIVED = 0.1f;
constexpr float DRAGONFLY_COOLDOWN = 1.0f;
constexpr float DRAGONFLY_ATTACK_BASE = 2.5f;
constexpr float DRAGONFLY_ATTACK_STEP = 0.005f;
constexpr int32_t DRAGONFLY_ATTACK_DRAWS = 100;

// The hop patterns: none, the first and the second.
constexpr int32_t DRAGONFLY_HOP_NONE = 0;
constexpr int32_t DRAGONFLY_HOP_FIRST = 1;
constexpr int32_t DRAGONFLY_HOP_SECOND = 2;
constexpr int32_t DRAGONFLY_HOP_STEPS = 5;

// Control points a second along the path for a path of that kind.
float DragonflyCruiseSpeed(uint32_t trailer);
// Whether a dragonfly attacks this frame: one attacking goes on within the keep range,
// one cruising starts within its kind's attack range.
int32_t DragonflyAttacks(uint32_t attacking, uint32_t trailer, float playerDistance);
// Seconds to the next attack for a draw of the random generator: 2.5 to 2.995.
float DragonflyAttackInterval(int32_t draw);
// One hop: the offset (along the frame's right and up axes) from the current position to
// the next move target; the mode and step move on, the pattern changing after its fifth
// hop. A mode of none hops nowhere (0, 0).
struct DragonflyHopOffset {
    float right;
    float up;
};
DragonflyHopOffset DragonflyNextHop(int32_t* mode, int32_t* step);
// The side of a detour along the right axis: +1 or -1, away from the surface met (its
// normal's side); a normal square to the right axis goes right.
float DragonflyDetourSide(const RwV3d* right, const RwV3d* hitNormal);
// Where the path parameter lands after advancing by the step: wrapped into [0, points).
float DragonflyWrapPath(float point, float step, float points);

class DRAGONFLY : public SPLINEOBJECT {
public:
    // The actor is SPLINEOBJECT's; the path is the dragonfly's own.
    RwSpline* path = nullptr;
    float pathPoint = 0.0f;
    float pathCount = 0.0f;
    uint32_t trailer = 0;
    uint32_t attacking = 0;
    RwV3d toPlayer = {0.0f, 0.0f, 1.0f};
    float playerDistance = 1000.0f;
    float attackTimer = 0.0f;
    float shotCooldown = 0.0f;
    float hopCooldown = 0.0f;
    RwV3d moveTarget = {0.0f, 0.0f, 0.0f};
    uint32_t detouring = 0;
    RwV3d detourPoint = {0.0f, 0.0f, 0.0f};
    int32_t hopMode = DRAGONFLY_HOP_NONE;
    int32_t hopStep = 0;
    // Owned records; null when the model lacks the weapon's atomic.
    PlayerWeapon* weapon1 = nullptr;
    PlayerWeapon* weapon2 = nullptr;
    float weapon2FireTimer = -1.0f;
    SoundRecord* attackSound = nullptr;
    SoundRecord* hurtSound = nullptr;
    SoundRecord* idleSound = nullptr;
    // The words of a living creature: in the world (the record's and the glows' word), held
    // and dead.
    int32_t inWorld = 0;
    int32_t hold = 0;
    int32_t dead = 0;

    explicit DRAGONFLY(SCENE* scene);
    ~DRAGONFLY() override;

    BW_DECLARE_TYPE();

    // The dragonfly from its path file: 1, or 0 when the path, the model or one of its
    // animations cannot be read (nothing is left behind).
    int32_t CreateFromModel(const char* pathFile, int32_t a, int32_t b) override;
    int32_t Destroy() override;
    int32_t Update(float dt) override;

private:
    void Die();
    void Aim();
    void Attack(float dt);
    void Cruise(float dt);
    void AvoidObstacles();
    void ChooseMoveTarget(const RwV3d& controlled);
    void Fly(float dt, const RwV3d& controlled);
    int32_t CloseAttack();
    int32_t RangedAttack();
    void PlayLooping(int32_t index);
    void PlayHeld(int32_t index);
    void IdleVoice();
};

// The loader: one dragonfly for each path file of "<folder>Dragonflys\". 1, or 0 when the
// folder holds none.
int CreateDragonflys(SCENE* scene, const char* folder, int32_t clear);

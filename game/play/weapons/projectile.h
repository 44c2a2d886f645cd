// Projectiles: bolts and knives that fly straight (some homing), spit and fire balls that
// fall, and lobbed explosives, bait and carried objects that fly an arc to an aim point.
// The list owns its records; the game mode moves them once per frame.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"

class OBJECT;
struct PlayerWeapon;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwpBody;
struct TargetRecord;

// Seconds a projectile lives unless its type says otherwise.
constexpr float PROJECTILE_LIFE = 3.0f;
// Speed of the lobbed projectiles and the peak of their arc above the straight line.
constexpr float PROJECTILE_LOB_SPEED = 21.0f;
constexpr float PROJECTILE_ARC_HEIGHT = 3.0f;
// Share of the direction to the target that steers a homing projectile each frame.
constexpr float PROJECTILE_HOMING_SLOW = 0.03f;
constexpr float PROJECTILE_HOMING = 0.15f;
// Degrees per second a lobbed explosive tumbles.
constexpr float PROJECTILE_TUMBLE_RATE = 200.0f;
// A landing of the catapult's load this close to the special door opens it.
constexpr float CATAPULT_DOOR_DISTANCE = 10.0f;

struct Projectile {
    RwClump* ownerClump;    // the shooter's clump; the path test ignores it
    RwClump* modelClump;    // owned copy (pork chop, weapon-20 model) or the catapult's load
    RwAtomic* modelAtomic;  // owned copy of the held atomic, or the weapon's own
    RwFrame* frame;
    OBJECT* homingTarget;
    RwV3d targetPoint;
    RwV3d startPoint;
    float life;
    float flightTime;
    float arcHeight;
    RwV3d velocity;
    float speed;
    int32_t type;
    int32_t aimed;
    float gravity;
    RwpBody* body;                // the catapult's load: its kit body
    TargetRecord* carriedTarget;  // the catapult's load: its target record
    // What the record owns and releases with it.
    int32_t ownsFrame;
    int32_t ownsAtomic;
    int32_t ownsClump;
};

extern PointerArray<Projectile*> g_Projectiles;

// A projectile of the weapon's type (the target steers 19, 21 and 22). 1, or 0 for a
// type without projectile, a catapult load without body or a list that cannot grow.
int32_t SpawnProjectile(PlayerWeapon* weapon, OBJECT* target);
// Moves every projectile one frame, tests its path and acts on what it met. 1.
int32_t UpdateProjectiles(float dt);
// Releases what the projectile owns and frees it (the caller took it out of the list). 1.
int32_t RemoveProjectile(Projectile* projectile);
// Removes every projectile, then the landed pork chop. 1.
int32_t ClearProjectiles();
// remove 0: 1 when one of the type flies; otherwise frees those of the type and answers 0.
int32_t RemoveProjectilesOfType(int32_t type, int32_t remove);
// The area damage of the projectile's weapon around it. 1.
int32_t ProjectileExplode(Projectile* projectile);
// What happens when the projectile's life runs out. 1.
int32_t ProjectileExpire(Projectile* projectile);

// The weapon table: one WeaponDef row per weapon type (0 to 31), read from the models
// folder's "Weapons\weapons.dat" at every level start and written back by the developer
// weapon page, and the shared weapon models and state that live beside the table.
#pragma once

#include <cstdint>

#include "game/level/object.h"

struct Image2D;
struct RwClump;
struct RwMaterial;
struct RwTexture;

constexpr int32_t WEAPON_COUNT = 32;
constexpr int32_t WEAPON_NAME_SIZE = 32;

// Weapon types the weapon code treats specially.
constexpr int32_t WEAPON_FISTS = 0;
constexpr int32_t WEAPON_BAT = 1;
constexpr int32_t WEAPON_PUMP_SHOTGUN = 4;
constexpr int32_t WEAPON_DOUBLE_BARREL = 5;
constexpr int32_t WEAPON_LIGHTER_CROSSBOW = 7;
constexpr int32_t WEAPON_SPRAY = 8;
constexpr int32_t WEAPON_MOONSHINE = 9;
constexpr int32_t WEAPON_DYNAMITE = 10;
constexpr int32_t WEAPON_PORKCHOP = 11;
constexpr int32_t WEAPON_FLAME = 12;
constexpr int32_t WEAPON_FLAME2 = 13;
constexpr int32_t WEAPON_GADGET = 14;
constexpr int32_t WEAPON_PASSENGER_GUN = 16;
constexpr int32_t WEAPON_CATAPULT = 17;
constexpr int32_t WEAPON_HOMING_SLOW = 19;
constexpr int32_t WEAPON_LOBBED = 20;
constexpr int32_t WEAPON_HOMING = 21;
constexpr int32_t WEAPON_THROWN = 22;
constexpr int32_t WEAPON_BOSS = 25;
constexpr int32_t WEAPON_SPIT = 26;
constexpr int32_t WEAPON_AREA_EXPLOSION = 29;
constexpr int32_t WEAPON_CROSSBOW = 31;

// Clips of the weapons with unlimited ammunition (fists and bat).
constexpr int32_t WEAPON_UNLIMITED_CLIPS = 100000;
constexpr int32_t WEAPON_UNLIMITED_ROUNDS = 10000000;

// The slots of g_ProjectileModels.
constexpr int32_t PROJECTILE_MODEL_COUNT = 3;
constexpr int32_t PROJECTILE_MODEL_LOBBED = 1;
constexpr int32_t PROJECTILE_MODEL_PORKCHOP = 2;

struct WeaponDef {
    int32_t NumClips;
    int32_t AmmoPerClip;
    char Name[WEAPON_NAME_SIZE];
    float ShootDistance;
    int32_t HasTracer;
    float TracerLength;
    float TracerWidth;
    float FireSpeed;
    float ReloadSpeed;
    float AnimFireSpeed;
    float AnimReloadSpeed;
    float AnimIdleSpeed;
    float DeathSpeed;
    float BreatheSpeed;
    float EjectSpeed;
    float MuzFire;
    float MuzSmoke;
    float Spark;
    float ExplosionScale;
    float AoESize;
    float Force;  // half the file's integer
    int32_t AoEType;
    float Damage;  // the file's integer
    Image2D* targetImage;
    Image2D* targetLockedImage;
};

extern WeaponDef g_WeaponDefs[WEAPON_COUNT];
extern RwClump* g_ProjectileModels[PROJECTILE_MODEL_COUNT];
extern RwClump* g_LandedPorkChop;
extern ObjectArray g_ExplodedObjects;
extern RwTexture* g_GadgetScreenTexture;
extern RwMaterial* g_GadgetScreenMaterial;

// The row of a weapon type clamped into the table.
WeaponDef* WeaponDefAt(int32_t type);
// Reads the 32 rows and their cross-hair images. 1; 0 with an error logged and every row
// empty when weapons.dat is missing, cut short or garbled.
int32_t LoadWeapons();
// Writes the 32 rows back. 1, or 0 when the file could not be written.
int32_t SaveWeapons();
// Frees the rows' images, the projectiles, the shared models and the gadget screen. 1.
int32_t DestroyWeapons();

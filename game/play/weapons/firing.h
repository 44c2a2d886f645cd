// Firing: the instant ray tests of every shot, blow and aim test, and what a hit does.
// PLAYER::FireWeapon (the player's shot) is declared with the PLAYER.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "game/level/object.h"

struct PlayerWeapon;
struct RwMatrix;

// Health that marks a headshot kill.
constexpr float HEADSHOT_HEALTH = -666.0f;
// A hit within this distance of the point just above the head's origin is a headshot.
constexpr float HEADSHOT_RADIUS = 0.18f;
constexpr float HEADSHOT_RAISE = 0.05f;
// Rays of a shotgun blast and its side retries.
constexpr int32_t SHOTGUN_RAYS = 6;
constexpr int32_t SHOTGUN_RETRIES = 4;
// Seconds between two flame bursts and flame damages.
constexpr float FLAME_INTERVAL = 1.0f;

// A shot of a non-player shooter along the aim matrix (null: the weapon's own frames). 1.
int32_t FireWeaponAt(PlayerWeapon* weapon, const RwMatrix* aim);
// A blow along the weapon's length: 1 when it hit the world or an atomic, 0 when it met
// nothing (the swing keeps testing).
int32_t MeleeStrike(PlayerWeapon* weapon);
// 1 while the controlled character's current weapon points at a creature within range.
int32_t AimRayHitsCreature();

// The game mode's status-display art as test and sample data: the health, drunkenness,
// vehicle-damage and compass images with their frames and the weapon icons, each a plain
// design whose colours tell a drawn pixel's source.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/rw_rgba.h"

// Sizes of the gauge art at the reference resolution.
constexpr int HUD_GAUGE_WIDTH = 64;
constexpr int HUD_BODY_HEIGHT = 171;
constexpr int HUD_BOTTLE_HEIGHT = 63;
constexpr int HUD_COMPASS_WIDTH = 512;
constexpr int HUD_COMPASS_HEIGHT = 30;
constexpr int HUD_SAMPLE_WEAPON_ICONS = 3;

// Writes a 32-bit PNG of the given size, pixel(x, y) giving each colour; false on failure.
bool WriteRgbaPicture(const std::string& path, int width, int height, const std::function<RwRGBA(int, int)>& pixel);
// The body gauge's colour (red), the damage gauge's (blue), the bottle's (amber).
constexpr RwRGBA HUD_BODY_COLOUR = {220, 30, 30, 255};
constexpr RwRGBA HUD_DAMAGE_COLOUR = {40, 80, 230, 255};
constexpr RwRGBA HUD_BOTTLE_COLOUR = {230, 160, 40, 255};
// Writes "<texturesFolder>/Interface/" Body, Damage, Bottle, Compass, BodyFrame,
// BottleFrame, CompassFrame, DamageFrame and Weapon0..2 (host folder).
bool WriteHudSampleTextures(const std::string& texturesFolder);

// Weapon models and the weapon table as test and sample data, built with the engine's
// writers: each weapon's "Weapons\Weapon<type>\Base.dff" (an actor whose named parts are
// small boxes) with its animation files, the pork chop, and weapons.dat.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"

struct RwClump;

// Where the game holds a weapon model: its origin 0.75 behind the player's centre, facing
// his way. The eye ("EyeBox") sits at eye height straight above the centre; the other
// parts lie in front of the eye, low and to the right (-x: the view's right vector
// points to the screen's left), where the first-person view shows them.
constexpr RwV3d kWeaponEyePoint = {0.0f, 0.7f, 0.75f};
constexpr RwV3d kWeaponFirstPart = {-0.2f, 0.55f, 1.35f};
// The colour of the sample weapons but the fists.
constexpr RwRGBA SAMPLE_WEAPON_COLOUR = {90, 90, 100, 255};
// A weapon model of the colour with one box part per name: "EyeBox" (small, at
// kWeaponEyePoint) on the root frame, which takes the placement, the other parts on the
// animated skeleton below it, so that the weapon's animations never move the view.
RwClump* MakeWeaponClump(const std::vector<std::string>& parts, RwRGBA colour);
// Writes "<modelsFolder>/Weapons/Weapon<type>/Base.dff" (MakeWeaponClump) and the named
// animation files beside it; false on failure.
bool WriteWeaponModel(const std::string& modelsFolder, int type, const std::vector<std::string>& parts,
                      const std::vector<std::string>& anims);
// The animation files the game loads for a weapon, in its folder.
const std::vector<std::string>& WeaponAnimNames();
// Writes the named animation files (a short slide of the first part) in
// "<modelsFolder>/Weapons/Weapon<type>/"; false on failure.
bool WriteWeaponAnims(const std::string& modelsFolder, int type, const std::vector<std::string>& anims);
// Writes "<modelsFolder>/Weapons/PorkChop.dff".
bool WritePorkChopModel(const std::string& modelsFolder);
// The sample weapons.dat: rows 0 fists, 1 bat, 2 pistol, 4 shotgun, 9 moonshine,
// 10 dynamite, 11 porkchop, 16 the gun the player fires riding on the sheriff's jeep and
// 17 catapult; the other rows take the defaults.
std::string SampleWeaponsDat();
// The weapon types the sample weapons.dat has a row for.
std::vector<int> SampleWeaponTypes();
// The colour of the bar the status-display icon of a sample row shows.
RwRGBA SampleWeaponIconColour(int type);
// The cross-hairs and status-display icons of the sample rows below the textures folder
// (host path): Interface\Target<type>, TargetLocked<type> and Weapon<type> for the rows
// whose pictures the effect and status-display sets do not hold (from type 3 on).
bool WriteWeaponSampleArt(const std::string& texturesFolder);
// The sample weapons: weapons.dat, the pork chop and the models of the sample rows but the
// fists (the player's sample model).
bool WriteWeaponSampleFiles(const std::string& modelsFolder);

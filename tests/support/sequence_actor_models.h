// The player's doubles that the game mode's scripted sequences animate, as test and sample
// data: below the Models folder, Tobrin\truckbase.dff (at the wheel), jeepbase.dff (the
// jeep's gunner, with the gun "tobrin_gun" that the sequences hide) and swampboatbase.dff
// (in the boat), each a model whose root carries a one-node skeleton, with its animations
// in the order the game mode loads them.
#pragma once

#include <string>

#include "engine/core/rw_rgba.h"

bool WriteSequenceActorModels(const std::string& modelsFolder);

// The shirt of the sheriff at the wheel of the jeep and the dress of the rescued passenger.
constexpr RwRGBA SHERIFF_SHIRT_COLOUR = {150, 105, 45, 255};
// The skin of the seated characters (the sheriff and the passenger).
constexpr RwRGBA SEATED_SKIN_COLOUR = {205, 165, 135, 255};
constexpr RwRGBA PASSENGER_DRESS_COLOUR = {170, 60, 120, 255};

// The story's other seated characters, each a model whose root carries a one-node skeleton
// (hips at the root, torso, head and legs), below the Models folder: the sheriff
// Orvane\drivebase.dff with drivelook, driveleft, driveright, drivetalka and drivertalkb
// (".anm"), and the passenger velmira\base.dff with sit.anm.
bool WriteStoryCharacterModels(const std::string& modelsFolder);

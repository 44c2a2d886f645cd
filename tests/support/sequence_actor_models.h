// The player's doubles that the game mode's scripted sequences animate, as test and sample
// data: below the Models folder, Tobrin\truckbase.dff (at the wheel), jeepbase.dff (the
// jeep's gunner, with the gun "tobrin_gun" that the sequences hide) and swampboatbase.dff
// (in the boat), each a model whose root carries a one-node skeleton, with its animations
// in the order the game mode loads them.
#pragma once

#include <string>

bool WriteSequenceActorModels(const std::string& modelsFolder);

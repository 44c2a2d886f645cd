// The player's doubles that the game mode's scripted sequences animate, as test and sample
// data: below the Models folder, Tobrin\truckbase.dff (at the wheel), jeepbase.dff (the
// jeep's gunner) and swampboatbase.dff (in the boat), each a one-bone model with its
// animations in the order the game mode loads them.
#pragma once

#include <string>

bool WriteSequenceActorModels(const std::string& modelsFolder);

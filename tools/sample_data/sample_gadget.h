// The sample tree's share for the recording gadget: its model, animations and screen
// picture, and its row of the weapon table (the first level's security camera is the
// scenery's).
#pragma once

#include <string>

// Writes the gadget below the models and textures folders and appends its row to
// "<modelsFolder>/Weapons/weapons.dat"; false on failure.
bool WriteSampleGadget(const std::string& modelsFolder, const std::string& texturesFolder);

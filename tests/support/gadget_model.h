// The recording gadget as test and sample data: "Weapons\Weapon14\Base.dff" (the eye box,
// the muzzle, the needle and a screen part whose material shows the picture "gadgetscreen"),
// its weapon and button animations, the screen's picture and the weapon table's row.
#pragma once

#include <string>

#include "engine/core/rw_rgba.h"

// The colour of the gadget screen's own picture (the whole picture is this colour).
constexpr RwRGBA GADGET_SCREEN_COLOUR = {200, 40, 200, 255};
// The gadget's button animations last this long; a button acts half way through.
constexpr float GADGET_BUTTON_SECONDS = 0.5f;

// Writes the model and its animations below the models folder and "gadgetscreen.png" in the
// textures folder (host paths); false on failure.
bool WriteGadgetModel(const std::string& modelsFolder, const std::string& texturesFolder);
// The weapon table's row of the gadget ("[Weapon14]").
std::string GadgetWeaponRow();

// The models and animations of the truck's catapult and of the swamp boat, for the vehicle
// tests, the game-mode tests and the sample-data tree: the arm's four animations below the
// truck's folder and the boat's model with its fan, rudders and driver seat.
#pragma once

#include <string>

struct RwClump;

// The boat: a flat hull "MainBody" with "Fan" at the stern, "RudderLeft", "RudderRight"
// behind it and "DriverRoot" amidships.
RwClump* MakeSwampboatClump();
// The boat's model file at a host path (folders made as needed).
bool WriteBoatModelFile(const std::string& path);
// The arm's animations below a host folder: idle.anm, load.anm, shoot.anm and full.anm,
// each a second long on the model's root node, which they leave in place.
bool WriteCatapultAnimFiles(const std::string& truckFolder);
// Below the Models folder: the arm's animations in Vehicles\truck and the boat's model
// Vehicles\Swampboat\SWAMPBOAT.dff.
bool WriteTruckBoatFiles(const std::string& modelsFolder);

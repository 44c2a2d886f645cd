// Model files of level objects for the level tests and the sample-data tree, built with
// the engine's writers: each function writes one ".dff" at a host path (folders made as
// needed) and answers whether the file was written. The engine must be started with the
// world and user-data plugins attached.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_math.h"

// A box of 1 x 2 x 3 units on its root frame; the root frame's user data holds "mass=2.5".
bool WriteCrateModel(const std::string& path, const RwV3d& position = {0, 0, 0});
// A flat quad of 4 x 4 units (a water surface).
bool WritePoolModel(const std::string& path, const RwV3d& position = {0, 0, 0});
// A box whose atomic frame's user data holds "TORCH".
bool WriteTorchModel(const std::string& path, const RwV3d& position = {0, 0, 0});
// A quad whose atomic frame is tagged "fluid"; the root strings are "red=200", "green=10",
// "blue=10".
bool WritePaneModel(const std::string& path, const RwV3d& position = {0, 0, 0});
// A point light on a child frame (1, 1, 1) of a root frame at (4, 3, 0).
bool WriteLampLights(const std::string& path);
// As the lamp with two point lights on the root (the first added is the red one).
bool WriteTwoLights(const std::string& path);
// A box model whose root frame's user data holds the strings and whose atomic frame's
// user data holds the atomic strings (none: no user data there). Each model's root frame
// stands at the position given (the origin by default).
bool WriteTaggedBoxModel(const std::string& path, const std::vector<std::string>& rootStrings,
                         const std::vector<std::string>& atomicStrings, const RwV3d& position = {0, 0, 0});

// The model file bytes of the crate (for byte-level edits: truncation, leading chunks).
std::vector<uint8_t> CrateModelBytes();

// Writes the level object models of the sample tree below a level folder (host path
// ending in the level folder): Objects\crate.dff, pool.dff, torch.dff, Glass\pane.dff,
// Lights\lamp.dff and Lights\Sun.dff.
bool WriteLevelObjectModels(const std::string& levelFolder);

// Writes the story's level objects of the sample tree below the level folder and their
// models below the models folder (host paths), each placement standing on the ground the
// function gives at (x, z): the pickups Objects\Jerky\jerky1.dff and Winch\winch1.dff
// (models Objects\JerkyHealth.dff and Winch.dff), the broken truck
// Objects\BrokenTruck\BrokenTruck0.dff (model Objects\brokentruck.dff) and a zombie pack
// Objects\Packs\pack0.dff (a 4 x 1 x 4 box, 32 units behind the start).
bool WriteLevelStoryObjects(const std::string& levelFolder, const std::string& modelsFolder,
                            const std::function<float(float, float)>& ground);

// Level objects that start effects, for the sample-data tree: a hydrant object, whose name
// makes the level put a spray emitter at its foot, and the fountain whose "Water" atomic the
// hydrant spray's colour change darkens and brightens (its placement among the level's
// dynamic objects, its model among the models). The engine must be started with the world,
// user-data and skin plugins attached.
#pragma once

#include <string>

// Writes <levelFolder>/Objects/hydrantbload.dff, <levelFolder>/Objects/Dynamics/
// fountaingrand.dff and <modelsFolder>/Objects/fountaingrand.dff (host paths, folders made
// as needed); false when a file could not be written.
bool WriteEffectLevelObjects(const std::string& levelFolder, const std::string& modelsFolder);

// Model folders of the creatures for the creature tests and the sample-data tree, built
// with the engine's writers. The engine must be started with the world, user-data, skin,
// hierarchical-animation and animation plugins attached.
#pragma once

#include <string>

// A zombie's model folder at a host path (made as needed): "base.dff" (a one-bone skinned
// figure with the tagged atomics "head", "mouthpoint", "eyel", "eyer" and "gun"), its
// seven animations and an eleven-body "Ragdoll.rws". False when a file was not written.
bool WriteZombieModelFolder(const std::string& folder);

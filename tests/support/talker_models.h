// Model folders, placements and sounds of the talking characters for the creature tests
// and the sample-data tree, built with the engine's writers. The engine must be started
// with the world, user-data, skin, hierarchical-animation, animation and delta-morph
// plugins attached.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_rgba.h"

// The colour of a talking character's figure (the head box aside).
constexpr RwRGBA TALKER_BODY_COLOUR = {120, 90, 70, 255};

// A talking character's model folder at a host path: a one-bone skinned figure with a
// "head" tag as modelFile, each animation of anims (a short sway), and, with ragdoll, an
// eleven-body "ragdoll.rws". False when a file was not written.
bool WriteTalkerModelFolder(const std::string& folder, const std::string& modelFile,
                            const std::vector<std::string>& anims, bool ragdoll);
// "<headsFolder>/<name>.dff", a box head whose geometry carries the "mouth" delta target,
// and "<name>.dma" opening the mouth over one second.
bool WriteTalkingHead(const std::string& headsFolder, const std::string& name);
// Every talking character's folder under a models folder: OrvaneDead, Zanna, Boonder,
// Voodoo, and Heads\Zanna.dff with its .dma.
bool WriteTalkerModels(const std::string& modelsFolder);
// The placements under a levels folder: Level0\Objects\Orvane, Boonder and Voodoo, and
// Level1\Objects\Trailer\Zanna and Boonder.
bool WriteTalkerPlacements(const std::string& levelsFolder);
// Short tones under a sounds folder for the talking characters (events\zannabody0-4,
// events\tobrindrink, events\boonderbody0-1, events\boonderrand0, voodoo\voice0-4) and
// the zombie voice sets ("zombie", "zombiem", "zombief").
bool WriteTalkerSounds(const std::string& soundsFolder);

// Model folders of the creatures for the creature tests and the sample-data tree, built
// with the engine's writers. The engine must be started with the world, user-data, skin,
// hierarchical-animation and animation plugins attached.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"

// A part of a creature model that the game finds by its tag: a box atomic of the half size
// on a frame of its own under the model's root, tagged with the name.
struct CreaturePart {
    const char* tag;
    RwV3d position;
    float half;
};
// An animation of a creature model: a sway about the up axis of the degrees over the
// duration.
struct CreatureAnim {
    const char* file;
    float duration;
    float degrees;
};
// A creature model: a one-bone skinned body box of the half size (from the feet up) below
// a root that takes the placement, the tagged parts, and the animations.
struct CreatureModel {
    RwRGBA colour;
    RwV3d bodyHalf;
    std::vector<CreaturePart> parts;
    std::vector<CreatureAnim> anims;
};

// A creature's model folder at a host path (made as needed): "base.dff", each animation,
// and an eleven-body "Ragdoll.rws" on the body's bone. False when a file was not written.
bool WriteCreatureModelFolder(const std::string& folder, const CreatureModel& model);

// A zombie's model folder at a host path (made as needed): "base.dff" (a one-bone skinned
// figure with the tagged atomics "head", "mouthpoint", "eyel", "eyer" and "gun"), its
// seven animations and an eleven-body "Ragdoll.rws". False when a file was not written.
bool WriteZombieModelFolder(const std::string& folder);

// Model files of the level's props for the prop tests and the sample-data tree, built with
// the engine's writers: each function writes one ".dff" at a host path (folders made as
// needed) and answers whether the file was written. The engine must be started with the
// world and user-data plugins attached.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "tests/support/model_kit.h"

// A zone: a box of the half sizes about the root frame, the root frame at position.
bool WriteZoneModel(const std::string& path, const RwV3d& position, const RwV3d& half);
// A placement: one frame at position turned headingDegrees about y, no atomic.
bool WritePlacementModel(const std::string& path, const RwV3d& position, float headingDegrees);
// A clump with no frame and no atomic (a placement that cannot place anything).
bool WriteFramelessModel(const std::string& path);
// A prop model: a box of the half sizes about the root frame at the origin, whose root
// frame's user data holds the strings (none: no user data).
bool WritePropModel(const std::string& path, const RwV3d& half, const std::vector<std::string>& rootStrings);
// A zone whose only atomic has a geometry without vertices.
bool WriteEmptyZoneModel(const std::string& path);

// A lift: a 2 x 0.2 x 2 platform box on a child frame named "Floor" (named false: an
// unnamed frame), the root frame's user data holding the strings (e.g. "floor0=0"), and
// extra small wall boxes on the root up to atomicCount atomics in all.
bool WriteLiftModel(const std::string& path, const std::vector<std::string>& rootStrings, bool named, int atomicCount);

// An animated prop: a skinned box of the half sizes standing on its one-bone skeleton
// (the root frame, at position), written as "<folder>/<name>.dff", and "<folder>/<name>.anm" that turns
// it 90 degrees about y over the seconds, played once.
bool WriteAnimatedPropModel(const std::string& folder, const std::string& name, const RwV3d& position,
                            const RwV3d& half, float seconds);

// The corona placements of a level's Objects\\Coronas folder (host path ending in a
// separator): the traffic lights "traffreda", "traffgreenb", "traffyellowb", a "lamp" and a
// "lightbeam", each a small box whose frame's user data names its corona.
bool WriteCoronaPlacements(const std::string& folder);

// A vehicle's light and emitter parts for its model (after its body): small lamps named
// "headcorona" (front), "brakecorona", "reversecorona" (back), "redcorona" (roof), and the
// "exhaust" and "smoke" points, for a body of the half sizes centred at bodyHeight.
std::vector<NamedPart> VehicleLightParts(const RwV3d& bodyHalf, float bodyHeight);

// Writes the props of the sample tree: below the level folder (host path) the Objects
// folder's door (a 2 x 3 x 0.2 slab), triggers, dock and park, a lift with floors 0, 5, 10 and 15, a ladder, the link
// to level 2, the pickup placements (pistol, truck key, map 3) and the point objects (a barrel and a rock); below the
// models folder the Objects models Pistol, Key, HintScroll, keycard and barrel ("mass=12.5").
// Also an animated lift door (AnimDoors), a bottle placement (Breakables) with its
// animated model, and the corona placements.
bool WritePropModels(const std::string& levelFolder, const std::string& modelsFolder);

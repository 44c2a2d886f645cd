// Model and picture files of the level's scenery props for the prop tests and the sample
// tree, written with the engine's writers: layouts, shared models with level-of-detail
// parts, corona and smoker carriers, animated objects, signs with their frame textures,
// alarms, security cameras and animation-bench characters. Each function answers whether
// its files were written (folders made as needed). The engine must be started with the
// world, user-data and hierarchical-animation plugins attached.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_math.h"

// A layout: one small box atomic on a frame of its own at each position.
bool WriteLayoutModel(const std::string& path, const std::vector<RwV3d>& positions);
// A shared scenery model: a box part on a child frame tagged with each tag ("lod0" ...),
// the root frame's user data holding the strings (e.g. "lod0=40").
bool WriteTaggedPartsModel(const std::string& path, const std::vector<std::string>& tags,
                           const std::vector<std::string>& rootStrings);
// An animated model of one bone with its box; anims are the sweep files written beside it
// (file name and seconds). rootStrings go on the root frame (e.g. "AnimSpeed=2.0").
bool WriteOneBoneModel(const std::string& folder, const std::string& model,
                       const std::vector<std::pair<std::string, float>>& anims,
                       const std::vector<std::string>& rootStrings);
// A sign: a box whose material is textured "sign".
bool WriteSignModel(const std::string& path);
// count frame pictures "<name>0.png" ... in the folder, frame i of a flat colour of its own.
bool WriteSignFrames(const std::string& folder, const std::string& name, int count);
// An alarm's three models below the folder: base.dff, alarm0.dff and alarm1.dff.
bool WriteAlarmModels(const std::string& folder);
// A security camera: the one-bone model "<name>.dff" with a lens atomic tagged "camera"
// and, with sweep set, its sweep "<name>.anm" of the seconds.
bool WriteSecurityCamModel(const std::string& folder, const std::string& name, bool sweep, float seconds);
// A bench character below the folder: the ragdoll actor's model and ragdoll and anims
// animations ("anim0.anm" ...; a name list overrides).
bool WriteBenchCharacter(const std::string& folder, const std::vector<std::string>& anims, bool ragdoll);

// The sample tree's scenery below the level folder's Objects folder and the Models folder
// (host paths): a corn field of five atomics ("corn1": its stalks take the corn model),
// the corn model, a post layout with its
// three-part model, a corona and a smoker carrier, the fan and its sweep, the sign with
// three frames, alarm a0, and the security camera with its sweep.
bool WriteSceneryModels(const std::string& levelFolder, const std::string& modelsFolder);

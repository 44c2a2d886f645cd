// The sample tree's ghost soldiers: the officer's and the soldiers' model folders, and on
// the swamp level (level 0) a patrolling group of three on a closed path, a herd of three
// and a single ghost standing at their placements, all a short walk east of the player's
// starts, and the herd the mansion challenge brings.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// The standing herd and the single ghost, facing west toward the starts (which lie along
// x = -14, z from -15 to 15): a little more than 100.0 away, so they stand still until the
// player walks toward them.
constexpr RwV3d SAMPLE_GHOST_HERD = {100.0f, 1.5f, 0.0f};
constexpr RwV3d SAMPLE_GHOST_SINGLE = {100.0f, 1.5f, -12.0f};
constexpr float SAMPLE_GHOST_HEADING = 270.0f;
// The patrol: a closed loop of 12 points round this centre.
constexpr RwV3d SAMPLE_GHOST_PATROL_CENTRE = {104.0f, 1.5f, 24.0f};
constexpr float SAMPLE_GHOST_PATROL_RADIUS = 6.0f;
constexpr int SAMPLE_GHOST_PATROL_POINTS = 12;
// The mansion challenge's herd, beside the mansion's door.
constexpr RwV3d SAMPLE_GHOST_MANSION_HERD = {-8.0f, 1.5f, 20.0f};

// Writes "ConfederateOfficer" and "ConfederateSoldier" (base.dff with the tagged parts
// "head", "attack01", "eyel" and "eyer", walk.anm, anim1.anm to anim9.anm, Ragdoll.rws)
// below modelsFolder, and "Objects\Ghosts\patrol.spl", "herd0.dff", "single0.dff" and
// "Objects\Mansion\Ghosts\herd1.dff" below level0Folder. False when a file was not written.
bool WriteGhostSampleData(const std::string& modelsFolder, const std::string& level0Folder);

// The first level's gun rides on the sheriff's jeep and the steps between them: the jeep's
// two starts and ride tracks, the player's starts of the save points from the first ride
// to the second one, the barn door with its key, and where the winch lies.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// The jeep's start before the first ride (car start 3), facing north; the first ride's
// track (Objects/Cars/Spline3.spl) begins beside it.
constexpr RwV3d SAMPLE_RIDE_JEEP_START = {-8.0f, 1.0f, 10.0f};
constexpr float SAMPLE_RIDE_JEEP_HEADING = 0.0f;
// The first ride's track: two units a point, north, east and on east a little north; the
// ride ends where its point twenty ahead is the last one, about eight seconds on and
// before the ground rises.
constexpr int SAMPLE_FIRST_RIDE_POINTS = 39;

// The jeep's start after the first ride (car start 4): south of the player's starts,
// facing south, where the second ride's track (Objects/Cars/Spline4.spl) runs on.
constexpr RwV3d SAMPLE_SECOND_RIDE_JEEP_START = {-6.0f, 1.0f, -12.0f};
constexpr float SAMPLE_SECOND_RIDE_JEEP_HEADING = 180.0f;
// The second ride drives its track downwards from the point beside the jeep until its
// point twenty behind would pass point 73; the points are one unit apart.
constexpr int SAMPLE_SECOND_RIDE_POINTS = 120;
constexpr int SAMPLE_SECOND_RIDE_JEEP_POINT = 108;

// The player's starts of save points 5 to 8 (Objects/Spawns/Start<N>.dff). The gunner's
// (5) stands beside the jeep at its first start.
constexpr RwV3d SAMPLE_GUNNER_START = {-6.0f, 1.0f, 9.0f};
// After the first ride (6): facing south, the barn's key two steps ahead and the barn door
// past it.
constexpr RwV3d SAMPLE_BARN_START = {-24.0f, 1.0f, -2.0f};
constexpr float SAMPLE_BARN_HEADING = 180.0f;
constexpr RwV3d SAMPLE_BARN_KEY = {-24.0f, 0.5f, -4.0f};
constexpr RwV3d SAMPLE_BARN_DOOR = {-24.0f, 1.5f, -8.0f};
// After the barn (7): facing the winch (the level's pickup at (-14, -14)) three steps
// north of it.
constexpr RwV3d SAMPLE_WINCH_START = {-14.0f, 1.0f, -11.0f};
constexpr float SAMPLE_WINCH_HEADING = 180.0f;
// The second ride (8): beside the jeep at its second start.
constexpr RwV3d SAMPLE_SECOND_RIDE_START = {-9.0f, 1.0f, -12.0f};
constexpr float SAMPLE_SECOND_RIDE_HEADING = 180.0f;

// Writes the starts, the tracks, the barn door and its key below the first level's folder
// (a host path). False when a file cannot be written.
bool WriteRideChapters(const std::string& level1Folder);

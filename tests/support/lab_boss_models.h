// The laboratory boss's files for the creature tests and the sample-data tree, built with
// the engine's writers: below a models folder, dna\ holds the boss ("base.dff" with its
// eleven animations and "ragdoll.rws"), its walking path "spline.spl" (41 points along +x,
// climbing between points 30 and 37), the four tubes with their animations, the elevator
// switch "bullseye.dff", "HydralicElevator.dff", the two ramp triggers and the three
// trigger arms, and Heads\dnahead.dff with its ".dma". The engine must be started with the
// plugins the talking characters' writers need.
#pragma once

#include <string>

#include "engine/core/rw_math.h"

// Where the writers put the arms (world positions) and the elevator.
constexpr RwV3d kLabArmPositions[3] = {{4.0f, 0.0f, 6.0f}, {8.0f, 0.0f, 6.0f}, {5.5f, 0.0f, 6.0f}};
constexpr RwV3d kLabElevatorPosition = {30.0f, 0.0f, 0.0f};
constexpr RwV3d kLabSwitchPosition = {12.0f, 1.5f, 8.0f};
// The path: point i at (i, 0, 0), rising by one unit a point from point 30 to 37.
constexpr int kLabPathPoints = 41;

bool WriteLabBossModels(const std::string& modelsFolder);
// Short tones below a sounds folder: events\dnataunt.smx, dnagroan.smx, dnadef.smx,
// dnaevents\dna0-7.wav, typing.wav, footsteps.wav.
bool WriteLabBossSounds(const std::string& soundsFolder);

// The sample tree's guards and deputies: their model folders, talking heads, placements,
// the plant's lift, their voices, chat lines and shots.
#pragma once

#include <functional>
#include <string>

#include "engine/core/rw_math.h"

// The deputy on the swamp level ("Objects\Deputies\deputy0.dff"), at the edge of the town
// near the player's first start, and the one of the jail ("Objects\Jail\Deputies\jail0.dff").
// The heights are above the ground below (the loader drops each onto it).
constexpr RwV3d SAMPLE_DEPUTY_AT = {-6.0f, 1.5f, 4.0f};
constexpr float SAMPLE_DEPUTY_HEADING = 90.0f;
constexpr RwV3d SAMPLE_JAIL_DEPUTY_AT = {10.0f, 1.5f, -8.0f};

// The deputy at the trailer on the first level, beside the trailer's talking characters
// ("Level1\Objects\Trailer\Deputies\trailer0.dff"), placed above the ground that the
// tree's height function gives.
constexpr RwV3d SAMPLE_TRAILER_DEPUTY_AT = {6.0f, 0.0f, 2.0f};
constexpr float SAMPLE_TRAILER_DEPUTY_HEADING = 270.0f;

// The plant level's guards ("Level3\Objects\Guards\"), one placement per role keyword, in
// scan order: alarm, chat, chatspawn0, control, guard (a plain attacker), informant, m16,
// nuke (a sentry), spawnele (a lift guard, also named "elevator"). Beside the lift guard
// they stand in a row across the yard's north, SAMPLE_GUARD_SPACING apart from
// SAMPLE_GUARD_ROW_X at SAMPLE_GUARD_ROW_Z, facing south toward the player's start 70
// away (beyond their sight and the sentry's range); the control room's guard stands 4
// behind its post. The lift guard stands on the lift ("Objects\Elevators\lift.dff", its
// one floor on the ground) in the yard's middle.
constexpr int SAMPLE_GUARD_PLACEMENTS = 9;
constexpr float SAMPLE_GUARD_ROW_X = -20.0f;
constexpr float SAMPLE_GUARD_ROW_Z = 50.0f;
constexpr float SAMPLE_GUARD_SPACING = 5.0f;
constexpr float SAMPLE_GUARD_HEIGHT = 1.5f;
constexpr float SAMPLE_GUARD_HEADING = 180.0f;
inline constexpr const char* SAMPLE_GUARD_FILES[SAMPLE_GUARD_PLACEMENTS] = {
    "alarm0.dff",     "chat0.dff",     "chatspawn0.dff", "control0.dff",          "guard0.dff",
    "informant0.dff", "m16guard0.dff", "nuke0.dff",      "spawnele0_elevator.dff"};
// The place of the row's n-th guard (n below SAMPLE_GUARD_PLACEMENTS - 1).
constexpr RwV3d SampleGuardAt(int n) {
    return {SAMPLE_GUARD_ROW_X + SAMPLE_GUARD_SPACING * static_cast<float>(n), SAMPLE_GUARD_HEIGHT, SAMPLE_GUARD_ROW_Z};
}

// The plant's guards on the first level ("Level1\Objects\NukePlant\Guards\plant0.dff" to
// "plant2.dff"), loaded from the story's plant set-up: the lighter set keeps the second.
constexpr int SAMPLE_PLANT_GUARDS = 3;
constexpr RwV3d SAMPLE_PLANT_GUARD_AT = {60.0f, 1.5f, 60.0f};

// Writes below the models folder GuardPistol, GuardM16 and DeputyPistol (each "base.dff"
// with "head", "gun" and "GunPoint", the ten animations and "Ragdoll.rws") and the talking
// heads Heads\Guard0..3 and Heads\Deputy0..3; below the levels folder the placements above
// and the lift (the first level's on the ground that `height` gives); below the sounds folder "guards\chat0.wav" to
// "chat13.wav", the guards' five calls, the deputies' voice set and the guards' shot ("weapons\weapon6\shoot.wav").
// False when a file cannot be written.
bool WriteGuardSampleData(const std::string& modelsFolder, const std::string& levelsFolder,
                          const std::string& soundsFolder, const std::function<float(float, float)>& height);

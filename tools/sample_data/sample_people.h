// The sample tree's armed farm family and townspeople: their model folders, talking heads,
// placements, paths, voices and the shots of their weapons.
#pragma once

#include <functional>
#include <string>

#include "engine/core/rw_math.h"

// The farm family's two groups on the first level ("Objects\Grubwells\group0.dff" and
// "group1.dff"; each file makes a fat leader and two slim men behind him), in the open in
// the level's south-west corner, facing the middle of the level. They stand more than 105
// from the first start and more than 100 from its camera, so the opening conversation
// plays without them (they stay out of the world); from the starts of the later save points
// near the middle (3 to 9) they lie about 100 away, a walk of some 70 units to the rifle's
// reach. They stand more than 45 from the track the cars drive, beyond the rifle's reach of
// 35. The heights are those of the ground below (the loader drops each man onto it); y here
// is 0.
constexpr RwV3d SAMPLE_GRUBWELL_GROUP0 = {-84.0f, 0.0f, -72.0f};
constexpr float SAMPLE_GRUBWELL_GROUP0_HEADING = 49.0f;
constexpr RwV3d SAMPLE_GRUBWELL_GROUP1 = {-70.0f, 0.0f, -86.0f};
constexpr float SAMPLE_GRUBWELL_GROUP1_HEADING = 39.0f;
// The path file beside them ("Objects\Grubwells\throughhouse.spl"): an open spline of this
// many points.
constexpr int SAMPLE_GRUBWELL_PATH_POINTS = 5;

// The townspeople on the swamp level, in the town on the bank near the player's starts:
// three standing ("Objects\Townsfolk\stand0.dff" to "stand2.dff", in this order) and two
// walking the closed loop "Objects\Townsfolk\main.spl" of 20 points about the loop centre.
constexpr RwV3d SAMPLE_TOWNSFOLK_STANDING[3] = {{4.0f, 1.5f, -4.0f}, {-2.0f, 1.5f, -10.0f}, {8.0f, 1.5f, 4.0f}};
constexpr float SAMPLE_TOWNSFOLK_HEADINGS[3] = {270.0f, 0.0f, 180.0f};
constexpr RwV3d SAMPLE_TOWNSFOLK_LOOP_CENTRE = {2.0f, 1.0f, -26.0f};
constexpr float SAMPLE_TOWNSFOLK_LOOP_RADIUS = 8.0f;
constexpr int SAMPLE_TOWNSFOLK_LOOP_POINTS = 20;

// The weapon table's rows the two carry: the townspeople's (and guards') pistol and the
// farm family's rifle.
constexpr int SAMPLE_TOWNSFOLK_WEAPON_ROW = 23;
constexpr int SAMPLE_GRUBWELL_WEAPON_ROW = 30;

// Writes below the models folder GrubwellFat, GrubwellSlim, Man0..3 and Woman0..3 (each
// "base.dff", its animations and "Ragdoll.rws") and Heads\Man0..3 and Heads\Woman0..3 (with
// their mouth animations); below the levels folder the placements and paths above (the
// first level's on the ground that `height` gives); below the sounds folder the voice sets
// "grubwellf", "grubwells", "townfolkm" and "townfolkf" and the shots and reloads of
// "weapons\weapon2" and "weapons\weapon3". False when a file cannot be written.
bool WritePeopleSampleData(const std::string& modelsFolder, const std::string& levelsFolder,
                           const std::string& soundsFolder, const std::function<float(float, float)>& height);

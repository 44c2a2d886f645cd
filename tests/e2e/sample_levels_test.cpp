// The plant and the laboratory of the sample tree played by the game: a loaded game at the
// save point that starts on each of them loads the level without errors, with the
// characters the level's loaders create there, and the player lands on the level's ground
// at the start point and stays there, unseen by the level's guards.
#include <cmath>
#include <string>

#include "e2e/sample_game.h"
#include "game/creatures/creature.h"
#include "game/creatures/guard.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/play/gamemode_input.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "tools/sample_data/sample_guards.h"
#include "tools/sample_data/sample_level_people.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_story_levels.h"

namespace {

struct LevelCase {
    int32_t level;
    int32_t savePoint;
    RwV3d start;
    // The guards and the bench's animation testers the level's loaders create.
    int guards;
    int testers;
};

const LevelCase kLevels[] = {
    {SAMPLE_PLANT_LEVEL, SAMPLE_PLANT_SAVE_POINT, SAMPLE_PLANT_START, SAMPLE_GUARD_PLACEMENTS, 0},
    {SAMPLE_LAB_LEVEL, SAMPLE_LAB_SAVE_POINT, SAMPLE_LAB_START, SampleLevelGuardCount(SAMPLE_LAB_LEVEL), 0},
    // Levels 2 and 4 have no save point of their own: a new game's profile.
    {SAMPLE_BENCH_LEVEL, 0, SAMPLE_BENCH_START, 0, SAMPLE_ANIMTESTERS},
    {SAMPLE_LEVEL4_LEVEL, 0, SAMPLE_LEVEL4_START, 0, 0},
    {SAMPLE_CAMPLANT_LEVEL, SAMPLE_CAMPLANT_SAVE_POINT, SAMPLE_CAMPLANT_START,
     SampleLevelGuardCount(SAMPLE_CAMPLANT_LEVEL), 0},
    {SAMPLE_RESCUE_LEVEL, SAMPLE_RESCUE_SAVE_POINT, SAMPLE_RESCUE_START, SampleLevelGuardCount(SAMPLE_RESCUE_LEVEL), 0},
    {SAMPLE_LEVEL8_LEVEL, SAMPLE_LEVEL8_SAVE_POINT, SAMPLE_LEVEL8_START, SampleLevelGuardCount(SAMPLE_LEVEL8_LEVEL), 0},
};

// The frames the laboratory's opening one may take (three
// steps of 2 s), with margin.
constexpr int kOpeningFrames = 420;
// The frames a fall from the start point to the flat ground takes, with margin.
constexpr int kSettleFrames = 60;
// How far the player's centre may stand above the ground (the start is 1 above it) and
// from the start point across the ground.
constexpr float kStandHeight = 2.0f;
constexpr float kDrift = 1.0f;
// How far a car's frame may stand from its start point across the ground: the car is set
// down with its body's centre a little ahead of the point.
constexpr float kCarPlacement = 2.0f;

class SampleLevelsGame : public SampleGame {
protected:
    // The number of log lines at or after `from` that hold the text.
    int CountLines(const std::string& text, int from) const {
        int n = 0;
        for (int at = FindLine(text, from); at >= 0; at = FindLine(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SampleLevelsGame, EachLevelLoadsAndThePlayerStandsOnItsGround) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const int from = static_cast<int>(Log().size());
        ASSERT_NO_FATAL_FAILURE(StartOrFail(c.level, c.savePoint));
        EXPECT_EQ(g_Profile.savePoint, c.savePoint);
        const int loaded = FindLine("Loaded Level", from);
        ASSERT_GE(loaded, 0) << Errors();
        EXPECT_NE(Log()[loaded].find("Level" + std::to_string(c.level)), std::string::npos) << Log()[loaded];
        EXPECT_LT(FindLine("Could not load world", from), 0);
        EXPECT_GE(FindLine("Starting Game", from), 0);
        // The vehicles' loader finds every file it asks for (the rescue level's jeep).
        EXPECT_LT(FindLine("Could not load Anim", from), 0) << Log()[FindLine("Could not load Anim", from)];
        // The level's own characters: its guards and the bench's testers, each with its model.
        EXPECT_EQ(CountLines("GUARD Created", from), c.guards);
        EXPECT_EQ(g_Guards.count, c.guards);
        EXPECT_EQ(CountLines("Created Anim tester", from), c.testers);
        // The laboratory opens on its entry sequence, which holds the player out of the
        // world until it ends.
        for (int frame = 0; frame < kOpeningFrames && mode->currentSequence != SEQUENCE_NONE; ++frame)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->currentSequence, SEQUENCE_NONE);
        ASSERT_TRUE(Step(kSettleFrames)) << Errors();
        EXPECT_EQ(mode->currentSequence, SEQUENCE_NONE);
        EXPECT_EQ(Errors(), "");
        const RwV3d at = RwFrameGetMatrix(mode->player->frame)->pos;
        // On the ground under the start: not fallen through it, not hanging above it.
        EXPECT_GE(at.y, 0.0f);
        EXPECT_LE(at.y, kStandHeight);
        EXPECT_LE(std::hypot(at.x - c.start.x, at.z - c.start.z), kDrift);
        EXPECT_TRUE(mode->player->onGround);
        // The guards stand out of the start's sight: beyond their sight or behind a wall (on
        // level 8 every guard is a sentry that turns toward a player well beyond it).
        for (int32_t i = 0; i < g_Guards.count; ++i) {
            const auto* guard = static_cast<const GUARD*>(g_Guards.data[i]);
            EXPECT_TRUE(!guard->canSee || guard->targetDistance >= GUARD_SIGHT_RANGE)
                << "guard " << i << " at " << guard->targetDistance;
        }
        Stop();
    }
}

// The rescue level's one vehicle: the jeep at its car start point, in the vehicle slot the
// level's set-up shows, the player beside it on foot.
TEST_F(SampleLevelsGame, TheRescueJeepWaitsAtItsStartPoint) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(SAMPLE_RESCUE_LEVEL, SAMPLE_RESCUE_SAVE_POINT));
    ASSERT_TRUE(Step(kSettleFrames)) << Errors();
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(mode->vehicleCount, 1);
    EXPECT_EQ(mode->vehicleIndex, 0);
    ASSERT_NE(mode->vehicles[0], nullptr);
    EXPECT_EQ(mode->Controlled(), static_cast<OBJECT*>(mode->player));
    const RwV3d jeep = RwFrameGetMatrix(mode->vehicles[0]->frame)->pos;
    EXPECT_LE(std::hypot(jeep.x - SAMPLE_RESCUE_JEEP.x, jeep.z - SAMPLE_RESCUE_JEEP.z), kCarPlacement);
    EXPECT_GE(jeep.y, 0.0f);
    EXPECT_LE(jeep.y, kStandHeight);
    Stop();
}

}  // namespace

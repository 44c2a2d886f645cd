// The level's flora, ladders and story doors at work in the game started on the sample tree:
// trees and rocks stand around the player with their colliders on the nearest of them, both
// ladders of the first level can be climbed, and opening the mansion door ends its storm.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "app/input/input_event.h"
#include "engine/world/rw_light.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/level/ambient_manager.h"
#include "game/level/props/door.h"
#include "game/level/props/flora.h"
#include "game/level/props/ladder.h"
#include "game/play/action_ids.h"
#include "game/play/gamemode_input.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_volume.h"
#include "platform/win32/win32.h"
#include "support/prop_models.h"
#include "tools/sample_data/sample_level_props.h"

namespace {

// The mansion's key in the game mode's key table.
constexpr int32_t MANSION_KEY = 2;
// The jail's key, which the cell door "cellb" waits for.
constexpr int32_t JAIL_KEY = 4;
constexpr int32_t MANSION_SAVE_POINT = 13;

class LevelPropsGame : public SampleGame {
protected:
    // Starts the game and draws its first frames, until the start's input flush is over
    // (until then every frame puts the player back on his start).
    void StartAndSettle(int32_t level, int32_t savePoint) {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(level, savePoint));
        for (int frame = 0; frame < 30 && mode->flushInputRequest; ++frame)
            ASSERT_TRUE(Step(1, true)) << Errors();
        ASSERT_FALSE(mode->flushInputRequest);
    }
    // Puts the player on foot at the point.
    void PlacePlayer(const RwV3d& at) {
        ASSERT_NE(mode->player, nullptr);
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.right = {0.0f, 0.0f, -1.0f};
        m.at = {1.0f, 0.0f, 0.0f};
        m.pos = at;
        mode->player->SetTransform(&m);
    }
    RwV3d PlayerPosition() const { return RwFrameGetMatrix(mode->player->frame)->pos; }
    // Replaces the first level's map width line and starts the game: the flora must be
    // refused with a logged error and the game still play.
    void StartWithMapWidth(const char* line) {
        const std::string path = DataPath("Data/Levels/Level1/Level.dat");
        std::string dat;
        {
            std::ifstream in(path, std::ios::binary);
            dat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t at = dat.find("MapWidthX=");
        ASSERT_NE(at, std::string::npos);
        dat.replace(at, dat.find('\n', at) - at, line);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << dat;
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
        EXPECT_EQ(mode->scene->flora, nullptr);
        EXPECT_TRUE(LogHas("ERROR::FLORA:Create: map of")) << Errors();
        EXPECT_TRUE(Step(5, true)) << Errors();
    }
    static bool SamePlace(const RwpV3d& a, const RwV3d& b) {
        return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
    }
};

TEST_F(LevelPropsGame, FloraStandsOnTheFirstLevelAndItsCollidersLeaveTheOrigin) {
    ASSERT_NO_FATAL_FAILURE(StartAndSettle(1, 0));
    FLORA* flora = mode->scene->flora;
    ASSERT_NE(flora, nullptr) << Errors();
    ASSERT_TRUE(mode->scene->foliageOn);
    ASSERT_TRUE(Step(2, true)) << Errors();
    // The frame filled the pool around the camera: trees and rocks stand on the level.
    int used = 0;
    for (int i = 0; i < flora->instances.count; ++i)
        used += flora->instances.data[i]->model >= 0 ? 1 : 0;
    EXPECT_GT(used, 0);
    // The two colliders stand on the two nearest instances, not on their first places.
    for (int j = 0; j < FLORA_COLLIDERS; ++j) {
        ASSERT_GE(flora->drawOrder[j], 0);
        ASSERT_NE(flora->colliders[j], nullptr);
        const RwV3d nearest = flora->instances.data[flora->drawOrder[j]]->matrix.pos;
        EXPECT_TRUE(SamePlace(flora->colliders[j]->transform.pos, nearest)) << "collider " << j;
    }

    // Neither stands where the colliders were made, at the origin and 5 units along x (no
    // flora grows on the map's bare half, x >= 0): nothing invisible holds the player there.
    for (int j = 0; j < FLORA_COLLIDERS; ++j) {
        const RwpV3d& at = flora->colliders[j]->transform.pos;
        EXPECT_LT(at.x, 0.0f) << "collider " << j << " at " << at.x << ", " << at.z;
    }
}

TEST_F(LevelPropsGame, BothLaddersOfTheFirstLevelCanBeClimbed) {
    ASSERT_NO_FATAL_FAILURE(StartAndSettle(1, 0));
    ASSERT_EQ(g_Ladders.count, 2) << Errors();
    const float y = PlayerPosition().y;
    // In front of each ladder the flag is set, whichever of the two the frame updates
    // last; away from both it is cleared again.
    const RwV3d first = {0.0f, y, 19.0f};
    const RwV3d second = {SAMPLE_SECOND_LADDER.x, y, SAMPLE_SECOND_LADDER.z - 1.0f};
    const RwV3d away = {-10.0f, y, 10.0f};
    const struct {
        RwV3d at;
        uint32_t onLadder;
    } steps[] = {{first, 1}, {away, 0}, {second, 1}, {away, 0}, {first, 1}};
    for (const auto& step : steps) {
        ASSERT_NO_FATAL_FAILURE(PlacePlayer(step.at));
        ASSERT_TRUE(Step(1)) << Errors();
        EXPECT_EQ(mode->player->onLadder, step.onLadder) << "at " << step.at.x << ", " << step.at.z;
    }
}

TEST_F(LevelPropsGame, OpeningTheMansionDoorEndsTheStormAndGivesTheSavePointBack) {
    ASSERT_NO_FATAL_FAILURE(StartAndSettle(0, 12));
    ASSERT_NE(g_MansionDoor, nullptr) << Errors();
    // The mansion's event: the storm builds, the hydrants turn red, the door waits for its
    // key and the story stands at the mansion's save point.
    mode->OnHitEvent(104);
    ASSERT_TRUE(Step(2)) << Errors();
    ASSERT_TRUE(mode->scene->weatherOn);
    EXPECT_EQ(g_Profile.savePoint, MANSION_SAVE_POINT);
    HydrantSprayEffect* spray = HydrantSprayInIndex();
    ASSERT_NE(spray, nullptr);
    EXPECT_EQ(spray->targetColour.red, 192);

    // The key found and the player at the door: it opens.
    mode->keys.entries[MANSION_KEY].found = 1;
    ASSERT_NO_FATAL_FAILURE(
        PlacePlayer({SAMPLE_MANSION_DOOR.x - 2.0f, PlayerPosition().y, SAMPLE_MANSION_DOOR.z - 1.0f}));
    ASSERT_TRUE(Step(10)) << Errors();
    ASSERT_TRUE(g_MansionDoor->isOpen);
    EXPECT_EQ(g_Profile.mansionVisited, 1);
    EXPECT_EQ(g_Profile.savePoint, 12) << "back to where the story left for the mansion";
    EXPECT_TRUE(mode->scene->fadingOut != 0.0f);
    EXPECT_LE(mode->scene->weather.timer, 15.0f);
    EXPECT_GT(mode->scene->weather.timer, 14.0f);
    EXPECT_EQ(spray->targetColour.red, 220);
    EXPECT_EQ(spray->targetColour.blue, 230);
    // The saved profile says so too.
    PlayerProfile saved{};
    ASSERT_TRUE(ReadProfile(&saved, (std::string(g_Profile.name) + ".pqd").c_str()));
    EXPECT_EQ(saved.savePoint, 12);
    EXPECT_EQ(saved.mansionVisited, 1);
    // The storm fades out and ends.
    ASSERT_TRUE(Step(15 * 60 + 30)) << Errors();
    EXPECT_FALSE(mode->scene->weatherOn);
}

TEST_F(LevelPropsGame, TheCellDoorSetsTheGameModesJailFlag) {
    // A jail cell door beside the first level's start.
    ASSERT_TRUE(
        WriteZoneModel(DataPath("Data/Levels/Level1/Objects/Doors/cellb.dff"), {6, 1.5f, -10}, {1.0f, 1.5f, 0.1f}));
    ASSERT_NO_FATAL_FAILURE(StartAndSettle(1, 0));
    mode->jailFlag = 0;
    mode->keys.entries[JAIL_KEY].found = 1;
    ASSERT_NO_FATAL_FAILURE(PlacePlayer({4.0f, PlayerPosition().y, -11.0f}));
    ASSERT_TRUE(Step(10)) << Errors();
    EXPECT_EQ(mode->jailFlag, 1);
    EXPECT_EQ(g_Profile.savePoint, 12);
}

// The developer's day-clock actions (with the developer screens on) move the ambient light
// manager's clock by the frame time and recolour the world's ambient light.
TEST_F(LevelPropsGame, TheDayClockActionsRecolourTheAmbientLight) {
    WritePrivateProfileStringA("Debug", "DeveloperMenus", "1", g_IniPath);
    // Past the opening, whose conversation holds every action.
    ASSERT_NO_FATAL_FAILURE(StartAndSettle(1, 6));
    ASSERT_EQ(mode->currentSequence, SEQUENCE_NONE);
    ASSERT_NE(g_AmbientManager, nullptr);
    ASSERT_NE(g_AmbientManager->worldAmbient, nullptr);
    g_AmbientManager->intensity = 0.5f;
    KeymapResult down{ACTION_DAY_CLOCK_DOWN, 1.0f, 1.0f};
    mode->OnAction(&down, INPUT_STATE_DOWN, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->intensity, 0.5f - mode->lastDelta);
    // At 0 the sun's light is black; the clock forward gives it its colour again.
    g_AmbientManager->intensity = 0.0f;
    mode->OnAction(&down, INPUT_STATE_DOWN, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(g_AmbientManager->worldAmbient->color.red, 0.0f);
    KeymapResult up{ACTION_DAY_CLOCK_UP, 1.0f, 1.0f};
    for (int i = 0; i < 60; ++i)
        mode->OnAction(&up, INPUT_STATE_DOWN, 1.0f, 1.0f);
    EXPECT_GT(g_AmbientManager->worldAmbient->color.red, 0.5f);
}

// A map whose size is garbled, or whose cells would pass the grid's limit, is refused with a
// logged error; the game starts without flora.
TEST_F(LevelPropsGame, AGarbledFloraMapIsRefusedAndTheGameStillStarts) {
    ASSERT_NO_FATAL_FAILURE(StartWithMapWidth("MapWidthX=lots"));
}

TEST_F(LevelPropsGame, AFloraMapPastTheGridsLimitIsRefusedAndTheGameStillStarts) {
    ASSERT_NO_FATAL_FAILURE(StartWithMapWidth("MapWidthX=99999999"));
}

}  // namespace

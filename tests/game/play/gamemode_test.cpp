// The game mode's level load and tear-down: the load's order, the vehicles and start of
// each level, the profile's settings, the failures and what the tear-down gives back.
#include "game/play/gamemode.h"

#include "app/manager.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/play/gamemode_fixture.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"

namespace {

// A car that counts the tuning files it writes.
class SavingCar : public CAR {
public:
    using CAR::CAR;
    int32_t SaveDats() override {
        ++saves;
        return 1;
    }
    int saves = 0;
};

}  // namespace

TEST_F(GameModeTest, LoadsEachLevelOnFootWithItsVehiclesAndTheProfilesSettings) {
    for (int level : {0, 1, 7})
        WriteLevel(level);
    struct Case {
        int32_t nextLevel, savePoint, returned, blood, kills, startVehicle;
        int32_t level, vehicles;
        float bloodAmount;
        int32_t nextLife;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 0, 0, 0, 3, 0.5f, 50},     {1, 0, 0, 2, 120, 0, 1, 2, 1.0f, 150},
        {1, 20, 0, 0, 150, 1, 1, 3, 0.0f, 200}, {7, 0, 0, 2, 0, 0, 7, 1, 1.0f, 50},
        {1, 9, 1, 2, 0, 0, 0, 3, 1.0f, 50},   // back in town: level 0 whatever was chosen
        {0, 5, 0, 2, 0, 12, 0, 3, 1.0f, 50},  // a start vehicle past the slots is none
        {1, 40, 0, 2, 0, 0, 1, 3, 1.0f, 50},  // a save point past the last is the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.nextLevel) + " save point " + std::to_string(c.savePoint));
        ResetProfile(&g_Profile);
        g_NextLevel = c.nextLevel;
        g_LevelIndex = 4;  // the level played before: the sounds follow the new one
        g_Profile.savePoint = c.savePoint;
        ProfileReturnedToTown() = c.returned;
        ProfileBlood() = c.blood;
        g_Profile.mutantsKilled = c.kills;
        g_StartVehicle = c.startVehicle;
        g_DetailLevel = 0;
        log_.Clear();
        GAMEMODE mode(&manager_, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
        ASSERT_EQ(mode.OnActivate(), 1) << Errors();
        EXPECT_EQ(g_LevelIndex, c.level);
        EXPECT_EQ(mode.vehicleCount, c.vehicles);
        ASSERT_NE(mode.player, nullptr);
        // The mission start seats the player in the town's truck at save point 9 and in the
        // Jeep at save point 20; every other start is on foot.
        const bool seated = (c.level == 0 && g_Profile.savePoint == 9) || (c.level == 1 && g_Profile.savePoint == 20);
        EXPECT_EQ(mode.Controlled() == mode.player, !seated);
        EXPECT_FLOAT_EQ(gBloodAmount, c.bloodAmount);
        EXPECT_EQ(mode.nextLifeAt, c.nextLife);
        EXPECT_EQ(mode.townVoicesLoaded, c.level <= 1 ? 1 : 0);
        EXPECT_EQ(g_DetailLevel, 2);
        EXPECT_LE(g_Profile.savePoint, SAVE_POINT_LAST);
        int at = 0;
        for (const char* line :
             {"Starting Game Load", "Setting Display", "Loading Level", "Creating Cars", "Prepping Camera",
              "Loading Graphics", "Load Menus", "Prep Mission", "Starting Game"}) {
            at = FindLine(line, at);
            EXPECT_GE(at, 0) << line;
            if (at < 0) break;
            ++at;
        }
        EXPECT_EQ(mode.Deactivate(), 1);
        EXPECT_EQ(mode.scene, nullptr);
        EXPECT_EQ(g_DetailLevel, 0) << "the player's detail level comes back at exit";
        EXPECT_GE(FindLine("GameMode Destroyed"), 0);
    }
}

TEST_F(GameModeTest, ASavePointOutOfRangeIsClampedAndLogged) {
    WriteLevel(1);
    g_NextLevel = 1;
    g_Profile.savePoint = -3;
    GAMEMODE mode(&manager_, 0, InteractionMode::FLAG_ACTIVE);
    ASSERT_EQ(mode.OnActivate(), 1) << Errors();
    EXPECT_EQ(g_Profile.savePoint, 0);
    EXPECT_GE(FindLine("save point -3 out of range"), 0);
    mode.Deactivate();
}

TEST_F(GameModeTest, AMissingLevelFailsWithTheWorldErrorAndLeavesNothingBehind) {
    g_NextLevel = 5;  // no folder
    g_DetailLevel = 1;
    g_ErrorCount = 0;
    const int32_t objectsBefore = g_ObjectList.count;
    GAMEMODE mode(&manager_, 0, InteractionMode::FLAG_ACTIVE);
    EXPECT_EQ(mode.OnActivate(), 0);
    EXPECT_GE(FindLine("ERROR::GAMEMODE:OnActivate: Could not load world"), 0);
    EXPECT_EQ(g_ErrorCount, 1) << Errors();
    EXPECT_EQ(mode.scene, nullptr) << "the failed load tears itself down";
    EXPECT_EQ(mode.player, nullptr);
    EXPECT_EQ(g_ObjectList.count, objectsBefore);
    EXPECT_EQ(g_DetailLevel, 1);
    EXPECT_EQ(mode.Deactivate(), 1) << "a second tear-down finds nothing to do";
    EXPECT_EQ(g_DetailLevel, 1);
}

TEST_F(GameModeTest, OnlyCarsThatFinishedTheirCreateSaveTheirTuning) {
    SavingCar failed(nullptr);
    SavingCar made(nullptr);
    failed.kind = made.kind = OBJECT_KIND_CAR;
    GAMEMODE mode(&manager_, 0, InteractionMode::FLAG_ACTIVE);
    mode.vehicles[0] = &failed;
    mode.vehicles[1] = &made;
    mode.vehicleCreated[1] = 1;
    mode.Deactivate();
    EXPECT_EQ(failed.saves, 0);
    EXPECT_EQ(made.saves, 1);
    EXPECT_EQ(mode.vehicles[1], nullptr);
}

TEST(GameModeHeading, HeadingsRunFromZeroBelowThreeSixty) {
    RwMatrix m = {};
    m.up = {0.0f, 1.0f, 0.0f};
    struct Case {
        RwV3d at;
        float heading;
    };
    for (const Case& c : {Case{{0, 0, 1}, 0.0f}, Case{{1, 0, 0}, 90.0f}, Case{{0, 0, -1}, 180.0f},
                          Case{{-1, 0, 0}, 270.0f}, Case{{0.5f, 0.70710678f, 0.5f}, 45.0f}}) {
        m.at = c.at;
        EXPECT_NEAR(GAMEMODE::HeadingDegrees(&m), c.heading, 0.01f);
    }
}

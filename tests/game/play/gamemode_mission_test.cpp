// The mission's start, restart and level change: the save-point set-up of the town and the
// farm, the restart's health and drink state, the level change's saves and its three-frame
// handshake, and what the game does with each panel's answer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/level/level_index.h"
#include "game/play/gamemode_fixture.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"

namespace {

// The panel calls of the game mode, "<id> on|off".
std::vector<std::string>& MissionPanelCalls() {
    // The list is static because RecordMissionPanel is a plain function with no fixture to write
    // to. It outlives each test, so SetUp empties it.
    static std::vector<std::string> list;
    return list;
}
// Keeps the calls in the order they come, so a test can tell "8 on" before "0 off" from the
// reverse. The panel pointer and the scene are ignored.
int RecordMissionPanel(InteractionMode*, int32_t id, int32_t on, SCENE*, int32_t) {
    MissionPanelCalls().push_back(std::to_string(id) + (on ? " on" : " off"));
    return 1;
}

constexpr int kModeFlags = InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT;

}  // namespace

// Adds to the game mode fixture what the mission tests share: the panel recorder, a load at a
// chosen save point and a look at the profile's save file.
class MissionTest : public GameModeTest {
protected:
    void SetUp() override {
        GameModeTest::SetUp();
        MissionPanelCalls().clear();
        g_PlayLink.showPanel = RecordMissionPanel;
    }
    // Loads the level at the save point; the mode is then ready to play.
    void Load(GAMEMODE& mode, int32_t level, int32_t savePoint) {
        // OnActivate takes no arguments, so the level and the save point have to be in these
        // globals before the call. A failed ASSERT leaves only this helper, and the calling test
        // goes on.
        g_NextLevel = level;
        g_Profile.savePoint = savePoint;
        ASSERT_EQ(mode.OnActivate(), 1) << Errors();
    }
    // The file is named after the profile, so this holds only while g_Profile.name is "tester". A
    // test that resets the profile has to write the name back first.
    bool Saved() const { return tree_.Exists("Save/tester.pqd"); }
    // The result of the removal is ignored, since having no file to remove is just as good.
    void ForgetSave() const { std::remove(tree_.Path("Save/tester.pqd").c_str()); }

    // Guards the global that a level load changes, so that one test's level does not carry over to
    // the next.
    ScopedValue<int32_t> levelIndex_{g_LevelIndex};
};

// Loads each level once and then calls StartGame again for every row of that level, comparing who
// is controlled, whether the player is shown and which vehicle is current.
TEST_F(MissionTest, SavePointsSeatThePlayerAsTheirTableSays) {
    WriteLevel(0);
    WriteLevel(1);
    struct Case {
        int32_t level, savePoint, truckMovedA;
        int32_t seatedSlot;  // -1 on foot
        bool playerShown;
        // On foot this stays at the 0 written before each call; a seated row expects the slot it
        // is seated in, such as 2 for the Jeep at save point 20.
        int32_t vehicleIndex;
    };
    // The two rows for save point 4 on level 1 differ only in the truck flag: with 0 the player
    // stays on foot, with 1 he sits hidden in slot 0.
    const Case cases[] = {
        {0, 5, 0, -1, true, 0},  {0, 9, 0, 0, true, 0},    // the truck, the player's body stays
        {0, 10, 0, 0, false, 0}, {0, 20, 0, 2, false, 2},  // the truck hides it; the Jeep
        {1, 1, 0, -1, true, 0},  {1, 3, 0, 0, false, 0},   //
        {1, 4, 0, -1, true, 0},  {1, 4, 1, 0, false, 0},   // only once the truck has moved
        {1, 20, 0, -1, true, 0}, {1, 6, 0, -1, true, 0},   // no Jeep before 20: on foot
    };
    for (int32_t level : {0, 1}) {
        // The flags written by the last level's rows must not decide the seating on this one.
        ResetProfile(&g_Profile);
        GAMEMODE mode(&manager_, 0, kModeFlags);
        Load(mode, level, 0);
        for (const Case& c : cases) {
            // The mode holds the vehicles of one level only, so the other level's rows are left
            // for their own pass.
            if (c.level != level) continue;
            SCOPED_TRACE("level " + std::to_string(level) + " save point " + std::to_string(c.savePoint));
            ProfileTruckMovedA() = c.truckMovedA;
            // Undoes the seating of the row before. Without this a row on foot would start with
            // the player still in a vehicle.
            mode.vehicleIndex = 0;
            mode.controlled = mode.player;
            // FindLine gives a negative number when no line matches, so the log is emptied for
            // each row; otherwise an older line could satisfy the check.
            log_.Clear();
            EXPECT_EQ(mode.StartGame(c.savePoint), 1);
            EXPECT_EQ(DM_Data.StartIndex, c.savePoint);
            EXPECT_EQ(g_Profile.savePoint, c.savePoint);
            EXPECT_GE(FindLine("DM_Data.StartIndex=" + std::to_string(c.savePoint)), 0);
            if (c.seatedSlot < 0)
                EXPECT_EQ(mode.Controlled(), mode.player);
            else
                EXPECT_EQ(mode.controlled, mode.vehicles[c.seatedSlot]);
            EXPECT_EQ(mode.player->visible != 0, c.playerShown);
            EXPECT_EQ(mode.vehicleIndex, c.vehicleIndex);
        }
        // A save point outside the mission sets nothing up and says so.
        mode.controlled = mode.player;
        log_.Clear();
        // StartGame answers 1 here too, so the log line is the only sign that the save point was
        // not known.
        EXPECT_EQ(mode.StartGame(40), 1);
        EXPECT_EQ(mode.Controlled(), mode.player);
        EXPECT_GE(FindLine("save point 40 is outside the mission"), 0);
        if (level == 0) {
            mode.StartGame(10);
            EXPECT_EQ(static_cast<CAR*>(mode.vehicles[1])->chasePlayer, 1u) << "the JeepB chases at 10";
        }
        // Each pass activates a mode of its own, so this one is shut down before it goes out of
        // scope and the next level loads.
        mode.Deactivate();
    }
}

// Starts the farm twice at save point 0, without and with the trailer visit, and tells by the
// moonshine whether the rest of the table was applied.
TEST_F(MissionTest, FarmStartWithoutTheTrailerVisitSkipsTheRestOfTheTable) {
    WriteLevel(1);
    g_PlayLink.zannaExists = [] { return int32_t{1}; };
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 1, 0);
    for (int32_t visit : {0, 1}) {
        SCOPED_TRACE(visit);
        ProfileTrailerVisit() = visit;
        // A value the table does not give: 7 left standing means that the rest was skipped, while
        // 2 means that it ran.
        g_Profile.moonshine = 7;
        mode.StartGame(0);
        EXPECT_EQ(g_Profile.moonshine, visit ? 2 : 7);
        EXPECT_EQ(mode.Controlled(), mode.player);
    }
    mode.Deactivate();
}

// Starts at the two save points that put the player on the jeep's gun, and checks the seat's
// place, the HUD flag and which way the jeep is sent along its track.
TEST_F(MissionTest, ALoadedRideSeatsThePlayerAsTheJeepsGunner) {
    WriteLevel(1);
    ResetProfile(&g_Profile);
    ScopedValue<int32_t> rideAlong{g_RideAlong};
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 1, 0);
    CAR* jeep = static_cast<CAR*>(mode.vehicles[1]);
    ASSERT_NE(jeep, nullptr);
    ASSERT_NE(mode.player->frame, nullptr);
    // The sample jeep has no gun mount: one turned a quarter about y, away from the start
    // points, so the seat's side offset shows.
    RwFrame* gun = RwFrameCreate();
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    // Replacing the matrix drops its old position as well, so the position is set after the turn.
    // With a quarter turn the mount's right vector lies along z, and the half-unit seat offset
    // shows in z rather than x.
    RwMatrixRotate(RwFrameGetMatrix(gun), &up, 90.0f, rwCOMBINEREPLACE);
    RwFrameGetMatrix(gun)->pos = {30.0f, 4.0f, -20.0f};
    // The frame does not notice a write through its matrix pointer. Marking it dirty makes
    // RwFrameGetLTM work out the world matrix again.
    RwFrameMarkDirty(gun);
    jeep->gunAttach = gun;
    struct Case {
        int32_t savePoint;
        // A pointer to member lets one loop body check either flag: save point 5 sets toTrackEnd,
        // save point 8 sets toTrackStart.
        uint32_t CAR::*rideFlag;  // the jeep's track drive that carries the gunner
    };
    for (const Case& c : {Case{5, &CAR::toTrackEnd}, Case{8, &CAR::toTrackStart}}) {
        SCOPED_TRACE("save point " + std::to_string(c.savePoint));
        // The flags start at the opposite of what is expected, so the checks below can pass only
        // if StartGame wrote them, and the second case cannot pass on the first one's values.
        g_RideAlong = 0;
        jeep->toTrackEnd = jeep->toTrackStart = 0;
        mode.player->drawPending = 1;
        EXPECT_EQ(mode.StartGame(c.savePoint), 1);
        const RwMatrix* mount = RwFrameGetLTM(gun);
        const RwV3d at = RwFrameGetLTM(mode.player->frame)->pos;
        // The seat lies half a unit from the mount against its right vector. The expected place is
        // taken from the mount's world matrix, so it holds for any turn of the mount.
        EXPECT_NEAR(at.x, mount->pos.x - 0.5f * mount->right.x, 1e-4f);
        EXPECT_NEAR(at.y, mount->pos.y - 0.5f * mount->right.y, 1e-4f);
        EXPECT_NEAR(at.z, mount->pos.z - 0.5f * mount->right.z, 1e-4f);
        EXPECT_EQ(mode.Controlled(), mode.player);
        EXPECT_EQ(mode.player->drawPending, 0u);
        EXPECT_EQ(g_RideAlong, 1) << "the HUD shows the jeep's damage and the mutant tally";
        EXPECT_EQ(jeep->*c.rideFlag, 1u);
        EXPECT_EQ(jeep->drivetrain.stopped, 0u);
    }
    // The jeep lives until Deactivate, so its pointer is cleared before the frame it points to is
    // destroyed.
    jeep->gunAttach = nullptr;
    jeep->toTrackEnd = jeep->toTrackStart = 0;
    RwFrameDestroy(gun);
    mode.Deactivate();
}

// Follows one ride from the start to the end: the player's body leaves the physics world, he is
// carried along as the jeep moves, and he is let go once he has been hidden and shown again.
TEST_F(MissionTest, TheGunnerRidesOnTheJeepSeatWithHisBodyOutOfThePhysicsWorld) {
    WriteLevel(1);
    ResetProfile(&g_Profile);
    ScopedValue<int32_t> rideAlong{g_RideAlong};
    GAMEMODE mode(&manager_, 0, kModeFlags);
    // Declared after the mode and so destroyed before it, which takes the global off the mode
    // while the mode still exists.
    ScopedValue<GAMEMODE*> running{g_GameMode};
    g_GameMode = &mode;
    Load(mode, 1, 0);
    CAR* jeep = static_cast<CAR*>(mode.vehicles[1]);
    PLAYER* player = mode.player;
    ASSERT_NE(jeep, nullptr);
    ASSERT_NE(jeep->frame, nullptr);
    ASSERT_NE(player->body, nullptr);
    // The body has to be in the physics world first, or finding it outside after StartGame would
    // prove nothing.
    player->Show();
    ASSERT_NE(player->body->world, nullptr) << "a shown player's body starts in the physics world";
    // A gun mount on the jeep, off its centre and turned, so that it moves with the jeep.
    RwFrame* gun = RwFrameCreate();
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwMatrixRotate(RwFrameGetMatrix(gun), &up, 90.0f, rwCOMBINEREPLACE);
    RwFrameGetMatrix(gun)->pos = {0.4f, 1.2f, -0.8f};
    RwFrameMarkDirty(gun);
    // As a child of the jeep's frame the mount keeps its local offset, and its world matrix
    // follows each move of the jeep.
    RwFrameAddChild(jeep->frame, gun);
    jeep->gunAttach = gun;
    // Reads the mount and the jeep afresh at each call, so the same checks serve before and after
    // the jeep has moved.
    const auto expectOnSeat = [&](const char* when) {
        SCOPED_TRACE(when);
        const RwMatrix* mount = RwFrameGetLTM(gun);
        const RwMatrix* at = RwFrameGetLTM(player->frame);
        EXPECT_NEAR(at->pos.x, mount->pos.x - 0.5f * mount->right.x, 1e-3f);
        EXPECT_NEAR(at->pos.y, mount->pos.y - 0.5f * mount->right.y, 1e-3f);
        EXPECT_NEAR(at->pos.z, mount->pos.z - 0.5f * mount->right.z, 1e-3f);
        // Facing the jeep's way: the player's at vector is the jeep's, flat.
        const RwMatrix* j = RwFrameGetLTM(jeep->frame);
        EXPECT_NEAR(at->at.x, j->at.x, 1e-3f);
        EXPECT_NEAR(at->at.z, j->at.z, 1e-3f);
        EXPECT_EQ(player->body->world, nullptr) << "the capsule would push the jeep";
    };

    ASSERT_EQ(mode.StartGame(5), 1);
    EXPECT_EQ(mode.rideFlag, 1) << "the loaded ride seats the player as a passenger";
    EXPECT_EQ(player->body->world, nullptr);
    // The fixture has no gun model for the ride to select: the gun is put in hand here.
    player->currentSlot = WEAPON_PASSENGER_GUN;
    // With no yaw of his own the gunner faces exactly as the jeep does, which expectOnSeat relies
    // on.
    player->seatYaw = 0.0f;
    player->Update(0.02f);
    expectOnSeat("seated");

    // The jeep drives off and turns: the next frame the player is on its seat again.
    RwMatrix* jm = RwFrameGetMatrix(jeep->frame);
    // Combining after the old matrix turns the jeep's position about the origin too. The next line
    // adds to wherever that leaves it; the exact spot does not matter, since the seat is compared
    // with the mount.
    RwMatrixRotate(jm, &up, 40.0f, rwCOMBINEPOST);
    jm->pos = {jm->pos.x + 12.0f, jm->pos.y + 0.5f, jm->pos.z - 7.0f};
    RwFrameMarkDirty(jeep->frame);
    player->Update(0.02f);
    expectOnSeat("after the jeep moved");

    // The ride ends as the sequences end it: the player is hidden, then shown beside the jeep.
    player->Hide();
    player->Show();
    EXPECT_EQ(mode.rideFlag, 0);
    EXPECT_NE(player->body->world, nullptr) << "off the jeep the body is back in the physics world";
    // Taken after Show has put the player down. The jeep then moves 5 units in x, so a player
    // still tied to it would miss this value by far more than the tolerance.
    const RwV3d before = RwFrameGetLTM(player->frame)->pos;
    jm->pos.x += 5.0f;
    RwFrameMarkDirty(jeep->frame);
    player->Update(0.02f);
    EXPECT_NEAR(RwFrameGetLTM(player->frame)->pos.x, before.x, 1e-3f) << "no longer follows the jeep";

    // The mount is taken out of the jeep's frame before it is destroyed, so the jeep keeps no
    // child that is gone.
    RwFrameRemoveChild(gun);
    jeep->gunAttach = nullptr;
    jeep->toTrackEnd = jeep->toTrackStart = 0;
    RwFrameDestroy(gun);
    mode.Deactivate();
}

TEST_F(MissionTest, AFinishedGameStartsAndRestartsInvulnerableWithInfiniteSupplies) {
    WriteLevel(1);
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 1, 2);
    ScopedValue<int32_t> supplies{g_InfiniteSupplies};
    // The finished profile comes first, so the second pass also shows that an unfinished one does
    // not inherit its advantages.
    for (int32_t completed : {1, 0}) {
        SCOPED_TRACE(completed);
        ProfileGameCompleted() = completed;
        mode.player->invulnerable = 0;
        mode.player->hasLighter = 0;
        g_InfiniteSupplies = 0;
        mode.StartGame(2);
        EXPECT_EQ(mode.player->invulnerable, static_cast<uint32_t>(completed));
        EXPECT_EQ(g_InfiniteSupplies, completed);
        EXPECT_EQ(mode.player->hasLighter, static_cast<uint32_t>(completed));
        // A restart follows the profile whatever the key sequence left behind.
        mode.player->invulnerable = completed ? 0 : 1;
        g_InfiniteSupplies = completed ? 0 : 1;
        EXPECT_EQ(mode.RestartFromSavePoint(), 1);
        EXPECT_EQ(mode.player->invulnerable, static_cast<uint32_t>(completed));
        EXPECT_EQ(g_InfiniteSupplies, completed);
    }
    mode.Deactivate();
}

// Runs the restart with three saved health values and then once without lives, where it has to
// stop before it restores anything.
TEST_F(MissionTest, RestartRestoresTheSavedDrinkStateAndRaisesLowHealth) {
    WriteLevel(1);
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 1, 2);
    struct Case {
        float savedHealth, health;
    };
    // A saved health of 20 is kept as it is, while 1 and 0 are both raised to
    // PLAYER_RESTART_HEALTH.
    for (const Case& c : {Case{20.0f, 20.0f}, Case{1.0f, PLAYER_RESTART_HEALTH}, Case{0.0f, PLAYER_RESTART_HEALTH}}) {
        SCOPED_TRACE(c.savedHealth);
        // The current and the saved values differ (80 and 10, 9 and 3), so the checks show which
        // of the two the restart used.
        g_Profile.drunkenness = 80.0f;
        g_Profile.savedDrunkenness = 10.0f;
        g_Profile.moonshine = 9;
        g_Profile.savedMoonshine = 3;
        g_Profile.health = c.savedHealth;
        mode.player->target.health = 0.0f;
        mode.challengeActive = 1;
        mode.currentSequence = 4;
        EXPECT_EQ(mode.RestartFromSavePoint(), 1);
        EXPECT_FLOAT_EQ(g_Profile.drunkenness, 10.0f);
        EXPECT_EQ(g_Profile.moonshine, 3);
        EXPECT_FLOAT_EQ(mode.player->target.health, c.health);
        EXPECT_EQ(mode.challengeActive, 0);
        EXPECT_EQ(mode.currentSequence, -1);
        EXPECT_EQ(mode.quitRequested, 0);
        EXPECT_EQ(g_Profile.savePoint, 2);
    }
    // Without lives the game ends at the next frame and nothing else changes.
    g_Profile.lives = -1;
    // The saved value is still 10, so finding 80 after the call shows that the restart left before
    // its restore step. The untouched sequence 4 shows the same.
    g_Profile.drunkenness = 80.0f;
    mode.currentSequence = 4;
    EXPECT_EQ(mode.RestartFromSavePoint(), 1);
    EXPECT_EQ(mode.quitRequested, 1);
    EXPECT_EQ(mode.currentSequence, 4);
    EXPECT_FLOAT_EQ(g_Profile.drunkenness, 80.0f);
    mode.Deactivate();
}

// The mode is never activated here: GoToLevel only records the request, in the profile, the
// globals and levelChangePending, and the load itself belongs to later frames.
TEST_F(MissionTest, GoToLevelSetsTheSavePointAndSavesAsItsTableSays) {
    struct Case {
        int32_t from, savePoint, target;
        int32_t newSavePoint, startIndex;
        bool saved, pending;
    };
    // For example, leaving level 0 at save point 9 for level 3 moves the save point to 16, sets
    // the start index to the old level 0 and saves. Going from 1 to 0 at save point 12 keeps the
    // 12 and saves nothing.
    const Case cases[] = {
        {1, 3, 1, 3, -5, false, false},                                  // the level already next: nothing at all
        {1, 3, 0, 9, 9, true, true},    {1, 12, 0, 12, 9, false, true},  // from 10 the save point stays
        {0, 9, 1, 9, 9, false, true},   {0, 9, 3, 16, 0, true, true},    //
        {1, 8, 5, 17, 1, true, true},   {5, 17, 6, 18, 5, true, true},   //
        {6, 18, 7, 19, 6, true, true},  {3, 16, 4, 16, 3, true, true},   // other levels: start = old level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.target));
        ResetProfile(&g_Profile);
        // The name is written after the reset, because the save file that Saved looks for is named
        // after it.
        std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", "tester");
        ForgetSave();
        GAMEMODE mode(&manager_, 0, kModeFlags);
        g_NextLevel = c.from;
        g_Profile.savePoint = c.savePoint;
        ProfileReturnedToTown() = 0;
        // A start index that no level change gives, so the first row can show that it was left
        // alone.
        DM_Data.StartIndex = -5;
        EXPECT_EQ(mode.GoToLevel(0.0f, c.target), 1);
        EXPECT_EQ(g_Profile.savePoint, c.newSavePoint);
        EXPECT_EQ(DM_Data.StartIndex, c.startIndex);
        EXPECT_EQ(Saved(), c.saved);
        EXPECT_EQ(mode.levelChangePending != 0, c.pending);
        EXPECT_EQ(g_NextLevel, c.target);
        // The flag is raised only by a change that really goes to level 0; the row that asks for
        // the level already next leaves it at 0.
        EXPECT_EQ(ProfileReturnedToTown(), c.target == 0 && c.pending ? 1 : 0);
    }
}

// Counts the frames between the request and the load, once with the target level on disk and once
// without it.
TEST_F(MissionTest, TheLevelChangesOnTheThirdFrameAfterTheRequest) {
    WriteLevel(7);
    WriteLevel(3);
    // The present case has to run first, since the missing case deletes level 3 and nothing writes
    // it again.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present ? "level present" : "level missing");
        if (!present) std::filesystem::remove_all(tree_.Path("Levels/Level3"));
        ForgetSave();
        GAMEMODE mode(&manager_, 0, kModeFlags);
        Load(mode, 7, 19);
        // The overlay camera opens without a device: the bar is drawn into nothing.
        ASSERT_NE(mode.scene->camera2d, nullptr);
        // Returning the camera reports that the update began; a null would mean that it failed.
        mode.scene->camera2d->beginUpdate = [](RwCamera* camera) { return camera; };
        mode.scene->camera2d->endUpdate = [](RwCamera* camera) { return camera; };
        mode.Execute(1.0f / 60.0f);
        mode.Render(1.0f / 60.0f);  // the frames skipped after the load
        mode.Render(1.0f / 60.0f);
        mode.GoToLevel(0.0f, 3);
        EXPECT_TRUE(Saved()) << "the profile is saved before the load";
        // Two full frames of Execute and Render pass without the load and leave levelChangeReady
        // set. Only the third Execute loads the level, or gives up with a pop when it is missing.
        for (int frame = 1; frame <= 2; ++frame) {
            EXPECT_NE(mode.Execute(1.0f / 60.0f), MODE_RESULT_COMMAND) << frame;
            mode.Render(1.0f / 60.0f);
        }
        EXPECT_EQ(mode.levelChangeReady, 1);
        EXPECT_EQ(mode.Execute(1.0f / 60.0f), present ? MODE_RESULT_COMMAND : MODE_RESULT_POP) << Errors();
        if (present) {
            EXPECT_EQ(g_LevelIndex, 3);
            // The 16 was set by GoToLevel when it was asked for level 3; the mode had been loaded
            // at 19.
            EXPECT_EQ(g_Profile.savePoint, 16);
            EXPECT_EQ(mode.levelChangeReady, 0);
        }
        mode.Deactivate();
    }
}

// Sends each panel's answer to a paused game and checks whether it resumes, quits or opens another
// panel, then tries restart and warp on a fresh mode.
TEST_F(MissionTest, PanelAnswersPauseResumeOrChangeTheGame) {
    struct Case {
        int32_t childId, code;
        bool paused, quit;
        std::vector<std::string> panels;
    };
    const Case cases[] = {
        {PANEL_PAUSE, 4, false, false, {"0 off"}},          {PANEL_PAUSE, 5, false, true, {"0 off"}},
        {PANEL_PAUSE, 12, true, false, {"8 on", "0 off"}},  {PANEL_PAUSE, 13, true, false, {"11 on", "0 off"}},
        {PANEL_PAUSE, 14, true, false, {"10 on", "0 off"}}, {PANEL_OPTIONS, 0, false, false, {"11 off"}},
        {PANEL_LOADGAME, 2, false, false, {"10 off"}},      {PANEL_INFO, 4, false, false, {"8 off"}},
        {PANEL_CONFIRM, 2, false, false, {"9 off"}},
    };
    // Only the addresses matter: they make the panel pointers distinct and not null. The recorder
    // never looks behind them, and nothing else may.
    int dummy[5] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.childId) + " answers " + std::to_string(c.code));
        GAMEMODE mode(&manager_, 0, kModeFlags);
        mode.pausePanel = reinterpret_cast<InteractionMode*>(&dummy[0]);
        mode.mapPanel = reinterpret_cast<InteractionMode*>(&dummy[1]);
        mode.optionsPanel = reinterpret_cast<InteractionMode*>(&dummy[2]);
        mode.loadGamePanel = reinterpret_cast<InteractionMode*>(&dummy[3]);
        mode.confirmPanel = reinterpret_cast<InteractionMode*>(&dummy[4]);
        // The game starts out paused, so an expected false means that the answer itself resumed
        // it.
        mode.gamePaused = 1;
        MissionPanelCalls().clear();
        log_.Clear();
        EXPECT_EQ(mode.ProcessCommand(c.childId, c.code), 1);
        EXPECT_EQ(mode.gamePaused != 0, c.paused);
        EXPECT_EQ(mode.quitRequested != 0, c.quit);
        EXPECT_EQ(MissionPanelCalls(), c.panels);
        EXPECT_GE(FindLine("Command Processed"), 0);
    }
    // Restart runs the mission start again; warp hands level 3 the fixed carry.
    GAMEMODE mode(&manager_, 0, kModeFlags);
    g_Profile.savePoint = 6;
    log_.Clear();
    mode.ProcessCommand(PANEL_PAUSE, 10);
    EXPECT_GE(FindLine("DM_Data.StartIndex=6"), 0);
    // The next level has to differ from 3, because a request for the level already next changes
    // nothing.
    g_NextLevel = 1;
    mode.ProcessCommand(PANEL_PAUSE, 11);
    EXPECT_EQ(g_NextLevel, 3);
    EXPECT_EQ(mode.levelChangePending, 1);
    EXPECT_FLOAT_EQ(mode.carry.carryHealth, 12.0f);
    EXPECT_EQ(mode.carry.first, 9);
    EXPECT_EQ(mode.carry.carryWeaponSlot, 0);
}

TEST_F(MissionTest, TheRaceMakesItsOpponentsOncePerLevel) {
    WriteLevel(0);
    // The race builds its two opponents from these models; the next test shows that it fails
    // without them.
    for (const char* racer : {"chevy", "Lincon"}) {
        tree_.MakeDir(std::string("Models/Vehicles/") + racer);
        ASSERT_TRUE(WriteModelFile(tree_.Path(std::string("Models/Vehicles/") + racer + "/Car.dff"),
                                   MakeVehicleClump(VehicleDesc{})));
    }
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 0, 5);
    // Taken before any race. The count is two higher after the first race and no higher after the
    // second, so the opponents are made once.
    const int32_t vehicles = mode.vehicleCount;
    VEHICLE* first[2] = {};
    for (int race = 0; race < 2; ++race) {
        SCOPED_TRACE(race);
        mode.challengeKind = 5;
        EXPECT_EQ(mode.ProcessCommand(PANEL_CONFIRM, 4), 1) << Errors();
        EXPECT_EQ(mode.vehicleCount, vehicles + 2);
        ASSERT_NE(mode.vehicles[3], nullptr);
        ASSERT_NE(mode.vehicles[4], nullptr);
        // The pointers are kept from the first race. In that pass the comparison below is
        // trivially true; in the second it shows that the same cars are used again.
        if (race == 0) {
            first[0] = mode.vehicles[3];
            first[1] = mode.vehicles[4];
        }
        EXPECT_EQ(mode.vehicles[3], first[0]);
        EXPECT_EQ(mode.vehicles[4], first[1]);
        EXPECT_EQ(mode.challengeActive, 1);
        EXPECT_EQ(mode.controlled, mode.vehicles[0]) << "the player races in the truck";
        EXPECT_EQ(mode.trackObjective, 1);
        // The clock starts below zero, and meanwhile both opponents stand stopped although they
        // are already set to follow the track.
        EXPECT_DOUBLE_EQ(mode.raceClock.Get(), -4.0);
        for (int slot : {3, 4}) {
            EXPECT_EQ(mode.vehicles[slot]->drivetrain.stopped, 1u);
            EXPECT_EQ(static_cast<CAR*>(mode.vehicles[slot])->followTrack, 1u);
        }
    }
    mode.Deactivate();
}

// The same start as in the race test but with no opponent models written: the command answers 0
// and the challenge is switched off again.
TEST_F(MissionTest, ARaceWhoseOpponentCannotBeMadeEndsTheChallenge) {
    WriteLevel(0);
    GAMEMODE mode(&manager_, 0, kModeFlags);
    Load(mode, 0, 5);
    mode.challengeKind = 5;
    EXPECT_EQ(mode.ProcessCommand(PANEL_CONFIRM, 4), 0);
    EXPECT_GE(FindLine("OnActivate: Could not create car 1"), 0);
    EXPECT_EQ(mode.challengeActive, 0) << "no race runs without its opponents";
    mode.Deactivate();
}

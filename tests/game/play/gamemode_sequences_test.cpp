/*
 * Drives the game mode's scripted sequences by hand, feeding them chosen frame times instead of
 * running a game loop. BuildSequences makes a level's step lists, StartSequence picks one and
 * takes control from the player, and UpdateSequence moves it on by at most one step a call until
 * currentSequence falls back to -1. The fixture owns the mode, so each test gets a new one, while
 * the laboratory boss, the profile and the emitter list are global and have to be reset between
 * tests or passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "game/effects/particle_emitter.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/play/action_ids.h"
#include "game/play/lab_boss.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/weapons/player_weapon.h"
#include "support/scoped.h"
#include "support/sequence_actor_models.h"
#include "tests/game/play/gamemode_fixture.h"

namespace {

constexpr int32_t kEmitterBleeding = 30;
constexpr uint8_t kReleased = 2;

// The game mode with its step lists built for a level, a camera manager for the fades
// and a laboratory boss answered through the game layer's link.
class SequenceTest : public GameModeTest {
protected:
    void SetUp() override {
        GameModeTest::SetUp();
        g_CameraManager = &cameras_;
        Boss() = LabBoss{};
        BossRestarts() = 0;
        g_PlayLink.labBoss = [] { return &Boss(); };
        g_PlayLink.restartLabBoss = [] { ++BossRestarts(); };
        g_RideAlong = 0;
        g_InfiniteSupplies = 0;
    }
    void TearDown() override {
        // The emitter list is global and its bleeding emitters point into the static boss, so they
        // are removed rather than left for the next test.
        RemoveEmittersOfType(kEmitterBleeding);
        // The steps hold pointers to the actors, so the step lists go before the actors are
        // deleted.
        mode_.DestroySequences();
        // Going through the address of each member lets the loop clear the pointer as well as
        // delete the actor. Deleting a null is harmless, so actors that were never loaded need no
        // check.
        for (Actor** actor : {&mode_.jeepActor, &mode_.driverActor, &mode_.playerActor, &mode_.sheriffActor,
                              &mode_.passengerActor, &mode_.boatDriverActor}) {
            delete *actor;
            *actor = nullptr;
        }
        GameModeTest::TearDown();
    }

    // The boss is static because the link's functions capture nothing and so cannot reach the
    // fixture.
    static LabBoss& Boss() {
        static LabBoss boss;
        return boss;
    }
    static int& BossRestarts() {
        static int n = 0;
        return n;
    }
    // Can be called again on the same mode: the new level's lists then take the place of the old
    // ones.
    void Build(int32_t level) {
        g_LevelIndex = level;
        g_NextLevel = level;
        mode_.BuildSequences(level);
    }
    // The step time of the running sequence.
    float StepTime() const {
        // sequenceTime counts from the start of the whole sequence, so the step's own start is
        // taken off. Call this only while a sequence runs, since currentSequence serves as an
        // index and is -1 otherwise.
        const SequenceStep* step = mode_.sequences[mode_.currentSequence].StepAt(mode_.currentStep);
        return step ? mode_.sequenceTime - step->start : 0.0f;
    }
    // Releases the fire button and returns the sequence that is left: -1 means that the press
    // skipped it.
    int32_t Fire() {
        KeymapResult fire = {ACTION_FIRE, 1.0f, 0.0f};
        mode_.OnAction(&fire, kReleased, 1.0f, 0.0f);
        return mode_.currentSequence;
    }

    GAMEMODE mode_{&manager_, 0, 0};
    CamFunctions cameras_;
    ScopedValue<int32_t> ride_{g_RideAlong};
    ScopedValue<int32_t> supplies_{g_InfiniteSupplies};
    ScopedValue<int32_t> level_{g_LevelIndex};
};

TEST_F(SequenceTest, EachLevelBuildsItsOwnSequencesAndRefusesTheRest) {
    struct Case {
        int32_t level;
        std::vector<int32_t> built;
    };
    // Levels 1 and 7 build the same list, which leaves out 13 to 15; of those two groups only
    // sequence 0 is also built on levels 3 and 6.
    const std::vector<int32_t> story = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16};
    for (const Case& c : {Case{3, {0}}, Case{6, {0, 13, 14, 15}}, Case{1, story}, Case{7, story}}) {
        SCOPED_TRACE(c.level);
        Build(c.level);
        for (int32_t n = 0; n < GAME_SEQUENCE_COUNT; ++n) {
            const bool built = std::find(c.built.begin(), c.built.end(), n) != c.built.end();
            EXPECT_EQ(mode_.sequences[n].stepCount > 0, built) << "sequence " << n;
        }
    }
    // Level 6's laboratory boss: fifteen steps, 144 s, the last two without a camera.
    Build(6);
    const Sequence& boss = mode_.sequences[14];
    ASSERT_EQ(boss.stepCount, 15);
    EXPECT_FLOAT_EQ(boss.totalTime, 144.0f);
    EXPECT_FLOAT_EQ(boss.StepAt(12)->start, 80.0f);
    EXPECT_EQ(boss.StepAt(13)->camera, SEQUENCE_NO_CAMERA);
    // A sequence the level did not build is refused, as is a number outside 0..16.
    mode_.currentSequence = 13;
    EXPECT_EQ(mode_.StartSequence(5), 0);
    EXPECT_EQ(mode_.currentSequence, -1);
    EXPECT_GE(FindLine("StartSequence: sequence 5 has no steps on this level"), 0);
    EXPECT_EQ(mode_.StartSequence(17), 0);
    EXPECT_EQ(mode_.StartSequence(-1), 0);
    EXPECT_EQ(mode_.controlBlocked, 0) << "a refused sequence takes no control away";
}

TEST_F(SequenceTest, AStepEndsStrictlyAfterItsTimeAndOnlyOneAFrame) {
    Build(1);
    ASSERT_EQ(mode_.StartSequence(9), 1);  // three steps of 1.0 s, nothing else to do
    EXPECT_EQ(mode_.controlBlocked, 1);
    EXPECT_EQ(mode_.townVoicesLoaded, 0);
    EXPECT_FLOAT_EQ(mode_.sequenceSkipGuard, 5.0f);
    // The time runs to 1.0, which does not end step 0, then to 1.01, which does, then to 11.01.
    // That is past the end of all three steps, yet only step 2 is reached.
    EXPECT_EQ(mode_.UpdateSequence(1.0f), 1);
    EXPECT_EQ(mode_.currentStep, 0) << "at exactly its end the step still runs";
    mode_.UpdateSequence(0.01f);
    EXPECT_EQ(mode_.currentStep, 1);
    mode_.UpdateSequence(10.0f);
    EXPECT_EQ(mode_.currentStep, 2) << "a long frame still moves one step";
    // Paused, nothing moves.
    mode_.gamePaused = 1;
    const float before = mode_.sequenceTime;
    EXPECT_EQ(mode_.UpdateSequence(10.0f), 0);
    EXPECT_EQ(mode_.sequenceTime, before);
    mode_.gamePaused = 0;
    // The time is already beyond the last step's end at 3.0 s, so even this short frame finishes
    // the sequence and gives control back.
    mode_.UpdateSequence(0.01f);
    EXPECT_EQ(mode_.currentSequence, -1);
    EXPECT_EQ(mode_.controlBlocked, 0);
    EXPECT_EQ(mode_.townVoicesLoaded, 1);
}

TEST_F(SequenceTest, DeathShowsGameOverOnlyWithoutLivesAndEndsPaused) {
    Build(3);
    for (int32_t lives : {2, 0}) {
        SCOPED_TRACE(lives);
        g_Profile.lives = lives;
        // The first pass ends paused, and a paused sequence does not move, so both values are put
        // back before the next start.
        mode_.missionTextId = 0;
        mode_.gamePaused = 0;
        ASSERT_EQ(mode_.StartSequence(0), 1);
        EXPECT_EQ(mode_.missionTextId, lives == 0 ? 666 : 0);
        // The sequence lasts 5 s, and at exactly 5.0 it still runs. Only the next 0.1 s takes it
        // past its end.
        mode_.UpdateSequence(5.0f);
        EXPECT_EQ(mode_.currentSequence, 0);
        mode_.UpdateSequence(0.1f);
        EXPECT_EQ(mode_.currentSequence, -1);
        EXPECT_EQ(mode_.gamePaused, 1);
    }
}

TEST_F(SequenceTest, ARideIsWonWithFiveKills) {
    Build(1);
    for (int32_t kills : {5, 4}) {
        SCOPED_TRACE(kills);
        ASSERT_EQ(mode_.StartSequence(6), 1);
        // The kills are judged when step 1 begins, just after 5 s, so the count is set between the
        // start and that update: 5 wins, 4 does not.
        mode_.challengeCount = kills;
        mode_.challengeResultShown = 0;
        mode_.UpdateSequence(5.01f);
        ASSERT_EQ(mode_.currentStep, 1);
        EXPECT_EQ(mode_.challengeWon, kills >= 5 ? 1 : 0);
        EXPECT_EQ(mode_.challengeResultShown, 1);
        EXPECT_FLOAT_EQ(mode_.challengeResultTime, 5.0f);
        EXPECT_FLOAT_EQ(cameras_.defaultViewWidth, 0.35f);
        // The limit of four updates makes a sequence that never ends fail the check below instead
        // of hanging the test.
        for (int i = 0; i < 4 && mode_.currentSequence != -1; ++i)
            mode_.UpdateSequence(3.0f);
        EXPECT_EQ(mode_.currentSequence, -1);
        EXPECT_EQ(g_Profile.savePoint, 6) << "the end of the first ride";
    }
}

TEST_F(SequenceTest, TheLabBossCanBeSkippedOnlyAfterFiveSeconds) {
    Build(6);
    ASSERT_EQ(mode_.StartSequence(14), 1);
    EXPECT_EQ(Fire(), 14);
    // The skip guard is run down by UpdateTimers, not by UpdateSequence. After 49 calls 4.9 s have
    // passed and the press does nothing; two more calls bring 5.1 s, clear of any rounding at
    // exactly 5.
    for (int i = 0; i < 49; ++i)
        mode_.UpdateTimers(0.1f);
    EXPECT_EQ(Fire(), 14) << "4.9 s after the start";
    EXPECT_EQ(BossRestarts(), 0);
    mode_.UpdateTimers(0.1f);
    mode_.UpdateTimers(0.1f);
    EXPECT_EQ(Fire(), -1);
    EXPECT_EQ(BossRestarts(), 1);
    EXPECT_EQ(mode_.controlBlocked, 0);
}

TEST_F(SequenceTest, TheBossVoiceStopsAtItsLastLine) {
    Build(6);
    Boss().line = 6;
    ASSERT_EQ(mode_.StartSequence(14), 1);
    // One step a frame up to the final fight (step 13).
    for (int step = 1; step <= 13; ++step)
        mode_.UpdateSequence(60.0f);
    ASSERT_EQ(mode_.currentStep, 13);
    EXPECT_EQ(Boss().line, LAB_BOSS_LAST_VOICE);
    EXPECT_EQ(Boss().walking, 0);
    EXPECT_FLOAT_EQ(Boss().stopTime, 39.0f) << "step 12 made it vulnerable for 39 s";
}

TEST_F(SequenceTest, TheExplosionFadesAndEndsByTheBossProgress) {
    struct Case {
        int32_t progress;
        int32_t fade;
        int32_t escaped;
    };
    for (const Case& c : {Case{2, FADE_OUT_TO_WHITE, 0}, Case{3, FADE_OUT_TO_BLACK, 1}}) {
        SCOPED_TRACE(c.progress);
        // Emitters from the first pass would otherwise be counted in the second.
        RemoveEmittersOfType(kEmitterBleeding);
        Build(6);
        Boss() = LabBoss{};
        Boss().phase = c.progress;
        mode_.gamePaused = 0;
        // A countdown is set going first, so that the check after StartSequence can show that the
        // sequence stopped it.
        mode_.StartTimer(30.0f);
        ASSERT_EQ(mode_.StartSequence(15), 1);
        EXPECT_EQ(mode_.countdownRunning, 0) << "the countdown stops";
        int frames = 0;
        // Small frames let the timed effects within a step happen one after another. The cap of
        // 200 frames, or 10 s, stops the loop if step 1 is never reached.
        while (!(mode_.currentStep == 1 && StepTime() > 9.0f) && frames++ < 200)
            mode_.UpdateSequence(0.05f);
        EXPECT_EQ(cameras_.fadeType, c.fade);
        EXPECT_EQ(Boss().bleeding, 1) << "sparks after 5 s";
        int bleeding = 0;
        for (int i = 0; i < gEmitters.count; ++i) {
            const ParticleEmitter* e = gEmitters.data[i];
            if (e->type != kEmitterBleeding) continue;
            ++bleeding;
            EXPECT_EQ(e->ownerFlag, &Boss().alive);
            EXPECT_FLOAT_EQ(e->kindTag, -666.0f);
            EXPECT_FLOAT_EQ(e->timer, 15.0f);
        }
        EXPECT_GE(bleeding, 7) << "one each second from 1 to 7";
        while (mode_.currentSequence == 15 && frames++ < 400)
            mode_.UpdateSequence(0.05f);
        EXPECT_EQ(mode_.currentSequence, -1);
        // With progress 3 the elevator goes down and the game runs on; with 2 it does not, and the
        // game ends paused.
        EXPECT_EQ(Boss().elevatorDown, c.escaped);
        EXPECT_EQ(mode_.gamePaused, c.escaped ? 0 : 1);
    }
}

TEST_F(SequenceTest, TheClosingSequenceCompletesThePlayersOwnProfile) {
    Build(1);
    // Values unlike those of a new game, so the save point of 0 below shows that the profile was
    // really reset.
    g_Profile.savePoint = 21;
    g_Profile.lives = 1;
    ASSERT_EQ(mode_.StartSequence(16), 1);
    mode_.UpdateSequence(4.01f);
    mode_.UpdateSequence(0.3f);
    EXPECT_EQ(mode_.currentSequence, -1);
    EXPECT_EQ(mode_.gamePaused, 1);
    // The name has to survive that reset, because the save file is named after it; an empty name
    // would write ".pqd" instead.
    EXPECT_STREQ(g_Profile.name, "tester");
    EXPECT_EQ(g_Profile.savePoint, 0) << "a new game";
    EXPECT_EQ(ProfileGameCompleted(), 1);
    EXPECT_EQ(g_InfiniteSupplies, 1);
    EXPECT_TRUE(std::filesystem::exists(tree_.Path("Save/tester.pqd")));
    EXPECT_FALSE(std::filesystem::exists(tree_.Path("Save/.pqd")));
    // The completed flag follows the jail flag (0x290) in the saved record.
    std::ifstream file(tree_.Path("Save/tester.pqd"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 680u);
    // Puts a little-endian word together from four bytes. Each goes through uint8_t first, since a
    // negative char would spread its sign over the higher bits.
    const auto word = [&](size_t at) {
        return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
               static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(word(0x294), 1) << "game completed";
    EXPECT_EQ(word(0x298), 0);
    // The catapult's pickup and the truck keep one flag.
    g_Profile.catapultFound = 1;
    EXPECT_EQ(ProfileCatapultFlag(), 1);
}

TEST_F(SequenceTest, TheBoatIsBoardedFromTheSideThePlayerStandsOn) {
    ASSERT_TRUE(WriteSequenceActorModels(tree_.Path("Models")));
    mode_.scene = &scene_;
    g_LevelIndex = 1;
    // The scene and the level index have to be set before this call.
    ASSERT_EQ(mode_.LoadActors(), 1);
    ASSERT_NE(mode_.boatDriverActor, nullptr);
    auto* boat = new SWAMPBOAT(&scene_);  // the level's teardown deletes both objects
    auto* player = new PLAYER(&scene_);
    // Bare frames are enough here, as only the positions of the boat and the player decide the
    // side.
    boat->frame = RwFrameCreate();
    player->frame = RwFrameCreate();
    mode_.swampBoat = boat;
    mode_.player = player;
    // The boat at the origin with its right vector along +x.
    struct Case {
        float x, z;
        int32_t anim;
    };
    // The side is the player's offset along the boat's right vector: 3 gives animation 1, -3 gives
    // 2, and 0, straight ahead or behind, counts with the 2.
    for (const Case& c : {Case{0.0f, 5.0f, 2}, Case{3.0f, 0.0f, 1}, Case{-3.0f, 0.0f, 2}}) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.z));
        RwFrameGetMatrix(player->frame)->pos = {c.x, 0.0f, c.z};
        RwFrameMarkDirty(player->frame);
        // Starting the sequence hands control to the boat, so each case gives it back to the
        // player first.
        mode_.controlled = player;
        ASSERT_EQ(mode_.StartSequence(3), 1);
        EXPECT_EQ(mode_.boatDriverActor->currentAnimIndex, c.anim) << "2 is the right-hand mount";
        EXPECT_EQ(mode_.Controlled(), boat);
        EXPECT_EQ(mode_.sequences[3].StepAt(0)->actor, mode_.boatDriverActor);
        mode_.UpdateSequence(3.6f);
        mode_.UpdateSequence(1.1f);
        EXPECT_EQ(mode_.currentSequence, -1);
        EXPECT_EQ(mode_.cameraTarget, boat->clump);
    }
    mode_.swampBoat = nullptr;
    mode_.player = nullptr;
    mode_.controlled = nullptr;
    // The test made these frames and destroys them itself. The pointers are then cleared, so that
    // the later deletion of the two objects finds no frame that is already gone.
    RwFrameDestroy(static_cast<RwFrame*>(boat->frame));
    RwFrameDestroy(static_cast<RwFrame*>(player->frame));
    boat->frame = player->frame = nullptr;
}

}  // namespace

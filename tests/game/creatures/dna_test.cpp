/*
 * Drives the laboratory boss through creation, fight, walk, skip, restore and deletion, and checks
 * the state each one leaves. Apart from the blood direction, the tests share a fixture that writes
 * model files into a temporary tree and puts the boss's entry points into g_PlayLink, through
 * which the sequences of mode_ reach him. A test sets the boss's fields by hand, calls Update with
 * a chosen time step, then reads back fields, frames, log lines and HUD text. boss->Update and
 * mode_.UpdateSequence advance separately, so a test that needs both has to call both.
 * BuildSequences must run before a test can expect a sequence to start.
 */
#include "game/creatures/dna.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/target_record.h"
#include "game/play/play_link.h"
#include "support/burning_row.h"
#include "support/lab_boss_models.h"
#include "support/spline_writer.h"
#include "support/temp_tree.h"
#include "support/talk_stage.h"

namespace {

constexpr int32_t kLabLevel = 6;
// The two sequences that start out of the boss's own Update: 14 when he sees the player, 15 when
// an arm is broken.
constexpr int32_t kBossSequence = 14;
constexpr int32_t kExplosionSequence = 15;
constexpr float kFrame = 1.0f / 60.0f;

// The laboratory: the boss's files under the models folder, level index 6, the game
// mode's sequences reading the boss through the link.
class DnaTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        ASSERT_TRUE(WriteLabBossModels(log_.tree().Path("Models")));
        g_LevelIndex = kLabLevel;
        // Cleared first, so that apart from the three boss entries below the link holds its
        // defaults.
        g_PlayLink = PlayLink{};
        g_PlayLink.labBoss = LabBossRecord;
        g_PlayLink.restartLabBoss = RestartLabBoss;
        g_PlayLink.respawnLabBoss = RespawnLabBoss;
        // Both flags start at 0, so a 1 read later comes from the test itself: the elevator's
        // arrival sets the companion, the walk past 37 or a skip sets the countdown.
        mode_.companionPresent = 0;
        mode_.countdownRunning = 0;
        // The player stands beside the arms, away from all of them.
        PutPlayer({0.0f, 0.0f, 12.0f});
        // Drops what the setup itself logged, because the tests count exact numbers of lines.
        log_.Clear();
    }
    void TearDown() override {
        // The sequences go before the boss, since they act on him through the link, and the stage
        // is taken down last.
        mode_.DestroySequences();
        // Deleting null does nothing, so a failed creation needs no special case. A test that
        // deletes the boss itself depends on g_DNA being null afterwards, or he would be freed
        // twice here.
        delete g_DNA;
        TalkStage::TearDown();
    }
    // CreateDNA reports just success or failure; the boss himself is picked up from g_DNA.
    DNA* Create() {
        if (!CreateDNA(&scene_, manager_.modelsFolder, 0)) return nullptr;
        return static_cast<DNA*>(g_DNA);
    }
    // A boss already in the fight: seen the player, no sequence running.
    DNA* Fighting() {
        DNA* boss = Create();
        // Set before the first Update, so that the sighting does not reset the phase and start
        // sequence 14.
        if (boss) boss->triggered = 1;
        mode_.currentSequence = -1;
        return boss;
    }
    // In degrees: 0 faces +z, 90 faces +x and 270 faces -x.
    static float Heading(const DNA* boss) { return HeadingOfMatrix(RwFrameGetMatrix(boss->frame)); }
    // Takes the position from the world matrix, so a test that writes a frame's own matrix has to
    // mark the frame dirty before the change shows here.
    static RwV3d Position(RwFrame* frame) { return RwFrameGetLTM(frame)->pos; }
    // Counts by owner, because the list is global and may hold targets of other objects.
    static int PropTargetsOf(const DNA* boss) {
        int n = 0;
        for (int i = 0; i < g_PropTargets.count; ++i)
            if (g_PropTargets.data[i]->owner == boss) ++n;
        return n;
    }

    // These members are built before SetUp and destroyed after TearDown, so they enclose the whole
    // time in which the two globals hold the laboratory's values.
    ScopedValue<int32_t> level_{g_LevelIndex};
    ScopedValue<PlayLink> link_{g_PlayLink};
};

}  // namespace

TEST_F(DnaTest, CreatedFromItsFolderOnTheFirstPathPointFacingMinusX) {
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->kind, OBJECT_KIND_LAB_CREATURE);
    EXPECT_EQ(boss->GetType(), DNA::StaticType());
    for (Actor* tube : boss->tubes) {
        ASSERT_NE(tube, nullptr);
        EXPECT_NE(tube->clump, nullptr);
    }
    EXPECT_NE(boss->bullseye, nullptr);
    EXPECT_NE(boss->elevator, nullptr);
    EXPECT_EQ(PropTargetsOf(boss), 4) << "the switch and the three arms";
    EXPECT_FLOAT_EQ(boss->target.health, DNA_HEALTH);
    EXPECT_FLOAT_EQ(boss->switchTarget.health, DNA_SWITCH_HEALTH);
    // The number of points is held as a float, like pathTime, which counts in path points.
    EXPECT_FLOAT_EQ(boss->pathPoints, static_cast<float>(kLabPathPoints));
    // The lift follows from the size of the loaded model: a size of 2.0 would give 0.1 - 1.0 =
    // -0.9.
    EXPECT_FLOAT_EQ(boss->lift, 0.1f - boss->size * 0.5f);
    EXPECT_NEAR(Heading(boss), 270.0f, 0.01f);
    // The height equals the lift alone because the first point of the test path lies at height 0.
    EXPECT_NEAR(Position(boss->frame).y, boss->lift, 1e-4f) << "the first path point, lifted";
    for (int i = 0; i < LAB_BOSS_ARMS; ++i)
        EXPECT_FLOAT_EQ(boss->armPos[i].x, kLabArmPositions[i].x);
    EXPECT_EQ(CountLines("DNATUBE"), 1);
    EXPECT_EQ(CountLines("Prepping Object"), 1);
}

TEST_F(DnaTest, MissingPathModelOrTriggerFailsAndLeavesNoBoss) {
    // Each file missing, or (with a line of null) replaced by bytes without its chunk.
    const struct {
        const char* file;
        const char* line;
    } cases[] = {{"spline.spl", "No stream"},
                 {"spline.spl", nullptr},
                 {"base.dff", "No Clump"},
                 {"triggerarm1.dff", "couldn't load"},
                 {"ramptrigger0.dff", "couldn't load"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Writes the whole set again, so that the file broken in the round before is good and just
        // one is bad in this round.
        ASSERT_TRUE(WriteLabBossModels(log_.tree().Path("Models")));
        const std::string path = log_.tree().Path(std::string("Models/dna/") + c.file);
        // With a line the file is removed and that line must be logged once; without one the file
        // exists but is garbled, and just the failure is checked.
        if (c.line)
            std::filesystem::remove(path);
        else
            ASSERT_TRUE(WriteFileWithFolders(path, std::string("not a path at all")));
        log_.Clear();
        // Taken before the attempt, so that anything a half-built boss leaves in the global lists
        // shows as a difference.
        const int objects = g_ObjectList.count;
        const int props = g_PropTargets.count;
        EXPECT_EQ(CreateDNA(&scene_, manager_.modelsFolder, 0), 0);
        EXPECT_EQ(g_DNA, nullptr);
        EXPECT_EQ(g_ObjectList.count, objects);
        EXPECT_EQ(g_PropTargets.count, props) << "no target of the discarded boss is left";
        if (c.line) {
            EXPECT_EQ(CountLines(c.line), 1);
        }
    }
    // A missing tube, tube animation, switch, elevator or head is only logged.
    ASSERT_TRUE(WriteLabBossModels(log_.tree().Path("Models")));
    for (const char* file :
         {"dna/tube2.dff", "dna/tube1.anm", "dna/bullseye.dff", "dna/HydralicElevator.dff", "Heads/dnahead.dff"})
        std::filesystem::remove(log_.tree().Path(std::string("Models/") + file));
    log_.Clear();
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    // The tube's actor exists even when its model does not, so a null clump is a normal state that
    // code walking the tubes has to expect.
    EXPECT_EQ(boss->tubes[2]->clump, nullptr);
    EXPECT_EQ(CountLines("couldn't load"), 2);
    EXPECT_EQ(CountLines("\\ tube1.anm"), 1) << "Could not add <folder> tube1.anm";
    EXPECT_EQ(CountLines("talking head"), 1);
    EXPECT_EQ(boss->bullseye, nullptr);
    EXPECT_EQ(boss->elevator, nullptr);
    EXPECT_EQ(PropTargetsOf(boss), 3) << "no switch record without its model";
    // The fight and the walk go on without them.
    boss->triggered = 1;
    mode_.currentSequence = -1;
    boss->walking = 1;
    boss->stopTime = DNA_RESTART_TIME;
    // Starts just before 37 with 60 frames, one second, to go. At 3.2 path points a second that
    // leads him past 37, through the stretch where he would carry the elevator, while there is
    // none.
    boss->pathTime = 36.0f;
    for (int i = 0; i < 60; ++i)
        boss->Update(kFrame);
    EXPECT_GT(boss->pathTime, 37.0f);
}

TEST_F(DnaTest, SeeingThePlayerStartsTheLaboratorySequence) {
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    // Without built sequences the sighting still triggers the boss but leaves no sequence running.
    mode_.BuildSequences(kLabLevel);
    // A phase left over from before, so that the 0 read below shows the sighting resets it.
    boss->phase = 2;
    boss->Update(kFrame);
    EXPECT_EQ(boss->triggered, 1u);
    EXPECT_EQ(boss->phase, 0);
    EXPECT_EQ(mode_.currentSequence, kBossSequence);
}

TEST_F(DnaTest, OnlyRowSevenBreaksTheSwitchWhichBringsTheElevatorDown) {
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    // Any other row leaves the switch working and says so for 6 seconds.
    float health = DNA_SWITCH_HEALTH;
    for (const int32_t row : {3, 2, 31}) {
        SCOPED_TRACE(row);
        // The message is wiped in each round, so a text left by the row before cannot pass for a
        // new one.
        mode_.hudMessageTime = 0.0f;
        mode_.hudMessage[0][0] = '\0';
        // A hit is noticed as health lower than in the frame before, so each row needs a further
        // drop: 50, 100, then 150 below full.
        health -= 50.0f;
        boss->switchTarget.health = health;
        boss->switchTarget.lastWeapon = row;
        boss->Update(kFrame);
        EXPECT_FLOAT_EQ(boss->switchTarget.health, health) << "still working";
        EXPECT_STREQ(mode_.hudMessage[0], "That weapon isn't powerful enough");
        EXPECT_STREQ(mode_.hudMessage[1], "To deactivate the elevator switch");
        EXPECT_FLOAT_EQ(mode_.hudMessageTime, 6.0f);
    }
    // Without a new hit the message is not shown again.
    mode_.hudMessageTime = 0.0f;
    boss->Update(kFrame);
    EXPECT_FLOAT_EQ(mode_.hudMessageTime, 0.0f);
    // The elevator stands 3 units up when the right weapon hits.
    RwFrame* lift = RwClumpGetFrame(boss->elevator);
    // The elevator starts at its rest height here, so it has to be raised by hand before its
    // descent can be measured.
    RwFrameGetMatrix(lift)->pos.y = boss->elevatorRest.y + 3.0f;
    RwFrameMarkDirty(lift);
    boss->switchTarget.health -= 50.0f;
    boss->switchTarget.lastWeapon = 7;
    // Half a second at 1.5 a second takes 0.75 off the 3.0, which leaves 2.25.
    boss->Update(0.5f);
    EXPECT_FLOAT_EQ(boss->switchTarget.health, -1.0f);
    EXPECT_NEAR(Position(lift).y, boss->elevatorRest.y + 2.25f, 1e-4f) << "sinks 1.5 a second";
    EXPECT_EQ(boss->elevatorDown, 0);
    int frames = 0;
    // The flag is tested before the counter moves, so frames ends as the number of updates made.
    // Three updates of 0.75 cover the remaining 2.25, and the fourth sets elevatorDown. The limit
    // of 10 keeps a stuck elevator from hanging the test.
    while (!boss->elevatorDown && frames++ < 10)
        boss->Update(0.5f);
    EXPECT_EQ(frames, 4) << "two more seconds down, then it is down";
    EXPECT_FLOAT_EQ(Position(lift).y, boss->elevatorRest.y);
    EXPECT_EQ(mode_.companionPresent, 1) << "the goat rides along";
    EXPECT_EQ(mode_.goatPassenger, 1);
}

TEST_F(DnaTest, UsingAnArmReleasesTheLastTubeInReachOnceAndABrokenArmEndsTheFight) {
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    mode_.BuildSequences(kLabLevel);
    // Within 2.0 of arms 0 and 2 (ignoring height): arm 2 is chosen.
    PutPlayer({5.2f, 3.0f, 6.0f});
    // Stays held over both updates, to show that holding the control does not count the same tube
    // again in the next frame.
    player_->useHeld = 1;
    boss->Update(kFrame);
    EXPECT_EQ(boss->released[2], 1u);
    EXPECT_EQ(boss->released[0], 0u);
    EXPECT_EQ(boss->phase, 1);
    boss->Update(kFrame);
    EXPECT_EQ(boss->phase, 1) << "the same arm counts once";
    // Let go before the arm breaks, so that the change of phase below comes from the broken arm
    // and not from a use.
    player_->useHeld = 0;
    // Health of 0.0 counts as broken, and one arm is enough: the phase goes from 1 straight to
    // done while two tubes are still unreleased.
    boss->armTargets[1].health = 0.0f;
    boss->Update(kFrame);
    EXPECT_EQ(boss->phase, LAB_BOSS_PHASE_DONE);
    EXPECT_EQ(mode_.currentSequence, kExplosionSequence);
}

TEST_F(DnaTest, TheWalkRidesTheElevatorStartsTheCountdownAndEndsItsStep) {
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    RwFrame* lift = RwClumpGetFrame(boss->elevator);
    // A height the boss does not have on this path. Written to the elevator before each case, it
    // tells an elevator he moved from one he left alone.
    constexpr float kMarker = -5.0f;
    // He walks 3.2 path points a second, so 0.05 s adds 0.16: 36.0 becomes 36.16, still below 37,
    // and 36.9 becomes 37.06, just past it.
    const struct {
        float from, dt, to;
        bool rides;
    } cases[] = {{36.0f, 0.05f, 36.16f, true}, {36.9f, 0.05f, 37.06f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        mode_.countdownRunning = 0;
        RwFrameGetMatrix(lift)->pos.y = kMarker;
        RwFrameMarkDirty(lift);
        boss->walking = 1;
        // Beyond both end points, so that the walk is not cut short by a stop.
        boss->stopTime = DNA_RESTART_TIME;
        boss->pathTime = c.from;
        boss->Update(c.dt);
        EXPECT_NEAR(boss->pathTime, c.to, 1e-4f);
        const float expected = c.rides ? Position(boss->frame).y : kMarker;
        EXPECT_FLOAT_EQ(Position(lift).y, expected) << "the elevator carries him up to 37, then stays";
        EXPECT_EQ(mode_.countdownRunning, c.rides ? 0 : 1) << "past 37 the countdown runs";
        if (!c.rides) {
            EXPECT_DOUBLE_EQ(mode_.countdown.Get(), 120.0) << "two minutes";
        }
    }
    // Reaching the stop at 20.0 inside the boss sequence's walking step: he faces +x and
    // the step ends now.
    mode_.BuildSequences(kLabLevel);
    ASSERT_EQ(mode_.StartSequence(kBossSequence), 1);
    // The step is set by hand, so the sequence time must be moved into it as well; one second in
    // leaves the jump to the step's end visible.
    mode_.currentStep = 8;
    const SequenceStep* step = mode_.sequences[kBossSequence].StepAt(8);
    ASSERT_NE(step, nullptr);
    mode_.sequenceTime = step->start + 1.0f;
    boss->walking = 1;
    // Path time already equals the stop, so a single update is enough to make him arrive.
    boss->pathTime = 20.0f;
    boss->stopTime = 20.0f;
    boss->Update(kFrame);
    EXPECT_EQ(boss->walking, 0u);
    EXPECT_NEAR(Heading(boss), 90.0f, 0.01f);
    // The boss moves just the clock to the end of the step. The step number changes in the next
    // UpdateSequence, which is why the two are checked apart.
    EXPECT_FLOAT_EQ(mode_.sequenceTime, step->start + step->length);
    mode_.UpdateSequence(kFrame);
    EXPECT_EQ(mode_.currentStep, 9);
}

TEST_F(DnaTest, ASkipLeavesHimAtTheTopWithLineFourAndTheCountdown) {
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    // He sees the player: sequence 14 runs; he walks and bleeds when the skip comes.
    mode_.BuildSequences(kLabLevel);
    boss->Update(kFrame);
    ASSERT_EQ(mode_.currentSequence, kBossSequence);
    // A state in the middle of the sequence, so that each value checked below has to be changed by
    // the skip.
    boss->walking = boss->bleeding = 1;
    boss->line = 1;
    // Called through the link, the way the game mode reaches the boss, rather than on the object.
    g_PlayLink.restartLabBoss();
    EXPECT_FLOAT_EQ(boss->pathTime, DNA_RESTART_TIME);
    EXPECT_EQ(boss->line, 4);
    EXPECT_EQ(boss->walking, 0u);
    EXPECT_EQ(boss->bleeding, 0u);
    EXPECT_EQ(mode_.countdownRunning, 1);
    EXPECT_NEAR(Position(boss->frame).x, 39.0f, 1.5f) << "near path point 39";
    EXPECT_FLOAT_EQ(Position(RwClumpGetFrame(boss->elevator)).y, Position(boss->frame).y);
}

TEST_F(DnaTest, HeSpeaksHisLinesInTheFightButNoneOnceItIsOver) {
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    // No sound plays here, so each frame of the fight moves on to the next line.
    const struct {
        int32_t phase;
        int8_t lineAfter;
    } cases[] = {{0, 3}, {2, 3}, {LAB_BOSS_PHASE_DONE, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        boss->phase = c.phase;
        boss->line = 1;
        boss->Update(kFrame);
        boss->Update(kFrame);
        EXPECT_EQ(boss->line, c.lineAfter);
    }
    // The last line is the end of them.
    boss->phase = 0;
    boss->line = 6;
    // Four frames from 6 would count on to 10 if the last voice did not hold the line back.
    for (int i = 0; i < 4; ++i)
        boss->Update(kFrame);
    EXPECT_EQ(boss->line, LAB_BOSS_LAST_VOICE);
}

TEST_F(DnaTest, PastTheEndOfAShortPathHeStandsAtItsEndKeepingHisHeading) {
    // An open path of 30 points along +x: path time 39 lies past its end.
    std::vector<RwV3d> points;
    for (int i = 0; i < 30; ++i)
        points.push_back({static_cast<float>(i), 0.0f, 0.0f});
    // Replaces the fixture's path before the boss is created, because the path is read during
    // creation.
    ASSERT_TRUE(WriteFileWithFolders(log_.tree().Path("Models/dna/spline.spl"), SplineFile("dnapath", 1, points)));
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    boss->walking = 1;
    boss->stopTime = DNA_RESTART_TIME;
    boss->pathTime = 20.0f;
    // Creation leaves him at heading 270, so this one step gives him the 90 that Restart has to
    // keep.
    boss->Update(kFrame);
    ASSERT_NEAR(Heading(boss), 90.0f, 0.5f) << "walking along +x";
    boss->Restart();
    EXPECT_NEAR(Position(boss->frame).x, 29.0f, 0.5f) << "at the path's last point";
    EXPECT_NEAR(Heading(boss), 90.0f, 0.5f) << "not turned back toward the path's start";
}

TEST(DnaBlood, ADirectionOfThreeZerosSpurtsUpward) {
    const struct {
        RwV3d drawn, expected;
    } cases[] = {{{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}}, {{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}}};
    for (const auto& c : cases) {
        // The drawn direction is scaled to length 1: (3, 0, -4) has length 5 and gives (0.6, 0,
        // -0.8). Three zeros have no length to divide by, so straight up stands in.
        const RwV3d d = BloodSpurtDirection(c.drawn);
        EXPECT_FLOAT_EQ(d.x, c.expected.x);
        EXPECT_FLOAT_EQ(d.y, c.expected.y);
        EXPECT_FLOAT_EQ(d.z, c.expected.z);
    }
}

TEST_F(DnaTest, TheRestoreMakesTheFightWinnableAgain) {
    DNA* boss = Fighting();
    ASSERT_NE(boss, nullptr);
    PutPlayer({3.0f, 0.0f, 6.0f});
    player_->useHeld = 1;
    boss->Update(kFrame);
    ASSERT_EQ(boss->released[0], 1u);
    player_->useHeld = 0;
    // Each of these fields is moved off its starting value, so that the checks after Respawn
    // cannot pass by chance.
    boss->target.health = 100.0f;
    boss->walking = 1;
    boss->pathTime = 12.0f;
    boss->line = 5;
    boss->Respawn();
    EXPECT_EQ(boss->triggered, 0u);
    EXPECT_EQ(boss->walking, 0u);
    EXPECT_FLOAT_EQ(boss->pathTime, 0.0f);
    EXPECT_EQ(boss->line, 0);
    EXPECT_FLOAT_EQ(boss->target.health, DNA_HEALTH);
    EXPECT_NEAR(Heading(boss), 270.0f, 0.01f);
    // Seeing the player again (no sequence built here) the fight starts over, and the tube
    // released before the restore can be released again.
    player_->useHeld = 1;
    boss->Update(kFrame);
    EXPECT_EQ(boss->released[0], 1u);
    // A phase of 1, not 2, shows that the count of released tubes started over as well.
    EXPECT_EQ(boss->phase, 1);
}

TEST_F(DnaTest, TheSequencesRunTheirBossParts) {
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    mode_.BuildSequences(kLabLevel);
    boss->Update(kFrame);
    ASSERT_EQ(mode_.currentSequence, kBossSequence);
    // Up to step 4, where the boss walks to path time 10 and the step (20 s) ends early.
    int frames = 0;
    // The sequence goes first in each frame and the boss after it, so he acts on the step just
    // entered. The frame limits end a stalled loop, and the step checks then fail.
    while (mode_.currentStep < 4 && frames++ < 2000) {
        mode_.UpdateSequence(kFrame);
        boss->Update(kFrame);
    }
    ASSERT_EQ(mode_.currentStep, 4);
    EXPECT_EQ(boss->walking, 1u);
    EXPECT_FLOAT_EQ(boss->stopTime, 10.0f);
    int walked = 0;
    while (mode_.currentStep == 4 && walked++ < 4000) {
        mode_.UpdateSequence(kFrame);
        boss->Update(kFrame);
    }
    EXPECT_EQ(mode_.currentStep, 5);
    // Ten path points at 3.2 a second take about 3.1 s, well under the step's 20 s.
    EXPECT_LT(static_cast<float>(walked) * kFrame, 4.0f) << "the 20 s step ended when he stopped";
    // One frame adds about 0.05, so he may stop slightly past 10.
    EXPECT_NEAR(boss->pathTime, 10.0f, 0.2f);
    EXPECT_NEAR(Heading(boss), 0.0f, 0.01f) << "facing +z at 10";
    // The explosion after the third tube: the boss escaped, the back door opens.
    mode_.currentSequence = -1;
    boss->phase = 2;
    boss->armTargets[0].health = 0.0f;
    boss->Update(kFrame);
    ASSERT_EQ(mode_.currentSequence, kExplosionSequence);
    // The boss is not updated in this loop, so the elevator flag and the door message below come
    // from the sequence alone. The frame count runs on from the first loop, hence the higher
    // limit.
    while (mode_.currentSequence == kExplosionSequence && frames++ < 8000)
        mode_.UpdateSequence(kFrame);
    EXPECT_EQ(boss->elevatorDown, 1);
    EXPECT_STREQ(mode_.hudMessage[0], "Exit Through Rear Lab Door");
}

TEST_F(DnaTest, ABurningBossesFireGoesOutWithHim) {
    ScopedBurningRow fire(&scene_);
    DNA* boss = Create();
    ASSERT_NE(boss, nullptr);
    // Kept before the boss is deleted, since the actor can no longer be asked for it afterwards.
    RwClump* model = boss->actor->clump;
    // The burning effect is given the model and the address of a word inside the boss. Both die
    // with him, so the entry has to go with him too.
    ASSERT_EQ(SpawnEffect11(model, nullptr, EFFECT_BURNING, &boss->alive), 1);
    ASSERT_EQ(fire.EntriesOf(model), 1);
    delete boss;
    EXPECT_EQ(g_DNA, nullptr);
    EXPECT_EQ(fire.fire().particles.count, 0) << "no fire keeps the freed model or word";
}

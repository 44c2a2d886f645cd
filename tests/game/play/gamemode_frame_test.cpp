// The game's frame: leaving the game, the pause, extra lives, the race and the challenge
// waves, on a small level scene with a player on foot.
#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "game/play/gamemode_fixture.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "support/model_kit.h"

namespace {

// Counts the think-list step, as physics objects are stepped.
class ThinkCounter : public OBJECT {
public:
    using OBJECT::OBJECT;
    int32_t PreUpdate(float) override {
        ++steps;
        return 1;
    }
    int steps = 0;
};

// Counts the camera-follow steps and keeps the position of the last one's target.
class FollowCounter : public CamFunctions {
public:
    int32_t Update(RwWorld*, const RwMatrix* target, const RwV3d*, float, float, int32_t, int8_t) override {
        ++follows;
        followed = target ? target->pos : RwV3d{0.0f, 0.0f, 0.0f};
        return 1;
    }
    int follows = 0;
    RwV3d followed = {0.0f, 0.0f, 0.0f};
};

// A car whose lap ends when the test says so.
class RaceCar : public CAR {
public:
    explicit RaceCar(int32_t finishes) : CAR(nullptr), finishes(finishes) {
        kind = OBJECT_KIND_CAR;
        lapIndex = 1;
        finishPlace = -1;  // the race start leaves every racer unplaced
    }
    int32_t UpdateLapTime(float) override { return finishes; }
    int32_t finishes;
};

}  // namespace

class GameFrameTest : public GameModeTest {
protected:
    void SetUp() override {
        GameModeTest::SetUp();
        WriteLevel(1);
        level_ = new SCENE();
        ASSERT_EQ(level_->Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
        player_ = new PLAYER(level_);
        player_->clump = MakeRagdollActorClump();
        mode_.scene = level_;
        mode_.player = player_;
        mode_.controlled = player_;
        mode_.flushInputRequest = 0;
    }
    void TearDown() override {
        mode_.scene = nullptr;
        mode_.player = nullptr;
        mode_.controlled = nullptr;
        for (VEHICLE*& v : mode_.vehicles)
            v = nullptr;
        delete level_;  // deletes the player with the level's objects
        GameModeTest::TearDown();
    }

    SCENE* level_ = nullptr;
    PLAYER* player_ = nullptr;
    GAMEMODE mode_{&manager_, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT};
};

TEST_F(GameFrameTest, AQuitRequestLeavesTheGameOneFrameLater) {
    mode_.quitRequested = 1;
    EXPECT_EQ(mode_.Execute(0.02f), MODE_RESULT_CONTINUE);
    EXPECT_EQ(mode_.leaveGame, 1);
    EXPECT_EQ(mode_.Execute(0.02f), MODE_RESULT_LEAVE_GAME);
}

TEST_F(GameFrameTest, APauseStopsPhysicsAndSceneButTheCameraStillFollows) {
    ThinkCounter thinker(level_);
    thinker.enabled = 1;
    thinker.AddToThinkList(1);
    FollowCounter camera;
    g_CameraManager = &camera;
    mode_.gamePaused = 1;
    const int32_t frames = level_->frameCounter;
    mode_.Execute(0.02f);
    EXPECT_EQ(thinker.steps, 0);
    EXPECT_EQ(level_->frameCounter, frames);
    EXPECT_EQ(camera.follows, 1);
    mode_.gamePaused = 0;
    mode_.Execute(0.02f);
    EXPECT_EQ(thinker.steps, 1);
    EXPECT_NE(level_->frameCounter, frames);
    EXPECT_EQ(camera.follows, 2);
    thinker.AddToThinkList(0);
}

// On foot the camera follows the player, not the clump it followed before: the level's
// start leaves the target on the vehicle it handed the player out of, and a loaded gun ride
// seats the player on the jeep without a new target.
TEST_F(GameFrameTest, OnFootTheCameraFollowsThePlayerNotTheLastTarget) {
    RwClump* other = MakeActorClump();
    RwFrameGetMatrix(RwClumpGetFrame(other))->pos = {-20.0f, 0.0f, 0.0f};
    RwFrameMarkDirty(RwClumpGetFrame(other));
    RwFrameGetMatrix(RwClumpGetFrame(player_->clump))->pos = {5.0f, 2.0f, 7.0f};
    RwFrameMarkDirty(RwClumpGetFrame(player_->clump));
    mode_.cameraTarget = other;
    FollowCounter camera;
    g_CameraManager = &camera;
    mode_.Execute(0.02f);
    ASSERT_EQ(camera.follows, 1);
    EXPECT_FLOAT_EQ(camera.followed.x, 5.0f);
    EXPECT_FLOAT_EQ(camera.followed.y, 2.0f);
    EXPECT_FLOAT_EQ(camera.followed.z, 7.0f);
    mode_.cameraTarget = nullptr;
    RwClumpDestroy(other);
}

TEST_F(GameFrameTest, TwoFiftyKillCrossingsGiveOneLifeAFrame) {
    mode_.nextLifeAt = 50;
    g_Profile.mutantsKilled = 120;
    g_Profile.lives = 3;
    mode_.Execute(0.02f);
    EXPECT_EQ(g_Profile.lives, 4);
    EXPECT_EQ(mode_.nextLifeAt, 100);
    EXPECT_STREQ(mode_.missionText[0], "Earned an Extra Life");
    mode_.Execute(0.02f);
    EXPECT_EQ(g_Profile.lives, 5);
    EXPECT_EQ(mode_.nextLifeAt, 150);
    mode_.Execute(0.02f);
    EXPECT_EQ(g_Profile.lives, 5);
}

TEST_F(GameFrameTest, TheRaceCountsDownAndPlacesTheOpponentsThePlayerBeat) {
    RaceCar own(0), first(0), second(0);
    own.drivetrain.stopped = first.drivetrain.stopped = 1;
    mode_.controlled = &own;
    mode_.vehicles[3] = &first;
    mode_.vehicles[4] = &second;
    mode_.trackObjective = 1;
    mode_.raceClock.Set(-4.0);
    std::vector<std::string> titles;
    for (int frame = 0; frame < 10; ++frame) {
        mode_.missionText[0][0] = '\0';
        mode_.Execute(0.5f);
        if (mode_.missionText[0][0]) titles.push_back(mode_.missionText[0]);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"3", "2", "1", "GO!"}));
    EXPECT_EQ(own.drivetrain.stopped, 0);
    EXPECT_EQ(first.drivetrain.stopped, 0);
    // The player completes the lap with nobody placed yet.
    own.finishes = 1;
    own.raceClock.Set(30.0);
    g_Profile.lives = 3;
    mode_.Execute(0.02f);
    EXPECT_EQ(mode_.trackObjective, 0);
    EXPECT_EQ(own.finishPlace, 0);
    EXPECT_EQ(g_Profile.lives, 4);
    EXPECT_EQ(first.finishPlace, 1);
    EXPECT_EQ(second.finishPlace, 2);
    EXPECT_DOUBLE_EQ(first.raceClock.Get(), 32.0);
    EXPECT_DOUBLE_EQ(second.raceClock.Get(), 34.0);
    EXPECT_DOUBLE_EQ(second.bestLap.Get(), 34.0);
    for (VEHICLE*& v : mode_.vehicles)
        v = nullptr;
    mode_.controlled = player_;
}

TEST_F(GameFrameTest, AnOpponentFinishingInTheSameFrameBeatsThePlayer) {
    RaceCar own(1), rival(1);
    mode_.controlled = &own;
    mode_.vehicles[3] = &rival;
    mode_.trackObjective = 1;
    mode_.raceClock.Set(5.0);
    mode_.Execute(0.02f);
    EXPECT_EQ(rival.finishPlace, 0);
    EXPECT_EQ(own.finishPlace, 1);
    EXPECT_STREQ(mode_.missionText[0], "Better Luck Next Time");
    mode_.vehicles[3] = nullptr;
    mode_.controlled = player_;
}

TEST_F(GameFrameTest, SewerWavesStopAtTwentyAndZombieWavesNeedTwoHitsAWave) {
    static int32_t sewerCount = 0;
    g_PlayLink.sewerMutantCount = [] { return sewerCount; };
    mode_.challengeActive = 1;
    mode_.challengeTime = 1000.0f;
    mode_.challengeKind = CHALLENGE_SEWER;
    for (int32_t count : {19, 20, 25}) {
        sewerCount = count;
        mode_.UpdateChallenge(10.0f);
    }
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_NE(calls()[0].find("sewer "), std::string::npos);
    calls().clear();
    mode_.challengeKind = CHALLENGE_CHURCH;
    mode_.challengeWaves = 0;
    struct Step {
        int32_t hits;
        size_t waves;
    };
    for (const Step& s : {Step{0, 1}, Step{0, 1}, Step{1, 1}, Step{2, 2}, Step{3, 2}, Step{4, 3}}) {
        mode_.challengeCount = s.hits;
        mode_.UpdateChallenge(5.0f);
        mode_.UpdateChallenge(5.0f);  // a wave comes after 10 s
        EXPECT_EQ(calls().size(), s.waves) << s.hits << " hits";
    }
    EXPECT_NE(calls()[0].find("Town\\Church"), std::string::npos) << calls()[0];
    EXPECT_EQ(mode_.challengeActive, 1);
}

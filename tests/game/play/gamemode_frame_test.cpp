// The game's frame: leaving the game, the pause, the player's own view on foot, extra
// lives, the race and the challenge waves, on a small level scene with a player on foot.
#include <cmath>

#include "app/player_profile.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/play/gamemode_fixture.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/weapon_def.h"
#include "support/model_kit.h"
#include "support/weapon_models.h"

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

// The game mode plays `player` on `level`, as a started game leaves it.
void PlayOnLevel(GAMEMODE& mode, SCENE* level, PLAYER* player) {
    mode.scene = level;
    mode.player = player;
    mode.controlled = player;
    mode.flushInputRequest = 0;
}

// The game mode lets go of the level's objects before the level is deleted.
void LetGoOfLevel(GAMEMODE& mode) {
    mode.scene = nullptr;
    mode.player = nullptr;
    mode.controlled = nullptr;
    mode.cameraTarget = nullptr;
    for (VEHICLE*& v : mode.vehicles)
        v = nullptr;
}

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
        PlayOnLevel(mode_, level_, player_);
    }
    void TearDown() override {
        LetGoOfLevel(mode_);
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

TEST_F(GameFrameTest, APauseStopsPhysicsAndScene) {
    ThinkCounter thinker(level_);
    thinker.enabled = 1;
    thinker.AddToThinkList(1);
    mode_.gamePaused = 1;
    const int32_t frames = level_->frameCounter;
    mode_.Execute(0.02f);
    EXPECT_EQ(thinker.steps, 0);
    EXPECT_EQ(level_->frameCounter, frames);
    mode_.gamePaused = 0;
    mode_.Execute(0.02f);
    EXPECT_EQ(thinker.steps, 1);
    EXPECT_NE(level_->frameCounter, frames);
    thinker.AddToThinkList(0);
}

// The sheriff in the jeep plays his animations at two thirds of the frame time, and not at
// all while the game is paused.
TEST_F(GameFrameTest, TheSheriffAnimatesAtTwoThirdsSpeedAndStopsInAPause) {
    ASSERT_TRUE(WriteOneBoneActorFiles(tree_.Path("Models/Orvane"), "drivebase.dff",
                                       {{"drivelook.anm", 4.0f},
                                        {"driveleft.anm", 4.0f},
                                        {"driveright.anm", 4.0f},
                                        {"drivetalka.anm", 4.0f},
                                        {"drivertalkb.anm", 4.0f}}));
    ASSERT_EQ(mode_.LoadActors(), 1);
    Actor* sheriff = mode_.sheriffActor;
    ASSERT_NE(sheriff, nullptr);
    ASSERT_NE(sheriff->clump, nullptr);
    sheriff->PlayAnim(1);
    sheriff->SetLoop(1);
    const float start = sheriff->GetAnimTime();
    mode_.Execute(0.5f);
    EXPECT_NEAR(sheriff->GetAnimTime() - start, 0.67f * 0.5f, 1e-4f);
    mode_.gamePaused = 1;
    mode_.Execute(0.5f);
    EXPECT_NEAR(sheriff->GetAnimTime() - start, 0.67f * 0.5f, 1e-4f) << "paused";
    for (Actor** actor : {&mode_.jeepActor, &mode_.driverActor, &mode_.playerActor, &mode_.sheriffActor,
                          &mode_.passengerActor, &mode_.boatDriverActor}) {
        delete *actor;
        *actor = nullptr;
    }
}

// The player's own view on foot: a level with physics, the player created on it holding
// the shared test pistol, and a game camera to place.
class PlayerViewTest : public GameModeTest {
protected:
    static constexpr int32_t kPistol = 2;
    void SetUp() override {
        GameModeTest::SetUp();
        WriteLevel(1);
        ASSERT_TRUE(WriteWeaponModel(tree_.Path("Models"), kPistol, {"EyeBox", "GunPoint0"}, WeaponAnimNames()));
        tree_.WriteFile("Models/Weapons/weapons.dat", "[Weapon0]\n");
        ASSERT_EQ(LoadWeapons(), 1);
        level_ = new SCENE();
        ASSERT_EQ(level_->Create(LevelFolder().c_str(), 1, 1, 0, 0, 0, 0, 1), 1);
        cameras_.camera = RwCameraCreate();
        ASSERT_NE(cameras_.camera, nullptr);
        RwCameraSetFrame(cameras_.camera, RwFrameCreate());
        g_CameraManager = &cameras_;
        RwMatrix start;
        RwMatrixSetIdentity(&start);
        start.pos = {3.0f, 2.0f, -4.0f};
        player_ = new PLAYER(level_);
        ASSERT_EQ(player_->Create(LevelFolder().c_str(), "player", 0, &start), 1);
        player_->weapons[kPistol].owned = 1;
        ASSERT_EQ(player_->SelectWeapon(kPistol, 1), 1);
        ASSERT_NE(player_->weapons[kPistol].eyeFrame, nullptr);
        PlayOnLevel(mode_, level_, player_);
    }
    void TearDown() override {
        LetGoOfLevel(mode_);
        delete level_;  // deletes the player with the level's objects
        DestroyWeapons();
        g_CameraManager = nullptr;
        GameModeTest::TearDown();
    }
    // The player moved and turned: a new place, a heading and a look to the side.
    void MoveAndTurn(const RwV3d& position, float heading, float lookYaw) {
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        RwMatrixRotate(&m, &up, heading, rwCOMBINEREPLACE);
        m.pos = position;
        player_->SetTransform(&m);
        player_->lookYaw = lookYaw;
    }
    // The game camera's frame matrix equals the frame's world matrix.
    void ExpectCameraOn(RwFrame* frame) {
        const RwMatrix* camera = RwFrameGetMatrix(RwCameraGetFrame(cameras_.camera));
        const RwMatrix* view = RwFrameGetLTM(frame);
        const RwV3d pairs[4][2] = {
            {camera->right, view->right}, {camera->up, view->up}, {camera->at, view->at}, {camera->pos, view->pos}};
        for (const auto& pair : pairs) {
            EXPECT_NEAR(pair[0].x, pair[1].x, 1e-4f);
            EXPECT_NEAR(pair[0].y, pair[1].y, 1e-4f);
            EXPECT_NEAR(pair[0].z, pair[1].z, 1e-4f);
        }
    }
    static RwV3d PlayerPoint(PLAYER* player, const RwV3d& offset) {
        RwV3d out;
        RwV3dTransformPoint(&out, &offset, RwFrameGetLTM(player->frame));
        return out;
    }

    SCENE* level_ = nullptr;
    PLAYER* player_ = nullptr;
    CamFunctions cameras_;
    GAMEMODE mode_{&manager_, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT};
    ScopedValue<WeaponDef[WEAPON_COUNT]> defs_{g_WeaponDefs};
};

// In the first person the camera is the weapon's eye, where the player holds the weapon:
// at his eye height above his centre, looking his way turned by the look to the side, and
// not where the camera looked before (the vehicle he left, a projectile).
TEST_F(PlayerViewTest, TheFirstPersonViewIsTheWeaponsEyeWhereverThePlayerGoes) {
    RwClump* other = MakeActorClump();
    mode_.cameraTarget = other;
    for (const float heading : {0.0f, 90.0f, 215.0f}) {
        SCOPED_TRACE(heading);
        MoveAndTurn({10.0f + heading * 0.1f, 3.0f, -6.0f}, heading, 25.0f);
        mode_.Execute(0.02f);
        RwFrame* eye = player_->weapons[kPistol].eyeFrame;
        ExpectCameraOn(eye);
        const RwV3d eyeHeight = PlayerPoint(player_, {0.0f, kWeaponEyePoint.y, 0.0f});
        const RwV3d at = RwFrameGetLTM(eye)->at;
        const RwV3d facing = RwFrameGetLTM(player_->frame)->at;
        EXPECT_NEAR(RwFrameGetLTM(eye)->pos.x, eyeHeight.x, 1e-3f);
        EXPECT_NEAR(RwFrameGetLTM(eye)->pos.y, eyeHeight.y, 1e-3f);
        EXPECT_NEAR(RwFrameGetLTM(eye)->pos.z, eyeHeight.z, 1e-3f);
        EXPECT_NEAR(at.x * facing.x + at.y * facing.y + at.z * facing.z, std::cos(25.0f * 3.14159265f / 180.0f), 1e-3f);
    }
    // A pause stops the world, not the camera placement.
    mode_.gamePaused = 1;
    RwFrame* camera = RwCameraGetFrame(cameras_.camera);
    RwFrameSetIdentity(camera);
    mode_.Execute(0.02f);
    ExpectCameraOn(player_->weapons[kPistol].eyeFrame);
    EXPECT_GT(std::fabs(RwFrameGetMatrix(camera)->pos.x), 1.0f);
    RwClumpDestroy(other);
}

// In the third person (after death) the camera is the point behind and to the left of the
// player; back in the first person it is the weapon's eye again.
TEST_F(PlayerViewTest, TheThirdPersonViewIsTheCameraFrameBehindThePlayer) {
    player_->ToggleView();
    ASSERT_EQ(player_->thirdPerson, 1u);
    MoveAndTurn({12.0f, 3.0f, 5.0f}, 135.0f, 0.0f);
    mode_.Execute(0.02f);
    ExpectCameraOn(player_->cameraFrame);
    const RwV3d behind = PlayerPoint(player_, {-0.5f, 0.7f, -4.0f});
    const RwV3d camera = RwFrameGetMatrix(RwCameraGetFrame(cameras_.camera))->pos;
    EXPECT_NEAR(camera.x, behind.x, 1e-3f);
    EXPECT_NEAR(camera.y, behind.y, 1e-3f);
    EXPECT_NEAR(camera.z, behind.z, 1e-3f);
    player_->ToggleView();
    MoveAndTurn({-12.0f, 3.0f, 5.0f}, 40.0f, 0.0f);
    mode_.Execute(0.02f);
    ExpectCameraOn(player_->weapons[kPistol].eyeFrame);
}

// While a scripted sequence runs, the scene's eye camera mode keeps the camera on the eye of
// the player's weapon, wherever the sequence's camera target is; otherwise the camera
// manager's camera follows the target.
TEST_F(PlayerViewTest, ASequenceInTheEyeCameraModeKeepsTheCameraOnTheWeaponsEye) {
    RwClump* other = MakeActorClump();
    mode_.cameraTarget = other;
    mode_.currentSequence = 0;
    // Paused, the sequence stands still and keeps running; the camera is still placed.
    mode_.gamePaused = 1;
    MoveAndTurn({7.0f, 3.0f, -2.0f}, 60.0f, 10.0f);
    player_->Update(0.02f);
    RwFrame* camera = RwCameraGetFrame(cameras_.camera);
    level_->cameraMode = SCENE::CAMERA_MODE_EYE;
    RwFrameSetIdentity(camera);
    mode_.Execute(0.02f);
    ASSERT_EQ(mode_.currentSequence, 0);
    ExpectCameraOn(player_->weapons[kPistol].eyeFrame);
    level_->cameraMode = SCENE::CAMERA_MODE_MANAGED;
    RwFrameSetIdentity(camera);
    mode_.Execute(0.02f);
    const RwV3d eye = RwFrameGetLTM(player_->weapons[kPistol].eyeFrame)->pos;
    const RwV3d placed = RwFrameGetMatrix(camera)->pos;
    EXPECT_GT(std::fabs(placed.x - eye.x) + std::fabs(placed.y - eye.y) + std::fabs(placed.z - eye.z), 1.0f);
    mode_.currentSequence = -1;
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

/*
 * Tests the player's movement, footsteps, jump, creation, damage, death and sobering up in the
 * flat scene of PlayerTest. A test sets fields of the player or g_Profile, then calls PreUpdate
 * for movement or Update for health, death and drunkenness with a time step of its choosing. The
 * physics world is stepped explicitly where a resulting velocity matters. Outcomes are read back
 * from the player, the body, the profile, the log or LevelLinkRecorder. Profile values that
 * creation should read have to be set before the player is made.
 */
#include "game/play/player/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "game/level/actor.h"
#include "platform/physics/rwp_world.h"
#include "support/prop_models.h"
#include "tests/game/play/player/player_fixture.h"

namespace {

constexpr float FRAME = 1.0f / 60.0f;

// Movement: the push stops at the speed limit of the walk, the run, the modifier and the
// drunkenness.
TEST_F(PlayerTest, MovementPushesUpToTheSpeedLimit) {
    // Running doubles the walking limit of 10 and the modifier halves either one. Full drunkenness
    // multiplies by 1.8, so 10 becomes 18 and 20 becomes 36.
    struct Case {
        uint32_t running, modifier;
        float drunkenness, limit;
    } cases[] = {
        {0, 0, 0.0f, 10.0f}, {1, 0, 0.0f, 20.0f},   {1, 1, 0.0f, 10.0f},
        {0, 1, 0.0f, 5.0f},  {0, 0, 100.0f, 18.0f}, {1, 0, 100.0f, 36.0f},
    };
    PLAYER* player = MakePlayerAt({0, 5, 0});
    ASSERT_NE(player->body, nullptr);
    ASSERT_NE(player->body->world, nullptr);
    EXPECT_NEAR(Position(player).y, 1.0f, 1e-3f) << "the start stands 1.0 above the ground";
    for (const Case& c : cases) {
        g_Profile.drunkenness = c.drunkenness;
        player->running = c.running;
        player->strafeModifier = c.modifier;
        // One speed just under the limit and one on it: a walker at 9.9 is still pushed, at 10 he
        // is not. The world is not stepped, so the velocity written here is the one PreUpdate
        // sees.
        for (const float speed : {c.limit * 0.99f, c.limit}) {
            player->body->linearVelocity = {0.0f, 0.0f, speed};
            player->Move(1.0f);
            player->PreUpdate(FRAME);
            EXPECT_EQ(player->onGround, 1u);
            const bool pushed = player->force.z > 0.0f;
            EXPECT_EQ(pushed, speed < c.limit) << "limit " << c.limit << " at " << speed;
        }
    }
}

TEST_F(PlayerTest, ReleasedKeysOnFlatGroundStopTheBodyAndTheStepCycle) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    player->Move(1.0f);
    // A quarter of a second of walking moves the bob phase away from 0, so that the reset after
    // StopMove can be seen.
    for (int i = 0; i < 5; ++i)
        player->PreUpdate(0.05f);
    EXPECT_NE(player->bobPhase, 0.0f);
    EXPECT_EQ(player->body->enabled, 1u);
    EXPECT_EQ(player->body->damping[0], PLAYER_WALK_DAMPING[0]);
    player->StopMove();
    player->PreUpdate(FRAME);
    EXPECT_EQ(player->bobPhase, 0.0f);
    // A disabled body is left alone by the solver, so he does not drift once the keys are up; the
    // damping changes to the resting values along with it.
    EXPECT_EQ(player->body->enabled, 0u) << "the body rests";
    EXPECT_EQ(player->body->damping[0], PLAYER_REST_DAMPING[0]);
    EXPECT_EQ(player->body->damping[1], PLAYER_REST_DAMPING[1]);
}

TEST_F(PlayerTest, StepsAlternateFeetEveryHalfSecondAtWalkingSpeed) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    player->Move(1.0f);
    // 10 units a second moves the cycle 2.0 a second: the right foot at 0.25 s, the left
    // 0.5 s later, the right again 0.5 s after that.
    std::vector<std::pair<float, float>> steps;
    float direction = player->bobDirection;
    // 80 frames are 1.33 s, enough for the third step at 1.25 s and too short for a fourth at 1.75
    // s. The first step comes after 0.25 s because the phase starts at 0, halfway between its
    // ends, while a full swing from 0.5 to -0.5 takes 0.5 s.
    for (int frame = 1; frame <= 80; ++frame) {
        player->PreUpdate(FRAME);
        if (player->bobDirection != direction) {
            direction = player->bobDirection;
            steps.push_back({frame * FRAME, player->bobPhase});
        }
    }
    ASSERT_EQ(steps.size(), 3u);
    const float times[3] = {0.25f, 0.75f, 1.25f};
    const float phases[3] = {0.5f, -0.5f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(steps[i].first, times[i], 3.0f * FRAME);
        // Compared exactly: at a turn the phase is set to the end of its range, and the overshoot
        // of the frame is not kept.
        EXPECT_EQ(steps[i].second, phases[i]);
    }
}

TEST(PlayerFootsteps, SurfaceLevelAndFootChooseTheSound) {
    // A position that matters just when the surface is unknown (-1): on level 1 it selects the
    // grate sound where a distant point gets wood.
    const RwV3d nearWood = {-1300.0f, 4.0f, 1988.0f};
    const RwV3d farAway = {0.0f, 0.0f, 0.0f};
    // Mud and water use the sound with RIGHT in its name for the left foot too. Dirt depends on
    // the level, with concrete on level 1 and grate on level 3, and an unknown surface on level 2
    // also gives grate.
    struct Case {
        int32_t surface, level;
        const RwV3d* at;
        int32_t right, expected;
    } cases[] = {
        {SURFACE_GRASS, 1, &farAway, 1, FOOTSTEP_GRASS_RIGHT},
        {SURFACE_GRASS, 1, &farAway, 0, FOOTSTEP_GRASS_LEFT},
        {SURFACE_METAL_GRATING, 4, &farAway, 0, FOOTSTEP_GRATE_LEFT},
        {SURFACE_MUD, 1, &farAway, 0, FOOTSTEP_MUD_RIGHT},
        {SURFACE_WATER, 1, &farAway, 0, FOOTSTEP_PUDDLE_RIGHT},
        {SURFACE_TILES, 1, &farAway, 1, FOOTSTEP_CONCRETE_RIGHT},
        {SURFACE_CARPET, 1, &farAway, 0, FOOTSTEP_CARPET_LEFT},
        {-1, 1, &farAway, 0, FOOTSTEP_WOOD_RIGHT},
        {-1, 1, &nearWood, 1, FOOTSTEP_GRATE_RIGHT},
        {-1, 2, &farAway, 0, FOOTSTEP_GRATE_LEFT},
        {SURFACE_DIRT, 1, &farAway, 0, FOOTSTEP_CONCRETE_LEFT},
        {SURFACE_DIRT, 3, &farAway, 1, FOOTSTEP_GRATE_RIGHT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FootstepSoundIndex(c.surface, c.level, c.at, c.right), c.expected) << "surface " << c.surface;
    // The sound constants index this file table, so an entry added to one and not to the other
    // would shift the sounds; two entries are pinned here.
    EXPECT_STREQ(g_PlayerFootstepFiles[FOOTSTEP_CARPET_LEFT], "stepcarpetr.wav");
    EXPECT_STREQ(g_PlayerFootstepFiles[FOOTSTEP_KEY_HIT], "keyhit.smx");
}

// The jump's upward push is jumpForce x charge: the velocity it gives grows in proportion.
TEST_F(PlayerTest, JumpForceFollowsTheCharge) {
    const float charges[3] = {5.0f, 10.0f, 20.0f};
    float rise[3] = {};
    for (int k = 0; k < 3; ++k) {
        // A new player for each charge, deleted at the end of the pass, so that one jump's
        // velocity does not carry over into the next.
        PLAYER* player = MakePlayerAt({0, 5, 0});
        EXPECT_EQ(player->jumpForce, PLAYER_JUMP_FORCE);
        player->body->linearVelocity = {0, 0, 0};
        // Charge and request are written directly, which bypasses ChargeJump and Jump and their
        // lower limit on the charge.
        player->controls.jumpCharge = charges[k];
        player->controls.jumpRequest = 1;
        player->PreUpdate(FRAME);
        // PreUpdate uses up the request and the charge; if they stayed, the next frame would push
        // again.
        EXPECT_EQ(player->controls.jumpRequest, 0u);
        EXPECT_EQ(player->controls.jumpCharge, 0.0f);
        // PreUpdate merely applies the force; the velocity changes when the world is stepped.
        RwpWorldStep(RwpUniverseGetWorld(scene_.universe), FRAME);
        rise[k] = player->body->linearVelocity.y;
        delete player;
    }
    // Gravity and damping act alike on each: the differences are the pushes of 5 and 10
    // units of charge, 75.0 and 150.0 units of force on a mass of 0.5 for one step.
    const float by5 = rise[1] - rise[0];
    const float by10 = rise[2] - rise[1];
    EXPECT_NEAR(by10 / by5, 2.0f, 0.02f);
    // Without losses the push of 75 gives 75 / 0.5 / 60 = 2.5 units a second. The measured
    // difference must lie between half of that and 1 percent above it.
    EXPECT_GT(by5, 0.5f * 75.0f / PLAYER_MASS * FRAME);
    EXPECT_LE(by5, 75.0f / PLAYER_MASS * FRAME * 1.01f);
}

TEST_F(PlayerTest, ATapOnTheGroundJumpsAtTheLeastCharge) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    // The ground contact is found in PreUpdate, so one frame has to run before the jump is tried.
    player->PreUpdate(FRAME);
    ASSERT_EQ(player->onGround, 1u);
    // No time passes between charging and releasing, so Jump has to lift the charge to the
    // minimum.
    player->ChargeJump();
    player->Jump();
    EXPECT_EQ(player->controls.jumpCharge, PLAYER_JUMP_MIN_CHARGE);
    EXPECT_EQ(player->controls.jumpRequest, 1u);
}

TEST_F(PlayerTest, OverTwoSecondsInWaterPutsHimBackWhereHeLastStood) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    // This frame on dry ground records the place he is later put back to, so it must run before
    // the move and before the water is added.
    player->PreUpdate(FRAME);
    const RwV3d safe = Position(player);
    RwMatrix wet = *RwFrameGetMatrix(player->frame);
    wet.pos = {10.0f, 1.0f, 10.0f};
    player->SetTransform(&wet);
    // The surface at 0.5 lies above the ground at 0 and below his position at 1.0.
    AddWater(0.5f);
    // Four steps of 0.5 s make exactly 2.0 s, which must not trigger the return; the fifth makes
    // 2.5 s and does.
    for (int i = 0; i < 4; ++i) {
        player->PreUpdate(0.5f);
        EXPECT_EQ(player->onGround, 0u);
        EXPECT_NEAR(Position(player).x, 10.0f, 1e-4f) << "2.0 s is not yet over the limit";
    }
    player->PreUpdate(0.5f);
    EXPECT_NEAR(Position(player).x, safe.x, 1e-4f);
    EXPECT_NEAR(Position(player).z, safe.z, 1e-4f);
}

// Creation.
TEST_F(PlayerTest, StartFilesFillTheirOwnSlots) {
    ASSERT_TRUE(WritePlacementModel(LevelPath("Objects/Spawns/Start1.dff"), {4, 1, 6}, 90.0f));
    PLAYER* player = MakePlayer(nullptr);
    // startCount is the number of files read and not the highest slot: Start1 alone gives 1, yet
    // its matrix goes into slot 1.
    EXPECT_EQ(player->startCount, 1);
    const RwMatrix& first = player->startPoints[0];
    EXPECT_EQ(first.pos.x, 0.0f);
    EXPECT_EQ(first.pos.y, 0.0f);
    EXPECT_EQ(first.pos.z, 0.0f);
    EXPECT_EQ(first.right.x, 1.0f) << "start 0 stays the identity";
    EXPECT_NEAR(player->startPoints[1].pos.x, 4.0f, 1e-5f);
    EXPECT_NEAR(player->startPoints[1].at.x, 1.0f, 1e-5f) << "a heading of 90 faces +x";
    EXPECT_NEAR(player->startPoints[1].up.y, 1.0f, 1e-5f);
    EXPECT_TRUE(LogHas("Start pos  X0.00 Y0.00 Z0.00"));
    player->NextStartPoint();
    EXPECT_EQ(player->startIndex, 0) << "one start point wraps at once";
}

TEST_F(PlayerTest, ABrokenStartFileLeavesItsSlotUnchanged) {
    ASSERT_TRUE(WritePlacementModel(LevelPath("Objects/Spawns/Start2.dff"), {4, 1, 6}, 0.0f));
    std::vector<uint8_t> whole;
    {
        // The inner block closes the stream before the file's bytes are used to make the broken
        // copies.
        std::ifstream in(LevelPath("Objects/Spawns/Start2.dff"), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(whole.size(), 40u);
    // Start0 is cut off at half its length, while Start1 keeps its length and has damaged
    // contents, so two ways of failing are covered.
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Objects/Spawns/Start0.dff"),
                                     std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)));
    std::vector<uint8_t> garbled = whole;
    // The first 12 bytes, the size of a RenderWare chunk header, stay intact, so the damage lies
    // behind the outer header.
    for (size_t i = 12; i < garbled.size(); i += 3)
        garbled[i] ^= 0x5A;
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Objects/Spawns/Start1.dff"), garbled));
    PLAYER* player = MakePlayer(nullptr);
    // The two broken files are not counted, and the good one after them is still read.
    EXPECT_EQ(player->startCount, 1);
    EXPECT_EQ(player->startPoints[0].pos.x, 0.0f);
    EXPECT_EQ(player->startPoints[1].pos.x, 0.0f);
    EXPECT_NEAR(player->startPoints[2].pos.x, 4.0f, 1e-5f);
}

TEST_F(PlayerTest, LevelFiveWithoutALiftKeepsTheFilesStartZero) {
    ScopedValue<int32_t> level{g_LevelIndex};
    g_LevelIndex = 5;
    ASSERT_TRUE(WritePlacementModel(LevelPath("Objects/Spawns/Start0.dff"), {3, 1, 2}, 0.0f));
    // The scene holds no lift, so there is nothing to replace the position read from Start0.
    PLAYER* player = MakePlayer(nullptr);
    EXPECT_NEAR(player->startPoints[0].pos.x, 3.0f, 1e-5f);
    EXPECT_EQ(player->hasKeyCard, 1u) << "from level 3 on the key card is held";
}

TEST_F(PlayerTest, ProfileValuesComeInSaneAndGoBack) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Health of 0 stands for a fresh start and becomes the full 30, and 3 is raised to 5, both
    // without a log line. NaN and 500 also become 30 but are logged. Drunkenness is held to 0
    // through 100, with NaN taken as 0, and a clip count that is negative or as large as 1 << 30
    // becomes 0.
    struct Case {
        float health, drunkenness;
        int32_t clips;
        float expectedHealth, expectedDrunkenness;
        int32_t expectedClips;
        bool logged;
    } cases[] = {
        {0.0f, 0.0f, 2, 30.0f, 0.0f, 2, false},       {3.0f, 10.0f, 2, 5.0f, 10.0f, 2, false},
        {nan, 0.0f, 2, 30.0f, 0.0f, 2, true},         {500.0f, 0.0f, 2, 30.0f, 0.0f, 2, true},
        {20.0f, nan, 2, 20.0f, 0.0f, 2, true},        {20.0f, 150.0f, 2, 20.0f, 100.0f, 2, true},
        {20.0f, -4.0f, 2, 20.0f, 0.0f, 2, true},      {20.0f, 0.0f, -7, 20.0f, 0.0f, 0, true},
        {20.0f, 0.0f, 1 << 30, 20.0f, 0.0f, 0, true},
    };
    for (const Case& c : cases) {
        log_.Clear();
        g_Profile.health = c.health;
        g_Profile.drunkenness = c.drunkenness;
        g_Profile.slotValue3[3] = c.clips;
        // The fists are taken away on purpose, to show that creation gives them back.
        g_Profile.slotValue1[0] = 0;
        PLAYER* player = MakePlayerAt({0, 5, 0});
        EXPECT_EQ(player->target.health, c.expectedHealth);
        // startHealth must match the health at creation, because Update takes the difference
        // between the two as damage.
        EXPECT_EQ(player->target.startHealth, c.expectedHealth);
        EXPECT_EQ(player->target.maxHealth, PLAYER_MAX_HEALTH);
        EXPECT_EQ(player->target.targetKind, PLAYER_TARGET_KIND);
        EXPECT_EQ(g_Profile.health, c.expectedHealth) << "written back";
        EXPECT_EQ(g_Profile.drunkenness, c.expectedDrunkenness);
        EXPECT_EQ(g_Profile.slotValue3[3], c.expectedClips);
        EXPECT_EQ(g_Profile.slotValue1[0], 1) << "the fists are always held";
        EXPECT_EQ(g_Profile.slotValue2[0], 100);
        EXPECT_EQ(g_Profile.slotValue3[0], 100);
        int lines = 0;
        for (const std::string& l : log_.Lines())
            lines += l.find("Player profile values out of range") != std::string::npos;
        // One line for the whole profile at most, however many values were changed.
        EXPECT_EQ(lines, c.logged ? 1 : 0);
        delete player;
    }
}

TEST_F(PlayerTest, CreationWithoutAWorldFailsAndMissingBodyModelsAreLogged) {
    // No body models have been written, yet creation succeeds: the missing actor, animation and
    // ragdoll are logged and nothing more.
    PLAYER* player = MakePlayerAt({0, 5, 0});
    EXPECT_TRUE(LogHas("Could not Create Actor"));
    EXPECT_TRUE(LogHas("Could not Create anim"));
    EXPECT_TRUE(LogHas("Could not Create ragdoll"));
    EXPECT_TRUE(LogHas("Player create weapon ..Weapons[i].CurrentClip =100..Weapons[i].Clips=99"));
    EXPECT_EQ(player->hasLight, 1u);
    EXPECT_EQ(player->lightInWorld, 0);
    player->ToggleLight();
    EXPECT_EQ(player->lightInWorld, 1);
    delete player;
    EXPECT_TRUE(LogHas("Player Destroyed"));

    RwWorld* world = scene_.world;
    // Without a world Create returns 0, and the half-made player must still be deletable. The
    // world is put back afterwards for the tear-down.
    scene_.world = nullptr;
    auto* orphan = new PLAYER(&scene_);
    EXPECT_EQ(orphan->Create(LevelFolder().c_str(), "player", 0, nullptr), 0);
    EXPECT_TRUE(LogHas("ERROR::PLAYER:Create: Invalid Scene->GetWorld() or camera/0"));
    delete orphan;
    scene_.world = world;
}

// Damage and death.
TEST_F(PlayerTest, DamageScalesWithDrunkennessAndDifficulty) {
    // For 10 points lost, a sober player on difficulty 2 pays 12.5 and one at drunkenness 25 pays
    // 10. Difficulty 1 halves both, to 6.25 and 5.
    struct Case {
        int32_t difficulty;
        float drunkenness;
        uint32_t invulnerable;
        float removed;
    } cases[] = {
        {2, 0.0f, 0, 12.5f}, {2, 25.0f, 0, 10.0f}, {1, 0.0f, 0, 6.25f}, {1, 25.0f, 0, 5.0f}, {2, 0.0f, 1, 0.0f}};
    PLAYER* player = MakePlayerAt({0, 5, 0});
    for (const Case& c : cases) {
        g_Profile.difficulty = c.difficulty;
        g_Profile.drunkenness = c.drunkenness;
        player->invulnerable = c.invulnerable;
        player->target.health = player->target.startHealth = PLAYER_MAX_HEALTH;
        // Damage is dealt by lowering target.health; Update finds the loss against startHealth,
        // rescales it and then levels the two. Here 30 - 20 = 10 becomes 12.5, which leaves 17.5.
        // The step of 0 keeps drunkenness from wearing off meanwhile.
        player->target.health -= 10.0f;
        player->Update(0.0f);
        EXPECT_NEAR(player->target.health, PLAYER_MAX_HEALTH - c.removed, 1e-4f);
        EXPECT_EQ(player->target.startHealth, player->target.health);
    }
    // This relies on the last row having left invulnerable at 1, so that row has to stay last.
    player->target.health = -50.0f;
    player->Update(0.0f);
    EXPECT_EQ(player->dying, 0u) << "an invulnerable player never dies";
    EXPECT_EQ(player->dead, 0u);
}

TEST_F(PlayerTest, HurtQueuesAPainVoiceOrTheLowHealthVoice) {
    GAMEMODE mode(&manager_, 0, 0);
    g_GameMode = &mode;
    mode.voiceTimer = -1.0f;  // the voice scheduler is idle
    PLAYER* player = MakePlayerAt({0, 5, 0});
    player->target.health -= 4.0f;
    player->Update(0.0f);
    EXPECT_EQ(player->painVoiceIndex, 0) << "the first hurt shuffles and starts the cycle";
    EXPECT_EQ(mode.voiceIndex, player->painVoices[0]);
    EXPECT_FLOAT_EQ(mode.voiceTimer, 0.1f);
    EXPECT_EQ(mode.lowHealthTimer, -1.0f);
    // Back to idle, since the voice queued by the first hurt would otherwise still be waiting.
    mode.voiceTimer = -1.0f;
    // A fifth of 30 is 6. The first hurt left the health above that and 4 is below, so this update
    // crosses the line.
    player->target.health = 4.0f;
    player->Update(0.0f);
    EXPECT_EQ(mode.voiceIndex, 18) << "crossing a fifth of the health";
    EXPECT_EQ(mode.lowHealthTimer, 60.0f);
    // mode is a local and ends with the test, before TearDown runs, so the global must not keep
    // its address.
    g_GameMode = nullptr;
}

TEST_F(PlayerTest, DeathPlaysTheBodyThenTheSequenceAndARestartLivesAgain) {
    // The files must exist before MakePlayer, because creation loads the body.
    ASSERT_TRUE(WriteOneBoneActorFiles(TobrinFolder(), "base.dff", {{"death.anm", 1.0f}}));
    GAMEMODE mode(&manager_, 0, 0);
    g_GameMode = &mode;
    PLAYER* player = MakePlayerAt({0, 5, 0});
    ASSERT_NE(player->bodyActor, nullptr);
    ASSERT_NE(player->bodyActor->clump, nullptr);
    EXPECT_EQ(player->bodyActor->active, 0);
    player->target.health = -1.0f;
    player->Update(0.1f);
    EXPECT_EQ(player->dead, 1u);
    EXPECT_EQ(player->bodyActor->active, 1) << "the body plays death.anm where he fell";
    EXPECT_EQ(player->thirdPerson, 1u);
    // Hidden includes leaving the physics world, so the rest of the scene cannot collide with him
    // while the body lies there.
    EXPECT_EQ(player->body->world, nullptr) << "the player is hidden";
    player->Update(0.1f);
    EXPECT_EQ(player->dying, 0u) << "the body came to rest";
    EXPECT_NEAR(player->respawnTimer, PLAYER_RESPAWN_SECONDS, 0.11f);
    // 28 steps take 2.8 s off the 3.0 s wait, and the step of 0.2 s after them uses up the rest.
    for (int i = 0; i < 28; ++i)
        player->Update(0.1f);
    EXPECT_TRUE(LevelLinkRecorder::Args("StartSequence").empty()) << "3.0 s lie first";
    player->Update(0.2f);
    ASSERT_EQ(LevelLinkRecorder::Args("StartSequence").size(), 1u);
    EXPECT_EQ(LevelLinkRecorder::Args("StartSequence")[0], "0");
    EXPECT_EQ(mode.cameraTarget, player->bodyActor->clump);

    // The profile holds less than the restart health, so both it and the live value have to be
    // raised.
    g_Profile.health = 2.0f;
    player->ResetForRestart();
    EXPECT_EQ(player->dead, 0u);
    EXPECT_EQ(player->target.health, PLAYER_RESTART_HEALTH);
    EXPECT_EQ(g_Profile.health, PLAYER_RESTART_HEALTH);
    EXPECT_EQ(player->thirdPerson, 0u);
    EXPECT_EQ(player->bodyActor->active, 0);
    EXPECT_NE(player->body->world, nullptr) << "back in the kit world";
    g_GameMode = nullptr;
}

TEST_F(PlayerTest, DeathWithoutABodyModelGoesStraightToDead) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    ASSERT_EQ(player->bodyActor->clump, nullptr);
    player->target.health = 0.0f;
    // With no body to wait for, one update passes through dying to dead.
    player->Update(0.5f);
    EXPECT_EQ(player->dead, 1u);
    EXPECT_EQ(player->dying, 0u);
    // 3.5 s in all, past the 3.0 s wait, and the sequence must still have been started a single
    // time.
    for (int i = 0; i < 7; ++i)
        player->Update(0.5f);
    EXPECT_EQ(LevelLinkRecorder::Args("StartSequence").size(), 1u);
    player->ResetForRestart();
    EXPECT_EQ(player->dead, 0u);
    EXPECT_NE(player->body->world, nullptr);
}

// Drunkenness.
TEST_F(PlayerTest, DrunkennessWearsOffWithTwoMessages) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    g_Profile.drunkenness = 30.0f;
    // The loss is a third of a point per second, so half a second takes 30 to 29.8333.
    player->Update(0.5f);
    EXPECT_NEAR(g_Profile.drunkenness, 29.8333f, 1e-3f);
    EXPECT_TRUE(LevelLinkRecorder::Args("SetHudMessage").empty());
    // 25.1 falls to about 24.93 and crosses 25, which shows the message; the second update starts
    // below 25 and must not repeat it.
    g_Profile.drunkenness = 25.1f;
    player->Update(0.5f);
    player->Update(0.5f);
    const std::vector<std::string> shown = {"Sobering Up!", "", ""};
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage"), shown) << "once";
    EXPECT_EQ(LevelLinkRecorder::Args("ShowHudMessage"), std::vector<std::string>{"5"});
    LevelLinkRecorder::calls().clear();
    // Half a second removes about 0.17, more than is left, so the value has to stop at 0 and not
    // go negative.
    g_Profile.drunkenness = 0.1f;
    player->Update(0.5f);
    EXPECT_EQ(g_Profile.drunkenness, 0.0f);
    EXPECT_EQ(LevelLinkRecorder::Args("SetHudMessage")[0], "Sober!");
    LevelLinkRecorder::calls().clear();
    player->Update(0.5f);
    EXPECT_TRUE(LevelLinkRecorder::Args("SetHudMessage").empty());
}

}  // namespace

namespace {

TEST_F(PlayerTest, GroundMaterialIsTheNearestWorldTriangleWithinThreeUnits) {
    RwWorld* world = scene_.world;
    // The lookup reads scene_.world and not the collision world, so the flat ground is put in its
    // place for this test.
    scene_.world = ground_;
    RwFrame* probe = RwFrameCreate();
    struct Case {
        // At 2.5 the ground is within the three units, at 3.5 it is too far, and at -1 there is no
        // triangle below.
        float height;
        int32_t material;
    } cases[] = {{2.5f, 0}, {3.5f, -1}, {-1.0f, -1}};
    for (const Case& c : cases) {
        RwFrameGetMatrix(probe)->pos = {1.0f, c.height, 1.0f};
        // The position was written straight into the matrix, so the matrix and then the frame must
        // be told before the frame's world position is read.
        RwMatrixUpdate(RwFrameGetMatrix(probe));
        RwFrameMarkDirty(probe);
        EXPECT_EQ(GroundMaterialUnder(&scene_, probe), c.material) << "at " << c.height;
    }
    EXPECT_EQ(GroundMaterialUnder(nullptr, probe), -1);
    EXPECT_EQ(GroundMaterialUnder(&scene_, nullptr), -1);
    RwFrameDestroy(probe);
    // Restored before TearDown, which destroys ground_ and would otherwise leave the scene
    // pointing at it.
    scene_.world = world;
}

}  // namespace

namespace {

TEST_F(PlayerTest, TheProfileTakesTheLiveHealthLighterAndSlot) {
    PLAYER* player = MakePlayerAt({0, 5, 0});
    player->target.health = 12.5f;
    player->hasLighter = 1;
    player->currentSlot = 7;
    // A copy takes the values, so that g_Profile is not altered by the checks.
    PlayerProfile saved = g_Profile;
    player->CopyToProfile(&saved);
    EXPECT_EQ(saved.health, 12.5f);
    EXPECT_EQ(saved.hasLighter, 1);
    EXPECT_EQ(saved.weaponSlot, 7);
    player->currentSlot = -1;
    saved.weaponSlot = 3;
    player->CopyToProfile(&saved);
    EXPECT_EQ(saved.weaponSlot, 3) << "no slot in hand leaves the saved one";
    // Slot 16 is in the hands and in the saved profile alike; what gets stored is previousSlot,
    // here 2.
    player->currentSlot = 16;
    player->previousSlot = 2;
    saved.weaponSlot = 16;
    player->CopyToProfile(&saved);
    EXPECT_EQ(saved.weaponSlot, 2) << "a saved slot 16 takes the slot before it";
}

}  // namespace

/*
 * Plays the talk with Boonder on a small stage, moving the player and the camera and calling
 * Update frame by frame. The camera's distance decides whether he is in the world at all, the
 * player's place in front of him starts the talk, and a countdown of events carries it to its end.
 * The tests read the outcome from him, the game mode, the profile and the view window. They also
 * cover a reset halfway and frames of unusual length.
 */
#include "game/creatures/boonder.h"

#include <gtest/gtest.h>

#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/play/gamemode_input.h"
#include "support/talk_stage.h"

namespace {

class BoonderTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        // He stands at the origin facing +z; the player's start point 1 is beside him.
        Place("Boonder/boonder.dff", {0.0f, 0.0f, 0.0f}, 0.0f);
        // A start point is a whole matrix, so the player's own is copied to get valid axes and
        // only the position is replaced.
        player_->startPoints[1] = *RwFrameGetMatrix(player_->frame);
        player_->startPoints[1].pos = {1.0f, 0.0f, 3.0f};
    }
    void TearDown() override {
        // Runs before the stage he stands on is taken down. Tests that delete him themselves
        // depend on g_Boonder being null by now, as deleting null does nothing.
        delete g_Boonder;
        TalkStage::TearDown();
    }
    // Both loaders leave their result in g_Boonder, so only one copy can be loaded at a time. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value; callers
    // therefore test the pointer themselves.
    BOONDER* Load(int animationOnly) {
        const int loaded = animationOnly ? CreateBoonderIdle(&scene_, Objects().c_str(), 0)
                                         : CreateBoonder(&scene_, Objects().c_str(), 0);
        EXPECT_EQ(loaded, 1);
        auto* boonder = static_cast<BOONDER*>(g_Boonder);
        EXPECT_NE(boonder, nullptr);
        if (boonder) {
            EXPECT_EQ(boonder->actor->anims.count, 9);
        }
        return boonder;
    }
    // The view window's width of the game camera.
    float ViewWidth() const { return scene_.camera->viewWindow.x; }
};

TEST_F(BoonderTest, FiftyFromTheCameraHeNeitherTalksNorMoves) {
    BOONDER* boonder = Load(0);
    ASSERT_NE(boonder, nullptr);
    PutPlayer({0.0f, 0.0f, 2.0f});  // right in front of him
    PutCamera({0.0f, 0.0f, 50.0f});
    boonder->Update(kStep);
    boonder->Update(kStep);
    EXPECT_EQ(boonder->inRange, 0u);
    EXPECT_EQ(boonder->talkRequested, 0u);
    EXPECT_FLOAT_EQ(boonder->actor->GetAnimTime(), 0.0f);
    EXPECT_EQ(boonder->actor->inWorld, 0);

    PutCamera({0.0f, 0.0f, 49.9f});
    boonder->Update(kStep);
    EXPECT_EQ(boonder->inRange, 1u);
    EXPECT_EQ(boonder->actor->inWorld, 1);
    EXPECT_EQ(boonder->talkRequested, 1u) << "the player in front of him starts the talk";
    EXPECT_EQ(mode_.controlBlocked, 1);
    EXPECT_EQ(g_Profile.savePoint, 1);
    EXPECT_NEAR(RwFrameGetMatrix(player_->frame)->pos.z, 3.0f, 1e-5f) << "the player stands at start point 1";
    EXPECT_EQ(TalkingCharacter(), TALKING_BOONDER);

    PutCamera({0.0f, 0.0f, 60.0f});
    boonder->Update(kStep);
    EXPECT_EQ(boonder->inRange, 0u);
    EXPECT_EQ(boonder->actor->inWorld, 0) << "out of the world again when the camera leaves";
}

TEST_F(BoonderTest, ThePlayerBehindHimOrTheAnimatedCopyGetsNoTalk) {
    BOONDER* boonder = Load(0);
    ASSERT_NE(boonder, nullptr);
    PutPlayer({0.0f, 5.0f, -2.0f});  // behind him (the height does not count)
    boonder->Update(kStep);
    EXPECT_EQ(boonder->talkRequested, 0u);
    PutPlayer({0.0f, 0.0f, 5.1f});  // too far in front
    boonder->Update(kStep);
    EXPECT_EQ(boonder->talkRequested, 0u);
    // The first one has to go before the animated copy takes over g_Boonder.
    delete boonder;

    BOONDER* idle = Load(1);
    ASSERT_NE(idle, nullptr);
    PutPlayer({0.0f, 0.0f, 1.0f});
    idle->Update(0.5f);
    EXPECT_EQ(idle->talkRequested, 0u);
    EXPECT_GT(idle->actor->GetAnimTime(), 0.0f) << "the copy in the town only animates";
}

TEST_F(BoonderTest, TheTalkRunsThirtySecondsAndHandsOverTheKeyOnce) {
    CamFunctions cameras;
    g_CameraManager = &cameras;
    BOONDER* boonder = Load(0);
    ASSERT_NE(boonder, nullptr);
    PutPlayer({0.0f, 0.0f, 2.0f});
    boonder->Update(kStep);
    ASSERT_EQ(boonder->talkRequested, 1u);
    EXPECT_FLOAT_EQ(cameras.modeValues[0], 0.2f);
    EXPECT_FLOAT_EQ(cameras.modeValues[1], 1.0f);
    // Kept after the frame that starts the talk, so the 10 added by the next Update can be told
    // apart.
    const float pitch = player_->pitch;
    boonder->Update(kStep);
    EXPECT_FLOAT_EQ(player_->pitch, pitch + 10.0f);
    EXPECT_EQ(mode_.townVoicesLoaded, 0);
    EXPECT_GT(ViewWidth(), 0.5f) << "a wide view at the start";
    // The frame limit ends the loop if the talk never finishes; the check after it then fails
    // instead of the test hanging.
    for (int frame = 0; frame < 30 * 60 && boonder->talkRequested; ++frame) {
        boonder->Update(kStep);
        // The bounds keep clear of the moments when the animation changes, so a frame's rounding
        // cannot upset the check.
        if (boonder->talkTime > 19.0f && boonder->talkTime < 28.9f) {
            EXPECT_EQ(boonder->actor->currentAnimIndex, BOONDER_ANIM_TALK);
        }
    }
    EXPECT_EQ(boonder->talkRequested, 0u);
    EXPECT_EQ(boonder->talkDone, 1u);
    EXPECT_EQ(boonder->countdown.cursor, 12);
    EXPECT_EQ(mode_.controlBlocked, 0);
    EXPECT_EQ(mode_.truckKeyTalk, 1);
    EXPECT_EQ(mode_.missionTextId, 2);
    EXPECT_EQ(mode_.townVoicesLoaded, 1);
    EXPECT_FLOAT_EQ(ViewWidth(), 0.5f);
    boonder->Update(kStep);
    EXPECT_EQ(boonder->talkRequested, 0u) << "done is final";
}

TEST_F(BoonderTest, ResetMidTalkRestoresViewAndSoundsAndNeverTalksAgain) {
    BOONDER* boonder = Load(0);
    ASSERT_NE(boonder, nullptr);
    PutPlayer({0.0f, 0.0f, 2.0f});
    // Stops well inside the talk, at a point where the view is narrower than 0.5. Without that,
    // the width checked after the reset would prove nothing.
    for (int frame = 0; frame < 25 * 60; ++frame)
        boonder->Update(kStep);
    ASSERT_EQ(boonder->talkRequested, 1u);
    ASSERT_LT(ViewWidth(), 0.5f);
    ResetTalkingCharacter(TALKING_BOONDER);
    EXPECT_EQ(mode_.controlBlocked, 0);
    EXPECT_EQ(boonder->talkDone, 1u);
    EXPECT_FLOAT_EQ(ViewWidth(), 0.5f) << "the view is wide again";
    EXPECT_EQ(mode_.townVoicesLoaded, 1) << "the ambient sounds are on again";
    boonder->Update(kStep);
    EXPECT_EQ(boonder->talkRequested, 0u);
}

TEST_F(BoonderTest, LongFramesAndAClockLandingOnZeroStillEndTheTalk) {
    // A step of 31 passes the whole thirty-second talk in one frame, so all its events fall due
    // together. 0.5 is exact in binary, so its steps add up without rounding.
    for (float step : {31.0f, 0.5f}) {
        BOONDER* boonder = Load(0);
        ASSERT_NE(boonder, nullptr);
        // The second round starts like the first: control is free and the player is put back,
        // since the last talk moved him to the start point.
        mode_.controlBlocked = 0;
        PutPlayer({0.0f, 0.0f, 2.0f});
        boonder->Update(kStep);
        ASSERT_EQ(boonder->talkRequested, 1u);
        for (int frame = 0; frame < 200 && boonder->talkRequested; ++frame)
            boonder->Update(step);
        EXPECT_EQ(boonder->talkRequested, 0u) << step;
        EXPECT_EQ(boonder->countdown.cursor, 12) << "no event was lost";
        EXPECT_EQ(mode_.controlBlocked, 0) << step;
        delete boonder;
    }
}

}  // namespace

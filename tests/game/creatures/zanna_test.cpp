/*
 * Plays Zanna's opening and closing scenes against a scripted clock and checks what each timed
 * event leaves behind. A scene starts through ZannaStartScene, Update moves sceneTime on and fires
 * the events that have come due, and the end of the scene or ResetTalkingCharacter gives the
 * player back control. The state under test is spread over the character, the game mode, the
 * player and the profile, so one moment is often checked in several places. The last test covers
 * the link between a door and her doorOpen word.
 */
#include "game/creatures/zanna.h"

#include <gtest/gtest.h>

#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/play/gamemode_input.h"
#include "game/play/profile_flags.h"
#include "support/talk_stage.h"

namespace {

class ZannaTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        Place("Zanna/zanna.dff", {0.0f, 0.0f, 5.0f}, 180.0f);
        ASSERT_EQ(CreateZanna(&scene_, Objects().c_str(), 0), 1);
        zanna_ = static_cast<ZANNA*>(g_Zanna);
        ASSERT_NE(zanna_, nullptr);
        ASSERT_NE(zanna_->actor, nullptr);
        EXPECT_NE(zanna_->actor->talkingHeadAtomic, nullptr) << "her talking head";
        EXPECT_EQ(zanna_->actor->anims.count, 4);
    }
    void TearDown() override {
        // She was created on the stage's scene, so she goes before the stage is taken down.
        delete zanna_;
        TalkStage::TearDown();
    }
    // Runs the scene at 60 frames a second up to the clock time.
    void RunUntil(float time) {
        // Stops at the last whole step that does not pass the given time, so checks just before
        // and just after an event stay on their own side of it. It returns early when the scene
        // ends, and it relies on Update moving the clock.
        while (zanna_->sceneRunning && zanna_->sceneTime + kStep <= time)
            zanna_->Update(kStep);
    }

    ZANNA* zanna_ = nullptr;
};

TEST_F(ZannaTest, OpeningSceneIdlesUntilThreeThenTalksAndHandsBackControl) {
    // Two jugs make both uses visible: the count is 1 just after 3.0 seconds and 0 by 36.9.
    g_Profile.moonshine = 2;
    ProfileTrailerVisit() = 1;
    ZannaStartScene(ZANNA_SCENE_OPENING);
    EXPECT_EQ(TalkingCharacter(), TALKING_ZANNA);
    EXPECT_EQ(mode_.controlBlocked, 1);
    EXPECT_EQ(player_->currentSlot, WEAPON_MOONSHINE) << "the jug comes into the hands";
    EXPECT_EQ(player_->soberingPaused, 1u);
    EXPECT_EQ(mode_.townVoicesLoaded, 0) << "ambient sounds off";

    RunUntil(2.9f);
    EXPECT_FLOAT_EQ(zanna_->actor->GetAnimTime(), 0.0f) << "her first idle pose until 3.0";
    EXPECT_EQ(ProfileTrailerVisit(), 0) << "the 0.2 event cleared the opening flag";
    EXPECT_EQ(player_->currentSlot, WEAPON_MOONSHINE);
    EXPECT_EQ(zanna_->doorOpen, 0);
    RunUntil(3.1f);
    EXPECT_EQ(zanna_->doorOpen, 1);
    EXPECT_EQ(g_Profile.moonshine, 1);
    EXPECT_EQ(zanna_->actor->currentAnimIndex, ZANNA_ANIM_TALK_START);
    RunUntil(6.0f);
    EXPECT_EQ(zanna_->actor->currentAnimIndex, ZANNA_ANIM_TALK) << "the talk follows the talk start";
    EXPECT_EQ(zanna_->actor->talking, 1);
    RunUntil(36.9f);
    EXPECT_EQ(zanna_->doorOpen, 0) << "the door closed after the last talk end";
    EXPECT_EQ(g_Profile.moonshine, 0);
    EXPECT_EQ(mode_.controlBlocked, 1);
    RunUntil(37.2f);
    EXPECT_EQ(zanna_->sceneRunning, 0u);
    EXPECT_EQ(mode_.controlBlocked, 0);
    EXPECT_EQ(mode_.missionTextId, 1);
    EXPECT_FLOAT_EQ(g_Profile.drunkenness, 100.0f);
    EXPECT_EQ(mode_.townVoicesLoaded, 1);
    EXPECT_EQ(TalkingCharacter(), TALKING_NONE);
}

TEST_F(ZannaTest, UseMidSceneReturnsControlWeaponAndDoor) {
    g_Profile.weaponSlot = 3;
    ZannaStartScene(ZANNA_SCENE_OPENING);
    RunUntil(10.0f);
    ASSERT_EQ(zanna_->doorOpen, 1);
    const float clock = zanna_->sceneTime;
    // Asking for the other scene makes a restart show up twice: it would reset the clock and
    // change the mode.
    zanna_->StartScene(ZANNA_SCENE_CLOSING);
    EXPECT_FLOAT_EQ(zanna_->sceneTime, clock) << "a second start is ignored while the scene runs";
    EXPECT_EQ(zanna_->mode, ZANNA_SCENE_OPENING);

    ResetTalkingCharacter(TALKING_ZANNA);
    EXPECT_EQ(mode_.controlBlocked, 0);
    EXPECT_EQ(zanna_->doorOpen, 0);
    EXPECT_EQ(zanna_->sceneRunning, 0u);
    EXPECT_EQ(player_->currentSlot, 3) << "the weapon of the last save";
    EXPECT_EQ(player_->soberingPaused, 0u);
    EXPECT_EQ(mode_.townVoicesLoaded, 1) << "ambient sounds back on";
    EXPECT_EQ(zanna_->actor->talking, 0);
    // Five seconds would be enough for further events to fire and reopen the door if the reset had
    // only paused the scene.
    zanna_->Update(5.0f);
    EXPECT_EQ(zanna_->sceneRunning, 0u) << "the scene never resumes";
    EXPECT_EQ(zanna_->doorOpen, 0);
}

TEST_F(ZannaTest, WithoutAJugThePlayerKeepsTheWeapon) {
    // With moonshineSlot at -1 there is no jug to switch to, so the scene leaves the current
    // weapon alone.
    player_->moonshineSlot = -1;
    ZannaStartScene(ZANNA_SCENE_OPENING);
    EXPECT_EQ(player_->currentSlot, 3);
}

TEST_F(ZannaTest, ALongFrameLosesNoEventAndStillEndsTheScene) {
    ZannaStartScene(ZANNA_SCENE_OPENING);
    // One step longer than the whole scene, which ends by 37.2 seconds. Up to 60 normal frames
    // follow to let the ending finish; the bound makes a scene that never ends fail the test
    // instead of hanging it.
    zanna_->Update(40.0f);  // the program was away
    for (int frame = 0; frame < 60 && zanna_->sceneRunning; ++frame)
        zanna_->Update(kStep);
    EXPECT_EQ(zanna_->sceneRunning, 0u);
    EXPECT_EQ(mode_.controlBlocked, 0) << "control comes back";
    EXPECT_EQ(zanna_->firstList.cursor, 11) << "every event of the first list fired";
    EXPECT_EQ(g_Profile.moonshine, 0);
}

TEST_F(ZannaTest, ClosingSceneEndsTheGame) {
    ZannaStartScene(ZANNA_SCENE_CLOSING);
    EXPECT_EQ(mode_.townVoicesLoaded, 1) << "the closing scene keeps the ambient sounds";
    // Each stop lies shortly after the change it checks: door open by 0.3, talk by 2.1, talk over
    // with the final text by 5.7, scene over by 6.6.
    RunUntil(0.3f);
    EXPECT_EQ(zanna_->doorOpen, 1);
    RunUntil(2.1f);
    EXPECT_EQ(zanna_->actor->talking, 1);
    RunUntil(5.7f);
    EXPECT_EQ(zanna_->actor->talking, 0);
    EXPECT_EQ(mode_.missionTextId, 1000);
    EXPECT_EQ(mode_.cameraTarget, zanna_->actor->clump);
    RunUntil(6.6f);
    EXPECT_EQ(zanna_->sceneRunning, 0u);
    EXPECT_EQ(zanna_->doorOpen, 0);
}

TEST_F(ZannaTest, NothingHappensWhileThePlayerIsDown) {
    ZannaStartScene(ZANNA_SCENE_OPENING);
    player_->dying = 1;
    // Update is called directly because the clock stands still while the player is dying, so
    // RunUntil could not reach its time.
    zanna_->Update(5.0f);
    EXPECT_FLOAT_EQ(zanna_->sceneTime, 0.0f);
}

using ZannaDoorTest = TalkStage;

TEST_F(ZannaDoorTest, TheTrailerDoorFollowsHerWordWhileSheExists) {
    // This suite uses the plain stage so that the door can exist before she does. The link is
    // therefore made while she is created, and her deletion has to clear it, as trigger points
    // into her own memory.
    DOOR door(&scene_);
    std::snprintf(door.name, sizeof(door.name), "%s", "objects\\doors\\airstream0.dff");
    Place("Zanna/zanna.dff", {0.0f, 0.0f, 5.0f}, 180.0f);
    ASSERT_EQ(CreateZanna(&scene_, Objects().c_str(), 0), 1);
    auto* zanna = static_cast<ZANNA*>(g_Zanna);
    EXPECT_EQ(door.trigger, &zanna->doorOpen);
    delete zanna;
    EXPECT_EQ(door.trigger, nullptr) << "no door watches a word that is gone";
}

}  // namespace

// The game mode's HUD: mission titles, message lines, the countdown, the voice scheduler,
// the kill taunt, the frame skip of the 2D pass and the status display's layout.
#include <cstring>
#include <string>

#include "app/ui/image_2d.h"
#include "game/level/level_index.h"
#include "game/level/props/link_trigger.h"
#include "game/play/gamemode_fixture.h"
#include "game/play/gamemode_hud.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/truck.h"

namespace {

// Counts the HUD passes that the 2D pass makes.
class HudCountingMode : public GAMEMODE {
public:
    using GAMEMODE::GAMEMODE;
    // Nothing is drawn here, so the 2D pass can run without the HUD's images. The count shows
    // whether Render got as far as the HUD.
    int RenderHud(float) override {
        ++huds;
        return 1;
    }
    int huds = 0;
};

}  // namespace

// These tests step the game mode's HUD and timer methods by hand. No level is loaded unless a test
// makes one, so a test that needs a player, a panel or a vehicle supplies it.
class GameHudTest : public GameModeTest {
protected:
    void SetUp() override {
        GameModeTest::SetUp();
        // Each test starts from the reset state, then sets the timers its case depends on.
        mode_.ResetState();
    }
    // Draws the title for the given seconds in steps of 0.1.
    void RunTitle(float seconds) {
        // The small tolerance absorbs the rounding of the summed 0.1 steps. A sum that ends just
        // short of the wanted time would otherwise add a step: 4.9 seconds has to be 49 calls.
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            mode_.DrawMissionText(0.1f);
    }
    void RunMessage(float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            mode_.DrawHudMessages(0.1f);
    }

    // The tests below write the level index, so it is put back afterwards.
    ScopedValue<int32_t> level_{g_LevelIndex};
    GAMEMODE mode_{&manager_, 0, InteractionMode::FLAG_ACTIVE};
};

TEST_F(GameHudTest, TitlesComeFromTheTableWithTheirTimingAndStrength) {
    struct Case {
        int32_t id;
        const char* line1;
        const char* line2;
        float time;
        // Alpha is the strength at the start. The sign of fade is the direction: 1 fades in, -1
        // fades out and 0 holds steady.
        float alpha;
        float fade;
    };
    // The race titles run down from -3, which shows "3", to -6, which shows "GO!"; they start at
    // full strength and fade at once. The ids -7 and 23, just outside the range -6 to 22, give the
    // same title as 0.
    const Case cases[] = {
        {-6, "GO!", "", 1.0f, 1.0f, -1.0f},
        {-5, "1", "", 1.0f, 1.0f, -1.0f},
        {-4, "2", "", 1.0f, 1.0f, -1.0f},
        {-3, "3", "", 1.0f, 1.0f, -1.0f},
        {-2, "Better Luck Next Time", "", 5.0f, 0.0f, 1.0f},
        {-1, "Earned an Extra Life", "", 5.0f, 0.0f, 1.0f},
        {-7, "Zannas Callin", "", 5.0f, 0.0f, 1.0f},
        {0, "Zannas Callin", "", 5.0f, 0.0f, 1.0f},
        {5, "Meet Orvane at Covered Bridge", "", 5.0f, 0.0f, 1.0f},
        {22, "The End...", "", 5.0f, 0.0f, 1.0f},
        {23, "Zannas Callin", "", 5.0f, 0.0f, 1.0f},
        {100, "Congratulations", "Velmira has been Rescued", 5.0f, 1.0f, 0.0f},
        {666, "Game Over", "Out of Lives", 5.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A one-line title leaves lines two and three as they were, so without this reset the
        // check for an empty second line would depend on the case before it.
        mode_.ResetState();
        // This is set after the reset and is not zero, so the check for zero at the end proves
        // that showing a title restarts the idle time.
        mode_.titleIdleTime = 42.0f;
        mode_.ShowMissionText(c.id);
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(mode_.missionText[0], c.line1);
        EXPECT_STREQ(mode_.missionText[1], c.line2);
        EXPECT_EQ(mode_.missionTextVisible, 1);
        EXPECT_FLOAT_EQ(mode_.missionTextTime, c.time);
        EXPECT_FLOAT_EQ(mode_.missionTextAlpha, c.alpha);
        EXPECT_FLOAT_EQ(mode_.missionTextFade, c.fade);
        EXPECT_EQ(mode_.titleIdleTime, 0.0f);
    }
}

TEST_F(GameHudTest, FullStrengthTitlesFadeAfterFiveSecondsAndCountdownTitlesAfterOne) {
    mode_.ShowMissionText(666);
    RunTitle(4.9f);
    EXPECT_FLOAT_EQ(mode_.missionTextAlpha, 1.0f);
    EXPECT_EQ(mode_.missionTextFade, 0.0f) << "steady until the time runs out";
    // The total is now 5.1 seconds, past the title's 5, so the fade-out has begun. At a strength
    // of one per second the next 1.1 seconds end it.
    RunTitle(0.2f);
    EXPECT_EQ(mode_.missionTextFade, -1.0f);
    RunTitle(1.1f);
    EXPECT_EQ(mode_.missionTextVisible, 0);

    // A countdown title does not wait for its time to run out before fading: at 0.5 seconds it is
    // about half strength, and at 1.1 it is gone.
    mode_.ShowMissionText(-3);
    RunTitle(0.5f);
    EXPECT_EQ(mode_.missionTextVisible, 1);
    RunTitle(0.6f);
    EXPECT_EQ(mode_.missionTextVisible, 0) << "fading from full strength over one second";

    mode_.ShowMissionText(1000);
    EXPECT_FLOAT_EQ(mode_.missionTextAlpha, 0.0f) << "the finale fades in";
    RunTitle(1.0f);
    EXPECT_FLOAT_EQ(mode_.missionTextAlpha, 1.0f);
}

TEST_F(GameHudTest, AOneLineTitleKeepsTheFinaleLinesTwoAndThreeUntilTheReset) {
    mode_.ShowMissionText(1000);
    // Title 4 writes its first line and nothing else, so the two lines from title 1000 are still
    // there to be found.
    mode_.ShowMissionText(4);
    EXPECT_STREQ(mode_.missionText[0], "Pickup Moonshine");
    EXPECT_STREQ(mode_.missionText[1], "You saved Pawpen County from the mad scientist!");
    EXPECT_STREQ(mode_.missionText[2], "You are now Invulnerable");
    mode_.ResetState();
    EXPECT_STREQ(mode_.missionText[1], "");
}

TEST_F(GameHudTest, MessagesFadeInStayAndFadeOutAndAReshowOnlyReplacesTheTime) {
    // The lines are set before the message is shown, because showing it takes just the time.
    mode_.SetHudMessage(0, "");
    mode_.SetHudMessage(1, "Found a Map");
    mode_.SetHudMessage(2, "");
    mode_.ShowHudMessage(3.0f);
    EXPECT_EQ(mode_.hudMessageVisible, 1);
    EXPECT_FLOAT_EQ(mode_.hudMessageAlpha, 0.0f);
    EXPECT_FLOAT_EQ(mode_.hudMessageFade, 1.0f);
    RunMessage(1.0f);
    EXPECT_FLOAT_EQ(mode_.hudMessageAlpha, 1.0f);
    EXPECT_FLOAT_EQ(mode_.hudMessageFade, 0.0f);
    // The 3 seconds count from the showing and include the fade-in: 1.0 and 2.1 make 3.1, so the
    // fade-out has started.
    RunMessage(2.1f);
    EXPECT_FLOAT_EQ(mode_.hudMessageFade, -1.0f);
    RunMessage(0.5f);
    // Posted while fading out: the new time, but the fade-out goes on.
    mode_.ShowHudMessage(10.0f);
    EXPECT_FLOAT_EQ(mode_.hudMessageTime, 10.0f);
    EXPECT_FLOAT_EQ(mode_.hudMessageFade, -1.0f);
    // The fade-out had already run for about half a second, so 0.6 more ends the message although
    // its new time is 10 seconds.
    RunMessage(0.6f);
    EXPECT_EQ(mode_.hudMessageVisible, 0);

    // A time of -1 keeps the lines until they are replaced.
    mode_.ShowHudMessage(-1.0f);
    RunMessage(30.0f);
    EXPECT_EQ(mode_.hudMessageVisible, 1);
    EXPECT_FLOAT_EQ(mode_.hudMessageAlpha, 1.0f);
}

TEST_F(GameHudTest, AMessageLineIsCutToSixtyThreeCharacters) {
    const std::string longText(200, 'x');
    mode_.SetHudMessage(2, longText.c_str());
    EXPECT_EQ(std::strlen(mode_.hudMessage[2]), 63u);
    // Nothing is checked after these two calls. They have to return without harm for an index just
    // past either end of 0 to 2.
    mode_.SetHudMessage(3, "ignored");  // no such line
    mode_.SetHudMessage(-1, "ignored");
}

TEST_F(GameHudTest, TheCountdownRunsOutIntoTheDeathPanelOnceOrSequenceFifteenOnLevelSix) {
    // The hook below captures nothing, so what it records has to be static. The count is set to 0
    // again because a static keeps its value when the test is repeated in one process.
    static int shown = 0;
    static int died = -1;
    shown = 0;
    g_PlayLink.showPanel = [](InteractionMode*, int32_t id, int32_t on, SCENE*, int32_t arg) {
        if (id == PANEL_PAUSE && on) ++shown;
        died = arg;
        return 1;
    };
    InteractionMode panel(&manager_, 0, 0);
    // The panel is a local object and the mode outlives it, so the pointer is cleared again before
    // the test ends.
    mode_.pausePanel = &panel;
    g_LevelIndex = 1;
    EXPECT_EQ(mode_.StartTimer(1.5f), 1);
    mode_.UpdateTimer(1.0f);
    EXPECT_NEAR(mode_.countdown.Get(), 0.5, 1e-6);
    EXPECT_EQ(mode_.gamePaused, 0);
    // The first step left 0.5. This one passes the end and the value is held at 0 instead of going
    // negative. The step after it must not open the panel a second time.
    mode_.UpdateTimer(1.0f);
    mode_.UpdateTimer(1.0f);
    EXPECT_EQ(mode_.countdown.Get(), 0.0);
    EXPECT_EQ(mode_.countdownRunning, 1) << "stays set at 0";
    EXPECT_EQ(mode_.gamePaused, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(died, 1);

    // Level 6: the countdown stops and the sequence starts instead.
    mode_.gamePaused = 0;
    // The first part left the game paused, so the pause was cleared above; it being still clear at
    // the end shows that this level takes the other path.
    g_LevelIndex = 6;
    ASSERT_TRUE(mode_.sequences[15].AddStep(53, 1.0f, nullptr));
    mode_.StartTimer(0.5f);
    mode_.UpdateTimer(1.0f);
    EXPECT_EQ(mode_.countdownRunning, 0);
    EXPECT_EQ(mode_.currentSequence, 15);
    EXPECT_EQ(mode_.gamePaused, 0);
    EXPECT_EQ(shown, 1);
    mode_.pausePanel = nullptr;
    // Stopping reports success even though the countdown has already stopped by itself.
    EXPECT_EQ(mode_.StopTimer(), 1);
}

TEST_F(GameHudTest, VoiceElevenPlaysOnceTenMinutesWithoutATitle) {
    // A negative timer with voiceReady set is the idle state, in which a line can be scheduled.
    // The index of -1 marks that none has been chosen yet.
    mode_.voiceTimer = -1.0f;
    mode_.voiceReady = 1;
    mode_.voiceIndex = -1;
    // One step of 0.1 takes this to 600.05 seconds, just over the ten minutes.
    mode_.titleIdleTime = 599.95f;
    mode_.UpdateTimers(0.1f);
    EXPECT_EQ(mode_.voiceIndex, 11);
    // Scheduled at 0.1 and counted down in the same frame: played: the cooldown starts, no further line for 15 seconds.
    EXPECT_EQ(mode_.voiceReady, 0);
    EXPECT_FLOAT_EQ(mode_.voiceTimer, 15.0f);
}

TEST_F(GameHudTest, TheVoiceSchedulerGoesIdleScheduledCooldownAndReady) {
    mode_.voiceTimer = -1.0f;
    mode_.voiceReady = 1;
    // The test runs for about 15 seconds, so starting from 0 keeps the ten-minute line from being
    // scheduled in between.
    mode_.titleIdleTime = 0.0f;
    mode_.killTauntCooldown = -1.0f;
    mode_.killInterval = 3.0f;
    EXPECT_EQ(mode_.KillTaunt(), 1);
    EXPECT_FLOAT_EQ(mode_.voiceTimer, 0.1f);
    // The taunt may be any of four lines, so the test accepts each of them.
    EXPECT_TRUE(mode_.voiceIndex == 1 || mode_.voiceIndex == 26 || mode_.voiceIndex == 23 || mode_.voiceIndex == 6);
    EXPECT_EQ(mode_.killInterval, 0.0f);
    mode_.UpdateTimers(0.05f);
    EXPECT_EQ(mode_.voiceReady, 1) << "still scheduled";
    // The two half steps use up the 0.1 second delay, and the line is played when it reaches zero.
    mode_.UpdateTimers(0.05f);
    EXPECT_EQ(mode_.voiceReady, 0) << "played";
    // A kill in the cooldown schedules nothing.
    mode_.voiceIndex = -1;
    mode_.KillTaunt();
    EXPECT_EQ(mode_.voiceIndex, -1);
    // The 15 seconds need many calls because UpdateTimers limits a step to 0.1. After 149 steps
    // about 0.1 is left. Two more follow, since rounding could leave the timer just above zero
    // after one.
    for (int i = 0; i < 149; ++i)
        mode_.UpdateTimers(0.1f);
    EXPECT_EQ(mode_.voiceReady, 0);
    mode_.UpdateTimers(0.1f);
    mode_.UpdateTimers(0.1f);
    EXPECT_EQ(mode_.voiceReady, 1) << "ready again after 15 seconds";
    EXPECT_LT(mode_.voiceTimer, 0.0f);
    // The taunt waits for its own cooldown.
    mode_.killTauntCooldown = 2.0f;
    // The voice is ready again here, so the taunt's own cooldown is what holds this one back.
    mode_.KillTaunt();
    EXPECT_EQ(mode_.voiceIndex, -1);
}

TEST_F(GameHudTest, TimersClampTheStepToATenth) {
    mode_.killInterval = 0.0f;
    mode_.titleIdleTime = 0.0f;
    // Of the 5 seconds just 0.1 counts, so one slow frame cannot use up a whole cooldown.
    mode_.UpdateTimers(5.0f);
    EXPECT_FLOAT_EQ(mode_.killInterval, 0.1f);
    EXPECT_FLOAT_EQ(mode_.titleIdleTime, 0.1f);
}

TEST_F(GameHudTest, TheFirstTwoFramesAfterAResetDrawNo2D) {
    HudCountingMode mode(&manager_, 0, InteractionMode::FLAG_ACTIVE);
    mode.ResetState();
    // The input flush comes after the 2D pass: a skipped frame returns before both.
    mode.flushInputRequest = 1;
    EXPECT_EQ(mode.Render(0.02f), 1);
    EXPECT_EQ(mode.Render(0.02f), 1);
    // The request still being set shows that both calls returned early, although they reported 1
    // like a full pass.
    EXPECT_EQ(mode.flushInputRequest, 1);
    EXPECT_EQ(mode.huds, 0);
    mode.Render(0.02f);
    EXPECT_EQ(mode.flushInputRequest, 0) << "the third frame runs the whole pass";
}

TEST_F(GameHudTest, ThePointerAimsAtTheNextStartPointWhenTheLevelHasNoExitZone) {
    WriteLevel(1);
    SCENE* level = new SCENE();
    ASSERT_EQ(level->Create(LevelFolder().c_str(), 1, 0, 0, 0, 0, 0, 1), 1);
    PLAYER* player = new PLAYER(level);
    mode_.player = player;
    player->startPoints[4].pos = {1.0f, 2.0f, 3.0f};
    player->startPoints[15].pos = {7.0f, 0.0f, 0.0f};
    g_Profile.savePoint = 3;
    // A link trigger could supply an exit to aim at, so the start point rule is tested with none
    // in the level.
    ASSERT_EQ(g_LinkTriggers.count, 0);
    // On these levels the target is the start point after the save point: save point 3 gives start
    // point 4, known by its x of 1.
    for (int32_t index : {1, 3, 5, 6}) {
        g_LevelIndex = index;
        RwV3d target = {};
        EXPECT_EQ(mode_.ObjectiveTarget(&target), 1) << index;
        EXPECT_EQ(target.x, 1.0f) << index;
    }
    g_LevelIndex = 2;
    // Level 2 does not simply take the next one here: save point 12 leads to start point 15, whose
    // x is 7, and not to 13.
    g_Profile.savePoint = 12;
    RwV3d target = {};
    EXPECT_EQ(mode_.ObjectiveTarget(&target), 1);
    EXPECT_EQ(target.x, 7.0f);
    // Deleting the level deletes the player too, so the mode's pointer is cleared first.
    mode_.player = nullptr;
    delete level;  // deletes the player with the level's objects
}

// The catapult's cross-hair is centred on the mouse while the truck under control shows its
// arm and the game runs; nothing else draws it.
TEST_F(GameHudTest, TheCatapultCrossHairFollowsTheMouseWhileTheTruckShowsItsArm) {
    TRUCK truck(nullptr);
    CAR car(nullptr);
    Image2D icon = {};
    icon.width = 32;
    icon.height = 16;
    // The fractions show how the aim is rounded: it is cut towards zero before the offsets are
    // added. So -50.2 becomes -50 and y is 242; cutting the final sum of 241.8 would give 241.
    mode_.catapultAimX = 100.7f;
    mode_.catapultAimY = -50.2f;
    int32_t x = -1, y = -1;
    EXPECT_FALSE(HudCatapultCrossHair(&mode_, &truck, &icon, &x, &y)) << "the arm is hidden";
    truck.catapultShown = 1;
    ASSERT_TRUE(HudCatapultCrossHair(&mode_, &truck, &icon, &x, &y));
    EXPECT_EQ(x, 100 - 16 + 400);
    EXPECT_EQ(y, -50 - 8 + 300);
    // The arm stays shown from here on, so each refusal below has a single cause: no icon, the
    // wrong vehicle or the pause.
    EXPECT_FALSE(HudCatapultCrossHair(&mode_, &truck, nullptr, &x, &y)) << "no icon";
    EXPECT_FALSE(HudCatapultCrossHair(&mode_, &car, &icon, &x, &y)) << "a car has no catapult";
    mode_.gamePaused = 1;
    EXPECT_FALSE(HudCatapultCrossHair(&mode_, &truck, &icon, &x, &y)) << "paused";
}

TEST(HudLayout, GaugeWindowsEmptyFromTheTopAndStayInsideTheArt) {
    struct Case {
        float fraction;
        float rows;
        int32_t imageHeight;
        int32_t y;
        int32_t height;
    };
    // The window starts at the empty rows and both values are cut to whole rows, so 85.5 gives 85
    // twice. The art limits the height as well: at 0.9 the start is 17.1, cut to 17, and of the
    // 153 filled rows just 100 - 17 = 83 are in the image.
    const Case cases[] = {
        {0.5f, 171.0f, 171, 85, 85},   // 85.5 rows
        {1.0f, 171.0f, 171, 0, 171},   // full
        {2.0f, 171.0f, 171, 0, 171},   // above the maximum: full, no more
        {1.0f, 171.0f, 100, 0, 100},   // short art
        {0.9f, 171.0f, 100, 17, 83},   // short art, part full
        {0.5f, 63.0f, 63, 31, 31},     // the bottle: 31.5 rows
        {-1.0f, 171.0f, 171, 171, 0},  // below nothing
    };
    for (const Case& c : cases) {
        const HudGauge g = HudGaugeWindow(c.fraction, c.rows, c.imageHeight);
        EXPECT_EQ(g.windowY, c.y) << c.fraction << " " << c.imageHeight;
        EXPECT_EQ(g.windowHeight, c.height) << c.fraction << " " << c.imageHeight;
    }
}

TEST(HudLayout, CompassWindowAndChallengeClock) {
    // A full turn is 400 pixels of the strip, so 90 degrees is 100 and 359 degrees is 398.9, cut
    // to 398. The start is also held to 98 less than the strip's width, which gives 302 for 400,
    // and does not go below 0.
    EXPECT_EQ(HudCompassWindowX(0.0f, 512), 0);
    EXPECT_EQ(HudCompassWindowX(90.0f, 512), 100);
    EXPECT_EQ(HudCompassWindowX(359.0f, 512), 398);
    EXPECT_EQ(HudCompassWindowX(359.0f, 400), 302) << "a narrow strip keeps the window inside";
    EXPECT_EQ(HudCompassWindowX(90.0f, 50), 0);
    char text[32];
    // Minutes and seconds are cut to whole numbers and the seconds get no leading zero, so 125
    // seconds reads "2:5".
    const struct {
        float seconds;
        const char* text;
    } clocks[] = {{60.0f, "1:0"}, {59.99f, "0:59"}, {125.0f, "2:5"}, {0.0f, "0:0"}};
    for (const auto& c : clocks) {
        HudChallengeTimeText(c.seconds, text, sizeof(text));
        EXPECT_STREQ(text, c.text);
    }
}

TEST(HudLayout, ThePointerIsNarrowAheadAndRedBehind) {
    // The first value is 1 dead ahead, 0 abeam and -1 behind; the second scales the width. The
    // half width is 48 times one minus the first value, from 1 up to 48 at a scale of 1, so 0.5
    // gives 24.
    HudPointer p = HudPointerShape(1.0f, 1.0f);
    EXPECT_EQ(p.halfWidth, 1) << "2 pixels wide dead ahead";
    EXPECT_EQ(p.red, 0);
    EXPECT_EQ(p.green, 255);
    p = HudPointerShape(0.5f, 1.0f);
    EXPECT_EQ(p.halfWidth, 24);
    p = HudPointerShape(0.0f, 1.0f);
    EXPECT_EQ(p.halfWidth, 48);
    p = HudPointerShape(-1.0f, 1.0f);
    EXPECT_EQ(p.halfWidth, 48) << "widest from abeam on";
    EXPECT_EQ(p.red, 255);
    EXPECT_EQ(p.green, 0);
    // Behind abeam the width stays at its widest, here 48 times 2, and the colour shifts instead:
    // half way is 127.5 of 255, cut to 127 for both red and green.
    p = HudPointerShape(-0.5f, 2.0f);
    EXPECT_EQ(p.halfWidth, 96);
    EXPECT_EQ(p.red, 127);
    EXPECT_EQ(p.green, 127);
}

// The title's lines step down by 35 below the first and 25 below the second; an empty line
// takes no room, so the lines after it move up.
TEST(HudLayout, TitleLinesStepDownThirtyFiveThenTwentyFive) {
    // The step belongs to the line above the gap, not to the one below it. With the second line
    // empty the third is at 100 + 35 = 135; with the first empty it is at 100 + 25 = 125.
    const struct {
        const char* lines[3];
        bool drawn[3];
        int32_t y[3];  // of the drawn lines
    } cases[] = {
        {{"A", "B", "C"}, {true, true, true}, {100, 135, 160}}, {{"A", "", "C"}, {true, false, true}, {100, 0, 135}},
        {{"", "B", "C"}, {false, true, true}, {0, 100, 125}},   {{"A", "B", ""}, {true, true, false}, {100, 135, 0}},
        {{"", "", "C"}, {false, false, true}, {0, 0, 100}},
    };
    for (const auto& c : cases) {
        const HudTitleRows rows = HudTitleLayout(c.lines, 100.0f);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::string(c.lines[0]) + "|" + c.lines[1] + "|" + c.lines[2] + " line " + std::to_string(i));
            EXPECT_EQ(rows.drawn[i], c.drawn[i]);
            // The row of a line that is not drawn has no meaning, so the zeros in the table are
            // fillers and are not compared.
            if (c.drawn[i]) {
                EXPECT_EQ(rows.y[i], c.y[i]);
            }
        }
    }
}

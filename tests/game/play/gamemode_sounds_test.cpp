// The game's sound set: which rows each level loads, the voice sets of the small levels,
// the greetings a random index selects, and the release of everything loaded.
#include <gtest/gtest.h>

#include "app/sound/sound_system.h"
#include "game/level/level_index.h"
#include "app/input/input_event.h"
#include "app/player_profile.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_input.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "support/sound_test_support.h"

// Gives the tests a working SoundSystem over a small set of generated tones, published through
// g_SoundSystem. saved_ and level_ are built together with the fixture, before SetUp assigns
// anything, so they take the globals as they stood on entry.
class GameSoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_FIXTURE(fixture_);
        // The tests depend on what is absent as much as on what is present: there is one Tobrin
        // voice and one greeting, so the next voice must come out null and the greeting count must
        // be 1.
        for (const char* file :
             {"events/event0.wav", "ambient/park.smx", "townfolkm/idle1.smx", "townfolkm/greet1-0.wav", "dog/idle1.smx",
              "zombie/idle1.smx", "goat/idle1.smx", "tobrin/voice0.wav", "glass.smx"})
            fixture_.Tone(file, 0.1);
        fixture_.Tone("Menu/glass.smx", 0.1);
        sound_ = new SoundSystem();
        ASSERT_EQ(sound_->Create(SoundFixture::Window()), 1);
        g_SoundSystem = sound_;
    }
    void TearDown() override {
        // The global is cleared before the delete so that it does not point at a destroyed object.
        g_SoundSystem = nullptr;
        delete sound_;
    }

    SoundFixture fixture_;
    SoundSystem* sound_ = nullptr;
    ScopedValue<SoundSystem*> saved_{g_SoundSystem};
    ScopedValue<int32_t> level_{g_LevelIndex};
};

TEST_F(GameSoundsTest, TownRowsOnlyOnTheTownLevelsAndFewVoiceSetsOnTheSmallOnes) {
    struct Case {
        int32_t level;
        bool town, dogs;
    };
    // The two flags differ on purpose: levels 2 and 8 have the dogs' voices without the town's
    // rows, while 3 and 7 have neither.
    for (const Case& c : {Case{0, true, true}, Case{1, true, true}, Case{2, false, true}, Case{3, false, false},
                          Case{7, false, false}, Case{8, false, true}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // The level reaches LoadSounds through this global, so it has to be set before the load.
        g_LevelIndex = c.level;
        GAMEMODE mode(g_Manager, 0, InteractionMode::FLAG_ACTIVE);
        ASSERT_EQ(mode.LoadSounds(), 1);
        EXPECT_EQ(mode.eventSounds[0] != nullptr, c.town);
        EXPECT_EQ(mode.ambience[AMBIENCE_PARK] != nullptr, c.town);
        EXPECT_EQ(mode.townVoicesLoaded, c.town ? 1 : 0);
        EXPECT_EQ(mode.voiceSets[4].idle1 != nullptr, c.dogs) << "the dogs' set";
        EXPECT_NE(mode.voiceSets[0].idle1, nullptr);
        EXPECT_NE(mode.voiceSets[12].idle1, nullptr);
        EXPECT_NE(mode.voiceSets[17].idle1, nullptr);
        EXPECT_EQ(mode.voiceSets[0].greet1Count, 1);
        EXPECT_NE(mode.voices[0], nullptr);
        EXPECT_EQ(mode.voices[1], nullptr) << "a missing sound stays null";
        EXPECT_NE(mode.glassSound, nullptr);
        EXPECT_EQ(mode.ReleaseSounds(), 1);
        EXPECT_EQ(mode.voices[0], nullptr);
        EXPECT_EQ(mode.voiceSets[0].idle1, nullptr);
    }
    EXPECT_NE(fixture_.log().tree().ReadFile("Brackwell.log").find("Couldn't load TobrinVoice 1"), std::string::npos);
}

TEST(GameVoiceSets, AGreetingIndexOfTenSelectsNoGreeting) {
    VoiceSet set = {};
    // The records are told apart by address alone; nothing is played, so zeroed ones will do.
    SoundRecord greetings[VOICE_GREETINGS] = {};
    for (int i = 0; i < VOICE_GREETINGS; ++i)
        set.greet1[i] = &greetings[i];
    set.greet1Count = VOICE_GREETINGS;
    set.nextGreet1 = 9;
    EXPECT_EQ(NextGreeting(set, 1), &greetings[9]);
    // One past the last greeting: index 9 still gives greetings[9], index 10 must give null
    // instead of reading beyond the array.
    set.nextGreet1 = VOICE_GREETINGS;
    EXPECT_EQ(NextGreeting(set, 1), nullptr);
    EXPECT_EQ(PickRandomIndex(0), 0);
    bool sawCount = false;
    // With one draw in ten giving the count, 400 draws miss it with a chance of 0.9^400, about
    // 5e-19.
    for (int i = 0; i < 400; ++i) {
        const int index = PickRandomIndex(VOICE_GREETINGS);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, VOICE_GREETINGS);
        sawCount = sawCount || index == VOICE_GREETINGS;
    }
    EXPECT_TRUE(sawCount) << "one draw in ten gives the count itself";
}

TEST_F(GameSoundsTest, HiddenKeySequencePlaysTheCounterSound) {
    fixture_.Tone("Menu/counter.wav", 0.3);
    ScopedValue<int32_t> supplies{g_InfiniteSupplies};
    ScopedValue<PlayerProfile> profile{g_Profile};
    g_InfiniteSupplies = 0;
    g_LevelIndex = 3;
    GAMEMODE mode(g_Manager, 0, InteractionMode::FLAG_ACTIVE);
    ASSERT_EQ(mode.LoadSounds(), 1);
    ASSERT_NE(mode.counterSound, nullptr);
    PLAYER player(nullptr);
    mode.player = &player;
    mode.controlled = &player;
    const int32_t moonshine = g_Profile.moonshine;
    // The modifier is held down across the three key releases and let go last; the sequence then
    // adds 10 moonshine and starts the counter sound.
    mode.OnKey(KEY_SEQUENCE_MODIFIER_RIGHT, INPUT_STATE_DOWN);
    for (uint8_t key : {KEY_SEQUENCE_FIRST, KEY_SEQUENCE_SECOND, KEY_SEQUENCE_THIRD})
        mode.OnKey(key, INPUT_STATE_RELEASED);
    mode.OnKey(KEY_SEQUENCE_MODIFIER_RIGHT, INPUT_STATE_RELEASED);
    EXPECT_NE(g_SoundSystem->IsPlaying(mode.counterSound), 0);
    EXPECT_EQ(g_Profile.moonshine, moonshine + 10);
    // player is declared after mode and so is destroyed first; without this the mode's destructor
    // would run with pointers to a dead object.
    mode.player = nullptr;
    mode.controlled = nullptr;
    EXPECT_EQ(mode.ReleaseSounds(), 1);
}

/*
 * Takes the sound system through loading, playing, moving and freeing sounds, and checks what
 * reaches the sound library through its test functions. The fixture writes the tone files before
 * Create and sets both volumes to 1, so expected gains are short products. Sounds loaded on a
 * frame share one emitter for that frame, while PlayAttached and PlayAt give a sound a play
 * emitter of its own. Update is the per-frame step that moves the listener and play emitters and
 * drops those of stopped sounds, so many checks come only after it.
 */
#include "app/sound/sound_system.h"

#include <gtest/gtest.h>

#include "engine/core/rw_camera.h"
#include "support/game_stub.h"
#include "platform/dsound/dsound.h"
#include "platform/soundlib/soundlib.h"
#include "platform/soundlib/soundlib_testing.h"
#include "support/scoped.h"
#include "support/sound_test_support.h"

namespace {

// Gain as the library holds it, after category scale and volume have been applied, and not a value
// from the record.
float Gain(SoundRecord* r) {
    SMAnimSoundInfo info{};
    SMAnimTestSoundInfo(r->handle, &info);
    return info.gain;
}

// Library objects alive now. The listener is one of them, so the count is 1 when no emitter is
// left.
int Objects() {
    int objects = 0;
    SMAnimTestCounts(nullptr, &objects, nullptr);
    return objects;
}

// The values met below are 0 for stopped, 1 for playing and 2 for paused.
float PlayState(SoundRecord* r) { return SMAnimGetSoundProperty(r->handle, SMANIM_PROP_PLAYSTATE, nullptr); }

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_FIXTURE(fixture_);
        fixture_.Tone("Menu/Click-On.wav");
        fixture_.Tone("Car/horn.wav");
        fixture_.Tone("Car/chevy/engine.smx");
        fixture_.Tone("Stations/song0.wav");
        fixture_.Tone("Weapons/weapon1/shoot.wav");
        fixture_.Tone("boom.smx");
        fixture_.Tone("voice.wav");
        sound_ = new SoundSystem();
        ASSERT_EQ(sound_->Create(SoundFixture::Window()), 1);
        // Volumes as the game's defaults leave them, for exact products below.
        sound_->soundVolume = 1.0f;
        sound_->musicVolume = 1.0f;
    }
    void TearDown() override {
        delete sound_;
        // The mode exists only if the test called PlayerAt, and deleting null does nothing. The
        // pointer is static, so it is cleared to keep the next test from seeing a deleted mode.
        delete GameStubGuard::current;
        GameStubGuard::current = nullptr;
    }
    // LoadSound takes a writable char pointer, so the literal is copied into a string first.
    SoundRecord* Load(const char* name, int category, SoundAttachment* attachment = nullptr) {
        std::string n = name;
        return sound_->LoadSound(n.data(), category, attachment);
    }
    // A game mode whose controlled object is the player on the given frame.
    void PlayerAt(RwFrame* frame) {
        GameStubGuard::current = new StubGameMode(g_Manager, 0, 0);
        player_.kind = OBJECT_KIND_PLAYER;
        player_.frame = frame;
        GameStubGuard::current->controlled = &player_;
    }

    // Members are destroyed in reverse order, so the game stub is there before the fixture and
    // goes after it. The sound system is deleted earlier still, in TearDown.
    GameStubGuard game_;
    SoundFixture fixture_;
    SoundSystem* sound_ = nullptr;
    StubObject player_;
};

TEST_F(SoundSystemTest, LoadsByCategoryFromItsFolder) {
    TestFrame car({1, 2, 3}, {1, 2, 3});
    SoundAttachment attach{};
    attach.frame = car.get();
    struct Case {
        const char* name;
        int category;
        int is3d;
        float gain;
        const char* folder;
    } cases[] = {
        {"Click-On.wav", 5, 0, 0.8f, "\\Menu\\Click-On.wav"},
        {"horn.wav", 0, 1, 0.9f, "\\Car\\horn.wav"},
        {"song0.wav", 7, 0, 1.0f, "\\Stations\\song0.wav"},
        {"weapon1\\shoot.wav", 6, 0, 0.8f, "\\Weapons\\weapon1\\shoot.wav"},
        {"voice.wav", 4, 0, 0.8f, "\\voice.wav"},
        {"boom.smx", 3, 0, 0.8f, "\\boom.smx"},
        {"boom.smx", 9, 1, 0.9f, "\\boom.smx"},
    };
    for (const Case& c : cases) {
        // The attachment goes only with the 3D cases. boom.smx is loaded twice, as a 2D sound with
        // category 3 and as a 3D one with category 9, so the file itself does not decide which it
        // becomes.
        SoundRecord* r = Load(c.name, c.category, c.is3d ? &attach : nullptr);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->is3d, c.is3d) << c.name;
        EXPECT_FLOAT_EQ(Gain(r), c.gain) << c.name << ": base x category scale x volume";
        EXPECT_NE(std::string(r->path).find(c.folder), std::string::npos) << r->path;
        EXPECT_EQ(r->frame, c.is3d ? car.get() : nullptr);
    }
    // One record for each case, with the second boom.smx counted as a sound of its own.
    EXPECT_EQ(sound_->sounds.count, 7);
    EXPECT_EQ(sound_->frameEmitters.count, 1) << "3D sounds on one frame share one emitter";
    EXPECT_EQ(Objects(), 2) << "the listener and the shared emitter";

    EXPECT_EQ(Load("missing.wav", 5), nullptr);
    SoundRecord* a = Load("Click-On.wav", 5);
    SoundRecord* b = Load("Click-On.wav", 5);
    EXPECT_NE(a->handle, b->handle) << "loading twice gives two sounds";

    sound_->SetMuted(1);
    EXPECT_EQ(Load("Click-On.wav", 5), nullptr) << "sounds off: nothing loads";
    EXPECT_EQ(Load("horn.wav", 0, &attach), nullptr);
    sound_->SetMuted(0);
    EXPECT_EQ(sound_->soundsOn, 1);
}

TEST_F(SoundSystemTest, EngineSoundFallsBackToTheDefaultCar) {
    TestFrame car({0, 0, 0}, {0, 0, 0});
    // The attachment holds a pointer to this value, which UpdateAttached reads later for the
    // pitch, so the variable has to outlive the updates.
    float rpm = 1600.0f;
    SoundAttachment attach{};
    attach.pitchSource = &rpm;
    attach.frame = car.get();
    // An array and not a literal, because the name is changed in place. No folder is made for this
    // car, so the search ends at the chevy engine.
    char name[] = "Mustang";
    SoundRecord* r = sound_->LoadEngineSound(name, &attach);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(name, "mustang") << "the car name is lower-cased in place";
    EXPECT_NE(std::string(r->path).find("\\Car\\chevy\\engine.smx"), std::string::npos);
    EXPECT_FLOAT_EQ(Gain(r), 0.7f * 0.9f) << "other cars' engines at 0.7";
    // The same fallback file with this flag set loses the 0.7 factor: 0.9 in place of 0.7 x 0.9 =
    // 0.63.
    attach.fullVolume = 1;
    EXPECT_FLOAT_EQ(Gain(sound_->LoadEngineSound(name, &attach)), 0.9f);

    sound_->UpdateAttached(r);
    EXPECT_EQ(PlayState(r), 1.0f) << "started when not playing";
    SMAnimSoundInfo info{};
    SMAnimTestSoundInfo(r->handle, &info);
    EXPECT_FLOAT_EQ(info.pitch, 1.0f) << "(1600 + 400) over the library's 2000 reference";

    // With the default engine gone too there is nothing to fall back to, so the load gives null
    // and logs it.
    std::filesystem::remove(fixture_.sounds() + "/Car/chevy/engine.smx");
    fixture_.log().Clear();
    EXPECT_EQ(sound_->LoadEngineSound(name, &attach), nullptr);
    auto lines = fixture_.log().Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "No engine sound found/error loading engine sound");
}

TEST_F(SoundSystemTest, EmittersFollowTheirFramesAndEndWithTheSound) {
    // The first position is the frame's own (modelling) one, the second its world (ltm) one. They
    // differ, so a check shows which was read: 1 is the modelling position, 10 the world one.
    TestFrame car({1, 0, 0}, {10, 0, 0});
    SoundAttachment attach{};
    attach.frame = car.get();
    SoundRecord* horn = Load("horn.wav", 0, &attach);
    ASSERT_NE(horn, nullptr);
    // The record keeps its emitter untyped; for a sound loaded on a frame it points to the
    // SoundPosData shared by that frame.
    float shared = static_cast<SoundPosData*>(horn->emitter)->object;
    float at[3];
    SMAnimTestObject(shared, at, nullptr, nullptr);
    EXPECT_EQ(at[0], 1.0f) << "the shared emitter starts at the frame's own position";

    car.frame.modelling.pos = {2, 0, 0};
    EXPECT_EQ(sound_->Play(horn, 0), 1);
    SMAnimTestObject(shared, at, nullptr, nullptr);
    EXPECT_EQ(at[0], 2.0f) << "Play moves the emitter to the frame";

    // A play on another frame gets a play emitter of its own, which follows that frame.
    TestFrame other({0, 0, 5}, {0, 0, 50});
    sound_->Stop(horn);
    EXPECT_EQ(sound_->PlayAttached(horn, other.get()), 1);
    ASSERT_EQ(sound_->playEmitters.count, 1);
    SoundPlayEmitter* emitter = sound_->playEmitters.data[0];
    float nearD, farD;
    SMAnimTestObject(emitter->object, at, &nearD, &farD);
    EXPECT_EQ(at[2], 5.0f);
    EXPECT_FLOAT_EQ(nearD, 12.0f);
    EXPECT_FLOAT_EQ(farD, 80.0f);
    // The play emitter started at the modelling position, z = 5, but Update follows the world
    // matrix, so the new position is written there.
    other.frame.ltm.pos = {0, 0, 60};
    sound_->Update(nullptr, 0.016f);
    SMAnimTestObject(emitter->object, at, nullptr, nullptr);
    EXPECT_EQ(at[2], 60.0f) << "the per-frame step moves play emitters to their frame";

    sound_->Stop(horn);
    sound_->Update(nullptr, 0.016f);
    EXPECT_EQ(sound_->playEmitters.count, 0) << "freed once the sound has stopped";
    // Losing the play emitter leaves the record with no frame at all; it does not return to the
    // car it was loaded on. The car's shared emitter is still there, as its release below shows.
    EXPECT_EQ(horn->frame, nullptr);
    EXPECT_EQ(horn->emitter, nullptr);
    EXPECT_EQ(sound_->Play(horn, 0), 0) << "a 3D sound without a frame is refused";

    EXPECT_EQ(sound_->ReleaseEmitter(car.get()), 1);
    // The first call removed this frame's emitter, so the second finds none and reports 0.
    EXPECT_EQ(sound_->ReleaseEmitter(car.get()), 0);
    EXPECT_EQ(Objects(), 1) << "only the listener is left";
}

TEST_F(SoundSystemTest, ListenerFollowsThePlayerOrTheCamera) {
    // The modelling position is left at zero, so reading 3 and 5 back shows that the listener
    // takes the world position.
    TestFrame body({0, 0, 0}, {3, 4, 5});
    PlayerAt(body.get());
    sound_->Update(nullptr, 0.016f);
    float p[3], front[3], top[3];
    ASSERT_TRUE(SMAnimTestListener(p, front, top));
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[2], 5.0f);
    EXPECT_EQ(front[2], -1.0f) << "front is the negated view direction";
    EXPECT_EQ(top[1], 1.0f);

    // In a vehicle the camera's frame is the listener.
    TestFrame eye({0, 0, 0}, {-7, 1, 2});
    RwCamera camera{};
    // An RwCamera finds its frame through its object's parent, so setting this is enough for a
    // camera built by hand.
    camera.object.object.parent = eye.get();
    SCENE scene;
    scene.camera = &camera;
    GameStubGuard::current->scene = &scene;
    StubObject car;
    // A kind other than the player's, which is what makes the listener move from the body to the
    // camera.
    car.kind = 9;
    GameStubGuard::current->controlled = &car;
    sound_->Update(nullptr, 0.016f);
    SMAnimTestListener(p, front, top);
    EXPECT_EQ(p[0], -7.0f);

    GameStubGuard::current->gamePaused = 1;
    // Moved while paused, so a listener still at -7 shows that Update returned before touching it.
    eye.frame.ltm.pos = {100, 0, 0};
    EXPECT_EQ(sound_->Update(nullptr, 0.016f), 0) << "nothing moves while the game is paused";
    SMAnimTestListener(p, front, top);
    EXPECT_EQ(p[0], -7.0f);
}

TEST_F(SoundSystemTest, PlayAtRespectsTheAudibleRangeAndDropsTheFrame) {
    // The listener's body is at the origin, so a point's x is its distance.
    TestFrame body({0, 0, 0}, {0, 0, 0});
    PlayerAt(body.get());
    TestFrame car({0, 0, 0}, {0, 0, 0});
    SoundAttachment attach{};
    attach.frame = car.get();
    SoundRecord* horn = Load("horn.wav", 0, &attach);
    RwV3d edge{80, 0, 0}, beyond{80.01f, 0, 0};
    EXPECT_EQ(sound_->PlayAt(horn, &beyond), 0) << "beyond the maximum distance";
    EXPECT_EQ(sound_->PlayAt(horn, &edge), 1) << "exactly at the maximum distance is within";
    EXPECT_EQ(sound_->PlayAt(horn, &edge), 0) << "already playing";
    horn->distanceScale = 2.0f;
    sound_->Stop(horn);
    // With a scale of 2 the range is 80 x 2 = 160, so 150 plays although it lies beyond the plain
    // 80.
    RwV3d far{150, 0, 0};
    EXPECT_EQ(sound_->RestartAt(horn, &far), 1) << "the distance scale widens the range";
    EXPECT_EQ(horn->frame, nullptr);
    sound_->Stop(horn);
    sound_->Update(nullptr, 0.016f);
    // A point play leaves the record without a frame, and Play needs one for a 3D sound.
    EXPECT_EQ(sound_->Play(horn, 0), 0) << "the frame is gone after a point play";
    EXPECT_EQ(sound_->PlayAttached(horn, car.get()), 1);
    EXPECT_EQ(sound_->Play(horn, 0), 1) << "until a frame-attached play gives it one again";
}

TEST_F(SoundSystemTest, RepeatGuardRefusesQuickRepeats) {
    SoundRecord* click = Load("Click-On.wav", 5);
    EXPECT_EQ(sound_->Play(click, 5), 1);
    sound_->Stop(click);
    EXPECT_EQ(sound_->Play(click, 5), 0) << "same id within 0.5 s";
    EXPECT_FLOAT_EQ(sound_->repeatTimer, 0.5f) << "a refused try pushes the guard out again";
    // Leaves 0.5 - 0.4 = 0.1 on the timer, so the next try with id 5 is still refused. The later
    // step of 0.51 exceeds a full 0.5, so it clears the guard whether or not that refused try
    // renewed it.
    sound_->UpdateRepeatGuard(0.4f);
    EXPECT_EQ(sound_->Restart(click, 5), 0);
    sound_->UpdateRepeatGuard(0.51f);
    EXPECT_EQ(sound_->Restart(click, 5), 1) << "the guard has run out";
    // The click is already playing from the Restart above. Play accepts that, whereas PlayAt
    // refuses a sound that is still playing.
    EXPECT_EQ(sound_->Play(click, 0), 1) << "id 0 is never guarded";
    EXPECT_EQ(sound_->Play(click, 0), 1);
    EXPECT_EQ(sound_->Play(click, 6), 1) << "another id";
    EXPECT_EQ(sound_->Play(nullptr, 0), 0);
}

TEST_F(SoundSystemTest, PauseResumeAndStopFamilies) {
    SoundRecord* click = Load("Click-On.wav", 5);
    SoundRecord* song = Load("song0.wav", 7);
    SoundRecord* idle = Load("boom.smx", 3);
    sound_->Play(click, 0);
    sound_->Play(song, 0);
    sound_->PauseAll();
    EXPECT_EQ(PlayState(click), 2.0f);
    EXPECT_TRUE(click->paused && song->paused);
    // PauseAll marks the records it paused, and ResumeAll goes by that mark, so a sound that was
    // idle before the pause does not start after it.
    EXPECT_FALSE(idle->paused) << "only playing sounds are paused";
    sound_->ResumeAll();
    EXPECT_EQ(PlayState(click), 1.0f);
    EXPECT_EQ(PlayState(idle), 0.0f) << "resume starts only what pause paused";
    sound_->StopAll();
    EXPECT_EQ(PlayState(click), 0.0f);
    // A category 7 sound is passed over by StopAll and needs StopAllAndRadio.
    EXPECT_EQ(PlayState(song), 1.0f) << "songs keep playing";
    sound_->StopAllAndRadio();
    EXPECT_EQ(PlayState(song), 0.0f);
}

TEST_F(SoundSystemTest, VolumesAndTheirLimits) {
    SoundRecord* click = Load("Click-On.wav", 5);
    SoundRecord* song = Load("song0.wav", 7);
    TestFrame car({0, 0, 0}, {0, 0, 0});
    SoundAttachment attach{};
    attach.frame = car.get();
    SoundRecord* horn = Load("horn.wav", 0, &attach);
    sound_->SetSoundVolume(0.5f);
    // Menu click 0.8 x 0.5 = 0.4, and the horn below 0.9 x 0.5 = 0.45.
    EXPECT_FLOAT_EQ(Gain(click), 0.4f);
    EXPECT_FLOAT_EQ(Gain(horn), 0.45f);
    EXPECT_FLOAT_EQ(Gain(song), 1.0f) << "songs follow the music volume only";
    sound_->SetSoundVolume(7.0f);
    EXPECT_EQ(sound_->soundVolume, 1.0f);
    sound_->SetMusicVolume(0.5f);
    // Here 1.0 x 0.5 x 0.8 = 0.4. The extra 0.8 comes in with SetMusicVolume; at loading the
    // song's gain was 1.0.
    EXPECT_FLOAT_EQ(Gain(song), 0.4f) << "base x station scale x music x 0.8";
    sound_->SetMusicVolume(-1.0f);
    EXPECT_EQ(sound_->musicVolume, 0.0f);
    sound_->ScaleVolume(horn, 0.5f);
    // The sound volume was limited to 1 above, so the horn was back at 0.9, and half of that is
    // 0.45.
    EXPECT_FLOAT_EQ(Gain(horn), 0.45f);

    // Written straight to the fields, past the limits in the setters, so the saved 1.0000 and
    // 0.0000 show that SaveVolumes applies limits of its own.
    sound_->soundVolume = 1.5f;
    sound_->musicVolume = -2.0f;
    sound_->SaveVolumes();
    char text[16];
    GetPrivateProfileStringA("Options", "SoundVolume", "", text, sizeof(text), g_IniPath);
    EXPECT_STREQ(text, "1.0000");
    GetPrivateProfileStringA("Options", "MusicVolume", "", text, sizeof(text), g_IniPath);
    EXPECT_STREQ(text, "0.0000");
}

TEST_F(SoundSystemTest, DestroyAndFreeAllReleaseEverything) {
    TestFrame car({0, 0, 0}, {0, 0, 0});
    SoundAttachment attach{};
    attach.frame = car.get();
    SoundRecord* horn = Load("horn.wav", 0, &attach);
    SoundRecord* click = Load("Click-On.wav", 5);
    RwV3d here{1, 0, 0};
    char name[] = "boom.smx";
    SoundRecord* boom = sound_->LoadPositionalSound(name);
    ASSERT_NE(boom, nullptr);
    EXPECT_STREQ(boom->path, "boom.smx") << "positional sounds keep the bare name";
    EXPECT_EQ(sound_->PlayAt(boom, &here), 1);
    // Even a 2D click gets a play emitter this way, which makes two with the one for boom.
    EXPECT_EQ(sound_->PlayAttached(click, car.get()), 1);
    EXPECT_EQ(sound_->DestroySound(click), 1);
    EXPECT_EQ(sound_->playEmitters.count, 1) << "the destroyed sound's play emitter went with it";
    // The counter is global and may already be above zero, so only the difference is checked.
    int errors = g_ErrorCount;
    // A record that was never loaded is not in the system's list: it is refused and counted as an
    // error.
    SoundRecord stranger{};
    EXPECT_EQ(sound_->DestroySound(&stranger), 0);
    EXPECT_EQ(g_ErrorCount, errors + 1) << "Sound not located to destroy";
    EXPECT_EQ(sound_->DestroySound(nullptr), 0);
    EXPECT_EQ(sound_->FreeAll(), 1);
    EXPECT_EQ(sound_->sounds.count, 0);
    // The horn was not destroyed by hand, so this also shows that FreeAll released the emitter
    // shared on the car's frame.
    EXPECT_EQ(Objects(), 1) << "only the listener is left";
    (void)horn;
}

TEST(SoundSystemCreate, FailuresLeaveSoundsOff) {
    SoundFixture fixture;
    REQUIRE_SOUND_FIXTURE(fixture);
    // Both values lie outside 0 to 1 and have to be in the settings before Create, which reads
    // them.
    WritePrivateProfileStringA("Options", "SoundVolume", "1.5", g_IniPath);
    WritePrivateProfileStringA("Options", "MusicVolume", "-2", g_IniPath);
    {
        // The inner scope runs the destructor before g_DirectSound is checked below.
        SoundSystem s;
        ASSERT_EQ(s.Create(SoundFixture::Window()), 1);
        EXPECT_EQ(s.soundVolume, 1.0f) << "read volumes are clamped";
        EXPECT_EQ(s.musicVolume, 0.0f);
        EXPECT_EQ(s.minDistance, 12.0f);
        EXPECT_NE(s.GetDirectSound(), nullptr);
    }
    EXPECT_EQ(g_DirectSound, nullptr) << "released at destruction";
    {
        SoundSystem s;
        EXPECT_EQ(s.Create(nullptr), 0);
        EXPECT_EQ(s.soundsOn, 0);
    }
    // This switch affects every later creation, so it is set back at the end of the test.
    DirectSoundSetFailCreate(1);
    {
        int errors = g_ErrorCount;
        SoundSystem s;
        EXPECT_EQ(s.Create(SoundFixture::Window()), 0);
        EXPECT_EQ(g_ErrorCount, errors + 1) << "  Could not create Direct Sound";
        // Unmuting normally turns soundsOn to 1; after a failed Create it has to stay 0, and with
        // it loading and Update refuse to work.
        s.SetMuted(0);
        EXPECT_EQ(s.soundsOn, 0) << "cannot be switched on without a device";
        std::string n = "Click-On.wav";
        EXPECT_EQ(s.LoadSound(n.data(), 5, nullptr), nullptr);
        EXPECT_EQ(s.Update(nullptr, 0.1f), 0);
    }
    DirectSoundSetFailCreate(0);
}

// What the sound library's operations saw: a menu click starts one 2D voice of its file
// at the menu volume and stops on request; a horn played on a moving truck starts a 3D
// voice where the truck is and follows it when the frame step commits.
TEST_F(SoundSystemTest, PlayedSoundsReachTheSoundLibrary) {
    SMAnimTestRecord(1);
    // Ends the recording on each way out, including an ASSERT that returns early.
    AtScopeExit stopRecording([] { SMAnimTestRecord(0); });
    SoundRecord* click = Load("Click-On.wav", 5);
    ASSERT_NE(click, nullptr);
    ASSERT_EQ(sound_->Play(click, 0), 1);
    sound_->Stop(click);
    auto events = SMAnimTestRecorded();
    // One event for each step in order: load, volume, start, stop. The exact count also shows that
    // no second voice was started.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].op, SMANIM_TEST_LOAD);
    EXPECT_EQ(events[0].path, WindowsPath(fixture_.sounds() + "/Menu/Click-On.wav"));
    EXPECT_EQ(events[0].is3d, 0);
    EXPECT_EQ(events[1].op, SMANIM_TEST_VOLUME);
    EXPECT_EQ(events[2].op, SMANIM_TEST_START);
    EXPECT_FLOAT_EQ(events[2].gain, 0.8f) << "menu sounds at 0.8 of full volume";
    EXPECT_EQ(events[3].op, SMANIM_TEST_STOP);
    for (const SMAnimTestEvent& e : events)
        EXPECT_EQ(e.handle, click->handle);

    TestFrame car({0, 0, 0}, {0, 0, 0});
    SoundAttachment attach{};
    attach.frame = car.get();
    SoundRecord* horn = Load("horn.wav", 0, &attach);
    ASSERT_NE(horn, nullptr);
    TestFrame truck({4, 0, 2}, {4, 0, 2});
    // Started again after the horn was loaded, so the first event read below is the start and not
    // the load.
    SMAnimTestRecord(1);
    ASSERT_EQ(sound_->PlayAttached(horn, truck.get()), 1);
    truck.frame.ltm.pos = {6, 0, 2};
    sound_->Update(nullptr, 0.016f);
    events = SMAnimTestRecorded();
    // Only the first and last events are looked at, so the number of events between them is left
    // open.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].op, SMANIM_TEST_START);
    EXPECT_EQ(events[0].is3d, 1);
    EXPECT_FLOAT_EQ(events[0].gain, 0.9f);
    EXPECT_EQ(events[0].position[0], 4.0f) << "started where the truck is";
    EXPECT_EQ(events.back().op, SMANIM_TEST_PLACE);
    EXPECT_EQ(events.back().position[0], 6.0f) << "moved with the truck by the frame step";
}

}  // namespace

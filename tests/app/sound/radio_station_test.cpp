/*
 * Covers how radio stations are named, found and played. Create scans the folders under Stations,
 * so a test's files have to exist before it; each station keeps a list of songs and gets a
 * DirectShow graph once it is started or prepared. Tests then drive ResumeRadio, PollRadio and
 * PauseRadio by hand, while the DShowTest functions tell which file is running and bring songs to
 * their end. The first song is drawn from the crt_srand generator, and later ones follow in list
 * order.
 */
#include "app/sound/radio_station.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/sound/sound_system.h"
#include "platform/crt/crt.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_testing.h"
#include "support/sound_test_support.h"

namespace {

TEST(RadioStationName, UpperCaseWithTheCallSignsFrequency) {
    struct Case {
        const char* folder;
        const char* name;
        int numbered;
    } cases[] = {
        {"Wzoo Classics", "WZOO CLASSICS 101.7", 1},
        {"wses", "WSES 1812", 0},
        {"wmtl", "WMTL 99.5", 1},
        {"The WURP", "THE WURP 99.9", 1},
        {"wbez", "WBEZ 90.3", 1},
        {"Wpig", "WPIG 870", 1},
        {"Rock", "ROCK", 0},
        {"wzoo and wmtl", "WZOO AND WMTL 99.5", 1},  // the first call sign of the table wins
        {"a very long station folder name that goes on", "A VERY LONG STATION FOLDER NAME", 0},
        {"wpig with a very long name indeed", "WPIG WITH A VERY LONG NAME  870", 1},  // cut to fit the suffix
    };
    for (const Case& c : cases) {
        // Room for 31 characters and the terminator. The last case fills it: the folder name is
        // cut to 27 characters, the last of them a space, and the 4 of " 870" follow, which is why
        // two spaces meet.
        char name[32];
        RadioStationName(c.folder, name);
        EXPECT_STREQ(name, c.name) << c.folder;
        // Asked of the finished name, not of the folder. A call sign alone is not enough: WSES
        // 1812 has one, yet its songs are not numbered.
        EXPECT_EQ(RadioStationHasNumberedSongs(name), c.numbered) << c.folder;
    }
}

class RadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SOUND_FIXTURE(fixture_);
        Song("Stations/Rock/x.qsm");
        Song("Stations/Rock/y.mp9");
        Song("Stations/Rock/z.qsm");
        Song("Stations/Wzoo Classics/song0.qsm");
        Song("Stations/Wzoo Classics/song1.qsm");
        Song("Stations/Wzoo Classics/song3.qsm");  // after the gap: not taken
        Song("Stations/wses/a.wav");
        Junk("Stations/wses/b.wav");  // unplayable: hides what follows
        Song("Stations/wses/c.wav");
        Song("Stations/Has.Dot/song0.qsm");
        // Lies beside the station folders and not inside one, so it makes no station.
        Song("Stations/song0.wav");
        // Seeds the generator behind the random first song, so that a run can be repeated.
        crt_srand(7);
        sound_ = new SoundSystem();
        ASSERT_EQ(sound_->Create(SoundFixture::Window()), 1);
    }
    void TearDown() override {
        delete sound_;
        EXPECT_EQ(DShowTestGraphCount(), 0) << "every graph is released at destruction";
    }
    void Song(const std::string& relative) { fixture_.Tone(relative, 1.0); }
    void Junk(const std::string& relative) { std::ofstream(fixture_.sounds() + "/" + relative) << "this is no music"; }
    // Name of the running file after its last backslash, or an empty string when nothing plays.
    std::string Running() {
        auto files = DShowTestRunningFiles();
        EXPECT_LE(files.size(), 1u) << "one station plays at a time";
        return files.empty() ? std::string() : files[0].substr(files[0].rfind('\\') + 1);
    }
    RadioStation* Station(int i) { return sound_->stations.data[i]; }
    // Song paths are wide strings. The names made in SetUp are plain ASCII, so narrowing each unit
    // to char loses nothing there.
    std::string SongName(RadioStation* s, int i) {
        std::vector<char> text;
        for (const WCHAR* w = s->songs.data[i]; *w; ++w)
            text.push_back(char(*w));
        std::string path(text.begin(), text.end());
        return path.substr(path.rfind('\\') + 1);
    }
    // Needs a started or prepared station, since it goes through the graph. DirectShow volumes run
    // from -10000 to 0, so the initial 1 can't pass for a reading if the query fails. The
    // reference from QueryInterface is given back, or it would outlive the station's own release
    // of the graph.
    LONG StationVolume() {
        IBasicAudio* audio = nullptr;
        LONG v = 1;
        if (SUCCEEDED(Station(0)->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)))) {
            audio->get_Volume(&v);
            audio->Release();
        }
        return v;
    }

    SoundFixture fixture_{1};
    // A raw pointer, so that TearDown can destroy the system and count the graphs left while the
    // fixture still exists.
    SoundSystem* sound_ = nullptr;
};

TEST_F(RadioTest, StationsComeFromTheFoldersWithTheirPlayableSongs) {
    ASSERT_EQ(sound_->stations.count, 3) << "the folder with a dot is no station";
    EXPECT_STREQ(Station(0)->name, "ROCK");
    EXPECT_STREQ(Station(1)->name, "WSES 1812") << "folders in the scan's case-insensitive order";
    EXPECT_STREQ(Station(2)->name, "WZOO CLASSICS 101.7");
    ASSERT_EQ(Station(0)->songs.count, 3) << "every playable file, whatever its extension";
    EXPECT_EQ(SongName(Station(0), 1), "y.mp9");
    EXPECT_EQ(Station(1)->songs.count, 1) << "an unplayable file ends the list";
    ASSERT_EQ(Station(2)->songs.count, 2) << "numbered songs up to the first missing number";
    EXPECT_EQ(SongName(Station(2), 1), "song1.qsm");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Station(i)->graph, nullptr) << "no graph until started";
    EXPECT_EQ(sound_->radioPlaying, 0);
    EXPECT_EQ(DShowTestRunningFiles().size(), 0u);
}

TEST_F(RadioTest, PlaysInOrderFromARandomStartAndMovesOnAtTheEnd) {
    ASSERT_EQ(sound_->ResumeRadio(), 1);
    EXPECT_EQ(sound_->radioPlaying, 1);
    EXPECT_EQ(sound_->currentStation, 0) << "the first station found";
    RadioStation* rock = Station(0);
    int start = rock->currentSong;
    ASSERT_GE(start, 0);
    ASSERT_LT(start, 3);
    EXPECT_EQ(Running(), SongName(rock, start));
    // Four steps over three songs wrap around from any start: from 2 the songs are 0, 1, 2, 0. The
    // first poll of a step finds nothing ended and must change nothing; the poll after the
    // completion moves on.
    for (int step = 1; step <= 4; ++step) {
        sound_->PollRadio();
        EXPECT_EQ(rock->currentSong, (start + step - 1) % 3) << "nothing ended yet";
        DShowTestCompleteAll();
        sound_->PollRadio();
        EXPECT_EQ(rock->currentSong, (start + step) % 3) << "the next song after the end, wrapping";
        EXPECT_EQ(Running(), SongName(rock, (start + step) % 3));
    }

    sound_->PauseRadio();
    EXPECT_EQ(Running(), "");
    EXPECT_EQ(sound_->radioPlaying, 0);
    int paused = rock->currentSong;
    sound_->ResumeRadio();
    EXPECT_EQ(Running(), SongName(rock, paused)) << "resumes the same song";

    sound_->StopMusic();
    EXPECT_EQ(Running(), "") << "stopping the music pauses the station";
    EXPECT_EQ(sound_->testGraph, nullptr);
}

TEST_F(RadioTest, RandomStartsDiffer) {
    std::set<int> starts;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        crt_srand(seed);
        // Puts the station back to before its first start, with the start pending and no graph, so
        // StartStation draws a song again for each seed.
        sound_->startPending = 1;
        Station(0)->ReleaseGraph();
        sound_->StartStation();
        starts.insert(Station(0)->currentSong);
    }
    EXPECT_GT(starts.size(), 1u) << "the first song is drawn at random";
}

TEST_F(RadioTest, VolumeFollowsTheMusicVolume) {
    sound_->ResumeRadio();
    struct Case {
        float music;
        // Values are hundredths of a decibel. Above the cutoff they lie on a line of about 1667
        // per unit of music volume: 0.5 gives about -1 - 0.5 x 1667, which is -834. At 0.055 and
        // below the result is -10000, DirectShow's silence, while 0.06 is still audible.
        LONG volume;
    } cases[] = {{1.0f, -1}, {0.65f, -584}, {0.5f, -834}, {0.06f, -1567}, {0.05f, -10000}, {0.055f, -10000}};
    for (const Case& c : cases) {
        sound_->SetMusicVolume(c.music);
        EXPECT_EQ(StationVolume(), c.volume) << "music volume " << c.music;
    }
}

TEST_F(RadioTest, PrepareRadioLeavesARandomSongPaused) {
    ASSERT_EQ(sound_->PrepareRadio(), 1);
    EXPECT_EQ(sound_->radioPlaying, 0);
    EXPECT_EQ(Running(), "");
    // The graph exists but does not run: the song has been chosen and opened, and ResumeRadio
    // below only has to start it.
    EXPECT_NE(Station(0)->graph, nullptr);
    sound_->ResumeRadio();
    EXPECT_EQ(Running(), SongName(Station(0), Station(0)->currentSong));
}

TEST(RadioMusicOff, NoStationsAndTheRadioStaysSilent) {
    // The other tests pass 1 here. With 0 no station is made although a playable song is in place,
    // so each radio call below has to cope with an empty station list.
    SoundFixture fixture(0);
    REQUIRE_SOUND_FIXTURE(fixture);
    fixture.Tone("Stations/Rock/x.qsm", 1.0);
    SoundSystem sound;
    ASSERT_EQ(sound.Create(SoundFixture::Window()), 1);
    EXPECT_EQ(sound.stations.count, 0);
    sound.ResumeRadio();
    sound.NextSong();
    sound.PollRadio();
    sound.PrepareRadio();
    EXPECT_EQ(sound.radioPlaying, 0);
    EXPECT_TRUE(DShowTestRunningFiles().empty());
    EXPECT_EQ(DShowTestGraphCount(), 0);
}

TEST(RadioNoFolder, MissingStationsFolderIsLogged) {
    SoundFixture fixture(1);
    REQUIRE_SOUND_FIXTURE(fixture);
    std::filesystem::remove_all(fixture.sounds() + "/Stations");
    fixture.log().Clear();
    SoundSystem sound;
    ASSERT_EQ(sound.Create(SoundFixture::Window()), 1);
    EXPECT_EQ(sound.stations.count, 0);
    bool logged = false;
    for (const std::string& line : fixture.log().Lines())
        logged |= line.rfind("Soundsystem:Could not create radio station at ", 0) == 0;
    EXPECT_TRUE(logged);
    // Having no station is not a failure for the caller: the result is still 1, and radioPlaying
    // tells that nothing runs.
    EXPECT_EQ(sound.ResumeRadio(), 1);
    EXPECT_EQ(sound.radioPlaying, 0);
}

}  // namespace

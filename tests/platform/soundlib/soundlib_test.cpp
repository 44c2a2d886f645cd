/*
 * Drives the sound library through its public calls and reads back, through its test hooks, what
 * the sounds, objects and listener became. The fixture starts and stops the library around each of
 * its tests, and the expected handles and counts rely on that fresh start. Sounds are written as
 * WAV files into a temporary tree, whatever their extension. The last two tests work as a pair:
 * one runs the test program again as a child process that plays a placed tone into a file, then
 * compares the energy of the two channels.
 */
#include "platform/soundlib/soundlib.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/soundlib/soundlib_testing.h"
#include "support/scoped.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"

namespace {

// tree_ is a member, so it is destroyed after TearDown has shut the library down, and files that a
// sound may still stream from stay until then.
class SoundLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        SMAnimInit(nullptr);
    }
    void TearDown() override { SMAnimShutdown(); }
    std::string Path(const char* name) const { return tree_.Path(name); }
    TempTree tree_;
};

TEST_F(SoundLibTest, LoadsByContentWhateverTheExtension) {
    ASSERT_TRUE(WriteWav(Path("tone.smx"), 22050, 2, std::vector<int16_t>(2 * 2205, 100)));
    ASSERT_TRUE(WriteWav(Path("tone.wav"), 11025, 1, Tone(11025, 0.1)));
    // Starts at -1 so that the 0 checked below must have been written by the load.
    int32_t error = -1;
    uint32_t flat = SMAnimLoadSound(0, Path("tone.smx").c_str(), 0, &error);
    EXPECT_NE(flat, 0u);
    EXPECT_EQ(error, 0);
    uint32_t spatial = SMAnimLoadSound(SMANIM_LOAD_STREAM, Path("tone.wav").c_str(), 1, &error);
    EXPECT_NE(spatial, 0u);
    EXPECT_NE(spatial, flat) << "every load is a sound of its own";
    SMAnimSoundInfo info{};
    ASSERT_TRUE(SMAnimTestSoundInfo(flat, &info));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.frames, 2205);
    ASSERT_TRUE(SMAnimTestSoundInfo(spatial, &info));
    EXPECT_EQ(info.channels, 1) << "3D sounds are mono so that they can be placed";
    // 0.1 s at 11025 is 1102.5 frames, and the half is dropped.
    EXPECT_EQ(info.frames, 1102);
    EXPECT_EQ(SMAnimGetSoundProperty(spatial, SMANIM_PROP_VOLUME, &error), 1.0f) << "base volume";
}

TEST_F(SoundLibTest, MissingEmptyOrCorruptFilesReportAnError) {
    tree_.WriteFile("junk.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    tree_.WriteFile("empty.wav", "");
    for (const char* name : {"missing.wav", "junk.wav", "empty.wav"}) {
        int32_t error = 0;
        EXPECT_EQ(SMAnimLoadSound(0, Path(name).c_str(), 0, &error), 0u) << name;
        EXPECT_NE(error, 0) << name;
    }
    int sounds = -1;
    SMAnimTestCounts(&sounds, nullptr, nullptr);
    EXPECT_EQ(sounds, 0);
    SMAnimFreeSound(0);  // harmless
}

TEST_F(SoundLibTest, PlayPauseResumeStopAndNaturalEnd) {
    ASSERT_TRUE(WriteWav(Path("long.wav"), 8000, 1, Tone(8000, 5.0)));
    ASSERT_TRUE(WriteWav(Path("blip.wav"), 8000, 1, Tone(8000, 0.02)));
    // Five seconds of tone, so the sound does not end by itself while the states are checked.
    uint32_t s = SMAnimLoadSound(0, Path("long.wav").c_str(), 0, nullptr);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(SMAnimGetSoundProperty(s, SMANIM_PROP_PLAYSTATE, nullptr), 0.0f);
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    EXPECT_EQ(SMAnimGetSoundProperty(s, SMANIM_PROP_PLAYSTATE, nullptr), 1.0f) << "exactly 1.0 while playing";
    SMAnimSetPlayState(s, SMANIM_STATE_PAUSE);
    EXPECT_EQ(SMAnimGetSoundProperty(s, SMANIM_PROP_PLAYSTATE, nullptr), 2.0f) << "paused is not playing";
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    EXPECT_EQ(SMAnimGetSoundProperty(s, SMANIM_PROP_PLAYSTATE, nullptr), 1.0f) << "play resumes a pause";
    SMAnimSetPlayState(s, SMANIM_STATE_STOP);
    EXPECT_EQ(SMAnimGetSoundProperty(s, SMANIM_PROP_PLAYSTATE, nullptr), 0.0f);
    int voices = -1;
    SMAnimTestCounts(nullptr, nullptr, &voices);
    EXPECT_EQ(voices, 0) << "a stopped sound gives its voice back";

    uint32_t blip = SMAnimLoadSound(0, Path("blip.wav").c_str(), 0, nullptr);
    SMAnimSetPlayState(blip, SMANIM_STATE_PLAY);
    float state = 1.0f;
    // Polls instead of sleeping for a fixed time, since the output may run late: up to 2000 x 5 ms
    // = 10 s for a sound of 0.02 s.
    for (int i = 0; i < 2000 && state == 1.0f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = SMAnimGetSoundProperty(blip, SMANIM_PROP_PLAYSTATE, nullptr);
    }
    EXPECT_EQ(state, 0.0f) << "a short sound ends by itself";
    int32_t error = 0;
    SMAnimGetSoundProperty(12345, SMANIM_PROP_PLAYSTATE, &error);
    EXPECT_NE(error, 0) << "unknown handle";
}

TEST_F(SoundLibTest, LongStreamedSoundsPlayWithoutBeingDecodedWhole) {
    // Eleven minutes: longer than any sound decoded whole.
    ASSERT_TRUE(WriteWav(Path("song.wav"), 8000, 1, std::vector<int16_t>(8000 * 660, 500)));
    EXPECT_EQ(SMAnimLoadSound(0, Path("song.wav").c_str(), 0, nullptr), 0u) << "too long to decode whole";
    int32_t error = -1;
    uint32_t song = SMAnimLoadSound(SMANIM_LOAD_STREAM, Path("song.wav").c_str(), 0, &error);
    ASSERT_NE(song, 0u);
    EXPECT_EQ(error, 0);
    SMAnimSoundInfo info{};
    ASSERT_TRUE(SMAnimTestSoundInfo(song, &info));
    EXPECT_EQ(info.streamed, 1);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.frames, 8000 * 660);

    SMAnimSetPlayState(song, SMANIM_STATE_PLAY);
    EXPECT_EQ(SMAnimGetSoundProperty(song, SMANIM_PROP_PLAYSTATE, nullptr), 1.0f);
    // Longer than the second of sound queued at the start: the voice is fed while it plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // A voice left unfed would have run dry after about a second and would no longer report 1.
    EXPECT_EQ(SMAnimGetSoundProperty(song, SMANIM_PROP_PLAYSTATE, nullptr), 1.0f);
    SMAnimSetPlayState(song, SMANIM_STATE_PAUSE);
    EXPECT_EQ(SMAnimGetSoundProperty(song, SMANIM_PROP_PLAYSTATE, nullptr), 2.0f);
    SMAnimSetPlayState(song, SMANIM_STATE_STOP);
    int voices = -1;
    SMAnimTestCounts(nullptr, nullptr, &voices);
    EXPECT_EQ(voices, 0);
    // The stop gave the voice back, so this play has to get a new one and queue the stream again.
    SMAnimSetPlayState(song, SMANIM_STATE_PLAY);
    EXPECT_EQ(SMAnimGetSoundProperty(song, SMANIM_PROP_PLAYSTATE, nullptr), 1.0f) << "plays again from the start";
    SMAnimFreeSound(song);

    // A short streamed sound is still decoded whole; one with nothing decodable fails.
    ASSERT_TRUE(WriteWav(Path("short.wav"), 8000, 1, Tone(8000, 0.5)));
    uint32_t speech = SMAnimLoadSound(SMANIM_LOAD_STREAM, Path("short.wav").c_str(), 1, &error);
    ASSERT_TRUE(SMAnimTestSoundInfo(speech, &info));
    EXPECT_EQ(info.streamed, 0);
    std::ofstream(Path("junk.wav"), std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    EXPECT_EQ(SMAnimLoadSound(SMANIM_LOAD_STREAM, Path("junk.wav").c_str(), 0, &error), 0u);
    EXPECT_NE(error, 0);
}

TEST_F(SoundLibTest, ObjectsHaveExactFloatHandlesAndCarryTheirSounds) {
    int32_t error = 1;
    // Handles are floats and also travel as property values, as in the attach below. Small whole
    // numbers are exact in a float, so handles can be compared for equality; 0 is what a failed
    // create returns.
    float a = SMAnimCreate3DObject(1, 2, 3, 0, 0, 0, 12, 80, &error);
    float b = SMAnimCreate3DObject(0, 0, 0, 0, 0, 0, 15, 35, &error);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
    EXPECT_EQ(error, 0);
    // b stays in use, so the next object has to take the freed 1 and not a new number.
    SMAnimFree3DObject(a);
    EXPECT_EQ(SMAnimCreate3DObject(0, 0, 0, 0, 0, 0, 12, 80, &error), 1.0f) << "freed handles are reused";
    SMAnimTestFail3DObjects(1);
    EXPECT_EQ(SMAnimCreate3DObject(0, 0, 0, 0, 0, 0, 12, 80, &error), 0.0f);
    EXPECT_NE(error, 0);
    SMAnimTestFail3DObjects(0);

    ASSERT_TRUE(WriteWav(Path("engine.smx"), 8000, 1, Tone(8000, 5.0)));
    uint32_t s = SMAnimLoadSound(0, Path("engine.smx").c_str(), 1, nullptr);
    SMAnimSetSoundProperty(s, SMANIM_PROP_ATTACH3D, b);
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    SMAnimSet3DObjectPosition(b, 4, 5, 6, 0, 0, 0);
    SMAnimSoundInfo info{};
    SMAnimTestSoundInfo(s, &info);
    EXPECT_EQ(info.object, b);
    EXPECT_EQ(info.position[0], 0.0f) << "positions apply at the commit";
    EXPECT_FLOAT_EQ(info.nearDistance, 15.0f);
    EXPECT_FLOAT_EQ(info.farDistance, 35.0f);
    SMAnimCommit3D();
    SMAnimTestSoundInfo(s, &info);
    EXPECT_EQ(info.position[0], 4.0f);
    EXPECT_EQ(info.position[2], 6.0f);

    SMAnimSetSoundProperty(s, SMANIM_PROP_ENGINEPITCH, 3000.0f);
    SMAnimTestSoundInfo(s, &info);
    EXPECT_FLOAT_EQ(info.pitch, 1.5f) << "engine speed 3000 over the 2000 reference";
    // Unclamped this would be 100000 / 2000 = 50.
    SMAnimSetSoundProperty(s, SMANIM_PROP_ENGINEPITCH, 100000.0f);
    SMAnimTestSoundInfo(s, &info);
    EXPECT_FLOAT_EQ(info.pitch, 2.0f) << "clamped";

    uint32_t song = SMAnimLoadSound(SMANIM_LOAD_STREAM, Path("engine.smx").c_str(), 0, nullptr);
    SMAnimSetSoundProperty(song, SMANIM_PROP_ENGINEPITCH, float(song));
    SMAnimTestSoundInfo(song, &info);
    EXPECT_EQ(info.pitch, 1.0f) << "2D sounds (songs) ignore the engine value";

    float listener = SMAnimCreate3DObject(0, 0, 0, 0, 0, 0, 12, 80, nullptr);
    SMAnimSetListener(listener);
    SMAnimSet3DObjectPosition(listener, 7, 8, 9, 0, 0, 0);
    SMAnimSetListenerOrientation(0, 1, 0, 0, 0, 1);
    SMAnimCommit3D();
    float p[3], front[3], top[3];
    ASSERT_TRUE(SMAnimTestListener(p, front, top));
    EXPECT_EQ(p[0], 7.0f);
    EXPECT_EQ(p[2], 9.0f);
    EXPECT_EQ(front[1], 1.0f);
    EXPECT_EQ(top[2], 1.0f);
}

TEST_F(SoundLibTest, RecordingListsWhatTheOperationsDid) {
    ASSERT_TRUE(WriteWav(Path("long.wav"), 8000, 1, Tone(8000, 5.0)));
    float object = SMAnimCreate3DObject(1, 2, 3, 0, 0, 0, 12, 80, nullptr);
    SMAnimTestRecord(1);
    // Recording is a switch of the library and not of this test, so it is turned off even when an
    // assert leaves early.
    AtScopeExit stopRecording([] { SMAnimTestRecord(0); });
    uint32_t s = SMAnimLoadSound(0, Path("long.wav").c_str(), 1, nullptr);
    ASSERT_NE(s, 0u);
    SMAnimSetSoundProperty(s, SMANIM_PROP_VOLUME, 2.0f);
    SMAnimSetSoundProperty(s, SMANIM_PROP_ENGINEPITCH, 3000.0f);
    SMAnimSetPlayState(s, SMANIM_STATE_STOP);  // not playing: nothing to stop
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    SMAnimSetSoundProperty(s, SMANIM_PROP_ATTACH3D, object);
    SMAnimSetPlayState(s, SMANIM_STATE_PAUSE);
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    // Moving the object records nothing; the commit that follows records the placement at x = 4.
    SMAnimSet3DObjectPosition(object, 4, 5, 6, 0, 0, 0);
    SMAnimCommit3D();
    SMAnimSetPlayState(s, SMANIM_STATE_STOP);
    SMAnimFreeSound(s);
    // The state expected after each operation, with x the first coordinate of the position. Twelve
    // calls give ten entries: the stop of a silent sound and the move without its commit leave
    // none. Gain stays 1 because a volume of 2 is clamped, and pitch is 3000 / 2000 = 1.5 from the
    // third entry on.
    struct Expected {
        SMAnimTestOp op;
        float gain, pitch, x;
    } expected[] = {
        {SMANIM_TEST_LOAD, 1.0f, 1.0f, 0},   {SMANIM_TEST_VOLUME, 1.0f, 1.0f, 0}, {SMANIM_TEST_PITCH, 1.0f, 1.5f, 0},
        {SMANIM_TEST_START, 1.0f, 1.5f, 0},  {SMANIM_TEST_PLACE, 1.0f, 1.5f, 1},  {SMANIM_TEST_PAUSE, 1.0f, 1.5f, 1},
        {SMANIM_TEST_RESUME, 1.0f, 1.5f, 1}, {SMANIM_TEST_PLACE, 1.0f, 1.5f, 4},  {SMANIM_TEST_STOP, 1.0f, 1.5f, 4},
        {SMANIM_TEST_FREE, 1.0f, 1.5f, 4},
    };
    auto events = SMAnimTestRecorded();
    // Has to be fatal: the loop below indexes expected by the number of events.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].op, expected[i].op) << "operation " << i;
        EXPECT_EQ(events[i].handle, s) << "operation " << i;
        EXPECT_EQ(events[i].is3d, 1) << "operation " << i;
        EXPECT_FLOAT_EQ(events[i].gain, expected[i].gain) << "operation " << i << ": the volume as clamped";
        EXPECT_FLOAT_EQ(events[i].pitch, expected[i].pitch) << "operation " << i;
        EXPECT_EQ(events[i].position[0], expected[i].x) << "operation " << i;
    }
    EXPECT_EQ(events[0].path, Path("long.wav"));

    // Turning the recording off also has to drop the ten events gathered so far, or the list
    // checked below would not be empty.
    SMAnimTestRecord(0);
    SMAnimLoadSound(0, Path("long.wav").c_str(), 0, nullptr);
    EXPECT_TRUE(SMAnimTestRecorded().empty()) << "nothing is kept once recording stops";
}

// Runs in a child process with OpenAL Soft's wave-file output (the output is chosen
// once per process): a tone placed on the screen's right of a listener that looks along
// +z with y up (front passed as the negated view direction) is written to the file.
TEST(SoundLibWaveOutput, ChildPlaysToneOnTheRight) {
    // Set by the parent test to the path of the wave file; in an ordinary run it is unset and the
    // test skips.
    const char* out = getenv("BW_WAVE_CHILD");
    if (!out) GTEST_SKIP() << "runs only inside the wave-output test";
    SMAnimInit(nullptr);
    std::string tone = std::string(out) + ".tone.wav";
    ASSERT_TRUE(WriteWav(tone, 44100, 1, Tone(44100, 2.0)));
    float listener = SMAnimCreate3DObject(0, 0, 0, 0, 0, 0, 1, 100, nullptr);
    SMAnimSetListener(listener);
    SMAnimSetListenerOrientation(0, 0, -1, 0, 1, 0);
    // World x grows to the viewer's left when looking along +z with y up.
    float emitter = SMAnimCreate3DObject(-5, 0, 0, 0, 0, 0, 1, 100, nullptr);
    uint32_t s = SMAnimLoadSound(0, tone.c_str(), 1, nullptr);
    ASSERT_NE(s, 0u);
    SMAnimSetSoundProperty(s, SMANIM_PROP_ATTACH3D, emitter);
    // Committed before the play, so the tone is in place from its start.
    SMAnimCommit3D();
    SMAnimSetPlayState(s, SMANIM_STATE_PLAY);
    // Plays about a quarter of the 2 s tone, so the sound does not end before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SMAnimShutdown();
}

// Reads a 16-bit stereo WAV (any header) and sums the energy of both channels.
bool ChannelEnergy(const std::string& path, double* left, double* right) {
    std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 12) return false;
    // Chunks begin after the 12 bytes of RIFF, length and WAVE.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        // The size is little-endian. The top byte is widened first, because a byte of 0x80 or more
        // shifted by 24 would not fit an int.
        uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
        if (memcmp(&b[at], "data", 4) == 0) {
            // Held to the file's end, as a header may state more data than the file has.
            size_t end = std::min(b.size(), at + 8 + size_t(size));
            *left = *right = 0;
            // Four bytes a frame, left then right; an incomplete frame at the end is left out.
            for (size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t l = int16_t(b[i] | b[i + 1] << 8), r = int16_t(b[i + 2] | b[i + 3] << 8);
                *left += double(l) * l;
                *right += double(r) * r;
            }
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

TEST(SoundLibWaveOutput, SoundOnTheScreensRightIsHeardOnTheRight) {
    if (getenv("BW_WAVE_CHILD")) GTEST_SKIP();
    TempTree tree;
    std::string wave = tree.Path("out.wav"), conf = tree.Path("alsoft.conf");
    {
        // Closing the stream at the end of this block writes the settings out before the child
        // reads them. Two channels of int16 are the layout that ChannelEnergy expects.
        std::ofstream c(conf);
        c << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\nhrtf = false\n"
             "[wave]\nfile = "
          << wave << "\n";
    }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so the variables reach the child and not the parent's other tests.
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("BW_WAVE_CHILD", wave.c_str(), 1);
        execl("/proc/self/exe", "soundlib_wave", "--gtest_filter=SoundLibWaveOutput.ChildPlaysToneOnTheRight",
              static_cast<char*>(nullptr));
        // Reached when execl failed. _exit skips the exit handlers and destructors that this copy
        // inherited from the parent, and 127 makes the status check fail.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child run failed";
    double left = 0, right = 0;
    ASSERT_TRUE(ChannelEnergy(wave, &left, &right)) << "the wave output wrote no data";
    // Near silence could still pass the ratio below by chance, hence a floor on the total.
    EXPECT_GT(left + right, 1e6) << "the tone reached the output";
    // Twice the energy is about 1.4 times the amplitude, or 3 dB.
    EXPECT_GT(right, 2.0 * left) << "a sound on the screen's right is louder on the right";
}

}  // namespace

#include "platform/media/media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/media_testing.h"
#include "support/audio_writer.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"

namespace {

class MediaDecodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree_.ok()); }
    std::string Path(const char* name) const { return tree_.Path(name); }
    static void Cut(const std::string& path, uintmax_t size) { std::filesystem::resize_file(path, size); }
    TempTree tree_;
};

// Decoded sample frames of a file, -1 when it is refused.
long DecodedFrames(const std::string& path, int channels, int* rate = nullptr) {
    std::vector<int16_t> samples;
    int r = 0;
    if (!MediaDecodeAudioFile(path.c_str(), channels, &samples, &r)) return -1;
    if (rate) *rate = r;
    return long(samples.size() / size_t(channels));
}

TEST_F(MediaDecodeTest, FramesThatChangeChannelCountDecodeInEveryOutputLayout) {
    // Two stereo frames followed by two mono ones, as a stereo file joined to a mono one.
    ASSERT_TRUE(WriteMp2Frames(Path("joined.mp2"), 32000, {2, 2, 1, 1}));
    for (int channels : {1, 2}) {
        int rate = 0;
        EXPECT_EQ(DecodedFrames(Path("joined.mp2"), channels, &rate), 4 * 1152) << "to " << channels;
        EXPECT_EQ(rate, 32000);
    }
}

TEST_F(MediaDecodeTest, StreamingDecodeFollowsTheChannelChange) {
    ASSERT_TRUE(WriteMp2Frames(Path("joined.mp2"), 32000, {2, 2, 1, 1, 2}));
    MediaInput input;
    ASSERT_TRUE(input.Open(Path("joined.mp2").c_str()));
    MediaAudioDecoder decoder;
    ASSERT_TRUE(decoder.Open(input.Format(), input.FindStream(AVMEDIA_TYPE_AUDIO), 2));
    // Packet by packet, as the music and video paths feed it.
    std::vector<int16_t> out;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.Format(), packet) >= 0) {
        EXPECT_TRUE(decoder.Decode(packet, &out));
        av_packet_unref(packet);
    }
    EXPECT_TRUE(decoder.Decode(nullptr, &out));
    av_packet_free(&packet);
    ASSERT_EQ(out.size(), size_t(5 * 1152 * 2));
    // The mono frames come out on both channels alike.
    EXPECT_EQ(out[2 * 1152 * 2 + 600], out[2 * 1152 * 2 + 601]);
}

TEST_F(MediaDecodeTest, ADamagedEndCostsOnlyTheDamagedPart) {
    // A whole number of the encoder's 576-sample blocks.
    const int frames = 14 * 576;
    // Noise, so that the sound and not the header's padding makes up most of the file.
    std::vector<int16_t> tone(frames);
    uint32_t seed = 1;
    for (int16_t& s : tone)
        s = int16_t((seed = seed * 1664525u + 1013904223u) >> 16);
    ASSERT_TRUE(WriteFlac(Path("tone.flac"), 8000, 1, tone));
    ASSERT_TRUE(WriteWav(Path("tone.wav"), 8000, 1, tone));
    ASSERT_EQ(DecodedFrames(Path("tone.flac"), 1), frames);
    const uintmax_t flacSize = std::filesystem::file_size(Path("tone.flac"));
    const uintmax_t wavSize = std::filesystem::file_size(Path("tone.wav"));

    std::filesystem::copy_file(Path("tone.flac"), Path("short1.flac"));
    Cut(Path("short1.flac"), flacSize - 1);
    std::filesystem::copy_file(Path("tone.flac"), Path("part.flac"));
    Cut(Path("part.flac"), flacSize * 3 / 4);
    std::filesystem::copy_file(Path("tone.wav"), Path("short1.wav"));
    Cut(Path("short1.wav"), wavSize - 1);

    // At most the last FLAC frame (4608 samples at most) is lost.
    long got = DecodedFrames(Path("short1.flac"), 1);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, frames);
    got = DecodedFrames(Path("part.flac"), 1);
    EXPECT_GT(got, 0) << "the intact part plays";
    EXPECT_LT(got, frames);
    EXPECT_EQ(DecodedFrames(Path("short1.wav"), 1), frames - 1) << "a WAV cut inside its last frame";

    // A file with nothing decodable is still refused.
    Cut(Path("tone.wav"), 44);
    EXPECT_EQ(DecodedFrames(Path("tone.wav"), 1), -1);
}

TEST_F(MediaDecodeTest, SoundsLongerThanTenMinutesAreRefused) {
    const int rate = 8000;
    std::vector<int16_t> silence(size_t(rate) * (kMediaMaxSoundSeconds + 1));
    ASSERT_TRUE(WriteFlac(Path("long.flac"), rate, 1, silence));
    EXPECT_LT(std::filesystem::file_size(Path("long.flac")), 200000u) << "small on disk, long when decoded";
    EXPECT_EQ(DecodedFrames(Path("long.flac"), 1), -1);
    silence.resize(size_t(rate) * 60);
    ASSERT_TRUE(WriteFlac(Path("minute.flac"), rate, 1, silence));
    EXPECT_GE(DecodedFrames(Path("minute.flac"), 2), rate * 60);
}

// A sound decoded whole may take only so many bytes, whatever its rate: a short sound at a
// high rate is refused though far from ten minutes long. The cap is lowered for the test.
TEST_F(MediaDecodeTest, SoundsLargerThanTheMemoryCapAreRefusedAtAnyRate) {
    struct Case {
        int rate, channels;
        double seconds;
        bool taken;
    };
    const Case cases[] = {
        {384000, 2, 1.0, false},  // 1.5 MB decoded
        {384000, 1, 1.0, true},   // 768 KB
        {8000, 1, 60.0, true},    // 960 KB
        {8000, 2, 60.0, false},   // 1.9 MB
    };
    struct CapRestore {
        ~CapRestore() { MediaTestSetMaxSoundBytes(0); }
    } restore;
    MediaTestSetMaxSoundBytes(size_t(1) << 20);
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.rate) + "x" + std::to_string(c.channels) + ".wav";
        std::vector<int16_t> silence(size_t(c.rate * c.seconds) * size_t(c.channels));
        ASSERT_TRUE(WriteWav(Path(name.c_str()), c.rate, c.channels, silence));
        const long frames = DecodedFrames(Path(name.c_str()), c.channels);
        EXPECT_EQ(frames >= 0, c.taken) << name;
    }
    MediaTestSetMaxSoundBytes(0);
    EXPECT_GE(DecodedFrames(Path("384000x2.wav"), 2), 384000) << "the cap restored";
}

}  // namespace

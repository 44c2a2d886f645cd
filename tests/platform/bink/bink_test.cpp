/*
 * Plays small generated clips through the Bink calls and checks the pixels, the frame counter, the
 * timing and the sound output. Most tests follow one path: BinkOpen, then BinkDoFrame to decode
 * the current frame, BinkCopyToBuffer to read it, BinkNextFrame to move on, and BinkClose. The
 * fixture writes a silent clip for each test, and FrameColour supplies both its pictures and the
 * expected values. The clock and the sound system are set outside the Bink handle, so the tests
 * that use them set them explicitly.
 */
#include "platform/bink/bink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/video_writer.h"
#include "platform/media/audio_device.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"
#include "platform/win32/win32_testing.h"
#include "support/scoped.h"

namespace {

// Frame i is all one colour: red, green, blue, then a mix.
uint32_t FrameColour(int i) {
    // The modulo lets clips longer than four frames repeat the colours. The fourth colour differs
    // in each channel, so swapped channels show up.
    static const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x80C040};
    return colours[i % 4];
}

class BinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_ = tree_.Path("clip.bik");
        // Eight by six pixels, four frames at ten a second, no sound. The timing test relies on
        // that rate: one frame lasts 100 ms.
        ASSERT_TRUE(WriteTestVideo(video_, 8, 6, 4, 10, FrameColour, false));
    }
    TempTree tree_;
    std::string video_;
};

TEST_F(BinkTest, OpensAndSummarises) {
    HBINK bink = BinkOpen(video_.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    BINKSUMMARY summary;
    BinkGetSummary(bink, &summary);
    EXPECT_EQ(summary.Width, 8u);
    EXPECT_EQ(summary.Height, 6u);
    EXPECT_EQ(bink->Frames, 4u);
    EXPECT_EQ(bink->FrameNum, 1u) << "frame numbers start at 1";
    BinkClose(bink);
}

TEST_F(BinkTest, CopiesEachFrameInTheAskedLayout) {
    HBINK bink = BinkOpen(video_.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr);
    // Frame 4 is 0x80C040: r 128, g 192, b 64.
    for (int i = 0; i < 3; ++i)
        BinkNextFrame(bink);
    // Three steps moved the counter from 1 to 4; the picture to copy is decoded only here.
    ASSERT_TRUE(BinkDoFrame(bink));
    // The packed values keep the top bits of each channel. With five bits, 128 >> 3 = 16, 192 >> 3
    // = 24 and 64 >> 3 = 8; six bits of green give 192 >> 2 = 48. With four bits the channels are
    // 8, 0xC and 4, after alpha 0xF.
    struct Case {
        uint32_t type;
        uint32_t bytes;
        uint32_t expected;
        const char* why;
    } cases[] = {
        {BINKSURFACE32, 4, 0xFF80C040, "B, G, R bytes with opaque alpha"},
        {BINKSURFACE4444, 2, 0xF8C4, "alpha 15, then the top four bits of each channel"},
        {BINKSURFACE5551, 2, 0x8000 | 16 << 10 | 24 << 5 | 8, "alpha bit set, five bits each"},
        {BINKSURFACE555, 2, 16 << 10 | 24 << 5 | 8, "five bits each"},
        {BINKSURFACE565, 2, 16 << 11 | 48 << 5 | 8, "green keeps six bits"},
    };
    for (const Case& c : cases) {
        // A 10-pixel-wide target: pixels 8 and 9 of each row stay untouched.
        std::vector<uint8_t> pixels(10 * c.bytes * 6, 0xAB);
        // The height of 1024 is far more than the six rows the buffer holds, so the copy must stop
        // at the picture's own height.
        ASSERT_TRUE(BinkCopyToBuffer(bink, pixels.data(), int32_t(10 * c.bytes), 1024, 0, 0, c.type | BINKCOPYALL));
        // The first pixel, the last picture pixel of row 0, and the last picture pixel of the
        // bottom row (index 57).
        for (uint32_t at : {0u, 7u, 5u * 10u + 7u}) {
            // Starts at zero so that a two-byte pixel leaves the upper half clear for the
            // comparison.
            uint32_t value = 0;
            memcpy(&value, &pixels[at * c.bytes], c.bytes);
            EXPECT_EQ(value, c.expected) << c.why << " (pixel " << at << ")";
        }
        EXPECT_EQ(pixels[8 * c.bytes], 0xAB) << "nothing written past the picture's width";
    }
    std::vector<uint8_t> small(4);
    EXPECT_EQ(BinkCopyToBuffer(bink, small.data(), 4, 1, 0, 0, 3), 0) << "unknown surface type";
    BinkClose(bink);
}

TEST_F(BinkTest, CopyStaysInsideASmallTarget) {
    HBINK bink = BinkOpen(video_.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr);
    BinkDoFrame(bink);
    // Three pixels wide and two rows high, with a guard after it.
    std::vector<uint8_t> pixels(3 * 4 * 2 + 16, 0xAB);
    // The 8 x 6 picture is clipped both ways: a pitch of 12 bytes leaves room for three 4-byte
    // pixels a row, and the height allows two rows. That is 24 bytes, so the guard starts at index
    // 24.
    ASSERT_TRUE(BinkCopyToBuffer(bink, pixels.data(), 12, 2, 0, 0, BINKSURFACE32));
    EXPECT_EQ(pixels[2], 0xFF) << "red of frame 1";
    for (size_t i = 24; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], 0xAB) << "guard byte " << i;
    BinkClose(bink);
}

TEST_F(BinkTest, FramesRunInOrderAndWrapAfterTheLast) {
    HBINK bink = BinkOpen(video_.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr);
    std::vector<uint8_t> px(8 * 6 * 4);
    // Six steps over four frames visit 1, 2, 3, 4, 1, 2, so the wrap is crossed and the picture
    // after it is checked too.
    for (int step = 0; step < 6; ++step) {
        int frame = step % 4;
        EXPECT_EQ(bink->FrameNum, uint32_t(frame + 1));
        BinkDoFrame(bink);
        BinkCopyToBuffer(bink, px.data(), 8 * 4, 1024, 0, 0, BINKSURFACE32);
        uint32_t c = FrameColour(frame);
        EXPECT_EQ(px[2], uint8_t(c >> 16)) << "red of frame " << frame + 1;
        EXPECT_EQ(px[1], uint8_t(c >> 8)) << "green of frame " << frame + 1;
        EXPECT_EQ(px[0], uint8_t(c)) << "blue of frame " << frame + 1;
        // FrameNum equals Frames while the last frame is current, before BinkNextFrame wraps it to
        // 1. A player can use this to see the end.
        if (frame == 3) {
            EXPECT_EQ(bink->FrameNum, bink->Frames) << "the last frame is reported";
        }
        BinkNextFrame(bink);
    }
    BinkClose(bink);
}

TEST_F(BinkTest, WaitFollowsTheClockAndPause) {
    // The clock counts nanoseconds and moves only when the test advances it.
    Win32TestUseManualClock(1000000000ull, 0);
    // Runs on every way out, including a failed ASSERT, so later tests get the system clock back.
    AtScopeExit systemClock([] { Win32TestSetClock(nullptr); });
    HBINK bink = BinkOpen(video_.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr);
    BinkDoFrame(bink);
    EXPECT_TRUE(BinkWait(bink)) << "frame 2 is due 100 ms after frame 1";
    // At 99 ms the frame is still early; one more millisecond makes it due.
    Win32TestAdvanceClock(99000000ull);
    EXPECT_TRUE(BinkWait(bink));
    Win32TestAdvanceClock(1000000ull);
    EXPECT_FALSE(BinkWait(bink));
    BinkNextFrame(bink);
    BinkPause(bink, 1);
    // Half a second is five frame times, so frame 3 would be long overdue if the pause counted.
    Win32TestAdvanceClock(500000000ull);
    EXPECT_TRUE(BinkWait(bink)) << "paused";
    BinkPause(bink, 0);
    EXPECT_TRUE(BinkWait(bink)) << "the time spent paused does not count";
    // No time passed between the step to frame 2 and the pause, so the whole 100 ms is still to
    // wait.
    Win32TestAdvanceClock(100000000ull);
    EXPECT_FALSE(BinkWait(bink));
    BinkClose(bink);
}

TEST_F(BinkTest, SoundTrackPlaysOnlyWithASoundSystem) {
    std::string withSound = tree_.Path("sound.bik");
    ASSERT_TRUE(WriteTestVideo(withSound, 8, 6, 20, 10, FrameColour, true));
    HBINK bink = BinkOpen(withSound.c_str(), BINKPRELOADALL);
    ASSERT_NE(bink, nullptr);
    BINKSUMMARY summary;
    BinkGetSummary(bink, &summary);
    EXPECT_EQ(summary.HasSound, 1u);
    EXPECT_EQ(bink->Frames, 20u);
    // The sound system is set without a Bink handle, and here after the open, so switching sound
    // on must look at the current setting.
    BinkSetSoundSystem(nullptr, 0);
    EXPECT_EQ(BinkSetSoundOnOff(bink, 1), 0) << "no sound system set";
    BinkSetSoundSystem(BinkOpenDirectSound, 1);
    EXPECT_EQ(BinkSetSoundOnOff(bink, 1), 1) << "sound set after the open still works";
    EXPECT_EQ(AudioDeviceUsers(), 1);
    // Runs five steps past the 20 frames, so the sound track goes through the wrap as well.
    for (int i = 0; i < 25; ++i) {
        BinkDoFrame(bink);
        BinkNextFrame(bink);
    }
    BinkSetSoundOnOff(bink, 0);
    BinkClose(bink);
    EXPECT_EQ(AudioDeviceUsers(), 0) << "closing gives the output back";
}

TEST_F(BinkTest, MissingOrCorruptFilesFailCleanly) {
    std::string junk = tree_.Path("junk.bik");
    // The text starts like a real Bink header, so a check of the first four bytes alone would not
    // reject it.
    tree_.WriteFile("junk.bik", "BIKi this is not a video at all");
    std::string cut = tree_.Path("cut.bik");
    std::vector<uint8_t> bytes = ReadBytes(video_);
    bytes.resize(bytes.size() / 8);
    ASSERT_TRUE(WriteBytes(cut, bytes));
    for (const std::string& path : {tree_.Path("missing.bik"), junk, std::string()}) {
        EXPECT_EQ(BinkOpen(path.c_str(), BINKPRELOADALL), nullptr) << path;
        EXPECT_STRNE(BinkGetError(), "") << "an open failure says why";
    }
    // A cut-off file either fails to open or plays the frames it has.
    HBINK bink = BinkOpen(cut.c_str(), BINKPRELOADALL);
    // Both outcomes are accepted. The loop runs two steps past the frame count the header claims
    // and ignores the results, because only surviving the missing data matters.
    if (bink) {
        std::vector<uint8_t> px(8 * 6 * 4);
        for (uint32_t i = 0; i < bink->Frames + 2; ++i) {
            BinkDoFrame(bink);
            BinkCopyToBuffer(bink, px.data(), 32, 6, 0, 0, BINKSURFACE32);
            BinkNextFrame(bink);
        }
        BinkClose(bink);
    }
}

}  // namespace

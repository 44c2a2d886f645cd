// The front end's videos: the logo and opening videos of the splash sequence and the
// start menu's looping background: short colour fades in a container and codec that the
// video layer reads by content whatever the extension. They are small: the movie player
// shows them in the top-left corner of the screen over the rest of its background
// picture (and the encoder's work grows with the picture size).
#include <cmath>
#include <cstdint>

#include "support/video_writer.h"
#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFramesPerSecond = 8;

struct Video {
    const char* name;
    int frames;
    uint32_t colour;  // 0xRRGGBB at full brightness
    bool loops;       // a loop ends where it starts; the others fade in and out of black
};

constexpr Video kVideos[] = {
    {"Logo.bik", 12, 0xC08030, false},
    {"Open.bik", 12, 0x3060C0, false},
    {"Loop.bik", 12, 0x203050, true},
};

uint32_t Scaled(uint32_t colour, double level) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (uint32_t)std::lround(((colour >> shift) & 0xFF) * level) << shift;
    return out;
}

// Brightness of frame i: a rise and fall over the video, or, for a loop, a swing that
// comes back to its start after the last frame.
double Level(const Video& video, int i) {
    const double phase = (double)i / video.frames;
    return video.loops ? 0.75 + 0.25 * std::cos(2.0 * M_PI * phase) : std::sin(M_PI * (i + 0.5) / video.frames);
}

}  // namespace

bool WriteVideos(const MediaTree& tree) {
    for (const Video& video : kVideos) {
        const std::string relative = std::string("Data/Video/") + video.name;
        if (!WriteTestVideo(
                tree.Host(relative), kWidth, kHeight, video.frames, kFramesPerSecond,
                [&video](int i) { return Scaled(video.colour, Level(video, i)); }, false))
            return MediaFail(relative);
    }
    return true;
}

}  // namespace sample_media

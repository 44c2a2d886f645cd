// Where a played frame's time goes, for the benchmarks: while `on`, the parts of the game
// mode's step that have spans of their own (physics, the objects' updates, the effects,
// the shadow textures) add their wall time here. Off, a span costs one test.
#pragma once

#include <chrono>

enum FrameProfilePart {
    FRAME_PART_PHYSICS,
    FRAME_PART_OBJECTS,
    FRAME_PART_EFFECTS,
    FRAME_PART_SHADOWS,  // the shadow textures drawn during the step
    FRAME_PART_COUNT,
};

struct FrameProfile {
    bool on = false;
    double seconds[FRAME_PART_COUNT] = {};
};

extern FrameProfile g_FrameProfile;

// Adds the time from its making to its end to one part while the profile is on.
class FrameProfileSpan {
public:
    explicit FrameProfileSpan(FrameProfilePart part) : part_(part), on_(g_FrameProfile.on) {
        if (on_) start_ = std::chrono::steady_clock::now();
    }
    ~FrameProfileSpan() {
        if (on_)
            g_FrameProfile.seconds[part_] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    FrameProfileSpan(const FrameProfileSpan&) = delete;
    FrameProfileSpan& operator=(const FrameProfileSpan&) = delete;

private:
    FrameProfilePart part_;
    bool on_;
    std::chrono::steady_clock::time_point start_;
};

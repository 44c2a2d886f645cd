// Plays a video from the Video folder into an engine raster and draws that raster over
// the whole screen, one call per frame. The front-end modes own one while they show a
// video.
#pragma once

#include <cstdint>

#include "platform/bink/bink.h"

struct RwRaster;

class BinkPlayer {
public:
    RwRaster* raster;        // the frames land here (the background picture "Back.png")
    HBINK bink;              // the open video
    int32_t surfaceType;     // the raster's surface type OR-ed with the caller's copy flags
    int32_t loop;            // 1: the video repeats
    RwRaster* secondRaster;  // a further raster the player owns; destroyed by Close

    BinkPlayer();
    BinkPlayer(const BinkPlayer&) = delete;
    BinkPlayer& operator=(const BinkPlayer&) = delete;

    // Opens the video file; 1, or 0 with the reason logged (the player stays closed).
    int Open(char* file, uint32_t copyFlags, int32_t loopVideo, int32_t withSound, int32_t useBackground);
    // Decodes the current frame into the raster and draws it over the screen. 1 while
    // the video goes on, 0 once the last frame of a video that does not loop is drawn.
    int RenderFrame();
    // Pauses (1) or resumes (0) the open video and its sound. 1, or 0 with no video.
    int Pause(int32_t pause);
    // Closes the video and destroys the rasters.
    void Close();
};

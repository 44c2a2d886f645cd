// The video calls the movie player makes: open a video, decode its current frame, copy it
// into a locked surface in the surface's pixel layout, pace the frames in real time, step
// and close. Any container and codec FFmpeg reads is opened, by content. The video's sound
// plays on the shared audio output once a sound system is set and sound is switched on
// (also when both happen after the open).
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

// Open flags.
#define BINKPRELOADALL 0x00002000  // read the whole file into memory (always done)

// Surface types for BinkCopyToBuffer (low 4 bits of the flags), in the Direct3D layouts:
#define BINKSURFACE32 5    // B, G, R, A bytes (A8R8G8B8 / X8R8G8B8), alpha written as 255
#define BINKSURFACE4444 7  // A4R4G4B4, alpha 15
#define BINKSURFACE5551 8  // A1R5G5B5, alpha 1
#define BINKSURFACE555 9   // X1R5G5B5
#define BINKSURFACE565 10  // R5G6B5
#define BINKSURFACEMASK 0x0F
#define BINKCOPYALL 0x80000000  // copy every pixel (always done)

struct BinkVideo;

typedef struct BINK {
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;     // frame count
    uint32_t FrameNum;   // current frame, 1-based: a 100-frame video shows 100 on its last frame
    uint32_t FrameRate;  // frames per FrameRateDiv seconds
    uint32_t FrameRateDiv;
    uint32_t Paused;
    BinkVideo* internal;
} BINK, *HBINK;

typedef struct BINKSUMMARY {
    uint32_t Width;
    uint32_t Height;
    uint32_t TotalTime;  // milliseconds
    uint32_t FileFrameRate;
    uint32_t FileFrameRateDiv;
    uint32_t TotalFrames;
    uint32_t HasSound;
} BINKSUMMARY;

typedef void* (*BINKSNDSYSOPEN)(ULONG_PTR param);

// Returns null on failure; BinkGetError then says why.
HBINK BinkOpen(const char* name, uint32_t flags);
const char* BinkGetError(void);
// The sound system for videos: BinkOpenDirectSound with the IDirectSound8 as param.
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, ULONG_PTR param);
void* BinkOpenDirectSound(ULONG_PTR param);
int32_t BinkSetSoundOnOff(HBINK bink, int32_t on);
void BinkGetSummary(HBINK bink, BINKSUMMARY* summary);
// Decodes the current frame (FrameNum); calling it again for the same frame is cheap.
int32_t BinkDoFrame(HBINK bink);
// Copies the decoded frame to (x, y) of dest, never past destHeight rows nor past
// pitch bytes of a row. Returns 0 for an unknown surface type.
int32_t BinkCopyToBuffer(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                         uint32_t flags);
// Non-zero while the next frame is not yet due (and while paused). Reads the
// performance counter, so a test clock drives it.
int32_t BinkWait(HBINK bink);
// Advances to the next frame; after the last frame a video starts again at frame 1.
void BinkNextFrame(HBINK bink);
int32_t BinkPause(HBINK bink, int32_t pause);
void BinkClose(HBINK bink);

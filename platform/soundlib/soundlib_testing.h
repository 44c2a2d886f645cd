// Test hooks of the sound library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SMAnimSoundInfo {
    int is3d;
    int channels;  // of the decoded data (3D sounds are mono)
    int rate;
    int frames;     // decoded sample frames (for a streamed sound, from the file's duration)
    int streamed;   // decoded while it plays, not whole
    int hasSource;  // holds an output voice now (only while playing or paused)
    float gain;     // the volume property
    float pitch;
    float object;       // attached 3D object or 0
    float position[3];  // last position given to the voice, library coordinates
    float nearDistance;
    float farDistance;
};

// 0 when the handle names no sound.
int SMAnimTestSoundInfo(uint32_t handle, SMAnimSoundInfo* info);
// Listener state after the last commit, library coordinates.
int SMAnimTestListener(float position[3], float front[3], float top[3]);
// Live sounds, 3D objects and output voices.
void SMAnimTestCounts(int* sounds, int* objects, int* voices);
// Object position as last set (not yet committed changes included).
int SMAnimTestObject(float handle, float position[3], float* nearDistance, float* farDistance);
// With a non-zero value SMAnimCreate3DObject fails (returns 0.0 with an error).
void SMAnimTestFail3DObjects(int fail);

// ---- Recording ---------------------------------------------------------------------------
// What the library's operations did, in order, as they saw it: sounds loaded and freed,
// voices started, resumed, paused and stopped, volume and pitch changes, and where 3D
// voices were placed. Lets a caller's tests check what reached the output without
// listening to it.
enum SMAnimTestOp {
    SMANIM_TEST_LOAD,    // a sound was loaded (path, is3d)
    SMANIM_TEST_FREE,    // a sound was freed (its voice stopped with it)
    SMANIM_TEST_START,   // a voice started from the beginning (gain, pitch, position)
    SMANIM_TEST_RESUME,  // a paused voice went on
    SMANIM_TEST_PAUSE,   // a playing voice was paused
    SMANIM_TEST_STOP,    // a playing or paused voice was stopped on request
    SMANIM_TEST_VOLUME,  // the volume property was set (gain as clamped)
    SMANIM_TEST_PITCH,   // the engine pitch of a 3D sound was set (pitch as clamped)
    SMANIM_TEST_PLACE,   // a 3D voice was moved (attached or committed) to position
};
struct SMAnimTestEvent {
    SMAnimTestOp op;
    uint32_t handle;
    std::string path;  // SMANIM_TEST_LOAD only
    int is3d;
    float gain;         // the sound's volume after the operation
    float pitch;        // the sound's pitch after the operation
    float position[3];  // where a 3D voice sits, library coordinates (0 for 2D sounds)
};
// Non-zero starts recording afresh (what was recorded before is forgotten); 0 stops it.
void SMAnimTestRecord(int on);
// The operations recorded since recording started.
std::vector<SMAnimTestEvent> SMAnimTestRecorded();

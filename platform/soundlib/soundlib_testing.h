// Test hooks of the sound library.
#pragma once

#include <cstdint>

struct SMAnimSoundInfo {
    int is3d;
    int channels;  // of the decoded data (3D sounds are mono)
    int rate;
    int frames;     // decoded sample frames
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

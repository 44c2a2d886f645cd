// The process's shared audio output for the platform's sound components (the DirectSound
// object, the sound library, the radio's graphs and the video player). The first acquire
// opens the OpenAL device and makes its context current for the whole process; the last
// release closes it. Safe to call from any thread.
#pragma once

// Returns 1 when the output is open (opening it if needed), 0 when it cannot be opened.
int AudioDeviceAcquire();
void AudioDeviceRelease();

// Number of outstanding acquires, for tests.
int AudioDeviceUsers();

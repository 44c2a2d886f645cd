// The process's shared audio output for the platform's sound components (the DirectSound
// object, the sound library, the radio's graphs and the video player). The first acquire
// opens the OpenAL device and makes its context current for the whole process; the last
// release closes it. Safe to call from any thread.
#pragma once

// Returns 1 when the output is open (opening it if needed), 0 when it cannot be opened. On
// a machine with no sound output at all it fails at once with one line on standard error,
// without asking the sound libraries (which would print their own errors).
int AudioDeviceAcquire();
void AudioDeviceRelease();

// Number of outstanding acquires, for tests.
int AudioDeviceUsers();

// Whether this machine seems to have a sound output: a backend chosen through
// ALSOFT_DRIVERS, a sound server's socket, a sound card's playback device or an ALSA
// configuration of its own.
int AudioOutputPresent();
// Test hook: the probe looks below this folder instead of / (null: / again).
void AudioDeviceTestSetProbeRoot(const char* root);

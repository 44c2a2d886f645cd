// Shared OpenAL output, reference counted.
#include "platform/media/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>

namespace {

std::mutex g_deviceLock;
int g_users = 0;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;

}  // namespace

int AudioDeviceAcquire() {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    if (g_users == 0) {
        g_device = alcOpenDevice(nullptr);
        if (!g_device) return 0;
        g_context = alcCreateContext(g_device, nullptr);
        if (!g_context || !alcMakeContextCurrent(g_context)) {
            if (g_context) alcDestroyContext(g_context);
            alcCloseDevice(g_device);
            g_context = nullptr;
            g_device = nullptr;
            return 0;
        }
    }
    ++g_users;
    return 1;
}

void AudioDeviceRelease() {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    if (g_users == 0) return;
    if (--g_users > 0) return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
}

int AudioDeviceUsers() {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    return g_users;
}

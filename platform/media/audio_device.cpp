// Shared OpenAL output, reference counted.
#include "platform/media/audio_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex g_deviceLock;
int g_users = 0;
ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;
bool g_reported = false;
std::string g_probeRoot;  // tests look at a folder of their own instead of /

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat((g_probeRoot + path).c_str(), &st) == 0;
}

// A sound card's playback device ("pcmC0D0p") among the ALSA device nodes.
bool HasPlaybackNode() {
    DIR* dir = opendir((g_probeRoot + "/dev/snd").c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && length > 4 && entry->d_name[length - 1] == 'p') {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

int AudioOutputPresent() {
    // A backend named by the user (or the tests' null one) is theirs to try.
    if (Env("ALSOFT_DRIVERS")) return 1;
    // A sound server: PulseAudio or PipeWire, at its given address or its usual sockets.
    if (Env("PULSE_SERVER")) return 1;
    if (const char* runtime = Env("XDG_RUNTIME_DIR")) {
        const std::string folder = runtime;
        if (Exists(folder + "/pulse/native") || Exists(folder + "/pipewire-0")) return 1;
    }
    if (Exists("/run/pulse/native") || Exists("/var/run/pulse/native")) return 1;
    // A sound card, an OSS device, or ALSA set up by hand (a device elsewhere).
    if (HasPlaybackNode() || Exists("/dev/dsp")) return 1;
    if (const char* home = Env("HOME"))
        if (Exists(std::string(home) + "/.asoundrc")) return 1;
    return Exists("/etc/asound.conf") ? 1 : 0;
}

void AudioDeviceTestSetProbeRoot(const char* root) {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    g_probeRoot = root ? root : "";
    g_reported = false;
}

int AudioDeviceAcquire() {
    std::lock_guard<std::mutex> lock(g_deviceLock);
    if (g_users == 0) {
        // Without any output, opening the device only fills the terminal with the sound
        // libraries' own error lines: one plain line says it instead, once.
        if (!AudioOutputPresent()) {
            if (!g_reported) std::fprintf(stderr, "Audio: no sound output found; sound is off\n");
            g_reported = true;
            return 0;
        }
        // The library's warnings stay quiet unless the user asks for them.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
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

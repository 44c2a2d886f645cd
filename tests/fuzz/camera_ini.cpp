// Fuzz target: Camera.ini. Each input is written as the file and its first sections are
// read as camera definitions; whatever the text, every value handed to the camera manager
// is a finite number within what a camera can use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "game/level/camera/camera_def.h"

namespace {

constexpr size_t kMaxInput = 16384;
constexpr int kSections = 4;

void Check(bool ok) {
    if (!ok) abort();
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const std::string host = fuzz::ScratchHost("camera.ini");
    static const std::string file = fuzz::ScratchWindows("camera.ini");
    fuzz::WriteFile(host, data, size);
    for (int i = 0; i < kSections; ++i) {
        const float listValue = CameraDefListValue(file.c_str(), i);
        (void)listValue;
        CameraDef def;
        CameraDefRead(&def, file.c_str(), i);
        Check(Finite(def.offset, 3) && Finite(def.lookTarget, 3) && Finite(def.fov, 2));
        Check(def.fov[0] > 0.0f && def.fov[1] > 0.0f);
        Check(std::isfinite(def.nearClip) && std::isfinite(def.farClip));
        Check(std::isfinite(def.minDist) && def.minDist >= 0.0f && std::isfinite(def.maxDist) && def.maxDist >= 0.0f);
        Check(std::isfinite(def.transitionTime) && std::isfinite(def.triggerTime) && std::isfinite(def.fadeTime));
        Check(def.camType <= CAMTYPE_FOLLOW);
        Check(def.hasType == (def.camType != CAMTYPE_UNLOCKED ? 1 : 0));
    }
    return 0;
}

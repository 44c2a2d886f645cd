/*
 * Loads and saves camera definitions as sections named "Camera0", "Camera1" and so on of an ini
 * file. Reading passes most values through a range check that falls back to the key's default, so
 * one bad key does not spoil the rest of the definition. CameraDefListValue probes a section's
 * "FoV.y" without that check, because the list's end mark lies outside the legal fields of view.
 * Writing uses the same key names as reading, so a key renamed on one side must be renamed on the
 * other.
 */
#include "game/level/camera/camera_def.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/log.h"
#include "app/settings.h"

#include "platform/win32/win32.h"

namespace {

// Values are read as text of at most 15 characters.
constexpr DWORD CAMERA_VALUE_SIZE = 16;
// "Camera" plus the longest int, "-2147483648", is 17 characters, so the name always fits with its
// terminator.
constexpr int CAMERA_SECTION_SIZE = 32;

void SectionName(char (&section)[CAMERA_SECTION_SIZE], int index) {
    std::snprintf(section, sizeof(section), "Camera%i", index);
}

// The values a key can take. A value outside them (or one that is no finite number) would
// give a blank view or a camera far from its target: it is refused with a logged error and
// the default stands. Text that is no number at all reads as 0, as it always has.
using Range = ProfileRange;
constexpr Range RANGE_PLACE = {-1.0e6f, 1.0e6f};  // offsets and look targets, world points
constexpr Range RANGE_FAR_CLIP = {-1.0e6f, 1.0e6f};
// Negative clip distances must pass, since the default written in CameraDefRead is -1.0.
constexpr Range RANGE_NEAR_CLIP = {-1.0e6f, 1.0e4f};
// The upper bound also keeps the list's end mark, 666, from being taken as a field of view.
constexpr Range RANGE_FOV = {1.0e-3f, 100.0f};
constexpr Range RANGE_TIME = {-1.0e6f, 1.0e6f};
// Starts at 0 because the editor appends cameras with distances of 0.
constexpr Range RANGE_DISTANCE = {0.0f, 1.0e6f};
// Must follow the highest CameraType: a new type above it would be refused on reading and replaced
// by CAMTYPE_LOCKED.
constexpr int32_t MAX_CAMERA_TYPE = CAMTYPE_FOLLOW;
// An alternate camera is an index into the list; negative means none.
constexpr int32_t MAX_ALT_CAMERA = 65535;

float ParseFloat(const char* text) { return static_cast<float>(std::atof(text)); }

float ReadFloat(const char* section, const char* key, const char* def, Range range, const char* path) {
    return ReadProfileDecimal("CAMERA", path, section, key, def, range);
}

// A missing key yields def from the profile call itself, so def should lie within low..high or it
// is logged as an error. The call returns an unsigned value, and the cast brings back negatives
// such as -1. For example, CamType=9 is outside 0..5, is logged and becomes 1.
int32_t ReadInt(const char* section, const char* key, int def, int low, int high, const char* path) {
    const auto value = static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
    if (value >= low && value <= high) return value;
    LogError("ERROR::CAMERA:%s [%s] %s=%i is outside %i..%i, using %i", path, section, key, value, low, high, def);
    return def;
}

// Six decimals are kept, so 0.0000001 is stored as 0.000000. The largest float takes 47 characters
// with its sign, which fits the buffer.
bool WriteFloat(const char* section, const char* key, float value, const char* path) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return WritePrivateProfileStringA(section, key, text, path) != 0;
}

bool WriteInt(const char* section, const char* key, int value, const char* path) {
    char text[24];
    std::snprintf(text, sizeof(text), "%i", value);
    return WritePrivateProfileStringA(section, key, text, path) != 0;
}

}  // namespace

// Reads the raw value so that 666 survives; ReadFloat would refuse it and return the default. A
// missing section or key gives "666.0", which is exactly CAMERA_LIST_END as a float, so a caller
// can compare for equality.
float CameraDefListValue(const char* iniPath, int index) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
    char text[CAMERA_VALUE_SIZE];
    GetPrivateProfileStringA(section, "FoV.y", "666.0", text, CAMERA_VALUE_SIZE, iniPath);
    return ParseFloat(text);
}

// Fills the stored fields and leaves editOffsetPending, editLookPending and editDelta as they
// were.
void CameraDefRead(CameraDef* def, const char* iniPath, int index, const char* minDistDefault,
                   const char* maxDistDefault) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
    def->offset[0] = ReadFloat(section, "Offset.x", "0.0", RANGE_PLACE, iniPath);
    def->offset[1] = ReadFloat(section, "Offset.y", "1.0", RANGE_PLACE, iniPath);
    def->offset[2] = ReadFloat(section, "Offset.z", "-8.0", RANGE_PLACE, iniPath);
    def->lookTarget[0] = ReadFloat(section, "CameraLookTarget.x", "0.0", RANGE_PLACE, iniPath);
    def->lookTarget[1] = ReadFloat(section, "CameraLookTarget.y", "0.75", RANGE_PLACE, iniPath);
    def->lookTarget[2] = ReadFloat(section, "CameraLookTarget.z", "4.0", RANGE_PLACE, iniPath);
    def->farClip = ReadFloat(section, "FarClip", "-1.0", RANGE_FAR_CLIP, iniPath);
    def->nearClip = ReadFloat(section, "NearClip", "-1.0", RANGE_NEAR_CLIP, iniPath);
    // A field of view of 0 or less (or garbled text) would give a flat view window.
    def->fov[0] = ReadFloat(section, "FoV.x", "0.7", RANGE_FOV, iniPath);
    def->fov[1] = ReadFloat(section, "FoV.y", "1.0", RANGE_FOV, iniPath);
    def->transitionTime = ReadFloat(section, "Camera Transition Time", "0.0", RANGE_TIME, iniPath);
    def->triggerTime = ReadFloat(section, "Trigger Time", "0.0", RANGE_TIME, iniPath);
    // The range check comes before the narrowing cast; otherwise 257 would wrap to 1 and pass as a
    // valid type.
    def->camType = static_cast<uint8_t>(ReadInt(section, "CamType", CAMTYPE_LOCKED, 0, MAX_CAMERA_TYPE, iniPath));
    // Derived from camType and not stored in the file, so code that changes camType has to keep
    // the two in step.
    def->hasType = def->camType != CAMTYPE_UNLOCKED ? 1 : 0;
    // The low bound is INT_MIN because any negative index means no alternate camera.
    def->altCameraIndex = ReadInt(section, "AltCamera", -1, INT_MIN, MAX_ALT_CAMERA, iniPath);
    def->baseCam = ReadInt(section, "BaseCam", 1, INT_MIN, INT_MAX, iniPath);
    def->minDist = ReadFloat(section, "CameraMinDist", minDistDefault, RANGE_DISTANCE, iniPath);
    def->maxDist = ReadFloat(section, "CameraMaxDist", maxDistDefault, RANGE_DISTANCE, iniPath);
    def->fadeTime = ReadFloat(section, "FadeTime", "0.0", RANGE_TIME, iniPath);
    char text[CAMERA_VALUE_SIZE];
    // Read as text and converted by atoi, without a range check: a missing key or text without a
    // leading number gives 0.
    GetPrivateProfileStringA(section, "OffsetWorld", "0", text, CAMERA_VALUE_SIZE, iniPath);
    def->offsetWorld = static_cast<int32_t>(std::atoi(text));
}

int32_t CameraDefWrite(const CameraDef* def, const char* iniPath, int index) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
    // The &= operator does not short-circuit, so a failed write does not stop the later ones. An
    // answer of 0 can therefore leave a section that is partly updated.
    bool ok = true;
    ok &= WriteFloat(section, "Offset.x", def->offset[0], iniPath);
    ok &= WriteFloat(section, "Offset.y", def->offset[1], iniPath);
    ok &= WriteFloat(section, "Offset.z", def->offset[2], iniPath);
    ok &= WriteFloat(section, "CameraLookTarget.x", def->lookTarget[0], iniPath);
    ok &= WriteFloat(section, "CameraLookTarget.y", def->lookTarget[1], iniPath);
    ok &= WriteFloat(section, "CameraLookTarget.z", def->lookTarget[2], iniPath);
    ok &= WriteFloat(section, "FarClip", def->farClip, iniPath);
    ok &= WriteFloat(section, "NearClip", def->nearClip, iniPath);
    ok &= WriteFloat(section, "FoV.x", def->fov[0], iniPath);
    ok &= WriteFloat(section, "FoV.y", def->fov[1], iniPath);
    ok &= WriteFloat(section, "Camera Transition Time", def->transitionTime, iniPath);
    ok &= WriteFloat(section, "Trigger Time", def->triggerTime, iniPath);
    ok &= WriteInt(section, "CamType", def->camType, iniPath);
    ok &= WriteInt(section, "AltCamera", def->altCameraIndex, iniPath);
    ok &= WriteInt(section, "BaseCam", def->baseCam, iniPath);
    ok &= WriteFloat(section, "CameraMinDist", def->minDist, iniPath);
    ok &= WriteFloat(section, "CameraMaxDist", def->maxDist, iniPath);
    ok &= WriteFloat(section, "FadeTime", def->fadeTime, iniPath);
    ok &= WriteInt(section, "OffsetWorld", def->offsetWorld, iniPath);
    return ok ? 1 : 0;
}

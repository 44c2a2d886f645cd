#include "game/level/camera/camera_def.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win32/win32.h"

namespace {

// Values are read as text of at most 15 characters.
constexpr DWORD CAMERA_VALUE_SIZE = 16;
constexpr int CAMERA_SECTION_SIZE = 32;

void SectionName(char (&section)[CAMERA_SECTION_SIZE], int index) {
    std::snprintf(section, sizeof(section), "Camera%i", index);
}

float ReadFloat(const char* section, const char* key, const char* def, const char* path) {
    char text[CAMERA_VALUE_SIZE];
    GetPrivateProfileStringA(section, key, def, text, CAMERA_VALUE_SIZE, path);
    return static_cast<float>(std::atof(text));
}

int32_t ReadInt(const char* section, const char* key, int def, const char* path) {
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
}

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

float CameraDefListValue(const char* iniPath, int index) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
    return ReadFloat(section, "FoV.y", "666.0", iniPath);
}

void CameraDefRead(CameraDef* def, const char* iniPath, int index, const char* minDistDefault,
                   const char* maxDistDefault) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
    def->offset[0] = ReadFloat(section, "Offset.x", "0.0", iniPath);
    def->offset[1] = ReadFloat(section, "Offset.y", "1.0", iniPath);
    def->offset[2] = ReadFloat(section, "Offset.z", "-8.0", iniPath);
    def->lookTarget[0] = ReadFloat(section, "CameraLookTarget.x", "0.0", iniPath);
    def->lookTarget[1] = ReadFloat(section, "CameraLookTarget.y", "0.75", iniPath);
    def->lookTarget[2] = ReadFloat(section, "CameraLookTarget.z", "4.0", iniPath);
    def->farClip = ReadFloat(section, "FarClip", "-1.0", iniPath);
    def->nearClip = ReadFloat(section, "NearClip", "-1.0", iniPath);
    def->fov[0] = ReadFloat(section, "FoV.x", "0.7", iniPath);
    def->fov[1] = ReadFloat(section, "FoV.y", "1.0", iniPath);
    // A field of view of 0 or less (or garbled text) would give a flat view window.
    if (!(def->fov[0] > 0.0f)) def->fov[0] = 0.7f;
    if (!(def->fov[1] > 0.0f)) def->fov[1] = 1.0f;
    def->transitionTime = ReadFloat(section, "Camera Transition Time", "0.0", iniPath);
    def->triggerTime = ReadFloat(section, "Trigger Time", "0.0", iniPath);
    def->camType = static_cast<uint8_t>(ReadInt(section, "CamType", CAMTYPE_LOCKED, iniPath) & 0xFF);
    def->hasType = def->camType != CAMTYPE_UNLOCKED ? 1 : 0;
    def->altCameraIndex = ReadInt(section, "AltCamera", -1, iniPath);
    def->baseCam = ReadInt(section, "BaseCam", 1, iniPath);
    def->minDist = ReadFloat(section, "CameraMinDist", minDistDefault, iniPath);
    def->maxDist = ReadFloat(section, "CameraMaxDist", maxDistDefault, iniPath);
    def->fadeTime = ReadFloat(section, "FadeTime", "0.0", iniPath);
    char text[CAMERA_VALUE_SIZE];
    GetPrivateProfileStringA(section, "OffsetWorld", "0", text, CAMERA_VALUE_SIZE, iniPath);
    def->offsetWorld = static_cast<int32_t>(std::atoi(text));
}

int32_t CameraDefWrite(const CameraDef* def, const char* iniPath, int index) {
    char section[CAMERA_SECTION_SIZE];
    SectionName(section, index);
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

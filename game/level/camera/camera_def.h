// One camera definition of "Camera.ini": where the camera stands relative to its target,
// where it looks, which placement rule applies and how a switch to it blends.
#pragma once

#include <cstdint>

// Placement rules (CamType).
enum CameraType : uint8_t {
    CAMTYPE_UNLOCKED = 0,  // trails a point above the target on a leash
    CAMTYPE_LOCKED = 1,    // sits rigidly at the offset from the target
    CAMTYPE_ROTATING = 2,  // circles the look-at point
    CAMTYPE_WORLD = 3,     // offset and look target are world points
    CAMTYPE_TRACKING = 4,  // stands at a world point and turns to follow the target
    CAMTYPE_FOLLOW = 5,    // the third-person chase camera
};

// The value of "FoV.y" that ends the list of sections.
constexpr float CAMERA_LIST_END = 666.0f;

struct CameraDef {
    float triggerTime = 0.0f;
    uint8_t camType = CAMTYPE_LOCKED;
    float offset[3] = {0.0f, 1.0f, -8.0f};
    int32_t hasType = 1;
    float lookTarget[3] = {0.0f, 0.75f, 4.0f};
    float minDist = 3.0f;
    float maxDist = 6.0f;
    float nearClip = -1.0f;
    float farClip = -1.0f;
    int32_t offsetWorld = 0;
    float fov[2] = {0.7f, 1.0f};
    float transitionTime = 0.0f;
    int32_t editOffsetPending = 0;
    int32_t editLookPending = 0;
    float editDelta[3] = {};
    float fadeTime = 0.0f;
    int32_t altCameraIndex = -1;
    int32_t baseCam = 1;
};

// Reads section "Camera<index>" of the file into def with the reader's defaults; the
// defaults of "CameraMinDist" and "CameraMaxDist" are given (the editor appends with 0).
void CameraDefRead(CameraDef* def, const char* iniPath, int index, const char* minDistDefault = "3.0",
                   const char* maxDistDefault = "6.0");
// "FoV.y" of section "Camera<index>", CAMERA_LIST_END when the section or key is missing.
float CameraDefListValue(const char* iniPath, int index);
// Writes every key of the definition into section "Camera<index>". 1, or 0 when a write failed.
int32_t CameraDefWrite(const CameraDef* def, const char* iniPath, int index);

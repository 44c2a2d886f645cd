// Writers of the camera manager's data: the "Camera.ini" of the sample tree and the
// particle textures "death" (the red damage flash) and "flashlight". Shared by the tests
// and the sample data generator, so nothing here uses GoogleTest.
#pragma once

#include <string>
#include <vector>

// Sections "Camera0".."Camera68" in the form of the game's default file; camera 23 (the
// player on foot) follows (CamType 5), cameras 5 and 38 rotate (CamType 2).
std::vector<std::string> CameraIniLines();
bool WriteCameraIni(const std::string& path);

// 64 x 64 RGBA PNG pictures: "death" a red stain thickening towards the edges,
// "flashlight" a white disc fading out from its centre.
bool WriteDeathTexture(const std::string& path);
bool WriteFlashlightTexture(const std::string& path);

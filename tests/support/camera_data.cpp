#include "support/camera_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"

namespace {

constexpr int CAMERA_SECTIONS = 69;
constexpr int PLAYER_CAMERA = 23;
constexpr int TEXTURE_SIZE = 64;

const char* CameraType(int index) {
    if (index == PLAYER_CAMERA) return "CamType=5";
    if (index == 5 || index == 38) return "CamType=2";
    return "CamType=1";
}

// Writes a TEXTURE_SIZE square picture whose pixels come from the distance to its centre
// (0 at the centre, 1 at the middle of an edge).
bool WriteRadialPng(const std::string& path, const std::function<RwRGBA(float)>& pixel) {
    RwImage* image = RwImageCreate(TEXTURE_SIZE, TEXTURE_SIZE, 32);
    if (image == nullptr) return false;
    if (RwImageAllocatePixels(image) == nullptr) {
        RwImageDestroy(image);
        return false;
    }
    const float half = TEXTURE_SIZE / 2.0f;
    for (int y = 0; y < TEXTURE_SIZE; ++y)
        for (int x = 0; x < TEXTURE_SIZE; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - half) / half;
            const float dy = (static_cast<float>(y) + 0.5f - half) / half;
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = pixel(std::sqrt(dx * dx + dy * dy));
        }
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

}  // namespace

std::vector<std::string> CameraIniLines() {
    std::vector<std::string> lines = {"**  CamType:", "0=Unlocked, 1=Locked, 2= Rotating", "",
                                      "** A negative value for Far or Near clip means default value is used:", ""};
    for (int i = 0; i < CAMERA_SECTIONS; ++i) {
        lines.push_back("[Camera" + std::to_string(i) + "]");
        for (const char* line : {"CameraLookTarget.x=.0", "CameraLookTarget.y=.75", "CameraLookTarget.z=4.0",
                                 "Offset.x=.0", "Offset.y=1.0", "Offset.z=-8.0", CameraType(i), "FarClip=-1.00",
                                 "NearClip=-1.0", "FoV.x=.7", "FoV.y=1.0", "FadeTime=0.0", "OffsetWorld=0"})
            lines.emplace_back(line);
        lines.emplace_back("");
    }
    return lines;
}

bool WriteCameraIni(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    bool ok = true;
    for (const std::string& line : CameraIniLines())
        ok = ok && std::fprintf(file, "%s\n", line.c_str()) >= 0;
    return std::fclose(file) == 0 && ok;
}

bool WriteDeathTexture(const std::string& path) {
    return WriteRadialPng(path, [](float r) { return RwRGBA{Byte(0.5f + r * 0.5f), 0, 0, Byte(r)}; });
}

bool WriteFlashlightTexture(const std::string& path) {
    return WriteRadialPng(path, [](float r) {
        const uint8_t v = Byte(1.0f - r);
        return RwRGBA{v, v, v, v};
    });
}

/*
 * Paints small PNG pictures through WriteRgbaPicture, whose callback gives the colour of a pixel.
 * Screens return one flat colour, while the skid mark works out its alpha from the column. The
 * first failed write stops the rest.
 */
#include "tests/support/prop_textures.h"

#include <cstdint>

#include "tests/support/hud_textures.h"

namespace {

constexpr int ELEVATOR_NUMBERS = 7;
constexpr int SKIDMARK_SIZE = 32;

bool WriteScreen(const std::string& path, RwRGBA colour) {
    return WriteRgbaPicture(path, PROP_SCREEN_SIZE, PROP_SCREEN_SIZE, [&](int, int) { return colour; });
}

}  // namespace

bool WritePropScreenTextures(const std::string& texturesFolder) {
    const RwRGBA locked = {220, 30, 30, 255};
    const RwRGBA open = {30, 220, 30, 255};
    bool ok = WriteScreen(texturesFolder + "/Door/Locked.png", locked) &&
              WriteScreen(texturesFolder + "/Door/Open.png", open) &&
              WriteScreen(texturesFolder + "/Elevator/Locked.png", locked) &&
              WriteScreen(texturesFolder + "/Elevator/Open.png", open);
    for (int i = 0; i < ELEVATOR_NUMBERS && ok; ++i) {
        // Runs from 40 for floor 0 to 220 for floor 6; a ninth floor would reach 280 and wrap.
        const auto shade = static_cast<RwUInt8>(30 * i + 40);
        const std::string floor = texturesFolder + "/Elevator/Floor" + std::to_string(i);
        ok = WriteScreen(floor + ".png", {shade, shade, 60, 255}) &&
             WriteScreen(floor + "On.png", {255, 255, shade, 255});
    }
    return ok;
}

bool WriteSkidmarkTexture(const std::string& texturesFolder) {
    return WriteRgbaPicture(texturesFolder + "/particles/skidmark.png", SKIDMARK_SIZE, SKIDMARK_SIZE, [](int x, int) {
        // Distance to the nearer edge, 0 to 15: columns 0 and 31 get alpha 0, columns 15 and 16
        // get 15 * 255 / 16 = 239.
        const int fromEdge = x < SKIDMARK_SIZE / 2 ? x : SKIDMARK_SIZE - 1 - x;
        return RwRGBA{40, 40, 40, static_cast<RwUInt8>(fromEdge * 255 / (SKIDMARK_SIZE / 2))};
    });
}

bool WritePropSampleTextures(const std::string& texturesFolder) {
    return WritePropScreenTextures(texturesFolder) && WriteSkidmarkTexture(texturesFolder);
}

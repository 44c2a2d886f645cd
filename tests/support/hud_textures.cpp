/*
 * Paints simple pictures from per-pixel functions and saves them as PNG files. The gauge, frame,
 * compass and icon painters all go through WriteRgbaPicture, which owns the image from creation to
 * release. The painters share no state, so their order doesn't matter.
 */
#include "tests/support/hud_textures.h"

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"

// Creates the parent folders first, then calls pixel once for each position, row by row from y =
// 0.
bool WriteRgbaPicture(const std::string& path, int width, int height, const std::function<RwRGBA(int, int)>& pixel) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    RwImage* image = RwImageCreate(width, height, 32);
    // An image whose pixels can't be allocated still has to be destroyed here.
    if (!image || !RwImageAllocatePixels(image)) {
        if (image) RwImageDestroy(image);
        return false;
    }
    // Rows are found by stride, in bytes, because a row may be longer than width * 4.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = pixel(x, y);
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

namespace {

constexpr RwRGBA kClear = {0, 0, 0, 0};
constexpr RwRGBA kFrame = {235, 235, 235, 255};
constexpr int kFrameThickness = 2;
constexpr int kCompassFrameWidth = 100;
constexpr int kCompassTickEvery = 50;  // a tick each 45 degrees of the 400-pixel turn
constexpr int kIconSize = 64;

// Leaves 8 clear columns on each side: at width 64, columns 8 to 55 are coloured.
bool Gauge(const std::string& folder, const char* name, int height, RwRGBA colour) {
    return WriteRgbaPicture(folder + name + ".png", HUD_GAUGE_WIDTH, height,
                            [&](int x, int) { return x >= 8 && x < HUD_GAUGE_WIDTH - 8 ? colour : kClear; });
}

// Draws a border two pixels thick inside the given size. For 64 by 171 that is columns 0, 1, 62
// and 63 and rows 0, 1, 169 and 170.
bool Frame(const std::string& folder, const char* name, int width, int height) {
    return WriteRgbaPicture(folder + name + ".png", width, height, [&](int x, int y) {
        const bool edge =
            x < kFrameThickness || y < kFrameThickness || x >= width - kFrameThickness || y >= height - kFrameThickness;
        return edge ? kFrame : kClear;
    });
}

}  // namespace

bool WriteHudSampleTextures(const std::string& texturesFolder) {
    const std::string folder = texturesFolder + "/Interface/";
    bool ok = Gauge(folder, "Body", HUD_BODY_HEIGHT, HUD_BODY_COLOUR);
    // The call stands left of "&& ok" so that it still runs after an earlier failure; swapping
    // them would skip the remaining pictures.
    ok = Gauge(folder, "Damage", HUD_BODY_HEIGHT, HUD_DAMAGE_COLOUR) && ok;
    ok = Gauge(folder, "Bottle", HUD_BOTTLE_HEIGHT, HUD_BOTTLE_COLOUR) && ok;
    ok = Frame(folder, "BodyFrame", HUD_GAUGE_WIDTH, HUD_BODY_HEIGHT) && ok;
    ok = Frame(folder, "DamageFrame", HUD_GAUGE_WIDTH, HUD_BODY_HEIGHT) && ok;
    ok = Frame(folder, "BottleFrame", HUD_GAUGE_WIDTH, HUD_BOTTLE_HEIGHT) && ok;
    ok = Frame(folder, "CompassFrame", kCompassFrameWidth, HUD_COMPASS_HEIGHT) && ok;
    // The compass strip: dark with a light tick every eighth of a turn.
    ok = WriteRgbaPicture(folder + "Compass.png", HUD_COMPASS_WIDTH, HUD_COMPASS_HEIGHT,
                          [](int x, int y) {
                              // Ticks are two pixels wide, at x = 0, 1, 50, 51 and so on up to
                              // 500, 501, and start at row 9.
                              const bool tick = x % kCompassTickEvery < 2 && y > 8;
                              return tick ? RwRGBA{255, 255, 255, 255} : RwRGBA{30, 30, 30, 200};
                          }) &&
         ok;
    for (int i = 0; i < HUD_SAMPLE_WEAPON_ICONS; ++i) {
        // Gives shades 90, 150 and 210. A fourth icon would reach 270, which wraps to 14 in a
        // byte.
        const RwUInt8 shade = static_cast<RwUInt8>(90 + 60 * i);
        ok = WriteRgbaPicture(folder + "Weapon" + std::to_string(i) + ".png", kIconSize, kIconSize,
                              [&](int x, int y) {
                                  const bool body = y > 24 && y < 40 && x > 6 && x < 58;
                                  return body ? RwRGBA{shade, shade, shade, 255} : kClear;
                              }) &&
             ok;
    }
    return ok;
}

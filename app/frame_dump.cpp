/*
 * Saves a camera's frame buffer as a PNG under a checked name. The write call validates the name
 * first, finds the raster through the mode's scene, makes the folder, then copies the raster into
 * a temporary image, sets its alpha and encodes it. Each failure is logged and returns 0.
 */
#include "app/frame_dump.h"

#include <cstdio>
#include <cstring>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "platform/win32/win32.h"

namespace {

constexpr size_t kMaxNameLength = 64;
constexpr RwInt32 kDumpDepth = 32;
constexpr size_t kPixelBytes = 4;
// At 32 bits a pixel takes 4 bytes with alpha last, so pixel 2 of a row has its alpha at byte 2 *
// 4 + 3 = 11.
constexpr size_t kAlphaByte = 3;
constexpr RwUInt8 kOpaque = 255;

// The screen shows the colours only: the alpha that draws leave in the back buffer (the
// blends darken it too) is not part of the picture, so the dump is written opaque.
RwImage* MakeOpaque(RwImage* image) {
    for (RwInt32 y = 0; y < image->height; ++y) {
        // Rows are stepped by the stride, which may be larger than width times 4.
        RwUInt8* row = image->cpPixels + static_cast<size_t>(y) * static_cast<size_t>(image->stride);
        for (RwInt32 x = 0; x < image->width; ++x)
            row[static_cast<size_t>(x) * kPixelBytes + kAlphaByte] = kOpaque;
    }
    return image;
}

}  // namespace

bool FrameDumpNameValid(const char* name) {
    if (!name || !*name || std::strlen(name) > kMaxNameLength) return false;
    // Dots are allowed, but no name made of dots only: "." and ".." name folders.
    bool other = false;
    for (const char* c = name; *c; ++c) {
        // Slashes and colons fail this test, so a name cannot lead out of the dumps folder.
        const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!letter && *c != '_' && *c != '-' && *c != '.') return false;
        if (*c != '.') other = true;
    }
    return other;
}

int FrameDumpWrite(InteractionMode* mode, const char* name) {
    if (!FrameDumpNameValid(name)) {
        LogError("ERROR::FRAMEDUMP:not a dump name: \"%s\"", name ? name : "");
        return 0;
    }
    SceneLink* fields = mode ? GameLinkScene(mode->scene) : nullptr;
    RwRaster* raster = (fields && fields->camera) ? fields->camera->frameBuffer : nullptr;
    if (!raster || !g_Manager) {
        LogError("ERROR::FRAMEDUMP:%s: the top mode has no camera to dump", name);
        return 0;
    }
    char folder[300];
    char path[400];
    // The folder holds at most 299 characters, so the path needs at most 299 + 1 + 64 + 4 = 368
    // and fits its buffer.
    std::snprintf(folder, sizeof(folder), "%s\\dumps", g_Manager->saveFolder);
    std::snprintf(path, sizeof(path), "%s\\%s.png", folder, name);
    // A folder left by an earlier dump counts as success.
    if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        LogError("ERROR::FRAMEDUMP:could not create the folder %s", folder);
        return 0;
    }
    RwImage* image = RwImageCreate(raster->width, raster->height, kDumpDepth);
    // The chain stops at the first step that fails; the image is destroyed below in either case.
    const bool written = image && RwImageAllocatePixels(image) && RwImageSetFromRaster(image, raster) &&
                         MakeOpaque(image) && RwImageWritePNG(image, path);
    if (image) RwImageDestroy(image);
    if (!written) {
        LogError("ERROR::FRAMEDUMP:could not write %s", path);
        return 0;
    }
    Log("Frame Dump %s", path);
    return 1;
}

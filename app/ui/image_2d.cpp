#include "app/ui/image_2d.h"

#include <cstdlib>

#include "app/manager.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_2d.h"

namespace {

bool HasParts(const Image2D* image) { return image && image->raster && image->texture && image->brush && image->path; }

float ScreenScale(bool horizontal) {
    if (!g_Manager) {
        return 1.0f;
    }
    return horizontal ? g_Manager->screenScaleX : g_Manager->screenScaleY;
}

}  // namespace

Image2D* CreateImage2D(const char* name) {
    if (!name) {
        return nullptr;
    }
    Image2D* image = static_cast<Image2D*>(std::calloc(1, sizeof(Image2D)));
    if (!image) {
        return nullptr;
    }
    image->texture = RwTextureRead(name, nullptr);
    if (!image->texture || !RwTextureGetRaster(image->texture)) {
        DestroyImage2D(image);
        return nullptr;
    }
    RwTextureSetAddressing(image->texture, rwTEXTUREADDRESSCLAMP);
    image->raster = RwTextureGetRaster(image->texture);
    image->width = image->raster->width;
    image->height = image->raster->height;
    // Corners 0 to 3 are bottom-left, bottom-right, top-right, top-left: v grows downwards
    // in the texture and upwards in 2D space, so the picture stands upright.
    image->uv[0] = {0.0f, 1.0f};
    image->uv[1] = {1.0f, 1.0f};
    image->uv[2] = {1.0f, 0.0f};
    image->uv[3] = {0.0f, 0.0f};
    image->brush = Rw2dBrushCreate();
    if (!image->brush) {
        DestroyImage2D(image);
        return nullptr;
    }
    Rw2dBrushSetTexture(image->brush, image->texture);
    Rw2dBrushSetUV(image->brush, &image->uv[0], &image->uv[1], &image->uv[2], &image->uv[3]);
    image->path = Rw2dPathCreate();
    if (!image->path) {
        DestroyImage2D(image);
        return nullptr;
    }
    float w = static_cast<float>(image->width) * ScreenScale(true);
    float h = static_cast<float>(image->height) * ScreenScale(false);
    Rw2dPathRect(image->path, 0.0f, -h, w, h);
    return image;
}

void DestroyImage2D(Image2D* image) {
    if (!image) {
        return;
    }
    if (image->path) {
        Rw2dPathDestroy(image->path);
    }
    if (image->brush) {
        Rw2dBrushDestroy(image->brush);
    }
    if (image->texture) {
        RwTextureDestroy(image->texture);
    }
    std::free(image);
}

bool StartImage2DMove(Image2D* image, RwV2d start, RwV2d end, float duration, float delay) {
    if (!HasParts(image)) {
        return false;
    }
    image->start = start;
    image->end = end;
    image->delta = {start.x - end.x, start.y - end.y};
    image->current = start;
    image->remaining = duration;
    image->duration = duration;
    image->delay = delay;
    image->moving = 1;
    return true;
}

// The delay runs out first (nothing moves in the call that finishes it); then the
// picture slides linearly from start to end and stops exactly at end.
bool UpdateImage2D(Image2D* image, float dt) {
    if (!HasParts(image)) {
        return false;
    }
    image->arrived = 0;
    if (!image->moving) {
        return true;
    }
    if (image->delay > 0.0f) {
        image->delay -= dt;
        return true;
    }
    image->remaining -= dt;
    if (image->remaining >= 0.0f && image->duration > 0.0f) {
        float t = image->remaining / image->duration;
        image->current = {image->end.x + image->delta.x * t, image->end.y + image->delta.y * t};
    } else {
        image->moving = 0;
        image->arrived = 1;
        image->current = image->end;
    }
    return true;
}

bool RenderImage2D(Image2D* image) {
    if (!HasParts(image)) {
        return false;
    }
    return DrawImage2D(image, static_cast<int>(image->current.x), static_cast<int>(image->current.y));
}

// The path hangs below its origin, so translating the origin to the screen point
// (x, y), y counted downwards, puts the picture's top-left corner there.
bool DrawImage2D(Image2D* image, int x, int y) {
    if (!HasParts(image)) {
        return false;
    }
    int screenHeight = g_Manager ? g_Manager->screenHeight : 0;
    Rw2dCTMPush();
    Rw2dCTMSetIdentity();
    Rw2dCTMTranslate(static_cast<float>(x), static_cast<float>(screenHeight - y));
    Rw2dPathFill(image->path, image->brush);
    Rw2dCTMPop();
    return true;
}

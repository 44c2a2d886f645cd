#include "app/ui/image_2d.h"

#include <cstdlib>

#include "engine/core/rw_texture.h"

namespace {

bool HasParts(const Image2D* image) { return image && image->raster && image->texture && image->brush && image->path; }

}  // namespace

void DestroyImage2D(Image2D* image) {
    if (!image) {
        return;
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
    // Pictures with all their parts are made by the 2D toolkit, which draws them.
    return false;
}

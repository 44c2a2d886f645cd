/*
 * Turns a screen position into a 2D-space start point; row 100 with height 20 on a 600-pixel
 * screen gives 490.
 */
#include "app/ui/text_anchor.h"

RwV2d TextAnchor(int32_t x, int32_t y, float height, float width, uint32_t flags, int32_t screenHeight) {
    RwV2d anchor = {static_cast<float>(x), static_cast<float>(screenHeight) - (static_cast<float>(y) + height / 2.0f)};
    if (flags & TEXT_FLAG_RIGHT) {
        anchor.x -= width;
    }
    if (flags & TEXT_FLAG_CENTRE) {
        anchor.x -= width / 2.0f;
    }
    return anchor;
}

// Where a string starts in the 2D toolkit's space (pixels, y upwards) when it is asked for
// at a screen position (y downwards): vertically centred on y, and right-aligned (flag 1)
// or centred (flag 4) on x; both flags together move it by one and a half widths.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

constexpr uint32_t TEXT_FLAG_RIGHT = 1;
constexpr uint32_t TEXT_FLAG_CENTRE = 4;

// height: the drawing height in pixels; width: the string's width at that height.
RwV2d TextAnchor(int32_t x, int32_t y, float height, float width, uint32_t flags, int32_t screenHeight);

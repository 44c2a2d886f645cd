// Reading the pixels of a dumped frame (an RGBA image read back from its PNG) in the
// whole-program tests.
#pragma once

#include "engine/core/rw_image.h"
#include "engine/core/rw_rgba.h"

inline RwRGBA FramePixel(const RwImage* image, int x, int y) {
    return reinterpret_cast<const RwRGBA*>(image->cpPixels + y * image->stride)[x];
}

// The colours are the same, alpha aside.
inline bool SameColour(RwRGBA a, RwRGBA b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The pixels of the rectangle [left, right) x [top, bottom) that pass the test.
template <typename Test>
int FramePixelsIn(const RwImage* image, int left, int top, int right, int bottom, Test test) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (test(FramePixel(image, x, y))) ++count;
    return count;
}

// The pixels of the rectangle that have exactly the colour.
inline int FramePixelsOfColour(const RwImage* image, RwRGBA colour, int left, int top, int right, int bottom) {
    return FramePixelsIn(image, left, top, right, bottom, [colour](RwRGBA c) { return SameColour(c, colour); });
}

// Colours: 8-bit RGBA as images and palettes hold them, and the real-valued form.
#pragma once

#include "engine/core/rw_types.h"

struct RwRGBA {
    RwUInt8 red;
    RwUInt8 green;
    RwUInt8 blue;
    RwUInt8 alpha;
};

struct RwRGBAReal {
    RwReal red;
    RwReal green;
    RwReal blue;
    RwReal alpha;
};

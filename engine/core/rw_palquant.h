// The palette quantiser: chooses a palette of at most 16 or 256 colours for one or
// more images through a 16-way colour tree over red, green, blue and alpha, cut
// into boxes by largest squared error, and maps pixels to it.
#pragma once

#include "engine/core/rw_types.h"

struct RwImage;
struct RwRGBA;
struct RwFreeList;

struct RwPalQuantStats {
    RwReal weight;
    RwReal r, g, b, a;  // weighted sums
    RwReal squared;     // sum of squares while adding, squared error after accumulation
    RwUInt8 index;      // palette index of a leaf
};

struct RwPalQuantNode {
    RwPalQuantStats stats;
    RwPalQuantNode* child[16];
};

struct RwPalQuantBox {
    RwUInt32 min[4];  // red, green, blue, alpha in leaf-cell units
    RwUInt32 max[4];
};

struct RwPalQuant {
    RwPalQuantBox boxes[256];
    RwReal scores[256];
    RwPalQuantStats boxStats[256];
    RwPalQuantNode* root;
    RwFreeList* nodes;
};

void RwPalQuantSetMaxDepth(RwUInt8 depth);
RwBool RwPalQuantInit(RwPalQuant* quant);
void RwPalQuantAddImage(RwPalQuant* quant, const RwImage* image, RwReal weight);
RwInt32 RwPalQuantResolvePalette(RwRGBA* palette, RwInt32 colourCount, RwPalQuant* quant);
void RwPalQuantMatchImage(RwUInt8* pixels, RwUInt32 stride, RwPalQuant* quant, const RwImage* source);
void RwPalQuantTerm(RwPalQuant* quant);

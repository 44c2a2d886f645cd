// A small writer of DDS files for the tests: the header fields by name, then the data.
#pragma once

#include <cstring>
#include <vector>

#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_dds.h"

struct DdsPixelFormat {
    RwUInt32 flags;
    RwUInt32 fourCC;
    RwUInt32 bits;
    RwUInt32 red, green, blue, alpha;
};

struct DdsLayout {
    RwUInt32 width = 4;
    RwUInt32 height = 4;
    DdsPixelFormat format = {};
    RwUInt32 mipCount = 0;  // 0: no mip-map-count flag
    RwUInt32 caps1 = 0x1000;
    RwUInt32 caps2 = 0;
    RwUInt32 pitch = 0;
    RwUInt32 extraFlags = 0;
};

inline void DdsPut32(std::vector<RwUInt8>& out, RwUInt32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((RwUInt8)(v >> (8 * i)));
}

// Magic and header; the caller appends palette and level data.
inline std::vector<RwUInt8> DdsHeader(const DdsLayout& l) {
    std::vector<RwUInt8> out;
    DdsPut32(out, rwDDSMAGIC);
    RwUInt32 words[31] = {};
    words[0] = 124;
    words[1] = 0x1 | 0x2 | 0x4 | 0x1000 | (l.mipCount ? 0x20000u : 0u) | l.extraFlags;
    words[2] = l.height;
    words[3] = l.width;
    words[4] = l.pitch;
    words[6] = l.mipCount;
    words[18] = 32;
    words[19] = l.format.flags;
    words[20] = l.format.fourCC;
    words[21] = l.format.bits;
    words[22] = l.format.red;
    words[23] = l.format.green;
    words[24] = l.format.blue;
    words[25] = l.format.alpha;
    words[26] = l.caps1;
    words[27] = l.caps2;
    for (RwUInt32 w : words)
        DdsPut32(out, w);
    return out;
}

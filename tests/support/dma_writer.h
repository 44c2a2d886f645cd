// Delta-morph animation files (".dma", chunk 0x1E holding a struct), assembled byte by
// byte from the layout: the engine has no writer for them.
#pragma once

#include <vector>

#include "support/chunk_bytes.h"

struct DmaFrame {
    float start, end, duration;
    RwInt32 next;  // -1 stops
};

// One list of frames per morph target.
inline std::vector<RwUInt8> DmaBytes(const std::vector<std::vector<DmaFrame>>& targets, RwUInt32 version = 0x100) {
    std::vector<RwUInt8> body;
    AppendU32(body, version);
    AppendU32(body, 0);
    AppendU32(body, (RwUInt32)targets.size());
    AppendU32(body, 0);
    for (const auto& frames : targets) {
        AppendU32(body, (RwUInt32)frames.size());
        for (const DmaFrame& f : frames) {
            AppendReal(body, f.start);
            AppendReal(body, f.end);
            AppendReal(body, f.duration);
            AppendReal(body, 1.0f / f.duration);
            AppendU32(body, (RwUInt32)f.next);
        }
    }
    std::vector<RwUInt8> strct, file;
    AppendChunk(strct, rwCHUNKSTRUCT, body);
    AppendChunk(file, rwCHUNKDMORPHANIMATION, strct);
    return file;
}

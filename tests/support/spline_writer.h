// Spline files (".spl", chunk 0x0C), assembled byte by byte from the layout: the engine
// only reads them. The payload is a 32-byte name, the point count, the kind (1 open,
// 2 closed) and the points.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_math.h"
#include "engine/world/plugins/rw_spline.h"
#include "support/chunk_bytes.h"

// The payload; count is stored as given, so that a test can make it disagree with points.
inline std::vector<RwUInt8> SplinePayload(const char* name, RwUInt32 count, RwUInt32 kind,
                                          const std::vector<RwV3d>& points) {
    std::vector<RwUInt8> bytes(40 + 12 * points.size(), 0);
    std::memcpy(bytes.data(), name, std::min<size_t>(std::strlen(name), 32));
    WriteU32(&bytes[32], count);
    WriteU32(&bytes[36], kind);
    for (size_t i = 0; i < points.size(); ++i) {
        WriteF32(&bytes[40 + 12 * i], points[i].x);
        WriteF32(&bytes[44 + 12 * i], points[i].y);
        WriteF32(&bytes[48 + 12 * i], points[i].z);
    }
    return bytes;
}

// A whole file: the spline chunk around the payload.
inline std::vector<RwUInt8> SplineFile(const char* name, RwUInt32 kind, const std::vector<RwV3d>& points) {
    std::vector<RwUInt8> file;
    AppendChunk(file, rwCHUNKSPLINE, SplinePayload(name, (RwUInt32)points.size(), kind, points));
    return file;
}

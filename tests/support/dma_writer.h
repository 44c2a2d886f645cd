// Delta-morph animation files (".dma", chunk 0x1E holding a struct), assembled byte by
// byte from the layout: the engine has no writer for them.
#pragma once

#include <vector>

#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/world/rw_geometry.h"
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

// The extension chunk of a geometry with one delta target "mouth" that moves each of its
// first numVertices vertices (at most 127) by (0, lift, 0).
inline std::vector<RwUInt8> DMorphMouthExtension(RwUInt32 numVertices, float lift) {
    std::vector<RwUInt8> payload;
    AppendU32(payload, 1);
    AppendU32(payload, 6);
    for (char c : {'m', 'o', 'u', 't', 'h', '\0'})
        payload.push_back(static_cast<RwUInt8>(c));
    AppendU32(payload, rwDMORPHPOINTS);
    AppendU32(payload, rwGEOMLOCKVERTICES);
    AppendU32(payload, 1);            // run-length block size
    AppendU32(payload, numVertices);  // points
    payload.push_back(static_cast<RwUInt8>(0x80 | numVertices));
    for (RwUInt32 i = 0; i < numVertices; ++i)
        for (float f : {0.0f, lift, 0.0f})
            AppendReal(payload, f);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f})  // bounding sphere
        AppendReal(payload, f);
    return ExtensionBytes(rwID_DMORPHPLUGIN, payload);
}

// Gives the geometry the "mouth" target through the delta-morph plugin's own reader.
inline bool AddDMorphMouth(RwGeometry* geometry, float lift) {
    std::vector<RwUInt8> bytes = DMorphMouthExtension(static_cast<RwUInt32>(geometry->numVertices), lift);
    RwStreamMemory mem = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!stream) return false;
    const bool ok = RwPluginRegistryReadDataChunks(&geometryTKList, stream, geometry) != nullptr;
    RwStreamClose(stream, nullptr);
    return ok;
}

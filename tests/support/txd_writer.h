// Texture dictionaries (".txd", chunk 0x16) for tests, fuzz seeds and benchmarks: one
// written from live textures with the driver's native-body writer, and one assembled
// byte by byte from the body layout, so that a reader and a writer that agree on a
// wrong layout still fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "support/chunk_bytes.h"

// A dictionary chunk (header included) holding the textures, in the order given.
inline std::vector<RwUInt8> TxdWrite(const std::vector<RwTexture*>& textures, RwUInt16 deviceId = 2) {
    return WrittenBytes([&](RwStream* stream) {
        RwUInt32 total = 12 + 4 + 12;  // struct chunk, dictionary extension
        for (RwTexture* t : textures) {
            RwUInt32 body = 0;
            RwEngineInstance->stdFunc[rwSTANDARDNATIVETEXTUREGETSIZE](&body, t, 0);
            total += 12 + body + 12 + (RwUInt32)RwPluginRegistryGetSize(&textureTKList, t);
        }
        RwUInt8 word[4] = {(RwUInt8)textures.size(), (RwUInt8)(textures.size() >> 8), (RwUInt8)deviceId,
                           (RwUInt8)(deviceId >> 8)};
        RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKTEXDICTIONARY, total);
        RwStreamWriteChunkHeaderCurrent(stream, 1, 4);
        RwStreamWrite(stream, word, 4);
        for (RwTexture* t : textures) {
            RwUInt32 body = 0;
            RwEngineInstance->stdFunc[rwSTANDARDNATIVETEXTUREGETSIZE](&body, t, 0);
            RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKTEXTURENATIVE,
                                            body + 12 + (RwUInt32)RwPluginRegistryGetSize(&textureTKList, t));
            RwEngineInstance->stdFunc[rwSTANDARDNATIVETEXTUREWRITE](stream, t, 0);
            RwPluginRegistryWriteDataChunks(&textureTKList, stream, t);
        }
        RwStreamWriteChunkHeaderCurrent(stream, 3, 0);
    });
}

// The fields of one native body, as stored.
struct NativeBodyDesc {
    RwUInt32 platform = 9;
    RwUInt32 filterAddressing = 0x1102;
    std::string name = "tex";
    std::string mask;
    RwUInt32 format = 0;
    RwUInt32 d3dFormat = 0;
    RwUInt16 width = 4, height = 4;
    RwUInt8 depth = 32, levels = 1, type = 4, flags = 0;
    std::vector<RwUInt8> palette;
    std::vector<std::vector<RwUInt8>> levelData;  // every face's levels, face 0 first
};

// The struct chunk of a body (header included), field by field at the layout's offsets.
inline std::vector<RwUInt8> NativeBodyBytes(const NativeBodyDesc& s) {
    std::vector<RwUInt8> p(88, 0);
    auto u32 = [&](size_t at, RwUInt32 v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = (RwUInt8)(v >> (8 * i));
    };
    u32(0, s.platform);
    u32(4, s.filterAddressing);
    std::memcpy(&p[8], s.name.data(), std::min<size_t>(s.name.size(), 32));
    std::memcpy(&p[40], s.mask.data(), std::min<size_t>(s.mask.size(), 32));
    u32(72, s.format);
    u32(76, s.d3dFormat);
    p[80] = (RwUInt8)s.width;
    p[81] = (RwUInt8)(s.width >> 8);
    p[82] = (RwUInt8)s.height;
    p[83] = (RwUInt8)(s.height >> 8);
    p[84] = s.depth;
    p[85] = s.levels;
    p[86] = s.type;
    p[87] = s.flags;
    p.insert(p.end(), s.palette.begin(), s.palette.end());
    for (const auto& level : s.levelData) {
        AppendU32(p, (RwUInt32)level.size());
        p.insert(p.end(), level.begin(), level.end());
    }
    std::vector<RwUInt8> chunk;
    AppendChunk(chunk, 1, p);
    return chunk;
}

// A dictionary chunk (header included) of hand-made bodies, each with an empty extension.
inline std::vector<RwUInt8> TxdFromBodies(const std::vector<std::vector<RwUInt8>>& bodies, RwUInt16 deviceId = 2) {
    std::vector<RwUInt8> payload;
    std::vector<RwUInt8> word;
    AppendU32(word, (RwUInt32)bodies.size() | (RwUInt32)deviceId << 16);
    AppendChunk(payload, 1, word);
    for (const auto& body : bodies) {
        std::vector<RwUInt8> native = body;
        AppendChunk(native, 3, {});
        AppendChunk(payload, rwCHUNKTEXTURENATIVE, native);
    }
    AppendChunk(payload, 3, {});
    std::vector<RwUInt8> out;
    AppendChunk(out, rwCHUNKTEXDICTIONARY, payload);
    return out;
}

// Reads a dictionary chunk (header included) from memory; null when the reader refuses it.
inline RwTexDictionary* TxdRead(const std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return nullptr;
    RwTexDictionary* dict = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKTEXDICTIONARY, nullptr, nullptr)) dict = RwTexDictionaryStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return dict;
}

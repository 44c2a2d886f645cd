// The 12-byte chunk header at the start of every chunk of every engine file, its
// library-id version stamp, and the chunk operations every reader and writer uses.
#pragma once

#include "engine/core/rw_types.h"

struct RwStream;

// Chunk types of the core. Object chunks (camera, texture, matrix, frame list,
// texture dictionary, ...) are defined beside their objects.
enum : RwUInt32 {
    rwCHUNKNACHUNK = 0x0,
    rwCHUNKSTRUCT = 0x1,
    rwCHUNKSTRING = 0x2,
    rwCHUNKEXTENSION = 0x3,
    rwCHUNKUNICODESTRING = 0x13,
};

#define rwCHUNKHEADERSIZE 12

// As stored: u32 type, u32 payload length (nested chunks included), u32 library id.
struct RwChunkHeader {
    RwUInt32 type;
    RwUInt32 length;
    RwUInt32 libraryId;
};

// Library id packing: ((version + 0x10000) >> 8) << 22 | (version & 0x3F) << 16 | build.
RwUInt32 RwChunkLibraryIdPack(RwUInt32 version, RwUInt32 buildNum);
void RwChunkLibraryIdUnpack(RwUInt32 libraryId, RwUInt32* version, RwUInt32* buildNum);
// True for versions 0x35000 to 0x37002.
RwBool RwChunkVersionAccepted(RwUInt32 version);

RwBool RwStreamReadChunkHeaderInfo(RwStream* stream, RwUInt32* type, RwUInt32* length, RwUInt32* version,
                                   RwUInt32* buildNum);
RwStream* RwStreamWriteChunkHeader(RwStream* stream, RwUInt32 type, RwUInt32 length, RwUInt32 version,
                                   RwUInt16 buildNum);
// Writes a header stamped with the current library version and build.
RwStream* RwStreamWriteChunkHeaderCurrent(RwStream* stream, RwUInt32 type, RwUInt32 length);
RwBool RwStreamFindChunk(RwStream* stream, RwUInt32 type, RwUInt32* lengthOut, RwUInt32* versionOut);

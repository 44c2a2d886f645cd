/*
 * Converts chunk headers between their stored 12 bytes and separate type, length, version and
 * build values. Reading and writing both go through the library id packing, so the two packing
 * routines must keep matching each other. A search reads header after header, skipping each
 * unwanted payload by its length, and on success leaves the stream at the start of the wanted
 * payload.
 */
#include "engine/core/rw_chunk.h"

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"

// The shift by 22 pushes bit 18 of the sum and above out of the 32-bit word, and bits 6 and 7 of
// the version are not stored. Version 0x35002 with build 0 gives 0x14020000.
RwUInt32 RwChunkLibraryIdPack(RwUInt32 version, RwUInt32 buildNum) {
    return (((version + 0x10000u) >> 8) << 22) | ((version & 0x3Fu) << 16) | (buildNum & 0xFFFFu);
}

void RwChunkLibraryIdUnpack(RwUInt32 libraryId, RwUInt32* version, RwUInt32* buildNum) {
    RwUInt32 v;
    RwUInt32 b;
    if (libraryId < 0x10000u) {
        // An old stamp holds the version alone.
        v = libraryId << 8;
        b = 0;
    } else {
        // Adding 0x30000 puts back what packing dropped: 0x14020000 gives 0x5000 + 0x30000 + 2 =
        // 0x35002.
        v = ((libraryId >> 14) & 0x3FF00u) + 0x30000u + ((libraryId >> 16) & 0x3Fu);
        b = libraryId & 0xFFFFu;
    }
    if (version) *version = v;
    if (buildNum) *buildNum = b;
}

RwBool RwChunkVersionAccepted(RwUInt32 version) {
    return version >= rwLIBRARYBASEVERSION && version <= rwLIBRARYCURRENTVERSION;
}

RwBool RwStreamReadChunkHeaderInfo(RwStream* stream, RwUInt32* type, RwUInt32* length, RwUInt32* version,
                                   RwUInt32* buildNum) {
    RwUInt8 bytes[rwCHUNKHEADERSIZE];
    if (RwStreamRead(stream, bytes, rwCHUNKHEADERSIZE) != rwCHUNKHEADERSIZE) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return FALSE;
    }
    if (type) *type = ReadU32(bytes);
    if (length) *length = ReadU32(bytes + 4);
    RwChunkLibraryIdUnpack(ReadU32(bytes + 8), version, buildNum);
    return TRUE;
}

RwStream* RwStreamWriteChunkHeader(RwStream* stream, RwUInt32 type, RwUInt32 length, RwUInt32 version,
                                   RwUInt16 buildNum) {
    RwUInt8 bytes[rwCHUNKHEADERSIZE];
    WriteU32(bytes, type);
    WriteU32(bytes + 4, length);
    WriteU32(bytes + 8, RwChunkLibraryIdPack(version, buildNum));
    return RwStreamWrite(stream, bytes, rwCHUNKHEADERSIZE);
}

RwStream* RwStreamWriteChunkHeaderCurrent(RwStream* stream, RwUInt32 type, RwUInt32 length) {
    return RwStreamWriteChunkHeader(stream, type, length, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD);
}

RwBool RwStreamFindChunk(RwStream* stream, RwUInt32 type, RwUInt32* lengthOut, RwUInt32* versionOut) {
    for (;;) {
        RwUInt32 readType = 0, length = 0, version = 0;
        // At the end of the stream this read fails, so a search that finds nothing also raises
        // rwERRORREAD.
        if (!RwStreamReadChunkHeaderInfo(stream, &readType, &length, &version, nullptr)) return FALSE;
        if (readType == type) {
            // The version is checked for the wanted chunk only; skipped chunks may carry any
            // stamp.
            if (!RwChunkVersionAccepted(version)) {
                RwErrorRaise(rwERROROWNERENGINE, rwERRORBADVERSION);
                return FALSE;
            }
            if (lengthOut) *lengthOut = length;
            if (versionOut) *versionOut = version;
            return TRUE;
        }
        if (RwStreamSkip(stream, length) == nullptr) return FALSE;
    }
}

// Stream helpers shared by the readers and writers of geometries, materials, meshes,
// atomics, clumps and lights.
#pragma once

#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_world_error.h"

// Bytes a read could still deliver: what is left of a memory stream, unbounded for the
// others. Readers check counts against it before allocating for them, so that a corrupt
// count fails at once instead of asking for gigabytes.
inline RwUInt64 rwWorldStreamBytesLeft(const RwStream* stream) {
    if (stream->type == rwSTREAMMEMORY && stream->accessType == rwSTREAMREAD) {
        const RwStreamMemoryState& m = stream->Type.memory;
        return m.nSize > m.position ? m.nSize - m.position : 0;
    }
    return ~(RwUInt64)0;
}

// Finds a chunk of the given type and checks its version; raises the read error when it is
// missing, longer than the stream holds, and the version error when its version lies outside
// the accepted window.
inline RwBool rwWorldFindChunk(RwStream* stream, RwUInt32 type, RwUInt32* length) {
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, type, length, &version)) {
        rwWorldRaise(rwERRORREAD);
        return FALSE;
    }
    if (!RwChunkVersionAccepted(version)) {
        rwWorldRaise(rwERRORBADVERSION);
        return FALSE;
    }
    // A chunk longer than what is left of the stream can never be read whole.
    if (*length > rwWorldStreamBytesLeft(stream)) {
        rwWorldRaise(rwERRORREAD);
        return FALSE;
    }
    return TRUE;
}

// Reads a struct of stated length into a zeroed record of recordSize bytes: a shorter
// struct leaves the trailing fields 0, a longer one has its tail skipped.
inline RwBool rwWorldReadStruct(RwStream* stream, RwUInt32 length, void* record, RwUInt32 recordSize) {
    std::memset(record, 0, recordSize);
    const RwUInt32 wanted = length < recordSize ? length : recordSize;
    if (RwStreamRead(stream, record, wanted) != wanted ||
        (length > wanted && RwStreamSkip(stream, length - wanted) == nullptr)) {
        rwWorldRaise(rwERRORREAD);
        return FALSE;
    }
    return TRUE;
}

// Finds the struct chunk and reads it as rwWorldReadStruct does.
inline RwBool rwWorldReadStructChunk(RwStream* stream, void* record, RwUInt32 recordSize) {
    RwUInt32 length = 0;
    return rwWorldFindChunk(stream, rwCHUNKSTRUCT, &length) && rwWorldReadStruct(stream, length, record, recordSize);
}

inline RwBool rwWorldWriteHeader(RwStream* stream, RwUInt32 type, RwUInt32 length) {
    return RwStreamWriteChunkHeader(stream, type, length, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) != nullptr;
}

inline RwBool rwWorldRead(RwStream* stream, void* buffer, RwUInt32 length) {
    if (RwStreamRead(stream, buffer, length) != length) {
        rwWorldRaise(rwERRORREAD);
        return FALSE;
    }
    return TRUE;
}

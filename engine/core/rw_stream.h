// Engine streams over a caller's open file, a named file, a memory buffer or
// caller-supplied callbacks, with typed array reads and writes and the string chunk.
#pragma once

#include "engine/core/rw_types.h"

struct RwFile;

enum RwStreamType : RwInt32 {
    rwNASTREAM = 0,
    rwSTREAMFILE = 1,      // an RwFile that the caller opened
    rwSTREAMFILENAME = 2,  // a path opened and closed by the stream
    rwSTREAMMEMORY = 3,
    rwSTREAMCUSTOM = 4,
};

enum RwStreamAccessType : RwInt32 {
    rwNASTREAMACCESS = 0,
    rwSTREAMREAD = 1,
    rwSTREAMWRITE = 2,
    rwSTREAMAPPEND = 3,
};

// Memory given to RwStreamOpen, and handed back by RwStreamClose for write and
// append streams (the buffer then belongs to the caller; free it with RwFree).
struct RwStreamMemory {
    RwUInt8* memBlock;
    RwUInt32 length;
};

typedef RwBool (*rwCustomStreamFnClose)(void* data);
typedef RwUInt32 (*rwCustomStreamFnRead)(void* data, void* buffer, RwUInt32 length);
typedef RwBool (*rwCustomStreamFnWrite)(void* data, const void* buffer, RwUInt32 length);
typedef RwBool (*rwCustomStreamFnSkip)(void* data, RwUInt32 offset);

struct RwStreamCustom {
    rwCustomStreamFnClose sfnclose;
    rwCustomStreamFnRead sfnread;
    rwCustomStreamFnWrite sfnwrite;
    rwCustomStreamFnSkip sfnskip;
    void* data;
};

struct RwStreamMemoryState {
    RwUInt32 position;
    RwUInt32 nSize;  // capacity (length of valid data for reading)
    RwUInt8* memBlock;
};

union RwStreamUnion {
    RwStreamMemoryState memory;
    RwFile* file;
    RwStreamCustom custom;
};

struct RwStream {
    RwStreamType type;
    RwStreamAccessType accessType;
    RwInt32 position;  // reserved
    RwStreamUnion Type;
    RwBool rwOwned;  // closing frees the record
};

RwStream* RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void* data);
RwBool RwStreamClose(RwStream* stream, void* data);
RwUInt32 RwStreamRead(RwStream* stream, void* buffer, RwUInt32 length);
RwStream* RwStreamWrite(RwStream* stream, const void* buffer, RwUInt32 length);
RwStream* RwStreamSkip(RwStream* stream, RwUInt32 offset);

// Bytes a read could still deliver: what is left of a memory stream or of a file stream's
// file; unbounded for custom streams. Readers check counts against it before allocating
// for them, so that a corrupt count fails at once instead of asking for gigabytes.
RwUInt64 RwStreamBytesLeft(const RwStream* stream);

// Arrays of 32-bit values (integers or reals), little-endian in the stream.
RwStream* RwStreamReadInt32(RwStream* stream, void* buffer, RwUInt32 numBytes);
RwStream* RwStreamWriteInt32(RwStream* stream, const void* buffer, RwUInt32 numBytes);
RwStream* RwStreamReadReal(RwStream* stream, RwReal* buffer, RwUInt32 numBytes);
RwStream* RwStreamWriteReal(RwStream* stream, const RwReal* buffer, RwUInt32 numBytes);
RwStream* RwStreamReadInt16(RwStream* stream, void* buffer, RwUInt32 numBytes);
RwStream* RwStreamWriteInt16(RwStream* stream, const void* buffer, RwUInt32 numBytes);

// String chunks (type 2, or 0x13 with 16-bit characters on reading).
RwUInt32 RwStringStreamGetSize(const RwChar* string);
const RwChar* RwStringStreamWrite(const RwChar* string, RwStream* stream);
// Reads a string chunk into buffer, or into a new block (RwFree) when buffer is null.
// A caller's buffer must hold rwSTRINGSTREAMBUFFERSIZE bytes: longer strings are
// cut to fit it and terminated.
#define rwSTRINGSTREAMBUFFERSIZE 128
RwChar* RwStringStreamRead(RwChar* buffer, RwStream* stream);
// As RwStringStreamRead, never writing more than bufferSize bytes (the string is
// cut and terminated when the chunk is longer).
RwChar* RwStringStreamReadBounded(RwChar* buffer, RwUInt32 bufferSize, RwStream* stream);

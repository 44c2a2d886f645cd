// Files opened by path through the file-system manager: the file system is chosen
// by the device name before a ':' in the path, or is the default one.
#pragma once

#include "engine/core/rw_types.h"

struct RwFileSystem;

// Handle states.
enum RwFileState : RwInt32 {
    rwFILESTATEFREE = 1,
    rwFILESTATEREADY = 2,
    rwFILESTATEBUSY = 3,
    rwFILESTATEFAILED = 4,
    rwFILESTATETAKEN = 5,
};

// Open flags, derived from the mode text by RwFopen.
#define rwFILEOPENREAD 1u
#define rwFILEOPENWRITE 2u
#define rwFILEOPENCREATE 4u
#define rwFILEOPENAPPEND 8u

// One handle of a file system.
struct RwFile {
    RwUInt64 size;
    RwUInt64 position;
    RwInt32 state;  // RwFileState
    RwFileSystem* fileSystem;
    void* osHandle;
};

// The open flags for a mode text ("rb", "wb", "ab", "r+", ...).
RwUInt32 RwFileModeToFlags(const RwChar* mode);

RwFile* RwFopen(const RwChar* path, const RwChar* mode);
RwInt32 RwFclose(RwFile* file);
size_t RwFread(void* buffer, size_t size, size_t count, RwFile* file);
size_t RwFwrite(const void* buffer, size_t size, size_t count, RwFile* file);
// origin 0 start, 1 current, 2 end; 0 on success, -1 for another origin.
RwInt32 RwFseek(RwFile* file, RwInt32 offset, RwInt32 origin);
RwChar* RwFgets(RwChar* buffer, RwInt32 size, RwFile* file);
RwBool RwFeof(RwFile* file);
RwBool RwFexist(const RwChar* path);
// The current position, or -1 (as a signed value) when unknown.
RwInt64 RwFtell(RwFile* file);

// Links between the file-system manager and the RwFopen family.
#pragma once

#include "engine/core/rw_file_system.h"

// The manager's lock around taking and giving back file handles.
void rwFileSystemManagerLock(void);
void rwFileSystemManagerUnlock(void);
void rwFileSystemManagerSetLastError(RwUInt32 error);

// Builds the operating-system path of path on a Win File System: the root path,
// then the part after the path's first ':' with each '/' or '\' written as '\'. False when
// the result exceeds 255 characters (or outSize - 1).
RwBool rwWinFileSystemBuildPath(const RwFileSystem* fs, const RwChar* path, RwChar* out, size_t outSize);

// The error stored when no file handle was free.
#define rwFSERRORNOHANDLE 8u

// Links between the file-system manager and the RwFopen family.
#pragma once

#include "engine/core/rw_file_system.h"

// The manager's lock around taking and giving back file handles.
void rwFileSystemManagerLock(void);
void rwFileSystemManagerUnlock(void);
void rwFileSystemManagerSetLastError(RwUInt32 error);
RwBool rwFileSystemManagerIsOpen(void);

// The error stored when no file handle was free.
#define rwFSERRORNOHANDLE 8u

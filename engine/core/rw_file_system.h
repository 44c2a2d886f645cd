// The file-system manager ("RW File System") that maps path names to mounted file
// systems, and the Win32 file system ("Win File System").
#pragma once

#include "engine/core/rw_file.h"
#include "engine/core/rw_types.h"

// Seek origins of the file-system functions.
#define rwFSSEEKSTART 1
#define rwFSSEEKCURRENT 2
#define rwFSSEEKEND 3

struct RwFileSystemFunctions {
    RwFile* (*getHandle)(RwFileSystem* fs, RwUInt32 index);
    void (*destroy)(RwFileSystem* fs);
    void* reserved;
    void (*registerHook)(RwFileSystem* fs);
    void (*unregisterHook)(RwFileSystem* fs);
    // Returns 1 on success; 3 when the file cannot be opened, 5 when the path is too long.
    RwInt32 (*open)(RwFileSystem* fs, RwFile* file, const RwChar* path, RwUInt32 flags);
    void (*close)(RwFile* file);
    RwUInt32 (*read)(RwFile* file, void* buffer, RwUInt32 n);
    RwUInt32 (*write)(RwFile* file, const void* buffer, RwUInt32 n);
    RwInt64 (*seek)(RwFile* file, RwInt64 offset, RwInt32 origin);
    RwInt32 (*wait)(RwFile* file, RwBool block);
    void (*release)(RwFile* file);
    RwBool (*isEOF)(RwFile* file);
    RwInt32 (*status)(RwFile* file);
    RwBool (*exists)(RwFileSystem* fs, const RwChar* path);
};

#define rwFILESYSTEMNAMELENGTH 8  // 7 characters and the terminating zero

struct RwFileSystem {
    RwFileSystem* next;
    RwUInt32 numHandles;
    RwUInt32 kind;     // 2
    RwChar* rootPath;  // owned copy
    RwUInt32 flags;    // 0
    RwFileSystemFunctions fn;
    RwChar deviceName[rwFILESYSTEMNAMELENGTH];
    RwFile* handles;
};

RwBool RwFileSystemManagerOpen(RwInt32 maxFileSystems);
void RwFileSystemManagerClose(void);
RwBool RwFileSystemManagerRegister(RwFileSystem* fs);
void RwFileSystemManagerSetDefault(RwFileSystem* fs);
RwFileSystem* RwFileSystemManagerGetDefault(void);
RwInt32 RwFileSystemManagerGetNumFileSystems(void);
// The operating system's last error after the last file operation (8 when no handle was free).
RwUInt32 RwFileSystemManagerGetLastError(void);
// The registered file system whose device name matches (ignoring case), or null.
RwFileSystem* RwFileSystemManagerFind(const RwChar* deviceName);
// The file system that serves path (device prefix or the default), or null.
RwFileSystem* RwFileSystemManagerGetForPath(const RwChar* path);

// Creates (without registering) a file system on the Win32 file calls with `handles`
// file handles, rooted at rootPath (ending with '\'), named deviceName.
RwFileSystem* RwWinFileSystemCreate(RwInt32 handles, const RwChar* rootPath, const RwChar* deviceName);

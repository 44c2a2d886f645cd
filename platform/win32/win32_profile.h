// A scoped batch of profile-string writes to one file.
#pragma once

#include "platform/win32/win32.h"

// While a batch is open, WritePrivateProfileStringA calls on its file (however the name
// is spelled) change pending lines in memory and GetPrivateProfileStringA reads them; the
// file is replaced atomically once, at Commit or when the batch closes, instead of once
// per key. Writes to other files are not affected. A file that cannot be read when the
// batch opens is not batched: its writes go to the file one by one and fail as before.
// Batches belong to the thread that opened them and close in reverse order.
class Win32ProfileBatch {
public:
    explicit Win32ProfileBatch(const char* fileName);
    ~Win32ProfileBatch();
    Win32ProfileBatch(const Win32ProfileBatch&) = delete;
    Win32ProfileBatch& operator=(const Win32ProfileBatch&) = delete;

    // Writes the pending lines (nothing when no write changed them). TRUE when nothing
    // was pending or the file was replaced; FALSE with the last error set otherwise (the
    // previous file stays whole).
    BOOL Commit();

    struct State;

private:
    State* state_;
};

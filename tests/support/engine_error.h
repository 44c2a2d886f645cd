#pragma once
// The engine's last error, taken so that the next check starts from a clear error state.

#include "engine/core/rw_error.h"

inline RwError TakeError() {
    RwError err = {0, 0};
    RwErrorGet(&err);
    return err;
}

// The code of the engine's last error (rwERRORNONE when there was none), taken likewise.
inline RwInt32 TakeErrorCode() { return TakeError().errorCode; }

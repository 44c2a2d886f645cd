#include "engine/core/rw_error.h"

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"

namespace {

// Offset of the pending error inside RwGlobals; -1 until the error module opens.
RwInt32 g_errorModuleOffset = -1;
RwInt32 g_errorModuleOpenCount = 0;

// The pending record, or null while it has no storage (module not open, or the
// engine closed and its block given back): errors are then dropped.
RwError* PendingError() {
    return static_cast<RwError*>(rwEngineOpenModuleGlobals(g_errorModuleOffset, g_errorModuleOpenCount));
}

void* ErrorModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_errorModuleOffset = offset;
    RwError* err = reinterpret_cast<RwError*>(static_cast<RwUInt8*>(instance) + offset);
    err->pluginID = 0;
    err->errorCode = rwERRORNONE;
    ++g_errorModuleOpenCount;
    return instance;
}

void* ErrorModuleClose(void* instance, RwInt32, RwInt32) {
    if (g_errorModuleOpenCount > 0) --g_errorModuleOpenCount;
    return instance;
}

}  // namespace

const RwEngineModule rwErrorModule = {rwID_ERRORMODULE, sizeof(RwError), ErrorModuleOpen, ErrorModuleClose};

RwError* RwErrorSet(RwError* err) {
    RwError* pending = PendingError();
    if (pending == nullptr || err == nullptr) return err;
    // Keep the first error only; later ones are dropped so the caller sees the cause.
    if (pending->pluginID != 0 || pending->errorCode != rwERRORNONE) return err;
    pending->pluginID = (err->errorCode & rwERRORNONE) ? 0 : err->pluginID;
    pending->errorCode = err->errorCode;
    return err;
}

RwError* RwErrorGet(RwError* out) {
    RwError* pending = PendingError();
    if (pending == nullptr) {
        out->pluginID = 0;
        out->errorCode = rwERRORNONE;
        return out;
    }
    *out = *pending;
    pending->pluginID = 0;
    pending->errorCode = rwERRORNONE;
    return out;
}

RwBool RwErrorPending(void) {
    const RwError* pending = PendingError();
    return pending != nullptr && (pending->pluginID != 0 || pending->errorCode != rwERRORNONE);
}

RwInt32 RwErrorMakeCode(RwInt32 code, ...) { return code; }

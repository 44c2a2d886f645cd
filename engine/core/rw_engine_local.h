// Engine-internal links between the core's modules.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"

// Pool module (opened by RwEngineInit, closed by RwEngineTerm).
RwBool rwFreeListModuleOpen(const RwMemoryFunctions* memFuncs);
void rwFreeListModuleClose(void);
void rwFreeListSetPreallocate(RwBool on);

// Plugin module: the pool of registry entries.
RwBool rwPluginRegistryModuleOpen(void);
void rwPluginRegistryModuleClose(void);

// True while pool allocation is bypassed (RwEngineInit flag rwENGINEINITNOFREELISTS).
extern RwBool rwEngineFreeListsBypassed;

// True while the current state block holds module globals (the engine is open).
RwBool rwEngineHasModuleGlobals(void);

// The globals of a module at offset while it is open: null before it has opened
// (offset < 0 or no open counted) and once the engine's block is given back.
inline void* rwEngineOpenModuleGlobals(RwInt32 offset, RwInt32 openCount) {
    if (offset < 0 || openCount <= 0 || !rwEngineHasModuleGlobals()) return nullptr;
    return rwEngineGetModuleGlobals(offset);
}

// The C library's allocation functions with the hint dropped.
extern const RwMemoryFunctions rwDefaultMemoryFunctions;

// The core's own modules.
extern const RwEngineModule rwErrorModule;      // 0x40F
extern const RwEngineModule rwStreamModule;     // 0x404
extern const RwEngineModule rwPoolModule412;    // 0x412
extern const RwEngineModule rwResourcesModule;  // 0x40B

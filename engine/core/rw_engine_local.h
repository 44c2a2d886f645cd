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

// The core's own module records, each defined by its module's source.
extern const RwEngineModule rwErrorModule;      // rwID_ERRORMODULE
extern const RwEngineModule rwVectorModule;     // rwID_VECTORMODULE
extern const RwEngineModule rwMatrixModule;     // rwID_MATRIXMODULE
extern const RwEngineModule rwFrameModule;      // rwID_FRAMEMODULE
extern const RwEngineModule rwStreamModule;     // rwID_STREAMMODULE
extern const RwEngineModule rwCameraModule;     // rwID_CAMERAMODULE
extern const RwEngineModule rwImageModule;      // rwID_IMAGEMODULE
extern const RwEngineModule rwRasterModule;     // rwID_RASTERMODULE
extern const RwEngineModule rwPipelineModule;   // rwID_PIPELINEMODULE
extern const RwEngineModule rwPoolModule412;    // rwID_POOLMODULE412
extern const RwEngineModule rwResourcesModule;  // rwID_RESOURCESMODULE

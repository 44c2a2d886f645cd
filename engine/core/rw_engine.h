// The engine instance: the state block RwGlobals reached through RwEngineInstance,
// the lifecycle (init, open, start, close, term), device queries and the engine
// modules that keep their globals inside the block.
#pragma once

#include "engine/core/rw_device.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_string.h"
#include "engine/core/rw_types.h"

#define rwLIBRARYCURRENTVERSION 0x37002
#define rwLIBRARYBASEVERSION 0x35000
#define rwLIBRARYBUILD 0x16

// Engine status (RwGlobals::engineStatus).
enum RwEngineStatus : RwInt32 {
    rwENGINESTATUSIDLE = 0,
    rwENGINESTATUSINITED = 1,
    rwENGINESTATUSOPENED = 2,
    rwENGINESTATUSSTARTED = 3,
};

// RwEngineInit flags.
#define rwENGINEINITNOFREELISTS 1u

typedef void* (*RwMemoryAllocFn)(RwFreeList* freelist, RwUInt32 hint);
typedef RwFreeList* (*RwMemoryFreeFn)(RwFreeList* freelist, void* entry);

// The fixed part of the engine's state block. Module globals follow it at the
// offsets their registration returned.
struct RwGlobals {
    RwCamera* curCamera;   // between RwCameraBeginUpdate and RwCameraEndUpdate
    RwWorld* curWorld;     // set by the world code
    RwUInt16 renderFrame;  // render-frame counter
    RwUInt16 lightFrame;   // light-frame counter
    RwUInt32 reserved0;
    RwDevice dOpenDevice;  // copy of the driver's device record
    RwStandardFunc stdFunc[rwSTANDARDNUMOFSTANDARD];
    RwLinkList dirtyFrameList;  // frame hierarchies waiting for synchronisation
    RwStringFunctions stringFuncs;
    RwMemoryFunctions memoryFuncs;
    RwMemoryAllocFn memoryAlloc;  // pool alloc
    RwMemoryFreeFn memoryFree;    // pool free
    RwUInt32 reserved1;
    RwInt32 engineStatus;       // RwEngineStatus
    RwUInt32 resArenaInitSize;  // bytes, given to RwEngineInit
};

extern RwGlobals* RwEngineInstance;

// The module's globals inside the current block.
inline void* rwEngineGetModuleGlobals(RwInt32 offset) { return reinterpret_cast<RwUInt8*>(RwEngineInstance) + offset; }

// Lifecycle.
RwBool RwEngineInit(const RwMemoryFunctions* memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize);
RwBool RwEngineOpen(void* displayParams);
RwBool RwEngineStart(void);
RwBool RwEngineClose(void);
RwBool RwEngineTerm(void);
RwInt32 RwEngineGetOpenCount(void);
RwInt32 RwEngineGetVersion(void);

// Engine-global extensions on the engine registry (before RwEngineOpen only).
RwInt32 RwEngineRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor initCB,
                               RwPluginObjectDestructor termCB);
RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID);

// Device queries.
RwInt32 RwEngineDeviceSystem(RwDevice* device, RwInt32 request, void* out, void* in, RwInt32 n);
RwInt32 RwEngineGetNumSubSystems(void);
RwSubSystemInfo* RwEngineGetSubSystemInfo(RwSubSystemInfo* subSystemInfo, RwInt32 subSystemIndex);
RwBool RwEngineSetSubSystem(RwInt32 subSystemIndex);
RwInt32 RwEngineGetNumVideoModes(void);
RwVideoMode* RwEngineGetVideoModeInfo(RwVideoMode* modeInfo, RwInt32 modeIndex);
RwBool RwEngineSetVideoMode(RwInt32 modeIndex);
RwInt32 RwEngineGetTextureMemorySize(void);
RwInt32 RwEngineGetMaxTextureSize(void);
RwBool RwEngineSetFocus(RwBool enable);

// The device driver as the engine finds it: its device record (asked by
// RwEngineOpen) and its plugin attachment (run last by RwEngineInit; null when the
// driver has none). The program installs its driver before RwEngineInit: the
// Direct3D 9 driver's set-up call installs {RwD3D9GetDevice,
// RwD3D9DeviceAttachPlugins} and adds the driver's modules (RwEngineRegisterModule);
// a test installs a stand-in device the same way.
struct RwEngineDriver {
    RwDevice* (*getDevice)(void);
    RwBool (*attachPlugins)(void);
};
// Installs driver (copied); null removes it, after which RwEngineOpen fails.
void RwEngineSetDriver(const RwEngineDriver* driver);

// Ids of the engine's modules on the engine registry, in the order RwEngineInit
// registers them.
enum : RwUInt32 {
    rwID_ERRORMODULE = 0x40F,
    rwID_VECTORMODULE = 0x401,
    rwID_IM2DMODULE = 0x40D,
    rwID_MATRIXMODULE = 0x402,
    rwID_FRAMEMODULE = 0x403,
    rwID_STREAMMODULE = 0x404,
    rwID_CAMERAMODULE = 0x405,
    rwID_IMAGEMODULE = 0x406,
    rwID_RASTERMODULE = 0x407,
    rwID_TEXTUREMODULE = 0x408,
    rwID_PIPELINEMODULE = 0x409,
    rwID_POOLMODULE412 = 0x412,
    rwID_IM3DMODULE = 0x40A,
    rwID_RESOURCESMODULE = 0x40B,
};

// An engine module: globalsSize bytes inside RwGlobals, opened (constructor) in
// registration order by RwEngineStart; open receives (instance, offset, size) and
// keeps offset in a global of its own.
struct RwEngineModule {
    RwUInt32 id;
    RwInt32 globalsSize;
    RwPluginObjectConstructor open;
    RwPluginObjectDestructor close;
};

// The module table. RwEngineInit registers one table of modules, in the order of
// the ids above, then the further modules in the order they were added. The core
// fills the slots of its own modules (error, vector, matrix, frame, stream, camera,
// image, raster, pipeline, 0x412 and the resource arena); the slots of the
// immediate-mode 2D and 3D and texture modules stay empty, and are passed over, until the
// library that holds the module adds it. Nothing depends on which object files the
// linker pulled in.
//
// How a later library adds its module: it defines the record in its own source,
//     const RwEngineModule rwTextureModule = {rwID_TEXTUREMODULE, sizeof(TextureGlobals),
//                                             TextureOpen, TextureClose};
// and its set-up call, which the program makes before RwEngineInit (the driver's
// beside RwEngineSetDriver), calls RwEngineRegisterModule(&rwTextureModule). A module
// whose id has a slot above takes that slot, so it opens in the engine's order
// whenever it was added. A module with any other id (the world's) is a further
// module: added before RwEngineInit it is kept and registered by every RwEngineInit
// after the table; added between RwEngineInit and RwEngineOpen it is registered at
// once, after every module registered so far, for this initialisation only.
// Modules added before RwEngineInit stay in the table until RwEngineUnregisterModule.
//
// Adding the same record again succeeds and changes nothing. Refused (FALSE, error
// rwERRORPLUGINREFUSED): a slot of the core or one that holds another record, a
// further id that is taken, a slot id once the engine is initialised, any module
// once it is open, and more than rwENGINEMAXFURTHERMODULES further modules; a null
// record fails with rwERRORNULLARG.
#define rwENGINEMAXFURTHERMODULES 16
RwBool RwEngineRegisterModule(const RwEngineModule* module);
// Takes a module added before RwEngineInit out of the table again; only while the
// engine is not initialised. FALSE for the core's own modules and ids not added.
RwBool RwEngineUnregisterModule(RwUInt32 id);

// The engine registry (the state block's own plugin registry).
extern RwPluginRegistry engineTKList;

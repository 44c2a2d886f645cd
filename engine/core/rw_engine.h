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
// RwEngineOpen) and its plugin attachment (run last by RwEngineInit). The
// Direct3D 9 driver supplies both (RwD3D9GetDevice, RwD3D9DeviceAttachPlugins);
// a program or test may install another driver before RwEngineInit.
struct RwEngineDriver {
    RwDevice* (*getDevice)(void);
    RwBool (*attachPlugins)(void);
};
// Installs driver (copied); null goes back to the linked Direct3D 9 driver.
void RwEngineSetDriver(const RwEngineDriver* driver);

// An engine module: globalsSize bytes inside RwGlobals, opened (constructor) in
// registration order by RwEngineStart; open receives (instance, offset, size) and
// keeps offset in a global of its own. RwEngineInit registers the modules linked
// into the program in this fixed order: error 0x40F, vector 0x401, immediate 2D
// 0x40D, matrix 0x402, frame 0x403, stream 0x404, camera 0x405, image 0x406,
// raster 0x407, texture 0x408, pipeline 0x409, 0x412, immediate 3D 0x40A,
// resource arena 0x40B.
struct RwEngineModule {
    RwUInt32 id;
    RwInt32 globalsSize;
    RwPluginObjectConstructor open;
    RwPluginObjectDestructor close;
};

// Module records, each defined by its module's own source file (which includes
// this header): `const RwEngineModule rwFrameModule = {0x403, sizeof(Globals),
// Open, Close};`. Modules that are not linked into a program are not registered.
extern const RwEngineModule rwVectorModule __attribute__((weak));    // 0x401
extern const RwEngineModule rwIm2DModule __attribute__((weak));      // 0x40D
extern const RwEngineModule rwMatrixModule __attribute__((weak));    // 0x402
extern const RwEngineModule rwFrameModule __attribute__((weak));     // 0x403
extern const RwEngineModule rwCameraModule __attribute__((weak));    // 0x405
extern const RwEngineModule rwImageModule __attribute__((weak));     // 0x406
extern const RwEngineModule rwRasterModule __attribute__((weak));    // 0x407
extern const RwEngineModule rwTextureModule __attribute__((weak));   // 0x408
extern const RwEngineModule rwPipelineModule __attribute__((weak));  // 0x409
extern const RwEngineModule rwIm3DModule __attribute__((weak));      // 0x40A

// The engine registry (the state block's own plugin registry).
extern RwPluginRegistry engineTKList;

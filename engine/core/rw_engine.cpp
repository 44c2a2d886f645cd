/*
 * Runs the engine through the states idle, inited, opened and started, and routes device requests
 * to the driver. RwEngineInstance points at a static block until RwEngineOpen replaces it with a
 * heap block sized for the fixed part plus all registered module data; RwEngineClose copies the
 * fixed part back and frees that block. Modules are collected in a table while idle, registered by
 * RwEngineInit, opened by RwEngineStart and closed by RwEngineClose. The lifecycle calls check
 * engineStatus first, so they work only in the order init, open, start, close, term.
 */
#include "engine/core/rw_engine.h"

#include <cstring>

#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_image.h"

namespace {

// Fills stdFunc until a device supplies its own entries, so a call through the table reaches a
// real function and gets FALSE instead of jumping through null.
RwBool NullStandard(void*, void*, RwInt32) { return FALSE; }

// Bypass pair: each entry is a separate heap allocation of the list's entry size, and the list
// itself keeps no record of it. An entry from BypassAlloc must therefore go back through
// BypassFree.
void* BypassAlloc(RwFreeList* freelist, RwUInt32 hint) { return RwMalloc(freelist->entrySize, hint); }
RwFreeList* BypassFree(RwFreeList* freelist, void* entry) {
    RwFree(entry);
    return freelist;
}

// The block that holds the fixed part while the engine is not open.
RwGlobals MakeStaticGlobals() {
    RwGlobals g;
    // Zeroing also leaves dOpenDevice.fpSystem null, which RwEngineDeviceSystem tests for, so
    // device queries made before the first open get default answers or a failure.
    std::memset(&g, 0, sizeof(g));
    for (RwStandardFunc& f : g.stdFunc)
        f = NullStandard;
    RwStringFunctionsSetDefault(&g.stringFuncs);
    g.memoryFuncs = rwDefaultMemoryFunctions;
    g.memoryAlloc = RwFreeListAlloc;
    g.memoryFree = RwFreeListFree;
    g.engineStatus = rwENGINESTATUSIDLE;
    return g;
}

RwGlobals g_staticGlobals = MakeStaticGlobals();
RwInt32 g_openCount = 0;
RwEngineDriver g_driver = {nullptr, nullptr};

RwDevice* DriverGetDevice() { return g_driver.getDevice ? g_driver.getDevice() : nullptr; }

// A driver without extensions (or no driver yet) has nothing to attach.
RwBool DriverAttachPlugins() { return g_driver.attachPlugins ? g_driver.attachPlugins() : TRUE; }

// Gives the allocated block back and makes the static block current again.
void RestoreStaticGlobals() {
    // Serves both a failed open and a close. The whole fixed part is copied back, status included,
    // so after a failed open the static block still says inited and RwEngineOpen can be tried
    // again.
    RwGlobals* block = RwEngineInstance;
    if (block == &g_staticGlobals) return;
    std::memcpy(&g_staticGlobals, block, sizeof(RwGlobals));
    // Switch the pointer before the free, so that it does not name released memory. The list head
    // is rebuilt because the copied one still refers to the old block.
    RwEngineInstance = &g_staticGlobals;
    rwLinkListInitialize(&g_staticGlobals.dirtyFrameList);
    RwFree(block);
}

// One place in the engine's module order: the core's own record, or the record a
// later library added (null while the slot is empty).
struct ModuleSlot {
    RwUInt32 id;
    // At most one of core and added is set: RwEngineRegisterModule refuses a record for a slot
    // that is already filled.
    const RwEngineModule* core;
    const RwEngineModule* added;
};

// The row order is the registration order and so the order in which modules open; the ids are not
// sorted and play no part in it. Moving a row changes which modules are already open when another
// one opens.
ModuleSlot g_moduleTable[] = {
    {rwID_ERRORMODULE, &rwErrorModule, nullptr},
    {rwID_VECTORMODULE, &rwVectorModule, nullptr},
    {rwID_IM2DMODULE, nullptr, nullptr},
    {rwID_MATRIXMODULE, &rwMatrixModule, nullptr},
    {rwID_FRAMEMODULE, &rwFrameModule, nullptr},
    {rwID_STREAMMODULE, &rwStreamModule, nullptr},
    {rwID_CAMERAMODULE, &rwCameraModule, nullptr},
    {rwID_IMAGEMODULE, &rwImageModule, nullptr},
    {rwID_RASTERMODULE, &rwRasterModule, nullptr},
    {rwID_TEXTUREMODULE, nullptr, nullptr},
    {rwID_PIPELINEMODULE, &rwPipelineModule, nullptr},
    {rwID_POOLMODULE412, &rwPoolModule412, nullptr},
    {rwID_IM3DMODULE, nullptr, nullptr},
    {rwID_RESOURCESMODULE, &rwResourcesModule, nullptr},
};

// Modules with ids outside the table, in the order they were added.
const RwEngineModule* g_furtherModules[rwENGINEMAXFURTHERMODULES];
// Entries 0 to g_numFurtherModules - 1 are in use, without gaps.
RwInt32 g_numFurtherModules = 0;

ModuleSlot* FindSlot(RwUInt32 id) {
    for (ModuleSlot& slot : g_moduleTable)
        if (slot.id == id) return &slot;
    return nullptr;
}

RwInt32 FindFurtherModule(RwUInt32 id) {
    for (RwInt32 i = 0; i < g_numFurtherModules; ++i)
        if (g_furtherModules[i]->id == id) return i;
    return -1;
}

// The registry answers with the module's offset in the state block; a negative value means it
// refused.
bool RegisterModule(const RwEngineModule* module) {
    return RwEngineRegisterPlugin(module->globalsSize, module->id, module->open, module->close) >= 0;
}

// Registers the table's modules in order, then the further ones.
bool RegisterModules() {
    for (const ModuleSlot& slot : g_moduleTable) {
        const RwEngineModule* module = slot.core ? slot.core : slot.added;
        if (module != nullptr && !RegisterModule(module)) return false;
    }
    for (RwInt32 i = 0; i < g_numFurtherModules; ++i)
        if (!RegisterModule(g_furtherModules[i])) return false;
    return true;
}

RwBool RefuseModule() {
    RwErrorRaise(rwERROROWNERENGINE, rwERRORPLUGINREFUSED);
    return FALSE;
}

// A number the open device reports for the request; -1 when the device refuses it.
RwInt32 AskOpenDevice(RwInt32 request) {
    // Stays 0 if the device accepts the request without writing a number, which keeps that case
    // apart from the -1 of a refusal.
    RwInt32 value = 0;
    if (!RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, request, &value, nullptr, 0)) return -1;
    return value;
}

}  // namespace

// Valid before RwEngineInit, so the status checks can read through it at any stage.
RwGlobals* RwEngineInstance = &g_staticGlobals;
// The registry starts at the size of the fixed part, so module data is placed behind RwGlobals and
// sizeOfStruct grows with each registration.
RwPluginRegistry engineTKList = rwPLUGINREGISTRYINIT(sizeof(RwGlobals));
RwBool rwEngineFreeListsBypassed = FALSE;

RwBool rwEngineHasModuleGlobals(void) { return RwEngineInstance != &g_staticGlobals; }

// The two pointers are used at different times: attachPlugins by RwEngineInit and getDevice by
// each RwEngineOpen.
void RwEngineSetDriver(const RwEngineDriver* driver) {
    if (driver)
        g_driver = *driver;
    else
        g_driver = RwEngineDriver{nullptr, nullptr};
}

RwBool RwEngineInit(const RwMemoryFunctions* memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize) {
    // A second init while the engine lives would lose it: refuse before touching anything.
    if (RwEngineInstance->engineStatus != rwENGINESTATUSIDLE) return FALSE;
    RwEngineInstance = &g_staticGlobals;

    const bool bypass = (initFlags & rwENGINEINITNOFREELISTS) != 0;
    rwEngineFreeListsBypassed = bypass ? TRUE : FALSE;
    // Allocation and free are switched together, since a pool entry must not reach RwFree, nor a
    // heap entry the pool.
    g_staticGlobals.memoryAlloc = bypass ? BypassAlloc : RwFreeListAlloc;
    g_staticGlobals.memoryFree = bypass ? BypassFree : RwFreeListFree;
    rwFreeListSetPreallocate(bypass ? FALSE : TRUE);
    g_staticGlobals.resArenaInitSize = resArenaSize;
    // Strings and standard functions are set again because an earlier open and close may have
    // copied another session's entries into the static block.
    RwStringFunctionsSetDefault(&g_staticGlobals.stringFuncs);
    for (RwStandardFunc& f : g_staticGlobals.stdFunc)
        f = NullStandard;
    rwLinkListInitialize(&g_staticGlobals.dirtyFrameList);

    if (!rwFreeListModuleOpen(memFuncs)) return FALSE;
    // Each failure from here on closes what was opened, in reverse order, and leaves the status
    // idle, so init can be called again.
    if (!rwPluginRegistryModuleOpen()) {
        rwFreeListModuleClose();
        return FALSE;
    }

    // The driver attaches last, so whatever it registers on the engine registry follows the
    // modules.
    if (!RegisterModules() || !DriverAttachPlugins()) {
        rwPluginRegistryModuleClose();
        rwFreeListModuleClose();
        return FALSE;
    }
    g_staticGlobals.engineStatus = rwENGINESTATUSINITED;
    return TRUE;
}

RwBool RwEngineOpen(void* displayParams) {
    if (RwEngineInstance->engineStatus != rwENGINESTATUSINITED) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORBADENGINESTATE);
        return FALSE;
    }
    if (displayParams == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return FALSE;
    }
    RwDevice* device = DriverGetDevice();
    if (device == nullptr) return FALSE;

    // The block's size is fixed here. Data registered later would have no room in it.
    const size_t fullSize = (size_t)engineTKList.sizeOfStruct;
    auto* block = static_cast<RwGlobals*>(RwMalloc(fullSize, rwMEMHINTDURGLOBAL));
    if (block == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return FALSE;
    }
    // Clear the full size first: the copy below covers only the fixed part, and the module data
    // behind it must start as zero.
    std::memset(block, 0, fullSize);
    std::memcpy(block, &g_staticGlobals, sizeof(RwGlobals));
    // The dirty-frame list head must point into the block that holds it.
    rwLinkListInitialize(&block->dirtyFrameList);
    RwEngineInstance = block;

    // The driver's own record handles only the register request, which receives the block's record
    // as output. The open request and all later ones go through that copy.
    if (!RwEngineDeviceSystem(device, rwDEVICESYSTEMREGISTER, &block->dOpenDevice, &block->memoryFuncs, 0) ||
        !RwEngineDeviceSystem(&block->dOpenDevice, rwDEVICESYSTEMOPEN, nullptr, displayParams, 0)) {
        RestoreStaticGlobals();
        return FALSE;
    }
    // The result is not checked: stdFunc already holds the entries copied from the static block,
    // which are NullStandard on the first open after an init.
    RwEngineDeviceSystem(&block->dOpenDevice, rwDEVICESYSTEMSTANDARDS, block->stdFunc, nullptr,
                         rwSTANDARDNUMOFSTANDARD);
    // Open demands the inited state and close returns to it, so the count is only ever 0 or 1.
    ++g_openCount;
    block->engineStatus = rwENGINESTATUSOPENED;
    return TRUE;
}

RwBool RwEngineStart(void) {
    if (RwEngineInstance->engineStatus != rwENGINESTATUSOPENED) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORBADENGINESTATE);
        return FALSE;
    }
    RwDevice* device = &RwEngineInstance->dOpenDevice;
    // The device starts before the modules, and a module failure stops it again. The status stays
    // opened throughout, so a failed start can be repeated or followed by a close.
    if (!RwEngineDeviceSystem(device, rwDEVICESYSTEMSTART, nullptr, nullptr, 0)) return FALSE;
    // Every module opens; a failure has already closed the ones before it.
    if (RwPluginRegistryInitObject(&engineTKList, RwEngineInstance) == nullptr) {
        RwEngineDeviceSystem(device, rwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
        return FALSE;
    }
    RwImageSetGamma(RwEngineInstance->dOpenDevice.gammaCorrection);
    // A device may ignore this request, because RwEngineDeviceSystem answers it with TRUE by
    // default.
    RwEngineDeviceSystem(device, rwDEVICESYSTEMFINALIZESTART, nullptr, nullptr, 0);
    RwEngineInstance->engineStatus = rwENGINESTATUSSTARTED;
    return TRUE;
}

RwBool RwEngineClose(void) {
    // Remembered because the status is lowered to opened below, while a refused close must still
    // know whether to restart.
    const RwInt32 status = RwEngineInstance->engineStatus;
    if (status != rwENGINESTATUSOPENED && status != rwENGINESTATUSSTARTED) return FALSE;
    RwDevice* device = &RwEngineInstance->dOpenDevice;
    if (status == rwENGINESTATUSSTARTED) {
        // Close the modules (newest first) and stop the device, so that module
        // globals, pools and the device do not outlive the open engine.
        RwPluginRegistryDeInitObject(&engineTKList, RwEngineInstance);
        RwEngineDeviceSystem(device, rwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
        // RwEngineStart accepts only the opened state, so this must be set before the restart
        // further down.
        RwEngineInstance->engineStatus = rwENGINESTATUSOPENED;
    }
    if (!RwEngineDeviceSystem(device, rwDEVICESYSTEMCLOSE, nullptr, nullptr, 0)) {
        // A refused close leaves the engine as it was: a started engine starts again.
        if (status == rwENGINESTATUSSTARTED) RwEngineStart();
        return FALSE;
    }
    RestoreStaticGlobals();
    --g_openCount;
    // Must follow the restore, which has just copied the opened status into the static block.
    RwEngineInstance->engineStatus = rwENGINESTATUSINITED;
    return TRUE;
}

RwBool RwEngineTerm(void) {
    // An open or started engine has to be closed first. Records added with RwEngineRegisterModule
    // survive and are registered again by the next init.
    if (g_openCount != 0 || RwEngineInstance->engineStatus != rwENGINESTATUSINITED) return FALSE;
    rwPluginRegistryModuleClose();
    rwFreeListModuleClose();
    RwEngineInstance->engineStatus = rwENGINESTATUSIDLE;
    return TRUE;
}

RwInt32 RwEngineGetOpenCount(void) { return g_openCount; }

RwInt32 RwEngineGetVersion(void) { return rwLIBRARYCURRENTVERSION; }

RwInt32 RwEngineRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor initCB,
                               RwPluginObjectDestructor termCB) {
    return RwPluginRegistryAddPlugin(&engineTKList, size, pluginID, initCB, termCB, nullptr);
}

RwBool RwEngineRegisterModule(const RwEngineModule* module) {
    if (module == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return FALSE;
    }
    // For example, id 0x408 added while idle finds the empty texture slot, so that module opens
    // between raster (0x407) and pipeline (0x409) however late it was added.
    ModuleSlot* slot = FindSlot(module->id);
    if (RwEngineInstance->engineStatus != rwENGINESTATUSIDLE) {
        // Too late for a place in the table: only a further module may still join,
        // after everything registered so far (the registry refuses once open).
        if (slot != nullptr) return RefuseModule();
        return RegisterModule(module) ? TRUE : FALSE;
    }
    if (slot != nullptr) {
        // Records are compared by address, so an equal copy counts as a different module. Only the
        // pointer is kept, and the record must stay alive until it is unregistered.
        if (slot->core == module || slot->added == module) return TRUE;
        if (slot->core != nullptr || slot->added != nullptr) return RefuseModule();
        slot->added = module;
        return TRUE;
    }
    const RwInt32 index = FindFurtherModule(module->id);
    if (index >= 0) return g_furtherModules[index] == module ? TRUE : RefuseModule();
    if (g_numFurtherModules >= rwENGINEMAXFURTHERMODULES) return RefuseModule();
    g_furtherModules[g_numFurtherModules++] = module;
    return TRUE;
}

RwBool RwEngineUnregisterModule(RwUInt32 id) {
    if (RwEngineInstance->engineStatus != rwENGINESTATUSIDLE) return FALSE;
    if (ModuleSlot* slot = FindSlot(id)) {
        // Covers an empty slot as well as a core one, since neither has an added record.
        if (slot->added == nullptr) return FALSE;
        slot->added = nullptr;
        return TRUE;
    }
    const RwInt32 index = FindFurtherModule(id);
    if (index < 0) return FALSE;
    // Close the gap and keep the order. Removing index 0 of three moves entry 1 to 0 and entry 2
    // to 1, and the count becomes 2.
    for (RwInt32 i = index + 1; i < g_numFurtherModules; ++i)
        g_furtherModules[i - 1] = g_furtherModules[i];
    --g_numFurtherModules;
    return TRUE;
}

RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&engineTKList, pluginID); }

// The device is asked first; a zero answer, a null device or a null fpSystem falls through to the
// defaults. The return value only tells whether the request was answered, and results travel
// through out.
RwInt32 RwEngineDeviceSystem(RwDevice* device, RwInt32 request, void* out, void* in, RwInt32 n) {
    if (device != nullptr && device->fpSystem != nullptr && device->fpSystem(request, out, in, n)) return TRUE;
    // Default answers for requests the device leaves unanswered.
    switch (request) {
    case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
        if (out) *static_cast<RwInt32*>(out) = 1;
        return TRUE;
    case rwDEVICESYSTEMGETSUBSYSTEMINFO:
        // The default device has a single subsystem, so index 0 is described and any other index
        // ends in the error below.
        if (n != 0) break;
        if (out) {
            auto* info = static_cast<RwSubSystemInfo*>(out);
            // The copy stops one byte short, leaving room for the terminator that strncpy omits
            // when the text fills the buffer.
            std::strncpy(info->name, "Only rendering sub system", sizeof(info->name) - 1);
            info->name[sizeof(info->name) - 1] = 0;
        }
        return TRUE;
    case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
        if (out) *static_cast<RwInt32*>(out) = 0;
        return TRUE;
    case rwDEVICESYSTEMSETSUBSYSTEM:
        if (n != 0) break;
        return TRUE;
    case rwDEVICESYSTEMFINALIZESTART:
    case rwDEVICESYSTEMINITPIPELINE: return TRUE;
    default: break;
    }
    // This code is 24, without bit 31, so RwErrorSet keeps the owner 1 instead of replacing it
    // with 0.
    RwErrorRaise(rwERROROWNERENGINE, rwERRORDEVICEREQUEST);
    return FALSE;
}

// Yields 1 when the device does not answer, whereas the video mode count, which has no default,
// yields -1.
RwInt32 RwEngineGetNumSubSystems(void) { return AskOpenDevice(rwDEVICESYSTEMGETNUMSUBSYSTEMS); }

RwSubSystemInfo* RwEngineGetSubSystemInfo(RwSubSystemInfo* subSystemInfo, RwInt32 subSystemIndex) {
    if (subSystemInfo == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    // The index travels in n, and the device or the default answer fills the caller's record
    // directly.
    if (!RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMGETSUBSYSTEMINFO, subSystemInfo, nullptr,
                              subSystemIndex))
        return nullptr;
    return subSystemInfo;
}

RwBool RwEngineSetSubSystem(RwInt32 subSystemIndex) {
    return RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr,
                                subSystemIndex);
}

RwInt32 RwEngineGetNumVideoModes(void) { return AskOpenDevice(rwDEVICESYSTEMGETNUMMODES); }

RwVideoMode* RwEngineGetVideoModeInfo(RwVideoMode* modeInfo, RwInt32 modeIndex) {
    if (modeInfo == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    // There is no default for this request, so null is returned unless the device itself answers
    // it.
    if (!RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMGETMODEINFO, modeInfo, nullptr, modeIndex))
        return nullptr;
    return modeInfo;
}

RwBool RwEngineSetVideoMode(RwInt32 modeIndex) {
    return RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMUSEMODE, nullptr, nullptr, modeIndex);
}

RwInt32 RwEngineGetTextureMemorySize(void) { return AskOpenDevice(rwDEVICESYSTEMGETTEXMEMSIZE); }

RwInt32 RwEngineGetMaxTextureSize(void) { return AskOpenDevice(rwDEVICESYSTEMGETMAXTEXTURESIZE); }

RwBool RwEngineSetFocus(RwBool enable) {
    // Any nonzero enable is reduced to 1, so the device sees just 0 or 1 in n.
    return RwEngineDeviceSystem(&RwEngineInstance->dOpenDevice, rwDEVICESYSTEMFOCUS, nullptr, nullptr, enable ? 1 : 0);
}

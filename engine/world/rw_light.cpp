/*
 * Makes, changes, reads and frees lights. Each light is an entry of one free-list pool that the
 * engine module opens and closes, so the module must be open before a light is created.
 * RwLightStreamRead builds on RwLightCreate and then overwrites the defaults, and each colour
 * change here is followed by SetGrey so that the grey flag keeps matching the colour. The cone is
 * stored as a negated cosine and turned back into an angle on request.
 */
#include "engine/world/rw_light.h"

#include <cmath>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/world/rw_world_stream_local.h"

RwPluginRegistry lightTKList = rwPLUGINREGISTRYINIT(sizeof(RwLight));

namespace {

constexpr RwUInt32 kPoolHint = 0x40012u;
constexpr RwUInt32 kEntryHint = 0x30012u;
// As read below: radius at 0, red, green and blue at 4, 8 and 12, the negated cosine at 16, flags
// at 20 and the type at 22.
constexpr RwUInt32 kStructSize = 24;

struct LightGlobals {
    RwFreeList* pool;
};

RwInt32 g_moduleOffset = -1;

LightGlobals* Globals() { return static_cast<LightGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

RwObjectHasFrame* LightSync(RwObjectHasFrame* object) { return object; }

// Plugin destructors run first, while the light is still whole. The frame is let go before the
// memory returns to the pool, or it would keep a link to a freed entry.
void FreeLight(RwLight* light) {
    RwPluginRegistryDeInitObject(&lightTKList, light);
    RwObjectHasFrameSetFrame(light, nullptr);
    rwFreeListFree(Globals()->pool, light);
}

void DestroyLeftLight(void* entry, void*) { FreeLight(static_cast<RwLight*>(entry)); }

void* LightModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    auto* g = reinterpret_cast<LightGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // The entry size is fixed here, so plugins that add bytes to lights must be registered before
    // the module opens.
    g->pool = RwFreeListCreateAndPreallocate(lightTKList.sizeOfStruct, 32, 4, 1, nullptr, kPoolHint);
    return g->pool != nullptr ? instance : nullptr;
}

void* LightModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<LightGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    if (g->pool != nullptr) {
        // FreeLight finds the pool through Globals, so the pointer is cleared only after this
        // walk.
        RwFreeListForAllUsed(g->pool, DestroyLeftLight, nullptr);
        RwFreeListDestroy(g->pool);
    }
    g->pool = nullptr;
    return instance;
}

void SetGrey(RwLight* light) {
    const RwRGBAReal& c = light->color;
    if (c.red == c.green && c.red == c.blue)
        light->object.object.privateFlags |= rwLIGHTPRIVATEGREY;
    else
        light->object.object.privateFlags &= (RwUInt8)~rwLIGHTPRIVATEGREY;
}

}  // namespace

RwLight* RwLightCreate(RwUInt8 type) {
    auto* light = static_cast<RwLight*>(rwFreeListAlloc(Globals()->pool, kEntryHint));
    if (light == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    rwObjectInitialize(&light->object.object, rwOBJTYPELIGHT, type);
    light->object.object.flags = rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS;
    rwLLLinkInitialize(&light->object.lFrame);
    light->object.sync = LightSync;
    light->radius = 0.0f;
    light->color = {1.0f, 1.0f, 1.0f, 1.0f};
    SetGrey(light);
    light->minusCosAngle = 0.0f;
    rwLinkListInitialize(&light->WorldSectorsInLight);
    rwLLLinkInitialize(&light->inWorld);
    // One behind the engine's counter, so a new light does not match the current value; a counter
    // of 0 gives 65535.
    light->lightFrame = (RwUInt16)(RwEngineInstance->lightFrame - 1);
    if (!RwPluginRegistryInitObject(&lightTKList, light)) {
        rwFreeListFree(Globals()->pool, light);
        return nullptr;
    }
    return light;
}

RwBool RwLightDestroy(RwLight* light) {
    FreeLight(light);
    return TRUE;
}

RwLight* RwLightSetRadius(RwLight* light, RwReal radius) {
    light->radius = radius;
    if (RwFrame* frame = RwLightGetFrame(light)) RwFrameMarkDirty(frame);
    return light;
}

RwLight* RwLightSetColor(RwLight* light, const RwRGBAReal* color) {
    light->color = *color;
    SetGrey(light);
    return light;
}

RwLight* RwLightSetConeAngle(RwLight* light, RwReal angle) {
    // Written as a negated test so that NaN is refused too. An angle of 1.0472 (60 degrees) is
    // stored as about -0.5.
    if (!(angle >= 0.0f) || angle > 1.5707964f) return nullptr;
    light->minusCosAngle = -std::cos(angle);
    return light;
}

RwReal RwLightGetConeAngle(const RwLight* light) {
    const RwReal c = -light->minusCosAngle;
    // Clamped because acos gives NaN outside -1 to 1, and a cosine read from a stream may fall
    // there.
    if (c <= -1.0f) return 3.14159265f;
    if (c >= 1.0f) return 0.0f;
    return std::acos(c);
}

RwInt32 RwLightRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&lightTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwLightRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&lightTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwLight* RwLightStreamRead(RwStream* stream) {
    RwUInt8 rec[kStructSize];
    if (!rwWorldReadStructChunk(stream, rec, kStructSize)) return nullptr;
    RwLight* light = RwLightCreate(rec[22]);
    if (light == nullptr) return nullptr;
    light->radius = ReadF32(rec);
    light->color = {ReadF32(rec + 4), ReadF32(rec + 8), ReadF32(rec + 12), 1.0f};
    // Create set the flag for white, so it must be worked out again for the colour just read.
    SetGrey(light);
    light->minusCosAngle = ReadF32(rec + 16);
    light->object.object.flags = rec[20];
    if (!RwPluginRegistryReadDataChunks(&lightTKList, stream, light)) {
        rwWorldRaise(rwERRORREAD);
        RwLightDestroy(light);
        return nullptr;
    }
    return light;
}

const RwEngineModule rwLightModule = {rwID_LIGHTMODULE, (RwInt32)sizeof(LightGlobals), LightModuleOpen,
                                      LightModuleClose};

// The extension registry of each extensible engine object type. A plugin
// registers a block of bytes inside every object of the type, with callbacks that
// construct, destroy, copy and stream it.
#pragma once

#include "engine/core/rw_types.h"

struct RwStream;

typedef void* (*RwPluginObjectConstructor)(void* object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef void* (*RwPluginObjectDestructor)(void* object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef void* (*RwPluginObjectCopy)(void* dstObject, const void* srcObject, RwInt32 offsetInObject,
                                    RwInt32 sizeInObject);
typedef RwStream* (*RwPluginDataChunkReadCallBack)(RwStream* stream, RwInt32 binaryLength, void* object,
                                                   RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwStream* (*RwPluginDataChunkWriteCallBack)(RwStream* stream, RwInt32 binaryLength, const void* object,
                                                    RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwInt32 (*RwPluginDataChunkGetSizeCallBack)(const void* object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwBool (*RwPluginDataChunkAlwaysCallBack)(void* object, RwInt32 offsetInObject, RwInt32 sizeInObject);
typedef RwBool (*RwPluginDataChunkRightsCallBack)(void* object, RwInt32 offsetInObject, RwInt32 sizeInObject,
                                                  RwUInt32 extraData);

struct RwPluginRegEntry;

// One static record per object type; initialise as {base, base, max, 0, null, null}.
struct RwPluginRegistry {
    RwInt32 sizeOfStruct;      // base size plus every extension, each rounded up to a pointer's size
    RwInt32 origSizeOfStruct;  // the object without extensions
    RwInt32 maxSizeOfStruct;   // 0 = no limit
    RwInt32 reserved;
    RwPluginRegEntry* firstRegEntry;
    RwPluginRegEntry* lastRegEntry;
};

#define rwPLUGINREGISTRYINIT(baseSize) \
    { (RwInt32)(baseSize), (RwInt32)(baseSize), 0, 0, nullptr, nullptr }

struct RwPluginRegEntry {
    RwInt32 offset;
    RwInt32 size;
    RwUInt32 pluginID;
    RwPluginDataChunkReadCallBack readCB;
    RwPluginDataChunkWriteCallBack writeCB;
    RwPluginDataChunkGetSizeCallBack getSizeCB;
    RwPluginDataChunkAlwaysCallBack alwaysCB;
    RwPluginDataChunkRightsCallBack rightsCB;
    RwPluginObjectConstructor constructCB;
    RwPluginObjectDestructor destructCB;
    RwPluginObjectCopy copyCB;
    void* reserved;
    RwPluginRegEntry* nextRegEntry;
    RwPluginRegEntry* prevRegEntry;
    RwPluginRegistry* parentRegistry;
};

// Registration (only while the engine is not open). Returns the data's offset
// inside the object, or -1.
RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry* reg, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB, RwPluginObjectDestructor destructCB,
                                  RwPluginObjectCopy copyCB);
RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry* reg, RwUInt32 pluginID);
RwInt32 RwPluginRegistryAddPluginStream(RwPluginRegistry* reg, RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                        RwPluginDataChunkWriteCallBack writeCB,
                                        RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwPluginRegistryAddPluginStreamAlwaysCB(RwPluginRegistry* reg, RwUInt32 pluginID,
                                                RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RwPluginRegistryAddPluginStreamRightsCB(RwPluginRegistry* reg, RwUInt32 pluginID,
                                                RwPluginDataChunkRightsCallBack rightsCB);

// Object life: constructors in registration order (failure unwinds), destructors
// in reverse, copies in registration order.
const RwPluginRegistry* RwPluginRegistryInitObject(const RwPluginRegistry* reg, void* object);
const RwPluginRegistry* RwPluginRegistryDeInitObject(const RwPluginRegistry* reg, void* object);
const RwPluginRegistry* RwPluginRegistryCopyObject(const RwPluginRegistry* reg, void* dstObject, const void* srcObject);

// Extension chunk (type 3) of an object in a stream.
const RwPluginRegistry* RwPluginRegistryReadDataChunks(const RwPluginRegistry* reg, RwStream* stream, void* object);
const RwPluginRegistry* RwPluginRegistryWriteDataChunks(const RwPluginRegistry* reg, RwStream* stream,
                                                        const void* object);
const RwPluginRegistry* RwPluginRegistrySkipDataChunks(const RwPluginRegistry* reg, RwStream* stream);
// Payload bytes of the extension chunk (sub-chunk headers included).
RwInt32 RwPluginRegistryGetSize(const RwPluginRegistry* reg, const void* object);
const RwPluginRegistry* RwPluginRegistryInvokeRights(const RwPluginRegistry* reg, RwUInt32 pluginID, void* object,
                                                     RwUInt32 extraData);

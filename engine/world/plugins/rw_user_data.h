// Named arrays of integers, floats or strings that artists attach to geometries, world
// sectors, frames, cameras, lights, materials and textures. Each object holds a list of records in an extension,
// read and written as the object's extension data.
#pragma once

#include "engine/core/rw_types.h"

struct RwCamera;
struct RwFrame;
struct RwGeometry;
struct RwLight;
struct RwMaterial;
struct RwTexture;
struct RwWorldSector;

#define rwPLUGINUSERDATA 0x11F

enum RwUserDataFormat : RwInt32 {
    rwUSERDATANA = 0,
    rwUSERDATAINT = 1,
    rwUSERDATAFLOAT = 2,
    rwUSERDATASTRING = 3,
};

struct RwUserDataArray {
    RwChar* name;             // owned copy, or null
    RwUserDataFormat format;  // 0 in a free record
    RwInt32 numElements;
    void* data;  // numElements 32-bit values, or numElements string pointers; null in a free record
};

// The extension on each object: the records, free ones included.
struct RwUserDataList {
    RwInt32 numElements;
    RwUserDataArray* data;
};

RwBool RwUserDataPluginAttach(void);

// Adds a record (reusing the first free one) with count zeroed elements; its index or -1.
RwInt32 RwUserDataArrayListAdd(RwUserDataList* list, const RwChar* name, RwUserDataFormat format, RwInt32 count);
// Records in use (holding data).
RwInt32 RwUserDataArrayListGetNumInUse(const RwUserDataList* list);

RwInt32 RwGeometryAddUserDataArray(RwGeometry* geometry, const RwChar* name, RwUserDataFormat format, RwInt32 count);
RwInt32 RwGeometryGetNumUserDataArrays(const RwGeometry* geometry);
// Record i (free records count), or null when i is outside the record array.
RwUserDataArray* RwGeometryGetUserDataArray(const RwGeometry* geometry, RwInt32 i);
RwInt32 RwFrameAddUserDataArray(RwFrame* frame, const RwChar* name, RwUserDataFormat format, RwInt32 count);
RwInt32 RwFrameGetNumUserDataArrays(const RwFrame* frame);
RwUserDataArray* RwFrameGetUserDataArray(const RwFrame* frame, RwInt32 i);

// The list of any object of the registered types; null while the plugin is not attached.
RwUserDataList* RwUserDataListOfGeometry(const RwGeometry* geometry);
RwUserDataList* RwUserDataListOfFrame(const RwFrame* frame);
RwUserDataList* RwUserDataListOfCamera(const RwCamera* camera);
RwUserDataList* RwUserDataListOfLight(const RwLight* light);
RwUserDataList* RwUserDataListOfMaterial(const RwMaterial* material);
RwUserDataList* RwUserDataListOfWorldSector(const RwWorldSector* sector);
RwUserDataList* RwUserDataListOfTexture(const RwTexture* texture);

// Element accessors; i is not checked. A string array's elements are pointers: read them
// with RwUserDataArrayGetString (RwUserDataArrayGetInt answers 0 for them, as a pointer
// does not fit in 32 bits).
RwUserDataFormat RwUserDataArrayGetFormat(const RwUserDataArray* array);
RwInt32 RwUserDataArrayGetInt(const RwUserDataArray* array, RwInt32 i);
RwReal RwUserDataArrayGetFloat(const RwUserDataArray* array, RwInt32 i);
const RwChar* RwUserDataArrayGetString(const RwUserDataArray* array, RwInt32 i);
void RwUserDataArraySetInt(RwUserDataArray* array, RwInt32 i, RwInt32 value);
void RwUserDataArraySetFloat(RwUserDataArray* array, RwInt32 i, RwReal value);
// Stores an owned copy of value (null allowed); FALSE when the copy cannot be allocated.
RwBool RwUserDataArraySetString(RwUserDataArray* array, RwInt32 i, const RwChar* value);

/*
 * Attaches a list of named arrays of integers, floats or strings to seven kinds of engine object,
 * as an extension placed inside the object itself. The attach function registers the same
 * construct, destroy, copy and stream callbacks for each kind and keeps the offset it gets back;
 * the public functions turn an object and that offset into its list and work on it from there. A
 * record with a null data pointer is a free slot, so even an array of no elements owns a one-byte
 * block. Names, element blocks and strings are owned by their record. Half-built records are kept
 * in a state that the common freeing code can handle, which is what the failure paths rely on.
 */
#include "engine/world/plugins/rw_user_data.h"

#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"

namespace {

constexpr RwUInt32 kHint = rwPLUGINUSERDATA | rwMEMHINTDUREVENT;

// Offsets of the list inside each object type; -1 while not registered.
RwInt32 g_geometryOffset = -1;
RwInt32 g_sectorOffset = -1;
RwInt32 g_frameOffset = -1;
RwInt32 g_cameraOffset = -1;
RwInt32 g_lightOffset = -1;
RwInt32 g_materialOffset = -1;
RwInt32 g_textureOffset = -1;

void Raise(RwInt32 code) { RwErrorRaise(rwPLUGINUSERDATA, code); }

// Dropping const here lets one helper serve both the read-only accessors and the callbacks that
// write. The callbacks use the result without a null test, so they need a real object and a
// registered offset; the public accessors pass the null on.
RwUserDataList* ListAt(const void* object, RwInt32 offset) {
    if (object == nullptr || offset < 0) return nullptr;
    return reinterpret_cast<RwUserDataList*>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(object)) + offset);
}

bool ValidFormat(RwInt32 format) {
    return format == rwUSERDATAINT || format == rwUSERDATAFLOAT || format == rwUSERDATASTRING;
}

// Bytes of the element block of a record: 32-bit values, or string pointers; none for a
// format without elements.
size_t DataBytes(RwInt32 format, RwInt32 count) {
    // A result of 0 does not mean that no block is needed: callers then allocate one byte, because
    // a null data pointer would mark the record as free. Three integers need 12 bytes; three
    // strings need three pointers, which is 24 bytes where a pointer takes 8.
    if (!ValidFormat(format) || count <= 0) return 0;
    return (format == rwUSERDATASTRING ? sizeof(RwChar*) : sizeof(RwUInt32)) * static_cast<size_t>(count);
}

// The text must not be null. An allocation failure has already been raised when this returns null,
// so callers only undo their own work.
RwChar* CopyString(const RwChar* text) {
    const size_t length = std::strlen(text) + 1;
    RwChar* copy = static_cast<RwChar*>(RwMalloc(length, kHint));
    if (copy == nullptr) {
        Raise(rwERRORNOMEMORY);
        return nullptr;
    }
    std::memcpy(copy, text, length);
    return copy;
}

// Works on a partly filled record too: null strings, a null block and a null name are passed over.
// The strings go first, as they can only be reached through the block. Zeroing the record at the
// end makes it a free slot and makes a second call harmless.
void FreeRecord(RwUserDataArray* array) {
    if (array->format == rwUSERDATASTRING && array->data != nullptr) {
        RwChar** strings = static_cast<RwChar**>(array->data);
        for (RwInt32 i = 0; i < array->numElements; ++i)
            if (strings[i] != nullptr) RwFree(strings[i]);
    }
    if (array->data != nullptr) RwFree(array->data);
    if (array->name != nullptr) RwFree(array->name);
    *array = RwUserDataArray{};
}

// Walks free slots as well as used ones, since a free slot is zeroed and costs nothing to free.
// The list ends up empty and can be filled again.
void ClearList(RwUserDataList* list) {
    for (RwInt32 i = 0; i < list->numElements; ++i)
        FreeRecord(&list->data[i]);
    if (list->data != nullptr) RwFree(list->data);
    list->numElements = 0;
    list->data = nullptr;
}

// Assigns without freeing, because the extension's memory holds no list yet. Every other callback
// relies on this having run for the object.
void* Construct(void* object, RwInt32 offset, RwInt32) {
    *ListAt(object, offset) = RwUserDataList{0, nullptr};
    return object;
}

void* Destruct(void* object, RwInt32 offset, RwInt32) {
    ClearList(ListAt(object, offset));
    return object;
}

// Duplicates one record into a zeroed destination; false (destination partly filled,
// still freeable) when a block cannot be allocated.
bool CopyRecord(RwUserDataArray* dst, const RwUserDataArray& src) {
    if (src.name != nullptr && (dst->name = CopyString(src.name)) == nullptr) return false;
    // The format is set before any string is copied, so that FreeRecord knows to free the strings
    // if a later one fails.
    dst->format = src.format;
    // A free slot stays a free slot, so record indices in the copy match those in the source.
    if (src.data == nullptr) return true;
    const size_t bytes = DataBytes(src.format, src.numElements);
    // The block is zeroed because a string copy may stop halfway: the pointers not reached are
    // then null and FreeRecord skips them.
    dst->data = RwCalloc(1, bytes == 0 ? 1 : bytes, kHint);
    if (dst->data == nullptr) {
        Raise(rwERRORNOMEMORY);
        return false;
    }
    dst->numElements = src.numElements;
    if (src.format != rwUSERDATASTRING) {
        if (bytes > 0) std::memcpy(dst->data, src.data, bytes);
        return true;
    }
    RwChar* const* from = static_cast<RwChar* const*>(src.data);
    RwChar** to = static_cast<RwChar**>(dst->data);
    for (RwInt32 i = 0; i < src.numElements; ++i)
        if (from[i] != nullptr && (to[i] = CopyString(from[i])) == nullptr) return false;
    return true;
}

void* Copy(void* dstObject, const void* srcObject, RwInt32 offset, RwInt32) {
    RwUserDataList* dst = ListAt(dstObject, offset);
    const RwUserDataList* src = ListAt(srcObject, offset);
    // Clearing the destination would destroy the source if both were the same list.
    if (dst == src) return dstObject;
    ClearList(dst);
    if (src->numElements <= 0) return dstObject;
    dst->data =
        static_cast<RwUserDataArray*>(RwCalloc(static_cast<size_t>(src->numElements), sizeof(RwUserDataArray), kHint));
    if (dst->data == nullptr) {
        Raise(rwERRORNOMEMORY);
        return nullptr;
    }
    // The full count can be set before the records are filled because they are zeroed: if one
    // fails, ClearList walks all of them and finds nothing to free in those not reached. A failed
    // copy thus leaves the destination with an empty list.
    dst->numElements = src->numElements;
    for (RwInt32 i = 0; i < src->numElements; ++i)
        if (!CopyRecord(&dst->data[i], src->data[i])) {
            ClearList(dst);
            return nullptr;
        }
    return dstObject;
}

// Reads from a chunk payload of known length, refusing any count the remaining bytes
// cannot hold so that corrupt data never drives an allocation.
struct PayloadReader {
    RwStream* stream;
    // Payload bytes not yet consumed. Code that reads from the stream directly must lower this
    // itself, as ReadRecord does for its element block, or the later bounds would be too generous.
    RwUInt32 left;

    bool U32(RwUInt32* value) {
        // The bound is tested before the stream is touched, so a value is never taken from the
        // data that follows the payload.
        if (left < 4 || !RwStreamReadInt32(stream, value, 4)) return false;
        left -= 4;
        return true;
    }
    // A count of items of at least minBytes each that the payload can still hold.
    bool Count(RwUInt32* count, RwUInt32 minBytes) { return U32(count) && *count <= left / minBytes; }
    // length bytes into a new block whose last byte is forced to zero.
    RwChar* Text(RwUInt32 length) {
        // The length must be at least 1, since the terminator is written at length - 1. Both calls
        // in ReadRecord test for zero first.
        if (length > left) return nullptr;
        RwChar* text = static_cast<RwChar*>(RwMalloc(length, kHint));
        if (text == nullptr) {
            Raise(rwERRORNOMEMORY);
            return nullptr;
        }
        if (RwStreamRead(stream, text, length) != length) {
            RwFree(text);
            return nullptr;
        }
        left -= length;
        text[length - 1] = '\0';
        return text;
    }
};

// Takes the fields in the order StreamWrite puts them: name length, name, format, element count,
// elements. On failure the record keeps what it has got so far, and the list's owner frees it
// later.
bool ReadRecord(PayloadReader& in, RwUserDataArray* array) {
    RwUInt32 nameLength = 0;
    if (!in.U32(&nameLength)) return false;
    // A zero length leaves the name null. An empty but present name has length 1, for its
    // terminator, so the two stay distinct.
    if (nameLength > 0 && (array->name = in.Text(nameLength)) == nullptr) return false;
    RwUInt32 format = 0;
    RwUInt32 count = 0;
    // Four bytes is the least an element can take in any format: a number is 4 bytes, and a string
    // has at least its 4-byte length. The bound also keeps count below 2^30, so the cast to a
    // signed count and the product count * 4 cannot overflow.
    if (!in.U32(&format) || !ValidFormat(static_cast<RwInt32>(format)) || !in.Count(&count, 4)) return false;
    array->format = static_cast<RwUserDataFormat>(format);
    const size_t bytes = DataBytes(array->format, static_cast<RwInt32>(count));
    array->data = RwCalloc(1, bytes == 0 ? 1 : bytes, kHint);
    if (array->data == nullptr) {
        Raise(rwERRORNOMEMORY);
        return false;
    }
    // Set before the strings are read, so that those already read are freed if a later one fails;
    // the rest of the zeroed block holds null pointers.
    array->numElements = static_cast<RwInt32>(count);
    if (array->format != rwUSERDATASTRING) {
        if (count == 0) return true;
        if (!RwStreamReadInt32(in.stream, array->data, count * 4)) return false;
        in.left -= count * 4;
        return true;
    }
    RwChar** strings = static_cast<RwChar**>(array->data);
    for (RwUInt32 i = 0; i < count; ++i) {
        RwUInt32 length = 0;
        if (!in.U32(&length)) return false;
        if (length > 0 && (strings[i] = in.Text(length)) == nullptr) return false;
    }
    return true;
}

RwStream* StreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    RwUserDataList* list = ListAt(object, offset);
    // The object may already hold records; overwriting the list without this would leak them.
    ClearList(list);
    // Counts are bounded by the payload, and the payload by what the stream still holds.
    const RwUInt32 payload = length > 0 ? static_cast<RwUInt32>(length) : 0u;
    // A length of zero or less has become an empty payload, which passes this test but fails
    // below, as there are no 4 bytes for the record count.
    if (payload > RwStreamBytesLeft(stream)) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    PayloadReader in{stream, payload};
    // With a payload of 40 bytes, reading the count leaves 36, which is room for 36 / 12 = 3
    // records at most. A count of 4 is refused before anything is allocated for it.
    RwUInt32 count = 0;
    // A record takes at least its name length, format and count.
    if (!in.Count(&count, 12)) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    if (count > 0) list->data = static_cast<RwUserDataArray*>(RwCalloc(count, sizeof(RwUserDataArray), kHint));
    if (count > 0 && list->data == nullptr) {
        Raise(rwERRORNOMEMORY);
        return nullptr;
    }
    // The list counts only the records begun, so that a failed read leaves the destructor
    // just those to free rather than every record the count claimed.
    for (RwUInt32 i = 0; i < count; ++i) {
        list->numElements = static_cast<RwInt32>(i + 1);
        if (!ReadRecord(in, &list->data[i])) {
            Raise(rwERRORREAD);
            return nullptr;
        }
    }
    // Bytes after the last record belong to no field: pass over them.
    if (in.left > 0 && RwStreamSkip(stream, in.left) == nullptr) return nullptr;
    return stream;
}

// Length with the terminator, or 0 for null: "abc" gives 4, an empty string 1. This is what lets
// null and empty text be told apart when read back.
RwUInt32 NameBytes(const RwChar* text) { return text ? static_cast<RwUInt32>(std::strlen(text) + 1) : 0u; }

bool WriteText(RwStream* stream, const RwChar* text) {
    const RwUInt32 length = NameBytes(text);
    return RwStreamWriteInt32(stream, &length, 4) && (length == 0 || RwStreamWrite(stream, text, length));
}

// Free records are left out, so indices can change over a write and a read: with records 0 and 2
// in use and 1 free, the reader gets them back as 0 and 1. Code that must find an array again
// after loading should go by its name.
RwStream* StreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    const RwUserDataList* list = ListAt(object, offset);
    RwUInt32 count = 0;
    for (RwInt32 i = 0; i < list->numElements; ++i)
        if (list->data[i].format != rwUSERDATANA) ++count;
    // StreamGetSize answers 0 in the same case, so size and output agree.
    if (count == 0) return stream;
    if (!RwStreamWriteInt32(stream, &count, 4)) return nullptr;
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        const RwUserDataArray& array = list->data[i];
        if (array.format == rwUSERDATANA) continue;
        if (!ValidFormat(array.format)) {
            Raise(rwERRORWRITE);
            return nullptr;
        }
        const RwUInt32 header[2] = {static_cast<RwUInt32>(array.format),
                                    static_cast<RwUInt32>(array.data ? array.numElements : 0)};
        if (!WriteText(stream, array.name) || !RwStreamWriteInt32(stream, header, sizeof(header))) return nullptr;
        // The zero count has been written and no elements follow it, so the reader stops at the
        // same point.
        if (header[1] == 0) continue;
        if (array.format == rwUSERDATAINT) {
            if (!RwStreamWriteInt32(stream, array.data, header[1] * 4)) return nullptr;
        } else if (array.format == rwUSERDATAFLOAT) {
            if (!RwStreamWriteReal(stream, static_cast<const RwReal*>(array.data), header[1] * 4)) return nullptr;
        } else {
            RwChar* const* strings = static_cast<RwChar* const*>(array.data);
            for (RwUInt32 e = 0; e < header[1]; ++e)
                if (!WriteText(stream, strings[e])) return nullptr;
        }
    }
    return stream;
}

// Must agree byte for byte with what StreamWrite puts out; change the two together. An integer
// array named "hp" with 3 elements takes 12 for its three header fields, 3 for the name and 12 for
// the values, so 27, and 31 with the record count.
RwInt32 StreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const RwUserDataList* list = ListAt(object, offset);
    RwInt32 size = 0;
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        const RwUserDataArray& array = list->data[i];
        if (array.format == rwUSERDATANA) continue;
        size += 12 + static_cast<RwInt32>(NameBytes(array.name));
        if (array.data == nullptr) continue;
        if (array.format != rwUSERDATASTRING) {
            size += 4 * (array.numElements > 0 ? array.numElements : 0);
            continue;
        }
        RwChar* const* strings = static_cast<RwChar* const*>(array.data);
        // Each string costs its length field plus its bytes: the strings "a" and null take (4 + 2)
        // + (4 + 0) = 10.
        for (RwInt32 e = 0; e < array.numElements; ++e)
            size += 4 + static_cast<RwInt32>(NameBytes(strings[e]));
    }
    // Every record counted adds at least 12, so a size of 0 means that there was none and the
    // 4-byte record count is not written either.
    return size == 0 ? 0 : size + 4;
}

// The registration functions of the seven object types share these signatures, which lets
// RegisterOn serve them all.
typedef RwInt32 (*RegisterFn)(RwInt32, RwUInt32, RwPluginObjectConstructor, RwPluginObjectDestructor,
                              RwPluginObjectCopy);
typedef RwInt32 (*RegisterStreamFn)(RwUInt32, RwPluginDataChunkReadCallBack, RwPluginDataChunkWriteCallBack,
                                    RwPluginDataChunkGetSizeCallBack);

bool RegisterOn(RegisterFn add, RegisterStreamFn addStream, RwInt32* offset) {
    *offset = add(sizeof(RwUserDataList), rwPLUGINUSERDATA, Construct, Destruct, Copy);
    return *offset >= 0 && addStream(rwPLUGINUSERDATA, StreamRead, StreamWrite, StreamGetSize) >= 0;
}

}  // namespace

// Must run before objects of these types are created, because an object's list is set up by
// Construct at creation. The chain stops at the first failure; types after it keep the offset -1,
// and their list accessors answer null.
RwBool RwUserDataPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwPLUGINUSERDATA, nullptr, nullptr) < 0) return FALSE;
    return RegisterOn(RwGeometryRegisterPlugin, RwGeometryRegisterPluginStream, &g_geometryOffset) &&
           RegisterOn(RwWorldSectorRegisterPlugin, RwWorldSectorRegisterPluginStream, &g_sectorOffset) &&
           RegisterOn(RwFrameRegisterPlugin, RwFrameRegisterPluginStream, &g_frameOffset) &&
           RegisterOn(RwCameraRegisterPlugin, RwCameraRegisterPluginStream, &g_cameraOffset) &&
           RegisterOn(RwLightRegisterPlugin, RwLightRegisterPluginStream, &g_lightOffset) &&
           RegisterOn(RwMaterialRegisterPlugin, RwMaterialRegisterPluginStream, &g_materialOffset) &&
           RegisterOn(RwTextureRegisterPlugin, RwTextureRegisterPluginStream, &g_textureOffset);
}

// When no slot is free the record array is replaced by one a single record longer, so
// RwUserDataArray pointers obtained earlier become invalid, while indices stay good. Hold indices,
// not pointers, across an add.
RwInt32 RwUserDataArrayListAdd(RwUserDataList* list, const RwChar* name, RwUserDataFormat format, RwInt32 count) {
    if (list == nullptr || count < 0) {
        Raise(rwERRORNULLARG);
        return -1;
    }
    RwInt32 index = 0;
    while (index < list->numElements && list->data[index].data != nullptr)
        ++index;
    if (index == list->numElements) {
        RwUserDataArray* grown = static_cast<RwUserDataArray*>(
            RwCalloc(static_cast<size_t>(list->numElements) + 1, sizeof(RwUserDataArray), kHint));
        if (grown == nullptr) {
            Raise(rwERRORNOMEMORY);
            return -1;
        }
        if (list->data != nullptr) {
            // The records are moved bit by bit, and ownership of their names and blocks goes with
            // them. That is why the old array is freed directly and not through ClearList.
            std::memcpy(grown, list->data, sizeof(RwUserDataArray) * static_cast<size_t>(list->numElements));
            RwFree(list->data);
        }
        list->data = grown;
        // The new slot counts from here on, even if a step below fails. It then stays behind as a
        // free record, and the next add uses it instead of growing the list again.
        ++list->numElements;
    }
    RwUserDataArray* array = &list->data[index];
    FreeRecord(array);  // a free record may still hold the name of a failed add
    const size_t bytes = DataBytes(format, count);
    array->data = RwCalloc(1, bytes == 0 ? 1 : bytes, kHint);
    if (array->data == nullptr) {
        Raise(rwERRORNOMEMORY);
        return -1;
    }
    // Without its data the record is a free slot again, so a failed add does not show up among the
    // records in use.
    if (name != nullptr && (array->name = CopyString(name)) == nullptr) {
        RwFree(array->data);
        array->data = nullptr;
        return -1;
    }
    // The format is set only once nothing can fail any more: a failed add leaves it at 0, and
    // StreamWrite skips the record.
    array->format = format;
    array->numElements = count;
    return index;
}

// Goes by the data pointer, so an array of no elements counts. The result can be lower than the
// number of valid indices: with slots 0 and 2 in use it is 2, yet the last index is 2.
RwInt32 RwUserDataArrayListGetNumInUse(const RwUserDataList* list) {
    RwInt32 inUse = 0;
    if (list != nullptr)
        for (RwInt32 i = 0; i < list->numElements; ++i)
            if (list->data[i].data != nullptr) ++inUse;
    return inUse;
}

namespace {
// A free slot is returned like any other, with null data. The pointer holds until an add grows the
// list or the list is cleared.
RwUserDataArray* RecordAt(const RwUserDataList* list, RwInt32 i) {
    return list != nullptr && i >= 0 && i < list->numElements ? &list->data[i] : nullptr;
}
}  // namespace

// These accessors differ only in the offset they use. The list is part of the object and goes away
// with it, so the caller must not free it.
RwUserDataList* RwUserDataListOfGeometry(const RwGeometry* geometry) { return ListAt(geometry, g_geometryOffset); }
RwUserDataList* RwUserDataListOfFrame(const RwFrame* frame) { return ListAt(frame, g_frameOffset); }
RwUserDataList* RwUserDataListOfCamera(const RwCamera* camera) { return ListAt(camera, g_cameraOffset); }
RwUserDataList* RwUserDataListOfLight(const RwLight* light) { return ListAt(light, g_lightOffset); }
RwUserDataList* RwUserDataListOfMaterial(const RwMaterial* material) { return ListAt(material, g_materialOffset); }
RwUserDataList* RwUserDataListOfWorldSector(const RwWorldSector* sector) { return ListAt(sector, g_sectorOffset); }
RwUserDataList* RwUserDataListOfTexture(const RwTexture* texture) { return ListAt(texture, g_textureOffset); }

// A null geometry, or a plugin that is not attached, gives a null list, which the add raises as a
// null argument and answers with -1.
RwInt32 RwGeometryAddUserDataArray(RwGeometry* geometry, const RwChar* name, RwUserDataFormat format, RwInt32 count) {
    return RwUserDataArrayListAdd(RwUserDataListOfGeometry(geometry), name, format, count);
}
RwInt32 RwGeometryGetNumUserDataArrays(const RwGeometry* geometry) {
    return RwUserDataArrayListGetNumInUse(RwUserDataListOfGeometry(geometry));
}
RwUserDataArray* RwGeometryGetUserDataArray(const RwGeometry* geometry, RwInt32 i) {
    return RecordAt(RwUserDataListOfGeometry(geometry), i);
}
RwInt32 RwFrameAddUserDataArray(RwFrame* frame, const RwChar* name, RwUserDataFormat format, RwInt32 count) {
    return RwUserDataArrayListAdd(RwUserDataListOfFrame(frame), name, format, count);
}
RwInt32 RwFrameGetNumUserDataArrays(const RwFrame* frame) {
    return RwUserDataArrayListGetNumInUse(RwUserDataListOfFrame(frame));
}
RwUserDataArray* RwFrameGetUserDataArray(const RwFrame* frame, RwInt32 i) {
    return RecordAt(RwUserDataListOfFrame(frame), i);
}

RwUserDataFormat RwUserDataArrayGetFormat(const RwUserDataArray* array) { return array->format; }

// No conversion takes place: a float array yields the bits of its value, so 1.0 reads as
// 1065353216.
RwInt32 RwUserDataArrayGetInt(const RwUserDataArray* array, RwInt32 i) {
    if (array->format == rwUSERDATASTRING) return 0;
    return static_cast<const RwInt32*>(array->data)[i];
}

RwReal RwUserDataArrayGetFloat(const RwUserDataArray* array, RwInt32 i) {
    return static_cast<const RwReal*>(array->data)[i];
}

// The string still belongs to the array. It is valid until the element is set again or the record
// is freed.
const RwChar* RwUserDataArrayGetString(const RwUserDataArray* array, RwInt32 i) {
    if (array->format != rwUSERDATASTRING) return nullptr;
    return static_cast<RwChar* const*>(array->data)[i];
}

// Ignored for a string array, where a 32-bit value would overwrite part of a pointer that
// FreeRecord later frees.
void RwUserDataArraySetInt(RwUserDataArray* array, RwInt32 i, RwInt32 value) {
    if (array->format != rwUSERDATASTRING) static_cast<RwInt32*>(array->data)[i] = value;
}

void RwUserDataArraySetFloat(RwUserDataArray* array, RwInt32 i, RwReal value) {
    if (array->format != rwUSERDATASTRING) static_cast<RwReal*>(array->data)[i] = value;
}

RwBool RwUserDataArraySetString(RwUserDataArray* array, RwInt32 i, const RwChar* value) {
    if (array->format != rwUSERDATASTRING) return FALSE;
    RwChar* copy = nullptr;
    // Copying before freeing keeps the old string when memory runs out, and lets value be the very
    // string the element holds now.
    if (value != nullptr && (copy = CopyString(value)) == nullptr) return FALSE;
    RwChar** strings = static_cast<RwChar**>(array->data);
    if (strings[i] != nullptr) RwFree(strings[i]);
    strings[i] = copy;
    return TRUE;
}

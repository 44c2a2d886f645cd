/*
 * Saves and loads the Direct3D 9 instance data of geometries and world sectors as one struct
 * chunk: platform id, packed record, vertex elements, indices, then two stream records, each
 * followed by its vertices if it has a buffer. The plugin callbacks lead to the public functions,
 * which pick the entry and material list and hand over to DataSize, WriteNative or ReadNative.
 * Pointers do not survive the trip: materials become list indices, while buffers and the
 * declaration are created anew on reading. The reader takes the parts in exactly the order they
 * were written and checks counts, ranges and indices against each other before it reports success.
 */
#include "engine/world/d3d9/rw_d3d9_native_data.h"

#include <cstring>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_error.h"

namespace {

constexpr RwUInt32 kHint = 0x3050Du;
constexpr RwUInt32 kRecordHeader = 64;  // stored instance record before its meshes
// Nine 32-bit words per mesh, 9 * 4 = 36. PackRecord and ReadNativeBody must agree on their order.
constexpr RwUInt32 kMeshRecord = 36;
// Three 32-bit words, one 16-bit word and two bytes: 12 + 2 + 2 = 16.
constexpr RwUInt32 kStreamRecord = 16;
constexpr RwUInt32 kWriteVersion = 0x37002;
constexpr RwUInt16 kWriteBuild = 0x16;

// The record in its stored layout, field by field; pointers become "present" words.
void PutStream(RwUInt8* p, const RwD3D9VertexStream& s) {
    // Only presence is kept, since a buffer's address means nothing to a later run; the reader
    // creates its own buffer where this word is nonzero.
    WriteU32(p, s.vertexBuffer != nullptr ? 1u : 0u);
    WriteU32(p + 4, s.offset);
    WriteU32(p + 8, s.stride);
    WriteU16(p + 12, s.elementFlags);
    p[14] = s.managed;
    p[15] = s.sharedDynamic;
}

// Reads a stored stream record; answers whether the stream is present.
bool GetStream(const RwUInt8* p, RwD3D9VertexStream& s) {
    // Clearing the whole record also nulls vertexBuffer, so a stream stored as absent ends up
    // without a buffer, which is what ElementsFit tests.
    s = {};
    s.offset = ReadU32(p + 4);
    s.stride = ReadU32(p + 8);
    s.elementFlags = ReadU16(p + 12);
    s.managed = p[14];
    s.sharedDynamic = p[15];
    return ReadU32(p) != 0;
}

// Packs the record into one zero-filled block of 64 + 36 * numMeshes bytes, so two meshes give
// 136. The reader recovers the mesh count from that size and compares it with the word at offset
// 4.
std::vector<RwUInt8> PackRecord(RwD3D9ResEntry* data, const RwMaterialList* materials) {
    std::vector<RwUInt8> out(kRecordHeader + kMeshRecord * data->numMeshes);
    RwUInt8* p = out.data();
    WriteU32(p, data->serialNumber);
    WriteU32(p + 4, data->numMeshes);
    WriteU32(p + 8, data->indexBuffer != nullptr ? 1u : 0u);
    WriteU32(p + 12, data->primType);
    // Both streams are stored again in front of their vertices, and ReadNativeBody takes them from
    // there rather than from these copies.
    PutStream(p + 16, data->vertexStream[0]);
    PutStream(p + 32, data->vertexStream[1]);
    WriteU32(p + 48, data->useOffsets);
    WriteU32(p + 52, 0);
    WriteU32(p + 56, data->totalNumIndex);
    WriteU32(p + 60, data->totalNumVertex);
    const RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        RwUInt8* m = p + kRecordHeader + kMeshRecord * i;
        // The index only has meaning within this list, so reading needs a list with the same
        // order. ReadNativeBody refuses an index that falls outside its own list.
        const RwInt32 index = RwMaterialListFindMaterialIndex(materials, mesh[i].material);
        // Word 2 carries the material index in place of the pointer. Word 4 is zero, and the
        // reader puts a null pointer in that field.
        const RwUInt32 fields[9] = {
            mesh[i].numIndices, mesh[i].minVertex,   (RwUInt32)index,    mesh[i].vertexAlpha,   0,
            mesh[i].baseVertex, mesh[i].numVertices, mesh[i].startIndex, mesh[i].primitiveCount};
        for (int f = 0; f < 9; ++f)
            WriteU32(m + 4 * f, fields[f]);
    }
    return out;
}

// What sets a geometry apart from a sector while reading: where the entry goes, its tag, and the
// list that material indices count in. The entry keeps slot as its ownerRef, so slot must point
// into the object itself and not at a local copy.
struct Owner {
    RwResEntry** slot;
    RwUInt32 ownerTag;
    const RwMaterialList* materials;
    bool dynamicStreams;  // own dynamic buffers rather than managed space
};

// The count includes the closing end element, so a position and a normal give 3. On 0 the array
// holds nothing usable; callers loop up to the count and so never look at it.
RwUInt32 NumElements(RwD3D9ResEntry* data, D3DVERTEXELEMENT9* elements) {
    UINT n = MAXD3DDECLLENGTH;
    if (data->vertexDeclaration == nullptr || FAILED(data->vertexDeclaration->GetDeclaration(elements, &n))) return 0;
    return n;
}

// Counts every byte WriteNative emits, chunk header included. The two must change together,
// because the length is written ahead of the body.
RwInt32 DataSize(RwResEntry* entry) {
    if (entry == nullptr) return 0;
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    const RwUInt32 n = NumElements(data, elements);
    // After the chunk header, one mesh, three elements, 36 indices and one stream of 24 vertices
    // at 32 bytes take 8 + 64 + 36 + 4 + 24 + 32 = 168 bytes, plus 72 for indices and 768 for
    // vertices: 1008.
    RwUInt32 size =
        rwCHUNKHEADERSIZE + 8 + kRecordHeader + kMeshRecord * data->numMeshes + 4 + 8 * n + 2 * kStreamRecord;
    if (data->indexBuffer != nullptr) size += 2 * data->totalNumIndex;
    for (const RwD3D9VertexStream& s : data->vertexStream)
        if (s.vertexBuffer != nullptr) size += data->totalNumVertex * s.stride;
    return (RwInt32)size;
}

bool WriteU32To(RwStream* stream, RwUInt32 value) {
    RwUInt8 b[4];
    WriteU32(b, value);
    return RwStreamWrite(stream, b, 4) != nullptr;
}

// An empty buffer counts as written, without a call to the stream.
bool WriteBuffer(RwStream* stream, void* data, RwUInt32 size) {
    return size == 0 || RwStreamWrite(stream, data, size) != nullptr;
}

// Stops at the first failure and returns null, leaving whatever was already written in the stream.
// Each part below has its counterpart, in the same order, in ReadNative and ReadNativeBody.
RwStream* WriteNative(RwStream* stream, RwResEntry* entry, const RwMaterialList* materials) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    const RwUInt32 n = NumElements(data, elements);
    const std::vector<RwUInt8> record = PackRecord(data, materials);
    // A chunk's length excludes its own header, which DataSize includes, hence the subtraction.
    if (RwStreamWriteChunkHeader(stream, rwCHUNKSTRUCT, (RwUInt32)DataSize(entry) - rwCHUNKHEADERSIZE, kWriteVersion,
                                 kWriteBuild) == nullptr ||
        !WriteU32To(stream, rwD3D9NATIVEPLATFORM) || !WriteU32To(stream, (RwUInt32)record.size()) ||
        RwStreamWrite(stream, record.data(), (RwUInt32)record.size()) == nullptr || !WriteU32To(stream, n))
        return nullptr;
    for (RwUInt32 i = 0; i < n; ++i) {
        RwUInt8 e[8];
        WriteU16(e, elements[i].Stream);
        WriteU16(e + 2, elements[i].Offset);
        e[4] = elements[i].Type;
        e[5] = elements[i].Method;
        e[6] = elements[i].Usage;
        e[7] = elements[i].UsageIndex;
        if (RwStreamWrite(stream, e, 8) == nullptr) return nullptr;
    }
    if (data->indexBuffer != nullptr) {
        void* p = nullptr;
        if (FAILED(data->indexBuffer->Lock(0, 0, &p, 0))) return nullptr;
        // Indices are 16 bits wide. The result is held in ok so that the buffer is unlocked before
        // a failed write returns.
        const bool ok = WriteBuffer(stream, p, 2 * data->totalNumIndex);
        data->indexBuffer->Unlock();
        if (!ok) return nullptr;
    }
    // An absent stream still writes its record, so the reader can count on two records whatever
    // the object uses.
    for (const RwD3D9VertexStream& s : data->vertexStream) {
        RwUInt8 r[kStreamRecord];
        PutStream(r, s);
        if (RwStreamWrite(stream, r, kStreamRecord) == nullptr) return nullptr;
        if (s.vertexBuffer == nullptr) continue;
        const RwUInt32 size = data->totalNumVertex * s.stride;
        void* p = nullptr;
        // Only this object's range is locked, as the buffer may hold other vertices before and
        // after it.
        if (FAILED(s.vertexBuffer->Lock(s.offset, size, &p, D3DLOCK_NOSYSLOCK))) return nullptr;
        const bool ok = WriteBuffer(stream, p, size);
        s.vertexBuffer->Unlock();
        if (!ok) return nullptr;
    }
    return stream;
}

bool ReadU32From(RwStream* stream, RwUInt32* value) {
    RwUInt8 b[4];
    if (RwStreamRead(stream, b, 4) != 4) return false;
    *value = ReadU32(b);
    return true;
}

// Primitives that count elements (indices, or vertices when unindexed) make.
RwUInt32 MaxPrimitives(RwUInt32 type, RwUInt32 count) {
    // Lists round down and strips share vertices: 7 elements make 2 triangles as a list but 5 as a
    // strip. An unknown type makes none, so MeshFits then passes only meshes that draw no
    // primitives.
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count / 2;
    case D3DPT_LINESTRIP: return count > 0 ? count - 1 : 0;
    case D3DPT_TRIANGLELIST: return count / 3;
    case D3DPT_TRIANGLESTRIP:
    // Tested first because the subtraction is unsigned: a count of 1 would wrap to a huge number
    // instead of giving 0.
    case D3DPT_TRIANGLEFAN: return count > 1 ? count - 2 : 0;
    default: return 0;
    }
}

// A stored mesh must draw inside the stored buffers.
bool MeshFits(const RwD3D9ResEntry* data, const RwD3D9InstancedMesh& m) {
    // Summed in 64 bits, since 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and pass the test.
    const RwUInt64 vertexEnd = (RwUInt64)m.minVertex + m.numVertices;
    if (vertexEnd > data->totalNumVertex) return false;
    // A total of zero indices marks an unindexed object, whose primitives are then counted from
    // the vertices instead.
    if (data->totalNumIndex != 0)
        return (RwUInt64)m.startIndex + m.numIndices <= data->totalNumIndex &&
               m.primitiveCount <= MaxPrimitives(data->primType, m.numIndices);
    return m.primitiveCount <= MaxPrimitives(data->primType, m.numVertices);
}

// Every element but the end one lies inside a vertex of a present stream.
bool ElementsFit(const D3DVERTEXELEMENT9* elements, RwUInt32 n, const RwD3D9ResEntry* data) {
    // Written as i + 1 < n rather than i < n - 1, which would wrap for n = 0.
    for (RwUInt32 i = 0; i + 1 < n; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // The stream number is checked before it indexes the two-entry array.
        if (e.Stream > 1 || data->vertexStream[e.Stream].vertexBuffer == nullptr) return false;
        // A type without a size is refused too. A 12-byte element at offset 24 needs a stride of
        // at least 36.
        const RwUInt32 size = RwD3D9DeclTypeSize(e.Type);
        if (size == 0 || (RwUInt32)e.Offset + size > data->vertexStream[e.Stream].stride) return false;
    }
    return true;
}

// Every index of a mesh names a stored vertex: indices count from the mesh's first vertex.
bool IndicesFit(const RwUInt16* indices, const RwD3D9ResEntry* data) {
    // Relies on MeshFits having passed each mesh, which keeps startIndex + numIndices inside the
    // index buffer and free of wrapping. With minVertex 10, an index of 5 names vertex 15, so at
    // least 16 vertices must be stored.
    const RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(const_cast<RwD3D9ResEntry*>(data));
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
        for (RwUInt32 k = mesh[i].startIndex; k < mesh[i].startIndex + mesh[i].numIndices; ++k)
            if ((RwUInt64)mesh[i].minVertex + indices[k] >= data->totalNumVertex) return false;
    return true;
}

// Fills the emptied record from the stream; false on any failure (what was created is
// released by the caller). Nothing larger than the chunk's length is allocated.
bool ReadNativeBody(RwStream* stream, RwUInt32 length, RwD3D9ResEntry* data, const RwUInt8* stored,
                    const Owner& owner) {
    // The totals and the primitive type come first because MeshFits measures each mesh against
    // them. The mesh count is already set by ReadNative.
    data->serialNumber = ReadU32(stored);
    data->primType = ReadU32(stored + 12);
    data->useOffsets = ReadU32(stored + 48);
    data->totalNumIndex = ReadU32(stored + 56);
    data->totalNumVertex = ReadU32(stored + 60);
    RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const RwUInt8* m = stored + kRecordHeader + kMeshRecord * i;
        // Read as signed, so a stored 0xFFFFFFFF becomes -1 and is refused below.
        const auto index = (RwInt32)ReadU32(m + 8);
        mesh[i] = {ReadU32(m),      ReadU32(m + 4),  nullptr,         ReadU32(m + 12), nullptr,
                   ReadU32(m + 20), ReadU32(m + 24), ReadU32(m + 28), ReadU32(m + 32)};
        if (index < 0 || index >= owner.materials->numMaterials || !MeshFits(data, mesh[i])) return false;
        // Set only after the index has passed; until then the mesh holds a null material.
        mesh[i].material = RwMaterialListGetMaterial(owner.materials, index);
    }
    // The product is taken in 64 bits: 0x80000000 indices would come to 0 bytes in 32 bits and
    // slip through.
    if ((RwUInt64)2 * data->totalNumIndex > length) return false;
    RwUInt32 n = 0;
    if (!ReadU32From(stream, &n) || n == 0 || n > MAXD3DDECLLENGTH) return false;
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    for (RwUInt32 i = 0; i < n; ++i) {
        RwUInt8 e[8];
        if (RwStreamRead(stream, e, 8) != 8) return false;
        elements[i] = {ReadU16(e), ReadU16(e + 2), e[4], e[5], e[6], e[7]};
    }
    // The last element is forced to be the end marker whatever was stored, because Direct3D reads
    // the array up to that marker and not by a count.
    elements[n - 1] = D3DDECL_END();
    if (!RwD3D9CreateVertexDeclaration(elements, &data->vertexDeclaration)) return false;
    if (data->totalNumIndex != 0) {
        void* p = nullptr;
        if (!RwD3D9CreateIndexBuffer(data->totalNumIndex, &data->indexBuffer) ||
            FAILED(data->indexBuffer->Lock(0, 0, &p, 0)))
            return false;
        const RwUInt32 size = 2 * data->totalNumIndex;
        // The indices are checked in the locked memory, straight after the read, so no second copy
        // is needed.
        const bool ok = RwStreamRead(stream, p, size) == size && IndicesFit(static_cast<RwUInt16*>(p), data);
        data->indexBuffer->Unlock();
        if (!ok) return false;
    }
    RwUInt32 present = 0;
    for (RwD3D9VertexStream& s : data->vertexStream) {
        RwUInt8 r[kStreamRecord];
        if (RwStreamRead(stream, r, kStreamRecord) != kStreamRecord) return false;
        // An absent stream has no vertices behind its record, so the next record follows at once.
        if (!GetStream(r, s)) continue;
        const RwUInt64 wanted = (RwUInt64)data->totalNumVertex * s.stride;
        // Zero vertices or a zero stride leave nothing to create a buffer for, and a size above
        // the chunk's length cannot be genuine. Passing this test also makes the cast to 32 bits
        // below lossless.
        if (s.stride == 0 || wanted == 0 || wanted > length) return false;
        const auto size = (RwUInt32)wanted;
        DWORD lockFlags = D3DLOCK_NOSYSLOCK;
        // A dynamic buffer belongs to this record alone, so its data starts at 0 and the stored
        // offset is dropped. Direct3D allows the discard flag only on dynamic buffers.
        if (owner.dynamicStreams) {
            s.managed = 0;
            s.offset = 0;
            if (!RwD3D9CreateDynamicVertexBuffer(size, &s.vertexBuffer)) return false;
            lockFlags |= D3DLOCK_DISCARD;
        } else {
            s.managed = 1;
            // Replaces the stored offset with the place given in the new buffer; the lock below
            // must use that one.
            if (!RwD3D9CreateVertexBuffer(s.stride, size, &s.vertexBuffer, &s.offset)) return false;
        }
        s.sharedDynamic = 0;
        void* p = nullptr;
        if (FAILED(s.vertexBuffer->Lock(s.offset, size, &p, lockFlags))) return false;
        const bool ok = RwStreamRead(stream, p, size) == size;
        s.vertexBuffer->Unlock();
        if (!ok) return false;
        ++present;
    }
    // Has to wait until both streams are read, because it compares the elements with their buffers
    // and strides.
    if (present == 0 || !ElementsFit(elements, n, data)) return false;
    // Called last, once the streams have the offsets they will be drawn with.
    RwD3D9ResEntrySetBaseVertices(data, present);
    return true;
}

// Checks the chunk's frame first, then attaches a new entry and fills it. A failure before the
// allocation leaves the object's old entry in place; after that the old entry is gone even if the
// body turns out unreadable.
bool ReadNative(RwStream* stream, const Owner& owner) {
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, &version)) return false;
    // Every allocation below is bounded by the chunk's length; a length the stream cannot
    // deliver would have it ask for gigabytes before the first short read.
    if (length > RwStreamBytesLeft(stream)) return false;
    if (!RwChunkVersionAccepted(version)) {
        rwWorldRaise(rwERRORBADVERSION);
        return false;
    }
    RwUInt32 platform = 0, size = 0;
    if (!ReadU32From(stream, &platform) || platform != rwD3D9NATIVEPLATFORM || !ReadU32From(stream, &size))
        return false;
    // A size of 136 is 64 + 2 * 36 and passes; 140 leaves a remainder of 4 and fails. The first
    // test keeps the unsigned subtraction from wrapping.
    if (size < kRecordHeader || (size - kRecordHeader) % kMeshRecord != 0 || size > length) return false;
    std::vector<RwUInt8> stored(size);
    if (RwStreamRead(stream, stored.data(), size) != size) return false;
    const RwUInt32 numMeshes = ReadU32(stored.data() + 4);
    // The count inside the record must match the count its size implies, since the mesh loops run
    // on it.
    if (numMeshes != (size - kRecordHeader) / kMeshRecord) return false;

    const RwUInt32 bytes = RwD3D9ResEntrySize(numMeshes);
    auto* entry = static_cast<RwResEntry*>(RwMalloc(sizeof(RwResEntry) + bytes, kHint));
    if (entry == nullptr) return false;
    entry->link = {nullptr, nullptr};
    entry->size = (RwInt32)bytes;
    entry->ownerTag = owner.ownerTag;
    entry->ownerRef = owner.slot;
    entry->destroyNotify = RwD3D9ResEntryDestroyCallBack;
    // Freed before the slot is overwritten, which would lose the pointer to it.
    if (*owner.slot != nullptr) RwResourcesFreeResEntry(*owner.slot);
    *owner.slot = entry;
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    // Zeroed so that, if the body fails halfway, the release finds null wherever nothing was
    // created yet.
    std::memset(data, 0, bytes);
    data->numMeshes = numMeshes;
    if (!ReadNativeBody(stream, length, data, stored.data(), owner)) {
        // The emptied record stays attached and goes with its object.
        RwD3D9ResEntryReleaseBuffers(data);
        return false;
    }
    return true;
}

bool GeometryPreInstanced(const RwGeometry* g) { return (g->flags & rwGEOMFLAGPREINSTANCED) != 0; }

RwWorld* SectorWorld(const RwWorldSector* sector) { return RwWorldSectorGetWorld(sector); }
// The world's flags decide for all its sectors; a sector without a world counts as not
// pre-instanced.
bool SectorPreInstanced(const RwWorldSector* sector) {
    const RwWorld* world = SectorWorld(sector);
    return world != nullptr && (world->flags & rwGEOMFLAGPREINSTANCED) != 0;
}

// The reader answers with the object, but a stream callback must answer with the stream, so the
// result is translated and null passes on as failure.
RwStream* GeometryReadCB(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32) {
    return RwD3D9NativeGeometryStreamRead(stream, static_cast<RwGeometry*>(object)) != nullptr ? stream : nullptr;
}
RwStream* GeometryWriteCB(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    return RwD3D9NativeGeometryStreamWrite(stream, static_cast<const RwGeometry*>(object));
}
RwInt32 GeometrySizeCB(const void* object, RwInt32, RwInt32) {
    return RwD3D9NativeGeometryStreamGetSize(static_cast<const RwGeometry*>(object));
}
RwStream* SectorReadCB(RwStream* stream, RwInt32, void* object, RwInt32, RwInt32) {
    return RwD3D9NativeSectorStreamRead(stream, static_cast<RwWorldSector*>(object)) != nullptr ? stream : nullptr;
}
RwStream* SectorWriteCB(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    return RwD3D9NativeSectorStreamWrite(stream, static_cast<const RwWorldSector*>(object));
}
RwInt32 SectorSizeCB(const void* object, RwInt32, RwInt32) {
    return RwD3D9NativeSectorStreamGetSize(static_cast<const RwWorldSector*>(object));
}

}  // namespace

// Registers the extension with zero bytes per object, as the data lives in the object's repEntry.
// A negative result means failure, and the chain stops at the first one.
RwBool RwD3D9NativeDataPluginAttach(void) {
    return RwGeometryRegisterPlugin(0, rwPLUGINNATIVEDATA, nullptr, nullptr, nullptr) >= 0 &&
           RwGeometryRegisterPluginStream(rwPLUGINNATIVEDATA, GeometryReadCB, GeometryWriteCB, GeometrySizeCB) >= 0 &&
           RwWorldSectorRegisterPlugin(0, rwPLUGINNATIVEDATA, nullptr, nullptr, nullptr) >= 0 &&
           RwWorldSectorRegisterPluginStream(rwPLUGINNATIVEDATA, SectorReadCB, SectorWriteCB, SectorSizeCB) >= 0;
}

// Gives 0 in just the cases where the write function emits nothing: not pre-instanced, or no
// entry.
RwInt32 RwD3D9NativeGeometryStreamGetSize(const RwGeometry* geometry) {
    return GeometryPreInstanced(geometry) ? DataSize(geometry->repEntry) : 0;
}

RwStream* RwD3D9NativeGeometryStreamWrite(RwStream* stream, const RwGeometry* geometry) {
    // Nothing to write is a success, so the stream is returned and not null.
    if (!GeometryPreInstanced(geometry) || geometry->repEntry == nullptr) return stream;
    return WriteNative(stream, geometry->repEntry, &geometry->matList);
}

RwGeometry* RwD3D9NativeGeometryStreamRead(RwStream* stream, RwGeometry* geometry) {
    // More than one morph target selects dynamic buffers of the geometry's own. The material list
    // and numMorphTargets must therefore be filled in before this extension is read.
    const Owner owner = {&geometry->repEntry, rwOBJTYPEGEOMETRY, &geometry->matList, geometry->numMorphTargets > 1};
    return ReadNative(stream, owner) ? geometry : nullptr;
}

RwInt32 RwD3D9NativeSectorStreamGetSize(const RwWorldSector* sector) {
    return SectorPreInstanced(sector) ? DataSize(sector->repEntry) : 0;
}

RwStream* RwD3D9NativeSectorStreamWrite(RwStream* stream, const RwWorldSector* sector) {
    if (!SectorPreInstanced(sector) || sector->repEntry == nullptr) return stream;
    // Sectors have no material list of their own, so indices count in the world's list.
    return WriteNative(stream, sector->repEntry, &SectorWorld(sector)->matList);
}

RwWorldSector* RwD3D9NativeSectorStreamRead(RwStream* stream, RwWorldSector* sector) {
    RwWorld* world = SectorWorld(sector);
    // Without a world there is no list to resolve material indices with, so the read fails before
    // it touches the stream.
    if (world == nullptr) return nullptr;
    const Owner owner = {&sector->repEntry, rwD3D9OBJECTSECTOR, &world->matList, false};
    return ReadNative(stream, owner) ? sector : nullptr;
}

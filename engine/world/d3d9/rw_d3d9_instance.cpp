/*
 * Turns atomics and world sectors into Direct3D 9 index buffers, vertex streams and declarations,
 * and refills them when their source data changes. RwD3D9InstanceObject allocates a record, writes
 * indices and per-mesh ranges, then calls an instance callback, which plans elements with Layout,
 * gives the streams their space and writes vertices through a Writer. That order matters, because
 * colours and tangents are written from the mesh ranges and indices already in the record. An
 * atomic's refill reads the layout back from the stored declaration. Geometries split into dynamic
 * and static streams also go on a global list, which the device restore callback marks for a
 * complete refill.
 */
#include "engine/world/d3d9/rw_d3d9_instance.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/rw_memory.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"

namespace {

constexpr RwUInt32 kHint = 0x3050Du;
constexpr RwUInt32 kTangentHint = 0x1050Du;
// Atomics drawn by a pipeline of this plugin keep one stream whatever their usage flags.
constexpr RwUInt32 kSingleStreamPipelinePlugin = 0x12E;

// Byte offsets of the usage word inside a geometry and a sector, set by
// RwD3D9UsageFlagsPluginAttach. While an offset is negative the setters do nothing and the getters
// return 0.
RwInt32 g_geometryUsageOffset = -1;
RwInt32 g_sectorUsageOffset = -1;

RwUInt32* UsageWord(void* object, RwInt32 offset) {
    return reinterpret_cast<RwUInt32*>(static_cast<RwUInt8*>(object) + offset);
}

// Passed twice in each plugin registration below, since zeroing the word is all that either call
// has to do.
void* UsageConstruct(void* object, RwInt32 offset, RwInt32) {
    *UsageWord(object, offset) = 0;
    return object;
}
void* UsageCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    *UsageWord(dst, offset) = *UsageWord(const_cast<void*>(src), offset);
    return dst;
}

// The re-instance list.
struct DynamicEntry {
    RwGeometry* geometry;
    DynamicEntry* next;
};
// Singly linked, newest first, with one entry per geometry because RwD3D9DynamicListAdd refuses
// duplicates. Entries hold plain pointers, so a geometry has to leave the list before it is freed,
// or the restore callback would write into dead memory.
DynamicEntry* g_dynamicList = nullptr;
RwD3D9DeviceRestoreCallBack g_previousRestore = nullptr;

const RwUInt16 kLockPositions = rwGEOMLOCKVERTICES;
const RwUInt16 kLockNormals = rwGEOMLOCKNORMALS;
const RwUInt16 kLockPrelit = rwGEOMLOCKPRELIT;
const RwUInt16 kLockTexCoords = 0xFF0;

// DEC3N packs a normal into 4 bytes where FLOAT3 takes 12. The choice is stored in the vertex
// declaration, so later writes take the type from the element found there and do not ask the
// device again.
RwUInt32 NormalType() {
    return (RwD3D9GetCaps()->DeclTypes & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
}
// Tells whether streams may start at a byte offset of their own. Without that, the only way to
// reach vertices inside a shared buffer is the base vertex, which is one value for all streams of
// a draw.
bool StreamOffsets() { return (RwD3D9GetCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0; }

// Elements of a layout being planned.
struct Layout {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    RwUInt32 count = 0;
    RwD3D9VertexStream* streams = nullptr;

    // Appends an element at the current end of its stream, so the stride doubles as the running
    // offset. FLOAT3 position, DEC3N normal, D3DCOLOR and one FLOAT2 set land at offsets 0, 12, 16
    // and 20 and leave a stride of 28. The flag is collected per stream, which lets a refill tell
    // from the lock flags whether the stream is affected.
    void Add(RwUInt32 stream, RwUInt32 type, RwUInt32 usage, RwUInt32 index, RwUInt16 flag) {
        RwD3D9VertexStream& s = streams[stream];
        elements[count++] = {(WORD)stream, (WORD)s.stride, (BYTE)type, 0, (BYTE)usage, (BYTE)index};
        s.stride += RwD3D9DeclTypeSize(type);
        s.elementFlags |= flag;
    }
    // Sorts by stream and offset, ends the list and makes the shared declaration.
    bool Declare(IDirect3DVertexDeclaration9** out) {
        // Elements are added in order of meaning, not of stream: with only a texture set marked
        // dynamic, the position goes to stream 1 before the set goes to stream 0. Sorting puts
        // each stream's elements together in offset order.
        std::sort(elements, elements + count, [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) {
            return a.Stream != b.Stream ? a.Stream < b.Stream : a.Offset < b.Offset;
        });
        // The end marker is not included in count, so callers that copy count elements into a
        // Writer get real elements only.
        elements[count] = D3DDECL_END();
        return RwD3D9CreateVertexDeclaration(elements, out) != FALSE;
    }
};

// Managed space is handed back with the same stride and size it was requested with, so
// totalVertices must be the count used at creation. An unmanaged buffer is destroyed only if it
// starts at offset 0 and is not marked as shared; otherwise the stream just lets go of it.
void ReleaseStream(RwD3D9VertexStream& s, RwUInt32 totalVertices) {
    if (s.vertexBuffer != nullptr) {
        if (s.managed)
            RwD3D9DestroyVertexBuffer(s.stride, totalVertices * s.stride, s.vertexBuffer, s.offset);
        else if (s.offset == 0 && !s.sharedDynamic)
            RwD3D9DestroyDynamicVertexBuffer(s.vertexBuffer);
    }
    // Clearing the whole stream also resets stride and elementFlags, which Layout::Add builds on.
    // A new layout planned over old values would start at the wrong offset.
    s = {};
}

// Gives a stream its space: managed space or a buffer of its own.
bool CreateStreamBuffer(RwD3D9VertexStream& s, RwUInt32 totalVertices, bool managed) {
    // The stride must be final here, so every element of the stream has to be added first. A
    // managed stream may receive a non-zero offset into a larger buffer, while a dynamic one
    // starts at 0.
    const RwUInt32 size = totalVertices * s.stride;
    s.managed = managed ? 1 : 0;
    if (managed) return RwD3D9CreateVertexBuffer(s.stride, size, &s.vertexBuffer, &s.offset) != FALSE;
    s.offset = 0;
    return RwD3D9CreateDynamicVertexBuffer(size, &s.vertexBuffer) != FALSE;
}

// Where each element is written: the locked streams and the element list.
struct Writer {
    RwD3D9ResEntry* data;
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    RwUInt32 numElements = 0;
    // One slot for each of the record's two possible streams. Null means not locked, whether by
    // choice or because the lock failed, and At then makes the element writers skip that stream.
    RwUInt8* locked[2] = {nullptr, nullptr};

    const D3DVERTEXELEMENT9* Find(RwUInt32 usage, RwUInt32 index) const {
        for (RwUInt32 i = 0; i < numElements; ++i)
            if (elements[i].Usage == usage && elements[i].UsageIndex == index) return &elements[i];
        return nullptr;
    }
    // The address of the first vertex's element, or null when absent or its stream is not locked.
    RwUInt8* At(const D3DVERTEXELEMENT9* e) const {
        if (e == nullptr || e->Stream > 1 || locked[e->Stream] == nullptr) return nullptr;
        return locked[e->Stream] + e->Offset;
    }
    RwUInt32 Stride(const D3DVERTEXELEMENT9* e) const { return data->vertexStream[e->Stream].stride; }

    // Locks only the stream's own range, starting at its offset, so that a managed buffer shared
    // with other records is not touched outside it. The pointer returned already includes the
    // offset, and vertex 0 of this record is at its start.
    void Lock(RwUInt32 stream, DWORD flags) {
        RwD3D9VertexStream& s = data->vertexStream[stream];
        void* p = nullptr;
        if (s.vertexBuffer != nullptr &&
            SUCCEEDED(s.vertexBuffer->Lock(s.offset, s.stride * data->totalNumVertex, &p, flags)))
            locked[stream] = static_cast<RwUInt8*>(p);
    }
    void UnlockAll() {
        for (RwUInt32 i = 0; i < 2; ++i)
            if (locked[i] != nullptr) data->vertexStream[i].vertexBuffer->Unlock();
    }
};

bool ReadElements(Writer& w) {
    // On input n is the room in the array, on output the number of elements including the end
    // marker.
    UINT n = MAXD3DDECLLENGTH;
    if (w.data->vertexDeclaration == nullptr || FAILED(w.data->vertexDeclaration->GetDeclaration(w.elements, &n)))
        return false;
    w.numElements = n > 0 ? n - 1 : 0;  // without the end element
    return true;
}

// Prelit colours per mesh range, each mesh learning whether it has translucent vertices.
void WriteColours(Writer& w, const RwRGBA* colours) {
    // The per-mesh walk relies on minVertex and numVertices, which RwD3D9InstanceObject fills in
    // before it calls the instance callback. A refill that leaves the colour stream unlocked
    // returns early and keeps each mesh's earlier vertexAlpha.
    const D3DVERTEXELEMENT9* e = w.Find(D3DDECLUSAGE_COLOR, 0);
    RwUInt8* at = w.At(e);
    if (at == nullptr || colours == nullptr) return;
    const RwUInt32 stride = w.Stride(e);
    RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(w.data);
    for (RwUInt32 i = 0; i < w.data->numMeshes; ++i)
        mesh[i].vertexAlpha = RwD3D9InstanceColorArray(at + mesh[i].minVertex * stride, colours + mesh[i].minVertex,
                                                       (RwInt32)mesh[i].numVertices, stride);
}

// Works back from the slot that holds the record to the object around it: ownerRef is the address
// of a repEntry field, so subtracting that field's offset gives the start of the geometry or
// atomic. The tag picks which structure applies; other owners, and a record without an owner, give
// null.
RwGeometry* OwnerGeometry(RwResEntry* entry) {
    if (entry->ownerRef == nullptr) return nullptr;
    auto* base = reinterpret_cast<RwUInt8*>(entry->ownerRef);
    if (entry->ownerTag == rwOBJTYPEGEOMETRY)
        return reinterpret_cast<RwGeometry*>(base - offsetof(RwGeometry, repEntry));
    if (entry->ownerTag == rwOBJTYPEATOMIC)
        return reinterpret_cast<RwAtomic*>(base - offsetof(RwAtomic, repEntry))->geometry;
    return nullptr;
}

// Only the low byte of the flags holds the primitive type; the rest, such as the unindexed bit, is
// masked off. An unknown type yields 0, for which PrimitiveCount returns 0 primitives.
D3DPRIMITIVETYPE PrimitiveOfMesh(RwUInt32 flags) {
    switch (flags & 0xFF) {
    case rwMESHHEADERTRILIST: return D3DPT_TRIANGLELIST;
    case rwMESHHEADERTRISTRIP: return D3DPT_TRIANGLESTRIP;
    case rwMESHHEADERTRIFAN: return D3DPT_TRIANGLEFAN;
    case rwMESHHEADERLINELIST: return D3DPT_LINELIST;
    case rwMESHHEADERPOLYLINE: return D3DPT_LINESTRIP;
    case rwMESHHEADERPOINTLIST: return D3DPT_POINTLIST;
    default: return (D3DPRIMITIVETYPE)0;
    }
}

// Twelve indices make 4 triangles as a list but 10 as a strip or fan. The guards on the strip
// forms keep the unsigned subtraction from wrapping when a mesh has too few indices.
RwUInt32 PrimitiveCount(RwUInt32 type, RwUInt32 n) {
    switch (type) {
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n > 0 ? n - 1 : 0;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n > 1 ? n - 2 : 0;
    default: return 0;
    }
}

// Orders triangles by their sorted corner indices, so rotation and winding do not influence the
// result. {5,2,9} and {2,5,7} compare as 2,5,9 and 2,5,7, and the first comes later. The sorting
// is done on copies, so the triangles keep their own corner order.
int TriangleCompare(const void* pa, const void* pb) {
    const auto* a = static_cast<const RwUInt16*>(pa);
    const auto* b = static_cast<const RwUInt16*>(pb);
    RwUInt16 x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
    std::sort(x, x + 3);
    std::sort(y, y + 3);
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return (int)x[i] - (int)y[i];
    return 0;
}

}  // namespace

// Usage flags.

RwBool RwD3D9UsageFlagsPluginAttach(void) {
    g_geometryUsageOffset =
        RwGeometryRegisterPlugin(sizeof(RwUInt32), rwPLUGINUSAGEFLAGS, UsageConstruct, UsageConstruct, UsageCopy);
    g_sectorUsageOffset =
        RwWorldSectorRegisterPlugin(sizeof(RwUInt32), rwPLUGINUSAGEFLAGS, UsageConstruct, UsageConstruct, UsageCopy);
    return g_geometryUsageOffset >= 0 && g_sectorUsageOffset >= 0;
}

void RwD3D9GeometrySetUsageFlags(RwGeometry* geometry, RwUInt32 flags) {
    if (g_geometryUsageOffset >= 0) *UsageWord(geometry, g_geometryUsageOffset) = flags;
}
RwUInt32 RwD3D9GeometryGetUsageFlags(const RwGeometry* geometry) {
    return g_geometryUsageOffset >= 0 ? *UsageWord(const_cast<RwGeometry*>(geometry), g_geometryUsageOffset) : 0;
}
void RwD3D9WorldSectorSetUsageFlags(RwWorldSector* sector, RwUInt32 flags) {
    if (g_sectorUsageOffset >= 0) *UsageWord(sector, g_sectorUsageOffset) = flags;
}
RwUInt32 RwD3D9WorldSectorGetUsageFlags(const RwWorldSector* sector) {
    return g_sectorUsageOffset >= 0 ? *UsageWord(const_cast<RwWorldSector*>(sector), g_sectorUsageOffset) : 0;
}

// The re-instance list.

void RwD3D9DynamicListAdd(RwGeometry* geometry) {
    // Both a duplicate and a failed allocation return silently; in the second case the geometry is
    // simply not listed.
    if (RwD3D9DynamicListContains(geometry)) return;
    auto* entry = static_cast<DynamicEntry*>(RwMalloc(sizeof(DynamicEntry), kHint));
    if (entry == nullptr) return;
    entry->geometry = geometry;
    entry->next = g_dynamicList;
    g_dynamicList = entry;
}

void RwD3D9DynamicListRemove(RwGeometry* geometry) {
    // Walking the address of each link rather than the entries lets the head and the middle of the
    // list be unlinked by the same assignment.
    for (DynamicEntry** link = &g_dynamicList; *link != nullptr; link = &(*link)->next) {
        if ((*link)->geometry == geometry) {
            DynamicEntry* gone = *link;
            *link = gone->next;
            RwFree(gone);
            return;
        }
    }
}

RwBool RwD3D9DynamicListContains(const RwGeometry* geometry) {
    for (DynamicEntry* e = g_dynamicList; e != nullptr; e = e->next)
        if (e->geometry == geometry) return TRUE;
    return FALSE;
}

void RwD3D9DynamicListEmpty(void) {
    while (g_dynamicList != nullptr) {
        DynamicEntry* next = g_dynamicList->next;
        RwFree(g_dynamicList);
        g_dynamicList = next;
    }
}

void RwD3D9WorldRestoreCallBack(void) {
    // The earlier callback runs first, so whatever it restores is in place before the geometries
    // are marked. Nothing is refilled here: setting all lock bits makes the next refill lock and
    // rewrite every stream.
    if (g_previousRestore != nullptr) g_previousRestore();
    for (DynamicEntry* e = g_dynamicList; e != nullptr; e = e->next)
        e->geometry->lockedSinceLastInst = rwGEOMLOCKALL;
}

// Keeps the restore callback installed before and puts the list's refill after it.
void rwD3D9InstallWorldRestoreCallBack(void) {
    RwD3D9DeviceRestoreCallBack current = RwD3D9GetDeviceRestoreCallback();
    // Installing a second time must not save this callback as its own predecessor, because it
    // would then call itself without end.
    if (current != RwD3D9WorldRestoreCallBack) g_previousRestore = current;
    RwD3D9SetDeviceRestoreCallback(RwD3D9WorldRestoreCallBack);
}

// Index preparation.

RwUInt32 RwD3D9ConvertStripToList(RwUInt16* out, const RwUInt16* strip, RwUInt32 count, RwUInt32 base) {
    RwUInt32 written = 0;
    // Writing k + 2 < count instead of k < count - 2 keeps strips shorter than two indices from
    // wrapping the unsigned value.
    for (RwUInt32 k = 0; k + 2 < count; ++k) {
        const RwUInt16 a = strip[k], b = strip[k + 1], c = strip[k + 2];
        // Triangles with a repeated corner only join strips and are dropped. Winding parity
        // follows the position k in the strip, not the number of triangles written, so dropping
        // some does not flip the later ones.
        if (a == b || b == c || a == c) continue;
        // Odd triangles are wound the other way in a strip, so their outer corners are swapped.
        // The strip 4,5,6,7 with base 4 gives 0,1,2 and then 3,2,1.
        const RwUInt16 tri[3] = {(k & 1) ? c : a, b, (k & 1) ? a : c};
        for (RwUInt16 i : tri)
            out[written++] = (RwUInt16)(i - base);
    }
    return written;
}

void RwD3D9SortTriangles(RwUInt16* indices, RwUInt32 count) {
    // Moves whole triangles of three indices, so their winding survives; count should be a
    // multiple of 3, as a remainder is left unsorted at the end.
    std::qsort(indices, count / 3, 3 * sizeof(RwUInt16), TriangleCompare);
}

void RwD3D9GetIndexRange(const RwUInt16* indices, RwUInt32 count, RwUInt32* span, RwUInt32* minimum) {
    if (count == 0) {
        *span = *minimum = 0;
        return;
    }
    // The span counts both ends: indices 7, 3 and 9 give a minimum of 3 and a span of 7, even
    // though only three vertices are used.
    RwUInt16 lo = indices[0], hi = indices[0];
    for (RwUInt32 i = 1; i < count; ++i) {
        lo = std::min(lo, indices[i]);
        hi = std::max(hi, indices[i]);
    }
    *minimum = lo;
    *span = (RwUInt32)(hi - lo) + 1;
}

// Records.

RwResEntry* RwD3D9InstanceObject(void* object, void* owner, RwUInt8 objectType, RwResEntry** slot, RwMeshHeader* mesh,
                                 RwD3D9AllInOneInstanceCallBack instance, RwBool native) {
    const RwUInt32 size = RwD3D9ResEntrySize(mesh->numMeshes);
    // The owner's type byte: an object's type, or 0xFF for a sector, whose type word is -1.
    const RwUInt32 ownerTag = *static_cast<const RwUInt8*>(owner);
    RwResEntry* entry = nullptr;
    if (!native) {
        entry = RwResourcesAllocateResEntry(ownerTag, slot, (RwInt32)size, RwD3D9ResEntryDestroyCallBack);
        if (entry == nullptr) return nullptr;
    } else {
        // A native record lives in its own heap block instead of coming from the resource
        // allocator, so the header fields are filled in by hand. Its links stay null because it is
        // put on no list here.
        entry = static_cast<RwResEntry*>(RwMalloc(sizeof(RwResEntry) + size, kHint));
        if (entry == nullptr) return nullptr;
        entry->link = {nullptr, nullptr};
        entry->size = (RwInt32)size;
        entry->ownerTag = ownerTag;
        entry->ownerRef = slot;
        entry->destroyNotify = RwD3D9ResEntryDestroyCallBack;
        *slot = entry;
    }
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    // Zeroing comes before anything that can fail, so a record abandoned halfway holds null
    // buffers and release skips them.
    std::memset(data, 0, size);
    data->serialNumber = mesh->serialNum;
    data->numMeshes = mesh->numMeshes;
    RwD3D9InstancedMesh* out = RwD3D9ResEntryGetMeshes(data);
    const RwMesh* in = RwMeshHeaderGetMeshes(mesh);

    const bool indexed = (mesh->flags & rwMESHHEADERUNINDEXED) == 0;
    RwUInt32 total = 0;
    bool toList = false;
    RwUInt16* indices = nullptr;
    if (indexed) {
        for (RwUInt32 i = 0; i < mesh->numMeshes; ++i)
            total += in[i].numIndices;
        if (total != 0 && (mesh->flags & 0xFF) == rwMESHHEADERTRISTRIP) {
            RwUInt32 triangles = 0;
            bool limited = true;
            if (objectType == rwD3D9OBJECTATOMIC)
                triangles = (RwUInt32) static_cast<RwAtomic*>(object)->geometry->numTriangles;
            else if (objectType == rwD3D9OBJECTSECTOR)
                triangles = static_cast<RwWorldSector*>(object)->numPolygons;
            else
                limited = false;
            // A strip set longer than the plain list is usually full of joining triangles, so the
            // shorter form is used. With 10 triangles, 34 strip indices become a list of 30, while
            // 28 stay a strip. The list buffer is sized from the object's triangle count, so the
            // strips must not contain more non-degenerate triangles than that.
            if (limited && total > 3 * triangles) {
                toList = true;
                total = 3 * triangles;
            }
        }
        if (total != 0 && RwD3D9CreateIndexBuffer(total, &data->indexBuffer)) {
            void* p = nullptr;
            if (SUCCEEDED(data->indexBuffer->Lock(0, 0, &p, 0))) indices = static_cast<RwUInt16*>(p);
        }
    }
    data->totalNumIndex = total;
    data->primType = toList ? D3DPT_TRIANGLELIST : PrimitiveOfMesh(mesh->flags);

    RwUInt32 running = 0, firstVertex = 0;
    for (RwUInt32 i = 0; i < mesh->numMeshes; ++i) {
        RwD3D9InstancedMesh& m = out[i];
        const RwUInt32 n = in[i].numIndices;
        if (indexed) {
            // Indices are stored relative to minVertex, and the draw adds it back through
            // baseVertex. Code reading the index buffer, such as RwD3D9InstanceTangents, has to
            // add minVertex itself.
            RwD3D9GetIndexRange(in[i].indices, n, &m.numVertices, &m.minVertex);
        } else {
            // Without indices the meshes' vertices follow one another: meshes of 6 and 9 vertices
            // get minVertex 0 and 6.
            m.numVertices = n;
            m.minVertex = firstVertex;
            firstVertex += n;
        }
        m.material = in[i].material;
        RwUInt32 count = n;
        if (indices != nullptr) {
            RwUInt16* dst = indices + running;
            m.startIndex = running;
            if (toList) {
                count = RwD3D9ConvertStripToList(dst, in[i].indices, n, m.minVertex);
            } else if (m.minVertex == 0) {
                std::memcpy(dst, in[i].indices, n * sizeof(RwUInt16));
            } else {
                for (RwUInt32 k = 0; k < n; ++k)
                    dst[k] = (RwUInt16)(in[i].indices[k] - m.minVertex);
            }
            // Only lists can be reordered, since each triangle of a strip or fan depends on its
            // neighbours. Sorting per mesh keeps every mesh's triangles inside its own startIndex
            // range.
            if (data->primType == D3DPT_TRIANGLELIST) RwD3D9SortTriangles(dst, count);
            m.numIndices = count;
            // Advances by the indices written, not by those read, so meshes stay packed when the
            // conversion dropped triangles.
            running += count;
        }
        m.primitiveCount = PrimitiveCount(data->primType, count);
    }
    // The indices must be complete and unlocked before the callback runs, because tangent
    // generation locks this buffer again to read the triangles.
    if (indices != nullptr) data->indexBuffer->Unlock();

    if (!instance(object, data, FALSE)) {
        RwResourcesFreeResEntry(entry);
        return nullptr;
    }
    return entry;
}

// Pointers and streams are cleared as they are released, so a second call finds nothing left. The
// managed sizes are computed from totalNumVertex, which therefore has to stay unchanged until
// here.
void RwD3D9ResEntryReleaseBuffers(RwD3D9ResEntry* data) {
    if (data->indexBuffer != nullptr) data->indexBuffer->Release();
    data->indexBuffer = nullptr;
    if (data->vertexDeclaration != nullptr) RwD3D9DeleteVertexDeclaration(data->vertexDeclaration);
    data->vertexDeclaration = nullptr;
    for (RwD3D9VertexStream& s : data->vertexStream)
        ReleaseStream(s, data->totalNumVertex);
}

void RwD3D9ResEntryDestroyCallBack(RwResEntry* entry) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    // A one-stream record also passes this test, since its unused second stream has managed at 0;
    // the removal then just finds no entry.
    if (entry->ownerTag != rwD3D9OBJECTSECTOR && (!data->vertexStream[0].managed || !data->vertexStream[1].managed)) {
        if (RwGeometry* geometry = OwnerGeometry(entry)) RwD3D9DynamicListRemove(geometry);
    }
    RwD3D9ResEntryReleaseBuffers(data);
}

void RwD3D9ResEntrySetBaseVertices(RwD3D9ResEntry* data, RwUInt32 numStreams) {
    RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
    const RwD3D9VertexStream& s0 = data->vertexStream[0];
    // With two streams the byte offsets cannot be folded into a single base vertex, so they are
    // left to the stream setup and useOffsets says whether the device supports them.
    data->useOffsets = numStreams > 1 && StreamOffsets() ? 1 : 0;
    // With one stream its place in the shared buffer is expressed in whole vertices: an offset of
    // 3200 with stride 32 and minVertex 10 gives baseVertex 110. This needs the offset to be a
    // multiple of the stride.
    for (RwUInt32 i = 0; i < data->numMeshes; ++i)
        mesh[i].baseVertex = mesh[i].minVertex + (numStreams > 1 || s0.stride == 0 ? 0 : s0.offset / s0.stride);
}

// Tangents.

RwUInt32 RwD3D9InstanceTangents(RwUInt32 type, void* destination, const RwV3d* positions, const RwTexCoords* uvs,
                                RwD3D9ResEntry* data, RwUInt32 stride) {
    // Adds up one tangent per triangle on its three vertices and normalises the sums, so vertices
    // shared by triangles get a blended direction. The element size is returned on every path,
    // including the early ones that leave the destination unwritten.
    const RwUInt32 nv = data->totalNumVertex;
    if (nv == 0) return RwD3D9DeclTypeSize(type);
    auto* sum = static_cast<RwV3d*>(RwMalloc(nv * sizeof(RwV3d), kTangentHint));
    if (sum == nullptr) return RwD3D9DeclTypeSize(type);
    std::memset(sum, 0, nv * sizeof(RwV3d));
    void* p = nullptr;
    if (data->indexBuffer != nullptr && SUCCEEDED(data->indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY))) {
        const auto* all = static_cast<const RwUInt16*>(p);
        const RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
        const bool strip = data->primType == D3DPT_TRIANGLESTRIP;
        for (RwUInt32 m = 0; m < data->numMeshes; ++m) {
            const RwUInt16* idx = all + mesh[m].startIndex;
            const RwUInt32 n = mesh[m].numIndices;
            const RwUInt32 triangles = strip ? (n >= 3 ? n - 2 : 0) : n / 3;
            for (RwUInt32 k = 0; k < triangles; ++k) {
                RwUInt32 v[3];
                if (!strip) {
                    v[0] = idx[3 * k], v[1] = idx[3 * k + 1], v[2] = idx[3 * k + 2];
                } else {
                    v[0] = idx[k], v[1] = idx[k + 1], v[2] = idx[k + 2];
                    // Joining triangles have no area and are passed over; parity comes from k, so
                    // the next triangles keep their winding.
                    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
                    if (k & 1) std::swap(v[0], v[2]);
                }
                // Stored indices are relative to the mesh, while positions and uvs cover the
                // entire object.
                for (RwUInt32& i : v)
                    i += mesh[m].minVertex;
                if (v[0] >= nv || v[1] >= nv || v[2] >= nv) continue;
                const RwV3d &p0 = positions[v[0]], &p1 = positions[v[1]], &p2 = positions[v[2]];
                const RwV3d e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
                const RwV3d e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
                const RwReal du1 = uvs[v[1]].u - uvs[v[0]].u, dv1 = uvs[v[1]].v - uvs[v[0]].v;
                const RwReal du2 = uvs[v[2]].u - uvs[v[0]].u, dv2 = uvs[v[2]].v - uvs[v[0]].v;
                const RwReal d = dv2 * du1 - du2 * dv1;
                // The determinant is twice the triangle's signed area in texture space, and near
                // zero the division would blow up. Written as a negated pair of comparisons, the
                // test also rejects a NaN.
                if (!(d > 1e-12f || d < -1e-12f)) continue;
                // Solves the two edge equations for the direction in which u grows. Edges (1,0,0)
                // and (0,1,0) with uv steps (1,0) and (0,1) give d = 1 and the tangent (1,0,0).
                const RwV3d t = {(e1.x * dv2 - e2.x * dv1) / d, (e1.y * dv2 - e2.y * dv1) / d,
                                 (e1.z * dv2 - e2.z * dv1) / d};
                for (RwUInt32 i : v) {
                    sum[i].x += t.x;
                    sum[i].y += t.y;
                    sum[i].z += t.z;
                }
            }
        }
        data->indexBuffer->Unlock();
    }
    for (RwUInt32 i = 0; i < nv; ++i) {
        const RwReal length2 = sum[i].x * sum[i].x + sum[i].y * sum[i].y + sum[i].z * sum[i].z;
        // A vertex on no usable triangle keeps a zero tangent rather than a NaN.
        if (length2 > 0.0f) {
            const RwReal k = RwInvSqrt(length2);
            sum[i] = {sum[i].x * k, sum[i].y * k, sum[i].z * k};
        }
    }
    RwD3D9InstanceFloat3Array(type, destination, sum, (RwInt32)nv, stride);
    RwFree(sum);
    return RwD3D9DeclTypeSize(type);
}

// Atomics.

RwBool RwD3D9AtomicInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* g = atomic->geometry;
    RwUInt32 usage = RwD3D9GeometryGetUsageFlags(g);
    Writer w{data};
    RwUInt16 lock = rwGEOMLOCKALL;
    const D3DCAPS9* caps = RwD3D9GetCaps();

    if (!refill) {
        data->totalNumVertex = (RwUInt32)g->numVertices;
        for (RwD3D9VertexStream& s : data->vertexStream)
            ReleaseStream(s, data->totalNumVertex);
        const bool ownPipeline =
            atomic->pipeline != nullptr && atomic->pipeline->pluginId == kSingleStreamPipelinePlugin;
        // One stream serves geometry that does not change by itself: fewer than two morph targets
        // and no dynamic usage bits. Devices without hardware transform, and the pipeline plugin
        // named above, get one stream in any case. Otherwise stream 0 takes the changing elements
        // and stream 1 the rest.
        const bool one = (g->numMorphTargets < 2 && (usage & rwD3D9USAGEDYNAMICMASK) == 0) ||
                         (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0 || ownPipeline;
        RwUInt32 planned = one ? 1 : 2;
        if (!one) {
            // Changes the local copy only, so that morphed positions and normals are planned as
            // dynamic while the geometry's stored usage flags stay as they were.
            if (g->numMorphTargets > 1) usage |= rwGEOMLOCKVERTICES | rwGEOMLOCKNORMALS;
            RwD3D9DynamicListAdd(g);
        }
        Layout layout;
        layout.streams = data->vertexStream;
        const RwUInt32 last = planned - 1;
        // With one stream last is 0, so everything goes to stream 0. With two, an element goes to
        // stream 0 if its usage bit is set and to stream 1 if not.
        auto streamOf = [&](RwUInt32 bit) { return (planned == 2 && (usage & bit)) ? 0u : last; };
        layout.Add(streamOf(kLockPositions), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, kLockPositions);
        if (g->flags & rwGEOMFLAGNORMALS)
            layout.Add(streamOf(kLockNormals), NormalType(), D3DDECLUSAGE_NORMAL, 0, kLockNormals);
        if (g->flags & rwGEOMFLAGPRELIT)
            layout.Add(streamOf(kLockPrelit), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, kLockPrelit);
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i) {
            const auto bit = (RwUInt16)(rwGEOMLOCKTEXCOORDS << i);
            layout.Add(streamOf(bit), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (RwUInt32)i, bit);
        }
        if ((usage & rwD3D9USAGETANGENTS) && g->numTexCoordSets > 0)
            layout.Add((planned == 2 && (usage & 0xFF2)) ? 0u : last, NormalType(), D3DDECLUSAGE_TANGENT, 0, 0);
        // When every element is dynamic, stream 1 is empty and is dropped. Stream 0 still gets a
        // dynamic buffer, because that choice follows from one and not from planned.
        while (planned > 1 && data->vertexStream[planned - 1].stride == 0)
            --planned;
        if (!layout.Declare(&data->vertexDeclaration)) return FALSE;
        for (RwUInt32 s = 0; s < planned; ++s) {
            RwD3D9VertexStream& stream = data->vertexStream[s];
            if (stream.stride == 0) continue;
            // The second stream can sit in managed space only if the device accepts stream
            // offsets, since its place there cannot be expressed by a base vertex shared with
            // stream 0.
            const bool managed = one || (s == 1 && (caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET));
            if (!CreateStreamBuffer(stream, data->totalNumVertex, managed)) return FALSE;
        }
        RwD3D9ResEntrySetBaseVertices(data, planned);
        // Copied after Declare, so the Writer sees the sorted elements, the same order a later
        // refill reads from the declaration.
        std::memcpy(w.elements, layout.elements, sizeof(D3DVERTEXELEMENT9) * layout.count);
        w.numElements = layout.count;
        for (RwUInt32 s = 0; s < planned; ++s)
            w.Lock(s, D3DLOCK_NOSYSLOCK);
    } else {
        if (!ReadElements(w)) return FALSE;
        RwUInt32 streams = 0;
        for (RwUInt32 i = 0; i < w.numElements; ++i)
            streams = std::max<RwUInt32>(streams, w.elements[i].Stream + 1u);
        lock = g->lockedSinceLastInst;
        for (RwUInt32 s = 0; s < streams && s < 2; ++s) {
            RwD3D9VertexStream& stream = data->vertexStream[s];
            // Streams with no changed element stay unlocked, and the writers below skip them
            // because At returns null.
            if (lock != rwGEOMLOCKALL && (lock & stream.elementFlags) == 0) continue;
            if (stream.managed) {
                w.Lock(s, D3DLOCK_NOSYSLOCK);
            } else {
                w.Lock(s, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
                // Discarding throws away the old contents of the buffer, so all elements of the
                // stream have to be written again. Adding its flags makes the tests below pass for
                // them: a colour change in a stream that also holds positions rewrites both.
                lock |= stream.elementFlags;
            }
        }
    }

    // Morph targets.
    RwInt32 start = 0, end = 0;
    RwReal t = 0.0f;
    if (g->numMorphTargets > 1) {
        start = atomic->interpolator.startMorphTarget;
        end = atomic->interpolator.endMorphTarget;
        // Target numbers outside the geometry's range fall back to target 0 for both ends, which
        // turns interpolation off.
        if (start >= g->numMorphTargets || end >= g->numMorphTargets || start < 0 || end < 0) start = end = 0;
        t = atomic->interpolator.position * atomic->interpolator.recipTime;
    }
    const RwMorphTarget& a = g->morphTarget[start];
    const RwMorphTarget& b = g->morphTarget[end];
    const D3DVERTEXELEMENT9* position = w.Find(D3DDECLUSAGE_POSITION, 0);
    const D3DVERTEXELEMENT9* normal = w.Find(D3DDECLUSAGE_NORMAL, 0);
    const RwInt32 nv = g->numVertices;
    // Blended positions and normals are written whenever their stream is locked, whatever the lock
    // bits say, since the blend changes with time and not with the source arrays. At t = 0 the
    // start target is copied instead, and that path does check the bits.
    if (start != end && t != 0.0f) {
        if (RwUInt8* at = w.At(position))
            RwD3D9InstanceInterpolatedFloat3Array(position->Type, at, a.verts, b.verts, t, nv, w.Stride(position));
        if (RwUInt8* at = w.At(normal); at != nullptr && a.normals != nullptr && b.normals != nullptr)
            RwD3D9InstanceInterpolatedFloat3Array(normal->Type, at, a.normals, b.normals, t, nv, w.Stride(normal));
    } else {
        if (RwUInt8* at = w.At(position); at != nullptr && (lock & kLockPositions))
            RwD3D9InstanceFloat3Array(position->Type, at, a.verts, nv, w.Stride(position));
        if (RwUInt8* at = w.At(normal); at != nullptr && (lock & kLockNormals) && a.normals != nullptr)
            RwD3D9InstanceFloat3Array(normal->Type, at, a.normals, nv, w.Stride(normal));
    }
    if ((g->flags & rwGEOMFLAGPRELIT) && (lock & kLockPrelit)) WriteColours(w, g->preLitLum);
    if (lock & kLockTexCoords) {
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i) {
            if (!(lock & (rwGEOMLOCKTEXCOORDS << i))) continue;
            const D3DVERTEXELEMENT9* e = w.Find(D3DDECLUSAGE_TEXCOORD, (RwUInt32)i);
            if (RwUInt8* at = w.At(e); at != nullptr && g->texCoords[i] != nullptr)
                RwD3D9InstanceFloat2Array(e->Type, at, g->texCoords[i], nv, w.Stride(e));
        }
    }
    // Tangents depend on positions and texture coordinates, so they are rebuilt when bits of this
    // mask are set. The start morph target and the last texture coordinate set are the inputs.
    if ((usage & rwD3D9USAGETANGENTS) && g->numTexCoordSets > 0 && (lock & 0xFF2)) {
        const D3DVERTEXELEMENT9* e = w.Find(D3DDECLUSAGE_TANGENT, 0);
        if (RwUInt8* at = w.At(e))
            RwD3D9InstanceTangents(e->Type, at, a.verts, g->texCoords[g->numTexCoordSets - 1], data, w.Stride(e));
    }
    w.UnlockAll();
    return TRUE;
}

RwBool RwD3D9AtomicReinstanceCallBack(void* object, RwResEntry* entry, RwD3D9AllInOneInstanceCallBack instance) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* g = atomic->geometry;
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    if (g->numMorphTargets > 1) {
        // A morphing geometry whose interpolator has not moved and whose data was not locked keeps
        // its current vertices.
        if (!(atomic->interpolator.flags & rwINTERPOLATORDIRTYINSTANCE) && g->lockedSinceLastInst == 0) return TRUE;
        const RwUInt16 saved = g->lockedSinceLastInst;
        // The extra bits make the refill lock the stream holding positions and normals even though
        // the geometry itself was not edited. The old value is put back afterwards, so the bits do
        // not look like a real edit to later code.
        g->lockedSinceLastInst |= rwGEOMLOCKVERTICES | rwGEOMLOCKNORMALS;
        const RwBool ok = RwD3D9AtomicInstanceCallBack(atomic, data, TRUE);
        g->lockedSinceLastInst = saved;
        return ok;
    }
    return instance(object, data, TRUE);
}

// World sectors.

RwBool RwD3D9WorldSectorInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool) {
    // Builds a sector's vertices from scratch into one managed stream and ignores the refill
    // argument. The sector's format comes from the current world's flags, so the world that owns
    // the sector has to be current; with no current world only positions are written.
    auto* sector = static_cast<RwWorldSector*>(object);
    RwWorld* world = RwEngineInstance->curWorld;
    const RwUInt32 flags = world != nullptr ? world->flags : 0;
    const RwUInt32 usage = RwD3D9WorldSectorGetUsageFlags(sector);
    data->totalNumVertex = sector->numVertices;
    for (RwD3D9VertexStream& s : data->vertexStream)
        ReleaseStream(s, data->totalNumVertex);
    Layout layout;
    layout.streams = data->vertexStream;
    layout.Add(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, kLockPositions);
    const bool normals = (flags & rwGEOMFLAGNORMALS) && sector->normals != nullptr;
    if (normals) layout.Add(0, NormalType(), D3DDECLUSAGE_NORMAL, 0, kLockNormals);
    if (flags & rwGEOMFLAGPRELIT) layout.Add(0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, kLockPrelit);
    RwInt32 sets = 0;
    // The multi-set flag means two sets here, whether or not the one-set flag is also present.
    if (flags & (rwGEOMFLAGONETEXSET | rwGEOMFLAGMULTITEXSET)) sets = 1;
    if (flags & rwGEOMFLAGMULTITEXSET) sets = 2;
    for (RwInt32 i = 0; i < sets; ++i)
        layout.Add(0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (RwUInt32)i, (RwUInt16)(rwGEOMLOCKTEXCOORDS << i));
    const bool tangents = (usage & rwD3D9USAGETANGENTS) && sector->texCoords[0] != nullptr && sets > 0;
    if (tangents) layout.Add(0, NormalType(), D3DDECLUSAGE_TANGENT, 0, 0);
    if (!layout.Declare(&data->vertexDeclaration)) return FALSE;
    if (!CreateStreamBuffer(data->vertexStream[0], data->totalNumVertex, true)) return FALSE;
    RwD3D9ResEntrySetBaseVertices(data, 1);

    Writer w{data};
    std::memcpy(w.elements, layout.elements, sizeof(D3DVERTEXELEMENT9) * layout.count);
    w.numElements = layout.count;
    w.Lock(0, 0);
    const RwInt32 nv = sector->numVertices;
    const D3DVERTEXELEMENT9* e = w.Find(D3DDECLUSAGE_POSITION, 0);
    if (RwUInt8* at = w.At(e); at != nullptr && sector->vertices != nullptr)
        RwD3D9InstanceFloat3Array(e->Type, at, sector->vertices, nv, w.Stride(e));
    e = w.Find(D3DDECLUSAGE_NORMAL, 0);
    // No check of the normals array is needed: the element exists only if the array was there when
    // the layout was planned, and At returns null without it.
    if (RwUInt8* at = w.At(e)) RwD3D9InstancePackedNormalArray(e->Type, at, sector->normals, nv, w.Stride(e));
    if (flags & rwGEOMFLAGPRELIT) WriteColours(w, sector->preLitLum);
    const RwTexCoords* lastSet = nullptr;
    for (RwInt32 i = 0; i < sets; ++i) {
        e = w.Find(D3DDECLUSAGE_TEXCOORD, (RwUInt32)i);
        if (RwUInt8* at = w.At(e); at != nullptr && sector->texCoords[i] != nullptr) {
            RwD3D9InstanceFloat2Array(e->Type, at, sector->texCoords[i], nv, w.Stride(e));
            // Remembers the last set actually written, so the tangents follow the second set when
            // it has data and the first otherwise.
            lastSet = sector->texCoords[i];
        }
    }
    e = w.Find(D3DDECLUSAGE_TANGENT, 0);
    if (RwUInt8* at = w.At(e); at != nullptr && lastSet != nullptr)
        RwD3D9InstanceTangents(e->Type, at, sector->vertices, lastSet, data, w.Stride(e));
    w.UnlockAll();
    return TRUE;
}

// Feeds outside bytes to the readers of pre-instanced geometries and world sectors on the
// Direct3D 9 driver (the software device, without a window): the input is a geometry or a
// world chunk. Every instance record that is read must draw inside the buffers it stored,
// else the target stops; whatever is read is destroyed again, so the leak checker sees
// anything a failed read left behind.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"

namespace {

bool StartEngine() {
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x10000) || !RwWorldPluginAttach() || !RwD3D9WorldAttach()) return false;
    static void* window = nullptr;
    return RwEngineOpen(&window) && RwEngineSetVideoMode(0) && RwEngineStart();
}

// Vertices a draw of count primitives of the type reads from its index or vertex list.
uint64_t ElementsDrawn(uint32_t type, uint64_t count) {
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return 2 * count;
    case D3DPT_LINESTRIP: return count ? count + 1 : 0;
    case D3DPT_TRIANGLELIST: return 3 * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count ? count + 2 : 0;
    default: return 0;
    }
}

uint32_t BufferSize(IDirect3DVertexBuffer9* buffer) {
    D3DVERTEXBUFFER_DESC desc = {};
    return buffer != nullptr && SUCCEEDED(buffer->GetDesc(&desc)) ? desc.Size : 0;
}

// Stops the run when a draw of the record would read outside its buffers.
void CheckRecord(RwResEntry* entry) {
    if (entry == nullptr) return;
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    const uint64_t vertices = data->totalNumVertex;
    for (const RwD3D9VertexStream& s : data->vertexStream)
        if (s.vertexBuffer != nullptr && (uint64_t)s.offset + vertices * s.stride > BufferSize(s.vertexBuffer))
            __builtin_trap();
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    UINT n = MAXD3DDECLLENGTH;
    if (data->vertexDeclaration != nullptr && SUCCEEDED(data->vertexDeclaration->GetDeclaration(elements, &n)))
        for (UINT i = 0; i + 1 < n; ++i) {
            const D3DVERTEXELEMENT9& e = elements[i];
            if (e.Stream > 1 || data->vertexStream[e.Stream].vertexBuffer == nullptr ||
                e.Offset + RwD3D9DeclTypeSize(e.Type) > data->vertexStream[e.Stream].stride)
                __builtin_trap();
        }
    const RwUInt16* indices = nullptr;
    void* locked = nullptr;
    if (data->indexBuffer != nullptr && SUCCEEDED(data->indexBuffer->Lock(0, 0, &locked, D3DLOCK_READONLY)))
        indices = static_cast<const RwUInt16*>(locked);
    const RwD3D9InstancedMesh* mesh = RwD3D9ResEntryGetMeshes(data);
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const uint64_t drawn = ElementsDrawn(data->primType, mesh[i].primitiveCount);
        if (data->indexBuffer != nullptr) {
            if (mesh[i].startIndex + drawn > data->totalNumIndex) __builtin_trap();
            for (uint64_t k = mesh[i].startIndex; indices != nullptr && k < mesh[i].startIndex + drawn; ++k)
                if (mesh[i].minVertex + (uint64_t)indices[k] >= vertices) __builtin_trap();
        } else if (mesh[i].minVertex + drawn > vertices) {
            __builtin_trap();
        }
    }
    if (locked != nullptr) data->indexBuffer->Unlock();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    RwUInt32 type = 0, length = 0, version = 0, build = 0;
    if (RwStreamReadChunkHeaderInfo(stream, &type, &length, &version, &build)) {
        if (type == rwCHUNKGEOMETRY) {
            if (RwGeometry* g = RwGeometryStreamRead(stream)) {
                CheckRecord(g->repEntry);
                RwGeometryDestroy(g);
            }
        } else if (type == rwCHUNKWORLD) {
            if (RwWorld* world = RwWorldStreamRead(stream)) {
                RwWorldForAllWorldSectors(
                    world,
                    [](RwWorldSector* sector, void*) {
                        CheckRecord(sector->repEntry);
                        return sector;
                    },
                    nullptr);
                RwWorldDestroy(world);
            }
        }
    }
    RwStreamClose(stream, nullptr);
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}

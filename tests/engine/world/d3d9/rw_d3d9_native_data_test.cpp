// Pre-instanced geometry data: written from run-time instance data and read back into a
// permanent record, plus a record assembled byte by byte.
#include "engine/world/d3d9/rw_d3d9_native_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9_world_fixture.h"
#include "engine/core/rw_error.h"
#include "engine/world/d3d9/rw_d3d9_instance.h"
#include "engine/world/rw_mesh.h"
#include "tests/support/fuzz_seed.h"
#include "tests/support/stream_bytes.h"

namespace {

using Bytes = std::vector<RwUInt8>;

constexpr RwUInt32 kFormat = rwGEOMFLAGNORMALS | rwGEOMFLAGPRELIT | rwGEOMFLAGONETEXSET;

class NativeData : public D3D9WorldTest {};

// Copies one object's range out of a vertex buffer. The offset matters because a record's vertices
// need not start at the beginning of the buffer. A missing buffer or a failed lock gives an empty
// result.
Bytes BufferBytes(IDirect3DVertexBuffer9* buffer, RwUInt32 offset, RwUInt32 size) {
    Bytes out(size);
    void* p = nullptr;
    if (buffer == nullptr || FAILED(buffer->Lock(offset, size, &p, D3DLOCK_READONLY))) return {};
    std::memcpy(out.data(), p, size);
    buffer->Unlock();
    return out;
}

// Indices are 16 bits wide, hence two bytes each. Locking with offset and size 0 maps the whole
// buffer, but only the record's own indices are copied. An unindexed record gives an empty result.
Bytes IndexBytes(RwD3D9ResEntry* data) {
    if (data->indexBuffer == nullptr) return {};
    Bytes out(2 * data->totalNumIndex);
    void* p = nullptr;
    if (FAILED(data->indexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY))) return {};
    std::memcpy(out.data(), p, out.size());
    data->indexBuffer->Unlock();
    return out;
}

// Geometry instanced outside the arena, as a tool does before saving it pre-instanced.
RwGeometry* PreInstancedQuad(RwAtomic** atomic) {
    RwGeometry* g = MakeQuadGeometry(kFormat);
    *atomic = MakeAtomic(g);
    if (RwD3D9InstanceObject(*atomic, g, rwD3D9OBJECTATOMIC, &g->repEntry, g->mesh, RwD3D9AtomicInstanceCallBack,
                             TRUE) == nullptr)
        return nullptr;
    // The flag is set only once the instance data exists, since the writer needs both: with either
    // one missing it reports a size of 0.
    g->flags |= rwGEOMFLAGPREINSTANCED;
    return g;
}

// Reads the first geometry chunk in the bytes, or returns null if there is none or it cannot be
// read. The stream works directly on the caller's memory, which is why the const has to be cast
// away for a read-only stream.
RwGeometry* ReadGeometry(const Bytes& file) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(file.data()), (RwUInt32)file.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwGeometry* g = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKGEOMETRY, nullptr, nullptr)) g = RwGeometryStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return g;
}

}  // namespace

TEST_F(NativeData, PreInstancedGeometryReadsBackAsItsRunTimeInstanceData) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwAtomic* atomic = nullptr;
    RwGeometry* g = PreInstancedQuad(&atomic);
    ASSERT_NE(g, nullptr);
    RwD3D9ResEntry* before = RwD3D9ResEntryGetData(g->repEntry);

    const Bytes native = Written([&](RwStream* s) { EXPECT_NE(RwD3D9NativeGeometryStreamWrite(s, g), nullptr); });
    EXPECT_EQ((RwInt32)native.size(), RwD3D9NativeGeometryStreamGetSize(g)) << "the size covers the struct chunk";
    // The file stores a material index where the live record has a pointer. Writing must not leave
    // that index behind, or the geometry could no longer be drawn after being saved.
    EXPECT_EQ(RwD3D9ResEntryGetMeshes(before)[0].material, g->matList.materials[0])
        << "the written record keeps its material pointer";

    const Bytes file = Written([&](RwStream* s) { RwGeometryStreamWrite(g, s); });
    WriteFuzzSeed("native_data_read", "quad_geometry", file);
    RwGeometry* copy = ReadGeometry(file);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->repEntry, nullptr);
    EXPECT_EQ(copy->repEntry->link.next, nullptr) << "a permanent record outside the arena";
    RwD3D9ResEntry* after = RwD3D9ResEntryGetData(copy->repEntry);
    EXPECT_EQ(after->serialNumber, before->serialNumber);
    EXPECT_EQ(after->numMeshes, before->numMeshes);
    EXPECT_EQ(after->primType, before->primType);
    EXPECT_EQ(after->totalNumIndex, before->totalNumIndex);
    EXPECT_EQ(after->totalNumVertex, before->totalNumVertex);
    EXPECT_EQ(after->useOffsets, before->useOffsets);
    EXPECT_EQ(IndexBytes(after), IndexBytes(before));
    // Both streams are compared even if one is unused: its stride is then 0 on both sides and no
    // bytes are fetched.
    for (int s = 0; s < 2; ++s) {
        const RwD3D9VertexStream &a = after->vertexStream[s], &b = before->vertexStream[s];
        EXPECT_EQ(a.stride, b.stride);
        EXPECT_EQ(a.elementFlags, b.elementFlags);
        EXPECT_EQ(a.managed, b.managed);
        EXPECT_EQ(BufferBytes(a.vertexBuffer, a.offset, a.stride * after->totalNumVertex),
                  BufferBytes(b.vertexBuffer, b.offset, b.stride * before->totalNumVertex))
            << "stream " << s;
    }
    const RwD3D9InstancedMesh &ma = RwD3D9ResEntryGetMeshes(after)[0], &mb = RwD3D9ResEntryGetMeshes(before)[0];
    EXPECT_EQ(ma.material, copy->matList.materials[0]) << "material indices become the copy's materials";
    // The base vertex counts from the start of the buffer, so it moves with the place the copy's
    // vertices were given. With a stride of 24, data lying 240 bytes further on raises it by 10.
    // The minVertex terms take out the old record's first vertex and put in the new one's.
    EXPECT_EQ(ma.baseVertex,
              mb.baseVertex - mb.minVertex + ma.minVertex +
                  (after->vertexStream[0].offset - before->vertexStream[0].offset) / after->vertexStream[0].stride);
    // Eight bytes from numIndices on also take in the field that follows it.
    EXPECT_EQ(std::memcmp(&ma.numIndices, &mb.numIndices, 8), 0);
    EXPECT_EQ(ma.numVertices, mb.numVertices);
    EXPECT_EQ(ma.startIndex, mb.startIndex);
    EXPECT_EQ(ma.primitiveCount, mb.primitiveCount);
    EXPECT_EQ(ma.vertexAlpha, mb.vertexAlpha);
    RwGeometryDestroy(copy);
    DestroyAtomic(atomic);
    RwGeometryDestroy(g);
}

TEST_F(NativeData, GeometriesThatAreNotPreInstancedWriteNothing) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwGeometry* g = MakeQuadGeometry(kFormat);
    EXPECT_EQ(RwD3D9NativeGeometryStreamGetSize(g), 0);
    EXPECT_TRUE(Written([&](RwStream* s) { EXPECT_NE(RwD3D9NativeGeometryStreamWrite(s, g), nullptr); }).empty());
    // Sets the flag without instancing, so that the flag and the missing record disagree.
    g->flags |= rwGEOMFLAGPREINSTANCED;
    EXPECT_EQ(RwD3D9NativeGeometryStreamGetSize(g), 0) << "pre-instanced without instance data";
    // The flag is taken back before destruction, because no instance data stands behind it.
    g->flags &= ~(RwUInt32)rwGEOMFLAGPREINSTANCED;
    RwGeometryDestroy(g);
}

TEST_F(NativeData, HandAssembledRecordsReadOrFailCleanly) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // A single-stream record: one mesh of 3 vertices, positions only, unindexed or with
    // the indices 0, 1, 2 (at payload offset 128, after the elements).
    auto file = [](RwUInt32 version, RwUInt32 platform, RwUInt32 stream0Word, bool indexed = false) {
        // Payload offsets: platform at 0, record size at 4, record header at 8, mesh at 72,
        // element count at 108, elements at 112. Any indices follow at 128, then the two stream
        // descriptions, each with its vertex data if it has some. The patches below rely on these
        // offsets.
        Bytes payload;
        AppendU32(payload, platform);
        // The record is 16 header words (64 bytes) and one mesh of 9 words (36 bytes).
        AppendU32(payload, 64 + 36);
        const RwUInt32 numIndices = indexed ? 3 : 0;
        // Words 4 to 7 describe stream 0 and words 8 to 11 stream 1. The last two are the index
        // and vertex totals, which puts the vertex count at payload offset 8 + 60.
        const RwUInt32 header[16] = {7,
                                     1,
                                     indexed ? 1u : 0u,
                                     D3DPT_TRIANGLELIST,
                                     stream0Word,
                                     0,
                                     12,
                                     0x2 | (1u << 16),
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     numIndices,
                                     3};
        for (RwUInt32 v : header)
            AppendU32(payload, v);
        // The material index is at byte 8 of the mesh, the vertex count at 24 and the primitive
        // count at 32.
        const RwUInt32 mesh[9] = {numIndices, 0, 0, 0, 0, 0, 3, 0, 1};
        for (RwUInt32 v : mesh)
            AppendU32(payload, v);
        AppendU32(payload, 2);
        const RwUInt8 elements[16] = {
            0, 0, 0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0, 0xFF, 0, 0, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
        payload.insert(payload.end(), elements, elements + 16);
        // Little-endian 16-bit values. An unindexed record appends 2 * 0 = 0 bytes of them.
        const RwUInt8 indices[6] = {0, 0, 1, 0, 2, 0};
        payload.insert(payload.end(), indices, indices + 2 * numIndices);
        const RwUInt32 stream0[4] = {stream0Word, 0, 12, 0x2 | (1u << 16)};
        for (RwUInt32 v : stream0)
            AppendU32(payload, v);
        // Three vertices of three floats are 36 bytes, matching the stride of 12. A stream word of
        // 0 marks the stream as absent, so no data may follow it.
        if (stream0Word != 0)
            for (int i = 0; i < 9; ++i)
                AppendReal(payload, (RwReal)i);
        for (int i = 0; i < 4; ++i)
            AppendU32(payload, 0);  // stream 1: absent, no data after it
        Bytes bytes;
        AppendU32(bytes, rwCHUNKSTRUCT);
        AppendU32(bytes, (RwUInt32)payload.size());
        AppendU32(bytes, RwChunkLibraryIdPack(version, rwLIBRARYBUILD));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    // The chunk header keeps its old size, so the chunk now promises more than the stream holds. A
    // cut of 20 removes the 16 bytes of stream 1 and the last float of stream 0.
    auto Shorter = [](Bytes bytes, size_t cut) {
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    // Patches a u32 at an offset of the payload (after the 12-byte chunk header): the
    // record starts at 8, its mesh at 72.
    auto Patched = [](Bytes bytes, size_t offset, RwUInt32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[12 + offset + i] = (RwUInt8)(value >> (8 * i));
        return bytes;
    };
    // A chunk claiming more bytes than the stream holds, with a record size to match: it
    // fails before anything of that size is allocated.
    auto Overlong = [&Patched](Bytes bytes) {
        // Bytes 4 to 7 of the chunk header hold the payload size.
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (RwUInt8)(0xF0000000u >> (8 * i));
        // 36 * 0x6000000 + 64 is 0xD8000040, which still fits in the claimed 0xF0000000 bytes. The
        // record size therefore agrees with the chunk, and only the real length of the stream can
        // give the claim away.
        return Patched(bytes, 4, 64 + 36 * 0x6000000u);
    };
    struct ReadCase {
        const char* what;
        Bytes bytes;
        bool ok;
        bool versionError;
    };
    // The patched rows each break one limit. A mesh of 4 vertices exceeds the 3 stored, and 2
    // triangles would need 6. Writing 3 << 16 at 128 turns the second index into 3, one past the
    // last vertex. Writing 4 << 16 at 112 moves the position to offset 4, so it ends at byte 16 of
    // a 12-byte vertex, and writing 1 there assigns it to stream 1.
    const ReadCase cases[] = {
        {"unindexed single stream", file(rwLIBRARYCURRENTVERSION, 9, 1), true, false},
        {"both stream words 0", file(rwLIBRARYCURRENTVERSION, 9, 0), false, false},
        {"another platform", file(rwLIBRARYCURRENTVERSION, 8, 1), false, false},
        {"a version too new", file(0x37003, 9, 1), false, true},
        {"cut short", Shorter(file(rwLIBRARYCURRENTVERSION, 9, 1), 20), false, false},
        {"a chunk longer than the stream", Overlong(file(rwLIBRARYCURRENTVERSION, 9, 1)), false, false},
        {"a mesh reaching past the vertices", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 72 + 24, 4), false, false},
        {"more primitives than its vertices make", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 72 + 32, 2), false,
         false},
        {"a vertex count beyond the chunk", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 8 + 60, 0x10000000u), false,
         false},
        {"a material index beyond the list", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 72 + 8, 1), false, false},
        {"indexed single stream", file(rwLIBRARYCURRENTVERSION, 9, 1, true), true, false},
        {"an index beyond the vertices", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1, true), 128, 3u << 16), false,
         false},
        {"an element reaching past its vertex", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 112, 4u << 16), false,
         false},
        {"an element in the absent stream", Patched(file(rwLIBRARYCURRENTVERSION, 9, 1), 112, 1), false, false},
    };
    for (const ReadCase& c : cases) {
        RwGeometry* g = MakeQuadGeometry(kFormat);
        RwError error = {0, 0};
        // Fetching the error also clears it, so one left by an earlier case is not taken for this
        // read's.
        RwErrorGet(&error);
        RwStreamMemory mem = {const_cast<RwUInt8*>(c.bytes.data()), (RwUInt32)c.bytes.size()};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
        // The bytes begin with the struct chunk itself, so the reader is called directly, without
        // searching for a geometry chunk first.
        const bool ok = RwD3D9NativeGeometryStreamRead(stream, g) != nullptr;
        RwStreamClose(stream, nullptr);
        EXPECT_EQ(ok, c.ok) << c.what;
        RwErrorGet(&error);
        EXPECT_EQ(error.errorCode == rwERRORBADVERSION, c.versionError) << c.what;
        if (ok) {
            RwD3D9ResEntry* data = RwD3D9ResEntryGetData(g->repEntry);
            EXPECT_EQ(data->indexBuffer != nullptr, data->totalNumIndex != 0) << c.what;
            EXPECT_EQ(data->vertexStream[1].vertexBuffer, nullptr) << c.what;
            const RwD3D9VertexStream& s = data->vertexStream[0];
            // The file's mesh has base vertex 0, so after reading it is simply the place of the
            // data in its buffer, counted in vertices of 12 bytes.
            EXPECT_EQ(RwD3D9ResEntryGetMeshes(data)[0].baseVertex, s.offset / 12) << c.what;
            Bytes expected;
            for (int i = 0; i < 9; ++i)
                AppendReal(expected, (RwReal)i);
            EXPECT_EQ(BufferBytes(s.vertexBuffer, s.offset, 36), expected) << c.what;
            EXPECT_EQ(RwD3D9ResEntryGetMeshes(data)[0].material, g->matList.materials[0]) << c.what;
        } else if (g->repEntry != nullptr) {
            // A failed read may leave its record attached to the geometry. Whatever was released
            // must then be null in it, because destroying the geometry below goes over the same
            // record.
            RwD3D9ResEntry* data = RwD3D9ResEntryGetData(g->repEntry);
            EXPECT_EQ(data->vertexStream[0].vertexBuffer, nullptr) << c.what << ": what was made is released";
            EXPECT_EQ(data->vertexDeclaration, nullptr) << c.what;
        }
        RwGeometryDestroy(g);
    }
}

TEST_F(NativeData, PreInstancedSectorsReadBackIntoAPermanentRecord) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RwWorld* world = RwWorldCreate(&box);
    // The root can be treated as a sector because this world has no planes dividing it.
    auto* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
    MakeQuadSector(world, sector);
    world->flags = rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS;
    RwEngineInstance->curWorld = world;
    ASSERT_NE(RwD3D9InstanceObject(sector, sector, rwD3D9OBJECTSECTOR, &sector->repEntry, sector->mesh,
                                   RwD3D9WorldSectorInstanceCallBack, TRUE),
              nullptr);
    // The current world is needed only while instancing. Writing and reading below must find the
    // sector's world and materials without it.
    RwEngineInstance->curWorld = nullptr;
    EXPECT_EQ(RwD3D9NativeSectorStreamGetSize(sector), 0) << "the world is not pre-instanced yet";
    world->flags |= rwGEOMFLAGPREINSTANCED;
    RwD3D9ResEntry* before = RwD3D9ResEntryGetData(sector->repEntry);
    const RwD3D9VertexStream& s0 = before->vertexStream[0];
    // The contents are copied out now because reading back gives the same sector a new record,
    // after which the old one must not be used.
    const Bytes vertices = BufferBytes(s0.vertexBuffer, s0.offset, 4 * s0.stride);
    const Bytes indices = IndexBytes(before);
    // That is 12 + 4 + 4 bytes. The vertex reads here and below depend on this layout having one
    // stream.
    ASSERT_EQ(s0.stride, 20u) << "position, DEC3N normal, colour";

    const Bytes native = Written([&](RwStream* s) { EXPECT_NE(RwD3D9NativeSectorStreamWrite(s, sector), nullptr); });
    EXPECT_EQ((RwInt32)native.size(), RwD3D9NativeSectorStreamGetSize(sector));
    RwStreamMemory mem = {const_cast<RwUInt8*>(native.data()), (RwUInt32)native.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    EXPECT_NE(RwD3D9NativeSectorStreamRead(stream, sector), nullptr);
    RwStreamClose(stream, nullptr);
    // Fetched again, since the read has replaced the sector's record.
    RwD3D9ResEntry* after = RwD3D9ResEntryGetData(sector->repEntry);
    const RwD3D9VertexStream& r0 = after->vertexStream[0];
    EXPECT_EQ(r0.managed, 1) << "sectors always take managed space";
    EXPECT_EQ(BufferBytes(r0.vertexBuffer, r0.offset, 4 * r0.stride), vertices);
    EXPECT_EQ(IndexBytes(after), indices);
    EXPECT_EQ(RwD3D9ResEntryGetMeshes(after)[0].material, world->matList.materials[0]);
    // Holds only if the data starts at a whole multiple of the stride, as a base vertex cannot
    // express any other offset.
    EXPECT_EQ(RwD3D9ResEntryGetMeshes(after)[0].baseVertex, r0.offset / r0.stride);

    // The whole world read back: its sector comes with a permanent record.
    const Bytes file = Written([&](RwStream* s) { EXPECT_NE(RwWorldStreamWrite(world, s), nullptr); });
    WriteFuzzSeed("native_data_read", "quad_world", file);
    // The same descriptor is pointed at the world file; the stream that used it before is already
    // closed.
    mem = {const_cast<RwUInt8*>(file.data()), (RwUInt32)file.size()};
    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwWorld* copy = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKWORLD, nullptr, nullptr)) copy = RwWorldStreamRead(stream);
    RwStreamClose(stream, nullptr);
    ASSERT_NE(copy, nullptr);
    auto* copied = reinterpret_cast<RwWorldSector*>(copy->rootSector);
    ASSERT_NE(copied->repEntry, nullptr);
    EXPECT_EQ(copied->repEntry->link.next, nullptr) << "a permanent record outside the arena";
    // Equal indices show that the sector's data also survives the longer way through the world
    // chunk.
    EXPECT_EQ(IndexBytes(RwD3D9ResEntryGetData(copied->repEntry)), indices);
    RwWorldDestroy(copy);
    RwWorldDestroy(world);
}

/*
 * Serialises a clump by building nested chunks from the inside out, since each header needs the
 * finished size of its payload. The objects are first collected into vectors, then written as
 * counts, frame list, geometry list, atomics, lights, cameras and the clump's extension. Objects
 * refer to frames and geometries by position, so those two tables are fixed before anything that
 * uses them. Reading goes the other way through a memory stream and the engine's clump reader.
 */
#include "support/clump_writer.h"
#include "support/chunk_bytes.h"

#include <algorithm>
#include <functional>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"

namespace {

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Packs 32-bit words back to back, four bytes each, for the struct chunks that hold nothing but
// counts, indices and flags.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words)
        WriteU32(&bytes[4 * i++], w);
    return bytes;
}

// Lets the registry write its plugin chunks for the object into a temporary memory stream and
// returns those bytes, ready to append to a parent's payload.
std::vector<uint8_t> Extension(const RwPluginRegistry* registry, const void* object) {
    return WrittenBytes([&](RwStream* s) { RwPluginRegistryWriteDataChunks(registry, s, object); });
}

// A linear search; the position found is what the file stores as a frame reference. A frame
// outside the list gives -1, which the callers' cast to uint32_t turns into 0xFFFFFFFF.
int32_t IndexOf(const RwFrameList& list, const RwFrame* frame) {
    for (int32_t i = 0; i < list.numFrames; ++i)
        if (list.frames[i] == frame) return i;
    return -1;
}

// Collects a clump's objects through one of the engine's walk functions. The lambda captures
// nothing so that it can convert to a plain callback, and the vector travels through the data
// pointer instead.
template <class T, class Walk>
std::vector<T*> Members(RwClump* clump, Walk walk) {
    std::vector<T*> members;
    walk(
        clump,
        [](T* m, void* data) {
            // Returning the object keeps the walk going; null would end it.
            static_cast<std::vector<T*>*>(data)->push_back(m);
            return m;
        },
        &members);
    std::reverse(members.begin(), members.end());  // file order
    return members;
}

}  // namespace

// The size field counts the payload without the 12 header bytes. Words({0}) is 4 bytes, so its
// struct chunk takes 16, and a frame list chunk around that takes 28 with a size field of 16.
std::vector<uint8_t> MakeChunk(uint32_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(12);
    WriteU32(&bytes[0], type);
    WriteU32(&bytes[4], (uint32_t)payload.size());
    WriteU32(&bytes[8], RwChunkLibraryIdPack(rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD));
    Append(bytes, payload);
    return bytes;
}

std::vector<uint8_t> WriteClumpFile(RwClump* clump, bool geometryInAtomics) {
    const std::vector<RwAtomic*> atomics = Members<RwAtomic>(clump, RwClumpForAllAtomics);
    const std::vector<RwLight*> lights = Members<RwLight>(clump, RwClumpForAllLights);
    const std::vector<RwCamera*> cameras = Members<RwCamera>(clump, RwClumpForAllCameras);

    // Stays empty for a clump without a root frame, which selects the hand-made list of zero
    // frames below.
    RwFrameList frames = {nullptr, 0};
    if (RwClumpGetFrame(clump) != nullptr) RwFrameListInitialize(&frames, RwClumpGetFrame(clump));
    std::vector<uint8_t> body =
        MakeChunk(rwCHUNKSTRUCT, Words({(uint32_t)atomics.size(), (uint32_t)lights.size(), (uint32_t)cameras.size()}));
    if (frames.numFrames > 0)
        Append(body, WrittenBytes([&](RwStream* s) { RwFrameListStreamWrite(&frames, s); }));
    else
        Append(body, MakeChunk(rwCHUNKFRAMELIST, MakeChunk(rwCHUNKSTRUCT, Words({0}))));

    // A geometry shared by several atomics is listed once, at its first use: atomics using A, B, A
    // give the list A, B and the indices 0, 1, 0.
    std::vector<RwGeometry*> geometries;
    if (!geometryInAtomics)
        for (RwAtomic* a : atomics)
            if (a->geometry != nullptr &&
                std::find(geometries.begin(), geometries.end(), a->geometry) == geometries.end())
                geometries.push_back(a->geometry);
    std::vector<uint8_t> list = MakeChunk(rwCHUNKSTRUCT, Words({(uint32_t)geometries.size()}));
    for (RwGeometry* g : geometries)
        Append(list, WrittenBytes([&](RwStream* s) { RwGeometryStreamWrite(g, s); }));
    Append(body, MakeChunk(rwCHUNKGEOMETRYLIST, list));

    for (RwAtomic* a : atomics) {
        const int32_t geometryIndex =
            (int32_t)(std::find(geometries.begin(), geometries.end(), a->geometry) - geometries.begin());
        // Four words: frame index, geometry index, flags and a zero. The index is 0 when the
        // geometry follows inside the atomic, as the list is empty then.
        std::vector<uint8_t> atomic = MakeChunk(
            rwCHUNKSTRUCT, Words({(uint32_t)IndexOf(frames, RwAtomicGetFrame(a)),
                                  (uint32_t)(geometryInAtomics ? 0 : geometryIndex), RwAtomicGetFlags(a), 0}));
        if (geometryInAtomics)
            Append(atomic, WrittenBytes([&](RwStream* s) { RwGeometryStreamWrite(a->geometry, s); }));
        Append(atomic, Extension(&atomicTKList, a));
        Append(body, MakeChunk(rwCHUNKATOMIC, atomic));
    }
    for (RwLight* l : lights) {
        // The frame index stands in a struct chunk of its own ahead of the light chunk; cameras
        // below follow the same pattern.
        Append(body, MakeChunk(rwCHUNKSTRUCT, Words({(uint32_t)IndexOf(frames, RwLightGetFrame(l))})));
        // Five floats fill bytes 0 to 19, and two 16-bit fields, flags and type, fill the last
        // four.
        std::vector<uint8_t> rec(24);
        WriteF32(&rec[0], l->radius);
        WriteF32(&rec[4], l->color.red);
        WriteF32(&rec[8], l->color.green);
        WriteF32(&rec[12], l->color.blue);
        WriteF32(&rec[16], l->minusCosAngle);
        WriteU16(&rec[20], l->object.object.flags);
        WriteU16(&rec[22], RwLightGetType(l));
        std::vector<uint8_t> light = MakeChunk(rwCHUNKSTRUCT, rec);
        Append(light, Extension(&lightTKList, l));
        Append(body, MakeChunk(rwCHUNKLIGHT, light));
    }
    for (RwCamera* c : cameras) {
        Append(body, MakeChunk(rwCHUNKSTRUCT,
                               Words({(uint32_t)IndexOf(frames, static_cast<RwFrame*>(c->object.object.parent))})));
        Append(body, WrittenBytes([&](RwStream* s) { RwCameraStreamWrite(c, s); }));
    }
    Append(body, Extension(&clumpTKList, clump));
    // Released after the last IndexOf call, which still reads the frame array.
    if (frames.frames != nullptr) RwFrameListDeinitialize(&frames);
    return MakeChunk(rwCHUNKCLUMP, body);
}

RwClump* ReadClumpFile(const std::vector<uint8_t>& bytes) {
    // The stream takes a pointer to mutable bytes, so it works on a copy that outlives it.
    std::vector<uint8_t> copy = bytes;
    RwStreamMemory memory = {copy.data(), (RwUInt32)copy.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) return nullptr;
    RwUInt32 length = 0, version = 0;
    RwClump* clump = RwStreamFindChunk(stream, rwCHUNKCLUMP, &length, &version) ? RwClumpStreamRead(stream) : nullptr;
    RwStreamClose(stream, nullptr);
    return clump;
}

RwAtomic* ClumpFirstAtomic(RwClump* clump) {
    RwAtomic* first = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            *static_cast<RwAtomic**>(data) = atomic;
            return nullptr;  // stop at the first
        },
        &first);
    return first;
}

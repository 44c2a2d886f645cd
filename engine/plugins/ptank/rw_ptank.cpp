/*
 * Hangs a particle tank off an atomic through a plugin slot: one zeroed, aligned memory block
 * holding per-particle data clusters, plus constants used for the whole tank. Creation settles the
 * requested flags, lays out the block and then lets the Direct3D 9 callbacks set up their side.
 * Callers fill clusters between lock and unlock, and the written clusters gather as flags until
 * the next render hands them to the platform's instance callback. The plugin must be attached
 * before any tank can be created, and the atomic owns its tank, which is freed by the atomic's
 * destructor.
 */
#include "engine/plugins/ptank/rw_ptank.h"

#include <cstdint>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"

namespace {

constexpr RwUInt32 kHint = rwID_PTANKPLUGIN | rwMEMHINTDUREVENT;

// Stays -1 until attachment succeeds. Creation and lookup test it first, because Slot would
// otherwise compute an address in front of the atomic.
RwInt32 g_atomicOffset = -1;

// Clusters in their storage order, with the descriptor each fills.
struct ClusterInfo {
    RwUInt32 flag;
    RwInt32 size;
    RwPTankLockStruct RwPTankData::*slot;
};
// Offsets are handed out in this order, so moving an entry shifts the clusters after it in both
// layouts.
constexpr ClusterInfo kClusters[] = {
    {rwPTANKDFLAGPOSITION, 12, &RwPTankData::clPos},
    {rwPTANKDFLAGMATRIX, 64, &RwPTankData::clMatrix},
    {rwPTANKDFLAGNORMAL, 12, &RwPTankData::clNormal},
    {rwPTANKDFLAGSIZE, 8, &RwPTankData::clSize},
    {rwPTANKDFLAGCOLOR, 4, &RwPTankData::clColor},
    {rwPTANKDFLAGVTXCOLOR, 16, &RwPTankData::clVtxColor},
    {rwPTANKDFLAG2DROTATE, 4, &RwPTankData::cl2DRotate},
    {rwPTANKDFLAGVTX2TEXCOORDS, 16, &RwPTankData::clVtx2TexCoords},
    {rwPTANKDFLAGVTX4TEXCOORDS, 32, &RwPTankData::clVtx4TexCoords},
};

RwPTank** Slot(const RwAtomic* atomic) {
    return reinterpret_cast<RwPTank**>(reinterpret_cast<RwUInt8*>(const_cast<RwAtomic*>(atomic)) + g_atomicOffset);
}

void* AtomicConstruct(void* object, RwInt32 offset, RwInt32) {
    *reinterpret_cast<RwPTank**>(static_cast<RwUInt8*>(object) + offset) = nullptr;
    return object;
}

void* AtomicDestruct(void* object, RwInt32 offset, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwPTank** slot = reinterpret_cast<RwPTank**>(static_cast<RwUInt8*>(object) + offset);
    RwPTank* tank = *slot;
    // Atomics that never became tanks, or whose tank allocation failed, still have the null set by
    // the constructor.
    if (tank == nullptr) return object;
    RwGeometry* g = atomic->geometry;
    if (g != nullptr && g->matList.numMaterials > 0) RwMaterialSetTexture(g->matList.materials[0], nullptr);
    // The block is null when creation failed before or during cluster allocation. What gets freed
    // is the address the allocator returned, not the aligned one in clusters.
    if (tank->dataBlock != nullptr) RwFree(tank->dataBlock);
    RwFree(tank);
    *slot = nullptr;
    return object;
}

void* EngineOpen(void* engine, RwInt32, RwInt32) {
    RwPTankD3D9Open();
    return engine;
}

void* EngineClose(void* engine, RwInt32, RwInt32) {
    RwPTankD3D9Close();
    return engine;
}

// Places the present clusters in the structure or array layout; false when the block
// cannot be allocated.
bool AllocateClusters(RwPTank* tank) {
    RwPTankData& d = tank->data;
    const RwUInt32 flags = d.format.dataFlags;
    const bool structure = (flags & rwPTANKDFLAGSTRUCTURE) != 0;
    RwInt32 record = 0, clusters = 0;
    for (const ClusterInfo& c : kClusters)
        if (flags & c.flag) {
            record += c.size;
            ++clusters;
        }
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary, which costs at
    // most 15.
    const size_t bytes = (size_t)tank->maxParticles * (size_t)record + 16;
    tank->dataBlock = RwMalloc(bytes, kHint);
    if (tank->dataBlock == nullptr) return false;
    // Records nobody wrote yet read as zeros rather than as whatever the heap held.
    std::memset(tank->dataBlock, 0, bytes);
    auto start = reinterpret_cast<std::uintptr_t>(tank->dataBlock);
    // Rounds up to a multiple of 16: a block at 0x1008 starts its clusters at 0x1010, and one at
    // 0x1010 stays put.
    tank->clusters = reinterpret_cast<RwUInt8*>((start + 15) & ~(std::uintptr_t)15);
    d.format.numClusters = clusters;
    d.format.stride = structure ? record : 0;
    size_t offset = 0;
    for (const ClusterInfo& c : kClusters) {
        RwPTankLockStruct& l = d.*c.slot;
        if (!(flags & c.flag)) {
            // A null pointer marks the cluster as absent, and RwPTankAtomicLock answers FALSE for
            // it.
            l = {nullptr, 0};
            continue;
        }
        l.data = tank->clusters + offset;
        l.stride = structure ? record : c.size;
        // With positions and colours for 100 particles, the structure layout puts colour at offset
        // 12 with stride 16, while the array layout puts it at offset 1200 with stride 4.
        offset += structure ? (size_t)c.size : (size_t)c.size * (size_t)tank->maxParticles;
    }
    return true;
}

void SetDefaultConstants(RwPTankData& d) {
    d.cCenter = {0.0f, 0.0f};
    d.cSize = {1.0f, 1.0f};
    d.cRotate = 0.0f;
    d.cColor = {0, 0, 0, 255};
    for (RwRGBA& c : d.cVtxColor)
        c = {0, 0, 0, 255};
    d.cUV[0] = {0.0f, 0.0f};
    d.cUV[1] = {0.0f, 1.0f};
    d.cUV[2] = {1.0f, 1.0f};
    d.cUV[3] = {1.0f, 0.0f};
    RwMatrixSetIdentity(&d.cMatrix);
    d.cMatrix.flags = 0x20003;
}

}  // namespace

// Expects exactly one cluster bit; a combination of bits, or a flag without per-particle data,
// gives 0.
RwInt32 RwPTankClusterSize(RwUInt32 clusterFlag) {
    for (const ClusterInfo& c : kClusters)
        if (c.flag == clusterFlag) return c.size;
    return 0;
}

RwUInt32 RwPTankNormaliseDataFlags(RwUInt32 given) {
    RwUInt32 flags = given;
    constexpr RwUInt32 kPairs[][2] = {
        {rwPTANKDFLAGMATRIX, rwPTANKDFLAGCNSMATRIX},
        {rwPTANKDFLAG2DROTATE, rwPTANKDFLAGCNS2DROTATE},
        {rwPTANKDFLAGVTXCOLOR, rwPTANKDFLAGCNSVTXCOLOR},
        {rwPTANKDFLAGVTX2TEXCOORDS, rwPTANKDFLAGCNSVTX2TEXCOORDS},
        {rwPTANKDFLAGVTX4TEXCOORDS, rwPTANKDFLAGCNSVTX4TEXCOORDS},
    };
    // When both forms of a property are requested, the constant one wins and no per-particle
    // storage is spent on it.
    for (const auto& p : kPairs)
        if ((flags & p[0]) && (flags & p[1])) flags &= ~p[0];
    // Tests the request, not the reduced flags. Asking for matrix, constant matrix and size
    // therefore drops size too, and ends as constant matrix plus position in the array layout.
    if (given & rwPTANKDFLAGMATRIX) flags &= ~(rwPTANKDFLAGPOSITION | rwPTANKDFLAGSIZE | rwPTANKDFLAG2DROTATE);
    // A tank always draws from something: positions are added when neither a matrix nor
    // positions are left (also for a request of both a per-particle and a constant matrix).
    if (!(flags & (rwPTANKDFLAGMATRIX | rwPTANKDFLAGPOSITION))) flags |= rwPTANKDFLAGPOSITION;
    if (!(flags & (rwPTANKDFLAGARRAY | rwPTANKDFLAGSTRUCTURE))) flags |= rwPTANKDFLAGARRAY;
    // Both layouts asked for: the structure layout wins.
    if ((flags & rwPTANKDFLAGARRAY) && (flags & rwPTANKDFLAGSTRUCTURE)) flags &= ~rwPTANKDFLAGARRAY;
    return flags;
}

RwBool RwPTankPluginAttach(void) {
    if (RwEngineRegisterPlugin(4, rwID_PTANKPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    g_atomicOffset =
        RwAtomicRegisterPlugin(sizeof(RwPTank*), rwID_PTANKPLUGIN, AtomicConstruct, AtomicDestruct, nullptr);
    return g_atomicOffset >= 0;
}

RwPTank* RwPTankAtomicGetTank(const RwAtomic* atomic) {
    return atomic != nullptr && g_atomicOffset >= 0 ? *Slot(atomic) : nullptr;
}

RwAtomic* RwPTankAtomicCreate(RwInt32 maxParticles, RwUInt32 dataFlags, RwUInt32 platformFlags) {
    if (g_atomicOffset < 0 || maxParticles < 1) return nullptr;
    const RwUInt32 flags = RwPTankNormaliseDataFlags(dataFlags);
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    auto* tank = static_cast<RwPTank*>(RwMalloc(sizeof(RwPTank), kHint));
    if (tank == nullptr) {
        RwErrorRaise(rwID_PTANKPLUGIN, rwERRORNOMEMORY);
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    std::memset(tank, 0, sizeof(*tank));
    // Must be read before the next line replaces it; RwPTankAtomicRender chains to it.
    tank->savedRenderCallBack = RwAtomicGetRenderCallBack(atomic);
    RwAtomicSetRenderCallBack(atomic, RwPTankAtomicRender);
    tank->maxParticles = maxParticles;
    tank->data.format.dataFlags = flags;
    tank->platformFlags = platformFlags;
    // Starts with the full mask, so the first render that draws particles passes it to the
    // instance callback.
    tank->instanceFlags = rwPTANKIFLAGALL;
    *Slot(atomic) = tank;
    tank->platform = *RwPTankD3D9PlatformCallBacks();
    // The tank is already in the atomic's slot, so from here on destroying the atomic also frees
    // the tank and its block.
    if (!AllocateClusters(tank)) {
        RwErrorRaise(rwID_PTANKPLUGIN, rwERRORNOMEMORY);
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    if (tank->platform.create(atomic, tank, maxParticles, flags, platformFlags) != 1) {
        RwAtomicDestroy(atomic);
        return nullptr;
    }
    // Relies on the create callback having left the atomic with a geometry that has at least one
    // material.
    RwMaterialSetTexture(atomic->geometry->matList.materials[0], nullptr);
    SetDefaultConstants(tank->data);
    RwInt32 value = 0;
    // The blend settings start as whatever the device has at creation time; later render state
    // changes don't alter these stored values.
    RwD3D9RenderStateGet(rwRENDERSTATESRCBLEND, &value);
    tank->data.srcBlend = value;
    RwD3D9RenderStateGet(rwRENDERSTATEDESTBLEND, &value);
    tank->data.dstBlend = value;
    RwD3D9RenderStateGet(rwRENDERSTATEVERTEXALPHAENABLE, &value);
    tank->data.vertexAlphaBlend = value;
    return atomic;
}

RwPTankFormatDescriptor* RwPTankAtomicGetDataFormat(RwAtomic* atomic) {
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    return tank != nullptr ? &tank->data.format : nullptr;
}

RwBool RwPTankAtomicLock(RwAtomic* atomic, RwPTankLockStruct* out, RwUInt32 clusterFlag, RwUInt32 lockFlags) {
    *out = {nullptr, 0};
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    if (tank == nullptr) return FALSE;
    for (const ClusterInfo& c : kClusters) {
        if (c.flag != clusterFlag) continue;
        *out = tank->data.*c.slot;
        // Only write locks on present clusters are recorded. The flags add up, so several clusters
        // can be locked before a single unlock.
        if ((lockFlags & rwPTANKLOCKWRITE) && out->data != nullptr) tank->lockFlags |= clusterFlag | lockFlags;
        return out->data != nullptr;
    }
    return FALSE;
}

void RwPTankAtomicUnlock(RwAtomic* atomic) {
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    if (tank == nullptr) return;
    // Merged rather than assigned, so writes from several lock and unlock rounds between two
    // renders are all kept.
    tank->instanceFlags |= tank->lockFlags;
    tank->lockFlags = 0;
}

RwAtomic* RwPTankAtomicRender(RwAtomic* atomic) {
    RwPTank* tank = RwPTankAtomicGetTank(atomic);
    // Leaving early with no active particles keeps the instance flags, so pending writes reach the
    // platform at the next render that draws.
    if (tank == nullptr || tank->activeParticles <= 0) return atomic;
    // Caps the count at the capacity the block was sized for, should activeParticles be set
    // higher.
    const RwInt32 count = tank->activeParticles < tank->maxParticles ? tank->activeParticles : tank->maxParticles;
    tank->platform.instance(atomic, tank, count, tank->instanceFlags);
    tank->instanceFlags = 0;
    // The atomic's earlier render callback runs only when the platform render answers 1; any other
    // answer ends the draw here.
    if (tank->platform.render(atomic, tank, count) == 1 && tank->savedRenderCallBack != nullptr)
        return tank->savedRenderCallBack(atomic);
    return atomic;
}

// Feeds outside bytes to the animation data kept in model files and beside them: the first
// byte picks the reader (a geometry's extension with morph and delta-morph data, a ".dma"
// animation, or a frame's extension with a skeleton), the rest is the stream. What was
// read is then played and applied, and destroyed again, so the leak checker sees
// anything a failed read left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_model_plugin.h"
#include "fuzz_engine.h"

namespace {

void Attach() {
    if (!RwModelPluginAttach() || !RwHAnimPluginAttach() || !RwMorphPluginAttach() || !RwDMorphPluginAttach() ||
        !RwAnimPluginAttach())
        abort();
}

// A six-vertex geometry with every array delta targets can change, and three morph targets.
RwGeometry* Geometry() {
    RwGeometry* g = RwGeometryCreate(6, 0, rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | (1u << rwGEOMFLAGTEXSETSHIFT));
    if (g != nullptr) RwGeometryAddMorphTargets(g, 2);
    return g;
}

void PlayGeometry(RwGeometry* g) {
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return;
    RwAtomicSetGeometry(atomic, g, 0);
    for (float dt : {0.3f, 2.5f, 100.0f})
        RwMorphAtomicAddTime(atomic, dt);
    const RwUInt32 n = RwDMorphGeometryGetNumDMorphTargets(g);
    RwDMorphAnimation animation = {0, nullptr};
    if (n > 0 && RwDMorphAtomicSetAnimation(atomic, &animation)) {
        RwDMorphAtomicData* d = RwDMorphAtomicGetData(atomic);
        for (float w : {0.5f, 2.0f, -1.0f}) {
            for (RwUInt32 i = 0; i < d->numWeights; ++i)
                d->weights[i] = w * (float)(i + 1);
            RwDMorphAtomicRender(atomic);
        }
    }
    RwAtomicDestroy(atomic);
}

void PlayAnimation(RwDMorphAnimation* animation) {
    RwGeometry* g = Geometry();
    if (g == nullptr) return;
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic != nullptr) {
        RwAtomicSetGeometry(atomic, g, 0);
        RwDMorphAtomicSetAnimation(atomic, animation);
        for (float dt : {0.1f, 0.9f, 30.0f})
            RwDMorphAtomicAddTime(atomic, dt);
        RwAtomicDestroy(atomic);
    }
    RwGeometryDestroy(g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = fuzz::StartOnLifecycleDevice(RwDevice{}, 0x10000, Attach);
    if (!started) abort();
    if (size < 1 || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data + 1), (RwUInt32)(size - 1)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    switch (data[0] % 3) {
    case 0:
        if (RwGeometry* g = Geometry()) {
            if (RwPluginRegistryReadDataChunks(&geometryTKList, stream, g)) PlayGeometry(g);
            RwGeometryDestroy(g);
        }
        break;
    case 1:
        if (RwStreamFindChunk(stream, rwCHUNKDMORPHANIMATION, nullptr, nullptr))
            if (RwDMorphAnimation* animation = RwDMorphAnimationStreamRead(stream)) {
                PlayAnimation(animation);
                RwDMorphAnimationDestroy(animation);
            }
        break;
    default:
        if (RwFrame* frame = RwFrameCreate()) {
            if (RwPluginRegistryReadDataChunks(&frameTKList, stream, frame))
                if (RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(frame)) {
                    RwHAnimHierarchyAttach(h);
                    RwHAnimHierarchyUpdateMatrices(h);
                }
            RwFrameDestroy(frame);
        }
        break;
    }
    RwStreamClose(stream, nullptr);
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}

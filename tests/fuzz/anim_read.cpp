// Fuzz target: the animation reader on arbitrary bytes, then playing what it read on
// skeletons of one to four nodes, forwards and backwards, with the matrix update.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "fuzz_engine.h"

namespace {

// Passed to StartOnLifecycleDevice, which runs it between engine init and open, where plugins are
// registered; a failed attach aborts the run.
void AttachAnimation() {
    if (!RwHAnimPluginAttach() || !RwAnimPluginAttach()) abort();
}

// Borrows the animation: the caller plays it again with the next node count and frees it after the
// last one.
void Play(RwAnimAnimation* animation, RwInt32 numNodes) {
    RwHAnimHierarchy* h = RwHAnimHierarchyCreate(numNodes, nullptr, nullptr, 0, sizeof(RwHAnimInterpFrame));
    if (h == nullptr) return;
    RwFrame* owner = RwFrameCreate();
    if (owner != nullptr) {
        RwHAnimFrameSetHierarchy(owner, h);
        // The interpolator may refuse the animation for this node count; then nothing is played,
        // but the frame is still destroyed below.
        if (RwAnimInterpolatorSetCurrentAnim(h->interpolator, animation)) {
            // The forward steps add up to 4.1. Going back 0.05 and then 5.5 asks for more than was
            // played, so the rewind is driven past the start before the last small step forward.
            for (float dt : {0.1f, 0.7f, 3.3f})
                RwAnimInterpolatorAddTime(h->interpolator, dt);
            RwAnimInterpolatorSubTime(h->interpolator, 0.05f);
            RwAnimInterpolatorSubTime(h->interpolator, 5.5f);
            RwAnimInterpolatorAddTime(h->interpolator, 0.01f);
            RwHAnimHierarchyUpdateMatrices(h);
        }
        // The frame owns the hierarchy and frees it.
        RwFrameDestroy(owner);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = fuzz::StartOnLifecycleDevice(RwDevice{}, 0x10000, AttachAnimation);
    if (!started) abort();
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!stream) return 0;
    if (RwAnimAnimation* animation = RwAnimAnimationStreamRead(stream)) {
        for (RwInt32 n = 1; n <= 4; ++n)
            Play(animation, n);
        // Freed only now, when each hierarchy that played it is gone.
        RwFree(animation);
    }
    RwStreamClose(stream, nullptr);
    RwError err;
    RwErrorGet(&err);
    return 0;
}

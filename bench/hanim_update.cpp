// Speed of the skeleton update of a busy level: 100 skeletons of 40 bones, each stepping
// its own interpolator through a shared animation and computing its node matrices, with
// and without writing the bones' frame matrices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "fuzz/fuzz_engine.h"

namespace {

constexpr int kSkeletons = 100;
constexpr int kBones = 40;
constexpr int kKeysPerBone = 12;
constexpr float kDuration = 2.0f;

void Attach() {
    if (!RwHAnimPluginAttach() || !RwAnimPluginAttach()) abort();
}

// Keys at even times for every bone, stored in playing order: key k of bone b at
// index k * kBones + b, following key k - 1 of the same bone.
RwAnimAnimation* MakeAnimation() {
    const int n = kBones * kKeysPerBone;
    const size_t rec = (sizeof(RwAnimAnimation) + 15) & ~size_t{15};
    auto* block = static_cast<RwUInt8*>(RwMalloc(rec + n * sizeof(RwHAnimKeyFrame), 0));
    auto* a = reinterpret_cast<RwAnimAnimation*>(block);
    *a = {RwAnimGetKeyFrameScheme(rwHANIMKEYFRAMETYPEID), n, 0, kDuration, block + rec, nullptr};
    auto* keys = static_cast<RwHAnimKeyFrame*>(a->pFrames);
    for (int k = 0; k < kKeysPerBone; ++k)
        for (int b = 0; b < kBones; ++b) {
            const float angle = 0.3f * std::sin(0.7f * k + 0.3f * b);
            const float len = std::sqrt(1.0f + 4.0f + 9.0f);
            const float s = std::sin(angle) / len;
            RwHAnimKeyFrame& key = keys[k * kBones + b];
            key.prevFrame = k > 0 ? &keys[(k - 1) * kBones + b] : nullptr;
            key.time = kDuration * k / (kKeysPerBone - 1);
            key.q = {1.0f * s, 2.0f * s, 3.0f * s, std::cos(angle)};
            key.t = {0.0f, 0.1f * b, 0.01f * k};
        }
    return a;
}

// A skeleton of chains of five bones hanging off the root bone, under a frame tree of the
// same shape.
struct Skeleton {
    RwFrame* root;
    RwHAnimHierarchy* h;
    Skeleton(RwUInt32 flags, RwAnimAnimation* animation, float start) {
        RwInt32 ids[kBones];
        RwUInt32 nodeFlags[kBones];
        RwFrame* frames[kBones];
        for (int i = 0; i < kBones; ++i) {
            ids[i] = i + 1;
            frames[i] = RwFrameCreate();
            RwHAnimFrameSetID(frames[i], ids[i]);
        }
        nodeFlags[0] = 0;
        for (int i = 1; i < kBones; ++i) {
            const int inChain = (i - 1) % 5;
            nodeFlags[i] = inChain == 0   ? (RwUInt32)rwHANIMPUSHPARENTMATRIX
                           : inChain == 4 ? (RwUInt32)rwHANIMPOPPARENTMATRIX
                                          : 0u;
            RwFrameAddChild(inChain == 0 ? frames[0] : frames[i - 1], frames[i]);
        }
        nodeFlags[kBones - 1] = rwHANIMPOPPARENTMATRIX;
        root = frames[0];
        h = RwHAnimHierarchyCreate(kBones, nodeFlags, ids, flags, sizeof(RwHAnimInterpFrame));
        RwHAnimFrameSetHierarchy(root, h);
        RwHAnimHierarchyAttach(h);
        RwAnimInterpolatorSetCurrentAnim(h->interpolator, animation);
        RwAnimInterpolatorAddTime(h->interpolator, start);
    }
};

void BM_UpdateSkeletons(benchmark::State& state) {
    static const bool started = fuzz::StartOnLifecycleDevice(RwDevice{}, 0x10000, Attach);
    if (!started) {
        state.SkipWithError("engine did not start");
        return;
    }
    const RwUInt32 flags = (RwUInt32)state.range(0);
    RwAnimAnimation* animation = MakeAnimation();
    std::vector<Skeleton> skeletons;
    for (int i = 0; i < kSkeletons; ++i)
        skeletons.emplace_back(flags, animation, 0.013f * i);
    RwFrameSyncDirty();
    for (auto _ : state) {
        for (Skeleton& s : skeletons) {
            RwAnimInterpolatorAddTime(s.h->interpolator, 1.0f / 60.0f);
            RwHAnimHierarchyUpdateMatrices(s.h);
        }
        if (flags != 0) RwFrameSyncDirty();
        benchmark::ClobberMemory();
    }
    for (Skeleton& s : skeletons)
        RwFrameDestroyHierarchy(s.root);
    RwFree(animation);
}

}  // namespace

// 0: node matrices only; 0x3000: the bones' modelling and world matrices as well, as
// skinned models are set up.
BENCHMARK(BM_UpdateSkeletons)->Arg(0)->Arg(0x3000)->Unit(benchmark::kMicrosecond);

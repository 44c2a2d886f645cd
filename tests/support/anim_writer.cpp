#include "support/anim_writer.h"

#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "support/chunk_bytes.h"

std::vector<RwUInt8> HAnimAnimationFileOrdered(const OrderedKeys<HAnimKey>& s, float duration) {
    // An animation record whose keys link to their previous keys, in one block as the
    // toolkit allocates it.
    const size_t rec = (sizeof(RwAnimAnimation) + 15) & ~size_t{15};
    auto* block = static_cast<RwUInt8*>(RwMalloc(rec + s.keys.size() * sizeof(RwHAnimKeyFrame), 0));
    if (block == nullptr) return {};
    auto* a = reinterpret_cast<RwAnimAnimation*>(block);
    *a = {RwAnimGetKeyFrameScheme(rwHANIMKEYFRAMETYPEID), (RwInt32)s.keys.size(), 0, duration, block + rec, nullptr};
    auto* keys = static_cast<RwHAnimKeyFrame*>(a->pFrames);
    for (size_t i = 0; i < s.keys.size(); ++i) {
        const HAnimKey& k = s.keys[i];
        keys[i] = {s.prev[i] < 0 ? nullptr : &keys[s.prev[i]], k.time, k.q, k.t};
    }
    bool ok = true;
    std::vector<RwUInt8> out = WrittenBytes([&](RwStream* st) {
        RwStreamWriteChunkHeaderCurrent(st, rwCHUNKANIMANIMATION, 20 + (RwUInt32)RwHAnimKeyFrameStreamGetSize(a));
        const RwUInt32 words[4] = {rwANIMSTREAMVERSION, rwHANIMKEYFRAMETYPEID, (RwUInt32)a->numFrames, a->flags};
        RwStreamWriteInt32(st, words, sizeof(words));
        RwStreamWriteReal(st, &a->duration, sizeof(RwReal));
        ok = RwHAnimKeyFrameStreamWrite(a, st) != FALSE;
    });
    RwFree(block);
    return ok ? out : std::vector<RwUInt8>{};
}

std::vector<RwUInt8> HAnimAnimationFile(const std::vector<std::vector<HAnimKey>>& nodes, float duration) {
    return HAnimAnimationFileOrdered(OrderKeys(nodes, [](const HAnimKey& k) { return k.time; }), duration);
}

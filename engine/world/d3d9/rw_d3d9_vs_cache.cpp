/*
 * Looks up vertex shaders by descriptor and generates those not yet held. A request first tries
 * the entry used last, then a binary search, and only then the generator, whose result is inserted
 * in sorted position. Hits and inserts stamp the entry with the current frame, which decides what
 * is evicted. The table is shared global state with no locking.
 */
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"

#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

// Entries are cleared and shifted as raw bytes, so the members must stay trivially copyable.
struct CacheEntry {
    RwD3D9VSDesc desc;
    RwUInt32 stamp;
    IDirect3DVertexShader9* shader;
    RwD3D9VSConstantRecord record;
};

CacheEntry g_entries[rwD3D9VSCACHESIZE];
RwUInt32 g_count = 0;
// Points into the array, so any shift of entries can change what it refers to; an insert sets it
// again afterwards.
CacheEntry* g_last = &g_entries[0];

// Releases nothing; RwD3D9VSCacheFlush deletes the shaders before calling it.
void ResetEntries() {
    std::memset(g_entries, 0, sizeof(g_entries));
    // The empty first entry matches no descriptor the last-used check could see.
    std::memset(&g_entries[0], 0xFF, sizeof(g_entries[0]));
    // The 0xFF fill would otherwise leave a bogus pointer here.
    g_entries[0].shader = nullptr;
    g_count = 0;
    g_last = &g_entries[0];
}

RwUInt32 FrameStamp() { return RwEngineInstance != nullptr ? RwEngineInstance->renderFrame : 0; }

// Index of the first entry whose descriptor is not below desc.
RwUInt32 LowerBound(RwD3D9VSDesc desc) {
    // Among descriptors 10, 20 and 30, a search for 25 answers 2, which is also where it would be
    // inserted.
    RwUInt32 lo = 0, hi = g_count;
    while (lo < hi) {
        RwUInt32 mid = (lo + hi) / 2;
        if (g_entries[mid].desc < desc)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

void RwD3D9VSOpen(void) {
    ResetEntries();
    // The driver's caps copy is changed on vs_1_x devices so that vertex
    // formats avoid the declaration types those devices cannot read.
    RwD3D9VSSetUpFromCaps(RwD3D9GetCurrentD3DDevice() != nullptr ? &RwD3D9Globals.caps : nullptr);
}

void RwD3D9VSCacheFlush(void) {
    for (RwUInt32 i = 0; i < g_count; ++i)
        if (g_entries[i].shader != nullptr) RwD3D9DeleteShader(g_entries[i].shader);
    ResetEntries();
}

IDirect3DVertexShader9* RwD3D9VSGetShader(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record) {
    // The count test keeps the blank first entry of an empty cache from being taken as a hit.
    if (g_count != 0 && g_last->desc == desc) {
        g_last->stamp = FrameStamp();
        *record = g_last->record;
        return g_last->shader;
    }
    RwUInt32 at = LowerBound(desc);
    if (at < g_count && g_entries[at].desc == desc) {
        g_entries[at].stamp = FrameStamp();
        g_last = &g_entries[at];
        *record = g_last->record;
        return g_last->shader;
    }

    CacheEntry entry;
    entry.desc = desc;
    entry.stamp = FrameStamp();
    entry.shader = RwD3D9VSGenerate(desc, &entry.record);

    if (g_count == rwD3D9VSCACHESIZE) {
        // Evict the least recently used entry (the first of equal stamps).
        RwUInt32 oldest = 0;
        for (RwUInt32 i = 1; i < g_count; ++i)
            if (g_entries[i].stamp < g_entries[oldest].stamp) oldest = i;
        if (g_entries[oldest].shader != nullptr) RwD3D9DeleteShader(g_entries[oldest].shader);
        std::memmove(&g_entries[oldest], &g_entries[oldest + 1], (g_count - oldest - 1) * sizeof(CacheEntry));
        --g_count;
        // Removing an entry moves later ones down, so the earlier position may be off by one: 200
        // becomes 199 after entry 50 goes.
        at = LowerBound(desc);
    }
    // Opens a gap at the insert position; the eviction above guarantees a free slot at the end.
    std::memmove(&g_entries[at + 1], &g_entries[at], (g_count - at) * sizeof(CacheEntry));
    g_entries[at] = entry;
    ++g_count;
    g_last = &g_entries[at];
    *record = entry.record;
    return entry.shader;
}

IDirect3DVertexShader9* RwD3D9VSGetShaderCallBack(void* /*ignored*/, RwD3D9VSDesc desc,
                                                  RwD3D9VSConstantRecord* record) {
    return RwD3D9VSGetShader(desc, record);
}

RwUInt32 RwD3D9VSCacheCount(void) { return g_count; }

bool RwD3D9VSCacheContains(RwD3D9VSDesc desc) {
    RwUInt32 at = LowerBound(desc);
    return at < g_count && g_entries[at].desc == desc;
}

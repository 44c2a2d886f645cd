/*
 * Keeps cached entries in a fixed arena and makes room for new ones by evicting the least recently
 * used. A first-fit heap manages the memory, while two linked lists order the entries by use, one
 * for this frame and one for earlier frames, newest first. Allocation takes a heap block and links
 * its entry at the head of this frame's list, eviction works from the tails, and ending a frame
 * folds both lists into the older one. The module must be opened first, since that creates the
 * heap and records the offset by which the public functions find their state.
 */
#include "engine/core/rw_resources.h"

#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"

// The arena heap: one allocation holding its record {first block, first free
// block} and then 32-byte block headers, each followed by its data, in address
// order. Data sizes are multiples of 32.

namespace {

struct HeapBlock;

// firstFree is the free block with the lowest address, or null when all blocks are in use, so a
// search can start there without missing space.
struct Heap {
    HeapBlock* first;
    HeapBlock* firstFree;
};

// next and prev are the neighbours in address order, used blocks included, which lets HeapFree
// merge across them. size counts the data without this header. The heap pointer lets HeapFree work
// from a data pointer alone.
struct HeapBlock {
    Heap* heap;
    HeapBlock* next;
    HeapBlock* prev;
    RwUInt32 size;
    RwUInt32 used;
};
static_assert(sizeof(HeapBlock) == 32, "heap block headers are 32 bytes");

constexpr uintptr_t kHeapGrain = 32;

uintptr_t RoundDown(uintptr_t v) { return v & ~(kHeapGrain - 1); }
uintptr_t RoundUp(uintptr_t v) { return RoundDown(v + kHeapGrain - 1); }
RwUInt8* BlockData(HeapBlock* b) { return reinterpret_cast<RwUInt8*>(b + 1); }

// Both ends are trimmed to multiples of 32, so block data is 32-byte aligned whatever the buffer's
// address. With a buffer at 0x1010 of 0x200 bytes, the first header lies at 0x1020, the end is
// 0x1200 and the one free block holds 448 bytes. Fails when a header and 32 bytes of data do not
// fit.
bool HeapInit(void* buffer, size_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t header = RoundUp(start + sizeof(Heap));
    const uintptr_t end = RoundDown(start + size);
    if (end < header + sizeof(HeapBlock) + kHeapGrain) return false;
    auto* heap = static_cast<Heap*>(buffer);
    auto* b = reinterpret_cast<HeapBlock*>(header);
    b->heap = heap;
    b->next = nullptr;
    b->prev = nullptr;
    b->size = (RwUInt32)(end - header - sizeof(HeapBlock));
    b->used = 0;
    heap->first = b;
    heap->firstFree = b;
    return true;
}

void* HeapAlloc(Heap* heap, size_t request) {
    const RwUInt32 size = (RwUInt32)RoundUp(request);
    HeapBlock* b = heap->firstFree;
    while (b != nullptr && (b->used || b->size < size))
        b = b->next;
    if (b == nullptr) return nullptr;
    // Split only when the rest can hold a header and more than 32 bytes of data; otherwise the
    // caller gets the whole block. A request of 100 rounds to 128, so a block of 448 leaves 448 -
    // 128 - 32 = 288.
    if (b->size > size + 2 * kHeapGrain) {
        auto* split = reinterpret_cast<HeapBlock*>(BlockData(b) + size);
        HeapBlock* following = b->next;
        split->heap = heap;
        split->used = 0;
        split->prev = b;
        if (following != nullptr && !following->used) {
            // The new block swallows the free block after it.
            split->size = b->size - size + following->size;
            split->next = following->next;
        } else {
            split->size = b->size - size - (RwUInt32)sizeof(HeapBlock);
            split->next = following;
        }
        if (split->next) split->next->prev = split;
        b->next = split;
        b->size = size;
    }
    b->used = 1;
    // No block before b is free, so the scan can start after it. A block just split off is found
    // at once.
    if (b == heap->firstFree) {
        HeapBlock* f = b->next;
        while (f != nullptr && f->used)
            f = f->next;
        heap->firstFree = f;
    }
    return BlockData(b);
}

// data must come from HeapAlloc, because the block header is read from the 32 bytes before it.
void HeapFree(void* data) {
    HeapBlock* b = reinterpret_cast<HeapBlock*>(data) - 1;
    Heap* heap = b->heap;
    b->used = 0;
    if (heap->firstFree == nullptr || b < heap->firstFree) heap->firstFree = b;
    // Merging backwards first moves b to the joined block, so the forward merge below can still
    // join all three. Blocks of 64 and 128 become one of 224, since the swallowed header turns
    // into data.
    if (b->prev != nullptr && !b->prev->used) {
        HeapBlock* prev = b->prev;
        prev->size += b->size + (RwUInt32)sizeof(HeapBlock);
        prev->next = b->next;
        if (b->next) b->next->prev = prev;
        if (heap->firstFree == b) heap->firstFree = prev;
        b = prev;
    }
    if (b->next != nullptr && !b->next->used) {
        HeapBlock* next = b->next;
        b->size += next->size + (RwUInt32)sizeof(HeapBlock);
        b->next = next->next;
        if (next->next) next->next->prev = b;
        if (heap->firstFree == next) heap->firstFree = b;
    }
}

// thisFrame and older point at the two lists and trade places at each frame end. bytesInUse sums
// the entries' data sizes only, without headers or rounding, so the heap can be full while it is
// still below arenaSize.
struct ResourcesGlobals {
    RwUInt32 arenaSize;
    RwUInt32 bytesInUse;
    RwUInt32 evictedThisFrame;
    Heap* heap;
    RwLinkList lists[2];
    RwLinkList* older;
    RwLinkList* thisFrame;
};

RwInt32 g_resourcesOffset = -1;
RwInt32 g_resourcesOpenCount = 0;

ResourcesGlobals* Globals() {
    return static_cast<ResourcesGlobals*>(rwEngineOpenModuleGlobals(g_resourcesOffset, g_resourcesOpenCount));
}

// The callback runs first, while the entry is still linked and its data intact; the owner's
// pointer is cleared next, before the memory goes. g may be null, in which case only the usage
// count is left alone.
void FreeEntry(ResourcesGlobals* g, RwResEntry* entry) {
    if (entry->destroyNotify) entry->destroyNotify(entry);
    if (entry->ownerRef) *entry->ownerRef = nullptr;
    if (entry->link.next == nullptr) {
        RwFree(entry);
        return;
    }
    rwLinkListRemoveLLLink(&entry->link);
    if (g != nullptr) g->bytesInUse -= (RwUInt32)entry->size;
    HeapFree(entry);
}

void EmptyList(ResourcesGlobals* g, RwLinkList* list) {
    while (!rwLinkListEmpty(list))
        FreeEntry(g, rwLLLinkGetData(rwLinkListGetFirstLLLink(list), RwResEntry, link));
}

void* ResourcesOpen(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<ResourcesGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    g->arenaSize = static_cast<RwGlobals*>(instance)->resArenaInitSize;
    g->heap = nullptr;
    // An arena size of zero opens the module without a heap, and later allocations fail with
    // rwERRORRESOURCES.
    if (g->arenaSize != 0) {
        void* buffer = RwMalloc(g->arenaSize, rwMEMHINTDURGLOBAL | 0x40B);
        if (buffer == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
        if (!HeapInit(buffer, g->arenaSize)) {
            RwFree(buffer);
            RwErrorRaise(rwERROROWNERENGINE, rwERRORRESOURCES);
            return nullptr;
        }
        g->heap = static_cast<Heap*>(buffer);
    }
    rwLinkListInitialize(&g->lists[0]);
    rwLinkListInitialize(&g->lists[1]);
    g->thisFrame = &g->lists[0];
    g->older = &g->lists[1];
    g->bytesInUse = 0;
    g->evictedThisFrame = 0;
    g_resourcesOffset = offset;
    ++g_resourcesOpenCount;
    return instance;
}

void* ResourcesClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<ResourcesGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // The entries live inside the heap, so their callbacks must run and their owners be cleared
    // before it is freed. The heap record sits at the start of the buffer, so its pointer frees
    // the whole allocation.
    EmptyList(g, g->thisFrame);
    EmptyList(g, g->older);
    RwFree(g->heap);
    g->heap = nullptr;
    if (g_resourcesOpenCount > 0) --g_resourcesOpenCount;
    return instance;
}

// Module 0x412: a pool of 33-byte entries that nothing draws from.
RwFreeList* g_pool412 = nullptr;
RwInt32 g_pool412OpenCount = 0;

void* Pool412Open(void* instance, RwInt32, RwInt32) {
    g_pool412 = RwFreeListCreate(33, 16, 0, rwMEMHINTDURGLOBAL | 0x412);
    if (g_pool412 == nullptr) return nullptr;
    ++g_pool412OpenCount;
    return instance;
}

void* Pool412Close(void* instance, RwInt32, RwInt32) {
    if (g_pool412) RwFreeListDestroy(g_pool412);
    g_pool412 = nullptr;
    if (g_pool412OpenCount > 0) --g_pool412OpenCount;
    return instance;
}

}  // namespace

const RwEngineModule rwResourcesModule = {rwID_RESOURCESMODULE, sizeof(ResourcesGlobals), ResourcesOpen,
                                          ResourcesClose};
const RwEngineModule rwPoolModule412 = {rwID_POOLMODULE412, 0, Pool412Open, Pool412Close};

RwResEntry* RwResourcesAllocateResEntry(RwUInt32 ownerTag, RwResEntry** ownerRef, RwInt32 size,
                                        RwResEntryDestroyNotify destroyNotify) {
    ResourcesGlobals* g = Globals();
    if (g != nullptr && g->heap != nullptr && size >= 0) {
        // Each pass without room frees one entry, so the loop ends at the latest when both lists
        // are empty. A request too big for the arena therefore evicts everything before it fails.
        for (;;) {
            void* block = HeapAlloc(g->heap, (size_t)size + sizeof(RwResEntry));
            if (block != nullptr) {
                auto* entry = static_cast<RwResEntry*>(block);
                rwLinkListAddLLLink(g->thisFrame, &entry->link);
                entry->size = size;
                entry->ownerTag = ownerTag;
                entry->ownerRef = ownerRef;
                entry->destroyNotify = destroyNotify;
                g->bytesInUse += (RwUInt32)size;
                if (ownerRef) *ownerRef = entry;
                return entry;
            }
            // No room: evict the least recently used entry and try again.
            RwLinkList* from = nullptr;
            if (!rwLinkListEmpty(g->older)) {
                from = g->older;
            } else if (!rwLinkListEmpty(g->thisFrame)) {
                from = g->thisFrame;
            } else {
                break;
            }
            RwResEntry* victim = rwLLLinkGetData(rwLinkListGetLastLLLink(from), RwResEntry, link);
            // Only evictions that cut into the current frame's own entries are counted.
            if (from == g->thisFrame) g->evictedThisFrame += (RwUInt32)victim->size;
            FreeEntry(g, victim);
        }
    }
    // Reached without a heap, for a negative size, or when nothing is left to evict.
    if (ownerRef) *ownerRef = nullptr;
    RwErrorRaise(rwERROROWNERENGINE, rwERRORRESOURCES);
    return nullptr;
}

RwBool RwResourcesFreeResEntry(RwResEntry* entry) {
    if (entry == nullptr) return FALSE;
    FreeEntry(Globals(), entry);
    return TRUE;
}

// Taking from the front and adding at the tail keeps the order by use: this frame [C, B] and older
// [A, Z] become [C, B, A, Z], so Z is still evicted first.
void RwResourcesEndFrame(void) {
    ResourcesGlobals* g = Globals();
    if (g == nullptr) return;
    // The older entries go after this frame's; the combined list becomes the older one.
    while (!rwLinkListEmpty(g->older)) {
        RwLLLink* link = rwLinkListGetFirstLLLink(g->older);
        rwLinkListRemoveLLLink(link);
        rwLinkListAddLLLinkTail(g->thisFrame, link);
    }
    RwLinkList* emptied = g->older;
    g->older = g->thisFrame;
    g->thisFrame = emptied;
    g->evictedThisFrame = 0;
}

RwBool RwResourcesEmptyArena(void) {
    ResourcesGlobals* g = Globals();
    if (g == nullptr) return TRUE;
    EmptyList(g, g->thisFrame);
    EmptyList(g, g->older);
    g->evictedThisFrame = 0;
    return TRUE;
}

RwUInt32 RwResourcesGetArenaSize(void) {
    ResourcesGlobals* g = Globals();
    return g ? g->arenaSize : 0;
}

RwUInt32 RwResourcesGetArenaUsage(void) {
    ResourcesGlobals* g = Globals();
    return g ? g->bytesInUse : 0;
}

// Entries outside the arena have a null link and are ignored, as they are in neither list.
void RwResourcesUseResEntry(RwResEntry* entry) {
    ResourcesGlobals* g = Globals();
    if (g == nullptr || entry == nullptr || entry->link.next == nullptr) return;
    rwLinkListRemoveLLLink(&entry->link);
    rwLinkListAddLLLink(g->thisFrame, &entry->link);
}

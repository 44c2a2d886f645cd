// The pipelines' execution heap: super blocks aligned to 128 bytes, each holding
// blocks with 32-byte headers between two sentinels, and a table of free blocks.
#include <cstdint>
#include <cstring>

#include "engine/core/rw_memory.h"
#include "engine/core/rw_pipeline.h"

namespace {

constexpr RwUInt32 kHeapHint = 0x40409;
constexpr RwUInt32 kSuperBlockHint = 0x1040409;
constexpr RwUInt32 kHeader = 32;
constexpr RwUInt32 kTableGrowth = 8;

// BlockOf and DataOf step over the header by exactly kHeader bytes, so a header of another size
// would make them miss the block or its data.
static_assert(sizeof(RwPipelineHeapBlock) == kHeader, "block headers are 32 bytes");

// The raw allocation keeps the next super block in its first word; the area starts
// at the first multiple of 128 at least 12 bytes in.
struct SuperBlockLink {
    void* next;
};

// Twelve bytes in, rounded up to 128: a raw address of 0x1000 gives 0x100C and then 0x1080. The
// area therefore begins at most 12 + 127 = 139 bytes after raw, which is the slack
// RwPipelineHeapCreate adds to each request.
RwUInt8* SuperBlockArea(void* raw) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + 12;
    return reinterpret_cast<RwUInt8*>((start + 127) & ~uintptr_t{127});
}

RwPipelineHeapBlock* BlockOf(void* data) {
    return reinterpret_cast<RwPipelineHeapBlock*>(static_cast<RwUInt8*>(data) - kHeader);
}

void* DataOf(RwPipelineHeapBlock* block) { return reinterpret_cast<RwUInt8*>(block) + kHeader; }

// Adds a free-table entry for block; false when the table cannot grow.
bool AddFree(RwPipelineHeap* heap, RwPipelineHeapBlock* block) {
    if (heap->freeCount == heap->freeCapacity) {
        const RwUInt32 capacity = heap->freeCapacity + kTableGrowth;
        auto* table = static_cast<RwPipelineHeapFreeEntry*>(
            RwRealloc(heap->freeTable, capacity * sizeof(RwPipelineHeapFreeEntry), kHeapHint));
        if (table == nullptr) return false;
        heap->freeTable = table;
        heap->freeCapacity = capacity;
        // The entries moved: refresh every block's back-pointer.
        for (RwUInt32 i = 0; i < heap->freeCount; ++i)
            table[i].block->entry = &table[i];
    }
    // The entry and the block point at each other. A non-null block->entry is what marks a block
    // as free to its neighbours, so both links have to change together.
    RwPipelineHeapFreeEntry* entry = &heap->freeTable[heap->freeCount++];
    entry->size = block->size;
    entry->block = block;
    block->entry = entry;
    return true;
}

// Removes an entry by moving the last entry into its place.
void RemoveFree(RwPipelineHeap* heap, RwPipelineHeapFreeEntry* entry) {
    RwPipelineHeapFreeEntry* last = &heap->freeTable[heap->freeCount - 1];
    // Must come before the last entry is copied over this one, because entry->block then names a
    // different block.
    entry->block->entry = nullptr;
    if (entry != last) {
        *entry = *last;
        entry->block->entry = entry;
    }
    --heap->freeCount;
}

}  // namespace

RwPipelineHeap* RwPipelineHeapCreate(RwUInt32 size) {
    if (size < 1024) size = 1024;
    // Multiples of 32 keep the tail sentinel, and every block split off later, on a 32-byte
    // boundary; 1030 becomes 1056.
    size = (size + 31) & ~31u;
    auto* heap = static_cast<RwPipelineHeap*>(RwMalloc(sizeof(RwPipelineHeap), kHeapHint));
    if (heap == nullptr) return nullptr;
    // Zeroing leaves a null free table with no capacity, so the first AddFree allocates it.
    std::memset(heap, 0, sizeof(*heap));
    heap->blockSize = size;
    heap->superBlocks = RwMalloc(size + 139, kSuperBlockHint);
    if (heap->superBlocks == nullptr) {
        RwFree(heap);
        return nullptr;
    }
    static_cast<SuperBlockLink*>(heap->superBlocks)->next = nullptr;
    RwPipelineHeapReset(heap);
    return heap;
}

// Rebuilds each super block as head sentinel, one free block and tail sentinel, so all pointers
// handed out before become invalid. With a blockSize of 1024 the free block's header sits at 32,
// its 928 data bytes at 64 and the tail at 992. The free table keeps its storage and is refilled
// from the start.
void RwPipelineHeapReset(RwPipelineHeap* heap) {
    heap->freeCount = 0;
    RwPipelineHeapBlock* previousSentinel = nullptr;
    for (void* raw = heap->superBlocks; raw != nullptr; raw = static_cast<SuperBlockLink*>(raw)->next) {
        RwUInt8* area = SuperBlockArea(raw);
        auto* head = reinterpret_cast<RwPipelineHeapBlock*>(area);
        auto* block = reinterpret_cast<RwPipelineHeapBlock*>(area + kHeader);
        auto* tail = reinterpret_cast<RwPipelineHeapBlock*>(area + heap->blockSize - kHeader);
        *head = {previousSentinel, block, 0, nullptr};
        // Chains the super blocks into one list. The sentinels keep a null entry, so they look
        // used and merging stops at them.
        if (previousSentinel != nullptr) previousSentinel->next = head;
        *block = {head, tail, heap->blockSize - 3 * kHeader, nullptr};
        *tail = {block, nullptr, 0, nullptr};
        // AddFree copies the size out of the header, so the header has to be written first.
        AddFree(heap, block);
        if (raw == heap->superBlocks) heap->firstBlock = head;
        previousSentinel = tail;
    }
    heap->resetNeeded = 0;
}

void* RwPipelineHeapAlloc(RwPipelineHeap* heap, RwUInt32 size) {
    size = (size + 31) & ~31u;
    for (RwUInt32 i = 0; i < heap->freeCount; ++i) {
        RwPipelineHeapFreeEntry* entry = &heap->freeTable[i];
        if (entry->size < size) continue;
        RwPipelineHeapBlock* block = entry->block;
        // Splits only if the rest gets a header and at least 32 data bytes. A request for 100
        // rounds to 128: a block of 928 leaves a rest of 928 - 128 - 32 = 768, while a block of
        // 160 is handed out whole.
        if (block->size >= size + 2 * kHeader) {
            // Split: the rest stays free under the same table entry.
            auto* rest = reinterpret_cast<RwPipelineHeapBlock*>(static_cast<RwUInt8*>(DataOf(block)) + size);
            *rest = {block, block->next, block->size - size - kHeader, entry};
            block->next->prev = rest;
            block->next = rest;
            block->size = size;
            block->entry = nullptr;
            entry->block = rest;
            entry->size = rest->size;
        } else {
            RemoveFree(heap, entry);
        }
        heap->resetNeeded = 1;
        return DataOf(block);
    }
    return nullptr;
}

// Merges the block with whichever neighbours are free, so that two free blocks do not stay side by
// side. A free neighbour is an ordinary block rather than a sentinel, which is why next->next can
// be followed without a null check.
void RwPipelineHeapFree(RwPipelineHeap* heap, void* data) {
    if (heap == nullptr || data == nullptr) return;
    RwPipelineHeapBlock* block = BlockOf(data);
    RwPipelineHeapBlock* prev = block->prev;
    RwPipelineHeapBlock* next = block->next;
    const bool prevFree = prev != nullptr && prev->entry != nullptr;
    const bool nextFree = next != nullptr && next->entry != nullptr;
    if (!prevFree && !nextFree) {
        AddFree(heap, block);
    } else if (nextFree && !prevFree) {
        // The merged block takes over the neighbour's table entry, so the table neither grows nor
        // moves.
        RwPipelineHeapFreeEntry* entry = next->entry;
        block->size += next->size + kHeader;
        block->next = next->next;
        next->next->prev = block;
        block->entry = entry;
        entry->block = block;
        entry->size = block->size;
    } else if (prevFree && !nextFree) {
        prev->size += block->size + kHeader;
        prev->next = next;
        next->prev = prev;
        prev->entry->size = prev->size;
    } else {
        // Both inner headers turn into data: 64, 128 and 256 bytes merge into 448 + 64 = 512.
        prev->size += block->size + next->size + 2 * kHeader;
        prev->next = next->next;
        next->next->prev = prev;
        // This may move prev's own entry if it was the last one. RemoveFree updates prev->entry in
        // that case, so it has to be read again afterwards.
        RemoveFree(heap, next->entry);
        prev->entry->size = prev->size;
    }
}

void RwPipelineHeapDestroy(RwPipelineHeap* heap) {
    if (heap == nullptr) return;
    RwFree(heap->freeTable);
    void* raw = heap->superBlocks;
    while (raw != nullptr) {
        // The link lies inside the allocation about to be freed, so it is read first.
        void* next = static_cast<SuperBlockLink*>(raw)->next;
        RwFree(raw);
        raw = next;
    }
    RwFree(heap);
}

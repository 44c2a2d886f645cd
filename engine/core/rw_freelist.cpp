/*
 * Hands out fixed-size entries from pools, each a list of blocks that carry a bitmap of the
 * entries in use. Allocation takes the first clear bit it meets and adds a block when there is
 * none; freeing finds the block by address range, clears the bit and releases the block once its
 * bitmap is empty. The shared module state links the created pools, so closing can destroy those
 * still alive. Pool records come from a pool of their own once rwFreeListModuleOpen has built it,
 * and from plain allocation before that.
 */
#include "engine/core/rw_freelist.h"

#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"

// A block is one allocation: its link in the pool's block list, the usage bitmap
// (most significant bit of byte 0 is entry 0), then the entries from the first
// multiple of the alignment.

namespace {

// The smallest alignment handed out: entries hold pointers on a 64-bit build.
constexpr RwUInt32 kMinAlignment = alignof(void*);

struct PoolModule {
    RwLinkList pools;        // every pool created, newest first
    RwFreeList poolRecords;  // the pool of pool records (static record, not listed)
    RwBool poolRecordsExist;
    RwBool open;
    // While FALSE, creation ignores the requested number of blocks and the first allocation makes
    // the first block.
    RwBool preallocate;
};

// The null list links matter: creation reads them as a sign that the list of pools has not been
// initialised.
PoolModule g_pools = {{{nullptr, nullptr}}, {}, FALSE, FALSE, TRUE};

RwUInt8* BlockBitmap(RwLLLink* block) { return reinterpret_cast<RwUInt8*>(block + 1); }

// Rounds the address after the bitmap up to the alignment. With a bitmap at address 1000, 2 bitmap
// bytes and alignment 8, the entries start at (1002 + 7) / 8 * 8 = 1008.
RwUInt8* BlockEntries(const RwFreeList* fl, RwLLLink* block) {
    uintptr_t p = reinterpret_cast<uintptr_t>(BlockBitmap(block)) + fl->heapSize;
    p = (p + fl->alignment - 1) / fl->alignment * fl->alignment;
    return reinterpret_cast<RwUInt8*>(p);
}

// The alignment less one is the most padding BlockEntries can insert, so the last entry fits
// wherever the allocation lands.
size_t BlockAllocSize(const RwFreeList* fl) {
    return (size_t)fl->entriesPerBlock * fl->entrySize + fl->heapSize + fl->alignment + sizeof(RwLLLink) - 1;
}

RwLLLink* NewBlock(RwFreeList* fl, RwUInt32 hint) {
    RwLLLink* block = static_cast<RwLLLink*>(RwMalloc(BlockAllocSize(fl), hint));
    if (block == nullptr) return nullptr;
    // Only the bitmap is cleared; the entries hold whatever the allocator left there.
    std::memset(BlockBitmap(block), 0, fl->heapSize);
    rwLinkListAddLLLink(&fl->blockList, block);
    return block;
}

// Comparing whole bytes works because the spare bits after the last entry are never set.
bool BlockEmpty(const RwFreeList* fl, RwLLLink* block) {
    const RwUInt8* bitmap = BlockBitmap(block);
    for (RwUInt32 i = 0; i < fl->heapSize; ++i)
        if (bitmap[i]) return false;
    return true;
}

void FreeAllBlocks(RwFreeList* fl) {
    RwLLLink* cur = rwLinkListGetFirstLLLink(&fl->blockList);
    while (cur != rwLinkListGetTerminator(&fl->blockList)) {
        // The link lives inside the block, so it has to be read before the block is freed.
        RwLLLink* next = cur->next;
        RwFree(cur);
        cur = next;
    }
    rwLinkListInitialize(&fl->blockList);
}

// Gives a pool record back to where it came from.
void ReleaseRecord(RwFreeList* fl) {
    if (fl->flags & rwFREELISTFLAG_STATIC) return;
    // RwFreeListFree returns null when the record lies in no block of the record pool. Such a
    // record was made by RwMalloc before that pool existed and goes on to RwFree.
    if (g_pools.poolRecordsExist && fl != &g_pools.poolRecords && RwFreeListFree(&g_pools.poolRecords, fl) != nullptr)
        return;
    RwFree(fl);
}

void DestroyPool(RwFreeList* fl) {
    // Null links mean the pool is on no list, as with the record pool after opening.
    if (fl->link.next != nullptr) rwLinkListRemoveLLLink(&fl->link);
    fl->link.next = fl->link.prev = nullptr;
    // The blocks go first, because the list that reaches them is in the record released next.
    FreeAllBlocks(fl);
    ReleaseRecord(fl);
}

}  // namespace

RwBool rwFreeListModuleOpen(const RwMemoryFunctions* memFuncs) {
    rwLinkListInitialize(&g_pools.pools);
    RwEngineInstance->memoryFuncs = memFuncs ? *memFuncs : rwDefaultMemoryFunctions;
    g_pools.poolRecordsExist = FALSE;
    if (RwFreeListCreateAndPreallocate(sizeof(RwFreeList), 16, 0, 0, &g_pools.poolRecords, rwMEMHINTDURGLOBAL) ==
        nullptr)
        return FALSE;
    // The record pool must not stay listed: the closing loop would destroy it while it still holds
    // the records of other pools.
    rwLinkListRemoveLLLink(&g_pools.poolRecords.link);
    g_pools.poolRecords.link.next = g_pools.poolRecords.link.prev = nullptr;
    g_pools.poolRecordsExist = TRUE;
    g_pools.open = TRUE;
    return TRUE;
}

void rwFreeListModuleClose(void) {
    if (!g_pools.open) return;
    // DestroyPool unlinks the pool it is given, so taking the head each time ends the loop.
    while (!rwLinkListEmpty(&g_pools.pools)) {
        RwFreeList* fl = rwLLLinkGetData(rwLinkListGetFirstLLLink(&g_pools.pools), RwFreeList, link);
        DestroyPool(fl);
    }
    // Comes last, since the records of the pools destroyed above live in these blocks.
    FreeAllBlocks(&g_pools.poolRecords);
    g_pools.poolRecordsExist = FALSE;
    g_pools.open = FALSE;
}

void rwFreeListSetPreallocate(RwBool on) { g_pools.preallocate = on; }

RwFreeList* RwFreeListCreate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment, RwUInt32 hint) {
    return RwFreeListCreateAndPreallocate(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

// Builds a pool in the caller's record or in one it allocates. Zero or negative sizes, a negative
// alignment and an alignment that is not a power of two raise an error and give null.
RwFreeList* RwFreeListCreateAndPreallocate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment,
                                           RwInt32 numBlocksToPrealloc, RwFreeList* inPlaceSpace, RwUInt32 hint) {
    if (entrySize <= 0 || entriesPerBlock <= 0 || alignment < 0) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    if (!g_pools.preallocate) numBlocksToPrealloc = 0;
    // Zero asks for the default of 4, which the next line raises to pointer size; on a 64-bit
    // build it ends as 8.
    RwUInt32 align = alignment == 0 ? 4u : (RwUInt32)alignment;
    if (align < kMinAlignment) align = kMinAlignment;
    if ((align & (align - 1)) != 0) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }

    const RwUInt32 durationHint = hint & rwMEMHINTDURMASK;
    RwFreeList* fl = inPlaceSpace;
    RwUInt32 flags = rwFREELISTFLAG_STATIC | rwFREELISTFLAG_FREEBLOCKS;
    if (fl == nullptr) {
        flags = rwFREELISTFLAG_FREEBLOCKS;
        fl = g_pools.poolRecordsExist ? static_cast<RwFreeList*>(RwFreeListAlloc(&g_pools.poolRecords, durationHint))
                                      : static_cast<RwFreeList*>(RwMalloc(sizeof(RwFreeList), durationHint));
        if (fl == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
    }

    // Each entry must start aligned, so the size is rounded up: 20 bytes at alignment 8 become 24.
    // The bitmap is rounded to whole bytes in the same way, 20 entries needing 3.
    fl->entrySize = ((RwUInt32)entrySize + align - 1) / align * align;
    fl->entriesPerBlock = (RwUInt32)entriesPerBlock;
    fl->heapSize = ((RwUInt32)entriesPerBlock + 7) / 8;
    fl->alignment = align;
    rwLinkListInitialize(&fl->blockList);
    fl->flags = flags;
    fl->link.next = fl->link.prev = nullptr;

    // Preallocated blocks carry no mark of their own, so they too are released when their last
    // entry is freed.
    for (RwInt32 i = 0; i < numBlocksToPrealloc; ++i) {
        if (NewBlock(fl, hint) == nullptr) {
            // A failed preallocation leaves nothing allocated.
            FreeAllBlocks(fl);
            ReleaseRecord(fl);
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
    }
    if (g_pools.pools.link.next == nullptr) rwLinkListInitialize(&g_pools.pools);
    rwLinkListAddLLLink(&g_pools.pools, &fl->link);
    return fl;
}

// Entries still in use go with their blocks, so no pointer into the pool may be used afterwards.
RwBool RwFreeListDestroy(RwFreeList* freelist) {
    if (freelist == nullptr) return FALSE;
    DestroyPool(freelist);
    return TRUE;
}

void* RwFreeListAlloc(RwFreeList* fl, RwUInt32 hint) {
    for (RwLLLink* block = rwLinkListGetFirstLLLink(&fl->blockList); block != rwLinkListGetTerminator(&fl->blockList);
         block = block->next) {
        RwUInt8* bitmap = BlockBitmap(block);
        RwUInt32 index = 0;
        for (RwUInt32 byte = 0; byte < fl->heapSize; ++byte) {
            // A full byte is skipped whole, which moves the index on by eight entries.
            if (bitmap[byte] == 0xFF) {
                index += 8;
                continue;
            }
            for (RwUInt32 bit = 0; bit < 8; ++bit, ++index) {
                // The last byte may have spare bits. With 10 entries the second byte holds entries
                // 8 and 9, and index 10 ends the search of this block.
                if (index >= fl->entriesPerBlock) break;
                const RwUInt8 mask = static_cast<RwUInt8>(0x80u >> bit);
                if ((bitmap[byte] & mask) == 0) {
                    bitmap[byte] |= mask;
                    return BlockEntries(fl, block) + (size_t)index * fl->entrySize;
                }
            }
            if (index >= fl->entriesPerBlock) break;
        }
    }
    RwLLLink* block = NewBlock(fl, hint);
    if (block == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // A new block is empty, so entry 0 is taken without a search.
    BlockBitmap(block)[0] |= 0x80;
    return BlockEntries(fl, block);
}

RwFreeList* RwFreeListFree(RwFreeList* fl, void* entry) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(entry);
    for (RwLLLink* block = rwLinkListGetFirstLLLink(&fl->blockList); block != rwLinkListGetTerminator(&fl->blockList);
         block = block->next) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(BlockEntries(fl, block));
        const uintptr_t end = first + (uintptr_t)fl->entriesPerBlock * fl->entrySize;
        if (p < first || p >= end) continue;
        // With 24-byte entries, offset 240 is entry 10: byte 1 of the bitmap, mask 0x80 >> 2 =
        // 0x20.
        const RwUInt32 index = (RwUInt32)((p - first) / fl->entrySize);
        BlockBitmap(block)[index >> 3] &= static_cast<RwUInt8>(~(0x80u >> (index & 7)));
        if ((fl->flags & rwFREELISTFLAG_FREEBLOCKS) && BlockEmpty(fl, block)) {
            rwLinkListRemoveLLLink(block);
            RwFree(block);
        }
        return fl;
    }
    // The address lies in no block of this pool. Nothing has changed, and ReleaseRecord relies on
    // this null.
    return nullptr;
}

// Calls back for entries marked when their block is reached, working from a copy of the bitmap. An
// entry freed by an earlier callback in the same block is still visited. The callback must not
// empty the following block, whose address is already held.
RwFreeList* RwFreeListForAllUsed(RwFreeList* fl, RwFreeListCallBack callBack, void* data) {
    RwUInt8* copy = static_cast<RwUInt8*>(RwMalloc(fl->heapSize, rwMEMHINTDURFUNCTION));
    if (copy == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    RwLLLink* block = rwLinkListGetFirstLLLink(&fl->blockList);
    while (block != rwLinkListGetTerminator(&fl->blockList)) {
        // The callback may free its entry and with it this block: take what is
        // needed from the block before calling it.
        RwLLLink* next = block->next;
        std::memcpy(copy, BlockBitmap(block), fl->heapSize);
        RwUInt8* entries = BlockEntries(fl, block);
        for (RwUInt32 i = 0; i < fl->entriesPerBlock; ++i)
            if (copy[i >> 3] & (0x80u >> (i & 7))) callBack(entries + (size_t)i * fl->entrySize, data);
        block = next;
    }
    RwFree(copy);
    return fl;
}

// Frees the empty blocks and returns how many there were. The others pass through a second list;
// adding at the head reverses them on the way out and again on the way back, so their order is
// kept.
RwInt32 RwFreeListPurge(RwFreeList* fl) {
    RwLinkList kept;
    rwLinkListInitialize(&kept);
    RwInt32 freed = 0;
    while (!rwLinkListEmpty(&fl->blockList)) {
        RwLLLink* block = rwLinkListGetFirstLLLink(&fl->blockList);
        rwLinkListRemoveLLLink(block);
        if (BlockEmpty(fl, block)) {
            RwFree(block);
            ++freed;
        } else {
            rwLinkListAddLLLink(&kept, block);
        }
    }
    while (!rwLinkListEmpty(&kept)) {
        RwLLLink* block = rwLinkListGetFirstLLLink(&kept);
        rwLinkListRemoveLLLink(block);
        rwLinkListAddLLLink(&fl->blockList, block);
    }
    return freed;
}

RwInt32 RwFreeListPurgeAllFreeLists(void) {
    if (!g_pools.open) return 0;
    RwInt32 freed = 0;
    // A purge frees blocks but no pool records, so the link can still be followed afterwards.
    for (RwLLLink* cur = rwLinkListGetFirstLLLink(&g_pools.pools); cur != rwLinkListGetTerminator(&g_pools.pools);
         cur = cur->next)
        freed += RwFreeListPurge(rwLLLinkGetData(cur, RwFreeList, link));
    return freed;
}

void* rwFreeListAlloc(RwFreeList* freelist, RwUInt32 hint) { return RwEngineInstance->memoryAlloc(freelist, hint); }

RwFreeList* rwFreeListFree(RwFreeList* freelist, void* entry) { return RwEngineInstance->memoryFree(freelist, entry); }

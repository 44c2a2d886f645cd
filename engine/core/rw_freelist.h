// Pools of fixed-size entries in blocks with a usage bitmap. Every engine object
// comes from the pool of its type; modules allocate through RwGlobals'
// memoryAlloc / memoryFree words (rwFreeListAlloc / rwFreeListFree below) so that
// the pool bypass of RwEngineInit works.
#pragma once

#include "engine/core/rw_types.h"

#define rwFREELISTFLAG_STATIC 1u      // the record belongs to the caller
#define rwFREELISTFLAG_FREEBLOCKS 2u  // a block is released when its last entry is freed

struct RwFreeList {
    RwUInt32 entrySize;  // requested size rounded up to the alignment
    RwUInt32 entriesPerBlock;
    RwUInt32 heapSize;  // bitmap bytes per block
    RwUInt32 alignment;
    RwLinkList blockList;
    RwUInt32 flags;
    RwLLLink link;  // in the engine's list of pools
};

typedef void (*RwFreeListCallBack)(void* entry, void* data);

RwFreeList* RwFreeListCreate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment, RwUInt32 hint);
RwFreeList* RwFreeListCreateAndPreallocate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment,
                                           RwInt32 numBlocksToPrealloc, RwFreeList* inPlaceSpace, RwUInt32 hint);
RwBool RwFreeListDestroy(RwFreeList* freelist);
void* RwFreeListAlloc(RwFreeList* freelist, RwUInt32 hint);
RwFreeList* RwFreeListFree(RwFreeList* freelist, void* entry);
RwFreeList* RwFreeListForAllUsed(RwFreeList* freelist, RwFreeListCallBack callBack, void* data);
RwInt32 RwFreeListPurge(RwFreeList* freelist);
RwInt32 RwFreeListPurgeAllFreeLists(void);

// Allocation through the engine's pool words (plain allocation in bypass mode).
void* rwFreeListAlloc(RwFreeList* freelist, RwUInt32 hint);
RwFreeList* rwFreeListFree(RwFreeList* freelist, void* entry);

// Pools, the resource arena and the growable array.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_grow_array.h"
#include "engine/core/rw_resources.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// Walks the circular list from the pool's own link until it comes round to it again. That link is
// the list head and not a block, so a pool without blocks gives 0.
size_t BlockCount(RwFreeList* pool) {
    size_t n = 0;
    for (RwLLLink* l = pool->blockList.link.next; l != &pool->blockList.link; l = l->next)
        ++n;
    return n;
}

// Fills one block of 50 exactly, then goes one past it and back again, to show when a block is
// added, released and reused.
TEST(FreeList, FillsABlockBeforeAddingAnother) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwFreeList* pool = RwFreeListCreate(20, 50, 0, 0x40001);
    ASSERT_NE(pool, nullptr);
    // heapSize is the bitmap's length in bytes, one bit per entry: 50 / 8 rounded up is 7. Those 7
    // bytes hold 56 bits, so the last six have no entry behind them.
    EXPECT_EQ(pool->heapSize, 7u) << "50 entries need a 7-byte bitmap";
    EXPECT_EQ(pool->entrySize % pool->alignment, 0u) << "entry size rounded up to the alignment";
    EXPECT_GE(pool->entrySize, 20u);
    EXPECT_EQ(BlockCount(pool), 1u) << "one block preallocated";

    std::vector<RwUInt8*> entries;
    for (int i = 0; i < 50; ++i)
        entries.push_back(static_cast<RwUInt8*>(RwFreeListAlloc(pool, 0x40001)));
    EXPECT_EQ(BlockCount(pool), 1u) << "entries 0 to 49 come from the first block";
    // Neighbouring results lie exactly one entrySize apart, so a fresh block is handed out in
    // rising address order with no gaps.
    for (int i = 1; i < 50; ++i)
        EXPECT_EQ(entries[i] - entries[i - 1], (ptrdiff_t)pool->entrySize) << "entry " << i;
    for (RwUInt8* e : entries)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % pool->alignment, 0u);

    // The 51st allocation. Taking a spare bitmap bit for an entry would keep the block count at 1
    // and return memory past the last entry.
    void* extra = RwFreeListAlloc(pool, 0x40001);
    EXPECT_EQ(BlockCount(pool), 2u) << "entries 50 to 55 of the bitmap are never handed out";
    EXPECT_TRUE(std::set<RwUInt8*>(entries.begin(), entries.end()).count(static_cast<RwUInt8*>(extra)) == 0);

    // The extra entry is alone in the second block, so freeing it empties that block. The first
    // one is still full and has to stay.
    EXPECT_EQ(RwFreeListFree(pool, extra), pool);
    EXPECT_EQ(BlockCount(pool), 1u) << "freeing the last used entry of a block frees the block";
    int outside = 0;
    EXPECT_EQ(RwFreeListFree(pool, &outside), nullptr) << "an address outside every block";

    // A freed entry is handed out again before any new block.
    RwFreeListFree(pool, entries[17]);
    // Entry 17 is the only hole in an otherwise full block, so the allocator has just this address
    // to give unless it adds a block.
    EXPECT_EQ(RwFreeListAlloc(pool, 0x40001), entries[17]);
    RwFreeListDestroy(pool);
}

// Visitor that frees entries while the pool is being walked. The vector must start with the pool
// as its first element, so its size is 1 on the first visit and 2 on the second. The even sizes 2,
// 4 and 6 free the second, fourth and sixth entries visited.
void FreeEveryOther(void* entry, void* data) {
    auto* seen = static_cast<std::vector<void*>*>(data);
    if (seen->size() % 2 == 0) RwFreeListFree(static_cast<RwFreeList*>(seen->front()), entry);
    seen->push_back(entry);
}

TEST(FreeList, VisitsUsedEntriesAndPurgesEmptyBlocks) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    // Three blocks of four 16-byte entries exist from the start, 12 entries in all, and the test
    // uses six of them.
    RwFreeList* pool = RwFreeListCreateAndPreallocate(16, 4, 16, 3, nullptr, 0x40001);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->alignment, 16u);
    EXPECT_EQ(BlockCount(pool), 3u);
    std::vector<void*> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(RwFreeListAlloc(pool, 0x40001));

    std::vector<void*> seen = {pool};  // first element: the pool, for the callback
    // The callback may free the entry it is given, so the walk cannot rely on that entry still
    // being in use once the callback returns.
    ASSERT_EQ(RwFreeListForAllUsed(pool, FreeEveryOther, &seen), pool);
    // One element for the pool plus six for the entries makes 7. A skipped entry would give fewer,
    // a repeated one more.
    EXPECT_EQ(seen.size(), 7u) << "every used entry visited once, even while being freed";

    // Three blocks hold the six entries minus three freed: the empty preallocated
    // block (or one emptied) goes with the purge.
    const size_t before = BlockCount(pool);
    // The purge returns how many blocks it released, so the drop in the block count has to match
    // that number exactly.
    const RwInt32 freed = RwFreeListPurge(pool);
    EXPECT_EQ(BlockCount(pool), before - (size_t)freed);
    EXPECT_GE(freed, 1);
    // The lambda captures nothing, which lets it convert to a plain function pointer. The pool
    // therefore travels through the data argument. This pass frees the three entries still in use.
    RwFreeListForAllUsed(
        pool, [](void* e, void* p) { RwFreeListFree(static_cast<RwFreeList*>(p), e); }, pool);
    EXPECT_EQ(BlockCount(pool), 0u) << "blocks go as their last entries are freed";
    RwFreeListDestroy(pool);
}

// Starts the engine by hand instead of through TestEngine, because the call under test is
// RwEngineTerm itself. Neither pool is destroyed by the test.
TEST(FreeList, CallerRecordAndTermFreeEveryPool) {
    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // Storage owned by the test. The pool lives inside it, so it has to stay in scope until
    // RwEngineTerm has run.
    RwFreeList record;
    RwFreeList* pool = RwFreeListCreateAndPreallocate(8, 8, 0, 2, &record, 0x40001);
    ASSERT_EQ(pool, &record);
    // The two flag words, 3 here and 2 for the other pool, differ only in bit 0, which tells a
    // caller's record from one the pool code allocated.
    EXPECT_EQ(record.flags, 3u) << "the caller's record is marked as such";
    RwFreeList* other = RwFreeListCreate(40, 2, 0, 0x40001);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->flags, 2u);
    // Leaves an entry in use, so the shutdown meets one pool with a live entry and one whose
    // blocks were only preallocated.
    RwFreeListAlloc(other, 0x40001);
    // Term destroys the pools still listed, blocks and records (a leak check in the
    // sanitizer build shows anything left).
    ASSERT_TRUE(RwEngineTerm());
}

// 32-aligned memory functions make the arena heap's layout exact: a heap of n
// bytes holds one free block of n - 64 bytes.
void* AlignedMalloc(size_t size, RwUInt32) { return std::aligned_alloc(32, (size + 31) & ~size_t(31)); }
void AlignedFree(void* p) { std::free(p); }
void* AlignedRealloc(void* p, size_t size, RwUInt32) { return std::realloc(p, size); }
void* AlignedCalloc(size_t n, size_t size, RwUInt32) { return std::calloc(n, size); }
// The initializer is positional: allocate, free, reallocate, then allocate cleared. Only blocks
// from AlignedMalloc carry the 32-byte alignment.
const RwMemoryFunctions kAligned = {AlignedMalloc, AlignedFree, AlignedRealloc, AlignedCalloc};

// Bytes the arena puts in front of each entry's data. The tests subtract it from a block size to
// get the size to request.
constexpr RwInt32 kHeader = (RwInt32)sizeof(RwResEntry);

// Each block also costs 32 bytes of its own, so three leave 4032 - 3 * (992 + 32) = 960 bytes, too
// few for another 992. From the fourth request on, each allocation must evict something.
TEST(ResourceArena, EvictsLeastRecentlyUsedFrameFirst) {
    TestEngine engine(4096, 0, &kAligned);
    ASSERT_TRUE(engine.started);
    EXPECT_EQ(RwResourcesGetArenaSize(), 4096u);
    // Each entry takes a 992-byte block: three fit in the 4032-byte heap, a fourth not.
    const RwInt32 size = 992 - kHeader;
    RwResEntry* a = nullptr;
    RwResEntry* b = nullptr;
    RwResEntry* c = nullptr;
    RwResEntry* d = nullptr;
    RwResEntry* e = nullptr;
    // The arena keeps the address of the owner's pointer and sets that pointer to null on
    // eviction. The checks below read the variables to see which entries are still alive.
    ASSERT_NE(RwResourcesAllocateResEntry(1, &a, size, nullptr), nullptr);
    ASSERT_NE(RwResourcesAllocateResEntry(2, &b, size, nullptr), nullptr);
    // Ends the first frame with a and b in it. The third entry then has a frame of its own, which
    // is what sets the eviction order.
    RwResourcesEndFrame();
    ASSERT_NE(RwResourcesAllocateResEntry(3, &c, size, nullptr), nullptr);
    RwResourcesEndFrame();
    // Usage counts the requested bytes only, without the entry headers.
    EXPECT_EQ(RwResourcesGetArenaUsage(), 3u * (RwUInt32)size);

    ASSERT_NE(RwResourcesAllocateResEntry(4, &d, size, nullptr), nullptr);
    EXPECT_EQ(a, nullptr) << "the oldest entry of the oldest frame goes first";
    EXPECT_NE(b, nullptr);
    EXPECT_NE(c, nullptr) << "the entry of the frame just ended outlives the older ones";
    ASSERT_NE(RwResourcesAllocateResEntry(5, &e, size, nullptr), nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(d->ownerTag, 4u);

    // A reused entry moves to this frame and survives the next eviction.
    RwResourcesUseResEntry(c);
    RwResEntry* f = nullptr;
    ASSERT_NE(RwResourcesAllocateResEntry(6, &f, size, nullptr), nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(d, nullptr);
    RwResourcesEmptyArena();
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(RwResourcesGetArenaUsage(), 0u);
}

int g_destroyed = 0;
// The callback gets nothing but the entry, so the count is kept in a global, which the test resets
// before use.
void CountDestroy(RwResEntry*) { ++g_destroyed; }

TEST(ResourceArena, OversizedRequestEmptiesTheArenaAndFails) {
    TestEngine engine(4096, 0, &kAligned);
    ASSERT_TRUE(engine.started);
    g_destroyed = 0;
    RwResEntry* small = nullptr;
    // A non-null start value makes it visible that the failed request writes null into the slot.
    RwResEntry* big = reinterpret_cast<RwResEntry*>(1);
    ASSERT_NE(RwResourcesAllocateResEntry(1, &small, 100, CountDestroy), nullptr);
    // 5000 bytes exceed even the empty 4032-byte heap. The arena finds out only after evicting
    // what it holds, so a hopeless request still costs the other entries.
    EXPECT_EQ(RwResourcesAllocateResEntry(2, &big, 5000, nullptr), nullptr);
    EXPECT_EQ(big, nullptr) << "the owner's slot is cleared";
    EXPECT_EQ(small, nullptr) << "every entry was evicted first";
    EXPECT_EQ(g_destroyed, 1) << "the destroy callback ran";
    RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwERROROWNERENGINE);
    EXPECT_EQ(err.errorCode, rwERRORRESOURCES);
}

TEST(ResourceArena, SplitsOnlyWhenMoreThan64BytesRemain) {
    // The owner slots outlive the engine, whose close clears them.
    RwResEntry* whole = nullptr;
    RwResEntry* tiny = nullptr;
    TestEngine engine(4096, 0, &kAligned);
    ASSERT_TRUE(engine.started);
    // 4032 - 3968 = 64 left: not split, the block is used whole.
    ASSERT_NE(RwResourcesAllocateResEntry(1, &whole, 3968 - kHeader, nullptr), nullptr);
    // The 64 spare bytes went to the first entry, so even 8 bytes can be had only by evicting it.
    ASSERT_NE(RwResourcesAllocateResEntry(2, &tiny, 8, nullptr), nullptr);
    EXPECT_EQ(whole, nullptr) << "no room was left beside an unsplit block";
    RwResourcesEmptyArena();

    // 4032 - 3936 = 96 left: split, a 64-byte block remains for a small entry.
    ASSERT_NE(RwResourcesAllocateResEntry(1, &whole, 3936 - kHeader, nullptr), nullptr);
    ASSERT_NE(RwResourcesAllocateResEntry(2, &tiny, 8, nullptr), nullptr);
    EXPECT_NE(whole, nullptr) << "the split block held the small entry";
    // Freeing both merges the heap back into one block that takes the largest entry.
    RwResourcesFreeResEntry(tiny);
    RwResourcesFreeResEntry(whole);
    EXPECT_EQ(whole, nullptr);
    // This request needs the full 4032 bytes, so it succeeds only if both frees were merged with
    // their neighbours.
    ASSERT_NE(RwResourcesAllocateResEntry(3, &whole, 4032 - kHeader, nullptr), nullptr);
}

// With no arena, a request fails with the same error as one that is too large, and emptying still
// reports success.
TEST(ResourceArena, ZeroSizedArenaRefusesEveryEntry) {
    TestEngine engine(0);
    ASSERT_TRUE(engine.started);
    RwResEntry* slot = nullptr;
    EXPECT_EQ(RwResourcesAllocateResEntry(1, &slot, 16, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORRESOURCES);
    EXPECT_TRUE(RwResourcesEmptyArena());
}

// Memory functions whose reallocation can be made to fail.
bool g_failRealloc = false;
void* PlainMalloc(size_t size, RwUInt32) { return std::malloc(size); }
void PlainFree(void* p) { std::free(p); }
// A simulated failure returns null without touching the old block, as std::realloc does, so the
// array's data stays valid.
void* MaybeRealloc(void* p, size_t size, RwUInt32) { return g_failRealloc ? nullptr : std::realloc(p, size); }
void* PlainCalloc(size_t n, size_t size, RwUInt32) { return std::calloc(n, size); }
const RwMemoryFunctions kMaybeFail = {PlainMalloc, PlainFree, MaybeRealloc, PlainCalloc};

// Follows the capacity through single and bulk appends, a failed growth, emptying, and handing the
// data over.
TEST(GrowArray, GrowsByAQuarter) {
    g_failRealloc = false;
    TestEngine engine(0x1000, 0, &kMaybeFail);
    ASSERT_TRUE(engine.started);
    RwGrowArray* array = RwGrowArrayCreate(8, 0x30001);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(RwGrowArrayGetArray(array), nullptr) << "no data while empty";
    for (RwUInt32 i = 0; i < 20; ++i) {
        // The pointer is used at once and not kept, since a later growth reallocates the storage
        // and may move it.
        auto* e = static_cast<RwUInt64*>(RwGrowArrayNewEntry(array, 0x30001));
        ASSERT_NE(e, nullptr);
        *e = i;
    }
    EXPECT_EQ(array->capacity, 20u) << "20 entries before the first growth";
    ASSERT_NE(RwGrowArrayNewEntry(array, 0x30001), nullptr);
    // A quarter of 20 is 5, which gives 25.
    EXPECT_EQ(array->capacity, 25u) << "the 21st append grows it to 25";
    // Entry 19 was written before the growth, so reading it back shows that the old contents came
    // along.
    EXPECT_EQ(*static_cast<RwUInt64*>(RwGrowArrayGetEntry(array, 19)), 19u);

    // count 21 + 4 reaches the capacity: grows to 25 + 6 + 4.
    ASSERT_NE(RwGrowArrayNewEntries(array, 4, 0x30001), nullptr);
    // The four entries would have fitted exactly, 21 + 4 = 25, yet the bulk append grows as soon
    // as the new count reaches the capacity. Single appends fill all 20 places first.
    EXPECT_EQ(array->capacity, 35u);
    EXPECT_EQ(array->count, 25u);

    g_failRealloc = true;
    // 25 + 20 = 45 is beyond the capacity of 35, so this append must reallocate and meets the
    // forced failure.
    EXPECT_EQ(RwGrowArrayNewEntries(array, 20, 0x30001), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORNOMEMORY);
    EXPECT_EQ(array->count, 25u) << "a failed growth leaves the array as it was";
    EXPECT_EQ(array->capacity, 35u);
    EXPECT_EQ(*static_cast<RwUInt64*>(RwGrowArrayGetEntry(array, 19)), 19u);
    g_failRealloc = false;

    RwGrowArrayEmpty(array);
    // Null here depends on the count and not on the storage, which is still there.
    EXPECT_EQ(RwGrowArrayGetArray(array), nullptr);
    EXPECT_EQ(array->capacity, 35u) << "emptying keeps the storage";
    EXPECT_EQ(RwGrowArrayDestroyKeepArray(array), nullptr) << "an empty array gives no data back";

    array = RwGrowArrayCreate(4, 0x30001);
    *static_cast<RwUInt32*>(RwGrowArrayNewEntry(array, 0x30001)) = 99;
    // The array's record is destroyed but its data survives and belongs to the caller, who
    // releases it with RwFree.
    void* kept = RwGrowArrayDestroyKeepArray(array);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*static_cast<RwUInt32*>(kept), 99u);
    RwFree(kept);
}

}  // namespace

/*
 * Checks how PointerArray grows and shrinks its storage, keeps its order through insertions and
 * removals, looks up elements and slots, and hands storage to another array. The elements are
 * addresses inside g_items, so the tests compare pointers and do not read the integers. Elements
 * go in by the address of a pointer, which is why a local holds each one first. Capacity is kept
 * in whole blocks of 1 << growShift elements and is checked next to the count.
 */
#include <gtest/gtest.h>

#include "app/pointer_array.h"

namespace {

int g_items[200];

TEST(PointerArray, CapacityGrowsInBlocksOfOneShiftedByGrowShift) {
    // A shift of 6 makes blocks of 64. Nothing is allocated until the first Add, and the 65th
    // element brings the second block.
    PointerArray<int*> array(6);
    EXPECT_EQ(array.capacity, 0);
    for (int i = 0; i < 65; ++i) {
        int* item = &g_items[i];
        EXPECT_EQ(array.Add(&item), i + 1) << "Add returns the new count";
        EXPECT_EQ(array.capacity, i < 64 ? 64 : 128) << "after " << i + 1 << " elements";
    }
    for (int i = 0; i < 65; ++i) {
        EXPECT_EQ(array.data[i], &g_items[i]);
    }
    EXPECT_EQ(array.GetType(), Type::StaticType());

    PointerArray<int*> small(2);
    EXPECT_EQ(small.Reserve(5), 1);
    EXPECT_EQ(small.capacity, 8) << "5 rounded up to blocks of 4";
    // 8 is already a whole number of blocks, so the capacity is not rounded up further.
    EXPECT_EQ(small.Reserve(8), 1);
    EXPECT_EQ(small.capacity, 8);
    EXPECT_EQ(small.Reserve(-1), 0);
}

TEST(PointerArray, ReserveShrinksToTheBlockHoldingTheElementsButNotBelow) {
    PointerArray<int*> array(6);
    for (int i = 0; i < 10; ++i) {
        int* item = &g_items[i];
        array.Add(&item);
    }
    ASSERT_EQ(array.Reserve(128), 1);
    EXPECT_EQ(array.capacity, 128);
    // The request is rounded up before it is compared with the count: 1 becomes 64, which still
    // holds the 10 elements, so it succeeds.
    EXPECT_EQ(array.Reserve(1), 1);
    EXPECT_EQ(array.capacity, 64) << "shrinks to one block of 64";
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(array.data[i], &g_items[i]) << "elements survive the reallocation";
    }
    EXPECT_EQ(array.Reserve(0), 0) << "cannot free an array with elements";
    EXPECT_EQ(array.capacity, 64);

    // A shift of 0 makes blocks of one element, so a request for 2 stays 2 and cannot hold the 3
    // elements.
    PointerArray<int*> tiny(0);
    for (int i = 0; i < 3; ++i) {
        int* item = &g_items[i];
        tiny.Add(&item);
    }
    EXPECT_EQ(tiny.Reserve(2), 0) << "below the count";
    EXPECT_EQ(tiny.capacity, 3);

    PointerArray<int*> empty(6);
    int* item = g_items;
    empty.Add(&item);
    // Leaves an array that has storage but no elements, the state in which Reserve(0) may free it.
    empty.RemoveAt(0);
    EXPECT_EQ(empty.Reserve(0), 1);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0);
}

TEST(PointerArray, InsertRemoveAndTakeKeepTheOrder) {
    PointerArray<int*> array(2);
    int* a = &g_items[0];
    int* b = &g_items[1];
    int* c = &g_items[2];
    // b goes in first, a then pushes it to index 1, and c is appended at index 2, which equals the
    // count.
    EXPECT_EQ(array.InsertAt(&b, 0), 1);
    EXPECT_EQ(array.InsertAt(&a, 0), 1) << "at the front";
    EXPECT_EQ(array.InsertAt(&c, 2), 1) << "at count";
    EXPECT_EQ(array.InsertAt(&c, 4), 0) << "past count";
    EXPECT_EQ(array.InsertAt(&c, -1), 0);
    ASSERT_EQ(array.count, 3);
    EXPECT_EQ(array.data[0], a);
    EXPECT_EQ(array.data[1], b);
    EXPECT_EQ(array.data[2], c);

    // RemoveAt refuses an index equal to the count, whereas TakeAt below moves a bad index to the
    // nearest element: 10 becomes 1 and -3 becomes 0.
    EXPECT_EQ(array.RemoveAt(3), 0);
    EXPECT_EQ(array.RemoveAt(1), 1);
    EXPECT_EQ(array.count, 2);
    EXPECT_EQ(array.data[1], c);
    EXPECT_EQ(array.capacity, 4) << "removing keeps the capacity";

    EXPECT_EQ(array.TakeAt(10), c) << "TakeAt clamps the index";
    EXPECT_EQ(array.TakeAt(-3), a);
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.TakeAt(0), nullptr) << "an empty array gives a null element";
    EXPECT_EQ(array.SlotAt(0), nullptr);
}

TEST(PointerArray, FindAndSlotLookups) {
    PointerArray<int*> array(6);
    // The first pointer appears twice, at 0 and 2, so the start index decides which one Find
    // reports.
    int* items[] = {&g_items[0], &g_items[1], &g_items[0], &g_items[2]};
    for (int*& item : items) {
        array.Add(&item);
    }
    int* wanted = &g_items[0];
    EXPECT_EQ(array.Find(&wanted, 0), 0);
    EXPECT_EQ(array.Find(&wanted, 1), 2) << "search from the start index";
    EXPECT_EQ(array.Find(&wanted, 3), -1);
    EXPECT_EQ(array.Find(&wanted, 4), -1) << "start at count";
    EXPECT_EQ(array.Find(&wanted, -2), 0) << "a negative start searches from 0";

    EXPECT_EQ(array.SlotAt(2), &array.data[2]);
    EXPECT_EQ(array.SlotAt(99), &array.data[3]) << "SlotAt clamps";
    EXPECT_EQ(array.IndexOfSlot(array.SlotAt(3)), 3);
    // This slot lies inside the allocated 64 but past the 4 elements; IndexOfSlot goes by the
    // count and does not clamp as SlotAt does.
    EXPECT_EQ(array.IndexOfSlot(&array.data[4]), -1) << "a slot past count";
    EXPECT_EQ(array.IndexOfSlot(&items[1]), -1) << "an address outside the array";
    const char* inside = reinterpret_cast<const char*>(array.data) + 1;
    EXPECT_EQ(array.IndexOfSlot(reinterpret_cast<int* const*>(inside)), -1) << "not an element boundary";
}

TEST(PointerArray, MoveFromTakesTheStorageAndLeavesTheSourceEmpty) {
    // The different shifts show whose storage the target ends up with: its own would have a
    // capacity of 64, the source's has 8.
    PointerArray<int*> source(3), target(6);
    int* item = &g_items[5];
    source.Add(&item);
    target.Add(&item);
    int** storage = source.data;

    // The target's own element is dropped, not joined with the new ones, so the count is 1
    // afterwards and not 2.
    target.MoveFrom(&source);
    EXPECT_EQ(target.data, storage);
    EXPECT_EQ(target.count, 1);
    EXPECT_EQ(target.capacity, 8);
    EXPECT_EQ(target.growShift, 3);
    EXPECT_EQ(source.data, nullptr);
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.capacity, 0);
    EXPECT_EQ(source.growShift, 3) << "the source keeps its grow shift";

    target.Free();
    EXPECT_EQ(target.data, nullptr);
    EXPECT_EQ(target.count, 0);
    EXPECT_EQ(target.capacity, 0);
}

}  // namespace

/*
 * Checks a linked list of TypeRef nodes: how nodes are added, moved and taken out, and who deletes
 * the objects. A node's owns flag decides whether the object dies with it, and Tracked makes that
 * visible by writing its id to a vector when destroyed. The list also keeps a cursor, the node and
 * index last reached by GetAt, which has to stay right through changes. ExpectConsistent walks the
 * chain after such changes to compare it with the stored count, tail and cursor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/list.h"

namespace {

// An object that records its own destruction.
class Tracked : public Type {
public:
    // Without a vector the destruction goes unrecorded; with one, the vector must outlive the
    // object.
    explicit Tracked(int id, std::vector<int>* deleted = nullptr) : id(id), deleted(deleted) {}
    ~Tracked() override {
        if (deleted) {
            deleted->push_back(id);
        }
    }
    int id;
    std::vector<int>* deleted;
};

// A list that only takes TypeRef objects, to show the Accepts test.
class RefOnlyList : public List {
public:
    // Tracked derives from Type but not from TypeRef, so it gets 0 here and is refused.
    int Accepts(const TypeRecord* type) override { return type->IsKindOf(TypeRef::StaticType()); }
};

// The list is not const because GetAt moves the cursor. It must hold Tracked objects and not be
// empty, since GetAt then returns null.
int IdAt(List& list, int index) { return static_cast<Tracked*>(list.GetAt(index))->id; }

// Checks the structural invariants: count matches the chain, tail is the last node,
// head and tail are null exactly when empty, and the cursor sits on its index.
void ExpectConsistent(const List& list) {
    int n = 0;
    const TypeRef* last = nullptr;
    const TypeRef* atCursor = nullptr;
    for (const TypeRef* node = list.head; node; node = node->next, ++n) {
        if (n == list.cursorIndex) {
            atCursor = node;
        }
        last = node;
    }
    EXPECT_EQ(n, list.count);
    EXPECT_EQ(list.tail, last);
    EXPECT_EQ(list.head == nullptr, list.count == 0);
    // An index of -1 means there is no cursor. An index past the end leaves atCursor null, so a
    // cursor node that is set fails the check.
    if (list.cursorIndex >= 0) {
        EXPECT_EQ(list.cursorNode, atCursor) << "cursor node is the node at the cursor index";
    }
}

TEST(List, AddAppendsAndRefusesNullOrUnacceptedObjects) {
    List list;
    EXPECT_EQ(list.Add(nullptr), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.Add(new Tracked(i)), 1);
    }
    EXPECT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(IdAt(list, i), i);
    }
    ExpectConsistent(list);

    std::vector<int> deleted;
    Tracked refused(9, &deleted);
    RefOnlyList refOnly;
    EXPECT_EQ(refOnly.Add(&refused), 0) << "Accepts refuses a Tracked";
    EXPECT_EQ(refOnly.AddRef(&refused), 0);
    EXPECT_EQ(refOnly.IndexOf(&refused), -1);
    EXPECT_TRUE(deleted.empty()) << "a refused object is not deleted";
    EXPECT_EQ(refOnly.Add(new TypeRef()), 1);
}

// The list grows from 1 to 0 1, then 0 1 3, then 0 1 2 3. With four nodes the valid indices are 0
// to 4, so 5 and -1 are refused.
TEST(List, InsertPlacesNodesAndRejectsIndicesOutsideZeroToCount) {
    std::vector<int> deleted;
    List list;
    EXPECT_EQ(list.Insert(new Tracked(1), 0), 1) << "insert into an empty list";
    EXPECT_EQ(list.Insert(new Tracked(0), 0), 1) << "new head";
    EXPECT_EQ(list.Insert(new Tracked(3), 2), 1) << "index count appends like Add";
    EXPECT_EQ(list.Insert(new Tracked(2), 2), 1) << "inner index";
    Tracked outside(7, &deleted);
    EXPECT_EQ(list.Insert(&outside, 5), 0) << "count + 1 is out of range";
    EXPECT_EQ(list.InsertRef(&outside, -1), 0);
    EXPECT_TRUE(deleted.empty()) << "an out-of-range object is not deleted";
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(IdAt(list, i), i);
    }
    ExpectConsistent(list);
}

TEST(List, OwningNodesDeleteTheirObjectsAndReferencesDoNot) {
    std::vector<int> deleted;
    Tracked referenced(10, &deleted);
    {
        List list;
        list.Add(new Tracked(0, &deleted));
        list.Add(new Tracked(1, &deleted));
        list.AddRef(&referenced);
        // The chain now reads 10, 0, 1, 10. Removing index 1 leaves 10, 1, 10, and deleting index
        // 1 leaves 10, 10, so index 2 is then past the end. Delete rejects such an index, where
        // Remove would clamp it.
        list.InsertRef(&referenced, 0);

        Type* removed = list.Remove(1);  // the owning node of object 0
        EXPECT_EQ(static_cast<Tracked*>(removed)->id, 0);
        EXPECT_TRUE(deleted.empty()) << "Remove returns the object alive";
        delete removed;
        EXPECT_EQ(deleted, std::vector<int>{0});

        EXPECT_EQ(list.Delete(1), 1) << "Delete of the owning node of object 1";
        EXPECT_EQ(deleted, (std::vector<int>{0, 1})) << "Delete destroys an owned object";
        EXPECT_EQ(list.Delete(2), 0) << "index past the end";
        EXPECT_EQ(list.Delete(-1), 0);
        EXPECT_EQ(list.Delete(0), 1) << "a reference node";
        ExpectConsistent(list);
        list.Add(new Tracked(2, &deleted));
    }
    EXPECT_EQ(deleted, (std::vector<int>{0, 1, 2})) << "the destructor deletes owned objects only";
}

TEST(List, RemoveAndUnlinkClampTheIndexAndReturnNullWhenEmpty) {
    List list;
    EXPECT_EQ(list.Remove(0), nullptr);
    EXPECT_EQ(list.Unlink(3), nullptr);
    EXPECT_EQ(list.GetAt(0), nullptr);
    Tracked a(0), b(1), c(2);
    list.AddRef(&a);
    list.AddRef(&b);
    list.AddRef(&c);
    EXPECT_EQ(list.Remove(99), &c) << "a large index removes the last node";
    EXPECT_EQ(list.tail->object, &b) << "the tail moves back";
    EXPECT_EQ(list.Remove(-5), &a) << "a negative index removes the first node";
    EXPECT_EQ(list.GetAt(7), &b) << "GetAt clamps too";
    ExpectConsistent(list);
    EXPECT_EQ(list.Remove(0), &b);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.cursorIndex, -1) << "removing the last node drops the cursor";
}

TEST(List, CursorFollowsItsNodeThroughInsertsAndUnlinks) {
    std::vector<Tracked> items;
    // The list keeps pointers into the vector, so the space is reserved up front; a reallocation
    // during emplace_back would leave them dangling.
    items.reserve(8);
    List list;
    for (int i = 0; i < 8; ++i) {
        items.emplace_back(i);
        list.AddRef(&items.back());
    }
    EXPECT_EQ(list.GetAt(5), &items[5]);
    EXPECT_EQ(list.cursorIndex, 5);

    // Unlink hands the node itself to the caller, who must delete it. These are reference nodes,
    // so the Tracked objects stay alive.
    delete list.Unlink(2);
    EXPECT_EQ(list.cursorIndex, 4) << "an unlink below the cursor moves its index down";
    EXPECT_EQ(list.cursorNode->object, &items[5]) << "on the same node";

    Tracked extra(20);
    list.InsertRef(&extra, 4);
    EXPECT_EQ(list.cursorIndex, 5) << "an insert at the cursor index moves it up";
    EXPECT_EQ(list.cursorNode->object, &items[5]);
    list.InsertRef(&extra, 6);
    EXPECT_EQ(list.cursorIndex, 5) << "an insert above the cursor leaves it";
    ExpectConsistent(list);

    // The chain is 0 1 3 4 20 5 20 6 7 with the cursor on 5. Taking that node out moves the second
    // 20 to index 5.
    delete list.Unlink(5);
    EXPECT_EQ(list.cursorIndex, 5) << "unlinking the cursor node keeps the index";
    EXPECT_EQ(list.cursorNode->object, &extra) << "on the next node";
    ExpectConsistent(list);

    delete list.Unlink(list.count - 1);
    // Puts the cursor on the tail, so the next unlink has no following node to move it to.
    list.GetAt(list.count - 1);
    delete list.Unlink(list.count - 1);
    EXPECT_EQ(list.cursorIndex, -1) << "unlinking a cursor on the tail drops the cursor";

    // Ascending and descending walks both reach the right objects.
    for (int i = 0; i < list.count; ++i) {
        EXPECT_NE(list.GetAt(i), nullptr);
    }
    EXPECT_EQ(list.GetAt(0), &items[0]) << "a lower index restarts from the head";
    ExpectConsistent(list);

    Type* oldTail = list.GetAt(list.count - 1);
    const int tailIndex = list.cursorIndex;
    Tracked appended(21);
    list.AddRef(&appended);
    EXPECT_EQ(list.cursorIndex, tailIndex) << "an append leaves a cursor on the old tail";
    EXPECT_EQ(list.cursorNode->object, oldTail);
    EXPECT_EQ(list.GetAt(list.count - 1), &appended);
    ExpectConsistent(list);
}

TEST(List, IndexOfFindsTheFirstNode) {
    Tracked a(0), b(1);
    List list;
    list.AddRef(&a);
    list.AddRef(&b);
    list.AddRef(&a);
    EXPECT_EQ(list.IndexOf(&a), 0);
    EXPECT_EQ(list.IndexOf(&b), 1);
    Tracked c(2);
    EXPECT_EQ(list.IndexOf(&c), -1);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
}

TEST(List, TakeFromMovesEveryNodeAndLeavesTheSourceEmpty) {
    std::vector<int> deleted;
    List source, target;
    Tracked kept(5, &deleted);
    target.Add(new Tracked(0, &deleted));  // cleared by TakeFrom
    source.Add(new Tracked(1, &deleted));
    source.AddRef(&kept);
    // Sets the source's cursor to 1, so the target's cursor index shows that the position moves
    // along with the nodes.
    source.GetAt(1);

    target.TakeFrom(&source);
    EXPECT_EQ(deleted, std::vector<int>{0}) << "the target's old nodes are cleared";
    EXPECT_EQ(source.count, 0);
    EXPECT_EQ(source.head, nullptr);
    EXPECT_EQ(source.tail, nullptr);
    EXPECT_EQ(source.cursorIndex, -1);
    EXPECT_EQ(target.count, 2);
    EXPECT_EQ(target.cursorIndex, 1);
    EXPECT_EQ(target.head->owns, 1) << "nodes keep their owns flag";
    EXPECT_EQ(target.tail->owns, 0);
    ExpectConsistent(target);

    // TakeFrom clears its target first, so a list given to itself would lose its nodes if that
    // case were not caught.
    target.TakeFrom(&target);
    EXPECT_EQ(target.count, 2) << "taking from itself changes nothing";
    target.Clear();
    EXPECT_EQ(deleted, (std::vector<int>{0, 1}));
    EXPECT_EQ(target.cursorIndex, -1);
}

// The iterator is a TypeRef outside the chain that copies one node's object and link at a time.
// Its object turns null after the last node, which ends the loop.
TEST(TypeRef, IteratorVisitsEveryObjectWithoutOwningIt) {
    std::vector<int> deleted;
    List list;
    for (int i = 0; i < 3; ++i) {
        list.Add(new Tracked(i, &deleted));
    }
    std::vector<int> seen;
    {
        TypeRef it;
        for (it.InitIterator(&list); it.object; it.Advance()) {
            seen.push_back(static_cast<Tracked*>(it.object)->id);
        }
        EXPECT_EQ(it.owns, 0);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(deleted.empty()) << "the iterator never deletes";

    List empty;
    // Starts with the owns flag set to show that InitIterator resets it, even for an empty list.
    TypeRef it(nullptr, 1);
    it.InitIterator(&empty);
    EXPECT_EQ(it.object, nullptr);
    EXPECT_EQ(it.next, nullptr);
    EXPECT_EQ(it.owns, 0);
}

// Each node is destroyed at once. Object 2 dies only at the end of the test, after the check, so
// just 1 is recorded.
TEST(TypeRef, OwningNodeDeletesItsObject) {
    std::vector<int> deleted;
    delete new TypeRef(new Tracked(1, &deleted), 1);
    Tracked local(2, &deleted);
    delete new TypeRef(&local, 0);
    EXPECT_EQ(deleted, std::vector<int>{1});
}

}  // namespace

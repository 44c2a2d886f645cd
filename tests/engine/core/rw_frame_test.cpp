/*
 * Exercises the frame hierarchy: queueing of dirty roots, world matrix updates, cloning,
 * re-parenting, destruction and the frame-list stream format. Each test runs in a fixture that
 * starts an engine with two frame extensions, one holding a 4-byte tag that identifies frames
 * across copies and streams, the other able to make construction fail on demand. A typical test
 * builds a tree, runs RwFrameSyncDirty to empty the dirty list, makes a change, then inspects the
 * list, the flags and the ltm matrices. The tag offset and the failure countdown are globals that
 * SetUp sets afresh.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

// A 4-byte frame extension that streams itself; a value of 666 refuses to be read back.
constexpr RwUInt32 kTagPlugin = 0x7F01;
// Byte offset of the tag inside a frame, known only once SetUp has registered the extension; Tag
// must not be used before that.
RwInt32 g_tagOffset = -1;

// Adds the registered offset to the frame's address and returns a reference, so tests can both set
// and read the tag through it.
int32_t& Tag(RwFrame* f) { return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(f) + g_tagOffset); }

// Zeroes the tag so that a new frame has a defined value before a test assigns one.
void* TagCtor(void* o, RwInt32 off, RwInt32) {
    *reinterpret_cast<int32_t*>(static_cast<uint8_t*>(o) + off) = 0;
    return o;
}
// The offset is the same in source and destination, so one value serves both. The clone test
// relies on this copy to recognise which frame a copy came from.
void* TagCopy(void* d, const void* s, RwInt32 off, RwInt32) {
    std::memcpy(static_cast<uint8_t*>(d) + off, static_cast<const uint8_t*>(s) + off, 4);
    return d;
}
// Stores the value only after every check has passed. A null return reports failure to the list
// reader, which the refused-extension case depends on.
RwStream* FrameTagRead(RwStream* s, RwInt32 len, void* o, RwInt32 off, RwInt32) {
    int32_t v = 0;
    // The length is tested first, so a payload of another size is rejected before anything is read
    // from the stream.
    if (len != 4 || RwStreamRead(s, &v, 4) != 4 || v == 666) return nullptr;
    *reinterpret_cast<int32_t*>(static_cast<uint8_t*>(o) + off) = v;
    return s;
}
// Writes exactly as many bytes as FrameTagSize reports; the two must stay in step, or the size
// comparison in the round trip test fails.
RwStream* FrameTagWrite(RwStream* s, RwInt32, const void* o, RwInt32 off, RwInt32) {
    return RwStreamWrite(s, static_cast<const uint8_t*>(o) + off, 4);
}
RwInt32 FrameTagSize(const void*, RwInt32, RwInt32) { return 4; }

// A frame extension whose constructor fails once this count of constructions runs out
// (negative: never).
int g_constructionsLeft = -1;
// With a count of 2, two constructions succeed and bring it to 0, and the third returns null. At 0
// it keeps failing until the count is reset.
void* CountedCtor(void* o, RwInt32, RwInt32) {
    if (g_constructionsLeft == 0) return nullptr;
    if (g_constructionsLeft > 0) --g_constructionsLeft;
    return o;
}

// Starts an engine before each test and stops it afterwards, and offers helpers that look straight
// into the engine's dirty list rather than trusting the frames' own flags.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestDeviceInstall();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x10000));
        // Both extensions are registered after the engine is initialised and before it is opened,
        // while no frame exists yet whose size could be affected.
        g_tagOffset = RwFrameRegisterPlugin(4, kTagPlugin, TagCtor, nullptr, TagCopy);
        ASSERT_GE(g_tagOffset, 0);
        ASSERT_GE(RwFrameRegisterPluginStream(kTagPlugin, FrameTagRead, FrameTagWrite, FrameTagSize), 0);
        // Resets the countdown before any frame is made, so that a test which ended early cannot
        // leave construction failing for the next one.
        g_constructionsLeft = -1;
        // Asks for zero bytes: this extension stores nothing and exists only to have its
        // constructor called.
        ASSERT_GE(RwFrameRegisterPlugin(0, 0x7F03, CountedCtor, nullptr, nullptr), 0);
        // Static so that the address handed to the engine stays valid after SetUp returns.
        static int display = 1;
        ASSERT_TRUE(RwEngineOpen(&display));
        ASSERT_TRUE(RwEngineStart());
        RwError e;
        // Takes out any error pending after startup, so that a later RwErrorGet reports what the
        // test itself caused.
        RwErrorGet(&e);
    }
    void TearDown() override { TestEngineStop(); }

    // Walks the circular list until it is back at the head link, which is not an entry; an empty
    // list has its head pointing at itself and counts as 0.
    static int DirtyCount() {
        int n = 0;
        RwLinkList* list = &RwEngineInstance->dirtyFrameList;
        for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
            ++n;
        return n;
    }
    // Compares link addresses, since the list threads through a link embedded in each frame. It
    // ignores the frame's flags, so tests can check that flags and list agree.
    static bool OnDirtyList(RwFrame* f) {
        RwLinkList* list = &RwEngineInstance->dirtyFrameList;
        for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
            if (l == &f->inDirtyListLink) return true;
        return false;
    }
    // Writes the matrix directly and therefore has to mark the frame dirty itself. The frame comes
    // back as a queued root, which is why many tests sync once before they start checking.
    static RwFrame* Translated(float x, float y, float z) {
        RwFrame* f = RwFrameCreate();
        const RwV3d t{x, y, z};
        RwMatrixTranslate(RwFrameGetMatrix(f), &t, rwCOMBINEREPLACE);
        RwFrameMarkDirty(f);
        return f;
    }
};

// An object hanging on a frame that records what its sync callback saw.
struct Probe {
    // Must stay the first member: Sync receives a pointer to this base and casts it back to the
    // whole Probe.
    RwObjectHasFrame base;
    int syncs = 0;
    RwV3d worldPosAtSync{0, 0, 0};
    static RwObjectHasFrame* Sync(RwObjectHasFrame* o) {
        Probe* p = reinterpret_cast<Probe*>(o);
        ++p->syncs;
        // Copies the position during the callback, so a test can tell whether the world matrix was
        // already up to date at that moment.
        p->worldPosAtSync = static_cast<RwFrame*>(o->object.parent)->ltm.pos;
        return o;
    }
    // The callback is installed after the clearing, which would otherwise wipe it.
    Probe() {
        std::memset(&base, 0, sizeof(base));
        base.sync = Sync;
    }
};

// The tolerance is absolute. Near 20000 neighbouring floats lie about 0.002 apart, so there it
// amounts to an exact match, which whole-number translations can meet.
void ExpectPos(const RwMatrix* m, float x, float y, float z, const char* what) {
    EXPECT_NEAR(m->pos.x, x, 1e-5f) << what;
    EXPECT_NEAR(m->pos.y, y, 1e-5f) << what;
    EXPECT_NEAR(m->pos.z, z, 1e-5f) << what;
}

// Changes a child twice and expects a single entry in the dirty list, held by the root and not by
// the child.
TEST_F(FrameTest, ChangedChildQueuesItsRootOnce) {
    RwFrame* root = Translated(1, 0, 0);
    RwFrame* child = Translated(0, 2, 0);
    RwFrameAddChild(root, child);
    RwFrameSyncDirty();
    ASSERT_EQ(DirtyCount(), 0);
    ASSERT_EQ(RwFrameIsDirty(child), 0);

    const RwV3d step{0, 0, 5};
    RwMatrix t;
    // Clears the local matrix so that none of its fields is indeterminate when the translation is
    // built.
    std::memset(&t, 0, sizeof(t));
    RwMatrixTranslate(&t, &step, rwCOMBINEREPLACE);
    // Each call adds 5 to z, so the child's own translation goes from (0, 2, 0) to (0, 2, 10);
    // with the root at x = 1 the world position becomes (1, 2, 10).
    RwFrameTransform(child, &t, rwCOMBINEPOST);
    RwFrameTransform(child, &t, rwCOMBINEPOST);
    EXPECT_EQ(DirtyCount(), 1) << "the root is queued once";
    EXPECT_TRUE(OnDirtyList(root));
    EXPECT_NE(RwFrameIsDirty(child), 0);

    RwFrameSyncDirty();
    EXPECT_EQ(DirtyCount(), 0);
    EXPECT_EQ(root->object.privateFlags & 0x0F, 0) << "root flags clear";
    EXPECT_EQ(child->object.privateFlags & 0x0F, 0) << "child flags clear";
    ExpectPos(&child->ltm, 1, 2, 10, "world = modelling x parent world");
    RwFrameDestroyHierarchy(root);
}

// Asking for a world matrix brings that matrix up to date but neither runs the object callbacks
// nor takes the root off the queue. Only the next sync does both.
TEST_F(FrameTest, WorldMatrixOnDemandLeavesObjectsForTheSync) {
    RwFrame* root = Translated(1, 0, 0);
    RwFrame* child = Translated(0, 2, 0);
    RwFrameAddChild(root, child);
    Probe probe;
    RwObjectHasFrameSetFrame(&probe, child);
    RwFrameSyncDirty();
    EXPECT_EQ(probe.syncs, 1);
    EXPECT_NEAR(probe.worldPosAtSync.y, 2.0f, 1e-6f) << "objects sync right after their frame's world matrix";

    const RwV3d move{0, 0, 7};
    // The root moves from (1, 0, 0) to (1, 0, 7). The child's own matrix is untouched, so its new
    // world position (1, 2, 7) can come only from the parent.
    RwMatrixTranslate(RwFrameGetMatrix(root), &move, rwCOMBINEPOST);
    RwFrameMarkDirty(root);
    ExpectPos(RwFrameGetWorldMatrix(child), 1, 2, 7, "updated on demand");
    EXPECT_NE(RwFrameIsDirty(child), 0) << "the root stays queued for its objects";
    EXPECT_TRUE(OnDirtyList(root));
    EXPECT_EQ(probe.syncs, 1) << "no sync callback on demand";

    RwFrameSyncDirty();
    EXPECT_EQ(probe.syncs, 2);
    EXPECT_NEAR(probe.worldPosAtSync.z, 7.0f, 1e-6f);
    EXPECT_EQ(RwFrameIsDirty(child), 0);
    // The probe lives on the stack and is attached to the child, so it is detached before the
    // frames are destroyed.
    RwObjectHasFrameReleaseFrame(&probe);
    RwFrameDestroyHierarchy(root);
}

// A probe whose sync callback moves another frame, as objects re-placing each other do.
struct Mover {
    // First member, and its own base comes first in turn, so the object pointer passed to Sync is
    // also the address of the Mover.
    Probe probe;
    // Has to be set before the first sync, because the callback uses it without a null check.
    RwFrame* target = nullptr;
    // Every run moves the target up by 3 and marks it dirty while a sync is still in progress,
    // which is the situation the test below needs.
    static RwObjectHasFrame* Sync(RwObjectHasFrame* o) {
        Mover* m = reinterpret_cast<Mover*>(o);
        ++m->probe.syncs;
        const RwV3d step{0, 3, 0};
        RwMatrixTranslate(RwFrameGetMatrix(m->target), &step, rwCOMBINEPOST);
        RwFrameMarkDirty(m->target);
        return o;
    }
    // Runs after the Probe constructor and replaces the callback installed there; syncs is still
    // counted, but worldPosAtSync is no longer recorded.
    Mover() { probe.base.sync = Sync; }
};

// A root dirtied by a callback after its own turn must stay both flagged and queued, so that the
// following sync picks it up rather than losing the move.
TEST_F(FrameTest, RootsMarkedDirtyDuringTheSyncAreSyncedNextTime) {
    RwFrame* mover = Translated(0, 0, 0);
    RwFrame* moved = Translated(1, 0, 0);
    Mover m;
    m.target = moved;
    RwObjectHasFrameSetFrame(&m.probe, mover);
    // The moved root is handled at y = 0, then the callback raises it to y = 3 and queues it
    // again. The second sync brings that into the ltm without running the callback, hence one call
    // so far.
    RwFrameSyncDirty();  // created mover then moved: the moved root is synchronised first
    RwFrameSyncDirty();
    ASSERT_EQ(m.probe.syncs, 1);
    ExpectPos(&moved->ltm, 1, 3, 0, "the first move");
    // The root queued last is synchronised first: the moved root, before its mover runs.
    RwFrameMarkDirty(mover);
    RwFrameMarkDirty(moved);
    RwFrameSyncDirty();
    EXPECT_EQ(m.probe.syncs, 2);
    EXPECT_NE(RwFrameIsDirty(moved), 0);
    EXPECT_TRUE(OnDirtyList(moved)) << "a root left flagged must be on the dirty list";
    // Only the moved root is left in the queue, so the callback does not run again and y stays at
    // 6.
    RwFrameSyncDirty();
    EXPECT_EQ(RwFrameIsDirty(moved), 0);
    ExpectPos(&moved->ltm, 1, 6, 0, "both moves reached the world matrix");
    RwObjectHasFrameReleaseFrame(&m.probe);
    RwFrameDestroyHierarchy(mover);
    RwFrameDestroyHierarchy(moved);
}

// Cloning leaves the source frames' root pointers aimed at their copies, as a map from old to new.
// The caller has to put them back with RwFrameSetRootFromParent.
TEST_F(FrameTest, CloneReversesChildrenAndCopiesExtensions) {
    RwFrame* root = Translated(5, 0, 0);
    Tag(root) = 100;
    RwFrame* kids[3];
    // AddChild inserts at the head: adding C, B, A leaves the list in the order A, B, C.
    for (int i = 2; i >= 0; --i) {
        kids[i] = Translated(0, static_cast<float>(i), 0);
        // Tags are 1, 2 and 3 for A, B and C, which makes the order of the copies readable from
        // their tags alone.
        Tag(kids[i]) = i + 1;
        RwFrameAddChild(root, kids[i]);
    }
    RwFrame* grandchild = Translated(0, 0, 3);
    Tag(grandchild) = 42;
    RwFrameAddChild(kids[0], grandchild);
    RwFrameSyncDirty();

    RwFrame* copy = RwFrameCloneHierarchy(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tag(copy), 100) << "extensions copied";
    std::vector<int> order;
    for (RwFrame* c = copy->child; c; c = c->next) {
        order.push_back(Tag(c));
        EXPECT_EQ(RwFrameGetParent(c), copy);
        EXPECT_EQ(RwFrameGetRoot(c), copy);
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1})) << "children A, B, C come out C', B', A'";
    EXPECT_EQ(root->root, copy) << "each source frame's root points at its copy";
    // The copy of B is reached through the source's root pointer, and its parent must be the
    // copied root, not the source root.
    EXPECT_EQ(kids[1]->root->object.parent, copy);
    EXPECT_EQ(Tag(grandchild->root), 42);
    EXPECT_EQ(RwFrameGetParent(grandchild->root)->root, copy);
    EXPECT_TRUE(OnDirtyList(copy)) << "the clone is queued";

    // Done before the next sync, so that the source tree has its own roots again when its world
    // matrix is checked.
    RwFrameSetRootFromParent(root);
    EXPECT_EQ(root->root, root);
    EXPECT_EQ(grandchild->root, root) << "source roots restored";

    RwFrameSyncDirty();
    ExpectPos(&grandchild->ltm, 5, 0, 3, "source world matrix");
    // The copies run C', B', A', so two steps along the siblings reach A', the only one with a
    // child.
    RwFrame* copiedGrandchild = copy->child->next->next->child;
    ASSERT_NE(copiedGrandchild, nullptr);
    ExpectPos(&copiedGrandchild->ltm, 5, 0, 3, "clone world matrix");
    RwFrameDestroyHierarchy(copy);
    RwFrameDestroyHierarchy(root);
}

// A clone that fails halfway must undo the redirected root pointers and get rid of the frames it
// had already made.
TEST_F(FrameTest, FailedCloneLeavesTheSourceAsItWas) {
    RwFrame* root = RwFrameCreate();
    RwFrame* kids[3];
    for (RwFrame*& k : kids) {
        k = RwFrameCreate();
        RwFrameAddChild(root, k);
    }
    RwFrameSyncDirty();
    g_constructionsLeft = 2;  // the root's copy and one child's, then a failure
    EXPECT_EQ(RwFrameCloneHierarchy(root), nullptr);
    // Lifts the limit before the later RwFrameCreate, which would otherwise fail for the same
    // reason as the clone.
    g_constructionsLeft = -1;
    EXPECT_EQ(root->root, root) << "source root pointers restored";
    for (RwFrame* k : kids)
        EXPECT_EQ(k->root, root);
    EXPECT_EQ(DirtyCount(), 0) << "no half-made copy is left queued";
    RwFrame* later = RwFrameCreate();
    EXPECT_NE(later, nullptr) << "a failed constructor does not stop later frames";
    RwFrameDestroy(later);
    RwFrameSyncDirty();
    RwFrameDestroyHierarchy(root);
}

// Only roots may be queued, so attaching a queued root has to pass its place in the list to the
// new parent's root.
TEST_F(FrameTest, AddingAQueuedRootQueuesTheNewRootInstead) {
    RwFrame* parent = RwFrameCreate();
    RwFrame* child = Translated(1, 1, 1);
    RwFrameSyncDirty();
    RwFrameMarkDirty(child);
    ASSERT_TRUE(OnDirtyList(child));
    RwFrameAddChild(parent, child);
    EXPECT_FALSE(OnDirtyList(child));
    EXPECT_TRUE(OnDirtyList(parent));
    EXPECT_EQ(DirtyCount(), 1);
    EXPECT_EQ(child->object.privateFlags & 0x03, 0) << "a child carries no hierarchy bits";

    // Moving it to another parent re-roots the subtree.
    RwFrame* other = RwFrameCreate();
    // The child is still attached to the first parent here; adding it elsewhere also unlinks it
    // there, as the null parent->child shows.
    RwFrameAddChild(other, child);
    EXPECT_EQ(parent->child, nullptr);
    EXPECT_EQ(RwFrameGetRoot(child), other);
    RwFrameSyncDirty();
    ExpectPos(&child->ltm, 1, 1, 1, "world under the new parent");
    RwFrameDestroyHierarchy(other);
    RwFrameDestroy(parent);
    EXPECT_EQ(DirtyCount(), 0);
}

// Destroying a single frame does not destroy its children: each becomes a root of its own, with no
// parent and no sibling, and takes its descendants along.
TEST_F(FrameTest, DestroyingAParentLeavesRootedChildren) {
    RwFrame* parent = Translated(10, 0, 0);
    RwFrame* a = Translated(0, 1, 0);
    RwFrame* b = Translated(0, 2, 0);
    RwFrame* a1 = Translated(0, 0, 1);
    RwFrameAddChild(parent, a);
    RwFrameAddChild(parent, b);
    RwFrameAddChild(a, a1);
    RwFrameSyncDirty();
    RwFrameDestroy(parent);
    for (RwFrame* f : {a, b}) {
        EXPECT_EQ(RwFrameGetParent(f), nullptr);
        EXPECT_EQ(RwFrameGetRoot(f), f);
        EXPECT_EQ(f->next, nullptr);
    }
    EXPECT_EQ(RwFrameGetRoot(a1), a) << "descendants follow their new root";
    RwFrameSyncDirty();
    // Child a gives y = 1 and a1 gives z = 1; the 10 in x went away with the parent.
    ExpectPos(&a1->ltm, 0, 1, 1, "world matrices no longer include the destroyed parent");
    RwFrameDestroyHierarchy(a);
    RwFrameDestroyHierarchy(b);
    EXPECT_EQ(DirtyCount(), 0);

    // Removing a child makes it a queued root of its own.
    RwFrame* p = RwFrameCreate();
    RwFrame* c = Translated(0, 3, 0);
    RwFrameAddChild(p, c);
    RwFrameSyncDirty();
    EXPECT_EQ(RwFrameRemoveChild(c), c);
    EXPECT_TRUE(OnDirtyList(c));
    EXPECT_EQ(p->child, nullptr);
    // Child c is still queued when it is destroyed, so the zero count below shows that destruction
    // also takes a frame off the dirty list.
    RwFrameDestroy(p);
    RwFrameDestroy(c);
    EXPECT_EQ(DirtyCount(), 0);
}

// Builds a single chain of 20000 frames, so sync, clone, root restoration and destruction each
// have to cope with one level per frame.
TEST_F(FrameTest, DeepHierarchiesNeedNoDeepStack) {
    const int depth = 20000;
    RwFrame* root = Translated(0, 0, 0);
    RwFrame* last = root;
    for (int i = 1; i < depth; ++i) {
        RwFrame* f = Translated(1, 0, 0);
        RwFrameAddChild(last, f);
        last = f;
    }
    RwFrameSyncDirty();
    // The root sits at 0 and each of the 19999 frames below it adds 1, giving x = 19999.
    ExpectPos(&last->ltm, depth - 1, 0, 0, "bottom of the chain");
    RwFrame* copy = RwFrameCloneHierarchy(root);
    ASSERT_NE(copy, nullptr);
    // Comes before the copy is destroyed, as the source's root pointers would otherwise refer to
    // freed frames.
    RwFrameSetRootFromParent(root);
    RwFrameDestroyHierarchy(copy);
    RwFrameDestroyHierarchy(root);
    EXPECT_EQ(DirtyCount(), 0);
}

// Insertion at the head makes the visiting order 3, 2, 1, 0. The callback records a tag before
// deciding, so the child that ends the walk is included in the result.
TEST_F(FrameTest, ForAllChildrenStopsAtNull) {
    RwFrame* root = RwFrameCreate();
    for (int i = 0; i < 4; ++i) {
        RwFrame* c = RwFrameCreate();
        Tag(c) = i;
        RwFrameAddChild(root, c);
    }
    std::vector<int> seen;
    RwFrameForAllChildren(
        root,
        [](RwFrame* f, void* d) -> RwFrame* {
            static_cast<std::vector<int>*>(d)->push_back(Tag(f));
            return Tag(f) == 2 ? nullptr : f;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<int>{3, 2}));
    RwFrameDestroyHierarchy(root);
}

// The expectation inside the lambda ties a successful write to the list pointer being returned.
std::vector<uint8_t> WriteList(const RwFrameList* list) {
    return Written([list](RwStream* s) { EXPECT_EQ(RwFrameListStreamWrite(list, s), list); });
}

// Reads a frame list from bytes that start with the frame-list chunk header.
RwFrameList* ReadList(std::vector<uint8_t>& bytes, RwFrameList* list) {
    RwStreamMemory mem{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwFrameList* r = nullptr;
    // The result stays null if no frame-list header is found, so callers see that case as a failed
    // read too.
    if (RwStreamFindChunk(s, rwCHUNKFRAMELIST, nullptr, nullptr)) r = RwFrameListStreamRead(s, list);
    RwStreamClose(s, nullptr);
    return r;
}

// Overwrites four bytes in place, lowest byte first: 666 becomes 9A 02 00 00. The vector must
// already reach at least to at + 4.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes a list, reads it back as new frames and compares the two by index and tag, since the
// frame pointers necessarily differ.
TEST_F(FrameTest, FrameListRoundTrip) {
    RwFrame* root = RwFrameCreate();
    RwFrame* a = Translated(1, 2, 3);
    RwFrame* a1 = RwFrameCreate();
    RwFrame* b = RwFrameCreate();
    const RwV3d axis{0, 1, 1}, twice{2, 2, 2};
    RwMatrixRotate(RwFrameGetMatrix(a1), &axis, 33.0f, rwCOMBINEREPLACE);
    RwMatrixScale(RwFrameGetMatrix(b), &twice, rwCOMBINEREPLACE);
    // Adding b before a puts a at the head, so the root's child order is a, b.
    RwFrameAddChild(root, b);
    RwFrameAddChild(root, a);
    RwFrameAddChild(a, a1);
    Tag(root) = 10, Tag(a) = 11, Tag(a1) = 12, Tag(b) = 13;

    RwFrameList list;
    ASSERT_NE(RwFrameListInitialize(&list, root), nullptr);
    ASSERT_EQ(list.numFrames, 4);
    EXPECT_EQ(list.frames[0], root) << "depth first, parents first";
    std::vector<uint8_t> bytes = WriteList(&list);
    // The reported size leaves out the list's own 12-byte chunk header.
    EXPECT_EQ(bytes.size(), 12u + RwFrameListStreamGetSize(&list));

    RwFrameList back;
    ASSERT_EQ(ReadList(bytes, &back), &back);
    ASSERT_EQ(back.numFrames, 4);
    for (int i = 0; i < 4; ++i) {
        RwFrame* want = list.frames[i];
        RwFrame* got = back.frames[i];
        EXPECT_EQ(Tag(got), Tag(want)) << "extension data of frame " << i;
        // Compares the three floats of a vector bit for bit. The whole matrix is not compared
        // because its flags may change on reading, as the checks further down show.
        EXPECT_EQ(std::memcmp(&got->modelling.right, &want->modelling.right, 12), 0) << i;
        EXPECT_EQ(std::memcmp(&got->modelling.pos, &want->modelling.pos, 12), 0) << i;
        RwFrame* wantParent = RwFrameGetParent(want);
        RwFrame* gotParent = RwFrameGetParent(got);
        // A root's parent is null and matches no entry, so -1 on both sides means that both frames
        // are roots.
        int wantIndex = -1, gotIndex = -1;
        for (int j = 0; j < 4; ++j) {
            if (list.frames[j] == wantParent) wantIndex = j;
            if (back.frames[j] == gotParent) gotIndex = j;
        }
        EXPECT_EQ(gotIndex, wantIndex) << "parent of frame " << i;
    }
    std::vector<int> wantOrder, gotOrder;
    for (RwFrame* c = root->child; c; c = c->next)
        wantOrder.push_back(Tag(c));
    for (RwFrame* c = back.frames[0]->child; c; c = c->next)
        gotOrder.push_back(Tag(c));
    EXPECT_EQ(gotOrder, wantOrder) << "child order kept";
    auto byTag = [&back](int tag) {
        for (int i = 0; i < back.numFrames; ++i)
            if (Tag(back.frames[i]) == tag) return back.frames[i];
        return static_cast<RwFrame*>(nullptr);
    };
    EXPECT_EQ(byTag(10)->modelling.flags, 3u) << "identity read back as orthonormal, not identity";
    EXPECT_EQ(byTag(12)->modelling.flags, 3u) << "rotation";
    EXPECT_EQ(byTag(13)->modelling.flags, 0u) << "scaled";
    EXPECT_TRUE(OnDirtyList(back.frames[0])) << "the read root is queued";
    RwFrameSyncDirty();
    ExpectPos(&byTag(11)->ltm, 1, 2, 3, "world of a read frame");

    // The hierarchy goes first because its root is reached through the list's table, which is
    // given up next.
    RwFrameDestroyHierarchy(back.frames[0]);
    RwFrameListDeinitialize(&back);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(root);
}

// Unit length and right angles are not enough for the orthonormal flags: a mirrored basis must be
// read back with flags 0.
TEST_F(FrameTest, FrameListLeftHandedRecordIsNotOrthonormal) {
    RwFrame* f = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(f);
    m->at = RwV3d{0, 0, -1};  // unit and perpendicular, determinant -1
    RwFrameList list;
    RwFrameListInitialize(&list, f);
    std::vector<uint8_t> bytes = WriteList(&list);
    RwFrameList back;
    ASSERT_NE(ReadList(bytes, &back), nullptr);
    EXPECT_EQ(back.frames[0]->modelling.flags, 0u);
    RwFrameDestroyHierarchy(back.frames[0]);
    RwFrameListDeinitialize(&back);
    RwFrameListDeinitialize(&list);
    RwFrameDestroy(f);
}

TEST_F(FrameTest, FrameListBadInputFailsCleanly) {
    RwFrame* root = RwFrameCreate();
    RwFrame* a = RwFrameCreate();
    RwFrame* b = RwFrameCreate();
    RwFrameAddChild(root, a);
    RwFrameAddChild(a, b);
    RwFrameList list;
    RwFrameListInitialize(&list, root);
    // One valid image of a three-frame chain, serialised once; the source frames are then
    // destroyed, so any frame found later came from a failed read.
    const std::vector<uint8_t> good = WriteList(&list);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(root);
    // Starts the cases with an empty dirty list, which the zero count after each of them relies
    // on.
    RwFrameSyncDirty();

    // Offsets: frame-list header 0, struct header 12, count 24, records from 28.
    const size_t countAt = 24, record = 28, recordSize = 56;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        // Zero means that the exact code does not matter, only that some error is pending.
        RwInt32 error;
    };
    const Case cases[] = {
        {"parent index naming a later frame",
         [&](std::vector<uint8_t>& bytes) { PutU32(bytes, record + recordSize + 48, 2); }, rwERRORREAD},
        {"parent index naming itself", [&](std::vector<uint8_t>& bytes) { PutU32(bytes, record + 48, 0); },
         rwERRORREAD},
        {"count larger than the records", [&](std::vector<uint8_t>& bytes) { PutU32(bytes, countAt, 0x10000000); },
         rwERRORREAD},
        {"truncated inside the records", [&](std::vector<uint8_t>& bytes) { bytes.resize(record + recordSize + 20); },
         0},
        {"struct chunk too old",
         [&](std::vector<uint8_t>& bytes) { PutU32(bytes, 20, RwChunkLibraryIdPack(0x34000, 0)); }, rwERRORBADVERSION},
        {"an extension that refuses to load",
         [&](std::vector<uint8_t>& bytes) {
             // The third frame's tag sits in the last extension chunk's payload, at the end.
             PutU32(bytes, bytes.size() - 4, 666);
         },
         0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        // Prefilled with a junk pointer and count, so a reader that made use of the incoming
        // contents would not get by on lucky zeros.
        RwFrameList back{reinterpret_cast<RwFrame**>(1), 77};
        EXPECT_EQ(ReadList(bytes, &back), nullptr) << c.name;
        RwError e;
        RwErrorGet(&e);
        if (c.error)
            EXPECT_EQ(e.errorCode, c.error) << c.name;
        else
            EXPECT_NE(e.errorCode, rwERRORNONE) << c.name << ": an error is left pending";
        EXPECT_EQ(DirtyCount(), 0) << c.name << ": no frames are left behind";
    }

    // A struct chunk that claims far more than the stream holds, with a count that fits
    // the claim: refused before the frames' table is allocated.
    static size_t largest;
    // The variable is static because a lambda used as a plain function pointer cannot capture; it
    // is reset here in case the test runs more than once in a process.
    largest = 0;
    const RwMemoryFunctions saved = RwEngineInstance->memoryFuncs;
    RwEngineInstance->memoryFuncs.rwmalloc = [](size_t size, RwUInt32) {
        largest = std::max(largest, size);
        return std::malloc(size);
    };
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, 16, 0xFFFFFF00u);
    // At 56 bytes a record this count needs 0xE0000000 bytes, which is below the claimed
    // 0xFFFFFF00, so comparing it with the chunk size alone would not reject it.
    PutU32(bytes, countAt, 0x04000000u);
    RwFrameList back{};
    EXPECT_EQ(ReadList(bytes, &back), nullptr);
    // Restored straight after the read, so that the remaining calls and the engine's shutdown use
    // the original functions.
    RwEngineInstance->memoryFuncs = saved;
    RwError e;
    RwErrorGet(&e);
    EXPECT_EQ(e.errorCode, rwERRORREAD);
    EXPECT_LT(largest, size_t{1} << 20) << "a table for the claimed count was allocated";
}

}  // namespace

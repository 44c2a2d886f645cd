// Objects that hang on a frame.
#include <gtest/gtest.h>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_object.h"
#include "support/test_device.h"

namespace {

int g_syncs = 0;
// Counts the syncs in a file-level variable because the callback receives nothing but the object,
// so the test resets the count before it relies on it.
RwObjectHasFrame* CountSync(RwObjectHasFrame* object) {
    ++g_syncs;
    return object;
}

TEST(ObjectHasFrame, MovesBetweenFramesAndMarksTheNewOneDirty) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwFrame* first = RwFrameCreate();
    RwFrame* second = RwFrameCreate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Syncing now means the later dirty check on first reflects attaching the object, not the
    // frame's creation.
    RwFrameSyncDirty();

    RwObjectHasFrame object;
    rwObjectInitialize(&object.object, 99, 0);
    rwLLLinkInitialize(&object.lFrame);
    object.sync = CountSync;

    g_syncs = 0;
    RwObjectHasFrameSetFrame(&object, first);
    EXPECT_EQ(object.object.parent, first);
    EXPECT_EQ(first->objectList.link.next, &object.lFrame);
    EXPECT_TRUE(RwFrameIsDirty(first));
    RwFrameSyncDirty();
    EXPECT_EQ(g_syncs, 1) << "the object's sync ran with its new frame";

    RwObjectHasFrameSetFrame(&object, second);
    EXPECT_TRUE(rwLinkListEmpty(&first->objectList)) << "unlinked from the old frame";
    EXPECT_FALSE(RwFrameIsDirty(first)) << "the old frame is not flagged";
    EXPECT_EQ(second->objectList.link.next, &object.lFrame);

    // Release takes the object off second's list but leaves its parent set; setting a null frame
    // then clears that too. Both happen before the frames are destroyed, so neither frame's list
    // still links into this stack object.
    RwObjectHasFrameReleaseFrame(&object);
    EXPECT_TRUE(rwLinkListEmpty(&second->objectList));
    EXPECT_EQ(object.object.parent, second) << "release keeps the parent pointer";
    RwObjectHasFrameSetFrame(&object, nullptr);
    EXPECT_EQ(object.object.parent, nullptr);
    RwFrameDestroy(first);
    RwFrameDestroy(second);
}

}  // namespace

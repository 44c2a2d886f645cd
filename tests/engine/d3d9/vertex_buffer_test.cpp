/*
 * Drives the Direct3D 9 vertex buffer manager on a test device that counts calls and can make them
 * fail. Static requests take ranges out of a buffer shared by their stride, and freeing one
 * returns it to that stride's free ranges. Dynamic locks append to a ring of shared buffers, while
 * dynamic buffers created singly stay tied to their owner's pointer variable across a device loss.
 * The engine is already running and the call record empty when a test body starts, so counts cover
 * only the test's own work.
 */
#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"

namespace {

class VertexBuffers : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(DriverEngineStart(nullptr));
        // Starting the engine may make device calls of its own, so the record is emptied
        // afterwards; clearing it earlier would let those into the counts.
        D3D9TestClearCalls(Device());
    }
    int Calls(const char* method) { return D3D9TestCallCount(Device(), method); }
    RwD3D9SharedDynamicBufferInfo Shared() {
        RwD3D9SharedDynamicBufferInfo info;
        RwD3D9GetSharedDynamicBufferInfo(&info);
        return info;
    }
};

UINT BufferSize(IDirect3DVertexBuffer9* vb) {
    D3DVERTEXBUFFER_DESC desc = {};
    vb->GetDesc(&desc);
    return desc.Size;
}

TEST_F(VertexBuffers, StaticRangesShareOneBufferPerStride) {
    IDirect3DVertexBuffer9 *a = nullptr, *b = nullptr, *big = nullptr;
    // The offsets start at 1, a value no request here should yield, so a 0 read back proves that
    // the call wrote it.
    RwUInt32 offA = 1, offB = 1, offBig = 1;
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(24, 240, &a, &offA));
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(24, 480, &b, &offB));
    EXPECT_EQ(a, b);
    EXPECT_EQ(offA, 0u);
    EXPECT_EQ(offB, 240u);
    EXPECT_EQ(BufferSize(a), 131088u) << "128 KB rounded up to a multiple of 24";
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(24, 200000, &big, &offBig));
    EXPECT_NE(big, a);
    EXPECT_EQ(BufferSize(big), 200000u) << "a request above 128 KB gets exactly its size";
    EXPECT_EQ(Calls("CreateVertexBuffer"), 2);
}

TEST_F(VertexBuffers, FreedNeighboursMergeIntoOneRange) {
    IDirect3DVertexBuffer9* vb[4];
    RwUInt32 off[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(RwD3D9CreateVertexBuffer(32, 320, &vb[i], &off[i]));
    EXPECT_EQ(RwD3D9VertexBufferFreeRangeCount(32), 1) << "the tail of the buffer";
    RwD3D9DestroyVertexBuffer(32, 320, vb[0], off[0]);
    RwD3D9DestroyVertexBuffer(32, 320, vb[2], off[2]);
    EXPECT_EQ(RwD3D9VertexBufferFreeRangeCount(32), 3) << "ranges 0 and 2 and the tail";
    RwD3D9DestroyVertexBuffer(32, 320, vb[1], off[1]);
    EXPECT_EQ(RwD3D9VertexBufferFreeRangeCount(32), 2) << "the middle one joins both neighbours";
    RwD3D9DestroyVertexBuffer(32, 320, vb[3], off[3]);
    EXPECT_EQ(RwD3D9VertexBufferFreeRangeCount(32), 1) << "the whole buffer is one range again";
    IDirect3DVertexBuffer9* again = nullptr;
    RwUInt32 offAgain = 1;
    // 1280 is 4 * 320, so the request fits at offset 0 only if the four freed ranges have become
    // one.
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(32, 1280, &again, &offAgain));
    EXPECT_EQ(offAgain, 0u) << "the merged space is handed out from its start";
    RwD3D9DestroyVertexBuffer(99, 32, vb[0], 0);  // unknown stride: nothing happens
}

TEST_F(VertexBuffers, FailedStaticCreationLeavesNothingBehind) {
    D3D9TestFailCall(Device(), "CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DVertexBuffer9* vb = nullptr;
    RwUInt32 off = 0;
    EXPECT_FALSE(RwD3D9CreateVertexBuffer(16, 64, &vb, &off));
    // No free range may remain for stride 16, or the retry below could be given space in a buffer
    // that was never created.
    EXPECT_EQ(RwD3D9VertexBufferFreeRangeCount(16), 0);
    EXPECT_TRUE(RwD3D9CreateVertexBuffer(16, 64, &vb, &off));
}

TEST_F(VertexBuffers, DynamicLocksAppendThenMoveThenDiscard) {
    ASSERT_EQ(Shared().size[0], rwD3D9SHAREDDYNAMICBUFFERSIZE);
    IDirect3DVertexBuffer9* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 99;
    // 10 vertices of 20 bytes use 200 bytes at the start of an unused buffer, so base must change
    // from 99 to 0.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(20, 10, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    EXPECT_EQ(base, 0u);
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(24, 10, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    EXPECT_EQ(base, 9u) << "200 bytes used, aligned up to 216, divided by the stride";
    // The second lock starts at 216 and takes 24 * 10 = 240 bytes, so the alignment padding counts
    // as used too: 456 in all.
    EXPECT_EQ(Shared().used[Shared().current], 216u + 240u);
    EXPECT_EQ(D3D9TestCallCount(Device(), "Lock"), 2);

    // Fill the current buffer: the next lock that fits another buffer moves there without discarding.
    const RwInt32 first = Shared().current;
    // Stride 1 needs no alignment, so this brings the use to 456 + size - 500 = size - 44. The
    // 1000 bytes asked for next cannot fit in the remaining 44.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(1, rwD3D9SHAREDDYNAMICBUFFERSIZE - 500, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(1, 1000, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    EXPECT_NE(Shared().current, first);
    EXPECT_EQ(Shared().used[Shared().current], 1000u);
}

TEST_F(VertexBuffers, OversizedDynamicLockReplacesTheBuffer) {
    IDirect3DVertexBuffer9* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    const RwUInt32 bytes = rwD3D9SHAREDDYNAMICBUFFERSIZE + 4096;
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, bytes / 16, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    EXPECT_EQ(BufferSize(vb), bytes);
    // Read after the lock, since the lock may itself have changed the current index.
    const RwInt32 index = Shared().current;
    EXPECT_EQ(Shared().size[index], bytes) << "the index keeps the larger buffer";
    EXPECT_EQ(Shared().buffer[index], vb);
}

TEST_F(VertexBuffers, DynamicBuffersAreReusedBySize) {
    IDirect3DVertexBuffer9* mine = nullptr;
    ASSERT_TRUE(RwD3D9CreateDynamicVertexBuffer(4096, &mine));
    IDirect3DVertexBuffer9* kept = mine;
    RwD3D9DestroyDynamicVertexBuffer(mine);
    D3D9TestClearCalls(Device());
    IDirect3DVertexBuffer9* again = nullptr;
    ASSERT_TRUE(RwD3D9CreateDynamicVertexBuffer(4096, &again));
    EXPECT_EQ(again, kept);
    EXPECT_EQ(Calls("CreateVertexBuffer"), 0);
    RwD3D9DestroyDynamicVertexBuffer(again);  // the manager writes owner slots until then
}

TEST_F(VertexBuffers, DeviceLossReleasesAndRestoresOwnedDynamicBuffers) {
    IDirect3DVertexBuffer9* mine = nullptr;
    ASSERT_TRUE(RwD3D9CreateDynamicVertexBuffer(8192, &mine));
    RwD3D9DynamicVertexBufferRelease();
    EXPECT_EQ(mine, nullptr) << "the owner's slot is cleared";
    EXPECT_EQ(Shared().buffer[0], nullptr);
    ASSERT_TRUE(RwD3D9DynamicVertexBufferRestore());
    ASSERT_NE(mine, nullptr) << "the owner gets a new buffer of its size";
    EXPECT_EQ(BufferSize(mine), 8192u);
    for (int i = 0; i < rwD3D9SHAREDDYNAMICBUFFERS; ++i)
        EXPECT_NE(Shared().buffer[i], nullptr) << i;
    // The manager holds the address of this local variable, so the buffer has to go before the
    // variable does.
    RwD3D9DestroyDynamicVertexBuffer(mine);
}

TEST_F(VertexBuffers, NewFrameRotatesTheSharedBuffers) {
    IDirect3DVertexBuffer9* vb = nullptr;
    void* data = nullptr;
    RwUInt32 base = 0;
    // Puts 16 * 4 = 64 bytes into use first, so that the zeros checked below come from the new
    // frame and not from untouched buffers.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, 4, &vb, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(vb);
    const RwInt32 before = Shared().current;
    RwD3D9DynamicVertexBufferNewFrame();
    EXPECT_EQ(Shared().current, (before + 1) % rwD3D9SHAREDDYNAMICBUFFERS);
    for (RwUInt32 used : Shared().used)
        EXPECT_EQ(used, 0u);
}

}  // namespace

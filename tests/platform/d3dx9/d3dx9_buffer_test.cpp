// The D3DX buffer: the bytes it holds and its reference count.

#include <gtest/gtest.h>

#include "platform/d3dx9/d3dx9.h"

namespace {

TEST(D3dx9Buffer, HoldsBytesAndCountsReferences) {
    LPD3DXBUFFER buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(12, &buffer), S_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 12u);
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer->GetBufferPointer());
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(bytes[i], 0) << "new buffers are zero-filled";
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    EXPECT_EQ(buffer->Release(), 0u);
}

}  // namespace

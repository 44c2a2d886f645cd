#include "engine/world/d3d9/rw_d3d9_vs_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rw_engine.h"
#include "tests/support/scoped.h"
#include "tests/support/test_device.h"

namespace {

// An engine for the frame counter and a vs_2_0 generator. Without a Direct3D
// device shader creation fails, so entries hold null shaders; the cache keeps
// failures like shaders, which is what these tests count on.
class VSCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        RwD3D9VSOpen();
        D3DCAPS9 caps = {};
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        caps.MaxVertexShaderConst = 256;
        RwD3D9VSSetUpFromCaps(&caps);
    }
    void TearDown() override { RwD3D9VSCacheFlush(); }

    void SetFrame(RwUInt16 frame) { RwEngineInstance->renderFrame = frame; }
    // Distinct lit descriptors: i directional and point lights in a 16 x 16 grid.
    static RwD3D9VSDesc Lit(RwUInt32 i) { return (i % 16) | ((i / 16 % 16) << 4) | (0x20u << 16); }

    TestEngine engine;
    ScopedValue<RwD3D9VSGeneratorState> generator{RwD3D9VSGenerator};
};

}  // namespace

TEST_F(VSCache, CachedDescriptorsAreNotGeneratedAgain) {
    RwD3D9VSConstantRecord first, again;
    const RwUInt32 before = RwD3D9VSAssemblyCount();
    const RwD3D9VSDesc withColour = Lit(0x21) | (0x80u << 16);
    RwD3D9VSGetShader(withColour, &first);
    RwD3D9VSGetShader(Lit(3), &again);
    RwD3D9VSGetShaderCallBack(nullptr, withColour, &again);
    EXPECT_EQ(RwD3D9VSAssemblyCount() - before, 2u);
    EXPECT_EQ(RwD3D9VSCacheCount(), 2u);
    EXPECT_EQ(again.materialColor, 12) << "the cached record comes back with the shader";
    EXPECT_EQ(first.materialColor, again.materialColor);

    RwD3D9VSCacheFlush();
    EXPECT_EQ(RwD3D9VSCacheCount(), 0u);
    RwD3D9VSGetShader(withColour, &again);
    EXPECT_EQ(RwD3D9VSAssemblyCount() - before, 3u) << "a flushed descriptor is generated again";
}

TEST_F(VSCache, TheLeastRecentlyUsedEntryMakesRoom) {
    RwD3D9VSConstantRecord record;
    for (RwUInt32 i = 0; i < rwD3D9VSCACHESIZE; ++i) {
        SetFrame((RwUInt16)(10 + i));
        RwD3D9VSGetShader(Lit(i), &record);
    }
    ASSERT_EQ(RwD3D9VSCacheCount(), (RwUInt32)rwD3D9VSCACHESIZE);

    // Everything but entry 77 is used again in a later frame, in reverse order
    // so the last-used shortcut does not answer.
    SetFrame(1000);
    const RwUInt32 before = RwD3D9VSAssemblyCount();
    for (RwUInt32 i = rwD3D9VSCACHESIZE; i-- > 0;)
        if (i != 77) RwD3D9VSGetShader(Lit(i), &record);
    EXPECT_EQ(RwD3D9VSAssemblyCount(), before) << "hits generate nothing";

    const RwD3D9VSDesc newcomer = 0x01u << 8 | (0x20u << 16);  // one spot light
    RwD3D9VSGetShader(newcomer, &record);
    EXPECT_EQ(RwD3D9VSAssemblyCount(), before + 1);
    EXPECT_EQ(RwD3D9VSCacheCount(), (RwUInt32)rwD3D9VSCACHESIZE);
    EXPECT_FALSE(RwD3D9VSCacheContains(Lit(77))) << "least recently used";
    EXPECT_TRUE(RwD3D9VSCacheContains(newcomer));

    for (RwUInt32 i = 0; i < rwD3D9VSCACHESIZE; ++i)
        if (i != 77) RwD3D9VSGetShader(Lit(i), &record);
    RwD3D9VSGetShader(newcomer, &record);
    EXPECT_EQ(RwD3D9VSAssemblyCount(), before + 1) << "every remaining descriptor is still found";
}

TEST_F(VSCache, EqualStampsEvictTheFirstInDescriptorOrder) {
    RwD3D9VSConstantRecord record;
    SetFrame(5);
    for (RwUInt32 i = rwD3D9VSCACHESIZE; i-- > 0;)
        RwD3D9VSGetShader(Lit(i), &record);
    RwD3D9VSGetShader(0x01u << 8, &record);
    EXPECT_FALSE(RwD3D9VSCacheContains(Lit(0)));
    EXPECT_TRUE(RwD3D9VSCacheContains(Lit(1)));
}

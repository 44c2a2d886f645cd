// The vector loops' reading of the target's bytes.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9_raster_lanes.h"

namespace {

#if defined(__SSE2__)
// Every byte the blend reads from the target comes out as the general
// pipeline's byte / 255.0f, to the bit, in the split form (the same
// operations at every width) and the four-lane loop's own.
TEST(D3D9RasterLanes, TargetBytesReadAsTheGeneralPipelineReadsThem) {
    using swd3d::Lanes4;
    for (int b = 0; b < 256; b += 4) {
        alignas(16) float got[4];
        alignas(16) float own[4];
        const __m128i bytes = _mm_setr_epi32(b, b + 1, b + 2, b + 3);
        _mm_store_ps(got, swd3d::LaneUnitByteSplit<Lanes4>(bytes));
        _mm_store_ps(own, swd3d::LaneUnitByte<Lanes4>(bytes));
        for (int k = 0; k < 4; ++k) {
            const float want = static_cast<float>(b + k) / 255.0f;
            EXPECT_EQ(std::memcmp(&got[k], &want, sizeof want), 0) << "byte " << b + k;
            EXPECT_EQ(std::memcmp(&own[k], &want, sizeof want), 0) << "byte " << b + k;
        }
    }
}
#endif

}  // namespace

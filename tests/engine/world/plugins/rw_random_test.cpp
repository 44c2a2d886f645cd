#include "engine/world/plugins/rw_random.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_device.h"

namespace {

// The generator's sequence written as a recurrence: the k-th draw adds the value last
// written three draws before (or the seed word k while k < 3) to the value written 31
// draws before (or the seed word (k + 3) mod 31), and answers the sum shifted right by 1.
std::vector<uint32_t> Sequence(int count) {
    uint32_t seed[31];
    seed[0] = 0x9A319039u;
    for (int i = 1; i < 31; ++i)
        seed[i] = seed[i - 1] * 1103515245u + 12345u;
    std::vector<uint32_t> written;
    std::vector<uint32_t> answers;
    for (int k = 0; k < count; ++k) {
        const uint32_t old = k >= 31 ? written[k - 31] : seed[(k + 3) % 31];
        const uint32_t lag = k >= 3 ? written[k - 3] : seed[k];
        written.push_back(old + lag);
        answers.push_back(written.back() >> 1);
    }
    return answers;
}

TEST(Random, FirstValueAfterOpenIsThe311thOfTheSequence) {
    const std::vector<uint32_t> expected = Sequence(320);
    for (int run = 0; run < 2; ++run) {
        TestEngine engine({RwRandomPluginAttach}, 0x10000);
        ASSERT_TRUE(engine.started);
        for (int i = 310; i < 320; ++i) {
            const RwUInt32 value = RwRandom();
            EXPECT_EQ(value, expected[i]) << "draw " << i + 1 << " of the sequence, run " << run;
            EXPECT_LT(value, 0x80000000u);
        }
    }
    EXPECT_EQ(RwRandom(), 0u) << "no generator while no engine is open";
}

}  // namespace

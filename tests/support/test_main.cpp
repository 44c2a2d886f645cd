// The main function of every test binary. Drawing tests skip themselves where no window
// can be made, and a skipped test passes; with BRACKWELL_REQUIRE_DISPLAY=1 (CI sets it)
// such a skip fails the run instead, so a machine whose offscreen window does not work
// cannot pass without drawing anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/display_skip.h"

namespace {

bool DisplayRequired() {
    const char* v = std::getenv("BRACKWELL_REQUIRE_DISPLAY");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Lists the tests that skipped for want of a window; returns how many.
int ReportDisplaySkips(const ::testing::UnitTest& unit) {
    int count = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite* suite = unit.GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const ::testing::TestInfo* info = suite->GetTestInfo(t);
            const ::testing::TestResult* result = info->result();
            if (!info->should_run() || !result->Skipped()) continue;
            for (int p = 0; p < result->total_part_count(); ++p) {
                const ::testing::TestPartResult& part = result->GetTestPartResult(p);
                if (part.skipped() && IsDisplaySkip(part.message())) {
                    std::printf("[  FAILED  ] %s.%s skipped without a display: %s\n", suite->name(), info->name(),
                                part.message());
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (DisplayRequired()) {
        const int skipped = ReportDisplaySkips(*::testing::UnitTest::GetInstance());
        if (skipped > 0) {
            std::printf("%d drawing test(s) skipped while BRACKWELL_REQUIRE_DISPLAY=1\n", skipped);
            result = 1;
        }
    }
    return result;
}

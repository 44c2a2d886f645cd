/*
 * Checks that HeadingOfMatrix turns a matrix's at vector into degrees from 0 up to but not
 * including 360, ignoring its height.
 */
#include "game/play/heading.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/rw_matrix.h"

namespace {

// A matrix whose at vector is the unit vector of the direction.
RwMatrix Looking(float x, float y, float z) {
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    const float length = std::sqrt(x * x + y * y + z * z);
    // A NaN in one component makes the length NaN, so all three components of at become NaN.
    m.at = {x / length, y / length, z / length};
    return m;
}

TEST(HeadingOfMatrix, MeasuresFromZTowardsXIntoAFullTurn) {
    struct Case {
        RwV3d at;
        float heading;
    } cases[] = {
        {{0, 0, 1}, 0.0f},    {{1, 0, 0}, 90.0f}, {{0, 0, -1}, 180.0f}, {{-1, 0, 0}, 270.0f}, {{1, 0, 1}, 45.0f},
        {{-1, 0, 1}, 315.0f}, {{0, 5, 1}, 0.0f},  {{1, -3, 0}, 90.0f},  {{0, 1, 0}, 0.0f},    {{NAN, 0, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        const RwMatrix m = Looking(c.at.x, c.at.y, c.at.z);
        const float heading = HeadingOfMatrix(&m);
        EXPECT_NEAR(heading, c.heading, 1e-3f) << c.at.x << " " << c.at.y << " " << c.at.z;
        // The tolerance above would let -0.0005 or 360.0 pass near the ends, so the range is
        // checked separately.
        EXPECT_GE(heading, 0.0f);
        EXPECT_LT(heading, 360.0f);
    }
    EXPECT_EQ(HeadingOfMatrix(nullptr), 0.0f);
}

}  // namespace

/*
 * Builds splines from point lists and from in-memory byte payloads, then checks what the spline
 * plugin computes and refuses. Good input goes through creation or reading, then usually through
 * Evaluate, whose matrix is compared by ExpectNear with the given points or an expected frame. Bad
 * input must give a null spline or a -1 result, after which the pending error is taken so that it
 * does not leak into a later check. The engine lives in the fixture, so a spline has to be
 * destroyed inside the test body, before the fixture closes the engine.
 */
#include "engine/world/plugins/rw_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_error.h"
#include "support/spline_writer.h"
#include "support/fuzz_seed.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

constexpr float kNear = 2e-3f;  // sampled basis tables: a few thousandths off the exact curve

// Drops the return value, which is the curvature, or -1 for an unknown mode. Tests that need it
// call RwSplineEvaluateMatrix themselves.
RwMatrix Evaluate(const RwSpline* spline, float t, RwInt32 mode = rwSPLINEPATHSMOOTH, const RwV3d* up = nullptr) {
    RwMatrix m{};
    RwSplineEvaluateMatrix(spline, mode, t, up, &m);
    return m;
}

// The bound is inclusive, so a tolerance of 0 asks for equal components.
void ExpectNear(const RwV3d& a, const RwV3d& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// Takes the bytes by value because the memory stream needs a mutable buffer that outlives it; the
// stream is closed before the copy goes away. The caller owns the returned spline. The open check
// is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
RwSpline* ReadPayload(std::vector<RwUInt8> bytes) {
    RwStreamMemory mem = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    EXPECT_NE(stream, nullptr);
    RwSpline* spline = RwSplineStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return spline;
}

// GoogleTest builds a new fixture for each test, so each starts with its own engine. A failed
// ASSERT in SetUp skips the test body, and the TakeError after it keeps start-up errors out of the
// first check.
class SplineTest : public ::testing::Test {
protected:
    TestEngine engine_{{RwSplinePluginAttach}, 0x10000};
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        TakeError();
    }
};

TEST_F(SplineTest, OpenSplinePassesThroughItsPointsAndNeedsFour) {
    const RwV3d three[] = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}};
    EXPECT_EQ(RwSplineCreate(3, rwSPLINETYPEOPENLOOPBSPLINE, three), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORNULLARG) << "an open spline needs four points";

    const RwV3d four[] = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, -1, 2}};
    RwSpline* spline = RwSplineCreate(4, rwSPLINETYPEOPENLOOPBSPLINE, four);
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->object.type, rwSPLINETYPE);
    EXPECT_EQ(spline->numCtrlPoints, 6) << "n + 2 internal points";
    EXPECT_EQ(RwSplineGetNumControlPoints(spline), 4);
    // An open spline with n points has n - 1 spans, so point k lies at t = k / (n - 1): here 0,
    // 1/3, 2/3 and 1.
    for (int k = 0; k < 4; ++k)
        ExpectNear(Evaluate(spline, k / 3.0f).pos, four[k], kNear, "the curve meets each given point");
    EXPECT_EQ(RwSplineDestroy(spline), TRUE);
}

// Sixteen points exceed the ten up to which the fit is exact, so the tolerance is 0.02, ten times
// kNear.
TEST_F(SplineTest, LongOpenSplineUsesTheBandedSolutionAndStaysNearItsPoints) {
    std::vector<RwV3d> points;
    for (int k = 0; k < 16; ++k)
        points.push_back(RwV3d{static_cast<float>(k), std::sin(k * 0.5f), 0.0f});
    RwSpline* spline = RwSplineCreate(16, rwSPLINETYPEOPENLOOPBSPLINE, points.data());
    ASSERT_NE(spline, nullptr);
    for (int k = 0; k < 16; ++k)
        ExpectNear(Evaluate(spline, k / 15.0f).pos, points[k], 0.02f, "banded approximation past ten points");
    RwSplineDestroy(spline);
}

TEST_F(SplineTest, ClosedSplineVisitsEachPointAndWraps) {
    std::vector<RwV3d> ring;
    // 0.785398 is a quarter of pi, so the eight points are evenly spaced on a circle of radius 5
    // at height 1.
    for (int k = 0; k < 8; ++k)
        ring.push_back(RwV3d{std::cos(k * 0.785398f) * 5, 1.0f, std::sin(k * 0.785398f) * 5});
    RwSpline* spline = RwSplineCreate(8, rwSPLINETYPECLOSEDLOOPBSPLINE, ring.data());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->numCtrlPoints, 11) << "n + 3 internal points";
    EXPECT_EQ(RwSplineGetNumControlPoints(spline), 8);
    // A closed spline has one more span, from the last point back to the first, so the divisor is
    // n and not n - 1 as on an open one.
    for (int k = 0; k < 8; ++k)
        ExpectNear(Evaluate(spline, k / 8.0f).pos, ring[k], kNear, "point k at t = k / 8");
    ExpectNear(Evaluate(spline, 1.0f).pos, ring[0], kNear, "back at the first point at t = 1");
    const RwMatrix a = Evaluate(spline, 1.75f), b = Evaluate(spline, 0.75f);
    ExpectNear(a.pos, b.pos, 1e-5f, "t above 1 wraps on a closed spline");
    ExpectNear(a.at, b.at, 1e-5f, "with the same frame");
    RwSplineDestroy(spline);

    const RwV3d two[] = {{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(RwSplineCreate(2, rwSPLINETYPECLOSEDLOOPBSPLINE, two), nullptr) << "a closed spline needs three points";
    TakeError();
}

TEST_F(SplineTest, ThreePointClosedSplineSolvesTheCyclicSystemExactly) {
    const RwV3d tri[] = {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}};
    RwSpline* spline = RwSplineCreate(3, rwSPLINETYPECLOSEDLOOPBSPLINE, tri);
    ASSERT_NE(spline, nullptr);
    // Each given point is (Q[i-1] + 4 Q[i] + Q[i+1]) / 6 of the internal points.
    const RwV3d* q = spline->internalPoints;
    // Given point i sits over internal point i + 1, with its neighbours on both sides. Solved by
    // hand with cyclic neighbours, the first point (0, 0, 0) has centre (-1, -1, 0) between (-1,
    // 5, 0) and (5, -1, 0): in x, (-1 - 4 + 5) / 6 = 0. No sampled basis table is involved, hence
    // the tighter 1e-5.
    for (int i = 0; i < 3; ++i) {
        const RwV3d &l = q[i], &c = q[i + 1], &r = q[i + 2];
        const RwV3d b{(l.x + 4 * c.x + r.x) / 6, (l.y + 4 * c.y + r.y) / 6, (l.z + 4 * c.z + r.z) / 6};
        ExpectNear(b, tri[i], 1e-5f, "B-spline point over the internal points");
    }
    RwSplineDestroy(spline);
}

TEST_F(SplineTest, ParameterRulesAndEasing) {
    const RwV3d pts[] = {{0, 0, 0}, {2, 1, 0}, {4, 0, 1}, {6, 2, 0}, {8, 0, 0}};
    RwSpline* spline = RwSplineCreate(5, rwSPLINETYPEOPENLOOPBSPLINE, pts);
    ASSERT_NE(spline, nullptr);
    ExpectNear(Evaluate(spline, -0.25f).pos, Evaluate(spline, 0.25f).pos, 0, "a negative t is taken as |t|");
    // Both eased values fit 2t² in the first half and 1 - 2(1 - t)² in the second: 2 * 0.0625 =
    // 0.125 and 1 - 2 * 0.0625 = 0.875.
    ExpectNear(Evaluate(spline, 0.25f, rwSPLINEPATHNICEENDS).pos, Evaluate(spline, 0.125f).pos, 1e-6f,
               "eased 0.25 is 0.125");
    ExpectNear(Evaluate(spline, 0.75f, rwSPLINEPATHNICEENDS).pos, Evaluate(spline, 0.875f).pos, 1e-6f,
               "eased 0.75 is 0.875");
    ExpectNear(Evaluate(spline, 3.0f).pos, pts[4], kNear, "an open spline stops at its end");

    RwMatrix m{};
    // The error carries the plugin's own ID, so code 1 is to be read among the spline plugin's
    // codes, not the engine's.
    EXPECT_EQ(RwSplineEvaluateMatrix(spline, 12, 0.5f, nullptr, &m), -1.0f);
    RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwID_SPLINEPLUGIN);
    EXPECT_EQ(err.errorCode, 1) << "unknown evaluation mode";
    RwSplineDestroy(spline);
}

TEST_F(SplineTest, FrameFollowsTheTangentAndTheGivenUp) {
    const RwV3d line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    RwSpline* spline = RwSplineCreate(4, rwSPLINETYPEOPENLOOPBSPLINE, line);
    ASSERT_NE(spline, nullptr);
    const RwV3d yUp{0, 1, 0}, zero{0, 0, 0};
    RwMatrix m{};
    const float curvature = RwSplineEvaluateMatrix(spline, rwSPLINEPATHSMOOTH, 0.5f, &yUp, &m);
    EXPECT_NEAR(curvature, 0.0f, 1e-4f) << "a straight line does not bend";
    ExpectNear(m.at, RwV3d{1, 0, 0}, 1e-3f, "at is the direction of travel");
    ExpectNear(m.up, RwV3d{0, 1, 0}, 1e-3f, "up follows the given up");
    // Worked out, (0, 1, 0) x (1, 0, 0) = (0, 0, -1); swapping the operands would flip the sign.
    ExpectNear(m.right, RwV3d{0, 0, -1}, 1e-3f, "right = up x at");
    const RwMatrix z = Evaluate(spline, 0.5f, rwSPLINEPATHSMOOTH, &zero);
    ExpectNear(z.up, m.up, 1e-6f, "a zero up vector stands for (0, 1, 0)");
    ExpectNear(z.right, m.right, 1e-6f, "a zero up vector stands for (0, 1, 0)");

    // A straight line offers no bending direction to derive an up from, so this reaches the
    // fallback used when the caller passes none.
    const RwMatrix free = Evaluate(spline, 0.5f);
    ExpectNear(free.up, RwV3d{0, 1, 0}, 1e-6f, "no bend and no up: up is (0, 1, 0)");
    ExpectNear(free.right, RwV3d{0, 0, -1}, 1e-3f, "right from that up");
    RwSplineDestroy(spline);
}

TEST_F(SplineTest, ControlPointsAreKeptAndCheckedByIndex) {
    const RwV3d pts[] = {{0, 0, 0}, {1, 5, 0}, {2, 0, 7}, {3, 1, 0}};
    RwSpline* spline = RwSplineCreate(4, rwSPLINETYPEOPENLOOPBSPLINE, pts);
    ASSERT_NE(spline, nullptr);
    RwV3d p{};
    ASSERT_EQ(RwSplineGetControlPoint(spline, 2, &p), &p);
    // Tolerance 0 holds because the getter must hand back the point as given, not one recomputed
    // from the internal points.
    ExpectNear(p, pts[2], 0, "given point 2");
    for (RwInt32 bad : {-1, 4}) {
        EXPECT_EQ(RwSplineGetControlPoint(spline, bad, &p), nullptr) << bad;
        EXPECT_EQ(TakeError().errorCode, rwERRORBADENUM) << "control point out of range";
    }
    RwSplineDestroy(spline);
    EXPECT_EQ(RwSplineCreate(4, 3, pts), nullptr) << "unknown kind";
    EXPECT_EQ(TakeError().errorCode, 1);
}

TEST_F(SplineTest, ReadsAssembledSplineFilesWithFullLengthNames) {
    const std::vector<RwV3d> pts = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
    const char* name = "abcdefghijklmnopqrstuvwxyz012345";  // all 32 bytes used
    const std::vector<RwUInt8> open = SplinePayload(name, 5, rwSPLINETYPEOPENLOOPBSPLINE, pts);
    WriteFuzzSeed("spline_read", "open5", open);
    RwSpline* spline = ReadPayload(open);
    ASSERT_NE(spline, nullptr);
    // All 32 bytes hold letters or digits, so there is no terminating zero and a string comparison
    // would run past the name.
    EXPECT_EQ(std::memcmp(spline->name, name, 32), 0) << "the name is kept in full, unterminated";
    EXPECT_EQ(RwSplineGetNumControlPoints(spline), 5);
    ExpectNear(Evaluate(spline, 0.5f).pos, pts[2], kNear, "the read spline passes through its points");
    RwSplineDestroy(spline);

    const std::vector<RwUInt8> ring =
        SplinePayload("ring", 3, rwSPLINETYPECLOSEDLOOPBSPLINE, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    WriteFuzzSeed("spline_read", "ring3", ring);
    spline = ReadPayload(ring);
    ASSERT_NE(spline, nullptr);
    EXPECT_STREQ(spline->name, "ring");
    RwSplineDestroy(spline);
}

TEST_F(SplineTest, BadFilesFailCleanly) {
    const std::vector<RwV3d> pts = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    struct Case {
        const char* what;
        std::vector<RwUInt8> bytes;
    } cases[] = {
        {"short header", std::vector<RwUInt8>(20, 0)},
        {"points cut short",
         [&] {
             auto b = SplinePayload("cut", 4, 1, pts);
             // Five bytes is less than one twelve-byte point, so the data ends inside the points
             // while the count still says four.
             b.resize(b.size() - 5);
             return b;
         }()},
        {"count past the points", SplinePayload("more", 40, 1, pts)},
        {"absurd count", SplinePayload("huge", 0xFFFFFFF0u, 1, pts)},
        {"unknown kind", SplinePayload("kind", 4, 7, pts)},
        {"too few open points", SplinePayload("few", 2, 1, {{0, 0, 0}, {1, 0, 0}})},
        {"no points", SplinePayload("none", 0, 2, {})},
    };
    // A null result alone is not enough: a reader that gave up silently would pass the first check
    // and fail the second.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadPayload(c.bytes), nullptr) << c.what;
        EXPECT_NE(TakeError().errorCode, rwERRORNONE) << c.what << ": an error is raised";
    }
}

}  // namespace

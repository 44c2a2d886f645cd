// The 2D toolkit: path points, normals and joins, flattening, the transformation
// stack, brushes, and pixels of filled and stroked paths read back from the device.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_local.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "immediate_fixture.h"

// The texture module's registration (its header and the render-state header name
// the same filter constants, so it is declared here).
RwBool RwTextureModuleRegister(void);

namespace {

// Expected values for one path point: its position, its join normal and the distance along the
// path from the start. At a corner the normal is longer than one unit, so that moving along it by
// half the stroke width lands on the mitre.
struct PointCase {
    int index;
    float x, y, nx, ny, length;
};

class Toolkit2dTest : public ImmediateTest {
protected:
    // The toolkit is closed before the base fixture takes down what it draws with, and only if
    // Open succeeded in opening it. The texture module leaves the table last.
    void TearDown() override {
        if (open) Rw2dClose();
        open = false;
        ImmediateTest::TearDown();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }
    // The toolkit open on the fixture's camera with one unit per pixel.
    bool Open() {
        // The module is registered before Start, and the short circuit skips Start if that fails.
        // A false result makes the calling test skip itself instead of failing.
        if (!RwTextureModuleRegister() || !Start()) return false;
        // The layer depth test draws at a depth of 0.25, so the near plane has to lie closer than
        // that.
        RwCameraSetNearClipPlane(camera, 0.1f);
        // Recorded before the viewport is set, so that TearDown closes the toolkit even when
        // setting the viewport fails.
        open = Rw2dOpen(camera);
        EXPECT_TRUE(open);
        return open && Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight);
    }
    // The cases may name just some of the points, in whatever order. ASSERT_LT guards the array
    // access, but it leaves this helper and not the test that called it.
    static void ExpectPoints(const Rw2dPath* sub, const std::vector<PointCase>& cases) {
        RwInt32 n = 0;
        const Rw2dPathPoint* p = Rw2dPathGetPoints(sub, &n);
        for (const PointCase& c : cases) {
            SCOPED_TRACE(c.index);
            ASSERT_LT(c.index, n);
            EXPECT_NEAR(p[c.index].x, c.x, 1e-4f);
            EXPECT_NEAR(p[c.index].y, c.y, 1e-4f);
            EXPECT_NEAR(p[c.index].nx, c.nx, 1e-3f);
            EXPECT_NEAR(p[c.index].ny, c.ny, 1e-3f);
            EXPECT_NEAR(p[c.index].length, c.length, 1e-3f);
        }
    }
    // The pixel under the 2D point (x, y) of a one-unit-per-pixel viewport.
    DWORD At(float x, float y) { return Pixel((int)x, kHeight - 1 - (int)y); }
    // Pixels are packed as alpha, red, green and blue from the top byte down, so 0xFFFF0000 gives
    // 255.
    static int Red(DWORD c) { return (int)(c >> 16 & 0xFF); }

    bool open = false;
};

TEST_F(Toolkit2dTest, RectanglePointsCarryOutwardNormalsAndMitredCorners) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dPath* path = Rw2dPathRect(Rw2dPathCreate(), 0, 0, 10, 10);
    RwInt32 n = 0;
    Rw2dPathGetPoints(path, &n);
    // The four corners and the starting point once more, so that the closing edge has an end and
    // the last length is the perimeter, 40.
    EXPECT_EQ(n, 5);
    EXPECT_EQ(path->closed, 1u);
    EXPECT_EQ(path->flat, 1u);
    // A segment with direction (dx, dy) has the normal (dy, -dx). At the first corner the bottom
    // edge gives (0, -1) and the left edge (-1, 0); their mitre is (-1, -1), which points outward.
    // The repeated last point carries the same normal.
    ExpectPoints(path, {{0, 0, 0, -1, -1, 0},
                        {1, 10, 0, 1, -1, 10},
                        {2, 10, 10, 1, 1, 20},
                        {3, 0, 10, -1, 1, 30},
                        {4, 0, 0, -1, -1, 40}});
    Rw2dPathDestroy(path);
}

TEST_F(Toolkit2dTest, OpenPathNormalsJoinsAndEditingRules) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dPath* path = Rw2dPathCreate();
    // A lineto with no moveto before it adds nothing.
    Rw2dPathLineto(path, 5, 5);
    RwInt32 n = 0;
    Rw2dPathGetPoints(path, &n);
    EXPECT_EQ(n, 0);
    Rw2dPathMoveto(path, 0, 0);
    Rw2dPathLineto(path, 3, 4);   // direction (0.6, 0.8): normal (0.8, -0.6)
    Rw2dPathLineto(path, 3, 10);  // direction (0, 1): normal (1, 0)
    // Join of m = (0.8, -0.6) and n = (1, 0): s = (1.8, -0.6), m.s = 1.8.
    ExpectPoints(path, {{0, 0, 0, 0.8f, -0.6f, 0}, {1, 3, 4, 1.0f, -1.0f / 3.0f, 5}, {2, 3, 10, 1, 0, 11}});
    // A second moveto after a first one leaves a lone point in its own sub-path.
    Rw2dPath* lone = Rw2dPathCreate();
    Rw2dPathMoveto(lone, 1, 1);
    Rw2dPathMoveto(lone, 2, 2);
    ASSERT_NE(lone->next, nullptr);
    Rw2dPathGetPoints(lone, &n);
    EXPECT_EQ(n, 1);
    // The path remembers the sub-path being edited, so new points go to the second one, while
    // Rw2dPathGetPoints on the head still sees the first.
    EXPECT_EQ(lone->current, lone->next);
    EXPECT_EQ(lone->closed, 0u);
    // Unlock keeps the points; lock and empty bring the path back to its start.
    Rw2dPathUnlock(path);
    EXPECT_EQ(path->count, 3);
    ExpectPoints(path, {{2, 3, 10, 1, 0, 11}});
    Rw2dPathLock(path);
    // While a path is locked its count is -1, and unlocking stores the real number of points.
    // Rw2dPathGetPoints answers in both states, as the checks around this line show.
    EXPECT_EQ(path->count, -1);
    ExpectPoints(path, {{1, 3, 4, 1.0f, -1.0f / 3.0f, 5}});
    Rw2dPathEmpty(lone);
    Rw2dPathGetPoints(lone, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lone->next, nullptr);
    // An exact reversal has no join vector: the point keeps a finite normal.
    Rw2dPath* back = Rw2dPathCreate();
    // Each call returns the path, so the innermost runs first. The normals of the two segments are
    // (0, -1) and (0, 1); their sum is zero, and dividing it by its product with the first normal
    // would be 0 / 0.
    Rw2dPathLineto(Rw2dPathLineto(Rw2dPathMoveto(back, 0, 0), 4, 0), 0, 0);
    const Rw2dPathPoint* p = Rw2dPathGetPoints(back, &n);
    ASSERT_EQ(n, 3);
    EXPECT_TRUE(std::isfinite(p[1].nx) && std::isfinite(p[1].ny));
    EXPECT_TRUE(Rw2dPathDestroy(path));
    EXPECT_TRUE(Rw2dPathDestroy(lone));
    EXPECT_TRUE(Rw2dPathDestroy(back));
    EXPECT_FALSE(Rw2dPathDestroy(nullptr));
}

TEST_F(Toolkit2dTest, CurvesFlattenToTheToleranceOfHalfAPixel) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    // Control points 0.1 off the chord are within the tolerance, so one line is enough. In the
    // second case the chord has no length, which would make a test of distance to the chord
    // useless, yet the curve must still be split at least once.
    struct Case {
        const char* what;
        float x1, y1, x2, y2, x3, y3;
        int minLines, maxLines;
    } cases[] = {
        {"control points on the chord", 3, 0.1f, 6, -0.1f, 9, 0, 1, 1},
        {"end equal to the start", 10, 10, -10, 10, 0, 0, 2, 128},
        {"a deep bend", 0, 40, 40, 40, 40, 0, 4, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rw2dPath* path = Rw2dPathCreate();
        Rw2dPathCurveto(Rw2dPathMoveto(path, 0, 0), c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        EXPECT_EQ(path->flat, 0u);
        // The flattened path is read while its source exists; the test destroys the source alone.
        const Rw2dPath* flat = Rw2dPathFlatten(path);
        RwInt32 n = 0;
        const Rw2dPathPoint* p = Rw2dPathGetPoints(flat, &n);
        // A run of n points makes n - 1 lines.
        EXPECT_GE(n - 1, c.minLines);
        EXPECT_LE(n - 1, c.maxLines);
        ASSERT_GE(n, 2);
        // The end point is compared exactly, not within a tolerance: flattening must end on the
        // given point so that the next segment joins it.
        EXPECT_EQ(p[n - 1].x, c.x3);
        EXPECT_EQ(p[n - 1].y, c.y3);
        Rw2dPathDestroy(path);
    }
    // An oval of radius 20 stays within half a pixel of its circle.
    Rw2dPath* oval = Rw2dPathOval(Rw2dPathCreate(), 10, 10, 40, 40);
    EXPECT_EQ(oval->closed, 1u);
    const Rw2dPath* flat = Rw2dPathFlatten(oval);
    RwInt32 n = 0;
    const Rw2dPathPoint* p = Rw2dPathGetPoints(flat, &n);
    EXPECT_GT(n, 8);
    // The oval fills the box from (10, 10) with sides of 40, so its centre is (30, 30) and its
    // radius 20.
    for (RwInt32 i = 0; i < n; ++i)
        EXPECT_NEAR(std::hypot(p[i].x - 30, p[i].y - 30), 20.0f, 0.5f) << i;
    Rw2dPathDestroy(oval);
}

TEST_F(Toolkit2dTest, TransformStackHoldsThirtyTwoEntriesAndCombinesInLocalSpace) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    // One entry is there from the start, so a full stack takes one push fewer than its size. The
    // pops further down count the same way, and the final entry cannot be removed.
    for (int i = 1; i < rw2dCTMSTACKSIZE; ++i)
        ASSERT_TRUE(Rw2dCTMPush()) << i;
    Rw2dCTMTranslate(5, 0);
    // A copy is needed because Rw2dCTMGetTop returns a pointer to the live entry, which the
    // refused push and the viewport call might change.
    const RwMatrix top = *Rw2dCTMGetTop();
    EXPECT_FALSE(Rw2dCTMPush());
    EXPECT_EQ(0, memcmp(&top, Rw2dCTMGetTop(), sizeof(RwMatrix)));
    // The viewport leaves a full stack as it was.
    Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight);
    EXPECT_EQ(0, memcmp(&top, Rw2dCTMGetTop(), sizeof(RwMatrix)));
    for (int i = 1; i < rw2dCTMSTACKSIZE; ++i)
        ASSERT_TRUE(Rw2dCTMPop());
    EXPECT_FALSE(Rw2dCTMPop());

    struct Case {
        const char* what;
        void (*apply)();
        RwV3d in, out;
    } cases[] = {
        {"translate then scale: the scale acts first",
         [] { Rw2dCTMTranslate(10, 0), Rw2dCTMScale(2, 3); },
         {1, 1, 0},
         {12, 3, 0}},
        {"scale then translate: the translation is scaled",
         [] { Rw2dCTMScale(2, 3), Rw2dCTMTranslate(10, 0); },
         {1, 1, 0},
         {22, 3, 0}},
        {"rotate a quarter turn", [] { Rw2dCTMRotate(90); }, {1, 0, 0}, {0, 1, 0}},
        {"identity resets", [] { Rw2dCTMScale(4, 4), Rw2dCTMSetIdentity(); }, {1, 2, 0}, {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Works on an entry of its own, so that the matrix below is back in place for the next
        // case. For the point (1, 1), translating then scaling gives 1 x 2 + 10 = 12, and scaling
        // then translating gives (1 + 10) x 2 = 22.
        ASSERT_TRUE(Rw2dCTMPush());
        Rw2dCTMSetIdentity();
        c.apply();
        RwV3d out;
        RwV3dTransformPoint(&out, &c.in, Rw2dCTMGetTop());
        EXPECT_NEAR(out.x, c.out.x, 1e-4f);
        EXPECT_NEAR(out.y, c.out.y, 1e-4f);
        Rw2dCTMPop();
    }
    // Zero and negative depths are refused, and the depth in force stays at 1.
    EXPECT_FALSE(Rw2dSetLayerDepth(0.0f));
    EXPECT_FALSE(Rw2dSetLayerDepth(-1.0f));
    EXPECT_EQ(Rw2dGetLayerDepth(), 1.0f);
}

TEST_F(Toolkit2dTest, BrushFlagsFollowTheCornersAndTheTexture) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dBrush* brush = Rw2dBrushCreate();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->flags, 0u);
    EXPECT_EQ(brush->halfWidth, 0.5f);
    EXPECT_EQ(brush->refCount, 1);
    const RwRGBA grey = {10, 20, 30, 40}, red = {255, 0, 0, 255};
    Rw2dBrushSetRGBA(brush, &grey, &grey, &grey, &grey);
    EXPECT_EQ(brush->flags & rw2dBRUSHVARYCOLOUR, 0u);
    EXPECT_EQ(brush->colour[0], 10);
    EXPECT_EQ(brush->colour[3], 40);
    Rw2dBrushSetRGBA(brush, &grey, &red, &grey, &grey);
    EXPECT_NE(brush->flags & rw2dBRUSHVARYCOLOUR, 0u);
    // The corners come as bottom left, bottom right, top right, top left. The bottom delta is the
    // second minus the first, 255 - 10 = 245; the top pair is equal, so its delta is 0.
    EXPECT_EQ(brush->bottomDelta.r, 245.0f);
    EXPECT_EQ(brush->topDelta.r, 0.0f);
    const RwV2d a = {0, 0}, b = {0, 1}, c = {1, 1};
    Rw2dBrushSetUV(brush, &a, &a, &b, &b);  // bases differ, deltas are zero
    EXPECT_EQ(brush->flags & rw2dBRUSHSTROKEUV, 0u);
    // The coordinates now change along the bottom edge, from (0, 0) to (1, 1), which is what
    // raises the flag.
    Rw2dBrushSetUV(brush, &a, &c, &c, &b);
    EXPECT_NE(brush->flags & rw2dBRUSHSTROKEUV, 0u);
    EXPECT_FALSE(Rw2dBrushDestroy(nullptr));
    // Stands in for a second owner. The first destroy just drops a reference and reports FALSE;
    // the second releases the brush and reports TRUE.
    brush->refCount = 2;
    EXPECT_FALSE(Rw2dBrushDestroy(brush));
    EXPECT_TRUE(Rw2dBrushDestroy(brush));
}

TEST_F(Toolkit2dTest, FilledRectangleCoversItsPixelsAtAnyLayerDepth) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dBrush* brush = Rw2dBrushCreate();
    const RwRGBA red = {255, 0, 0, 255};
    Rw2dBrushSetRGBA(brush, &red, &red, &red, &red);
    Rw2dPath* path = Rw2dPathRect(Rw2dPathCreate(), 0, 0, 8, 6);
    Rw2dPath* whole = Rw2dPathRect(Rw2dPathCreate(), 0, 0, (float)kWidth, (float)kHeight);
    // The layer depth must not affect size or position, so the same pixels are expected at all
    // three depths.
    for (float depth : {1.0f, 0.25f, 5.0f}) {
        SCOPED_TRACE(depth);
        ASSERT_TRUE(Rw2dSetLayerDepth(depth));
        ASSERT_TRUE(Begin());
        Rw2dPathFill(path, brush);
        End();
        // The toolkit's y axis points up while pixel rows count down, so At turns y over and this
        // reads column 0 of row kHeight - 1. The samples sit on pixel centres: 7.5 lies inside a
        // width of 8, and 8.5 outside.
        EXPECT_EQ(At(0.5f, 0.5f), 0xFFFF0000u);  // bottom-left pixel
        EXPECT_EQ(At(7.5f, 5.5f), 0xFFFF0000u);
        EXPECT_EQ(At(8.5f, 0.5f), kBlack);
        EXPECT_EQ(At(0.5f, 6.5f), kBlack);
        ASSERT_TRUE(Begin());
        Rw2dPathFill(whole, brush);
        End();
        EXPECT_EQ(At(kWidth - 0.5f, kHeight - 0.5f), 0xFFFF0000u);  // top-right pixel
    }
    Rw2dPathDestroy(path);
    Rw2dPathDestroy(whole);
    Rw2dBrushDestroy(brush);
}

TEST_F(Toolkit2dTest, StrokeDrawsAMitredBandWithSquareEnds) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dBrush* brush = Rw2dBrushCreate();  // white, one unit wide
    // The half-unit offset centres the line on a pixel. With a half width of 0.5 the left side
    // covers x from 10 to 11, exactly pixel column 10.
    Rw2dPath* frame = Rw2dPathRect(Rw2dPathCreate(), 10.5f, 10.5f, 20, 20);
    ASSERT_TRUE(Begin());
    Rw2dPathStroke(frame, brush);
    End();
    for (float x : {10.5f, 20.5f, 30.5f})
        EXPECT_EQ(At(x, 10.5f), 0xFFFFFFFFu) << x;
    EXPECT_EQ(At(10.5f, 20.5f), 0xFFFFFFFFu);
    EXPECT_EQ(At(30.5f, 30.5f), 0xFFFFFFFFu);  // a mitred corner
    EXPECT_EQ(At(20.5f, 20.5f), kBlack);       // inside
    EXPECT_EQ(At(8.5f, 10.5f), kBlack);        // outside

    // An open line eight units wide ends square at its end points.
    Rw2dPath* line = Rw2dPathCreate();
    Rw2dPathLineto(Rw2dPathMoveto(line, 10, 40), 50, 40);
    // The band now reaches from y = 36 to y = 44, so 36.5 and 43.5 are inside and 44.5 is outside.
    // Lengthwise it stops at x = 10 and x = 50, with nothing added beyond the end points.
    brush->halfWidth = 4.0f;
    ASSERT_TRUE(Begin());
    Rw2dPathStroke(line, brush);
    End();
    EXPECT_EQ(At(10.5f, 36.5f), 0xFFFFFFFFu);
    EXPECT_EQ(At(49.5f, 43.5f), 0xFFFFFFFFu);
    EXPECT_EQ(At(9.5f, 40.5f), kBlack);
    EXPECT_EQ(At(50.5f, 40.5f), kBlack);
    EXPECT_EQ(At(30.5f, 44.5f), kBlack);
    Rw2dPathDestroy(frame);
    Rw2dPathDestroy(line);
    Rw2dBrushDestroy(brush);
}

TEST_F(Toolkit2dTest, GradientBrushShadesAcrossTheBoundingBox) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dBrush* brush = Rw2dBrushCreate();
    const RwRGBA dark = {0, 0, 0, 255}, red = {255, 0, 0, 255};
    Rw2dBrushSetRGBA(brush, &dark, &red, &red, &dark);  // horizontal: dark left, red right
    Rw2dPath* path = Rw2dPathRect(Rw2dPathCreate(), 0, 0, (float)kWidth, (float)kHeight);
    ASSERT_TRUE(Begin());
    Rw2dPathFill(path, brush);
    End();
    // Starting below zero lets the first sample pass even if its red is 0. From then on red has to
    // rise strictly from sample to sample.
    int previous = -1;
    for (float x = 0.5f; x < kWidth; x += 8) {
        const int red8 = Red(At(x, 20.5f));
        EXPECT_GT(red8, previous) << x;
        EXPECT_NEAR(red8, 255.0f * x / kWidth, 8.0f) << x;
        previous = red8;
    }
    Rw2dPathDestroy(path);
    Rw2dBrushDestroy(brush);
}

TEST_F(Toolkit2dTest, LongOutlineFillsAcrossBatchesWithoutGaps) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    Rw2dBrush* brush = Rw2dBrushCreate();
    Rw2dPath* disc = Rw2dPathCreate();
    const float pi = 3.14159265f;
    // The disc has its centre at (32, 24) and a radius of 20, and its 300 points are meant to be
    // more than one batch can hold.
    Rw2dPathMoveto(disc, 32 + 20, 24);
    for (int i = 1; i < 300; ++i)
        Rw2dPathLineto(disc, 32 + 20 * std::cos(2 * pi * i / 300), 24 + 20 * std::sin(2 * pi * i / 300));
    Rw2dPathClose(disc);
    ASSERT_TRUE(Begin());
    // Clearing the log after Begin leaves the draw calls of the fill to be counted. Both kinds of
    // call are added up, since either may carry a batch.
    ClearLog();
    Rw2dPathFill(disc, brush);
    End();
    EXPECT_GE(Log("DrawIndexedPrimitive").size() + Log("DrawPrimitive").size(), 2u);
    // Samples 64 directions at three radii well inside the edge. A piece lost where one batch ends
    // and the next begins would show as a pixel that is not white.
    for (int a = 0; a < 64; ++a) {
        for (float r : {4.0f, 10.0f, 17.0f}) {
            const float x = 32 + r * std::cos(2 * pi * a / 64), y = 24 + r * std::sin(2 * pi * a / 64);
            EXPECT_EQ(At(x, y), 0xFFFFFFFFu) << a << " " << r;
        }
    }
    Rw2dPathDestroy(disc);
    Rw2dBrushDestroy(brush);
}

}  // namespace

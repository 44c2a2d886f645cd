/*
 * Exercises the immediate-mode 3D calls on a test device and judges them by back-buffer pixels,
 * logged device calls, error codes and pipeline pointers. A drawing test starts the engine, opens
 * the camera update with Begin, opens a batch with RwIm3DTransform, renders from it, closes it
 * with RwIm3DEnd and closes the update with End before it reads a pixel. Checks of the log call
 * ClearLog just before the calls they measure, so earlier locks and draws do not count. A test is
 * skipped when Start finds no window or device.
 */
#include "engine/d3d9/d3d9_im3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/rw_matrix.h"
#include "engine/core/rw_pipeline.h"
#include "immediate_fixture.h"

namespace {

struct P3 {
    float x, y, z;
};

// All vertices get the same colour and texture coordinates of zero, so a test that samples a
// texture must set u and v itself. No points give an empty vector.
std::vector<RwIm3DVertex> Vertices(const std::vector<P3>& points, DWORD colour) {
    std::vector<RwIm3DVertex> out;
    for (const P3& p : points)
        out.push_back({p.x, p.y, p.z, 0, 0, -1, colour, 0, 0});
    return out;
}

// The camera sits at the origin looking along +z with a 1 x 1 view window: at
// depth 10 a point (x, y) lands at screen (32 - 3.2 x, 24 - 2.4 y) of the 64 x 48
// target (the engine's x axis points to the screen's left).
// A square of half-size 5 at depth 10 covers screen x 16..48 and y 12..36.
const std::vector<P3> kSquareStrip = {{-5, -5, 10}, {5, -5, 10}, {-5, 5, 10}, {5, 5, 10}};
// A fan turns about its first vertex, so the corners go round the edge: triangles (0, 1, 2) and
// (0, 2, 3). The zigzag order of the strip would leave part of the square uncovered here.
const std::vector<P3> kSquareFan = {{-5, -5, 10}, {5, -5, 10}, {5, 5, 10}, {-5, 5, 10}};
// A list shares no vertices, so the square takes six: two triangles that both hold the diagonal
// from (5, -5) to (-5, 5).
const std::vector<P3> kSquareList = {{-5, -5, 10}, {5, -5, 10}, {-5, 5, 10}, {5, -5, 10}, {5, 5, 10}, {-5, 5, 10}};

// A failed ASSERT leaves a test at once, perhaps with its batch still open, so the tear-down
// closes the batch before the next test runs.
class Im3D : public ImmediateTest {
protected:
    // The result is a copy taken at the time of the call. It does not follow later draws or a
    // device reset, so fetch it anew for each check.
    RwD3D9Im3DInfo Info() {
        RwD3D9Im3DInfo info;
        RwD3D9Im3DGetInfo(&info);
        return info;
    }
    // A pixel at (x, y) or its left neighbour has the colour (lines may fall on either side).
    bool NearPixelIs(int x, int y, DWORD colour) { return Pixel(x, y) == colour || Pixel(x - 1, y) == colour; }
    // The batch must close before the base class destroys the camera and tears the engine down.
    // With no batch open RwIm3DEnd returns false and records no error, so a test that closed its
    // own batch is not disturbed.
    void TearDown() override {
        RwIm3DEnd();
        ImmediateTest::TearDown();
    }
};

// One primitive drawn in a frame of its own. The pixel at (inX, inY) must turn red and the one at
// (outX, outY) must stay black, which catches both a missing primitive and one that spreads too
// far.
struct Im3DPrimitiveCase {
    const char* name;
    RwPrimitiveType type;
    std::vector<P3> points;
    std::vector<RwUInt16> indices;  // empty: not indexed
    bool line;                      // inside pixel lies on a line
    int inX, inY, outX, outY;
};

// Plain and indexed draws of the same shapes must give the same picture, whether the indices reach
// the device or the vertices are expanded first.
TEST_F(Im3D, EveryPrimitiveTypeDrawsThroughTheCamera) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // A vertical line x = 0 from y -10 to 10 at depth 10, and a polyline along the
    // top then down the side of the square.
    const std::vector<P3> vertical = {{0, -10, 10}, {0, 10, 10}};
    // On screen the corners are (16, 12), (48, 12) and (48, 36), so pixel (48, 30) lies on the
    // side going down and (40, 30) lies inside the bend, where a filled shape would show.
    const std::vector<P3> corner = {{5, 5, 10}, {-5, 5, 10}, {-5, -5, 10}};
    // The square covers (40, 30) and not (5, 5). The vertical line runs down column 32, so (32,
    // 40) is on it and (20, 40) is well clear. The indexed line list {0, 1, 1, 0} draws that line
    // twice, once in each direction.
    const std::vector<Im3DPrimitiveCase> cases = {
        {"triangle list", rwPRIMTYPETRILIST, kSquareList, {}, false, 40, 30, 5, 5},
        {"triangle strip", rwPRIMTYPETRISTRIP, kSquareStrip, {}, false, 40, 30, 5, 5},
        {"triangle fan", rwPRIMTYPETRIFAN, kSquareFan, {}, false, 40, 30, 5, 5},
        {"line list", rwPRIMTYPELINELIST, vertical, {}, true, 32, 40, 20, 40},
        {"polyline", rwPRIMTYPEPOLYLINE, corner, {}, true, 48, 30, 40, 30},
        {"indexed triangle list, through the index buffer",
         rwPRIMTYPETRILIST,
         kSquareStrip,
         {0, 1, 2, 1, 3, 2},
         false,
         40,
         30,
         5,
         5},
        {"indexed triangle strip, expanded", rwPRIMTYPETRISTRIP, kSquareStrip, {3, 2, 1, 0}, false, 40, 30, 5, 5},
        {"indexed triangle fan, expanded", rwPRIMTYPETRIFAN, kSquareFan, {0, 1, 2, 3}, false, 40, 30, 5, 5},
        {"indexed line list, through the index buffer",
         rwPRIMTYPELINELIST,
         vertical,
         {0, 1, 1, 0},
         true,
         32,
         40,
         20,
         40},
        {"indexed polyline, expanded", rwPRIMTYPEPOLYLINE, corner, {0, 1, 2}, true, 48, 30, 40, 30},
    };
    for (const Im3DPrimitiveCase& c : cases) {
        // Begin clears to black for each case, so a red pixel can't be left over from the case
        // before.
        ASSERT_TRUE(Begin()) << c.name;
        std::vector<RwIm3DVertex> v = Vertices(c.points, kRed);
        // The indexed render call takes a pointer to non-const indices, so the constant case table
        // is copied first.
        std::vector<RwUInt16> idx = c.indices;
        // On success the transform returns the caller's own vertex pointer, and null means that no
        // batch was opened.
        ASSERT_EQ(RwIm3DTransform(v.data(), (RwUInt32)v.size(), nullptr, 0), v.data()) << c.name;
        // The result is kept and checked after End, so a failed draw still closes the batch and
        // the camera update before the next case begins.
        const RwBool drawn = idx.empty() ? RwIm3DRenderPrimitive(c.type)
                                         : RwIm3DRenderIndexedPrimitive(c.type, idx.data(), (RwInt32)idx.size());
        EXPECT_TRUE(RwIm3DEnd()) << c.name;
        End();
        EXPECT_TRUE(drawn) << c.name;
        if (c.line) {
            EXPECT_TRUE(NearPixelIs(c.inX, c.inY, kRed)) << c.name << ": a pixel on the line";
        } else {
            EXPECT_EQ(Pixel(c.inX, c.inY), kRed) << c.name << ": a pixel the primitive covers";
        }
        EXPECT_EQ(Pixel(c.outX, c.outY), kBlack) << c.name << ": a pixel it leaves alone";
    }
}

TEST_F(Im3D, BatchIsDrawnUnderItsMatrixWithTextureAndVertexColour) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    const DWORD texels[4] = {kRed, kGreen, kBlue, kWhite};
    RwRaster* texture = Texture(texels);
    ASSERT_NE(texture, nullptr);
    // The square at depth 0, moved to depth 10 by the matrix; u runs to the screen's right.
    std::vector<RwIm3DVertex> v = Vertices({{5, 5, 0}, {-5, 5, 0}, {5, -5, 0}, {-5, -5, 0}}, 0xFF00FFFFu);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].u = uv[i][0];
        v[i].v = uv[i][1];
    }
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    // The position is written straight into the matrix, so RwMatrixUpdate has to follow before the
    // matrix is used.
    m.pos = {0, 0, 10};
    RwMatrixUpdate(&m);
    ASSERT_TRUE(Begin());
    // The texture is set after Begin, which itself sets no texture and would undo an earlier
    // choice.
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, texture);
    // Point sampling gives each quarter of the square one flat texel colour, 16 x 12 pixels in
    // size. Linear filtering would blend the four texels and the exact comparisons below would
    // fail.
    SetState(rwRENDERSTATETEXTUREFILTER, rwFILTERPOINT);
    ASSERT_NE(RwIm3DTransform(v.data(), 4, &m, rwIM3DVERTEXUV), nullptr);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP));
    RwIm3DEnd();
    End();
    EXPECT_EQ(Pixel(20, 16), kBlack) << "red texel with a vertex colour without red";
    EXPECT_EQ(Pixel(44, 16), kGreen);
    EXPECT_EQ(Pixel(20, 32), kBlue);
    EXPECT_EQ(Pixel(44, 32), 0xFF00FFFFu) << "white texel takes the vertex colour";
    EXPECT_EQ(Pixel(5, 5), kBlack) << "outside the moved square";
}

// The third vertex lies behind the camera, where a plain perspective divide would flip it to the
// wrong side of the screen. Clipping has to cut the triangle first.
TEST_F(Im3D, TriangleCrossingTheNearPlaneIsClipped) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // A floor triangle at height -3 reaching from depth 10 to behind the camera:
    // its visible part covers the lower screen below the row of depth 10.
    std::vector<RwIm3DVertex> v = Vertices({{-5, -3, 10}, {5, -3, 10}, {0, -3, -10}}, kRed);
    ASSERT_TRUE(Begin());
    ASSERT_NE(RwIm3DTransform(v.data(), 3, nullptr, 0), nullptr);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    RwIm3DEnd();
    End();
    // At height -3 a floor point of depth z falls on row 24 + 72 / z. Row 40 is therefore depth
    // 4.5, and the far edge at depth 10 falls on row 31.2, so row 28 would be depth 18, past the
    // triangle.
    EXPECT_EQ(Pixel(32, 40), kRed) << "the floor at depth 4.5 in front of the camera";
    EXPECT_EQ(Pixel(32, 28), kBlack) << "beyond the triangle's far edge";
    EXPECT_EQ(Pixel(32, 10), kBlack) << "above the horizon nothing is drawn";
    // Row 32 is depth 9, where the triangle's half-width is 5 * 19 / 20 = 4.75. That is about 17
    // pixels on either side of column 32, so column 2 is far outside.
    EXPECT_EQ(Pixel(2, 32), kBlack) << "outside the triangle's side at depth 9";
}

TEST_F(Im3D, CallErrorsAreRecordedWithTheirCodes) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // Reading the error code also clears it. This call drops whatever start-up left behind, so
    // each later read sees just the call before it.
    TakeErrorCode();
    // A 16-bit index reaches vertices 0 to 65535, so 65536 is the largest batch and this is one
    // more.
    std::vector<RwIm3DVertex> many(65537);
    EXPECT_EQ(RwIm3DTransform(many.data(), 65537, nullptr, 0), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORIM3DTOOMANYVERTICES);
    // The refused transform opened no batch, so both render calls fail for want of one and not for
    // their arguments.
    EXPECT_FALSE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_EQ(TakeErrorCode(), rwERRORIM3DNOBATCH);
    RwUInt16 idx[3] = {0, 1, 2};
    EXPECT_FALSE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, idx, 3));
    EXPECT_EQ(TakeErrorCode(), rwERRORIM3DNOBATCH);
    EXPECT_FALSE(RwIm3DEnd()) << "no batch open";
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE) << "closing nothing is no error";

    ASSERT_NE(RwIm3DTransform(many.data(), 65536, nullptr, 0), nullptr) << "65536 vertices are one batch";
    // The three types fail on the type itself while a batch is open. The batch outlives these
    // failures, as the successful RwIm3DEnd after the loop shows.
    for (RwPrimitiveType bad : {rwPRIMTYPENAPRIMTYPE, rwPRIMTYPEPOINTLIST, (RwPrimitiveType)7}) {
        EXPECT_FALSE(RwIm3DRenderPrimitive(bad)) << bad;
        EXPECT_EQ(TakeErrorCode(), rwERRORIM3DPRIMTYPE) << bad;
    }
    EXPECT_TRUE(RwIm3DEnd());
    // A null result has two meanings here: a type out of range records an error, while a point
    // list just has no default pipeline to return. The error code tells them apart.
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, (RwPrimitiveType)7), nullptr);
    EXPECT_EQ(TakeErrorCode(), rwERRORIM3DPRIMTYPE);
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPEPOINTLIST), nullptr) << "points have no default pipeline";
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE);
}

// Checks the sizes of the locks and the kind of draw call. A batch vertex takes 16 bytes on the
// device, or 24 with texture coordinates, and an index takes 2.
TEST_F(Im3D, UploadsFollowTheBatchFormatAndTheIndexRules) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    std::vector<RwIm3DVertex> v = Vertices(std::vector<P3>(10, {0, 0, 10}), kRed);
    std::vector<RwUInt16> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* name;
        RwUInt32 flags;
        RwPrimitiveType type;
        const RwUInt16* indices;
        RwInt32 numIndices;
        std::vector<std::string> locks;  // "kind size" of each lock
        std::string draw;                // the draw call up to its first argument that varies
    };
    // Sizes follow from the counts: 7 list indices keep 6, which expand to 6 * 16 = 96 vertex
    // bytes, while 9 indices upload the whole batch of 10 * 16 = 160 bytes and 9 * 2 = 18 index
    // bytes. A strip of 10 textured vertices takes 10 * 24 = 240. The leading number in each draw
    // is the Direct3D primitive type: 2 line list, 4 triangle list, 5 strip, 6 fan.
    const std::vector<Case> cases = {
        {"7 list indices keep 6: expanded", 0, rwPRIMTYPETRILIST, idx.data(), 7, {"vertex 96"}, "DrawPrimitive(4, "},
        {"9 indices go through the index buffer",
         0,
         rwPRIMTYPETRILIST,
         idx.data(),
         9,
         {"vertex 160", "index 18"},
         "DrawIndexedPrimitive(4, "},
        {"textured batches upload 24-byte vertices",
         rwIM3DVERTEXUV,
         rwPRIMTYPETRISTRIP,
         nullptr,
         0,
         {"vertex 240"},
         "DrawPrimitive(5, "},
        {"no index pointer: the whole batch", 0, rwPRIMTYPETRIFAN, nullptr, 5, {"vertex 160"}, "DrawPrimitive(6, "},
        {"no indices: the whole batch", 0, rwPRIMTYPELINELIST, idx.data(), 0, {"vertex 160"}, "DrawPrimitive(2, "},
        {"2 list indices round to none: the whole batch",
         0,
         rwPRIMTYPETRILIST,
         idx.data(),
         2,
         {"vertex 160"},
         "DrawPrimitive(4, "},
        {"odd line-list count rounds down", 0, rwPRIMTYPELINELIST, idx.data(), 5, {"vertex 64"}, "DrawPrimitive(2, "},
    };
    ASSERT_TRUE(Begin());
    for (const Case& c : cases) {
        ASSERT_NE(RwIm3DTransform(v.data(), 10, nullptr, c.flags), nullptr) << c.name;
        // Clearing after the transform leaves just the render call's own locks and draws in the
        // log.
        ClearLog();
        // Just the textured case has neither pointer nor count and takes the plain call. A null
        // pointer with a count of 5, or a pointer with a count of 0, must still go through the
        // indexed call to test its fallback to the whole batch.
        if (c.indices == nullptr && c.numIndices == 0) {
            EXPECT_TRUE(RwIm3DRenderPrimitive(c.type)) << c.name;
        } else {
            EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(c.type, const_cast<RwUInt16*>(c.indices), c.numIndices)) << c.name;
        }
        std::vector<std::string> locks;
        for (const std::string& line : Log("Lock")) {
            char kind[16] = {};
            unsigned offset = 0, size = 0, flags = 0;
            // The width of 15 leaves room for the terminator in kind, and the scan of letters
            // stops at the comma. The offset is not compared, since it depends on what earlier
            // cases wrote to the shared buffer.
            std::sscanf(line.c_str(), "Lock(%15[a-z], %u, %u, %u)", kind, &offset, &size, &flags);
            locks.push_back(std::string(kind) + " " + std::to_string(size));
        }
        EXPECT_EQ(locks, c.locks) << c.name;
        const std::vector<std::string> draws = Log("Draw");
        ASSERT_EQ(draws.size(), 1u) << c.name;
        // A find from the end limited to position 0 is a test for a prefix. The arguments after
        // it, such as the start vertex, shift with earlier cases.
        EXPECT_EQ(draws[0].rfind(c.draw, 0), 0u) << c.name << ": " << draws[0];
        EXPECT_TRUE(RwIm3DEnd());
    }
    // The counts of the draws: 7 indices keep 2 triangles, 5 line indices 2 lines.
    ASSERT_NE(RwIm3DTransform(v.data(), 10, nullptr, 0), nullptr);
    ClearLog();
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, idx.data(), 7);
    RwIm3DRenderIndexedPrimitive(rwPRIMTYPELINELIST, idx.data(), 5);
    const std::vector<std::string> draws = Log("DrawPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    // The primitive count is the last argument of DrawPrimitive, so the last four characters are
    // enough: 7 indices give 6 / 3 = 2 triangles and 5 give 4 / 2 = 2 lines.
    EXPECT_EQ(draws[0].substr(draws[0].size() - 4), ", 2)") << draws[0];
    EXPECT_EQ(draws[1].substr(draws[1].size() - 4), ", 2)") << draws[1];

    // A batch of no vertices draws nothing and succeeds.
    ASSERT_NE(RwIm3DTransform(v.data(), 0, nullptr, 0), nullptr);
    ClearLog();
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_TRUE(Log("Draw").empty());
    RwIm3DEnd();
    End();
}

TEST_F(Im3D, BatchFlagsSetVertexAlphaAndDeviceClipping) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    std::vector<RwIm3DVertex> v = Vertices(kSquareList, kRed);
    ASSERT_TRUE(Begin());
    struct Case {
        RwUInt32 flags;
        RwBool alpha;
        RwUInt32 clipping;
    };
    // The flags are independent, so all four combinations run. The third case also shows that
    // vertex alpha is turned back on after the opaque batch before it turned it off.
    const Case cases[] = {{0, TRUE, TRUE},
                          {rwIM3DALLOPAQUE, FALSE, TRUE},
                          {rwIM3DNOCLIP, TRUE, FALSE},
                          {rwIM3DALLOPAQUE | rwIM3DNOCLIP, FALSE, FALSE}};
    for (const Case& c : cases) {
        ASSERT_NE(RwIm3DTransform(v.data(), 6, nullptr, c.flags), nullptr);
        EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST));
        RwIm3DEnd();
        // The state is read after RwIm3DEnd, so closing the batch must not restore it either.
        EXPECT_EQ(RwD3D9GetVertexAlphaEnable(), c.alpha)
            << "flags " << c.flags << ": vertex alpha stays so after the draw";
        // The start value is neither TRUE nor FALSE, so a query that writes nothing can't pass for
        // a match.
        DWORD clipping = 99;
        Device()->GetRenderState(D3DRS_CLIPPING, &clipping);
        EXPECT_EQ(clipping, c.clipping) << "flags " << c.flags;
    }
    End();
}

TEST_F(Im3D, FailedBufferLocksFallBackToUserPointerDraws) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    std::vector<RwIm3DVertex> v = Vertices(kSquareStrip, kRed);
    // The square's two triangles are listed twice, giving 12 indices for 4 vertices.
    RwUInt16 idx[12] = {0, 1, 2, 1, 3, 2, 0, 1, 2, 1, 3, 2};
    ASSERT_TRUE(Begin());
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, 0), nullptr);
    ClearLog();
    // A failure is armed before each of the two draws, so the plain and the indexed path both have
    // to cope with a failed lock.
    D3D9TestFailCall(Device(), "Lock", D3DERR_INVALIDCALL, 1);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP)) << "a render call never fails on the device";
    D3D9TestFailCall(Device(), "Lock", D3DERR_INVALIDCALL, 1);
    EXPECT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, idx, 12));
    // Both draws paint the same pixels, so the final pixel can't tell which of them worked. The
    // two counts show that each fell back once to its own user-pointer call.
    EXPECT_EQ(Log("DrawPrimitiveUP").size(), 1u);
    EXPECT_EQ(Log("DrawIndexedPrimitiveUP").size(), 1u);
    RwIm3DEnd();
    End();
    EXPECT_EQ(Pixel(40, 30), kRed) << "the fallback draws the batch";
}

// A render node of a test's own that counts its runs.
int g_customRuns = 0;
// Succeeds for line lists and fails for other types, so one node serves to test both outcomes. It
// draws nothing and needs no open camera update.
RwBool CountingBody(RwPipelineNode*, const RwPipelineParams* params) {
    ++g_customRuns;
    return static_cast<RwIm3DRenderPacket*>(params->data)->primType == rwPRIMTYPELINELIST;
}
// The node has just a name and a body; the remaining fields are null or zero.
RwNodeDefinition g_countingNode = {"CountingRender.csl",
                                   CountingBody,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   0,
                                   0,
                                   nullptr,
                                   nullptr,
                                   0,
                                   nullptr,
                                   0,
                                   0,
                                   0};

TEST_F(Im3D, RenderPipelinesAreInstalledPerTypeAndRestored) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // The counter is global and would carry over if the test ran twice in one process.
    g_customRuns = 0;
    RwPipeline* standard = RwIm3DGetRenderPipeline(rwPRIMTYPETRILIST);
    ASSERT_NE(standard, nullptr);
    EXPECT_NE(RwPipelineFindNodeByName(standard, "nodeD3D9SubmitNoLight.csl", nullptr, nullptr), nullptr);
    for (RwPrimitiveType t : {rwPRIMTYPETRIFAN, rwPRIMTYPETRISTRIP, rwPRIMTYPELINELIST, rwPRIMTYPEPOLYLINE})
        EXPECT_EQ(RwIm3DGetRenderPipeline(t), standard) << "one default pipeline serves type " << t;
    EXPECT_NE(RwPipelineFindNodeByName(RwIm3DGetTransformPipeline(), "ImmInstance.csl", nullptr, nullptr), nullptr);

    RwPipeline* custom = RwPipelineCreate();
    ASSERT_NE(custom, nullptr);
    // Nodes are added while the pipeline is locked, and it must be unlocked before it can run. The
    // chain stops at the first step that fails.
    ASSERT_TRUE(RwPipelineLock(custom) && RwPipelineAddFragment(custom, nullptr, &g_countingNode, nullptr) &&
                RwPipelineUnlock(custom));
    EXPECT_EQ(RwIm3DSetRenderPipeline(custom, rwPRIMTYPELINELIST), custom);
    std::vector<RwIm3DVertex> v = Vertices(kSquareList, kRed);
    ASSERT_NE(RwIm3DTransform(v.data(), 6, nullptr, 0), nullptr);
    EXPECT_TRUE(RwIm3DRenderPrimitive(rwPRIMTYPELINELIST));
    EXPECT_EQ(g_customRuns, 1);
    EXPECT_EQ(RwIm3DSetRenderPipeline(custom, rwPRIMTYPETRILIST), custom);
    // The count below still goes up to 2: the node ran, and its own false result came back through
    // the render call.
    EXPECT_FALSE(RwIm3DRenderPrimitive(rwPRIMTYPETRILIST)) << "a failing render pipeline fails the call";
    EXPECT_EQ(g_customRuns, 2);
    RwIm3DEnd();
    // Both types must be back on the default before the custom pipeline is destroyed, or later
    // draws would run through a dead pointer.
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPELINELIST), standard) << "null restores the default";
    EXPECT_EQ(RwIm3DSetRenderPipeline(nullptr, rwPRIMTYPETRILIST), standard);
    EXPECT_EQ(RwIm3DGetRenderPipeline(rwPRIMTYPETRIFAN), standard) << "other types kept theirs";
    RwPipelineDestroy(custom);
}

TEST_F(Im3D, LongRunWrapsTheIndexRingAndSurvivesADeviceReset) {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // Direct3D 9 refuses a reset while default-pool resources are still held, and this setting
    // makes the test device check for them.
    config.resetChecksDefaultPool = true;
    if (!Start(config)) GTEST_SKIP() << "no window or device here";
    // 40 vertices and 60 indices per draw: 1092 draws fill 65520 of the 65535 indices.
    std::vector<RwIm3DVertex> v = Vertices(std::vector<P3>(40, {0, 0, 10}), kRed);
    // The first four vertices form the square. The other 36 only add to the size of the batch, as
    // no index refers to them.
    for (int i = 0; i < 4; ++i)
        v[i] = Vertices({kSquareStrip[i]}, kRed)[0];
    std::vector<RwUInt16> idx(60, 0);
    const RwUInt16 quad[6] = {0, 1, 2, 1, 3, 2};
    // Repeats the square's 6 indices ten times, so every index stays below 4 and the first 12 also
    // fit the four-vertex batch drawn after the reset.
    for (int i = 0; i < 60; ++i)
        idx[i] = quad[i % 6];
    ASSERT_TRUE(Begin());
    ClearLog();
    for (int i = 0; i < 1100; ++i) {
        ASSERT_NE(RwIm3DTransform(v.data(), 40, nullptr, 0), nullptr);
        ASSERT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, idx.data(), 60));
        RwIm3DEnd();
    }
    std::vector<std::string> indexLocks;
    for (const std::string& line : Log("Lock(index"))
        indexLocks.push_back(line);
    ASSERT_EQ(indexLocks.size(), 1100u);
    char expected[64];
    // Counting from zero, draw 1091 starts at byte 130920 and ends at 131040, which is 65520
    // indices of 2 bytes. Its append lock leaves earlier indices untouched for draws the device
    // may not have finished.
    std::snprintf(expected, sizeof(expected), "Lock(index, %u, 120, %u)", 1091u * 120u, kAppend);
    EXPECT_EQ(indexLocks[1091], expected) << "the last draw that fits";
    std::snprintf(expected, sizeof(expected), "Lock(index, 0, 120, %u)", kDiscard);
    EXPECT_EQ(indexLocks[1092], expected) << "65520 + 60 passes 65535: back to the start with a discard";
    // Of the 1100 draws 1092 came before the wrap, so 8 draws of 60 indices have been written
    // since.
    EXPECT_EQ(Info().nextFreeIndex, 8u * 60u);
    End();
    EXPECT_EQ(Pixel(40, 30), kRed);

    D3D9TestLoseDevice(Device());
    // The loss is noticed when the frame is shown: the call returns null. Restoring afterwards
    // makes the device ready for a reset, which the next Begin carries out.
    ASSERT_EQ(RwCameraShowRaster(camera, nullptr, 0), nullptr);
    D3D9TestRestoreDevice(Device());
    ClearLog();
    ASSERT_TRUE(Begin()) << "the begin update after the loss resets the device";
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1) << "the immediate-mode buffers did not hold the reset up";
    EXPECT_NE(Info().indexBuffer, nullptr);
    EXPECT_EQ(Info().nextFreeIndex, 0u);
    // Blue tells the new frame from the red ones drawn before the loss.
    v = Vertices(kSquareStrip, kBlue);
    ASSERT_NE(RwIm3DTransform(v.data(), 4, nullptr, 0), nullptr);
    ASSERT_TRUE(RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, idx.data(), 12));
    RwIm3DEnd();
    End();
    const std::vector<std::string> locks = Log("Lock");
    ASSERT_EQ(locks.size(), 2u);
    std::snprintf(expected, sizeof(expected), "Lock(vertex, 0, 64, %u)", kDiscard);
    EXPECT_EQ(locks[0], expected) << "vertex 0 of a new shared buffer";
    // The 12 indices take 24 bytes. A new index buffer starts with an append lock at 0, unlike the
    // wrap above, which discards.
    std::snprintf(expected, sizeof(expected), "Lock(index, 0, 24, %u)", kAppend);
    EXPECT_EQ(locks[1], expected) << "index 0 of the new index buffer";
    EXPECT_EQ(Pixel(40, 30), kBlue);
}

}  // namespace

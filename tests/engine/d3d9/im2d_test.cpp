/*
 * Draws screen-space vertices through the immediate-mode 2D calls and checks the result in two
 * ways: pixels read back from the device, and the log of Direct3D calls that the fixture records.
 * Tests open a device with Start, draw between Begin and End, and read pixels after End. The
 * buffer tests clear the log just before the draws they examine, because offsets, sizes and lock
 * flags are compared as text. They also rest on state that carries over from draw to draw, the
 * next free vertex and index, so the order of draws within a test decides the expected numbers.
 */
#include "engine/d3d9/d3d9_im2d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "immediate_fixture.h"

namespace {

// Screen position in pixels, x to the right and y down. Probe positions use it too and are cut to
// whole pixels when read.
struct Point {
    float x, y;
};

// Gives the points one shared depth of 0.5, one colour and texture coordinates of 0. With a
// texture bound, such a shape would sample a single corner of it.
std::vector<RwIm2DVertex> Vertices(const std::vector<Point>& points, DWORD colour) {
    std::vector<RwIm2DVertex> out;
    for (const Point& p : points)
        out.push_back({p.x, p.y, 0.5f, 1.0f, colour, 0.0f, 0.0f});
    return out;
}

// Builds the text of a logged lock so that it can be compared as a whole string; the spelling and
// spacing must therefore match the log. Offset and size are in bytes: 6 indices at the start give
// "Lock(index, 0, 12, ...)".
std::string LockLine(const char* kind, unsigned offset, unsigned size, unsigned flags) {
    char line[96];
    std::snprintf(line, sizeof(line), "Lock(%s, %u, %u, %u)", kind, offset, size, flags);
    return line;
}

// Colours and buffer counters are enough to judge a draw, so the fixture adds only shortcuts for
// those and the reset scenario that two tests share.
class Im2D : public ImmediateTest {
protected:
    // Takes a fresh copy at each call. The counters in it move with each upload, so a copy kept
    // from before a draw no longer tells where the next one goes.
    RwD3D9Im2DInfo Info() {
        RwD3D9Im2DInfo info;
        RwD3D9Im2DGetInfo(&info);
        return info;
    }
    // Returns void because ASSERT and GTEST_SKIP leave the function without a value. The config is
    // passed by value since the helper changes it; the flags are those expected on the first
    // vertex lock after the reset, which differ between shared and own buffers.
    void DrawAcrossAReset(D3D9TestConfig config, unsigned firstVertexLockFlags);
    // A quad over x 0..32 of the whole height, as a triangle list of 6 vertices.
    std::vector<RwIm2DVertex> LeftHalf(DWORD colour) {
        // The two triangles share the diagonal from (32, 0) to (0, 48). Pixel (10, 10) lies in the
        // first: 10/32 + 10/48 is about 0.52, below 1.
        return Vertices({{0, 0}, {32, 0}, {0, 48}, {32, 0}, {32, 48}, {0, 48}}, colour);
    }
};

// Selects the entry point a table row goes through, and with it how the row's indices are read.
enum class Call { kPrimitive, kIndexed, kLine, kTriangle };

// One row of the table: a shape, the call that draws it, and two probe pixels. The outside probe
// catches a shape that covers too much, which the inside probe alone would let pass.
struct Im2DPrimitiveCase {
    const char* name;
    Call call;
    RwPrimitiveType type;
    std::vector<Point> points;
    std::vector<RwUInt16> indices;  // for kLine and kTriangle: the vertices drawn
    Point inside, outside;
};

TEST_F(Im2D, EveryPrimitiveTypeDrawsItsPixels) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    const std::vector<Point> quadStrip = {{0, 0}, {32, 0}, {0, 48}, {32, 48}};
    const std::vector<Point> quadFan = {{0, 0}, {32, 0}, {32, 48}, {0, 48}};
    // Probes are placed where a wrong vertex order shows. The indexed polyline {1, 2, 0} reaches
    // (50, 30) only on its last edge, from (50, 10) to (50, 48); taken in array order the points
    // would miss it. The indexed line list names its line twice so that 4 indices outnumber 2
    // vertices, the condition under which the upload test sees the index buffer used. Triangles
    // wind clockwise on the screen throughout, so a new row should do the same.
    const std::vector<Im2DPrimitiveCase> cases = {
        {"triangle list",
         Call::kPrimitive,
         rwPRIMTYPETRILIST,
         {{0, 0}, {32, 0}, {0, 48}, {32, 0}, {32, 48}, {0, 48}},
         {},
         {28, 40},
         {40, 20}},
        {"triangle strip", Call::kPrimitive, rwPRIMTYPETRISTRIP, quadStrip, {}, {28, 40}, {40, 20}},
        {"triangle fan", Call::kPrimitive, rwPRIMTYPETRIFAN, quadFan, {}, {28, 40}, {40, 20}},
        {"line list",
         Call::kPrimitive,
         rwPRIMTYPELINELIST,
         {{0, 10}, {64, 10}, {20, 0}, {20, 48}},
         {},
         {20, 30},
         {30, 30}},
        {"polyline", Call::kPrimitive, rwPRIMTYPEPOLYLINE, {{0, 10}, {50, 10}, {50, 48}}, {}, {50, 30}, {30, 30}},
        {"indexed triangle list through the index buffer",
         Call::kIndexed,
         rwPRIMTYPETRILIST,
         quadStrip,
         {0, 1, 2, 1, 3, 2},
         {28, 40},
         {40, 20}},
        {"indexed triangle strip, expanded",
         Call::kIndexed,
         rwPRIMTYPETRISTRIP,
         quadStrip,
         {3, 2, 1, 0},
         {28, 40},
         {40, 20}},
        {"indexed triangle fan, expanded", Call::kIndexed, rwPRIMTYPETRIFAN, quadFan, {0, 1, 2, 3}, {28, 40}, {40, 20}},
        {"indexed line list through the index buffer",
         Call::kIndexed,
         rwPRIMTYPELINELIST,
         {{20, 0}, {20, 48}},
         {0, 1, 1, 0},
         {20, 30},
         {30, 30}},
        {"indexed polyline, expanded",
         Call::kIndexed,
         rwPRIMTYPEPOLYLINE,
         {{50, 48}, {0, 10}, {50, 10}},
         {1, 2, 0},
         {50, 30},
         {30, 30}},
        {"line between two vertices of an array",
         Call::kLine,
         rwPRIMTYPELINELIST,
         {{0, 0}, {20, 0}, {5, 5}, {20, 48}},
         {1, 3},
         {20, 30},
         {5, 30}},
        {"triangle of three vertices of an array",
         Call::kTriangle,
         rwPRIMTYPETRILIST,
         {{60, 0}, {0, 0}, {60, 60}, {0, 48}},
         {1, 0, 3},
         {4, 20},
         {40, 40}},
    };
    for (const Im2DPrimitiveCase& c : cases) {
        // Begin clears the target, so a pixel painted by the previous row cannot satisfy this one.
        ASSERT_TRUE(Begin()) << c.name;
        std::vector<RwIm2DVertex> v = Vertices(c.points, kRed);
        std::vector<RwUInt16> idx = c.indices;
        const RwInt32 n = (RwInt32)v.size();
        RwBool drawn = FALSE;
        switch (c.call) {
        case Call::kPrimitive: drawn = RwIm2DRenderPrimitive(c.type, v.data(), n); break;
        case Call::kIndexed:
            drawn = RwIm2DRenderIndexedPrimitive(c.type, v.data(), n, idx.data(), (RwInt32)idx.size());
            break;
        // Here the indices are plain arguments picking vertices out of the array, while n stays
        // the length of the whole array. Row {1, 3} draws from (20, 0) to (20, 48) and must ignore
        // the vertices at 0 and 2.
        case Call::kLine: drawn = RwIm2DRenderLine(v.data(), n, idx[0], idx[1]); break;
        case Call::kTriangle: drawn = RwIm2DRenderTriangle(v.data(), n, idx[0], idx[1], idx[2]); break;
        }
        End();
        EXPECT_TRUE(drawn) << c.name;
        EXPECT_EQ(Pixel((int)c.inside.x, (int)c.inside.y), kRed) << c.name << ": a pixel the primitive covers";
        EXPECT_EQ(Pixel((int)c.outside.x, (int)c.outside.y), kBlack) << c.name << ": a pixel it leaves alone";
    }
    // The device record reaches the same renderers.
    ASSERT_TRUE(Begin());
    // Green instead of the table's red, so the pixel can only come from this draw.
    std::vector<RwIm2DVertex> v = LeftHalf(kGreen);
    EXPECT_TRUE(RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive(rwPRIMTYPETRILIST, v.data(), 6));
    End();
    EXPECT_EQ(Pixel(10, 10), kGreen);
}

TEST_F(Im2D, TextureIsModulatedByTheVertexColour) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    const DWORD texels[4] = {kRed, kGreen, kBlue, kWhite};
    RwRaster* texture = Texture(texels);
    ASSERT_NE(texture, nullptr);
    struct Tint {
        DWORD colour;
        DWORD expected[4];  // top left, top right, bottom left, bottom right
    };
    // Each channel is texel times vertex colour. With 0xFF00FFFF the red texel keeps nothing and
    // turns black, green and blue pass unchanged, and white loses its red to become 0xFF00FFFF.
    const Tint tints[] = {
        {kWhite, {kRed, kGreen, kBlue, kWhite}},
        {0xFF00FFFFu, {kBlack, kGreen, kBlue, 0xFF00FFFFu}},  // no red in the vertex colour
    };
    for (const Tint& t : tints) {
        ASSERT_TRUE(Begin());
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, texture);
        // Point sampling keeps each probe to one texel, so exact colours can be compared. Pixel
        // (10, 10) is at about u 0.16, v 0.21, in the top left texel; linear filtering could mix
        // in its neighbours.
        SetState(rwRENDERSTATETEXTUREFILTER, rwFILTERPOINT);
        RwIm2DVertex quad[4] = {{0, 0, 0.5f, 1, t.colour, 0, 0},
                                {64, 0, 0.5f, 1, t.colour, 1, 0},
                                {0, 48, 0.5f, 1, t.colour, 0, 1},
                                {64, 48, 0.5f, 1, t.colour, 1, 1}};
        EXPECT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4));
        End();
        EXPECT_EQ(Pixel(10, 10), t.expected[0]) << std::hex << t.colour;
        EXPECT_EQ(Pixel(50, 10), t.expected[1]) << std::hex << t.colour;
        EXPECT_EQ(Pixel(10, 40), t.expected[2]) << std::hex << t.colour;
        EXPECT_EQ(Pixel(50, 40), t.expected[3]) << std::hex << t.colour;
    }
    // Without a texture the vertex colour alone is drawn.
    ASSERT_TRUE(Begin());
    // These vertices have u and v of 0, so a texture still bound would give its red texel times
    // blue, which is black. Reading blue shows that none is applied.
    std::vector<RwIm2DVertex> v = LeftHalf(kBlue);
    EXPECT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, v.data(), 6));
    End();
    EXPECT_EQ(Pixel(10, 10), kBlue);
}

TEST_F(Im2D, CallersBlendStatesApplyToTheDraw) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    ASSERT_TRUE(Begin());
    std::vector<RwIm2DVertex> under = LeftHalf(kBlue);
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, under.data(), 6));
    // Set only after the first quad, which has to be opaque to serve as the background. Both quads
    // lie at depth 0.5, so the second also needs equal depth to be accepted.
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetState(rwRENDERSTATESRCBLEND, rwBLENDSRCALPHA);
    SetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCALPHA);
    std::vector<RwIm2DVertex> over = LeftHalf(0x80FF0000u);
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, over.data(), 6));
    End();
    // Source alpha is 0x80, or 128/255. Red becomes 255 * 128/255 = 128 and blue 255 * 127/255 =
    // 127; the tolerance of 1 allows for rounding in the device.
    const DWORD p = Pixel(10, 10);
    const int red = (int)((p >> 16) & 0xFF), blue = (int)(p & 0xFF);
    EXPECT_NEAR(red, 0x80, 1) << "half the red of the top quad";
    EXPECT_NEAR(blue, 0x7F, 1) << "half the blue underneath";
}

TEST_F(Im2D, DrawIntoASubRasterMovesVerticesByItsOffset) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwRaster* whole = camera->frameBuffer;
    // Created without size or pixels of its own; the sub-raster call then makes it a window of 32
    // x 24 at (16, 8) onto the frame buffer.
    RwRaster* sub = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    const RwRect rect = {16, 8, 32, 24};
    ASSERT_NE(RwRasterSubRaster(sub, whole, &rect), nullptr);
    // Clear the whole back buffer first, then draw through the sub-raster camera.
    ASSERT_TRUE(Begin());
    End();
    camera->frameBuffer = sub;
    // Opened directly instead of through Begin, so that the clear made above on the whole raster
    // stays the only one.
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    RwIm2DVertex tri[3] = {{0, 0, 0.5f, 1, kRed, 0, 0}, {8, 0, 0.5f, 1, kRed, 0, 0}, {0, 8, 0.5f, 1, kRed, 0, 0}};
    EXPECT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, tri, 3));
    End();
    // The camera gets its own raster back before the sub-raster is destroyed, or it would be left
    // pointing at freed memory.
    camera->frameBuffer = whole;
    RwRasterDestroy(sub);
    EXPECT_EQ(Pixel(17, 9), kRed) << "vertex (0, 0) lands at (16, 8)";
    // Pixel (2, 2) lies inside the triangle as the caller gave it, since 2 + 2 is below 8, so it
    // would be red if the offset were left out.
    EXPECT_EQ(Pixel(2, 2), kBlack) << "nothing at the unmoved place";
    EXPECT_EQ(tri[0].x, 0.0f) << "the caller's vertices are not changed";
}

TEST_F(Im2D, UploadsAndDrawCallsFollowTheCountRules) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    // The points coincide, so nothing visible is drawn: this test looks only at counts, sizes and
    // calls.
    std::vector<RwIm2DVertex> v = Vertices(std::vector<Point>(100, {1, 1}), kRed);
    std::vector<RwUInt16> idx(10001, 0);
    ASSERT_TRUE(Begin());
    ClearLog();
    EXPECT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, v.data(), 7));
    std::vector<std::string> draws = Log("Draw");
    ASSERT_EQ(draws.size(), 1u);
    // Info is read after the draw, so the start is the next free vertex minus 7: the seventh
    // vertex is uploaded although no triangle uses it. The leading 4 is Direct3D's number for a
    // triangle list.
    EXPECT_EQ(draws[0], "DrawPrimitive(4, " + std::to_string(Info().nextFreeVertex - 7) + ", 2)")
        << "7 vertices as a triangle list are 2 triangles";

    ClearLog();
    idx = {0, 1, 2, 1, 3, 2};
    EXPECT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, v.data(), 4, idx.data(), 6));
    std::vector<std::string> locks = Log("Lock");
    ASSERT_EQ(locks.size(), 2u) << "6 indices into 4 vertices: vertices and indices";
    // Only the size is checked, because the draw before has already moved the vertex offset. No
    // index was uploaded yet, so the index offset below is known to be 0.
    EXPECT_NE(locks[0].find(", 112, "), std::string::npos) << locks[0] << ": 4 vertices of 28 bytes";
    EXPECT_EQ(locks[1], LockLine("index", 0, 12, kAppend)) << "6 indices at the start of the ring";
    ASSERT_EQ(Log("DrawIndexedPrimitive").size(), 1u);

    ClearLog();
    // The same indices with 6 vertices instead of 4 no longer outnumber them. One vertex is then
    // written per index, 6 * 28 = 168 bytes, and drawn without an index buffer.
    EXPECT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, v.data(), 6, idx.data(), 6));
    locks = Log("Lock");
    ASSERT_EQ(locks.size(), 1u) << "6 indices into 6 vertices are expanded: no index upload";
    EXPECT_NE(locks[0].find(", 168, "), std::string::npos) << locks[0] << ": 6 expanded vertices";
    EXPECT_EQ(Log("DrawPrimitive(").size(), 1u);

    ClearLog();
    idx.assign(10001, 0);
    // One index over the capacity of 10000. The call must report failure and issue no draw at all,
    // not a shortened one.
    EXPECT_FALSE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, v.data(), 100, idx.data(), 10001))
        << "more indices than the index buffer holds";
    EXPECT_TRUE(Log("Draw").empty());

    ClearLog();
    // The return value is left unchecked. Both no draw call and a single call with a primitive
    // count of 0 are accepted.
    RwIm2DRenderPrimitive(rwPRIMTYPEPOINTLIST, v.data(), 5);
    draws = Log("Draw");
    ASSERT_LE(draws.size(), 1u);
    if (!draws.empty()) {
        EXPECT_EQ(draws[0].substr(draws[0].size() - 4), ", 0)") << "points are not drawn";
    }
    End();
}

// A device without hardware transform gives the module its own 0x40000-byte vertex buffer.
D3D9TestConfig SoftwareTransformConfig() {
    D3D9TestConfig config = D3D9TestDefaultConfig();
    // The pure-device bit goes as well, because a Direct3D 9 pure device requires hardware vertex
    // processing.
    config.adapters[0].caps.DevCaps &= ~(DWORD)(D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE);
    return config;
}

TEST_F(Im2D, OwnVertexBufferIsARingThatRestartsWithADiscard) {
    if (!Start(SoftwareTransformConfig())) GTEST_SKIP() << "no window or device here";
    ASSERT_TRUE(Info().ownBuffer);
    std::vector<RwIm2DVertex> v = LeftHalf(kRed);
    // 0x40000 bytes at 28 per vertex give 9362 places. These vertices coincide and cover no
    // pixels, so the colour read at the end comes from the quad alone.
    std::vector<RwIm2DVertex> many = Vertices(std::vector<Point>(300, {1, 1}), kRed);
    ASSERT_TRUE(Begin());
    ClearLog();
    // 31 draws of 300 vertices fill 9300 of the 9362 places; the 32nd wraps.
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, many.data(), 300)) << i;
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, v.data(), 6));
    const std::vector<std::string> locks = Log("Lock");
    ASSERT_EQ(locks.size(), 33u);
    // The first lock is an append at offset 0: a newly made own buffer starts without a discard.
    // Draw 30 starts at 30 * 300 * 28 = 252000 bytes.
    for (unsigned i = 0; i < 31; ++i)
        EXPECT_EQ(locks[i], LockLine("vertex", i * 300 * 28, 300 * 28, kAppend)) << i;
    // A batch is not split: the 62 places left after 9300 stay unused and the 300 vertices go to
    // the front.
    EXPECT_EQ(locks[31], LockLine("vertex", 0, 300 * 28, kDiscard)) << "9300 + 300 passes 9362: back to the start";
    EXPECT_EQ(locks[32], LockLine("vertex", 300 * 28, 6 * 28, kAppend)) << "and on from there";
    std::vector<RwIm2DVertex> tooMany = Vertices(std::vector<Point>(9363, {1, 1}), kRed);
    EXPECT_FALSE(RwIm2DRenderPrimitive(rwPRIMTYPETRILIST, tooMany.data(), 9363)) << "more than the buffer holds";
    End();
    EXPECT_EQ(Pixel(10, 10), kRed) << "the last quad is drawn from the restarted ring";
}

TEST_F(Im2D, LongRunWrapsTheSharedBuffersAndTheIndexRing) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    ASSERT_FALSE(Info().ownBuffer) << "a hardware-transform device uses the shared buffers";
    std::vector<RwIm2DVertex> quad = Vertices({{0, 0}, {32, 0}, {0, 48}, {32, 48}}, kRed);
    RwUInt16 idx[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_TRUE(Begin());
    ClearLog();
    // 4 vertices (112 bytes) and 6 indices per draw: the 10000-index ring wraps after
    // 1666 draws; 4 x 256 KB of shared vertex space wraps after 9362 draws.
    const int kDraws = 10000;
    // 4 vertices with 6 indices keep each draw on the index-buffer path, so both kinds of buffer
    // advance together.
    for (int i = 0; i < kDraws; ++i)
        ASSERT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad.data(), 4, idx, 6)) << i;
    End();
    EXPECT_EQ(Pixel(10, 10), kRed);

    // The log does not say which shared vertex buffer was locked, so one end position serves for
    // them all. That works because moving to another buffer begins with a discard, which sets the
    // position back.
    unsigned indexEnd = 0, vertexEnd = 0;
    int indexDiscards = 0, vertexDiscards = 0, indexLocks = 0;
    for (const std::string& line : Log("Lock")) {
        char kind[16] = {};
        unsigned offset = 0, size = 0, flags = 0;
        // The width of 15 leaves room for the terminator in kind, and a result of 4 confirms that
        // each field was read.
        ASSERT_EQ(std::sscanf(line.c_str(), "Lock(%15[a-z], %u, %u, %u)", kind, &offset, &size, &flags), 4) << line;
        const bool index = std::string(kind) == "index";
        unsigned& end = index ? indexEnd : vertexEnd;
        if (flags == kDiscard) {
            EXPECT_EQ(offset, 0u) << line << ": a discard restarts at the start";
            ++(index ? indexDiscards : vertexDiscards);
        } else {
            ASSERT_EQ(flags, kAppend) << line;
            // Vertex appends may leave a gap after the previous range but must not reach back into
            // it. Indices are held to the stricter rule below.
            EXPECT_GE(offset, end) << line << ": an append never overwrites what this frame drew";
            if (index) {
                EXPECT_EQ(offset, end) << line << ": indices are packed";
            }
        }
        // Runs for discards too, so after a restart the next append is measured from the end of
        // the new first range.
        end = offset + size;
        indexLocks += index ? 1 : 0;
    }
    EXPECT_EQ(indexLocks, kDraws);
    // 1666 draws use 9996 indices and the 4 left cannot hold 6 more, so draw 1666, counted from 0,
    // restarts the ring. In 10000 draws that happens 10000 / 1666 = 6 times, the last at draw
    // 9996.
    EXPECT_EQ(indexDiscards, kDraws / 1666) << "one discard each time the 10000 indices run out";
    // The draws need 10000 * 112 = 1120000 bytes, more than four buffers of 262144 hold together,
    // so each must have been started at least once. Further restarts are allowed.
    EXPECT_GE(vertexDiscards, 4) << "each shared buffer is started with a discard";
}

// Draws, loses the device, restores it and draws again: the first draw after the
// reset starts at vertex and index 0 of re-created buffers.
void Im2D::DrawAcrossAReset(D3D9TestConfig config, unsigned firstVertexLockFlags) {
    config.resetChecksDefaultPool = true;  // Reset refuses while default-pool resources live
    if (!Start(config)) GTEST_SKIP() << "no window or device here";
    std::vector<RwIm2DVertex> quad = Vertices({{0, 0}, {32, 0}, {0, 48}, {32, 48}}, kRed);
    RwUInt16 idx[6] = {0, 1, 2, 1, 3, 2};
    ASSERT_TRUE(Begin());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad.data(), 4, idx, 6));
    // 10 draws of 6 indices. The counter has to be away from 0 here, or finding 0 after the reset
    // would prove nothing.
    EXPECT_EQ(Info().nextFreeIndex, 60u);
    const RwBool own = Info().ownBuffer;
    D3D9TestLoseDevice(Device());
    // The result is ignored: the draw only has to come back without harm while the device is lost.
    // Showing the raster below is where the loss must be reported.
    RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad.data(), 4, idx, 6);  // drawn into a lost device
    End();
    EXPECT_EQ(RwCameraShowRaster(camera, nullptr, 0), nullptr);

    D3D9TestRestoreDevice(Device());
    // Drops the locks made before the loss, so that the two counted at the end belong to the first
    // draw on the new buffers.
    ClearLog();
    ASSERT_TRUE(Begin()) << "the begin update after the loss resets the device";
    EXPECT_EQ(D3D9TestCallCount(Device(), "Reset"), 1);
    ASSERT_NE(Info().indexBuffer, nullptr) << "the index buffer is created again";
    EXPECT_EQ(Info().nextFreeIndex, 0u);
    EXPECT_EQ(Info().ownBuffer, own) << "an own vertex buffer is created again";
    // Blue, so that red left from before the reset cannot pass for the new draw.
    quad = Vertices({{0, 0}, {32, 0}, {0, 48}, {32, 48}}, kBlue);
    ASSERT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad.data(), 4, idx, 6));
    End();
    const std::vector<std::string> locks = Log("Lock");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0], LockLine("vertex", 0, 112, firstVertexLockFlags)) << "vertex 0 of a new vertex buffer";
    EXPECT_EQ(locks[1], LockLine("index", 0, 12, kAppend)) << "index 0 of the new index buffer";
    EXPECT_EQ(Pixel(10, 10), kBlue);
}

TEST_F(Im2D, DrawingResumesOnNewSharedBuffersAfterADeviceReset) {
    DrawAcrossAReset(D3D9TestDefaultConfig(), kDiscard);  // a shared buffer is started with a discard
}

TEST_F(Im2D, DrawingResumesOnANewOwnBufferAfterADeviceReset) {
    DrawAcrossAReset(SoftwareTransformConfig(), kAppend);  // the own ring starts at 0 without one
}

}  // namespace

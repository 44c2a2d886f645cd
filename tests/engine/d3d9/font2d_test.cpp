// Fonts of the 2D toolkit: ".met" files of the three formats read along the font
// search path, string widths, text drawn in a bitmap and an outline font and read
// back from the device, and broken files that fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "immediate_fixture.h"
#include "support/fuzz_seed.h"
#include "support/met_writer.h"
#include "support/temp_tree.h"

// Declared here: the texture header and the render-state header name the same constants.
RwBool RwTextureModuleRegister(void);

namespace {

class Font2dTest : public ImmediateTest {
protected:
    void TearDown() override {
        if (open) Rw2dClose();
        open = false;
        if (files) RwFileSystemManagerClose();
        files = false;
        ImmediateTest::TearDown();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }
    // The toolkit open with one unit per pixel and the font search path on a fresh folder.
    bool Open() {
        if (!tree.ok() || !RwTextureModuleRegister() || !Start()) return false;
        RwCameraSetNearClipPlane(camera, 0.1f);
        files = RwFileSystemManagerOpen(4);
        RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
        if (!files || fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
        RwFileSystemManagerSetDefault(fs);
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        open = Rw2dOpen(camera);
        EXPECT_TRUE(open);
        const std::string path = WindowsPath(tree.Path("")) + "\\";
        return open && Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight) &&
               Rw2dFontSetPath(path.c_str()) != nullptr;
    }
    void Write(const std::string& name, const std::string& text) { tree.WriteFile(name, text); }
    bool Page(const std::string& name, int w, int h, const std::vector<MetRect>& rects) {
        return MetWriteGlyphPage(WindowsPath(tree.Path(name)), w, h, rects);
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    DWORD At(float x, float y) { return Pixel((int)x, kHeight - 1 - (int)y); }

    TempTree tree;
    bool open = false;
    bool files = false;
};

TEST_F(Font2dTest, Metrics1AssembledByHandGivesAdvanceHeightAndBaseline) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Page("page.png", 32, 32, {{65, 0, 0, 10, 20}}));
    // Carriage returns are read as part of the line end.
    const std::string text = "METRICS1\r\npage\r\n4\r\nnot a glyph line\r\n65 0 0 10 20\r\n";
    Write("hand.met", text);
    WriteFuzzSeed("met_read", "metrics1_hand", Bytes(text));
    Rw2dFont* font = Rw2dFontRead("hand");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->type, (RwUInt32)rw2dFONTBITMAP);
    EXPECT_EQ(font->glyphCount, 1);
    EXPECT_FLOAT_EQ(font->height, 20.0f);
    EXPECT_FLOAT_EQ(font->baseline, 0.2f);
    const Rw2dGlyph* a = Rw2dFontGetGlyph(font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->advance, 0.5f);
    EXPECT_FLOAT_EQ(a->leftU, 0.5f / 32);
    EXPECT_FLOAT_EQ(a->topV, 0.5f / 32);
    EXPECT_FLOAT_EQ(a->rightU, 10.5f / 32);
    EXPECT_FLOAT_EQ(a->bottomV, 20.5f / 32);
    EXPECT_NE(a->page, nullptr);
    EXPECT_EQ(Rw2dFontGetGlyph(font, 'B'), nullptr);
    // At one unit per pixel the font's own height is its pixel height.
    EXPECT_NEAR(Rw2dFontGetHeight(font), 20.0f, 1e-3f);
    EXPECT_TRUE(Rw2dFontDestroy(font));
    EXPECT_FALSE(Rw2dFontDestroy(nullptr));
    EXPECT_EQ(Rw2dFontRead("absent"), nullptr);
}

TEST_F(Font2dTest, StringWidthsSumAdvancesAndGapsOfKnownGlyphs) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    const std::vector<MetRect> rects = {{65, 0, 0, 10, 20}, {66, 10, 0, 24, 20}};
    ASSERT_TRUE(Page("ab.png", 32, 32, rects));
    Write("ab.met", MetMetrics1("ab", 4, rects));
    Rw2dFont* font = Rw2dFontRead("ab");
    ASSERT_NE(font, nullptr);
    Rw2dFontSetGap(font, 0.1f);
    struct Case {
        const char* text;
        float height, width;
    } cases[] = {{"AB", 10, 14}, {"A?B", 10, 14}, {"", 10, 0}, {"A", 20, 12}, {"??", 10, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(Rw2dFontGetStringWidth(font, c.text, c.height), c.width, 1e-4f) << c.text;
    Rw2dFontDestroy(font);
}

TEST_F(Font2dTest, Metrics2FindsCellsBetweenSeparatorsAndMapsWideCodes) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    // Bands of 13 rows (cells 10 high); cells between columns 0, 8, 20 and 31.
    ASSERT_TRUE(MetWriteCellPage(WindowsPath(tree.Path("cells.png")), 32, 26, 13, {8, 20, 31}));
    const std::string text = MetMetrics2({{"cells", "", 2, {"A" + MetUtf8(0xE9), "C", "DEF"}}});
    Write("cells.met", text);
    WriteFuzzSeed("met_read", "metrics2", Bytes(text));
    Rw2dFont* font = Rw2dFontRead("cells");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 6);
    EXPECT_FLOAT_EQ(font->height, 10.0f);
    EXPECT_FLOAT_EQ(font->baseline, 0.2f);
    EXPECT_NE(font->flags & rw2dFONTWIDECHARS, 0u);
    EXPECT_EQ(font->mapFirst, 0xE9);
    EXPECT_EQ(font->mapCount, 1);
    struct Case {
        int code;
        float advance, leftU, topV;
    } cases[] = {{'A', 5.0f / 10, 2.5f / 32, 2.5f / 26},
                 {0xE9, 9.0f / 10, 10.5f / 32, 2.5f / 26},
                 {'C', 8.0f / 10, 22.5f / 32, 2.5f / 26},
                 {'D', 5.0f / 10, 2.5f / 32, 15.5f / 26}};
    for (const Case& c : cases) {
        const Rw2dGlyph* g = Rw2dFontGetGlyph(font, c.code);
        ASSERT_NE(g, nullptr) << c.code;
        EXPECT_FLOAT_EQ(g->advance, c.advance) << c.code;
        EXPECT_FLOAT_EQ(g->leftU, c.leftU) << c.code;
        EXPECT_FLOAT_EQ(g->topV, c.topV) << c.code;
    }
    // With wide codes every string is read as 16-bit units.
    const char wide[] = {'A', 0, (char)0xE9, 0, 0, 0};
    EXPECT_NEAR(Rw2dFontGetStringWidth(font, wide, 10), 14.0f, 1e-4f);
    const char narrow[] = {'A', 'C', 0, 0};
    EXPECT_NEAR(Rw2dFontGetStringWidth(font, narrow, 10), 0.0f, 1e-4f);  // 'A' | 'C' << 8 has no glyph
    Rw2dFontDestroy(font);

    // A band whose top row has the separator at column 1 holds no cells (and the
    // line after a page's cells would be read as the next page line).
    ASSERT_TRUE(MetWriteCellPage(WindowsPath(tree.Path("nocell.png")), 32, 26, 13, {1, 20, 31}));
    Write("nocell.met", MetMetrics2({{"nocell", "", 2, {}}}));
    font = Rw2dFontRead("nocell");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->glyphCount, 0);
    Rw2dFontDestroy(font);
}

TEST_F(Font2dTest, BitmapStringIsDrawnAndMovesTheAnchor) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    const std::vector<MetRect> rects = {{65, 0, 0, 10, 20}};
    ASSERT_TRUE(Page("solid.png", 32, 32, rects));
    Write("solid.met", MetMetrics1("solid", 0, rects));
    Rw2dFont* font = Rw2dFontRead("solid");
    ASSERT_NE(font, nullptr);
    Rw2dBrush* brush = Rw2dBrushCreate();
    const RwRGBA red = {255, 0, 0, 255};
    Rw2dBrushSetRGBA(brush, &red, &red, &red, &red);
    RwV2d anchor = {4, 10};
    ASSERT_TRUE(Begin());
    Rw2dFontShow(font, "A?A", 20, &anchor, brush);
    EXPECT_NEAR(anchor.x, 24.0f, 1e-4f);
    Rw2dFontShow(font, "A", 20, &anchor, brush);  // continues the line
    End();
    EXPECT_NEAR(anchor.x, 34.0f, 1e-4f);
    for (float x : {6.5f, 16.5f, 28.5f})
        EXPECT_EQ(At(x, 20.5f), 0xFFFF0000u) << x;
    EXPECT_EQ(At(2.5f, 20.5f), kBlack);
    EXPECT_EQ(At(36.5f, 20.5f), kBlack);
    EXPECT_EQ(At(10.5f, 31.5f), kBlack);  // above the glyphs
    Rw2dBrushDestroy(brush);
    Rw2dFontDestroy(font);
}

TEST_F(Font2dTest, OutlineGlyphsAreStrokedAtTheDrawingHeight) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    // A square outline one unit high, then a move to its advance.
    const std::string text = MetMetrics3(
        {{"I", {"moveto 0.25 0", "lineto 0.75 0", "lineto 0.75 1", "lineto 0.25 1", "closepath", "moveto 1 0"}}});
    Write("outline.met", text);
    WriteFuzzSeed("met_read", "metrics3", Bytes(text));
    Rw2dFont* font = Rw2dFontRead("outline");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->type, (RwUInt32)rw2dFONTOUTLINE);
    const Rw2dGlyph* g = Rw2dFontGetGlyph(font, 'I');
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->advance, 1.0f);
    ASSERT_NE(g->outline, nullptr);
    EXPECT_EQ(g->outline->next, nullptr);  // the lone advance point is gone
    EXPECT_EQ(g->outline->count, 5);
    Rw2dBrush* brush = Rw2dBrushCreate();
    brush->halfWidth = 0.025f;  // stroke widths are in glyph units: one pixel at height 20
    RwV2d anchor = {0.5f, 0.5f};
    ASSERT_TRUE(Begin());
    Rw2dFontShow(font, "II", 20, &anchor, brush);
    End();
    EXPECT_EQ(anchor.x, 0.5f);                 // outline text leaves the anchor
    EXPECT_EQ(At(5.5f, 10.5f), 0xFFFFFFFFu);   // left edge of the first square
    EXPECT_EQ(At(10.5f, 10.5f), kBlack);       // its inside
    EXPECT_EQ(At(25.5f, 10.5f), 0xFFFFFFFFu);  // left edge of the second
    Rw2dBrushDestroy(brush);
    Rw2dFontDestroy(font);
}

TEST_F(Font2dTest, BrokenFilesFailCleanly) {
    if (!Open()) GTEST_SKIP() << "no window or no toolkit";
    ASSERT_TRUE(Page("page.png", 32, 32, {}));
    ASSERT_TRUE(MetWriteCellPage(WindowsPath(tree.Path("flat.png")), 32, 26, 3, {8, 31}));
    const std::string longLine(1000, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool read;   // a font comes back
        int glyphs;  // its glyph count
    } cases[] = {
        {"empty", "", false, 0},
        {"unknown", "METRICS9\n", false, 0},
        {"no_line_feed", "METRICS1", false, 0},
        {"no_texture_line", "METRICS1\n", true, 0},
        {"missing_page", "METRICS1\nabsent\n0\n65 0 0 1 1\n", false, 0},
        {"truncated_baseline", "METRICS1\npage\n", false, 0},
        // A broken glyph line is skipped; the glyphs around it stand.
        {"flat_rectangle", "METRICS1\npage\n0\n65 0 5 4 5\n66 0 0 4 5\n", true, 1},
        {"inside_out_rectangle", "METRICS1\npage\n0\n65 9 0 4 5\n66 0 0 4 5\n", true, 1},
        {"rectangle_off_page", "METRICS1\npage\n0\n66 0 0 4 5\n65 0 0 4 500\n", true, 1},
        {"negative_code", "METRICS1\npage\n0\n-5 0 0 4 5\n66 0 0 4 5\n", true, 1},
        {"code_too_large", "METRICS1\npage\n0\n70000 0 0 4 5\n66 0 0 4 5\n", true, 1},
        {"long_lines", "METRICS1\npage\n0\n" + longLine + "\n65 0 0 4 5\n" + longLine, true, 1},
        {"metrics2_no_page", "METRICS2\n", true, 0},
        {"metrics2_missing_page", "METRICS2\nabsent\n0\nAB\n", false, 0},
        {"metrics2_cells_too_small", "METRICS2\nflat\n0\nAB\n", false, 0},
        {"metrics2_bad_lead_byte", "METRICS2\npage\n0\n\xff\n", false, 0},
        {"metrics3_empty_title", "METRICS3\n\n", true, 0},
        {"metrics3_open_glyph", "METRICS3\nt\ncA\nbegin\nmoveto 0 0\n", false, 0},
        {"metrics3_bad_lead_byte", "METRICS3\nt\nc\xff\nbegin\nend\n", false, 0},
        {"metrics3_long_lines", "METRICS3\n" + longLine + "\ncA\nbegin\n" + longLine + "\nmoveto 1 0\nend\n", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(std::string(c.name) + ".met", c.text);
        WriteFuzzSeed("met_read", c.name, Bytes(c.text));
        RwError cleared;
        RwErrorGet(&cleared);
        Rw2dFont* font = Rw2dFontRead(c.name);
        EXPECT_EQ(font != nullptr, c.read);
        if (font) {
            EXPECT_EQ(font->glyphCount, c.glyphs);
            Rw2dFontDestroy(font);
        }
    }
    // Files that are there but broken leave an error behind.
    for (const char* name : {"unknown", "metrics3_open_glyph"}) {
        RwError cleared;
        RwErrorGet(&cleared);
        EXPECT_EQ(Rw2dFontRead(name), nullptr);
        EXPECT_NE(TakeErrorCode(), 0) << name;
    }
    // So does a skipped glyph line, while the font keeps the good glyphs.
    for (const char* name : {"flat_rectangle", "rectangle_off_page", "code_too_large"}) {
        RwError cleared;
        RwErrorGet(&cleared);
        Rw2dFont* font = Rw2dFontRead(name);
        ASSERT_NE(font, nullptr) << name;
        EXPECT_NE(Rw2dFontGetGlyph(font, 'B'), nullptr) << name;
        EXPECT_EQ(Rw2dFontGetGlyph(font, 'A'), nullptr) << name;
        EXPECT_FLOAT_EQ(font->height, 5.0f) << name << ": the last good line gives the height";
        EXPECT_EQ(TakeErrorCode(), rwERRORREAD) << name;
        Rw2dFontDestroy(font);
    }
}

}  // namespace

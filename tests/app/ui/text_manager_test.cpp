// The text manager: font slots read from the font list, where strings start at other
// screen sizes and alignments, and strings drawn with shadows, in two layers and turned,
// read back from the device.
#include "app/ui/text_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/text_anchor.h"
#include "app/interaction_mode.h"
#include "engine/core/rw_bmp.h"
#include "screen_fixture.h"
#include "support/fuzz_seed.h"
#include "support/log_capture.h"

namespace {

class TextManagerTest : public ScreenTest {
protected:
    // Writes "<tree>\Data\Fonts.ini" (unless ini is null) and works from "<tree>\System",
    // as the game does.
    void FontList(const char* ini) {
        tree.MakeDir("System");
        tree.MakeDir("Data");
        if (ini) tree.WriteFile("Data/Fonts.ini", ini);
        ASSERT_EQ(chdir(tree.Path("System").c_str()), 0);
    }
    // 'A' is 10 x 20 pixels; '-', '4' and '2' too.
    bool SolidFont() {
        return BitmapFont("solid",
                          {{'A', 0, 0, 10, 20}, {'-', 10, 0, 20, 20}, {'4', 20, 0, 30, 20}, {'2', 30, 0, 40, 20}});
    }
    bool NoTextDrawn() const {
        return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](DWORD p) { return p == kBackground; });
    }
    LogCapture log;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(TextManagerTest, FontListSlotsMissingAndBrokenSections) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    const std::string ini =
        "[Font0]\nFile=solid\nSpace=0.1\n"
        "[Font1]\nFile=absent\n"
        "[Font2]\nSpace=0.5\n"
        "[Font3]\nFile=solid\nSpace=not a number\n"
        "[Font4]\nFile solid\n"  // a line without '=' is no key
        "garbage line\n[Font5]\nFile=\n";
    WriteFuzzSeed("profile_ini", "fonts_ini_broken", {ini.begin(), ini.end()});
    FontList(ini.c_str());
    TEXT_MANAGER text(nullptr);
    const std::string path = g_FontListPath;
    EXPECT_EQ(path, WindowsPath(tree.Path("Data")) + "\\Fonts.ini");
    struct Slot {
        int index;
        bool read;
        float space;
    } slots[] = {{0, true, 0.1f}, {1, false, 0.0f}, {2, false, 0.0f},
                 {3, true, 0.0f}, {4, false, 0.0f}, {9, false, 0.0f}};
    for (const Slot& slot : slots) {
        ASSERT_NE(text.fonts[slot.index], nullptr) << slot.index;
        EXPECT_EQ(text.fonts[slot.index]->index, slot.index);
        EXPECT_EQ(text.fonts[slot.index]->font != nullptr, slot.read) << slot.index;
        EXPECT_FLOAT_EQ(text.fonts[slot.index]->space, slot.space) << slot.index;
        if (slot.read) {
            EXPECT_FLOAT_EQ(text.fonts[slot.index]->font->gap, slot.space) << slot.index;
        }
    }
    EXPECT_EQ(text.caret, nullptr);  // no caret pictures: nothing is logged for them
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(HasLine(lines, "FONT::Loaded Font solid"));
    EXPECT_TRUE(HasLine(lines, "No Font absent"));
    EXPECT_TRUE(HasLine(lines, "No Font "));
    EXPECT_EQ(g_ErrorCount, 0);

    // A slot without a font draws nothing and says so each time; one out of range is slot 0.
    log.Clear();
    ASSERT_TRUE(Begin());
    text.DisplayText(100, 100, "A", 1, kWhiteBrush, 0, -1, 0.0f);
    text.DisplayText(100, 100, "A", 9, kWhiteBrush, 0, -1, 30.0f);
    End();
    EXPECT_TRUE(NoTextDrawn());
    EXPECT_EQ(log.Lines(), std::vector<std::string>(2, "ERROR::TEXT_MANAGER:DisplayText: Could not load Font"));
    ASSERT_TRUE(Begin());
    text.DisplayText(100, 100, "A", 12, kWhiteBrush, 0, -1, 0.0f);
    End();
    EXPECT_EQ(At(105, 100), kWhitePixel);
}

TEST_F(TextManagerTest, GapsThatAreNoFiniteNumberAreRefused) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    FontList(
        "[Font0]\nFile=solid\nSpace=nan\n[Font1]\nFile=solid\nSpace=inf\n"
        "[Font2]\nFile=solid\nSpace=1e99\n[Font3]\nFile=solid\nSpace=-0.25\n");
    TEXT_MANAGER text(nullptr);
    const float expected[] = {0.0f, 0.0f, 0.0f, -0.25f};
    for (int slot = 0; slot < 4; ++slot) {
        ASSERT_NE(text.fonts[slot]->font, nullptr) << slot;
        EXPECT_FLOAT_EQ(text.fonts[slot]->space, expected[slot]) << slot;
        EXPECT_FLOAT_EQ(text.fonts[slot]->font->gap, expected[slot]) << slot;
    }
    EXPECT_EQ(g_ErrorCount, 3);
    EXPECT_TRUE(HasLine(log.Lines(), std::string("ERROR::FONT:[Font0] Space=nan in ") + g_FontListPath +
                                         " is no usable number, using 0"));
}

TEST_F(TextManagerTest, MissingFontListOrDataFolderLeavesEverySlotEmpty) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    for (bool dataFolder : {true, false}) {
        SCOPED_TRACE(dataFolder);
        if (dataFolder) {
            FontList(nullptr);
        } else {
            tree.MakeDir("Bare/System");
            ASSERT_EQ(chdir(tree.Path("Bare/System").c_str()), 0);
        }
        log.Clear();
        TEXT_MANAGER text(nullptr);
        EXPECT_EQ(std::string(g_FontListPath).empty(), !dataFolder);
        for (FONT* font : text.fonts)
            EXPECT_EQ(font->font, nullptr);
        EXPECT_EQ(log.Lines(), std::vector<std::string>(TEXT_MANAGER::FONT_COUNT, "No Font "));
    }
}

TEST_F(TextManagerTest, CaretIsReadFromTheTexturesFontsFolderWithItsMask) {
    if (!Open()) GTEST_SKIP() << "no window";
    FontList("");
    RwImageRegisterImageFormat("bmp", RwImageReadBMP, RwImageWriteBMP);
    tree.MakeDir("Textures/Fonts");
    std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s",
                  WindowsPath(tree.Path("Textures")).c_str());
    RwImage* image = RwImageCreate(4, 8, 32);
    ASSERT_NE(RwImageAllocatePixels(image), nullptr);
    std::memset(image->cpPixels, 0xFF, (size_t)image->stride * 8);
    for (const char* name : {"Carrot.bmp", "CarrotA.bmp"})
        ASSERT_NE(RwImageWriteBMP(image, WindowsPath(tree.Path(std::string("Textures/Fonts/") + name)).c_str()),
                  nullptr);
    RwImageDestroy(image);
    {
        TEXT_MANAGER text(nullptr);
        ASSERT_NE(text.caret, nullptr);
        EXPECT_EQ(text.caret->width, 4);
        EXPECT_EQ(text.caret->height, 8);
    }
    // Without its mask there is no caret, and nothing is said about it.
    std::remove(tree.Path("Textures/Fonts/CarrotA.bmp").c_str());
    log.Clear();
    TEXT_MANAGER text(nullptr);
    EXPECT_EQ(text.caret, nullptr);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Carrot"), std::string::npos) << line;
}

TEST_F(TextManagerTest, StringsStartWhereTheScreenSizeAndAlignmentSay) {
    if (!Open()) GTEST_SKIP() << "no window";
    // 16 pixels high, advance 0.5: ten letters are 80 pixels wide on an 800 x 600 screen.
    ASSERT_TRUE(BitmapFont("small", {{'A', 0, 0, 8, 16}}));
    FontList("[Font0]\nFile=small\n[Font3]\nFile=small\nSpace=0.5\n");
    TEXT_MANAGER text(nullptr);
    struct Case {
        int width, height, x, y, font;
        uint32_t flags;
        const char* text;
        float h, ax, ay;
    } cases[] = {
        {800, 600, 400, 100, 0, 0, "AAAAAAAAAA", 16.0f, 400.0f, 492.0f},
        {800, 600, 400, 100, 0, TEXT_FLAG_CENTRE, "AAAAAAAAAA", 16.0f, 360.0f, 492.0f},
        {800, 600, 400, 100, 0, TEXT_FLAG_CENTRE | TEXT_FLAG_RIGHT, "AAAAAAAAAA", 16.0f, 280.0f, 492.0f},
        {800, 600, 400, 100, 0, TEXT_FLAG_RIGHT | 2 | 8, "AAAAAAAAAA", 16.0f, 320.0f, 492.0f},  // other bits ignored
        {800, 600, 400, 100, 12, TEXT_FLAG_RIGHT, "AAAAAAAAAA", 16.0f, 320.0f, 492.0f},         // font 12 is font 0
        {800, 600, 400, 100, 3, TEXT_FLAG_RIGHT, "AA", 16.0f, 368.0f, 492.0f},                  // the gap widens it
        {800, 600, 50, 0, 0, TEXT_FLAG_RIGHT, "A?A", 16.0f, 34.0f, 592.0f},  // characters without glyphs count nothing
        {1024, 768, 400, 100, 0, 0, "A", 20.48f, 400.0f, 657.76f},
        {1024, 768, 400, 100, 0, TEXT_FLAG_CENTRE, "AAAAAAAAAA", 20.48f, 348.8f, 657.76f},
        {640, 480, 320, 240, 0, TEXT_FLAG_CENTRE, "AAAAAAAAAA", 12.8f, 288.0f, 233.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.text + " flags " + std::to_string(c.flags));
        manager.SetScreenSize(c.width, c.height);
        float h = 0.0f;
        RwV2d anchor = {};
        ASSERT_TRUE(text.Place(c.x, c.y, c.text, c.font, c.flags, &h, &anchor));
        // The font's height comes back through the device's matrices: close, not exact.
        EXPECT_NEAR(h, c.h, 0.01f);
        EXPECT_NEAR(anchor.x, c.ax, 0.02f);
        EXPECT_NEAR(anchor.y, c.ay, 0.02f);
    }
    float h = 0.0f;
    RwV2d anchor = {};
    EXPECT_FALSE(text.Place(0, 0, "A", 1, 0, &h, &anchor));
}

TEST_F(TextManagerTest, ShadowCopiesAreDrawnFirstAndNumbersAsText) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    FontList("[Font0]\nFile=solid\n");
    TEXT_MANAGER text(nullptr);
    ASSERT_TRUE(Begin());
    // "A" from (100, 90) to (110, 110) on the screen, its shadow 2 pixels out on every side.
    text.DisplayText(100, 100, "A", 0, kRedBrush, 0, kBlueBrush, 0.0f);
    // "-42" right-aligned at 400: from 370 to 400; a colour index out of range draws nothing.
    text.DisplayNumber(400, 300, -42, 0, kYellowBrush, TEXT_FLAG_RIGHT, -1);
    text.DisplayNumber(400, 500, 7, 0, 14, 0, -1);
    End();
    struct Probe {
        int x, y;
        DWORD colour;
    } probes[] = {
        {105, 100, kRedPixel},    {100, 90, kRedPixel},     {109, 109, kRedPixel},  // the text over its shadow
        {111, 100, kBluePixel},   {98, 100, kBluePixel},    {105, 88, kBluePixel},    {105, 111, kBluePixel},
        {97, 100, kBackground},   {112, 100, kBackground},  {105, 87, kBackground},   {105, 112, kBackground},
        {371, 300, kYellowPixel}, {385, 300, kYellowPixel}, {399, 300, kYellowPixel}, {369, 300, kBackground},
        {400, 300, kBackground},  {405, 500, kBackground},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(TextManagerTest, OutlineTextIsStrokedWithItsShadow) {
    if (!Open()) GTEST_SKIP() << "no window";
    tree.WriteFile("square.met", MetMetrics3({{"I",
                                               {"moveto 0.275 0", "lineto 0.725 0", "lineto 0.725 1", "lineto 0.275 1",
                                                "closepath", "moveto 1 0"}}}));
    FontList("[Font2]\nFile=square\n");
    TEXT_MANAGER text(nullptr);
    ASSERT_NE(text.fonts[2]->font, nullptr);
    // Outline glyphs are one unit high: shown here at 20 pixels, stroked one pixel wide.
    text.fonts[2]->font->height = 20.0f;
    manager.brushes[kRedBrush]->halfWidth = 0.025f;
    manager.brushes[kBlueBrush]->halfWidth = 0.025f;
    ASSERT_TRUE(Begin());
    // The square's sides are at x 105.5 and 114.5; the shadow's 2 pixels either side.
    text.DisplayText(100, 100, "I", 2, kRedBrush, 0, kBlueBrush, 0.0f);
    End();
    struct Probe {
        int x;
        DWORD colour;
    } probes[] = {{103, kBluePixel}, {105, kRedPixel}, {107, kBluePixel}, {110, kBackground},
                  {112, kBluePixel}, {114, kRedPixel}, {116, kBluePixel}, {118, kBackground}};
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.x, 100), p.colour) << p.x;
}

TEST_F(TextManagerTest, TwoLayerSlotsDrawTheFontAboveInColourThenBlack) {
    if (!Open()) GTEST_SKIP() << "no window";
    // Slot 6 is the solid letter; slot 5 the same letter with only its inside painted.
    ASSERT_TRUE(SolidFont());
    ASSERT_TRUE(BitmapFont("inner", {{'A', 0, 0, 10, 20}}, {{'A', 2, 2, 8, 18}}));
    FontList("[Font5]\nFile=inner\n[Font6]\nFile=solid\n[Font7]\nFile=inner\n");
    TEXT_MANAGER text(nullptr);
    for (float angle : {0.0f, 90.0f}) {
        SCOPED_TRACE(angle);
        ASSERT_TRUE(Begin());
        text.DisplayText(100, 100, "A", 5, kYellowBrush, 0, kBlueBrush, angle);  // the shadow is not used
        text.DisplayText(300, 100, "A", 7, kYellowBrush, 0, -1, angle);  // slot 8 has no font: only the black layer
        End();
        // Unturned, the letter covers (100, 90) to (110, 110); turned a quarter to the left
        // about its anchor (100, 110), it covers (80, 100) to (100, 110).
        const int left = angle == 0.0f ? 100 : 80;
        const int top = angle == 0.0f ? 90 : 100;
        const int w = angle == 0.0f ? 10 : 20, h = angle == 0.0f ? 20 : 10;
        EXPECT_EQ(At(left, top), kYellowPixel);
        EXPECT_EQ(At(left + w - 1, top + h - 1), kYellowPixel);
        EXPECT_EQ(At(left + w / 2, top + h / 2), kBlackPixel);
        EXPECT_EQ(At(left - 1, top + h / 2), kBackground);  // no shadow
        EXPECT_EQ(At(left + w / 2 + 200, top + h / 2), kBlackPixel);
        EXPECT_EQ(At(left + 200, top), kBackground);
    }
}

TEST_F(TextManagerTest, TurnedTextPivotsAtItsPositionAndIgnoresAlignment) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    FontList("[Font0]\nFile=solid\n");
    TEXT_MANAGER text(nullptr);
    ASSERT_TRUE(Begin());
    // Turned a quarter to the left about its anchor, (200, 310): the letter covers
    // (180, 300) to (200, 310), and its shadow copies move along the turned axes (still 2
    // pixels out on every side).
    text.DisplayText(200, 300, "A", 0, kRedBrush, TEXT_FLAG_CENTRE, kBlueBrush, 90.0f);
    End();
    struct Probe {
        int x, y;
        DWORD colour;
    } probes[] = {
        {190, 305, kRedPixel},   {180, 300, kRedPixel},  {199, 309, kRedPixel},   {201, 305, kBluePixel},
        {190, 311, kBluePixel},  {178, 298, kBluePixel}, {203, 305, kBackground}, {190, 313, kBackground},
        {202, 295, kBackground},  // where centred, unturned text would be
    };
    for (const Probe& p : probes)
        EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << ", " << p.y;
    // The transformation stack is left as it was.
    const RwMatrix* top = Rw2dCTMGetTop();
    EXPECT_FLOAT_EQ(top->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(top->right.x, 1.0f);
}

TEST_F(TextManagerTest, ModesDrawThroughTheManagersTextManager) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(SolidFont());
    FontList("[Font0]\nFile=solid\n");
    TEXT_MANAGER text(nullptr);
    InteractionMode mode(&manager, 1, InteractionMode::FLAG_ACTIVE);
    for (bool withText : {true, false}) {
        SCOPED_TRACE(withText);
        manager.textManager = withText ? &text : nullptr;
        ASSERT_TRUE(Begin());
        mode.DrawText(100, 100, "A", 0, kRedBrush, TEXT_FLAG_RIGHT, kBlueBrush, 0.0f);
        mode.DrawNumber(400, 300, -42, 0, kYellowBrush, TEXT_FLAG_CENTRE, -1);
        End();
        EXPECT_EQ(At(95, 100), withText ? kRedPixel : kBackground);  // from 90 to 100
        EXPECT_EQ(At(101, 100), withText ? kBluePixel : kBackground);
        EXPECT_EQ(At(386, 300), withText ? kYellowPixel : kBackground);  // from 385 to 415
        EXPECT_EQ(At(414, 300), withText ? kYellowPixel : kBackground);
        EXPECT_EQ(At(416, 300), kBackground);
    }
    manager.textManager = nullptr;
}

}  // namespace

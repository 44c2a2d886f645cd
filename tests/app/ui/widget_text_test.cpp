// Text of the widgets read back from the device: a text button's colour in each of its
// states and a slider's label, drawn through the MANAGER's text manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "app/ui/t_button.h"
#include "app/ui/t_slider.h"
#include "app/ui/text_manager.h"
#include "screen_fixture.h"
#include "support/log_capture.h"

namespace {

// Fonts 0 and 1 are a solid 10 x 20 'A' and 'V', read through the font list from the
// Data folder beside the System folder the game works from.
class WidgetTextTest : public ScreenTest {
protected:
    void TearDown() override {
        manager.textManager = nullptr;
        text.reset();
        ScreenTest::TearDown();
    }
    bool OpenWithText() {
        if (!Open()) return false;
        if (!BitmapFont("solid", {{'A', 0, 0, 10, 20}, {'V', 10, 0, 20, 20}})) return false;
        tree.MakeDir("System");
        tree.MakeDir("Data");
        tree.WriteFile("Data/Fonts.ini", "[Font0]\nFile=solid\n[Font1]\nFile=solid\n");
        if (chdir(tree.Path("System").c_str()) != 0) return false;
        text = std::make_unique<TEXT_MANAGER>(nullptr);
        manager.textManager = text.get();
        return text->fonts[0] && text->fonts[0]->font && text->fonts[1] && text->fonts[1]->font;
    }
    LogCapture log;
    std::unique_ptr<TEXT_MANAGER> text;
};

TEST_F(WidgetTextTest, TextButtonColourFollowsItsState) {
    if (!OpenWithText()) GTEST_SKIP() << "no window or no fonts";
    struct Case {
        const char* what;
        void (*drive)(TButton&);
        DWORD colour;
    };
    const Case cases[] = {
        {"normal", [](TButton&) {}, kWhitePixel},
        {"hover", [](TButton& b) { b.OnMouseMove(420, 296); }, kBluePixel},
        {"highlight", [](TButton& b) { b.SetHighlight(6, true); }, kBluePixel},
        {"armed", [](TButton& b) { b.OnMouseButton(1, 1, 420, 296); }, kRedPixel},
        {"disabled, shown", [](TButton& b) { b.SetEnabled(6, false); }, kRedPixel},
        {"disabled, hidden",
         [](TButton& b) {
             b.SetEnabled(6, false);
             b.SetShowDisabled(6, false);
         },
         kBackground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Centred on (400, 300): the 10 x 20 'A' covers x 395 to 404 and y 290 to 309.
        TButton button(6, 0, 1, 400, 300, 100, 20, "A", 0, kWhiteBrush, kRedBrush, kBlueBrush, -1, nullptr, nullptr,
                       nullptr, 0.0f, 1);
        c.drive(button);
        ASSERT_TRUE(Begin());
        button.Render();
        End();
        EXPECT_EQ(At(398, 295), c.colour);
        EXPECT_EQ(At(402, 305), c.colour);
        EXPECT_EQ(At(393, 300), kBackground);
        EXPECT_EQ(At(406, 300), kBackground);
    }
}

TEST_F(WidgetTextTest, SliderLabelStandsAboveTheTrackInYellowWhileHovered) {
    if (!OpenWithText()) GTEST_SKIP() << "no window or no fonts";
    TSlider slider(1, 0, 1, nullptr, 100, 200, 0.5f, 0.0f, 1.0f, "V", nullptr, nullptr, nullptr, nullptr, nullptr,
                   0.0f);
    struct Case {
        const char* what;
        void (*drive)(TSlider&);
        DWORD colour;
    };
    const Case cases[] = {
        {"idle", [](TSlider&) {}, kWhitePixel},
        {"hovered", [](TSlider& s) { s.OnMouseMove(150, 200); }, kYellowPixel},
        {"left", [](TSlider& s) { s.OnMouseMove(10, 10); }, kWhitePixel},
        {"selected", [](TSlider& s) { s.SetHighlight(1, true); }, kYellowPixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.drive(slider);
        ASSERT_TRUE(Begin());
        slider.Render();
        End();
        // "V 0.50" from (110, 185): only the 'V' has a glyph, 10 x 20 about row 185.
        EXPECT_EQ(At(112, 180), c.colour);
        EXPECT_EQ(At(118, 190), c.colour);
        EXPECT_EQ(At(108, 185), kBackground);
    }
    // Without a label nothing but the pictures is drawn.
    TSlider bare(2, 0, 1, nullptr, 100, 200, 0.5f, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 0.0f);
    ASSERT_TRUE(Begin());
    bare.Render();
    End();
    EXPECT_EQ(At(112, 180), kBackground);
}

}  // namespace

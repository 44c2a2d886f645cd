/*
 * The tests build text buttons and check the three things their users depend on: the clickable
 * quad worked out at construction from the screen size, the colours that Look picks from the
 * button's state, and the id that a ButtonList returns for a click. The quad depends on g_Manager
 * at the moment of construction, so the size test swaps that global around the constructor. Look
 * depends on fields that can be set directly, so its cases need no input events.
 */
#include "app/ui/t_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/input/input_event.h"
#include "app/manager.h"
#include "app/ui/button_list.h"
#include "support/log_capture.h"

namespace {

// The list reports this button by its id, 4. Look returns the colours 0, 5 and 6 for the normal,
// pressed and highlighted states. The caller owns the new button.
TButton* MakeTButton(int centred, int highlightShadow = 3) {
    return new TButton(4, 0, 1, 400, 300, 200, 40, "Start game", 2, 0, 5, 6, highlightShadow, nullptr, nullptr, nullptr,
                       0.0f, centred);
}

TEST(TButton, QuadCentredOrNotAtOtherScreenSizes) {
    struct Case {
        int width, height, centred;
        RwV2d topLeft, bottomRight;
    };
    const Case cases[] = {
        {800, 600, 0, {400, 300}, {600, 340}},
        {800, 600, 1, {300, 280}, {500, 320}},
        {1024, 768, 0, {400, 300}, {656, 351}},  // 200 x 1.28 = 256, 40 x 1.28 = 51.2
        {1024, 768, 1, {272, 275}, {528, 326}},  // 51 / 2 = 25
    };
    // The constructor reads the screen size through g_Manager, so the local manager is in place
    // just for that call. The old pointer is put back before the local manager goes out of scope
    // at the end of the pass.
    MANAGER* saved = g_Manager;
    for (const Case& test : cases) {
        MANAGER manager;
        manager.SetScreenSize(test.width, test.height);
        g_Manager = &manager;
        std::unique_ptr<TButton> button(MakeTButton(test.centred));
        g_Manager = saved;
        // Corners 0 and 2 are diagonal opposites, so together they fix both the position and the
        // size.
        EXPECT_EQ(button->quad[0].x, test.topLeft.x) << test.width << " " << test.centred;
        EXPECT_EQ(button->quad[0].y, test.topLeft.y) << test.width << " " << test.centred;
        EXPECT_EQ(button->quad[2].x, test.bottomRight.x) << test.width << " " << test.centred;
        EXPECT_EQ(button->quad[2].y, test.bottomRight.y) << test.width << " " << test.centred;
        // The text's y stays as given, whatever the screen size or centring.
        EXPECT_EQ(button->textY, 300);
    }
}

TEST(TButton, LookOfEachState) {
    std::unique_ptr<TButton> button(MakeTButton(1));
    struct Case {
        const char* what;
        int enabled, showDisabled;
        uint32_t flags;
        int highlight;
        bool drawn;
        int colour, shadow;
    };
    const Case cases[] = {
        {"normal", 1, 1, 0, 0, true, 0, -1},
        {"hover", 1, 1, Button::FLAG_HOVER, 0, true, 6, 3},
        {"highlighted", 1, 1, 0, 1, true, 6, 3},
        {"armed", 1, 1, Button::FLAG_ARMED | Button::FLAG_HOVER, 0, true, 5, 5},
        {"shown disabled", 0, 1, Button::FLAG_HOVER, 0, true, 5, 5},
        {"hidden disabled", 0, 0, 0, 0, false, 0, 0},
    };
    // One button serves all the cases, so each sets all four fields and nothing carries over. The
    // order of precedence shows in the mixed cases: armed wins over hover, and so does disabled.
    for (const Case& test : cases) {
        button->enabled = test.enabled;
        button->showDisabled = test.showDisabled;
        button->flags = test.flags;
        button->highlight = test.highlight;
        int colour = 0, shadow = 0;
        ASSERT_EQ(button->Look(&colour, &shadow), test.drawn) << test.what;
        // A button that is not drawn has no look, so its colour and shadow are not judged.
        if (test.drawn) {
            EXPECT_EQ(colour, test.colour) << test.what;
            EXPECT_EQ(shadow, test.shadow) << test.what;
        }
    }
    std::unique_ptr<TButton> plain(MakeTButton(1, -1));
    EXPECT_EQ(plain->pressedShadow, -1) << "no highlight shadow: no pressed shadow either";
}

TEST(TButton, LogsItsCreationAndClicksThroughTheList) {
    LogCapture log;
    ButtonList list;
    list.Add(MakeTButton(1));
    auto lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TButton Create Start game"), lines.end());
    // The point lies inside the centred quad, which spans x 300 to 500 and y 280 to 320 at 800 x
    // 600. The press itself returns -1; the id comes with the release. A double click stands in
    // for the second press and must arm the button just the same.
    EXPECT_EQ(list.OnMouseButton(1, INPUT_STATE_DOWN, 320, 310), -1);
    EXPECT_EQ(list.OnMouseButton(1, INPUT_STATE_RELEASED, 320, 310), 4);
    EXPECT_EQ(list.OnMouseButton(1, INPUT_STATE_DOUBLE_CLICK, 320, 310), -1);
    EXPECT_EQ(list.OnMouseButton(1, INPUT_STATE_RELEASED, 320, 310), 4);
    // The text is cut to 255 characters, so an overlong string must not run past the button's
    // buffer.
    static_cast<TButton*>(list.FindById(4))->SetText(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(static_cast<TButton*>(list.FindById(4))->text).size(), 255u);
}

}  // namespace

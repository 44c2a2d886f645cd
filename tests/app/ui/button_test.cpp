/*
 * Drives buttons directly and through ButtonList, without an input device, and checks which id
 * each event reports, which flags it leaves behind, which picture a button draws and where its hit
 * area lies. Feed plays left-button events into a list and collects one answer per event, with -1
 * for no click. A click needs a press inside, which arms the button, and then a release inside, so
 * the order of events matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/input/input_event.h"
#include "app/manager.h"
#include "app/ui/button.h"
#include "app/ui/button_list.h"
#include "app/ui/image_2d.h"
#include "app/ui/t_button.h"
#include "app/ui/t_slider.h"
#include "app/ui/widget_types.h"

namespace {

constexpr int kDown = INPUT_STATE_DOWN;
constexpr int kUp = INPUT_STATE_RELEASED;
constexpr int kHeld = INPUT_STATE_HELD;
constexpr int kDouble = INPUT_STATE_DOUBLE_CLICK;

// A 100 x 50 button at (100, 100) on an 800 x 600 screen, without pictures or sounds.
Button* MakeButton(int id, int x = 100, int y = 100, int w = 100, int h = 50) {
    return new Button(id, 0, 1, x, y, x, y, w, h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f);
}

struct MouseEvent {
    int state;
    int x, y;
};

// The ids the list reports for each left-button event.
std::vector<int> Feed(ButtonList& list, const std::vector<MouseEvent>& events) {
    std::vector<int> ids;
    for (const MouseEvent& e : events) {
        ids.push_back(list.OnMouseButton(1, e.state, e.x, e.y));
    }
    return ids;
}

TEST(ButtonList, MouseClicksFollowPressDragAndRelease) {
    struct Case {
        const char* what;
        std::vector<MouseEvent> events;
        std::vector<int> ids;
    };
    // The button spans x 100 to 200 and y 100 to 150, so x = 300 is outside, and x = 100 lies on
    // the edge, which counts as outside too. Dragging out does not cancel the press: after coming
    // back, the release at (150, 120) still reports 7.
    const Case cases[] = {
        {"press and release inside", {{kDown, 150, 120}, {kUp, 160, 125}}, {-1, 7}},
        {"drag out and release outside", {{kDown, 150, 120}, {kHeld, 300, 120}, {kUp, 300, 120}}, {-1, -1, -1}},
        {"drag out and back in",
         {{kDown, 150, 120}, {kHeld, 300, 120}, {kHeld, 150, 120}, {kUp, 150, 120}},
         {-1, -1, -1, 7}},
        {"press outside, release inside", {{kDown, 50, 50}, {kHeld, 150, 120}, {kUp, 150, 120}}, {-1, -1, -1}},
        {"release on the edge", {{kDown, 150, 120}, {kUp, 100, 120}}, {-1, -1}},
        // The quad's two triangles meet along the line from corner to corner: the centre
        // and every other point of that line are inside the button.
        {"press at the centre, release on the diagonal", {{kDown, 150, 125}, {kUp, 120, 110}}, {-1, 7}},
        // The second press of a quick pair comes as a double click: it is a click too.
        {"two quick clicks",
         {{kDown, 150, 120}, {kUp, 150, 120}, {kDouble, 150, 120}, {kUp, 150, 120}},
         {-1, 7, -1, 7}},
        {"double click dragged out", {{kDouble, 150, 120}, {kHeld, 300, 120}, {kUp, 300, 120}}, {-1, -1, -1}},
    };
    for (const Case& test : cases) {
        ButtonList list;
        list.Add(MakeButton(7));
        EXPECT_EQ(Feed(list, test.events), test.ids) << test.what;
        Button* button = list.FindById(7);
        // The release must clear both flags even when it falls outside, or a later release over
        // the button could count as a click without a new press.
        EXPECT_EQ(button->flags & (Button::FLAG_ARMED | Button::FLAG_HELD), 0u) << test.what;
    }
}

TEST(ButtonList, DisabledButtonIgnoresTheMouse) {
    ButtonList list;
    list.Add(MakeButton(7));
    list.SetEnabled(7, false);
    EXPECT_EQ(Feed(list, {{kDown, 150, 120}, {kUp, 150, 120}}), (std::vector<int>{-1, -1}));
    EXPECT_EQ(list.OnMouseMove(150, 120), -1);
    EXPECT_EQ(list.FindById(7)->flags, 0u);
    list.SetEnabled(7, true);
    EXPECT_EQ(Feed(list, {{kDown, 150, 120}, {kUp, 150, 120}}), (std::vector<int>{-1, 7}));
}

TEST(ButtonList, OverlappingButtons) {
    ButtonList list;
    // Button 1 covers (100, 100) to (200, 150) and button 2 covers (120, 110) to (220, 160), so
    // (150, 120) is inside both.
    list.Add(MakeButton(1, 100, 100));
    list.Add(new Type());  // not a button: skipped
    list.Add(MakeButton(2, 120, 110));
    Button* first = list.FindById(1);
    Button* second = list.FindById(2);
    ASSERT_NE(second, nullptr);

    // Both buttons see the move; the later one is reported.
    EXPECT_EQ(list.OnMouseMove(150, 120), 2);
    EXPECT_TRUE(first->flags & Button::FLAG_HOVER);
    EXPECT_TRUE(second->flags & Button::FLAG_HOVER);

    // A press arms both (neither takes it), the release is taken by the first in list
    // order and the second never sees it.
    EXPECT_EQ(Feed(list, {{kDown, 150, 120}, {kUp, 150, 120}}), (std::vector<int>{-1, 1}));
    EXPECT_TRUE(second->flags & Button::FLAG_ARMED);

    // The second button is still armed here; moving the pointer off it clears that flag along with
    // hover.
    EXPECT_EQ(list.OnMouseMove(500, 500), -1);
    EXPECT_EQ(first->flags, 0u);
    EXPECT_EQ(second->flags, 0u);
    EXPECT_EQ(list.FindById(3), nullptr);
}

TEST(ButtonList, KeyboardHighlightAndPress) {
    ButtonList list;
    list.Add(MakeButton(1, 100, 100));
    list.Add(MakeButton(2, 100, 200));
    Button* first = list.FindById(1);
    Button* second = list.FindById(2);

    list.SetHighlight(1, true);
    EXPECT_EQ(first->highlight, 1);
    EXPECT_TRUE(first->flags & Button::FLAG_HOVER);
    // SetHighlight moves the highlight: giving it to button 2 takes it, and the hover flag, from
    // button 1.
    list.SetHighlight(2, true);
    EXPECT_EQ(first->highlight, 0);
    EXPECT_FALSE(first->flags & Button::FLAG_HOVER);
    EXPECT_EQ(second->highlight, 1);
    // HighlightButton leaves the other buttons alone.
    list.HighlightButton(1, true);
    EXPECT_EQ(first->highlight, 1);
    EXPECT_EQ(second->highlight, 1);

    // As with the mouse, going down only arms the button and returns false, while going up
    // completes the click and returns true.
    EXPECT_FALSE(list.Press(2, kDown));
    EXPECT_TRUE(second->flags & Button::FLAG_ARMED);
    EXPECT_TRUE(list.Press(2, kUp));
    EXPECT_FALSE(second->flags & Button::FLAG_ARMED);
    EXPECT_FALSE(list.Press(3, kUp));
    list.SetEnabled(2, false);
    EXPECT_FALSE(list.Press(2, kUp));
}

// Stand-in pictures: plain allocations that DestroyImage2D frees.
Image2D* NewImage() { return static_cast<Image2D*>(std::calloc(1, sizeof(Image2D))); }

TEST(Button, PictureForEachState) {
    Button* button = MakeButton(1);
    Image2D* pressed = NewImage();
    Image2D* highlight = NewImage();
    Image2D* normal = NewImage();
    button->pressedImage = pressed;
    button->highlightImage = highlight;
    button->normalImage = normal;

    struct Case {
        const char* what;
        int enabled, showDisabled;
        uint32_t flags;
        int highlight;
        bool hasPressed;
        Image2D* drawn;
    };
    // An armed button shows the pressed picture even while hovered. Hover and highlight share one
    // picture. A disabled button draws nothing unless showDisabled is set, and then takes the
    // pressed picture, or the normal one if there is none.
    const Case cases[] = {
        {"idle", 1, 0, 0, 0, true, normal},
        {"hover", 1, 0, Button::FLAG_HOVER, 0, true, highlight},
        {"highlighted", 1, 0, 0, 1, true, highlight},
        {"armed", 1, 0, Button::FLAG_ARMED | Button::FLAG_HOVER, 0, true, pressed},
        {"disabled", 0, 0, 0, 0, true, nullptr},
        {"shown disabled", 0, 1, Button::FLAG_HOVER, 0, true, pressed},
        {"shown disabled without pressed picture", 0, 1, 0, 0, false, normal},
    };
    for (const Case& test : cases) {
        button->enabled = test.enabled;
        button->showDisabled = test.showDisabled;
        button->flags = test.flags;
        button->highlight = test.highlight;
        button->pressedImage = test.hasPressed ? pressed : nullptr;
        EXPECT_EQ(button->ImageToDraw(), test.drawn) << test.what;
    }
    // The last case left this pointer null. The button frees the pictures it holds, so the pressed
    // one must be put back before the delete or it would leak.
    button->pressedImage = pressed;
    delete button;  // frees all three pictures
}

TEST(Button, SizeIsScaledToTheScreenAndPositionIsNot) {
    MANAGER manager;
    MANAGER* saved = g_Manager;
    // The size is scaled in the constructor, so this manager only has to be in place while the
    // button is made. It is a local object, so the old pointer goes back at once.
    g_Manager = &manager;
    manager.SetScreenSize(1024, 768);
    Button* button = MakeButton(1, 100, 100, 100, 50);
    g_Manager = saved;

    // 1024 / 800 and 768 / 600 are both 1.28, so 100 x 50 becomes 128 x 64. The first corner stays
    // at (100, 100), which puts the opposite one at (228, 164); x = 228 is on the edge and misses.
    EXPECT_EQ(button->w, 128);
    EXPECT_EQ(button->h, 64);
    EXPECT_FLOAT_EQ(button->quad[2].x, 228.0f);
    EXPECT_FLOAT_EQ(button->quad[2].y, 164.0f);
    EXPECT_TRUE(button->HitTest(227, 163));
    EXPECT_FALSE(button->HitTest(228, 150));
    delete button;
}

TEST(Button, SetQuadMovesTheHitArea) {
    Button* button = MakeButton(1);
    // The first argument has to match the button's id: 2 is refused, 1 is accepted and replaces
    // the hit area, so a point in the old area no longer hits.
    EXPECT_FALSE(button->SetQuad(2, {0, 0}, {1, 0}, {1, 1}, {0, 1}));
    EXPECT_TRUE(button->SetQuad(1, {0, 0}, {10, 0}, {10, 10}, {0, 10}));
    EXPECT_TRUE(button->HitTest(5, 3));
    EXPECT_FALSE(button->HitTest(150, 120));
    delete button;
}

TEST(WidgetTypes, RecordsAndParents) {
    struct Case {
        TypeRecord* record;
        const char* name;
        TypeRecord* parent;
        bool factory;
    };
    const Case cases[] = {
        {Button::StaticType(), "Button", Type::StaticType(), false},
        {ButtonList::StaticType(), "ButtonList", List::StaticType(), true},
        {TButton::StaticType(), "TButton", Button::StaticType(), false},
        {TSlider::StaticType(), "TSlider", Button::StaticType(), false},
        {OldSliderType(), "OldSlider", Button::StaticType(), false},
        {SliderType(), "Slider", Button::StaticType(), false},
        {PopupType(), "POPUP", Type::StaticType(), false},
    };
    for (const Case& test : cases) {
        EXPECT_STREQ(test.record->name, test.name);
        EXPECT_EQ(test.record->parent, test.parent) << test.name;
        EXPECT_EQ(test.record->factory != nullptr, test.factory) << test.name;
    }
    // ButtonList is the one type in the table with a factory; the caller has to delete the object
    // it returns.
    Type* made = ButtonList::StaticType()->factory();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), ButtonList::StaticType());
    delete made;
}

}  // namespace

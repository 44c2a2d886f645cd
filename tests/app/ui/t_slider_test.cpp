/*
 * The tests drive a slider by mouse, keys and joystick and compare its value, its knob position
 * and the values passed to its callback. The fixture puts a scripted InputManager behind
 * g_Manager, because a drag goes by the real mouse position as well as by the event; the mouse is
 * therefore moved before an event is sent. Value changes made by the user arrive in the fixture's
 * list through Report, while SetValue changes the slider silently. The track and knob pictures
 * carry sizes alone, as nothing is drawn.
 */
#include "app/ui/t_slider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/ui/button_list.h"
#include "app/ui/image_2d.h"
#include "app/win_main.h"
#include "platform/dinput/dinput_testing.h"

namespace {

// A made-up handle that serves as an identity for Connect; no window stands behind it.
HWND SliderWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000)); }

// The callback is a plain function and cannot capture the fixture, so it reaches the running
// test's list through this pointer. It is set in SetUp and cleared in TearDown, and Report must
// not be called outside that span.
std::vector<float>* g_Reported = nullptr;
uintptr_t g_ReportedUser = 0;
void Report(uintptr_t user, float value) {
    g_ReportedUser = user;
    g_Reported->push_back(value);
}

// A manager with a scripted mouse, a 216 x 20 track picture and a 16 x 24 knob picture.
class TSliderTest : public ::testing::Test {
protected:
    // The scripted input is reset before the devices are made, so that no state from an earlier
    // test reaches them. The manager must be in g_Manager before a slider is made.
    void SetUp() override {
        DInputTestReset();
        input = std::make_unique<InputManager>();
        ASSERT_EQ(input->Connect(SliderWindow()), 0);
        ASSERT_EQ(input->CreateDevices(), 0);
        savedManager = g_Manager;
        g_Manager = &manager;
        manager.inputManager = input.get();
        track = NewImage(216, 20);
        knob = NewImage(16, 24);
        g_Reported = &reported;
    }
    // The manager lets go of the input before it is destroyed. The pictures belong to the fixture
    // and are shared by all sliders of a test, so they are freed here, after the test body's
    // sliders are gone.
    void TearDown() override {
        manager.inputManager = nullptr;
        g_Manager = savedManager;
        input.reset();
        DInputTestReset();
        DestroyImage2D(track);
        DestroyImage2D(knob);
        g_Reported = nullptr;
    }

    static Image2D* NewImage(int w, int h) {
        // Zeroed memory leaves the drawing parts null, so DestroyImage2D finds none to release.
        Image2D* image = static_cast<Image2D*>(std::calloc(1, sizeof(Image2D)));
        image->width = w;
        image->height = h;
        return image;
    }

    // Id 3 and user value 77 at (100, 200), so the track spans x 100 to 316. A non-zero last
    // argument makes the slider move in steps.
    TSlider* Make(float value, float stepped = 0.0f, float minimum = 0.0f, float maximum = 1.0f) {
        return new TSlider(3, 77, 1, Report, 100, 200, value, minimum, maximum, "Volume", track, knob, nullptr, nullptr,
                           nullptr, stepped);
    }

    // A pointer move of the left-button handler, with the mouse really there.
    bool MoveTo(TSlider* slider, int x) {
        // Height 210 lies within the track's 200 to 220.
        input->SetMousePosition(x, 210);
        return slider->OnMouseButton(5, 0, x, 210);
    }

    MANAGER manager;
    MANAGER* savedManager = nullptr;
    std::unique_ptr<InputManager> input;
    Image2D* track = nullptr;
    Image2D* knob = nullptr;
    std::vector<float> reported;
};

TEST_F(TSliderTest, KnobPlacement) {
    struct Case {
        float value, minimum, maximum;
        int knobX;
    };
    // The knob's left edge is the track's start plus the value's share of the 216 pixels, less
    // half the knob's width of 16. For 75 in 50 to 150 the share is 25 / 100 and the offset 54,
    // giving 146. An empty range would divide by zero and is treated as a share of 0.
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 200},      // 100 + 108 - 8
        {0.0f, 0.0f, 1.0f, 92},       // the knob's centre on the track's start
        {1.0f, 0.0f, 1.0f, 308},      //
        {75.0f, 50.0f, 150.0f, 146},  // 100 + trunc(0.25 * 216) - 8
        {3.0f, 3.0f, 3.0f, 92},       // no range: at the start
    };
    for (const Case& test : cases) {
        std::unique_ptr<TSlider> slider(Make(test.value, 0.0f, test.minimum, test.maximum));
        EXPECT_EQ(slider->knobX, test.knobX) << test.value;
        // The knob is 4 pixels taller than the track and stands on the same bottom line, so it
        // begins above the track at 196.
        EXPECT_EQ(slider->knobY, 200 + 20 - 24);
        EXPECT_EQ(slider->labelX, 110);
        EXPECT_EQ(slider->labelY, 185);
    }
    std::unique_ptr<TSlider> slider(Make(0.0f));
    // Setting the value from code moves the knob but does not call back, so an owner can update
    // the slider without hearing its own change.
    slider->SetValue(0.5f);
    EXPECT_EQ(slider->knobX, 200);
    EXPECT_TRUE(reported.empty());
}

TEST_F(TSliderTest, TheUserValueCarriesAPointer) {
    // The owner hands itself (an address above 4 GB on a 64-bit build) to its callback.
    int owner = 0;
    // If the slider kept the user value in a 32-bit field, the upper half of this address would be
    // lost and the comparison below would fail.
    const uintptr_t user = reinterpret_cast<uintptr_t>(&owner);
    std::unique_ptr<TSlider> slider(new TSlider(3, user, 1, Report, 100, 200, 0.5f, 0.0f, 1.0f, nullptr, track, knob,
                                                nullptr, nullptr, nullptr, 0.0f));
    input->SetMousePosition(200, 210);
    slider->OnMouseButton(1, INPUT_STATE_DOWN, 200, 210);
    MoveTo(slider.get(), 210);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(g_ReportedUser, user);
}

TEST_F(TSliderTest, DragMovesTheValueAndClampsAtTheTrackEnd) {
    std::unique_ptr<TSlider> slider(Make(0.5f));
    // The pointer comes over the knob after the slider was made, then presses there: the
    // drag is measured from the press, not from where the pointer was at construction.
    input->SetMousePosition(200, 210);
    EXPECT_TRUE(slider->OnMouseMove(200, 210));
    // The knob covers x 200 to 216 at this value, so the press lands on its left edge and starts a
    // drag. It changes nothing yet and is not reported as taken.
    EXPECT_FALSE(slider->OnMouseButton(1, INPUT_STATE_DOWN, 200, 210));
    EXPECT_TRUE(MoveTo(slider.get(), 201));
    EXPECT_FLOAT_EQ(slider->value, 0.5f + 1.0f / 216.0f) << "a one-pixel drag moves one pixel's worth";
    EXPECT_TRUE(MoveTo(slider.get(), 254));
    // The drag is 54 pixels from the press at 200, and 54 / 216 = 0.25 is added to the starting
    // 0.5. The distance counts from the press and not from the last move, so steps do not add up
    // rounding errors.
    EXPECT_FLOAT_EQ(slider->value, 0.75f);
    EXPECT_EQ(slider->knobX, 100 + 162 - 8);
    EXPECT_TRUE(MoveTo(slider.get(), 400));  // past the end: held, so still dragging
    EXPECT_FLOAT_EQ(slider->value, 1.0f);
    EXPECT_FALSE(slider->OnMouseButton(1, INPUT_STATE_RELEASED, 400, 210));
    EXPECT_FALSE(MoveTo(slider.get(), 300)) << "released: no more dragging";
    // Three moves give three reports. The press, the release and the move after the release add
    // none.
    EXPECT_EQ(reported, (std::vector<float>{0.5f + 1.0f / 216.0f, 0.75f, 1.0f}));
}

TEST_F(TSliderTest, SteppedSliderWithArrowKeysAndClicks) {
    std::unique_ptr<TSlider> slider(Make(1.0f, 1.0f));
    // The steps are fifths of the range. A key press is taken without moving the value, and the
    // release makes the step, so a press and release together move it by 0.2 and not 0.4.
    const float down[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (float expected : down) {
        EXPECT_TRUE(slider->OnKeyInput(203, INPUT_STATE_DOWN));
        EXPECT_TRUE(slider->OnKeyInput(203, INPUT_STATE_RELEASED));
        EXPECT_NEAR(slider->value, expected, 1e-6f);
    }
    const float up[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (float expected : up) {
        EXPECT_TRUE(slider->OnKeyInput(205, INPUT_STATE_RELEASED));
        EXPECT_NEAR(slider->value, expected, 1e-6f);
    }
    // Keys other than the two arrows are refused, so they remain free for others.
    EXPECT_FALSE(slider->OnKeyInput(30, INPUT_STATE_RELEASED));
    // Ten arrow releases, ten reports: the five presses in the first loop must not have called
    // back.
    EXPECT_EQ(reported.size(), 10u);

    // A click on the track sets the step under the pointer.
    struct Click {
        int x;
        float value;
    };
    // The expected values are the nearest fifths: x 130 is 30 / 216 = 0.14 along the track, nearer
    // to 0.2 than to 0.
    const Click clicks[] = {{105, 0.0f}, {130, 0.2f}, {200, 0.4f}, {230, 0.6f}, {280, 0.8f}, {310, 1.0f}};
    for (const Click& click : clicks) {
        input->SetMousePosition(click.x, 210);
        slider->OnMouseButton(1, INPUT_STATE_DOWN, click.x, 210);
        // Unlike the end of a drag on a smooth slider, the release on a stepped one counts as a
        // click and returns true.
        EXPECT_TRUE(slider->OnMouseButton(1, INPUT_STATE_RELEASED, click.x, 210)) << click.x;
        EXPECT_NEAR(slider->value, click.value, 1e-6f) << click.x;
    }
}

TEST_F(TSliderTest, HeldArrowKeySweepsHalfTheRangePerSecond) {
    std::unique_ptr<TSlider> slider(Make(0.25f));
    float savedDelta = g_FrameDelta;
    // A held key moves the value by half the range times the frame time: 0.5 x 0.05 = 0.025 per
    // call, so ten calls add 0.25. The global is saved and put back for later tests.
    g_FrameDelta = 0.05f;
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(slider->OnKeyInput(205, INPUT_STATE_DOWN));
    }
    EXPECT_NEAR(slider->value, 0.5f, 1e-5f);
    EXPECT_TRUE(slider->OnKeyInput(205, INPUT_STATE_RELEASED));  // taken, no change
    EXPECT_NEAR(slider->value, 0.5f, 1e-5f);
    // Forty calls would move the value down by 1.0, twice what is left, so this also checks the
    // stop at the minimum.
    for (int i = 0; i < 40; ++i) {
        slider->OnKeyInput(203, INPUT_STATE_DOWN);
    }
    // Compared exactly, because the clamp sets the minimum itself, whereas the sums above carry
    // rounding errors.
    EXPECT_EQ(slider->value, 0.0f);
    g_FrameDelta = savedDelta;
}

TEST_F(TSliderTest, JoystickMovesOnlyASelectedSlider) {
    std::unique_ptr<TSlider> slider(Make(0.5f));
    EXPECT_FALSE(slider->OnJoystickInput(34, 0, 20.0f, 0.0f));
    EXPECT_FLOAT_EQ(slider->value, 0.5f);
    // The id must be the slider's own, 3, for it to become selected. The same joystick event that
    // was ignored before now changes the value, though it still returns false.
    slider->SetHighlight(3, true);
    EXPECT_FALSE(slider->OnJoystickInput(34, 0, 20.0f, 0.0f));
    EXPECT_NEAR(slider->value, 0.4f, 1e-6f);
    EXPECT_EQ(slider->knobX, 200) << "the joystick leaves the knob";
    EXPECT_FALSE(slider->OnJoystickInput(35, 0, 20.0f, 0.0f));
    EXPECT_NEAR(slider->value, 0.4f, 1e-6f);
    // The first call reports that there was a selection to clear, the second that there was none.
    EXPECT_TRUE(slider->ClearSelection());
    EXPECT_FALSE(slider->ClearSelection());
    EXPECT_EQ(slider->flags, 0u);
}

TEST_F(TSliderTest, LabelShowsTheValueInYellowWhileActive) {
    std::unique_ptr<TSlider> slider(Make(0.375f));
    char text[300];
    slider->FormatLabel(text, sizeof(text));
    // The value is shown with two decimals, so 0.375 is rounded to 0.38 in the text while the
    // slider keeps the exact value.
    EXPECT_STREQ(text, "Volume 0.38");
    struct Case {
        const char* what;
        void (*drive)(TSlider&);
        int colour;
    };
    // Colour 5 is the yellow brush and 0 the white one. The point (150, 205) is on the track and
    // (0, 0) is off it. Hovering, selection and arming must each be enough alone to turn the label
    // yellow.
    const Case cases[] = {
        {"idle", [](TSlider&) {}, 0},
        {"hovered", [](TSlider& s) { s.OnMouseMove(150, 205); }, 5},
        {"selected", [](TSlider& s) { s.SetHighlight(3, true); }, 5},
        {"armed, pointer gone", [](TSlider& s) { s.flags |= Button::FLAG_ARMED; }, 5},
        {"left again", [](TSlider& s) { s.OnMouseMove(150, 205), s.OnMouseMove(0, 0); }, 0},
    };
    for (const Case& c : cases) {
        // Flags outlast an event, so each case gets its own slider.
        std::unique_ptr<TSlider> fresh(Make(0.5f));
        c.drive(*fresh);
        EXPECT_EQ(fresh->LabelColour(), c.colour) << c.what;
    }
}

TEST_F(TSliderTest, QuickSecondClickOnAStepSliderThroughTheList) {
    ButtonList list;
    TSlider* slider = Make(0.0f, 1.0f);
    list.Add(slider);
    input->SetMousePosition(310, 210);
    // The second press of a quick pair arrives as a double click, so it has to arm the slider as a
    // plain press does, or the second release would be lost.
    const int states[] = {INPUT_STATE_DOWN, INPUT_STATE_RELEASED, INPUT_STATE_DOUBLE_CLICK, INPUT_STATE_RELEASED};
    int clicks = 0;
    for (int state : states) {
        clicks += list.OnMouseButton(1, state, 310, 210) == 3 ? 1 : 0;
    }
    EXPECT_EQ(clicks, 2);
    // The first click already sets the value to 1.0 and the second sets it again, yet both are
    // reported: the callback follows clicks, not changes of value.
    EXPECT_EQ(reported.size(), 2u);
}

}  // namespace

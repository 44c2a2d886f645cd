/*
 * Runs mouse events from a simulated DirectInput device through InputManager into a ButtonList, to
 * check that the two layers agree on what a click is. Each press or release is set on the device,
 * polled, and drained from the event queue before the next one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/ui/button.h"
#include "app/ui/button_list.h"
#include "platform/dinput/dinput_testing.h"

namespace {

HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000)); }

// Two quick clicks of the real mouse device (the second press comes as a double click)
// are two clicks of the button under the pointer.
TEST(ButtonInput, QuickSecondClickFromTheMouseIsAClick) {
    DInputTestReset();
    {
        // The inner scope ends the input manager's life before the device state is reset again.
        auto input = std::make_unique<InputManager>();
        ASSERT_EQ(input->Connect(FakeWindow()), 0);
        ASSERT_EQ(input->CreateDevices(), 0);
        ButtonList list;
        list.Add(new Button(9, 0, 1, 0, 0, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f,
                            0.0f));

        int clicks = 0;
        bool sawDoubleClick = false;
        const bool presses[] = {true, false, true, false};
        for (bool down : presses) {
            DInputTestMouseButton(0, down);
            input->Poll(0.05f);
            InputEvent e;
            while (input->GetEvent(&e) == 0) {
                if (e.deviceType != INPUT_DEVICE_MOUSE || e.code != 1) {
                    continue;
                }
                // Without this check, a second press reported as a plain press would also give two
                // clicks, and the test would prove nothing about double clicks.
                sawDoubleClick |= e.state == INPUT_STATE_DOUBLE_CLICK;
                if (list.OnMouseButton(e.code, e.state, 200, 100) == 9) {
                    ++clicks;
                }
            }
        }
        EXPECT_TRUE(sawDoubleClick);
        EXPECT_EQ(clicks, 2);
    }
    DInputTestReset();
}

}  // namespace

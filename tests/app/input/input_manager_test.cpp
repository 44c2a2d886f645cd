/*
 * Runs InputManager and its devices against a simulated DirectInput whose keys, mouse,
 * controllers, focus and failures are set by the tests. Controllers have to be plugged in before
 * Start, because that is where the devices are created. A poll then turns device state into events
 * in the global queue g_InputEvents, and GetEvent hands them out in order. Expected events read
 * (type, code, state, value1, value2), with type 1 for the keyboard, 2 for the mouse and 3 for
 * controllers. The simulation is global too, so the fixture resets it before and after each test.
 */
#include "app/input/input_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/input/input_device_joystick.h"
#include "app/input/input_device_keyboard.h"
#include "app/input/input_device_mouse.h"
#include "support/log_capture.h"
#include "platform/dinput/dinput_testing.h"

namespace {

// The compared fields of an InputEvent in a form that can be written as a literal. Floats are
// compared exactly, without a tolerance.
struct Ev {
    int type, code, state;
    float v1, v2;
    bool operator==(const Ev& o) const {
        return type == o.type && code == o.code && state == o.state && v1 == o.v1 && v2 == o.v2;
    }
};

// Lets the test framework print readable events when a comparison fails. It has to be in the
// namespace of Ev to be found.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "(" << e.type << ", " << e.code << ", state " << e.state << ", " << e.v1 << ", " << e.v2 << ")";
}

// A made-up handle: no window is opened, and focus is switched with DInputTestSetFocus instead.
HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000)); }

class InputManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DInputTestReset();
        // This global outlives the managers, so a PSX controller taken in one test would still
        // count in the next.
        g_PsxControllerTaken = 0;
    }
    void TearDown() override {
        // The manager goes first, so its devices let go of the simulated DirectInput before that
        // is reset.
        manager.reset();
        DInputTestReset();
    }

    // Connects a manager with the keyboard, the mouse and any plugged controllers.
    InputManager* Start() {
        // The fixture keeps ownership, and the returned pointer is good until TearDown. EXPECT is
        // used since the ASSERT macros need a function returning void.
        manager = std::make_unique<InputManager>();
        EXPECT_EQ(manager->Connect(FakeWindow()), 0);
        EXPECT_EQ(manager->CreateDevices(), 0);
        return manager.get();
    }

    // Takes events until GetEvent returns something other than 0, which is 23 for an empty queue.
    std::vector<Ev> Drain() {
        std::vector<Ev> out;
        InputEvent e;
        while (manager->GetEvent(&e) == 0) {
            EXPECT_EQ(e.spare, 0);
            out.push_back({e.deviceType, e.code, e.state, e.value1, e.value2});
        }
        return out;
    }

    // The manager learns of passing time through dt, so tests can let a second go by without
    // waiting.
    std::vector<Ev> PollAndDrain(float dt = 1.0f / 60) {
        manager->Poll(dt);
        return Drain();
    }

    static std::vector<Ev> OfType(const std::vector<Ev>& events, int type) {
        std::vector<Ev> out;
        for (const Ev& e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }

    // Matches a whole line, anywhere in the log.
    static bool HasLine(const LogCapture& log, const std::string& line) {
        auto lines = log.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Capturing begins with the fixture itself, so the lines logged during Start are included.
    LogCapture log;
    std::unique_ptr<InputManager> manager;
};

TEST_F(InputManagerTest, StartsWithKeyboardAndMouseWithoutControllers) {
    InputManager* m = Start();
    // The keyboard is at index 0, the mouse at 1 and controllers from 2 on; other tests index the
    // list by this order.
    ASSERT_EQ(m->devices.count, 2);
    EXPECT_EQ(m->devices.data[0]->deviceType, 1);
    EXPECT_EQ(m->devices.data[1]->deviceType, 2);
    EXPECT_EQ(m->SetJoystickRepeat(400), 12) << "no controller";
    EXPECT_TRUE(HasLine(log, "MANAGER: Connected to DirectInput."));
    // The keyboard calls itself DEVICE_KEYB here but DEVICE_KEYBOARD when it disconnects, so the
    // lines are matched literally.
    EXPECT_TRUE(HasLine(log, "DEVICE_KEYB: Connected to DirectInput."));
    EXPECT_TRUE(HasLine(log, "DEVICE_MOUSE: Connected to DirectInput."));
    EXPECT_EQ(m->GetEvent(nullptr), 23);
    m->Disconnect();
    EXPECT_EQ(m->devices.count, 0);
    EXPECT_EQ(m->connected, 0);
    EXPECT_TRUE(HasLine(log, "DEVICE_KEYBOARD: Disconnected from DirectInput."));
    EXPECT_TRUE(HasLine(log, "DEVICE_MOUSE: Disconnected from DirectInput."));
    EXPECT_TRUE(HasLine(log, "MANAGER: Disconnected from DirectInput."));
    // 12 is the result for a device that is not there. The refused speed is not kept either, as
    // the getter still gives 1.
    EXPECT_EQ(m->SetMouseSpeed(2.0f), 12);
    EXPECT_EQ(m->GetMouseSpeed(), 1.0f) << "no mouse left";
}

TEST_F(InputManagerTest, ConnectAndDeviceFailures) {
    InputManager m;
    EXPECT_EQ(m.CreateDevices(), 21) << "not connected";
    EXPECT_TRUE(HasLine(log, "MANAGER: AddDevice is called when MANAGER is not active ."));
    DInputTestFailCreate(DIERR_GENERIC);
    EXPECT_EQ(m.Connect(FakeWindow()), 1);
    EXPECT_TRUE(HasLine(log, "MANAGER: DirectInputCreate() failed."));
    // Passing 0 clears the injected failure. A manager whose Connect failed can simply try again.
    DInputTestFailCreate(0);
    ASSERT_EQ(m.Connect(FakeWindow()), 0);

    // The keyboard falls back through the emulated keyboards to the system one.
    DInputTestFailCreateDevice(GUID_SysKeyboardEm2, DIERR_DEVICENOTREG);
    DInputTestFailCreateDevice(GUID_SysKeyboardEm, DIERR_DEVICENOTREG);
    EXPECT_EQ(m.CreateDevices(), 0);
    // Empties the list, so the count checked after the next attempt starts from nothing.
    m.RemoveDevices();

    // Both emulated keyboards are still set to fail, so this leaves no keyboard to fall back on.
    // The call then fails without adding a mouse.
    DInputTestFailCreateDevice(GUID_SysKeyboard, DIERR_DEVICENOTREG);
    log.Clear();
    EXPECT_EQ(m.CreateDevices(), 11);
    EXPECT_EQ(m.devices.count, 0);
    auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEVICE_KEYBOARD :CreateDevice() failed:");
    EXPECT_EQ(lines[1], "DI ERROR: DIERR_DEVICENOTREG");
    DInputTestFailCreateDevice(GUID_SysKeyboard, 0);

    // A mouse that cannot take its format fails the call; the keyboard stays.
    DInputTestFailMethod(DI8DEVTYPE_MOUSE, DINPUT_TEST_SETDATAFORMAT, DIERR_INVALIDPARAM);
    log.Clear();
    EXPECT_EQ(m.CreateDevices(), 11);
    EXPECT_EQ(m.devices.count, 1);
    EXPECT_TRUE(HasLine(log, "DEVICE_MOUSE: SetDataFormat() failed:"));
    EXPECT_TRUE(HasLine(log, "DI ERROR: DIERR_INVALIDPARAM"));
}

TEST_F(InputManagerTest, HeldKeyRepeatsDownAndReleasesOnce) {
    Start();
    DInputTestKeyDown(DIK_SPACE);
    // The key goes down once, yet every poll reports it with state 1 while it is held. State 2
    // follows once, on release.
    for (int frame = 0; frame < 3; ++frame) {
        auto events = PollAndDrain();
        ASSERT_EQ(events.size(), 1u) << "frame " << frame;
        EXPECT_EQ(events[0], (Ev{1, DIK_SPACE, 1, 0.0f, 0.0f}));
    }
    DInputTestKeyUp(DIK_SPACE);
    auto events = PollAndDrain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Ev{1, DIK_SPACE, 2, 0.0f, 0.0f}));
    EXPECT_TRUE(PollAndDrain().empty());

    // Codes come out in ascending order whatever the order of the presses.
    DInputTestKeyDown(DIK_RIGHT);
    DInputTestKeyDown(DIK_A);
    events = PollAndDrain();
    ASSERT_EQ(events.size(), 2u);
    // DIK_A is 0x1E and DIK_RIGHT is 0xCD, so A comes first although it was pressed second.
    EXPECT_EQ(events[0].code, DIK_A);
    EXPECT_EQ(events[1].code, DIK_RIGHT);
}

TEST_F(InputManagerTest, KeyboardTakesAtMostEightChangesPerPoll) {
    Start();
    // The codes from DIK_1 to DIK_0 are consecutive, which makes ten presses before a single poll.
    for (BYTE code = DIK_1; code <= DIK_0; ++code)
        DInputTestKeyDown(code);
    auto events = PollAndDrain();
    ASSERT_EQ(events.size(), 8u) << "two changes lost to the full buffer";
    // The earliest changes survive: 1 to 8 arrive, while 9 and 0 are dropped.
    EXPECT_EQ(events.front().code, DIK_1);
    EXPECT_EQ(events.back().code, DIK_8);
}

TEST_F(InputManagerTest, LostKeyboardFailsUntilFocusReturnsAndReleasesHeldKeys) {
    InputManager* m = Start();
    // Polled directly, because the result code of this one device is what matters here.
    InputDevice* keyboard = m->devices.data[0];
    DInputTestKeyDown(DIK_W);
    ASSERT_EQ(keyboard->PollDevice(0.016f), 0);
    Drain();
    DInputTestSetFocus(false);
    DInputTestKeyUp(DIK_W);  // let go in another window: never delivered
    log.Clear();
    EXPECT_EQ(keyboard->PollDevice(0.016f), 13);
    EXPECT_EQ(keyboard->PollDevice(0.016f), 13);
    auto lines = log.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEVICE_KEYBOARD: AcquireDevice() failed:");
    // The refusal shares its number with DIERR_HANDLEEXISTS and is logged under that name.
    EXPECT_EQ(lines[2], "DI ERROR: DIERR_HANDLEEXISTS") << "acquire refused while another window is in front";
    EXPECT_TRUE(Drain().empty());
    DInputTestSetFocus(true);
    EXPECT_EQ(keyboard->PollDevice(0.016f), 13) << "the poll that re-acquires reads nothing";
    EXPECT_EQ(keyboard->PollDevice(0.016f), 0);
    auto events = Drain();
    // The release was never delivered, so it has to come from comparing the key remembered as held
    // with the state after the return.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (Ev{1, DIK_W, 2, 0.0f, 0.0f})) << "W is not left down for good";
    EXPECT_TRUE(PollAndDrain().empty());
}

TEST_F(InputManagerTest, MouseMotionEvents) {
    InputManager* m = Start();
    // Setting the position queues nothing, but it fixes the start for the sums below.
    m->SetMousePosition(400, 300);
    EXPECT_TRUE(PollAndDrain().empty()) << "no motion, no events";
    DInputTestMouseMove(-10, 0);
    auto events = PollAndDrain();
    ASSERT_EQ(events.size(), 2u);
    // Code 5 carries the new position: 400 - 10 = 390, with y unchanged.
    EXPECT_EQ(events[0], (Ev{2, 5, 0, 390.0f, 300.0f}));
    // Code 6 is motion along X: the negated delta, then the new x. Code 7 does the same for Y.
    EXPECT_EQ(events[1], (Ev{2, 6, 0, 10.0f, 390.0f})) << "the sign is inverted";

    // The X axis stops while Y goes on: X reports its stop.
    DInputTestMouseMove(0, 4);
    events = PollAndDrain();
    ASSERT_EQ(events.size(), 3u);
    // State 2 marks an axis that moved in the previous poll but not in this one.
    EXPECT_EQ(events[1], (Ev{2, 6, 2, 0.0f, 390.0f}));
    EXPECT_EQ(events[2], (Ev{2, 7, 0, -4.0f, 304.0f}));
    // Everything stops at once: no stop event at all.
    EXPECT_TRUE(PollAndDrain().empty());

    // The pointer clamps at 0 and at the bound itself.
    DInputTestMouseMove(5000, -5000);
    events = PollAndDrain();
    ASSERT_FALSE(events.empty());
    // 390 + 5000 stops at 800, not 799, and 304 - 5000 stops at 0.
    EXPECT_EQ(events[0], (Ev{2, 5, 0, 800.0f, 0.0f}));
    int32_t x, y, wheel;
    ASSERT_EQ(m->GetMousePosition(&x, &y), 0);
    EXPECT_EQ(x, 800);
    EXPECT_EQ(y, 0);

    // Speed scales the deltas, truncating toward zero; the wheel accumulates.
    ASSERT_EQ(m->SetMouseSpeed(0.5f), 0);
    EXPECT_TRUE(HasLine(log, "SetMouseSpeed = 0.500000"));
    DInputTestMouseWheel(-240);
    DInputTestMouseMove(-3, 0);
    events = PollAndDrain();
    ASSERT_EQ(events.size(), 4u);
    // -3 * 0.5 = -1.5 is cut to -1, so value1 is 1 and x goes from 800 to 799.
    EXPECT_EQ(events[1], (Ev{2, 6, 0, 1.0f, 799.0f}));
    EXPECT_EQ(events[2], (Ev{2, 7, 2, 0.0f, 0.0f})) << "Y stopped";
    // -240 * 0.5 = -120: value1 is the negated step and value2 the running total.
    EXPECT_EQ(events[3], (Ev{2, 8, 0, 120.0f, -120.0f}));
    ASSERT_EQ(m->GetMouseWheel(&wheel), 0);
    EXPECT_EQ(wheel, -120);
    EXPECT_EQ(m->GetMouseSpeed(), 0.5f);
}

TEST_F(InputManagerTest, MouseSmoothingDecaysMotion) {
    InputManager* m = Start();
    m->SetMousePosition(0, 0);
    ASSERT_EQ(m->SetMouseSmoothing(2), 0);
    PollAndDrain();  // the mouse acquires at its first poll; motion before it is not seen
    DInputTestMouseMove(8, 0);
    std::vector<float> deltas;
    // Each poll reports half the motion of the one before, and half of 1 is cut to 0. The last two
    // of the six polls are there to show the silence. Negating value1 restores the direction of
    // the move.
    for (int poll = 0; poll < 6; ++poll) {
        for (const Ev& e : PollAndDrain())
            if (e.code == 6) deltas.push_back(-e.v1);
    }
    EXPECT_EQ(deltas, (std::vector<float>{8, 4, 2, 1})) << "then no motion events";
}

TEST_F(InputManagerTest, MouseButtonsHeldReleasedAndDoubleClick) {
    InputManager* m = Start();
    DInputTestMouseButton(0, true);
    // Button states are 1 for a press, 3 while held, 2 for a release and 4 for a double click.
    // Value1 is 1 only for the press and the hold.
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 1, 1.0f, 0.0f}}));
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 3, 1.0f, 0.0f}}));
    DInputTestMouseButton(0, false);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 2, 0.0f, 0.0f}}));
    // Pressed again 0.1 s after the release: a double click.
    PollAndDrain(0.1f);
    DInputTestMouseButton(0, true);
    // The double click replaces the press event; it does not come in addition to it.
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 4, 0.0f, 0.0f}}));
    DInputTestMouseButton(0, false);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 2, 0.0f, 0.0f}}));
    // A third quick press starts a new pair.
    DInputTestMouseButton(0, true);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 1, 1.0f, 0.0f}}));
    DInputTestMouseButton(0, false);
    PollAndDrain();
    // A press long after the release is a plain press.
    PollAndDrain(1.1f);
    DInputTestMouseButton(0, true);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 1, 1, 1.0f, 0.0f}}));

    // After a flush the held button gives nothing until released and pressed again.
    m->Flush();
    EXPECT_EQ(m->GetEvent(nullptr), 23);
    EXPECT_TRUE(PollAndDrain().empty());
    DInputTestMouseButton(0, false);
    EXPECT_TRUE(PollAndDrain().empty());
    DInputTestMouseButton(3, true);
    // Mouse button codes are the button index plus one.
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{2, 4, 1, 1.0f, 0.0f}})) << "the side button is code 4";
}

TEST_F(InputManagerTest, CentreMouse) {
    InputManager none;
    EXPECT_EQ(none.CentreMouse(), 12);
    EXPECT_EQ(none.GetEvent(nullptr), 23) << "nothing queued without a mouse";
    InputManager* m = Start();
    // With these bounds the middle would be (512, 384), but the pointer goes to (400, 300) all the
    // same.
    m->SetMouseBounds(1024, 768);
    int32_t wheel = 0;
    DInputTestMouseWheel(120);
    // Takes in the wheel step and clears its events, so the centring event is the only one left to
    // drain. That event is queued by CentreMouse itself, without a poll.
    PollAndDrain();
    ASSERT_EQ(m->CentreMouse(), 0);
    EXPECT_EQ(Drain(), (std::vector<Ev>{{2, 5, 0, 400.0f, 300.0f}})) << "whatever the bounds";
    m->GetMouseWheel(&wheel);
    EXPECT_EQ(wheel, 0);
}

TEST_F(InputManagerTest, PsxControllersAreTakenOnce) {
    DInputTestPlugController("PSX Pad (A)", 2, 8);
    DInputTestPlugController("Dual PSX Adapter", 2, 8);
    DInputTestPlugController("Wheel", 3, 8);
    InputManager* m = Start();
    // The keyboard, the mouse, the first PSX pad and the wheel. The second PSX device is passed
    // over because of its name, even though PSX stands in the middle of it.
    ASSERT_EQ(m->devices.count, 4);
    EXPECT_EQ(m->devices.data[2]->deviceType, 3);
    EXPECT_EQ(m->devices.data[3]->deviceType, 3);
    EXPECT_TRUE(HasLine(log, "Found Game Controller PSX Pad (A)"));
    EXPECT_FALSE(HasLine(log, "Found Game Controller Dual PSX Adapter"));
    EXPECT_TRUE(HasLine(log, "Found Game Controller Wheel"));
    EXPECT_TRUE(HasLine(log, "Joy X Offset 0"));
    EXPECT_TRUE(HasLine(log, "DEVICE_JOYSTICK: Connected to DirectInput."));
}

TEST_F(InputManagerTest, ControllerThatFailsToConnectIsLeftOut) {
    DInputTestPlugController("Pad", 2, 8);
    // The controller is found but fails while connecting. Start still expects CreateDevices to
    // return 0, unlike after a keyboard or mouse failure.
    DInputTestFailMethod(DI8DEVTYPE_JOYSTICK, DINPUT_TEST_GETCAPABILITIES, DIERR_GENERIC);
    InputManager* m = Start();
    EXPECT_EQ(m->devices.count, 2) << "controllers are optional";
    EXPECT_TRUE(HasLine(log, "DEVICE_JOYSTICK: GetCapabilites() failed:"));
}

TEST_F(InputManagerTest, JoystickAxesRepeatAndButtons) {
    int pad = DInputTestPlugController("Pad", 8, 40);
    InputManager* m = Start();
    ASSERT_EQ(m->devices.count, 3);
    auto* joy = static_cast<DEVICE_JOYSTICK*>(m->devices.data[2]);
    EXPECT_EQ(joy->buttonCount, 32) << "limited to the 32 buttons of the state";

    // With a repeat of 400 an axis held off centre reports in its first poll and then
    // every 400 polls; a centred axis reports nothing.
    ASSERT_EQ(m->SetJoystickRepeat(400), 0);
    // The full deflection of 32767 is reported as 1000, and -32768 further down as -1000.
    DInputTestControllerAxis(pad, 0, 32767);
    std::vector<int> reported;
    // 801 polls run from 0 to 800, just enough to include the third report.
    for (int poll = 0; poll < 801; ++poll) {
        for (const Ev& e : PollAndDrain()) {
            // Axis codes start at 34, so axis 0 gives 34 and axis 6 gives 40.
            EXPECT_EQ(e, (Ev{3, 34, 0, 1000.0f, 0.0f}));
            reported.push_back(poll);
        }
    }
    EXPECT_EQ(reported, (std::vector<int>{0, 400, 800}));
    ASSERT_EQ(m->SetJoystickRepeat(0), 0);
    EXPECT_EQ(PollAndDrain().size(), 1u);
    EXPECT_EQ(PollAndDrain().size(), 1u) << "every poll with no repeat";
    DInputTestControllerAxis(pad, 0, 0);
    // A centred axis reports once more when its previous value was off zero, so the game sees it
    // return.
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 34, 0, 0.0f, 0.0f}})) << "the return to centre";
    EXPECT_TRUE(PollAndDrain().empty());

    // Rotations and sliders report while they or their previous value are off zero.
    DInputTestControllerAxis(pad, 6, -32768);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 40, 0, -1000.0f, 0.0f}}));
    DInputTestControllerAxis(pad, 6, 0);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 40, 0, 0.0f, 0.0f}}));
    EXPECT_TRUE(PollAndDrain().empty());

    DInputTestControllerButton(pad, 5, true);
    DInputTestControllerButton(pad, 35, true);  // beyond the state: never seen
    // The code is again the index plus one. A held controller button repeats state 1, where a
    // mouse button changes to 3.
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 6, 1, 1.0f, 0.0f}}));
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 6, 1, 1.0f, 0.0f}})) << "down on every poll";
    DInputTestControllerButton(pad, 5, false);
    EXPECT_EQ(PollAndDrain(), (std::vector<Ev>{{3, 6, 2, 0.0f, 0.0f}}));
    EXPECT_TRUE(PollAndDrain().empty());
}

TEST_F(InputManagerTest, UnpluggedControllerFailsEachFrameUntilPluggedBack) {
    int pad = DInputTestPlugController("Pad", 2, 4);
    InputManager* m = Start();
    InputDevice* joy = m->devices.data[2];
    // Held while the controller is pulled out, so that a release is still owed when it returns.
    DInputTestControllerButton(pad, 0, true);
    EXPECT_EQ(joy->PollDevice(0.016f), 0);
    Drain();
    DInputTestUnplugController(pad);
    EXPECT_EQ(joy->PollDevice(0.016f), 14);
    EXPECT_EQ(joy->PollDevice(0.016f), 14);
    EXPECT_TRUE(HasLine(log, "DEVICE_JOYSTICK: Poll() failed:"));
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(m->devices.count, 3) << "it stays in the list";
    DInputTestReplugController(pad);
    // One poll both re-acquires and reads the controller, whereas the keyboard needs a second poll
    // before it reads.
    EXPECT_EQ(joy->PollDevice(0.016f), 0);
    EXPECT_EQ(Drain(), (std::vector<Ev>{{3, 1, 2, 0.0f, 0.0f}})) << "the button came back up";
}

TEST_F(InputManagerTest, FocusLossStopsEveryDeviceAndTheyRecover) {
    int pad = DInputTestPlugController("Pad", 2, 4);
    InputManager* m = Start();
    // Focus goes before the first poll, so no device has been acquired yet.
    DInputTestSetFocus(false);
    DInputTestMouseMove(5, 5);
    DInputTestControllerButton(pad, 1, true);
    m->Poll(0.016f);
    EXPECT_TRUE(Drain().empty());
    // A lost mouse returns 13 like the keyboard, and a controller returns 14.
    EXPECT_EQ(m->devices.data[1]->PollDevice(0.016f), 13);
    EXPECT_EQ(m->devices.data[2]->PollDevice(0.016f), 14);
    DInputTestSetFocus(true);
    m->Poll(0.016f);
    auto events = Drain();
    // The button pressed without focus still shows up, since it is down when the controller is
    // read again. The mouse motion made meanwhile is not checked, so a new move follows.
    EXPECT_EQ(OfType(events, 3), (std::vector<Ev>{{3, 2, 1, 1.0f, 0.0f}})) << "the controller resumes at once";
    DInputTestMouseMove(1, 0);
    // One event for the position and one for the motion along X.
    EXPECT_EQ(OfType(PollAndDrain(), 2).size(), 2u) << "the mouse resumes";
}

TEST_F(InputManagerTest, FlushEmptiesTheQueue) {
    InputManager* m = Start();
    DInputTestKeyDown(DIK_Q);
    m->Poll(0.016f);
    DInputTestKeyUp(DIK_Q);
    m->Poll(0.016f);
    // One event from each poll: the press, then the release.
    ASSERT_EQ(g_InputEvents.count, 2);
    InputEvent e;
    ASSERT_EQ(m->PeekEvent(&e), 0);
    EXPECT_EQ(g_InputEvents.count, 2) << "peek leaves the event";
    m->Flush();
    EXPECT_EQ(g_InputEvents.count, 0);
    EXPECT_EQ(g_InputEvents.capacity, 0) << "the storage is freed";
    EXPECT_EQ(m->GetEvent(&e), 23);
}

TEST(InputNames, Table) {
    struct Case {
        uint8_t type, code;
        const char* name;
    } cases[] = {
        {1, 0x4C, "pad 5"},      {1, 0x01, "Escape"},  {1, 0x29, "`"},
        {1, 0x2B, "\\"},         {1, 0x0B, "0"},       {1, 0x90, "Circuflex"},
        {1, 0xDD, "Start Menu"}, {1, 0x54, "???"},     {1, 0, "???"},
        {2, 1, "M-Left"},        {2, 8, "Scroll"},     {2, 9, "???"},
        {3, 1, "Button 0"},      {3, 32, "Button 31"}, {3, 33, "INPUT_VALUE_JOY_MOVE"},
        {3, 39, "Throttle"},     {3, 40, "Pedal"},     {3, 45, "INPUT_VALUE_JOY_HAT_DOWN"},
        {3, 46, "???"},
    };
    for (const Case& c : cases) {
        // The preset text shows whether the function wrote to the buffer at all.
        char out[32] = "unchanged";
        GetInputName(c.type, c.code, out);
        // The casts make the codes print as numbers, since uint8_t would be streamed as a
        // character.
        EXPECT_STREQ(out, c.name) << "device " << int(c.type) << " code " << int(c.code);
    }
    char out[32] = "unchanged";
    GetInputName(5, 1, out);
    EXPECT_STREQ(out, "unchanged") << "other device types leave the output";
    GetInputName(5, 0, out);
    EXPECT_STREQ(out, "") << "code 0 clears it first";
}

}  // namespace

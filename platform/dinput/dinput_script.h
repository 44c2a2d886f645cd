// The scripted input source that feeds tests and headless runs. Every call acts on the
// same process-wide input state that SDL events feed, so a device created through
// DirectInput8Create sees scripted input exactly as it would see the real keyboard, mouse
// and controllers.
//
// Keyboard buffer: a device holds at most DIPROP_BUFFERSIZE records. Changes that arrive
// while the buffer is full are dropped (the newest are lost, the oldest kept) and the next
// GetDeviceData reports DI_BUFFEROVERFLOW. A dropped release leaves the key down in the
// reader's state until its next change.
#pragma once

#include "platform/dinput/dinput.h"

// Keyboard: a DIK_ code goes down or up. Repeated downs of a held key are ignored, as
// key repeat never reaches DirectInput.
void DInputTestKeyDown(BYTE dik);
void DInputTestKeyUp(BYTE dik);

// Mouse: relative motion in mickeys, wheel in wheel units (120 per notch, positive away
// from the user), buttons 0 left, 1 right, 2 middle, 3 side, 4..7 further buttons.
void DInputTestMouseMove(LONG dx, LONG dy);
void DInputTestMouseWheel(LONG dz);
void DInputTestMouseButton(int button, bool down);

// Controllers. Plugging one gives it the next instance GUID; axes and buttons start at
// rest. The result is the controller's id for the calls below, or -1 when the list is full.
// Axes are indexed in DIJOYSTATE order (0 X, 1 Y, 2 Z, 3 Rx, 4 Ry, 5 Rz, 6 slider 0,
// 7 slider 1) and take raw values in -32768..32767 with 0 at rest; the device maps them
// onto its range after its dead zone. POV values are hundredths of degrees or 0xFFFFFFFF.
int DInputTestPlugController(const char* productName, int axisCount, int buttonCount);
void DInputTestUnplugController(int id);
void DInputTestReplugController(int id);
void DInputTestControllerAxis(int id, int axis, LONG raw);
void DInputTestControllerButton(int id, int button, bool down);
void DInputTestControllerPov(int id, int pov, DWORD value);

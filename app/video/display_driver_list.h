// The display drivers (the engine's sub-systems) and the video modes the game offers
// on each, with a fixed game mode number per resolution so that the same number
// selects the same resolution on any adapter.
#pragma once

#include "platform/win32/win32_types.h"

struct DisplayMode {
    int number;       // the game's mode number; 0 for a windowed mode
    int engineIndex;  // the engine's video-mode index
    int width;
    int height;
    int depth;
    int flags;  // bit 0: exclusive full-screen
    char name[64];
    DisplayMode* next;
};

struct DisplayDriver {
    char name[80];
    int number;          // -1 after construction, 0 for every listed driver
    int subSystemIndex;  // -1 after construction
    DisplayMode* modes;
    DisplayDriver* next;
};

// The MANAGER's selection records: the same fields without the links.
struct SelectedDriver {
    char name[80] = "";
    int number = -1;
    int subSystemIndex = -1;
};

struct SelectedMode {
    int width = 0;
    int height = 0;
    int depth = 0;
    int flags = 0;
    char name[64] = "";
    int number = -1;
    int engineIndex = -1;
};

class DriverList {
public:
    // Lists every sub-system and its offered modes; call after the engine opens and
    // before it starts. Null when a sub-system cannot be selected or none was listed.
    static DisplayDriver* Build();
    // Copies the driver and mode whose numbers the records hold into them. 1 or 0.
    static int Select(HWND window, DisplayDriver* head, SelectedDriver* driver, SelectedMode* mode);
    // Select, and when the settings name a driver or mode this machine does not list (a
    // settings file from another machine): logs which key and value were refused and takes
    // the first listed driver and its mode `fallbackMode` (the game's default), or its first
    // listed mode. 0 only when the list offers no mode at all.
    static int SelectOrFallBack(HWND window, DisplayDriver* head, SelectedDriver* driver, SelectedMode* mode,
                                int fallbackMode);
    static void Destroy(DisplayDriver* head);
    // The game's mode number of a full-screen resolution; 0 when it is not offered.
    static int ModeNumber(int width, int height);
};

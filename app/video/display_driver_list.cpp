/*
 * Lists the engine's sub systems and their usable video modes as linked lists, and resolves saved
 * driver and mode numbers against them. Build makes the lists, and the caller hands the head to
 * Destroy when finished. Select looks for an exact match and copies its details out, while
 * SelectOrFallBack replaces missing numbers with available ones before calling Select again. Build
 * switches the engine's current sub system as it goes and does not switch it back.
 */
#include "app/video/display_driver_list.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/log.h"
#include "app/settings.h"
#include "engine/core/rw_engine.h"
#include "platform/win32/win32.h"

namespace {

struct ModeNumber {
    int width;
    int height;
    int number;
};

// Two sizes share number 9, so a search for 9 returns whichever of them comes first in the
// driver's list.
constexpr ModeNumber kModeNumbers[] = {
    {320, 200, 1},  {320, 240, 2},  {512, 384, 3},   {640, 480, 4},   {800, 600, 5},    {1024, 768, 6},
    {1152, 864, 7}, {1280, 768, 8}, {1280, 1024, 9}, {1600, 1024, 9}, {1600, 1200, 10}, {2048, 1536, 11},
};

// Any setting other than 16, including a missing one, counts as 32.
int WantedDepth() { return GetPrivateProfileIntA("Display", "Depth", 32, g_IniPath) == 16 ? 16 : 32; }

DisplayMode* NewMode(int number, int engineIndex, const RwVideoMode& info) {
    auto* mode = new (std::nothrow) DisplayMode{};
    if (mode == nullptr) return nullptr;
    mode->number = number;
    mode->engineIndex = engineIndex;
    mode->width = info.width;
    mode->height = info.height;
    mode->depth = info.depth;
    mode->flags = (int)info.flags;
    if (number == 0)
        std::snprintf(mode->name, sizeof(mode->name), "Windowed");
    else
        std::snprintf(mode->name, sizeof(mode->name), "%ix%ix%i", info.width, info.height, info.depth);
    return mode;
}

}  // namespace

int DriverList::ModeNumber(int width, int height) {
    // The leading :: reaches the struct, because inside this class the plain name means the
    // method.
    for (const ::ModeNumber& m : kModeNumbers)
        if (m.width == width && m.height == height) return m.number;
    return 0;
}

DisplayDriver* DriverList::Build() {
    Log("** Building DriverList **");
    DisplayDriver* head = nullptr;
    const int subSystems = RwEngineGetNumSubSystems();
    for (int i = 0; i < subSystems; ++i) {
        auto* driver = new (std::nothrow) DisplayDriver{};
        if (driver == nullptr) continue;
        driver->number = -1;
        driver->subSystemIndex = -1;
        // Linked in before anything can fail, so the Destroy call below frees this driver too.
        // Adding at the front leaves the list in reverse order of the engine's indices.
        driver->next = head;
        head = driver;

        RwSubSystemInfo info = {};
        RwEngineGetSubSystemInfo(&info, i);
        Log("Found Driver: %s", info.name);
        const int depth = WantedDepth();
        std::memcpy(driver->name, info.name, sizeof(driver->name));
        // The fixed-size copy may have cut the name before its terminator.
        driver->name[sizeof(driver->name) - 1] = 0;
        driver->modes = nullptr;
        driver->subSystemIndex = i;
        driver->number = 0;

        // The mode queries below answer for the current sub system, so it has to be set first.
        if (!RwEngineSetSubSystem(i)) {
            // Nothing made so far is handed out: give it back instead of leaking it.
            Destroy(head);
            return nullptr;
        }
        const int modes = RwEngineGetNumVideoModes();
        for (int j = 0; j < modes; ++j) {
            RwVideoMode mode = {};
            if (RwEngineGetVideoModeInfo(&mode, j) == nullptr) continue;
            Log("Mode W%i H%i D%i F%x", mode.width, mode.height, mode.depth, mode.flags);
            int number;
            // Non-exclusive modes get number 0 at any depth. Exclusive modes must match the wanted
            // depth and a size in the table: with depth 32, 800x600x32 gets number 5, while
            // 800x600x16 is skipped.
            if (!(mode.flags & rwVIDEOMODEEXCLUSIVE)) {
                number = 0;
            } else {
                number = mode.depth == depth ? ModeNumber(mode.width, mode.height) : 0;
                if (number == 0) continue;
            }
            DisplayMode* listed = NewMode(number, j, mode);
            if (listed == nullptr) continue;
            // Also added at the front, so when several modes share a number, the one the engine
            // reported last is found first.
            listed->next = driver->modes;
            driver->modes = listed;
        }
    }
    if (head == nullptr) return nullptr;
    Log("** DriverList Complete **");
    return head;
}

// The number fields of driver and mode are the search keys. Both searches finish before anything
// is written, so a result of 0 leaves the caller's structures unchanged.
int DriverList::Select(HWND, DisplayDriver* head, SelectedDriver* driver, SelectedMode* mode) {
    DisplayDriver* d = head;
    while (d && d->number != driver->number)
        d = d->next;
    if (d == nullptr) return 0;
    DisplayMode* m = d->modes;
    while (m && m->number != mode->number)
        m = m->next;
    if (m == nullptr) return 0;

    std::memcpy(driver->name, d->name, sizeof(driver->name));
    driver->number = d->number;
    driver->subSystemIndex = d->subSystemIndex;
    mode->width = m->width;
    mode->height = m->height;
    mode->depth = m->depth;
    mode->flags = m->flags;
    std::memcpy(mode->name, m->name, sizeof(mode->name));
    mode->number = m->number;
    mode->engineIndex = m->engineIndex;
    return 1;
}

int DriverList::SelectOrFallBack(HWND window, DisplayDriver* head, SelectedDriver* driver, SelectedMode* mode,
                                 int fallbackMode) {
    if (Select(window, head, driver, mode)) return 1;
    DisplayDriver* d = head;
    while (d && d->number != driver->number)
        d = d->next;
    if (d == nullptr) {
        if (head == nullptr) return 0;
        Log("WARNING: [Display] Driver=%i in Brackwell.ini is not a driver of this machine: using driver %i (%s); "
            "set Driver=%i or delete the line to keep it",
            driver->number, head->number, head->name, head->number);
        d = head;
    }
    DisplayMode* m = d->modes;
    while (m && m->number != mode->number)
        m = m->next;
    if (m == nullptr) {
        // The fallback number is tried next, then the first mode of the driver. For example, if
        // mode 7 is missing and the fallback is 5, mode 5 is taken when listed. Only a driver with
        // no modes at all fails here.
        m = d->modes;
        while (m && m->number != fallbackMode)
            m = m->next;
        if (m == nullptr) m = d->modes;
        if (m == nullptr) return 0;
        Log("WARNING: [Display] Mode=%i in Brackwell.ini is not a mode of driver %i: using mode %i (%s); "
            "set Mode=%i or delete the line to keep it",
            mode->number, d->number, m->number, m->name, m->number);
    }
    // Works on copies, so the caller's saved numbers survive if the second Select fails.
    SelectedDriver chosenDriver = *driver;
    SelectedMode chosenMode = *mode;
    chosenDriver.number = d->number;
    chosenMode.number = m->number;
    if (!Select(window, head, &chosenDriver, &chosenMode)) return 0;
    *driver = chosenDriver;
    *mode = chosenMode;
    return 1;
}

void DriverList::Destroy(DisplayDriver* head) {
    while (head) {
        // The successor is read before the node is deleted; a null head simply skips the loop.
        DisplayDriver* next = head->next;
        while (head->modes) {
            DisplayMode* m = head->modes;
            head->modes = m->next;
            delete m;
        }
        delete head;
        head = next;
    }
}

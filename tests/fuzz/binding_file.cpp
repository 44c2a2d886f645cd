// Fuzz target: the three binding files on arbitrary contents (the same bytes in each).
// Whatever a file holds, the tables that load hold actions in range and finite scales.
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/input/keymapper.h"
#include "app/log.h"
#include "app/manager.h"
#include "fuzz_files.h"

namespace {

void Check(const KeyBinding* table, int size) {
    for (int i = 0; i < size; ++i)
        if (table[i].action < 0 || table[i].action > 255 || !std::isfinite(table[i].scale)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzz::ScratchHost("bindings");
    static MANAGER* manager = [] {
        mkdir(folder.c_str(), 0700);
        g_LoggingEnabled = 0;
        MANAGER* m = new MANAGER();
        std::snprintf(m->systemFolder, sizeof(m->systemFolder), "%s", folder.c_str());
        return m;
    }();
    g_Manager = manager;
    for (const char* name : {"/Key.dat", "/Mouse.dat", "/Joy.dat"})
        fuzz::WriteFile(folder + name, data, size);
    Keymapper keymapper;
    keymapper.LoadBindings();
    Check(keymapper.keyboard, KEYMAP_KEYBOARD_SIZE);
    Check(keymapper.mouse, KEYMAP_MOUSE_SIZE);
    Check(keymapper.joystick, KEYMAP_JOYSTICK_SIZE);
    MappedInput out;
    for (int device = 1; device <= 3; ++device)
        for (int code = 0; code < KEYMAP_KEYBOARD_SIZE; ++code)
            keymapper.Map(&out, device, code, 1.0f, -1.0f);
    return 0;
}

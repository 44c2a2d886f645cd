/*
 * Turns a device code into a game action and scales the event's values, through one table per
 * device type: 1 keyboard, 2 mouse, 3 controller. LoadBindings fills the tables at the start, and
 * a device whose file is missing or damaged gets its built-in defaults. After that Map does the
 * lookups, Bind and UnbindAction edit the tables, and Save writes them back. Load and Save share
 * one layout: a 4-byte version, then 8 bytes per code holding action and scale.
 */
#include "app/input/keymapper.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/save_file.h"
#include "engine/core/rw_bytes.h"
#include "platform/win32/win32.h"

Keymapper* g_Keymapper = nullptr;

namespace {

// The version field of every binding file: 1.1021 as a little-endian f32 (9D 11 8D 3F).
const float kBindingVersion = 1.1021f;
// Bytes after the table are ignored, but a binding file is never near this size.
const DWORD kMaxBindingFileSize = 65536;
// Action ids the game handles are 1..113; an id past this is damage, not a binding.
const int32_t kMaxBindingAction = 255;

const char* FileName(int device) {
    switch (device) {
    case 1: return "\\Key.dat";
    case 2: return "\\Mouse.dat";
    case 3: return "\\Joy.dat";
    default: return nullptr;
    }
}

// System folder + the device's file name; false when the path does not fit.
bool BindingPath(int device, char* path, size_t size) {
    const char* name = FileName(device);
    if (!name) {
        return false;
    }
    const char* folder = g_Manager ? g_Manager->systemFolder : "";
    // The folder is a fixed array: never read past it.
    int folderLength = g_Manager ? static_cast<int>(strnlen(folder, sizeof(g_Manager->systemFolder))) : 0;
    if (g_Manager && folderLength == static_cast<int>(sizeof(g_Manager->systemFolder))) {
        return false;
    }
    int n = std::snprintf(path, size, "%.*s%s", folderLength, folder, name);
    // snprintf returns the length it needed; a value of size or more means a cut-off path, which
    // could name the wrong file.
    return n > 0 && static_cast<size_t>(n) < size;
}

// Reads exactly n bytes; false on a failed or short read.
bool ReadExactly(HANDLE file, uint8_t* buffer, DWORD n) {
    DWORD got = 0;
    return ReadFile(file, buffer, n, &got, nullptr) && got == n;
}

}  // namespace

Keymapper::Keymapper() {
    std::memset(keyboard, 0, sizeof(keyboard));
    std::memset(mouse, 0, sizeof(mouse));
    std::memset(joystick, 0, sizeof(joystick));
}

Keymapper::~Keymapper() {
    std::memset(keyboard, 0, sizeof(keyboard));
    std::memset(mouse, 0, sizeof(mouse));
    std::memset(joystick, 0, sizeof(joystick));
    Log("Keymapper Destroyed");
}

KeyBinding* Keymapper::Table(int device, int* size) {
    switch (device) {
    case 1: *size = KEYMAP_KEYBOARD_SIZE; return keyboard;
    case 2: *size = KEYMAP_MOUSE_SIZE; return mouse;
    case 3: *size = KEYMAP_JOYSTICK_SIZE; return joystick;
    default: *size = 0; return nullptr;
    }
}

int Keymapper::LoadBindings() {
    for (int device = 1; device <= 3; ++device) {
        char path[MAX_PATH + 16];
        if (BindingPath(device, path, sizeof(path))) RemoveStaleSaveTemporaries(path);
    }
    if (!LoadAll()) {
        SetAllDefaults();
    }
    return 1;
}

int Keymapper::Bind(int device, int code, int action, float scale, int keepOthers) {
    int size;
    KeyBinding* table = Table(device, &size);
    if (!table || code < 0 || code >= size) {
        return 0;
    }
    // Unbinding comes after the range check, so a refused call changes nothing, and before the
    // write, or it would clear the new entry too. A code holds one action, so its former one is
    // overwritten.
    if (!keepOthers) {
        UnbindAction(device, action);
    }
    table[code].action = action;
    table[code].scale = scale;
    return 1;
}

int Keymapper::UnbindAction(int device, int action) {
    int size;
    KeyBinding* table = Table(device, &size);
    if (!table) {
        return 0;
    }
    for (int i = 0; i < size; ++i) {
        if (table[i].action == action) {
            table[i].action = 0;
            table[i].scale = 1.0f;
        }
    }
    return 1;
}

// With the default keys action 1 is on W (17) and Up (200), so this returns 17 and FindSecondCode
// 200. As 0 stands for none, a binding on code 0 cannot be told from no binding.
int Keymapper::FindFirstCode(int device, int action) {
    int size;
    KeyBinding* table = Table(device, &size);
    for (int i = 0; table && i < size; ++i) {
        if (table[i].action == action) {
            return i;
        }
    }
    return 0;
}

int Keymapper::FindSecondCode(int device, int action) {
    int size;
    KeyBinding* table = Table(device, &size);
    bool first = false;
    for (int i = 0; table && i < size; ++i) {
        if (table[i].action == action) {
            if (first) {
                return i;
            }
            first = true;
        }
    }
    return 0;
}

int Keymapper::Map(MappedInput* out, int device, int code, float value1, float value2) {
    int size;
    KeyBinding* table = Table(device, &size);
    if (!out) {
        return 0;
    }
    if (!table || code < 0 || code >= size) {
        out->action = 0;
        out->value1 = 0.0f;
        out->value2 = 0.0f;
        return 0;
    }
    // An unbound code within the table still returns 1, with action 0, so callers must look at the
    // action and not just the result.
    const KeyBinding& b = table[code];
    out->action = b.action;
    // The product of two floats is exact in a double, so it is rounded once. A negative scale
    // flips the direction: by default key D (32) has action 7 and scale -1.0, so a value of 1.0
    // comes out as -1.0.
    out->value1 = static_cast<float>(static_cast<double>(value1) * b.scale);
    out->value2 = static_cast<float>(static_cast<double>(value2) * b.scale);
    return 1;
}

int Keymapper::SetDefaults(int device) {
    int size;
    KeyBinding* table = Table(device, &size);
    if (!table) {
        return 0;
    }
    std::memset(table, 0, sizeof(KeyBinding) * static_cast<size_t>(size));
    if (device == 1) {
        // Pairs of keys share an action here, such as W and Up on action 1, so keepOthers is set;
        // with 0 the later call would unbind the earlier key.
        Bind(1, 200, 1, 1.0f, 1);
        Bind(1, 208, 3, 1.0f, 1);
        Bind(1, 203, 4, 1.0f, 1);
        Bind(1, 205, 5, -1.0f, 1);
        Bind(1, 30, 6, 1.0f, 1);
        Bind(1, 32, 7, -1.0f, 1);
        Bind(1, 17, 1, 1.0f, 1);
        Bind(1, 31, 3, 1.0f, 1);
        Bind(1, 16, 23, 1.0f, 1);
        Bind(1, 18, 24, -1.0f, 1);
        Bind(1, 44, 12, 1.0f, 1);
        Bind(1, 76, 22, 1.0f, 1);
        Bind(1, 42, 8, 1.0f, 1);
        Bind(1, 58, 26, 1.0f, 1);
        Bind(1, 29, 9, 1.0f, 1);
        Bind(1, 45, 27, 1.0f, 1);
        Bind(1, 38, 28, 1.0f, 1);
        Bind(1, 57, 112, 1.0f, 0);
        Bind(1, 1, 113, 1.0f, 0);
        Bind(1, 210, 90, 1.0f, 0);
        Bind(1, 211, 91, 1.0f, 0);
        Bind(1, 201, 66, 1.0f, 0);
        Bind(1, 209, 67, 1.0f, 0);
        Bind(1, 199, 105, 1.0f, 0);
        Bind(1, 207, 106, 1.0f, 0);
        Bind(1, 62, 108, 1.0f, 0);
        Bind(1, 88, 107, 1.0f, 0);
        Bind(1, 67, 99, 1.0f, 0);
        for (int code = 2; code <= 12; ++code) {
            Bind(1, code, 66 + code, 1.0f, 0);
        }
        Bind(1, 65, 37, 1.0f, 0);
        Bind(1, 23, 32, 1.0f, 0);
        Bind(1, 15, 32, 1.0f, 1);
        Bind(1, 50, 31, 1.0f, 1);
    } else if (device == 2) {
        Bind(2, 6, 14, 1.0f, 0);
        Bind(2, 7, 25, 1.0f, 0);
        Bind(2, 1, 29, 1.0f, 0);
        Bind(2, 2, 112, 1.0f, 0);
        Bind(2, 2, 30, 1.0f, 0);
    } else {
        Bind(3, 34, 14, 1.0f, 0);
        Bind(3, 35, 17, 1.0f, 1);
        Bind(3, 40, 17, 1.0f, 1);
        // Right Alt belongs with the controller's defaults.
        Bind(1, 184, 30, 1.0f, 1);
        Bind(3, 1, 27, 1.0f, 0);
        Bind(3, 2, 31, 1.0f, 0);
        Bind(3, 5, 112, 1.0f, 0);
        Bind(3, 4, 8, 1.0f, 0);
        Bind(3, 6, 29, 1.0f, 0);
        Bind(3, 3, 2, 1.0f, 0);
    }
    return 1;
}

// The keyboard must come before the controller: SetDefaults(3) also binds keyboard code 184, which
// the clearing in SetDefaults(1) would wipe out again.
int Keymapper::SetAllDefaults() {
    int keys = SetDefaults(1);
    int mice = SetDefaults(2);
    int pads = SetDefaults(3);
    if (!keys || !mice) {
        return 0;
    }
    return pads;
}

int Keymapper::Load(int device) {
    int size;
    KeyBinding* table = Table(device, &size);
    char path[MAX_PATH + 16];
    if (!table || !BindingPath(device, path, sizeof(path))) {
        return SetDefaults(device);
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A first start has no binding files; any other reason is worth a line.
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            LogError("ERROR::KEYMAPPER:Could not read %s, using the default bindings", path);
        return SetDefaults(device) ? 1 : 0;
    }
    uint8_t header[4];
    uint8_t body[KEYMAP_KEYBOARD_SIZE * 8];
    const DWORD bodySize = static_cast<DWORD>(size) * 8;
    const DWORD fileSize = GetFileSize(file, nullptr);
    // The tests stop at the first failure, and the header must be read before the body because the
    // file position moves on. The version is compared exactly, as Save writes the same constant.
    bool ok = fileSize != INVALID_FILE_SIZE && fileSize <= kMaxBindingFileSize && ReadExactly(file, header, 4) &&
              ReadF32(header) == kBindingVersion && ReadExactly(file, body, bodySize);
    CloseHandle(file);
    for (int i = 0; ok && i < size; ++i) {
        const int32_t action = static_cast<int32_t>(ReadU32(body + i * 8));
        // An infinite or NaN scale would pass into the values Map returns. The whole body is
        // checked before the table is touched, so a damaged file cannot leave it half filled.
        ok = action >= 0 && action <= kMaxBindingAction && std::isfinite(ReadF32(body + i * 8 + 4));
    }
    if (!ok) {
        LogError("ERROR::KEYMAPPER:%s is damaged, using the default bindings", path);
        return SetDefaults(device) ? 1 : 0;
    }
    for (int i = 0; i < size; ++i) {
        table[i].action = static_cast<int32_t>(ReadU32(body + i * 8));
        table[i].scale = ReadF32(body + i * 8 + 4);
    }
    return 1;
}

// Each device is read whatever happened to the others. The keyboard goes first, because a
// controller falling back to its defaults sets keyboard code 184, and reading the keyboard file
// later would overwrite that.
int Keymapper::LoadAll() {
    int keys = Load(1);
    int mice = Load(2);
    int pads = Load(3);
    if (!keys || !mice) {
        return 0;
    }
    return pads ? 1 : 0;
}

int Keymapper::Save(int device) {
    int size;
    KeyBinding* table = Table(device, &size);
    char path[MAX_PATH + 16];
    if (!table || !BindingPath(device, path, sizeof(path))) {
        return 0;
    }
    uint8_t bytes[4 + KEYMAP_KEYBOARD_SIZE * 8];
    WriteF32(bytes, kBindingVersion);
    for (int i = 0; i < size; ++i) {
        // Entry i starts at 4 + i * 8, with the scale 4 bytes further on: entry 1 has its action
        // at 12 and its scale at 16. A keyboard file is 4 + 256 * 8 = 2052 bytes.
        WriteU32(bytes + 4 + i * 8, static_cast<uint32_t>(table[i].action));
        WriteF32(bytes + 4 + i * 8 + 4, table[i].scale);
    }
    // Replaces the file only once the whole table is written: never a short file.
    return SaveFileAtomically(path, bytes, 4 + static_cast<size_t>(size) * 8);
}

// All three saves are tried before a result is checked, so one failure does not keep the others
// from being written.
int Keymapper::SaveAll() {
    int keys = Save(1);
    int mice = Save(2);
    int pads = Save(3);
    if (!keys || !mice) {
        return 0;
    }
    return pads;
}

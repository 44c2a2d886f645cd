#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "app/save_file.h"
#include "platform/win32/win32.h"

char g_IniPath[260];

namespace {

constexpr const char* kIniName = "\\Brackwell.ini";

// The settings file as created on a first start.
constexpr const char* kDefaultSettings[] = {
    "[Display]",       "Driver=0",  "Mode=5",    "Windowed=0", "Detail=2",  "",          "[Player]",
    "Default=0",       "",          "[Options]", "VideosOn=1", "MusicOn=1", "SoundOn=1", "MusicVolume=0.65",
    "SoundVolume=1.0", "Gamma=1.0", "Mouse=50",
};

}  // namespace

int CheckSettingsIni() {
    char folder[260];
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    if (length == 0 || length >= sizeof(folder) ||
        std::snprintf(g_IniPath, sizeof(g_IniPath), "%s%s", folder, kIniName) >= static_cast<int>(sizeof(g_IniPath))) {
        g_IniPath[0] = '\0';
        Log("%s file could not be opened- Using DefaultSettings", kIniName);
        return 0;
    }

    // Temporaries of a first-start write that was interrupted.
    RemoveStaleSaveTemporaries(g_IniPath);

    // An existing file is used as it is; missing keys read their defaults.
    FILE* file = win32_fopen(g_IniPath, "r+");
    if (file) {
        std::fclose(file);
        Log("%s File Verified", kIniName);
        return 1;
    }
    // One that can be read but not written (a read-only install) still gives its settings.
    file = win32_fopen(g_IniPath, "r");
    if (file) {
        std::fclose(file);
        Log("%s File Verified", kIniName);
        Log("%s is read-only: changes to the settings will not be saved", kIniName);
        return 1;
    }

    // Anything else in its place is left alone. A new file is whole or not there at all.
    std::string text;
    for (const char* line : kDefaultSettings) {
        text += line;
        text += '\n';
    }
    if (GetFileAttributesA(g_IniPath) != INVALID_FILE_ATTRIBUTES ||
        !SaveFileAtomically(g_IniPath, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        Log("%s file could not be opened- Using DefaultSettings", kIniName);
        return 0;
    }
    Log("%s File Created With Default Settings", kIniName);
    return 1;
}

int DeveloperMenusOn() { return GetPrivateProfileIntA("Debug", "DeveloperMenus", 0, g_IniPath) != 0 ? 1 : 0; }

float ReadProfileDecimal(const char* module, const char* path, const char* section, const char* key, const char* def,
                         ProfileRange range) {
    // Room for any number a tuning file holds; a longer value is cut, as the readers always did.
    constexpr DWORD kValueSize = 16;
    char text[kValueSize];
    GetPrivateProfileStringA(section, key, def, text, kValueSize, path);
    const float value = static_cast<float>(std::atof(text));
    if (value >= range.low && value <= range.high) return value;
    LogError("ERROR::%s:%s [%s] %s=%s is outside %g..%g, using %s", module, path, section, key, text,
             static_cast<double>(range.low), static_cast<double>(range.high), def);
    return static_cast<float>(std::atof(def));
}

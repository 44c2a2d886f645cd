// The INI-form settings file "\Brackwell.ini" in the working folder. Modules read and
// write their own keys with the profile-string functions, always through g_IniPath.
#pragma once

// Working folder + "\Brackwell.ini"; empty while logging is off.
extern char g_IniPath[260];

// Builds g_IniPath and verifies the settings file, creating it with the default
// settings when it is missing. Returns 1, or 0 when it can be neither opened nor created.
int CheckSettingsIni();

// The values a decimal key of a tuning file may take.
struct ProfileRange {
    float low, high;
};
// A decimal key of an INI-form file (read as the C conversion reads it: text that is no
// number is 0) within its range; a value outside it, or one that is no finite number, is
// refused with the module's error line "ERROR::<module>:<path> [<section>] <key>=<text> is
// outside <low>..<high>, using <def>", and the default is taken.
float ReadProfileDecimal(const char* module, const char* path, const char* section, const char* key, const char* def,
                         ProfileRange range);

// 1 when the settings file asks for the developer screens ([Debug] "DeveloperMenus"
// non-zero; off by default): the front end's test menus and the game's developer actions.
int DeveloperMenusOn();

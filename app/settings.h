// The INI-form settings file "\Brackwell.ini" in the working folder. Modules read and
// write their own keys with the profile-string functions, always through g_IniPath.
#pragma once

// Working folder + "\Brackwell.ini"; empty while logging is off.
extern char g_IniPath[260];

// Builds g_IniPath and verifies the settings file, creating it with the default
// settings when it is missing. Returns 1, or 0 when it can be neither opened nor created.
int CheckSettingsIni();

// 1 when the settings file asks for the developer screens ([Debug] "DeveloperMenus"
// non-zero; off by default): the front end's test menus and the game's developer actions.
int DeveloperMenusOn();

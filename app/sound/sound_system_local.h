// Private helpers shared by the sound system's source files.
#pragma once

#include "app/manager.h"

// The MANAGER's Sounds folder ("" without a manager).
inline const char* SoundsFolder() { return g_Manager ? g_Manager->soundsFolder : ""; }

// The MANAGER's music switch (off without a manager).
inline int MusicOn() { return g_Manager ? g_Manager->musicOn : 0; }

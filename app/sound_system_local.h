// Private helpers shared by the sound system's source files.
#pragma once

#include "app/manager.h"

// The MANAGER's Sounds folder and MusicOn flag. The manager gains its folder list and
// music switch in steps; until a field is there these answer "" and 0.
template <typename M>
const char* ManagerSoundsFolder(const M* manager) {
    if (!manager) return "";
    if constexpr (requires { manager->soundsFolder; }) {
        return manager->soundsFolder;
    } else {
        return "";
    }
}

template <typename M>
int ManagerMusicOn(const M* manager) {
    if (!manager) return 0;
    if constexpr (requires { manager->musicOn; }) {
        return manager->musicOn;
    } else {
        return 0;
    }
}

inline const char* SoundsFolder() { return ManagerSoundsFolder(g_Manager); }
inline int MusicOn() { return ManagerMusicOn(g_Manager); }

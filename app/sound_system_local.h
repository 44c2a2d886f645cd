// Private helpers shared by the sound system's source files.
#pragma once

#include "app/manager.h"

// The MANAGER's Sounds folder and MusicOn flag. The manager gains its folder list and
// music switch in steps; until a field is there these answer null.
template <typename M>
char* ManagerSoundsFolderField(M* manager) {
    if (!manager) return nullptr;
    if constexpr (requires { manager->soundsFolder; }) {
        return manager->soundsFolder;
    } else if constexpr (requires { manager->soundFolder; }) {
        return manager->soundFolder;
    } else {
        return nullptr;
    }
}

template <typename M>
int* ManagerMusicOnField(M* manager) {
    if (!manager) return nullptr;
    if constexpr (requires { manager->musicOn; }) {
        return &manager->musicOn;
    } else {
        return nullptr;
    }
}

inline const char* SoundsFolder() {
    const char* folder = ManagerSoundsFolderField(g_Manager);
    return folder ? folder : "";
}

inline int MusicOn() {
    const int* on = ManagerMusicOnField(g_Manager);
    return on ? *on : 0;
}

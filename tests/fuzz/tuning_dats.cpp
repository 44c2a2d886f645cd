// Fuzz target: the game's tuning files read through the profile-string functions. Each input
// is written as the weapon table "Weapons\weapons.dat" of a models folder and read with
// LoadWeapons; a table it takes must have every row within the bounds the weapon code relies
// on, and a table it refuses must leave every row empty. (The
// vehicles' Car.dat joins this target with its reader.)
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/manager.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "game/play/weapons/weapon_def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string host = fuzz::ScratchHost("models");
    static MANAGER* manager = [] {
        fuzz::Setup();
        mkdir(host.c_str(), 0700);
        mkdir((host + "/Weapons").c_str(), 0700);
        static MANAGER m;
        std::snprintf(m.modelsFolder, sizeof(m.modelsFolder), "%s", fuzz::ScratchWindows("models").c_str());
        std::snprintf(m.texturesFolder, sizeof(m.texturesFolder), "%s", fuzz::ScratchWindows("textures").c_str());
        return &m;
    }();
    g_Manager = manager;
    fuzz::WriteFile(host + "/Weapons/weapons.dat", data, size);
    if (LoadWeapons() != 1) {
        for (const WeaponDef& row : g_WeaponDefs) {
            if (row.Name[0] || row.AmmoPerClip || row.NumClips || row.Damage || row.ShootDistance != 0.0f) abort();
        }
        DestroyWeapons();
        return 0;
    }
    for (const WeaponDef& row : g_WeaponDefs) {
        if (row.AmmoPerClip < 1 || row.NumClips < 0) abort();
        if (!(row.AoESize >= 0.0f) || !(row.ShootDistance >= 0.0f)) abort();
        if (std::strlen(row.Name) >= sizeof(row.Name)) abort();
    }
    DestroyWeapons();
    return 0;
}

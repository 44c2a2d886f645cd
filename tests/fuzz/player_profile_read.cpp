// Fuzz target: the player profile reader on arbitrary contents. A profile that loads holds
// its indexed fields in range.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "fuzz_files.h"

// Each input becomes Fuzz.pqd in the folder set as the manager's saveFolder, as the reader is
// given only the bare file name. A refused profile ends the run normally; an accepted one is
// range-checked before it is applied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzz::ScratchHost("saves");
    static MANAGER* manager = [] {
        mkdir(folder.c_str(), 0700);
        g_LoggingEnabled = 0;
        MANAGER* m = new MANAGER();
        std::snprintf(m->saveFolder, sizeof(m->saveFolder), "%s", folder.c_str());
        return m;
    }();
    g_Manager = manager;
    fuzz::WriteFile(folder + "/Fuzz.pqd", data, size);
    PlayerProfile profile;
    if (!ReadProfile(&profile, "Fuzz.pqd")) return 0;
    // Save points run from 0 to 21, so 22 aborts; lives has no upper limit here, and name holds at
    // most 8 characters before its terminator.
    if (profile.difficulty < 0 || profile.difficulty > 3 || profile.lives < 0 || profile.weaponSlot < 0 ||
        profile.weaponSlot > 31 || profile.name[8] != '\0' || profile.savePoint < 0 || profile.savePoint > 21 ||
        profile.highestSavePoint < 0 || profile.highestSavePoint > 21)
        abort();
    ApplyProfile(&profile);
    return 0;
}

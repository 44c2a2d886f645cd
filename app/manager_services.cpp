// The MANAGER's surroundings: folder paths below the installation, the engine's file
// systems, the texture read hook that prefers DDS files, the songs and the menu sounds.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_string.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_dds.h"
#include "platform/win32/win32.h"

RwTexture* (*g_FallbackTextureReader)(const char* name, const char* maskName) = nullptr;

namespace {

constexpr DWORD kPathSize = 260;

// The current directory into a 260-character buffer; false when it does not fit.
bool CurrentFolder(char* out) {
    const DWORD length = GetCurrentDirectoryA(kPathSize, out);
    return length != 0 && length < kPathSize;
}

// folder + suffix into out (260 characters); a path that does not fit is left empty, so
// that nothing is read from or written to a cut-off folder.
void JoinPath(char* out, const char* folder, const char* suffix) {
    if (std::snprintf(out, kPathSize, "%s%s", folder, suffix) >= static_cast<int>(kPathSize)) out[0] = '\0';
}

}  // namespace

int MANAGER::SetPaths() {
    char current[kPathSize];
    if (!CurrentFolder(current)) return 0;
    if (!std::strstr(current, "System") && !std::strstr(current, "Debug")) return 0;
    std::memcpy(systemFolder, current, sizeof(systemFolder));
    SetCurrentDirectoryA("..");
    if (!CurrentFolder(rootFolder)) rootFolder[0] = '\0';
    JoinPath(saveFolder, rootFolder, "\\Save");
    if (!SetCurrentDirectoryA(saveFolder)) {
        CreateDirectoryA(saveFolder, nullptr);
        SetCurrentDirectoryA(saveFolder);
    }
    SetCurrentDirectoryA("..\\Data");
    if (!CurrentFolder(dataFolder)) dataFolder[0] = '\0';
    JoinPath(modelsFolder, dataFolder, "\\Models");
    JoinPath(shadersFolder, dataFolder, "\\Shaders");
    JoinPath(soundsFolder, dataFolder, "\\Sounds");
    JoinPath(texturesFolder, dataFolder, "\\Textures");
    JoinPath(levelsFolder, dataFolder, "\\Levels");
    JoinPath(videoFolder, dataFolder, "\\Video");
    SetCurrentDirectoryA(systemFolder);
    return 1;
}

int StartFileSystems() {
    char folder[kPathSize + 1];
    if (!CurrentFolder(folder)) return 0;
    std::strcat(folder, "\\");
    RwFileSystem* unc = RwWinFileSystemCreate(20, folder, "unc");
    if (!unc || !RwFileSystemManagerRegister(unc)) return 0;
    RwStringToUpper(folder);
    const bool onDrive = std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
    const DWORD drives = GetLogicalDrives();
    for (int letter = 1; letter < 26; ++letter) {
        if (!(drives & (1u << letter))) continue;
        const char name[2] = {static_cast<char>('A' + letter), '\0'};
        const char root[3] = {name[0], ':', '\0'};
        char probe[4] = {name[0], ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(probe);
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        RwFileSystem* fs = RwWinFileSystemCreate(20, root, name);
        if (!fs || !RwFileSystemManagerRegister(fs)) return 0;
        if (onDrive && folder[0] == name[0]) RwFileSystemManagerSetDefault(fs);
    }
    if (!onDrive) RwFileSystemManagerSetDefault(unc);
    return 1;
}

RwTexture* MANAGER::TextureReadCB(const char* name, const char* maskName) {
    char lower[1024];
    std::snprintf(lower, sizeof(lower), "%s", name ? name : "");
    for (char* c = lower; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    char* extension = std::strstr(lower, ".png");
    if (!extension) extension = std::strstr(lower, ".bmp");
    RwTexture* texture = nullptr;
    if (extension) {
        std::memcpy(extension + 1, "dds", 3);
        texture = RwD3D9DDSTextureRead(lower);
    } else if (name) {
        texture = RwD3D9DDSTextureRead(name);
    }
    if (texture) return texture;
    texture = g_FallbackTextureReader ? g_FallbackTextureReader(name, maskName) : nullptr;
    Log("Loading Non DDS %s", name ? name : "");
    if (!texture) Log("Failed to load texture %s", name ? name : "");
    return texture;
}

int MANAGER::LoadSongs() {
    if (!musicOn) return 0;
    songCount = 0;
    for (int i = 0; i < 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "song%i.wav", i);
        songs[i] = g_SoundSystem ? g_SoundSystem->LoadSound(name, SOUND_CATEGORY_SONG, nullptr) : nullptr;
        if (songs[i]) ++songCount;
    }
    return 1;
}

int MANAGER::PlaySong(int index) {
    if (!musicOn) return 0;
    if (index < 0 || index >= 3 || !songs[index]) return 1;
    currentSong = static_cast<uint8_t>(index);
    if (g_SoundSystem) g_SoundSystem->Play(songs[index], 0);
    return 1;
}

int MANAGER::LoadMenuSounds() {
    if (!g_SoundSystem) return 1;
    struct Slot {
        SoundRecord** record;
        const char* name;
    };
    for (const Slot& slot :
         {Slot{&overSound, "Over.smx"}, Slot{&clickOnSound, "Click-On.wav"}, Slot{&clickOffSound, "Click-Off.wav"}}) {
        if (*slot.record) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "%s", slot.name);
        *slot.record = g_SoundSystem->LoadSound(name, SOUND_CATEGORY_MENU, nullptr);
    }
    return 1;
}

void MANAGER::FreeMenuSounds() {
    for (SoundRecord** record : {&clickOnSound, &clickOffSound, &overSound}) {
        if (*record && g_SoundSystem) g_SoundSystem->DestroySound(*record);
        *record = nullptr;
    }
}

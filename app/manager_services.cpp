// The MANAGER's surroundings: folder paths below the installation, the engine's file
// systems, the texture read hook that prefers DDS files, the songs and the menu sounds.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/game_link.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/ui/cursor.h"
#include "app/ui/image_2d.h"
#include "app/ui/text_manager.h"
#include "app/win_main.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "engine/core/rw_string.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_dds.h"
#include "platform/win32/win32.h"

// While this is null, a name without a DDS file gives no texture; TextureReadCB tests the pointer
// before it calls.
RwTexture* (*g_FallbackTextureReader)(const char* name, const char* maskName) = nullptr;

namespace {

constexpr DWORD kPathSize = 260;

// The current directory into a 260-character buffer; false when it does not fit.
bool CurrentFolder(char* out) {
    // On success the call returns the length without the terminator; when the buffer is too small
    // it returns the size needed. So 259 characters is the longest folder accepted, and 0 means
    // the call itself failed.
    const DWORD length = GetCurrentDirectoryA(kPathSize, out);
    return length != 0 && length < kPathSize;
}

// folder + suffix into out (260 characters); a path that does not fit is left empty, so
// that nothing is read from or written to a cut-off folder.
void JoinPath(char* out, const char* folder, const char* suffix) {
    // snprintf returns the length the whole text would have had, so a result of 260 or more means
    // it was cut. A folder of 254 characters plus "\Save" makes 259 and fits; one of 255 makes 260
    // and is emptied.
    if (std::snprintf(out, kPathSize, "%s%s", folder, suffix) >= static_cast<int>(kPathSize)) out[0] = '\0';
}

}  // namespace

// Works by walking the process's current directory: up to the root, into Save, into Data and back
// to System. If the start folder's path contains neither "System" nor "Debug" in that exact case,
// it returns 0 with no member written and the directory unmoved.
int MANAGER::SetPaths() {
    char current[kPathSize];
    if (!CurrentFolder(current)) return 0;
    if (!std::strstr(current, "System") && !std::strstr(current, "Debug")) return 0;
    std::memcpy(systemFolder, current, sizeof(systemFolder));
    // Moving up and reading the directory back gives an absolute root without "..": from
    // C:\Game\System the root is C:\Game and the Save folder C:\Game\Save.
    SetCurrentDirectoryA("..");
    if (!CurrentFolder(rootFolder)) rootFolder[0] = '\0';
    JoinPath(saveFolder, rootFolder, "\\Save");
    // Entering the folder is the test that it exists and can be used. The result of creating it is
    // not needed, because the second attempt to enter decides.
    if (!SetCurrentDirectoryA(saveFolder)) {
        CreateDirectoryA(saveFolder, nullptr);
        if (!SetCurrentDirectoryA(saveFolder)) {
            // A read-only installation, a Save folder without search permission or a file
            // named Save: the game runs, but nothing it saves can be kept, and the run's
            // exit code says so.
            Error("SetPaths: Could not make or enter the Save folder %s: profiles and screenshots cannot be saved",
                  saveFolder);
            std::fprintf(stderr, "Brackwell: the Save folder %s cannot be made or entered; nothing can be saved\n",
                         saveFolder);
            g_RunFailed = 1;
        }
    }
    // The Data folder is found from the root, wherever a failed change above left the
    // current directory.
    char data[kPathSize];
    JoinPath(data, rootFolder, "\\Data");
    // If Data cannot be entered or read back, the joined path is kept, so the folders below are
    // still built from it.
    if (data[0] == '\0' || !SetCurrentDirectoryA(data) || !CurrentFolder(dataFolder))
        std::memcpy(dataFolder, data, sizeof(dataFolder));
    JoinPath(modelsFolder, dataFolder, "\\Models");
    JoinPath(shadersFolder, dataFolder, "\\Shaders");
    JoinPath(soundsFolder, dataFolder, "\\Sounds");
    JoinPath(texturesFolder, dataFolder, "\\Textures");
    JoinPath(levelsFolder, dataFolder, "\\Levels");
    JoinPath(videoFolder, dataFolder, "\\Video");
    // The steps above moved the whole process, so this restores the folder that relative paths,
    // StartFileSystems and a repeated SetPaths start from.
    SetCurrentDirectoryA(systemFolder);
    return 1;
}

int StartFileSystems() {
    // The extra character makes room for the backslash: 259 characters, the backslash and the
    // terminator fill 261.
    char folder[kPathSize + 1];
    if (!CurrentFolder(folder)) return 0;
    std::strcat(folder, "\\");
    RwFileSystem* unc = RwWinFileSystemCreate(20, folder, "unc");
    if (!unc || !RwFileSystemManagerRegister(unc)) return 0;
    // The drive comparison below uses letters built from 'A', so a folder such as "d:\game" must
    // be in upper case first.
    RwStringToUpper(folder);
    const bool onDrive = std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':';
    const DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask stands for A and bit 2 for C. The loop starts at bit 1, so drive A gets no
    // file system; a mask of 0x0C registers C and D.
    for (int letter = 1; letter < 26; ++letter) {
        if (!(drives & (1u << letter))) continue;
        const char name[2] = {static_cast<char>('A' + letter), '\0'};
        const char root[3] = {name[0], ':', '\0'};
        char probe[4] = {name[0], ':', '\\', '\0'};
        // Windows wants the drive root with its trailing backslash here, while the file system is
        // created on "C:" without it.
        const UINT type = GetDriveTypeA(probe);
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        RwFileSystem* fs = RwWinFileSystemCreate(20, root, name);
        if (!fs || !RwFileSystemManagerRegister(fs)) return 0;
        if (onDrive && folder[0] == name[0]) RwFileSystemManagerSetDefault(fs);
    }
    // A working folder such as \\server\share matches no drive letter, so the "unc" file system
    // becomes the default.
    if (!onDrive) RwFileSystemManagerSetDefault(unc);
    return 1;
}

// The DDS name is worked out on a lower-case copy, while the fallback reader gets the original
// name and mask. A null name skips the DDS reader.
RwTexture* MANAGER::TextureReadCB(const char* name, const char* maskName) {
    char lower[1024];
    std::snprintf(lower, sizeof(lower), "%s", name ? name : "");
    for (char* c = lower; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    char* extension = std::strstr(lower, ".png");
    if (!extension) extension = std::strstr(lower, ".bmp");
    RwTexture* texture = nullptr;
    if (extension) {
        // Both known extensions have three letters, so they are overwritten in place and whatever
        // follows stays: "wall.png" becomes "wall.dds", and "wall.png2" becomes "wall.dds2".
        std::memcpy(extension + 1, "dds", 3);
        // The DDS reader appends ".dds" itself: a name that now ends in it is handed over
        // without it, so that "Wall.PNG" finds wall.dds rather than wall.dds.dds.
        if (extension[4] == '\0') *extension = '\0';
        texture = RwD3D9DDSTextureRead(lower);
    } else if (name) {
        // A name with neither extension goes to the DDS reader in its original case.
        texture = RwD3D9DDSTextureRead(name);
    }
    if (texture) return texture;
    texture = g_FallbackTextureReader ? g_FallbackTextureReader(name, maskName) : nullptr;
    Log("Loading Non DDS %s", name ? name : "");
    if (!texture) Log("Failed to load texture %s", name ? name : "");
    return texture;
}

// A song that does not load leaves a null at its own index. With only song0 and song2 present,
// songCount is 2 but the valid indexes are 0 and 2, so the count must not be used as an index
// limit.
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

// Returns 0 only when music is off. An index out of range or an empty slot returns 1 and leaves
// currentSong as it was.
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
        // A sound already held is kept, so a repeated call loads only the slots that are still
        // null and does not lose a record.
        if (*slot.record) continue;
        char name[32];
        std::snprintf(name, sizeof(name), "%s", slot.name);
        *slot.record = g_SoundSystem->LoadSound(name, SOUND_CATEGORY_MENU, nullptr);
    }
    return 1;
}

// The pointers are cleared even without a sound system, so a later LoadMenuSounds fills every slot
// again.
void MANAGER::FreeMenuSounds() {
    for (SoundRecord** record : {&clickOnSound, &clickOffSound, &overSound}) {
        if (*record && g_SoundSystem) g_SoundSystem->DestroySound(*record);
        *record = nullptr;
    }
}

// The order matters: the brushes need the open toolkit, and the cursor comes last. Failures up to
// the text manager undo their own steps; from active2d = 1 on, cleaning up is left to Term2D.
int MANAGER::Activate(SCENE* scene) {
    if (active2d) Term2D();
    SceneLink* fields = GameLinkScene(scene);
    if (!fields || !Rw2dOpen(fields->camera2d)) return Error("Activate: Could not open the 2D layer");
    Rw2dDeviceSetViewport(0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
    SetScreenSize(screenWidth, screenHeight);  // the scales follow the screen size
    Log("Screen Scale X%.2f Y%.2f", screenScaleX, screenScaleY);
    CreateBrushes();
    // The 16 spare characters cover the longer suffix "\Cursors\", which is 9 characters plus the
    // terminator.
    char folder[kPathSize + 16];
    std::snprintf(folder, sizeof(folder), "%s\\Fonts\\", texturesFolder);
    if (!Rw2dFontSetPath(folder)) {
        DestroyBrushes();
        Rw2dClose();
        return 0;
    }
    textManager = new (std::nothrow) TEXT_MANAGER(scene);
    if (!textManager) {
        DestroyBrushes();
        Rw2dClose();
        return Error("Activate: Could not allocate memory for Text Manager");
    }
    std::snprintf(folder, sizeof(folder), "%s\\Cursors\\", texturesFolder);
    // LoadCursor asks for its image by bare name, so the folder is set before it runs.
    RwImageSetPath(folder);
    // The layer counts as up from here, so that Term2D takes down what a failed cursor
    // leaves behind.
    active2d = 1;
    if (!LoadCursor(0, scene)) return Error("Activate: Could not Load Mouse Cursor %i", 0);
    currentCursor = cursor;
    Rw2dSetLayerDepth(0.25f);
    Log("2d Init");
    return 1;
}

// Everything made on top of the toolkit goes before Rw2dClose. With the layer down it does nothing
// and returns 1.
int MANAGER::Term2D() {
    if (!active2d) return 1;
    Log("Term 2D");
    FreeCursor(0);
    currentCursor = nullptr;
    DestroyBrushes();
    delete textManager;
    textManager = nullptr;
    Rw2dClose();
    active2d = 0;
    return 1;
}

// There is one cursor object whatever the slot; the slot only picks the image name, 0 giving
// "cursor0". When the image fails, the object stays in place without one until FreeCursor deletes
// it.
int MANAGER::LoadCursor(int slot, SCENE* /*scene*/) {
    if (cursor) FreeCursor(slot);
    cursor = new (std::nothrow) Cursor();
    if (!cursor) return Error("LoadCursor: Could not allocate Memory");
    char name[32];
    std::snprintf(name, sizeof(name), "cursor%i", slot);
    cursor->image = CreateImage2D(name);
    if (!cursor->image) return Error("LoadCursor: Could not create Image %s", name);
    cursor->visible = 1;
    return 1;
}

void MANAGER::FreeCursor(int /*slot*/) {
    // currentCursor may point to the same object, so it is cleared before the delete; UpdateCursor
    // then returns 0 instead of reading freed memory.
    if (currentCursor == cursor) currentCursor = nullptr;
    delete cursor;
    cursor = nullptr;
}

void MANAGER::SetCursorFlags(int flags) { cursorFlags = flags; }

int MANAGER::UpdateCursor() {
    if (!currentCursor || !currentCursor->image || !currentCursor->visible) return 0;
    int32_t x = 0, y = 0;
    if (inputManager) inputManager->GetMousePosition(&x, &y);
    // On a screen 800 wide, x = 0 moves to 798 and x = 799 moves to 1. Both targets lie inside the
    // edges, so the next frame does not wrap the mouse straight back.
    if (cursorFlags & 1) {
        if (x <= 0)
            x = screenWidth - 2;
        else if (x >= screenWidth - 1)
            x = 1;
        if (y <= 0)
            y = screenHeight - 2;
        else if (y >= screenHeight - 1)
            y = 1;
        if (inputManager) inputManager->SetMousePosition(x, y);
    }
    // Tested after the wrap, so a hidden cursor still wraps the mouse.
    if (cursorFlags & 2) return 1;
    DrawImage2D(currentCursor->image, x, y);
    return 1;
}

/*
 * Replaces a file in one step: the bytes go to a new temporary beside the target, which is renamed
 * over it only after every earlier step succeeded. A save cut off before the rename can leave its
 * temporary behind, and a separate cleanup finds and deletes those. Creating and recognising the
 * names share the same letters, length and extension constants, so these must change together.
 */
#include "app/save_file.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/log.h"
#include "platform/win32/win32.h"

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTemporaryLetters = 6;
constexpr char kTemporaryExtension[] = ".tmp";

// Letters the tests chose for the next temporary names, first at the back.
std::vector<std::string> g_queuedLetters;

// "<path>.<six letters or digits>.tmp", new for every try.
std::string TemporaryName(const char* path) {
    // Seeded once and then kept, so each retry draws different letters.
    static std::mt19937 random{std::random_device{}()};
    std::string name = std::string(path) + ".";
    if (!g_queuedLetters.empty()) {
        name += g_queuedLetters.back();
        g_queuedLetters.pop_back();
    } else {
        for (size_t i = 0; i < kTemporaryLetters; ++i)
            name += kLetters[random() % (sizeof(kLetters) - 1)];
    }
    return name + kTemporaryExtension;
}

// Whether a file name found beside the target is one TemporaryName makes for it: the
// target's name, a dot, six letters or digits and ".tmp", nothing else.
bool IsTemporaryOf(const std::string& fileName, const std::string& targetName) {
    // For "a.ini" this is 5 + 1 + 6 + 4 = 16, the length of "a.ini.Ab3xY9.tmp".
    const size_t length = targetName.size() + 1 + kTemporaryLetters + sizeof(kTemporaryExtension) - 1;
    if (fileName.size() != length || fileName[targetName.size()] != '.') return false;
    for (size_t i = 0; i < kTemporaryLetters; ++i) {
        const char c = fileName[targetName.size() + 1 + i];
        // strchr also finds the terminating zero of kLetters, so a zero character has to be
        // refused separately.
        if (c == '\0' || std::strchr(kLetters, c) == nullptr) return false;
    }
    return true;
}

const char* Reason(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return "no such folder";
    default: return "write failed";
    }
}

}  // namespace

void SaveFileTestQueueLetters(const std::vector<std::string>& letters) {
    // Stored reversed because TemporaryName takes from the back, which hands the names out in the
    // order given.
    g_queuedLetters.assign(letters.rbegin(), letters.rend());
}

int SaveFileAtomically(const char* path, const uint8_t* data, size_t size) {
    // WriteFile takes a 32-bit length, so a larger size would be cut by the cast.
    if (!path || !*path || size > 0xFFFFFFFFu) return 0;
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = TemporaryName(path);
        file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already in use is worth another try; any other error would meet the next
        // name too.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        LogError("ERROR::SAVE:Could not save %s (%s)", path, Reason(GetLastError()));
        return 0;
    }
    DWORD written = 0;
    BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
    // Taken at once, before CloseHandle can overwrite the last error.
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    ok = ok && FlushFileBuffers(file);
    // The close comes first in the expression so that it runs after a failed write too. The file
    // was opened without sharing, so the rename and the delete below need it closed.
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExA(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        if (error == ERROR_SUCCESS) error = GetLastError();
        DeleteFileA(temporary.c_str());
        LogError("ERROR::SAVE:Could not save %s (%s)", path, Reason(error));
        return 0;
    }
    return 1;
}

void RemoveStaleSaveTemporaries(const char* path) {
    if (!path || !*path) return;
    // Only the names a save makes: a user's own "Key.dat backup.tmp" stays.
    std::string pattern = std::string(path) + "." + std::string(kTemporaryLetters, '?') + kTemporaryExtension;
    // Search results carry bare names, so the folder is kept with its separator: "Save\a.pqd"
    // splits into "Save\" and "a.pqd". A path without a separator gives an empty folder, meaning
    // the working folder.
    std::string folder = std::string(path);
    size_t cut = folder.find_last_of("\\/");
    const std::string targetName = cut == std::string::npos ? folder : folder.substr(cut + 1);
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next file.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!IsTemporaryOf(found.cFileName, targetName)) continue;
        std::string stale = folder + found.cFileName;
        if (DeleteFileA(stale.c_str())) Log("Removed %s left by an interrupted save", stale.c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// The registry, backed by a text file in the INI form:
//
//   [HKEY_LOCAL_MACHINE\Software\Harbrand\Marrowfield]
//   Path=C:\Games\Marrowfield\  (the game appends "System" to it)
//
// The file is $BRACKWELL_REGISTRY when set, otherwise "brackwell/registry.ini" in the
// user's configuration folder ($XDG_CONFIG_HOME, or ~/.config). Each section is a key,
// named by its root and path (case-insensitive); each line a REG_SZ value; "@" names
// the key's default value. Keys are read-only here.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/win32/win32_local.h"
#include "platform/win32/win32_testing.h"

namespace {

struct KeyObject {
    std::string path;     // "HKEY_LOCAL_MACHINE\Software\..."
    std::string file;     // host path of the registry file when opened
    std::string section;  // the key's section name as written in the file
};

std::mutex g_regMutex;
std::string g_testFile;
std::unordered_set<void*> g_keys;

const char* RootName(HKEY key) {
    switch ((uint32_t)(uintptr_t)key) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
    case 0x80000005u: return "HKEY_CURRENT_CONFIG";
    default: return nullptr;
    }
}

std::string RegistryFile() {
    {
        std::lock_guard<std::mutex> lock(g_regMutex);
        if (!g_testFile.empty()) return g_testFile;
    }
    const char* env = getenv("BRACKWELL_REGISTRY");
    if (env && *env) return env;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/brackwell/registry.ini";
    const char* home = getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/brackwell/registry.ini";
    return std::string();
}

// "a\\b\" -> "a\b": single separators, none at either end.
std::string NormaliseKeyPath(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        char c = *s == '/' ? '\\' : *s;
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Finds the section of key `path` in the file (separators and case may differ) and
// gives its name as written there.
bool FindKeySection(const std::string& file, const std::string& path, std::string* written) {
    std::string text;
    if (!Win32ReadTextFile(file, kWin32MaxProfileFileBytes, &text)) return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t open = line.find_first_not_of(" \t");
        if (open == std::string::npos || line[open] != '[') continue;
        size_t close = line.find(']', open);
        if (close == std::string::npos) continue;
        std::string name = line.substr(open + 1, close - open - 1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        while (!name.empty() && (name[0] == ' ' || name[0] == '\t'))
            name.erase(0, 1);
        if (Win32EqualNoCase(NormaliseKeyPath(name.c_str()), path)) {
            *written = name;
            return true;
        }
    }
    return false;
}

KeyObject* LookupKey(HKEY key) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    return g_keys.count(key) ? static_cast<KeyObject*>((void*)key) : nullptr;
}

}  // namespace

void Win32TestSetRegistryFile(const char* hostPath) {
    std::lock_guard<std::mutex> lock(g_regMutex);
    g_testFile = hostPath ? hostPath : "";
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string base;
    if (const char* root = RootName(key)) {
        base = root;
    } else if (KeyObject* k = LookupKey(key)) {
        base = k->path;
    } else {
        return ERROR_INVALID_HANDLE;
    }
    std::string sub = NormaliseKeyPath(subKey);
    std::string path = sub.empty() ? base : base + "\\" + sub;
    std::string file = RegistryFile();
    std::string section;
    if (file.empty() || !FindKeySection(file, path, &section)) return ERROR_FILE_NOT_FOUND;
    KeyObject* k = new KeyObject{path, file, section};
    {
        std::lock_guard<std::mutex> lock(g_regMutex);
        g_keys.insert(k);
    }
    *result = reinterpret_cast<HKEY>(k);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    KeyObject* k = LookupKey(key);
    if (!k) return ERROR_INVALID_HANDLE;
    if (reserved) return ERROR_INVALID_PARAMETER;
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    std::string value;
    std::string name = valueName && *valueName ? valueName : "@";
    bool found = Win32ProfileLookup(k->file, k->section.c_str(), name.c_str(), &value);
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (type) *type = REG_SZ;
    DWORD need = (DWORD)value.size() + 1;
    if (!dataSize) return ERROR_SUCCESS;
    if (!data) {
        *dataSize = need;
        return ERROR_SUCCESS;
    }
    if (*dataSize < need) {
        *dataSize = need;
        return ERROR_MORE_DATA;
    }
    memcpy(data, value.c_str(), need);
    *dataSize = need;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (RootName(key)) return ERROR_SUCCESS;
    KeyObject* k = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_regMutex);
        auto it = g_keys.find(key);
        if (it == g_keys.end()) return ERROR_INVALID_HANDLE;
        k = static_cast<KeyObject*>((void*)key);
        g_keys.erase(it);
    }
    delete k;
    return ERROR_SUCCESS;
}

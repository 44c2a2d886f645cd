// Path translation, the current folder, drives and the last-error value.
//
// Windows paths reach the host file system through one translation:
//  - '\' and '/' separate components; "C:" (any case) is the host root; "\x" without
//    a drive is root-relative; "C:x" and "x" resolve against the current folder;
//  - "." and ".." are folded lexically, as Windows does before it reaches the disk;
//  - each component is looked up in its folder: the exact name when it exists,
//    otherwise the case-insensitive match (the byte-wise smallest when several names
//    differ only in case, so the choice is the same on every machine);
//  - components that do not exist are kept as written, so files can be created.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/win32_local.h"

namespace {

thread_local DWORD t_lastError = 0;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool PathExists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Finds `name` in the host folder `dir`: the exact name, or else the smallest
// case-insensitive match. Returns false when nothing matches.
bool FindComponent(const std::string& dir, const std::string& name, std::string* found) {
    std::string exact = dir == "/" ? "/" + name : dir + "/" + name;
    if (PathExists(exact)) {
        *found = name;
        return true;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool any = false;
    while (struct dirent* e = readdir(d)) {
        if (Win32CompareNoCase(e->d_name, name.c_str()) != 0) continue;
        if (!any || strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

std::string HostCwd() {
    std::vector<char> buf(4096);
    for (;;) {
        if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

int Win32CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = LowerAscii(*a), cb = LowerAscii(*b);
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        if (!ca) return 0;
    }
}

bool Win32EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && Win32CompareNoCase(a.c_str(), b.c_str()) == 0;
}

Win32Path Win32ResolvePath(const char* path) {
    Win32Path r;
    if (!path || !*path) return r;
    const char* p = path;
    bool absolute = false;
    if (IsDriveLetter(p[0]) && p[1] == ':') {
        // Only drive C: exists.
        if (LowerAscii(p[0]) != 'c') return r;
        p += 2;
        absolute = IsSeparator(*p);
    } else if (IsSeparator(*p)) {
        absolute = true;
    }
    // Components of the full path, folded lexically.
    std::vector<std::string> parts;
    auto add = [&parts](const std::string& c) {
        if (c.empty() || c == ".") return;
        if (c == "..") {
            if (!parts.empty()) parts.pop_back();
            return;
        }
        parts.push_back(c);
    };
    if (!absolute) {
        std::string cwd = HostCwd();
        if (cwd.empty()) return r;
        size_t s = 0;
        while (s <= cwd.size()) {
            size_t e = cwd.find('/', s);
            if (e == std::string::npos) e = cwd.size();
            add(cwd.substr(s, e - s));
            s = e + 1;
        }
    }
    std::string comp;
    for (; *p; ++p) {
        if (IsSeparator(*p)) {
            add(comp);
            comp.clear();
        } else {
            comp += *p;
        }
    }
    add(comp);

    // A path that exists as spelled is its own match (each component's exact name
    // wins over other spellings below): one lookup instead of one per component.
    std::string exact;
    for (const std::string& part : parts)
        exact += "/" + part;
    if (exact.empty()) exact = "/";
    if (PathExists(exact)) {
        r.host = exact;
        r.valid = true;
        r.exists = true;
        r.parentExists = true;
        return r;
    }

    // Look each component up in its folder.
    std::string host = "/";
    bool found = true;
    r.parentExists = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = parts[i];
        if (found) {
            std::string match;
            if (FindComponent(host, name, &match)) {
                name = match;
            } else {
                found = false;
                if (i + 1 < parts.size()) r.parentExists = false;
            }
        } else {
            r.parentExists = false;
        }
        if (host.size() > 1) host += '/';
        host += name;
    }
    r.host = host;
    r.valid = true;
    r.exists = found;
    return r;
}

std::string Win32TranslatePath(const char* path) { return Win32ResolvePath(path).host; }

DWORD Win32ErrorFromErrno(int err, const Win32Path& path) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return path.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_ACCESS_DENIED;
    }
}

FILE* win32_fopen(const char* path, const char* mode) {
    Win32Path p = Win32ResolvePath(path);
    if (!p.valid || !mode || !*mode) {
        errno = ENOENT;
        return nullptr;
    }
    int flags = 0;
    std::string m;
    for (const char* c = mode; *c; ++c) {
        if (*c == 't') continue;
        m += *c;
        if (*c == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (*c == 'x') flags |= O_EXCL;
    }
    switch (mode[0]) {
    case 'r': break;
    case 'w': flags |= O_CREAT | O_TRUNC | ((flags & O_ACCMODE) == O_RDWR ? 0 : O_WRONLY); break;
    case 'a': flags |= O_CREAT | O_APPEND | ((flags & O_ACCMODE) == O_RDWR ? 0 : O_WRONLY); break;
    default: errno = EINVAL; return nullptr;
    }
    if (mode[0] != 'w' && mode[0] != 'a') flags &= ~O_EXCL;
    int fd = Win32OpenRegular(p.host, flags, 0666);
    if (fd < 0) return nullptr;
    std::string fdMode;
    for (char c : m)
        if (c != 'x') fdMode += c;
    FILE* file = fdopen(fd, fdMode.c_str());
    if (!file) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

DWORD GetLastError(void) { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName) {
        SetLastError(ERROR_FILE_NOT_FOUND);  // ERROR_MOD_NOT_FOUND on Windows
        return nullptr;
    }
    return (HMODULE)(uintptr_t)0x00400000;
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    std::string cwd = HostCwd();
    if (cwd.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string win = "C:";
    for (char c : cwd)
        win += c == '/' ? '\\' : c;
    if (bufferLength < win.size() + 1 || !buffer) return (DWORD)(win.size() + 1);
    memcpy(buffer, win.c_str(), win.size() + 1);
    return (DWORD)win.size();
}

BOOL SetCurrentDirectoryA(LPCSTR pathName) {
    Win32Path p = Win32ResolvePath(pathName);
    if (!p.valid) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (chdir(p.host.c_str()) != 0) {
        DWORD e = Win32ErrorFromErrno(errno, p);
        SetLastError(e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
    Win32Path p = Win32ResolvePath(pathName);
    if (!p.valid) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (p.exists) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (mkdir(p.host.c_str(), 0777) != 0) {
        SetLastError(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                     : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                       : Win32ErrorFromErrno(errno, p));
        return FALSE;
    }
    return TRUE;
}

DWORD GetLogicalDrives(void) { return 1u << 2; }

UINT GetDriveTypeA(LPCSTR rootPathName) {
    if (!rootPathName) return DRIVE_FIXED;  // the current folder's drive
    const char* p = rootPathName;
    if (IsDriveLetter(p[0]) && p[1] == ':' && (p[2] == '\0' || (IsSeparator(p[2]) && p[3] == '\0')))
        return LowerAscii(p[0]) == 'c' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    if (IsSeparator(p[0]) && p[1] == '\0') return DRIVE_FIXED;
    return DRIVE_NO_ROOT_DIR;
}

// Profile strings: INI files read and written with the Windows rules.
//
// A read parses the whole file once into an index of its sections and keys and keeps it
// while the file stays the same (same file, size, modification and change times), so a
// reader that asks for many keys of a large file pays for one parse. A file changed less
// than a few seconds before it was read may change again within its time stamp's
// granularity: its text is compared again at each read until it has aged. Writes through
// this layer replace the file (a new file) and drop its index. A write rebuilds the file from its lines, changing only
// the line of the key (or adding the key or section), and replaces it atomically: the new text goes to a temporary file
// in the same folder, is flushed and synced, then renamed over the old file, so an interrupted write leaves the
// previous file whole.
//
// A Win32ProfileBatch holds the lines of one file in memory while it is open: writes to
// that file change the pending lines, reads of it see them, and the file is replaced once
// when the batch commits, in place of once per key.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/win32_local.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_testing.h"

namespace {

std::atomic<bool> g_failBeforeRename{false};

void ForgetProfile(const std::string& host);

// One line of the file with its own line end ("\r\n", "\n" or "" for the last line).
struct Line {
    std::string text;
    std::string end;
};

enum LineKind { LINE_OTHER, LINE_SECTION, LINE_KEY };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Classifies a line; fills the section name or the key name and value.
LineKind Classify(std::string_view text, std::string* name, std::string* value) {
    std::string_view t = Trim(text);
    if (t.empty() || t[0] == ';') return LINE_OTHER;
    if (t[0] == '[') {
        size_t close = t.find(']');
        *name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return LINE_SECTION;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return LINE_OTHER;
    *name = Trim(t.substr(0, eq));
    if (value) {
        std::string_view v = Trim(t.substr(eq + 1));
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
        *value = v;
    }
    return LINE_KEY;
}

// The text of a line, whether held with its line end or seen in place.
std::string_view LineText(const Line& l) { return l.text; }

// Hands each line of `text` to line(text, end), its end being "\r\n", "\n", a lone "\r"
// (as Windows reads them) or "" for a last line without one.
template <typename Visit>
void ForEachLine(std::string_view all, Visit&& line) {
    size_t s = 0;
    while (s < all.size()) {
        size_t e = all.find_first_of("\r\n", s);
        if (e == std::string_view::npos) {
            line(all.substr(s), std::string_view());
            break;
        }
        const size_t n = all.compare(e, 2, "\r\n") == 0 ? 2 : 1;
        line(all.substr(s, e - s), all.substr(e, n));
        s = e + n;
    }
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    ForEachLine(text, [&](std::string_view t, std::string_view end) {
        lines.push_back(Line{std::string(t), std::string(end)});
    });
    return lines;
}

bool LoadLines(const std::string& host, std::vector<Line>* lines) {
    std::string text;
    if (!Win32ReadTextFile(host, kWin32MaxProfileFileBytes, &text)) return false;
    *lines = SplitLines(text);
    return true;
}

// Copies `s` into the caller's buffer, cut to size - 1. Returns the characters copied.
DWORD CopyOut(const std::string& s, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    memcpy(out, s.data(), n);
    out[n] = '\0';
    return (DWORD)n;
}

// Copies a list of names, each terminated and the list ending with one more
// terminator. When it does not fit the list is cut and ends with two terminators;
// the count is then size - 2, as Windows gives it.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    std::string all;
    for (const std::string& n : names) {
        all += n;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        memcpy(out, all.data(), all.size());
        out[all.size()] = '\0';
        if (all.empty() && size >= 2) out[1] = '\0';
        return (DWORD)all.size();
    }
    memcpy(out, all.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

// The range of lines [begin, end) of the first section named `section`; begin is the
// header line. Returns false when there is no such section.
// The first non-blank character of a line ('\0' for a blank line): a cheap test before
// a line is classified, as files of many sections are scanned once per key.
char FirstChar(std::string_view text) {
    for (char c : text)
        if (!IsBlank(c)) return c;
    return '\0';
}

template <class Lines>
bool FindSection(const Lines& lines, const char* section, size_t* begin, size_t* end) {
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (FirstChar(LineText(lines[i])) != '[') continue;
        if (Classify(LineText(lines[i]), &name, nullptr) != LINE_SECTION) continue;
        if (!Win32EqualNoCase(name, section)) continue;
        size_t j = i + 1;
        std::string other;
        while (j < lines.size() &&
               (FirstChar(LineText(lines[j])) != '[' || Classify(LineText(lines[j]), &other, nullptr) != LINE_SECTION))
            ++j;
        *begin = i;
        *end = j;
        return true;
    }
    return false;
}

// Index of the first line of key `key` in [begin, end), or `end`.
template <class Lines>
size_t FindKey(const Lines& lines, size_t begin, size_t end, const char* key) {
    std::string name;
    const char first = (char)std::tolower((unsigned char)key[0]);
    for (size_t i = begin; i < end; ++i) {
        if ((char)std::tolower((unsigned char)FirstChar(LineText(lines[i]))) != first) continue;
        if (Classify(LineText(lines[i]), &name, nullptr) == LINE_KEY && Win32EqualNoCase(name, key)) return i;
    }
    return end;
}

// The line end of new lines: the file's first "\r\n" or "\n" (a lone "\r" is read as a
// line end but never written).
std::string DominantLineEnd(const std::vector<Line>& lines) {
    for (const Line& l : lines)
        if (!l.end.empty() && l.end != "\r") return l.end;
    return "\n";
}

// Writes `text` next to `host` and renames it over `host`.
bool ReplaceFile(const std::string& host, const std::string& text) {
    size_t slash = host.rfind('/');
    std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    std::string base = host.substr(slash + 1);
    std::string tmpl = (folder == "/" ? std::string() : folder) + "/." + base + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return false;
    }
    // Keep the old file's permissions; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (stat(host.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += (size_t)n;
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && g_failBeforeRename.load()) ok = false;
    if (ok && rename(name.data(), host.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(name.data());
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    // Make the rename itself durable.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// The host file a profile call acts on: an existing file through its links, so that a
// batch and a write name the same file however it was reached.
std::string ProfileTarget(const Win32Path& p) {
    if (!p.exists) return p.host;
    char real[PATH_MAX];
    return realpath(p.host.c_str(), real) ? std::string(real) : p.host;
}

}  // namespace

// The pending lines of one batched file; batches of one thread form a stack.
struct Win32ProfileBatch::State {
    std::string target;
    std::vector<Line> lines;
    bool active = false;  // the file could be read (or is new): writes are held here
    bool dirty = false;
    State* outer = nullptr;
};

namespace {

thread_local Win32ProfileBatch::State* t_batches = nullptr;

// The open batch of `target`, or null.
Win32ProfileBatch::State* BatchOf(const std::string& target) {
    for (Win32ProfileBatch::State* b = t_batches; b; b = b->outer)
        if (b->active && b->target == target) return b;
    return nullptr;
}

// Applies one write (set, delete key, delete section) to the lines of a file. Returns
// false when a delete found nothing to delete (the lines are unchanged).
bool ApplyWrite(std::vector<Line>* linesIn, LPCSTR appName, LPCSTR keyName, LPCSTR string) {
    std::vector<Line>& lines = *linesIn;
    std::string eol = DominantLineEnd(lines);
    size_t b = 0, e = 0;
    bool haveSection = FindSection(lines, appName, &b, &e);
    if (!keyName) {
        // Delete the section.
        if (!haveSection) return false;
        lines.erase(lines.begin() + (long)b, lines.begin() + (long)e);
    } else if (!string) {
        // Delete the key.
        if (!haveSection) return false;
        size_t k = FindKey(lines, b + 1, e, keyName);
        if (k == e) return false;
        lines.erase(lines.begin() + (long)k);
    } else if (haveSection) {
        size_t k = FindKey(lines, b + 1, e, keyName);
        if (k < e) {
            // Keep everything up to the '=' as written; replace the value.
            std::string& t = lines[k].text;
            t = t.substr(0, t.find('=') + 1) + string;
        } else {
            // After the section's last non-blank line.
            size_t at = e;
            while (at > b + 1 && Trim(lines[at - 1].text).empty())
                --at;
            if (at > 0 && lines[at - 1].end.empty()) lines[at - 1].end = eol;
            Line l;
            l.text = std::string(keyName) + "=" + string;
            l.end = eol;
            lines.insert(lines.begin() + (long)at, l);
        }
    } else {
        if (!lines.empty()) {
            if (lines.back().end.empty()) lines.back().end = eol;
            if (!Trim(lines.back().text).empty()) lines.push_back(Line{"", eol});
        }
        lines.push_back(Line{"[" + std::string(appName) + "]", eol});
        lines.push_back(Line{std::string(keyName) + "=" + string, eol});
    }
    return true;
}

std::string JoinLines(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines)
        text += l.text + l.end;
    return text;
}

}  // namespace

Win32ProfileBatch::Win32ProfileBatch(const char* fileName) : state_(new State) {
    state_->outer = t_batches;
    t_batches = state_;
    if (!fileName || !*fileName) return;
    Win32Path p = Win32ResolvePath(fileName);
    if (!p.valid || !p.parentExists) return;
    state_->target = ProfileTarget(p);
    // A file already batched further out keeps its one set of pending lines.
    if (BatchOf(state_->target)) return;
    state_->active = !p.exists || LoadLines(state_->target, &state_->lines);
}

Win32ProfileBatch::~Win32ProfileBatch() {
    Commit();
    // Batches close in the reverse order of opening; unlink this one wherever it is.
    for (State** b = &t_batches; *b; b = &(*b)->outer)
        if (*b == state_) {
            *b = state_->outer;
            break;
        }
    delete state_;
}

BOOL Win32ProfileBatch::Commit() {
    if (!state_->active || !state_->dirty) return TRUE;
    state_->dirty = false;
    ForgetProfile(state_->target);
    if (!ReplaceFile(state_->target, JoinLines(state_->lines))) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void Win32TestFailProfileWriteBeforeRename(bool fail) { g_failBeforeRename = fail; }

namespace {

// The value of `key` in `section` of the lines.
template <class Lines>
bool LookUp(const Lines& lines, const char* section, const char* key, std::string* value) {
    size_t b, e;
    if (!FindSection(lines, section, &b, &e)) return false;
    size_t k = FindKey(lines, b + 1, e, key);
    if (k == e) return false;
    std::string name;
    Classify(LineText(lines[k]), &name, value);
    return true;
}

// GetPrivateProfileStringA's answer from the lines of the file; false when it is the
// default's.
template <class Lines>
bool ProfileAnswer(const Lines& lines, LPCSTR appName, LPCSTR keyName, LPSTR returnedString, DWORD size,
                   DWORD* copied) {
    std::string name, value;
    if (!appName) {
        // Section names.
        std::vector<std::string> names;
        for (const auto& l : lines)
            if (Classify(LineText(l), &name, nullptr) == LINE_SECTION) names.push_back(name);
        *copied = CopyList(names, returnedString, size);
        return true;
    }
    size_t b = 0, e = 0;
    bool haveSection = FindSection(lines, appName, &b, &e);
    if (!keyName) {
        // Key names of the section.
        std::vector<std::string> names;
        if (haveSection)
            for (size_t i = b + 1; i < e; ++i)
                if (Classify(LineText(lines[i]), &name, nullptr) == LINE_KEY) names.push_back(name);
        *copied = CopyList(names, returnedString, size);
        return true;
    }
    if (!haveSection) return false;
    size_t k = FindKey(lines, b + 1, e, keyName);
    if (k == e) return false;
    Classify(LineText(lines[k]), &name, &value);
    *copied = CopyOut(value, returnedString, size);
    return true;
}

}  // namespace

namespace {

// ---- The parsed-file cache ------------------------------------------------------------

// The ASCII lower case of a name: sections and keys match without regard to case.
std::string LowerName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One file's sections and keys, in file order, with indexes by lower-case name. Only the
// first section of a name and the first key of a name within it are ever answered.
struct ParsedProfile {
    struct Key {
        std::string name, value;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
        std::unordered_map<std::string, size_t> firstKey;
    };
    std::string text;
    std::vector<Section> sections;
    std::unordered_map<std::string, size_t> firstSection;
    // What the file looked like when it was read, and when that was.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime = {}, ctime = {};
    int64_t readAtNs = 0;
};

// A file changed this close to its read may change again with the same time stamp.
constexpr int64_t kRacyWindowNs = int64_t(2) * 1000000000;
constexpr size_t kCachedFiles = 16;

std::mutex g_cacheMutex;
std::vector<std::shared_ptr<ParsedProfile>> g_cache;  // most recently used first
std::atomic<uint64_t> g_parseCount{0};

int64_t RealNowNs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t Ns(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SameStamp(const ParsedProfile& p, const struct stat& st) {
    return p.dev == st.st_dev && p.ino == st.st_ino && p.size == st.st_size && Ns(p.mtime) == Ns(st.st_mtim) &&
           Ns(p.ctime) == Ns(st.st_ctim);
}

std::shared_ptr<ParsedProfile> Parse(std::string text) {
    auto parsed = std::make_shared<ParsedProfile>();
    parsed->text = std::move(text);
    ++g_parseCount;
    ParsedProfile::Section* current = nullptr;
    std::string name, value;
    ForEachLine(parsed->text, [&](std::string_view line, std::string_view) {
        switch (Classify(line, &name, &value)) {
        case LINE_SECTION: {
            parsed->sections.push_back(ParsedProfile::Section{name, {}, {}});
            current = &parsed->sections.back();
            parsed->firstSection.emplace(LowerName(name), parsed->sections.size() - 1);
            break;
        }
        case LINE_KEY:
            if (!current) break;
            // A key without a name is listed but never found.
            if (!name.empty()) current->firstKey.emplace(LowerName(name), current->keys.size());
            current->keys.push_back(ParsedProfile::Key{name, value});
            break;
        default: break;
        }
    });
    return parsed;
}

// The parsed lines of a file; null when it is missing or cannot be read.
std::shared_ptr<const ParsedProfile> CachedProfile(const std::string& host) {
    const int64_t now = RealNowNs();
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    std::shared_ptr<ParsedProfile> found;
    size_t at = 0;
    for (; at < g_cache.size(); ++at)
        if (g_cache[at]->dev == st.st_dev && g_cache[at]->ino == st.st_ino) {
            found = g_cache[at];
            break;
        }
    if (found && SameStamp(*found, st) && Ns(st.st_mtim) + kRacyWindowNs < found->readAtNs) {
        std::rotate(g_cache.begin(), g_cache.begin() + (long)at, g_cache.begin() + (long)at + 1);
        return found;
    }
    std::string text;
    if (!Win32ReadTextFile(host, kWin32MaxProfileFileBytes, &text)) return nullptr;
    if (found && SameStamp(*found, st) && found->text == text) {
        // Recently changed, but what was parsed is still what the file holds.
        found->readAtNs = now;
        return found;
    }
    if (found) g_cache.erase(g_cache.begin() + (long)at);
    std::shared_ptr<ParsedProfile> parsed = Parse(std::move(text));
    parsed->dev = st.st_dev;
    parsed->ino = st.st_ino;
    parsed->size = st.st_size;
    parsed->mtime = st.st_mtim;
    parsed->ctime = st.st_ctim;
    parsed->readAtNs = now;
    g_cache.insert(g_cache.begin(), parsed);
    if (g_cache.size() > kCachedFiles) g_cache.pop_back();
    return parsed;
}

// Forgets what was parsed of a file that this layer has just replaced.
void ForgetProfile(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (size_t i = 0; i < g_cache.size(); ++i)
        if (g_cache[i]->dev == st.st_dev && g_cache[i]->ino == st.st_ino) {
            g_cache.erase(g_cache.begin() + (long)i);
            break;
        }
}

// GetPrivateProfileStringA's answer from a parsed file (null: no lines); false when it is
// the default's.
bool ParsedAnswer(const ParsedProfile* parsed, LPCSTR appName, LPCSTR keyName, LPSTR returnedString, DWORD size,
                  DWORD* copied) {
    std::vector<std::string> names;
    if (!appName) {
        if (parsed)
            for (const ParsedProfile::Section& s : parsed->sections)
                names.push_back(s.name);
        *copied = CopyList(names, returnedString, size);
        return true;
    }
    const ParsedProfile::Section* section = nullptr;
    if (parsed) {
        auto s = parsed->firstSection.find(LowerName(appName));
        if (s != parsed->firstSection.end()) section = &parsed->sections[s->second];
    }
    if (!keyName) {
        if (section)
            for (const ParsedProfile::Key& k : section->keys)
                names.push_back(k.name);
        *copied = CopyList(names, returnedString, size);
        return true;
    }
    if (!section) return false;
    auto k = section->firstKey.find(LowerName(keyName));
    if (k == section->firstKey.end()) return false;
    *copied = CopyOut(section->keys[k->second].value, returnedString, size);
    return true;
}

}  // namespace

uint64_t Win32TestProfileParseCount() { return g_parseCount.load(); }

bool Win32ProfileLookup(const std::string& hostPath, const char* section, const char* key, std::string* value) {
    if (!section || !key) return false;
    if (const Win32ProfileBatch::State* batch = BatchOf(hostPath)) return LookUp(batch->lines, section, key, value);
    std::shared_ptr<const ParsedProfile> parsed = CachedProfile(hostPath);
    if (!parsed) return false;
    auto s = parsed->firstSection.find(LowerName(section));
    if (s == parsed->firstSection.end()) return false;
    const ParsedProfile::Section& found = parsed->sections[s->second];
    auto k = found.firstKey.find(LowerName(key));
    if (k == found.firstKey.end()) return false;
    *value = found.keys[k->second].value;
    return true;
}

DWORD GetPrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR defaultValue, LPSTR returnedString, DWORD size,
                               LPCSTR fileName) {
    // A file that is missing or cannot be read has no lines.
    std::shared_ptr<const ParsedProfile> parsed;
    const Win32ProfileBatch::State* batch = nullptr;
    if (fileName && *fileName) {
        Win32Path p = Win32ResolvePath(fileName);
        batch = p.valid && p.parentExists && t_batches ? BatchOf(ProfileTarget(p)) : nullptr;
        if (!batch && p.valid && p.exists) parsed = CachedProfile(p.host);
    }
    DWORD copied = 0;
    if (batch ? ProfileAnswer(batch->lines, appName, keyName, returnedString, size, &copied)
              : ParsedAnswer(parsed.get(), appName, keyName, returnedString, size, &copied))
        return copied;
    // The default without its trailing blanks.
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && IsBlank(def.back()))
        def.pop_back();
    return CopyOut(def, returnedString, size);
}

UINT GetPrivateProfileIntA(LPCSTR appName, LPCSTR keyName, INT defaultValue, LPCSTR fileName) {
    if (!appName || !keyName) return (UINT)defaultValue;
    char buf[64];
    if (GetPrivateProfileStringA(appName, keyName, "", buf, sizeof buf, fileName) == 0) return (UINT)defaultValue;
    const char* p = buf;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // A number past the 32-bit range is no value: the default stands.
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10u + (uint64_t)(*p++ - '0');
        if (v > UINT32_MAX) return (UINT)defaultValue;
    }
    if (negative && v > uint64_t(INT32_MAX) + 1) return (UINT)defaultValue;
    return negative ? (UINT)(0u - (uint32_t)v) : (UINT)v;
}

BOOL WritePrivateProfileStringA(LPCSTR appName, LPCSTR keyName, LPCSTR string, LPCSTR fileName) {
    if (!fileName || !*fileName || !appName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Win32Path p = Win32ResolvePath(fileName);
    if (!p.valid || !p.parentExists) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The file itself is replaced, so a settings file that is a link to another file
    // is followed, and a read-only file is refused as Windows refuses it.
    std::string target = ProfileTarget(p);
    if (p.exists) {
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (Win32ProfileBatch::State* batch = BatchOf(target)) {
        if (ApplyWrite(&batch->lines, appName, keyName, string)) batch->dirty = true;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    std::vector<Line> lines;
    if (p.exists && !LoadLines(target, &lines)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!ApplyWrite(&lines, appName, keyName, string)) return TRUE;
    std::string text = JoinLines(lines);
    ForgetProfile(target);
    if (!ReplaceFile(target, text)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

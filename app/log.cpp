#include "app/log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "platform/win32/win32.h"

char g_LogPath[260];
int g_LoggingEnabled = 1;
int g_ErrorCount = 0;

namespace {

constexpr const char* kProgramName = "Brackwell";
constexpr int kLineSize = 2048;

SYSTEMTIME s_startTime;
LogListener s_listener = nullptr;

// Appends the text and a line feed; the file is opened and closed for every line so
// it is complete whatever happens later. Returns 1 when the line was written.
int AppendLine(const char* text) {
    if (s_listener) s_listener(text);
    FILE* file = win32_fopen(g_LogPath, "a+");
    if (!file) {
        return 0;
    }
    std::fputs(text, file);
    std::fputc('\n', file);
    std::fclose(file);
    return 1;
}

// Days since 1970-01-01 of a civil date, so that durations span midnight and month ends.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int64_t SecondsOf(const SYSTEMTIME& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

}  // namespace

void InitLogAndIni() {
    char folder[260];
    const DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
    // Without a working folder, or with one too long for the path, the log cannot be
    // placed: logging stays off as for a log that cannot be created.
    if (length == 0 || length >= sizeof(folder) ||
        std::snprintf(g_LogPath, sizeof(g_LogPath), "%s%s", folder, "\\Brackwell.log") >=
            static_cast<int>(sizeof(g_LogPath))) {
        g_LogPath[0] = '\0';
        g_LoggingEnabled = 0;
        return;
    }

    FILE* file = win32_fopen(g_LogPath, "w+");
    if (!file) {
        g_LoggingEnabled = 0;
        // The game goes on; standard error is the only place left to say so.
        std::fprintf(stderr, "%s: the log %s could not be created; nothing is logged in this run\n", kProgramName,
                     g_LogPath);
        return;
    }
    std::fclose(file);
    g_LoggingEnabled = 1;

    if (!CheckSettingsIni()) {
        Log("ERROR::Could not Initialize INI File");
        // Before the window exists the log is not where a player looks: say it on standard
        // error, and in a message box when there is a display.
        char text[400];
        std::snprintf(text, sizeof(text),
                      "Could not Initialize INI File: the settings file %s can be neither read nor created.",
                      g_IniPath[0] ? g_IniPath : "\\Brackwell.ini");
        MessageBoxA(nullptr, text, kProgramName, MB_OK | MB_ICONHAND);
        std::exit(-1);
    }
    LogStartLine();
}

int LogStartLine() {
    if (!g_LoggingEnabled) {
        return 0;
    }
    GetLocalTime(&s_startTime);
    Log("Started %s at %d:%d %d/%d/%d \n", kProgramName, s_startTime.wHour, s_startTime.wMinute, s_startTime.wMonth,
        s_startTime.wDay, s_startTime.wYear);
    return 0;
}

int Log(const char* format, ...) {
    if (!g_LoggingEnabled) {
        return 0;
    }
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    AppendLine(line);
    return 0;
}

void LogError(const char* format, ...) {
    if (!g_LoggingEnabled) {
        return;
    }
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (AppendLine(line)) {
        ++g_ErrorCount;
    }
}

void LogSetListener(LogListener listener) { s_listener = listener; }

void LogVector(const char* name, const float* v) {
    if (!g_LoggingEnabled) {
        return;
    }
    Log("%s X%.2f Y%.2f Z%.2f", name, v[0], v[1], v[2]);
}

void LogClose() {
    if (!g_LoggingEnabled) {
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    Log("Exiting %s at %d:%d %d/%d/%d with %i errors.\n", kProgramName, now.wHour, now.wMinute, now.wMonth, now.wDay,
        now.wYear, g_ErrorCount);

    int64_t elapsed = SecondsOf(now) - SecondsOf(s_startTime);
    if (elapsed < 0) {
        elapsed = 0;  // the wall clock was set back during the run
    }
    Log("Duration was %d hours %d minutes %d seconds\n", static_cast<int>(elapsed / 3600),
        static_cast<int>(elapsed / 60 % 60), static_cast<int>(elapsed % 60));
}

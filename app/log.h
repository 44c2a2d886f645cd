// The plain-text log "\Brackwell.log" in the working folder. Every line is a complete
// open-append-close, so the file is whole after each line even if the program dies.
#pragma once

#define BW_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

// Working folder + "\Brackwell.log".
extern char g_LogPath[260];
// 1 while the log can be written; 0 for the rest of the run once it could not be created.
extern int g_LoggingEnabled;
// Number of LogError lines written in this run, reported by the exit line.
extern int g_ErrorCount;

// Start-up: builds the log path, truncates the log, checks or creates the settings file
// and writes the start line. Ends the process with -1 when the settings file can be
// neither opened nor created.
void InitLogAndIni();

// Writes the start line and keeps the start time for the exit lines. Returns 0.
int LogStartLine();

// Appends one formatted line (at most 2047 characters). Returns 0.
int Log(const char* format, ...) BW_PRINTF_FORMAT(1, 2);

// Appends one formatted line and counts it as an error. Callers put their own
// "ERROR::" prefix in the message.
void LogError(const char* format, ...) BW_PRINTF_FORMAT(1, 2);

// Appends "<name> X<x> Y<y> Z<z>" with two decimals.
void LogVector(const char* name, const float* v);

// Receives the text of every line written, as formatted (a text that holds line ends
// is several log lines); scripted runs wait on it. Null removes the listener.
using LogListener = void (*)(const char* text);
void LogSetListener(LogListener listener);

// Writes the exit line with the error count and the duration of the run.
void LogClose();

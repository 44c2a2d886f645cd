// Whole-file saves that never leave a short or half-written file: the bytes go to a new
// temporary file beside the target, created exclusively (never through a link and never
// over another file), are flushed, and the temporary is then renamed over the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Saves size bytes as the file at path (a Windows path). Returns 1 when the whole file is in
// place; otherwise logs an error naming the file, removes the temporary file, leaves what
// was at path as it was and returns 0.
int SaveFileAtomically(const char* path, const uint8_t* data, size_t size);

// Removes the temporary files that interrupted saves of path left beside it: only the
// names SaveFileAtomically makes ("<name>.<six letters or digits>.tmp" in its folder).
void RemoveStaleSaveTemporaries(const char* path);

// Test hook: the next temporary names take these six letters or digits, in order, before
// random ones again; an empty list returns to random names at once.
void SaveFileTestQueueLetters(const std::vector<std::string>& letters);

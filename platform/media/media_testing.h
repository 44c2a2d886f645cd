// Test hooks of the media reader.
#pragma once

#include <cstddef>

// Lowers the most memory a sound decoded whole may take (kMediaMaxSoundBytes), so tests
// need no huge files; 0 restores it.
void MediaTestSetMaxSoundBytes(size_t bytes);

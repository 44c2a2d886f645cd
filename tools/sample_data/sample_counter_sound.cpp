/*
 * Copies one sound file into a subfolder, which it has to create first because copy_file fails
 * when the target's folder is missing.
 */
#include "tools/sample_data/sample_counter_sound.h"

#include <filesystem>
#include <system_error>

bool WriteCounterSound(const std::string& soundsFolder) {
    namespace fs = std::filesystem;
    const fs::path folder(soundsFolder);
    std::error_code ec;
    fs::create_directories(folder / "Menu", ec);
    if (ec) return false;
    fs::copy_file(folder / "wtshot.wav", folder / "Menu" / "counter.wav", fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// The menu's counter sound, which the hidden key sequence plays.
#pragma once

#include <string>

// Writes "<soundsFolder>/Menu/counter.wav" as a copy of the short "wtshot.wav" knock that the
// media set wrote before; false when that is missing or the copy fails.
bool WriteCounterSound(const std::string& soundsFolder);

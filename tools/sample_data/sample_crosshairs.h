// The sample tree's cross-hairs for every row of the weapon table and every target icon
// the particle set-up reads.
#pragma once

#include <string>

// Writes "<texturesFolder>/Interface/Target<n>.png" and "TargetLocked<n>.png" for the 32
// weapon rows and the 40 target icons where the other sample sets left them out (a ring,
// as theirs); false on failure.
bool WriteCrosshairSampleArt(const std::string& texturesFolder);

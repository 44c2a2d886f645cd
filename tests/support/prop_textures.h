// Pictures of the props and the tyre marks as test and sample data: the door screens
// ("Locked", "Open"), the lift's floor numbers 0 to 6 plain and lit with its "Open" and
// "Locked" screens, and the skid-mark strip. Each is a small flat design whose colour tells
// which picture a drawn pixel came from.
#pragma once

#include <string>

// The side of each screen picture, in pixels.
constexpr int PROP_SCREEN_SIZE = 16;

// Writes "<texturesFolder>/Door/" Locked and Open and "<texturesFolder>/Elevator/"
// Floor0..Floor6, Floor0On..Floor6On, Open and Locked (host folder, PNG).
bool WritePropScreenTextures(const std::string& texturesFolder);
// Writes "<texturesFolder>/particles/skidmark.png": a dark strip that fades to clear at
// both edges across its width.
bool WriteSkidmarkTexture(const std::string& texturesFolder);
// Both of the above.
bool WritePropSampleTextures(const std::string& texturesFolder);

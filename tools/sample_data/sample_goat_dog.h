// The sample tree's goat and farm dog: the goat's files in the rescued goat's model folder,
// the dog's model folder, their voices and sounds, the first level's dog path and the goat's
// pen placement on the laboratory level.
#pragma once

#include <string>

// The first level's farm dog walks a closed loop of this many points around this centre,
// south of the starts, beyond the zombies' and the mutants' reach.
constexpr float SAMPLE_DOG_X = 20.0f;
constexpr float SAMPLE_DOG_Z = -48.0f;
constexpr float SAMPLE_DOG_RADIUS = 4.0f;
constexpr int SAMPLE_DOG_POINTS = 8;
// The goat's pen on the laboratory level.
constexpr float SAMPLE_GOAT_PEN_X = 4.0f;
constexpr float SAMPLE_GOAT_PEN_Y = 1.0f;
constexpr float SAMPLE_GOAT_PEN_Z = 6.0f;

// Writes "velmira" (base.dff, walk.anm, Idle0.anm, Attack.anm, Death.anm, Ragdoll.rws) and
// "Dog" below modelsFolder, the voice set "dog", "cowbell.wav" and "trotloop.wav" below
// soundsFolder, "Objects\Dogs\farmdog.spl" below level1Folder and "Objects\Goat\pen.dff"
// below level6Folder. False when a file was not written.
bool WriteGoatDogSampleData(const std::string& modelsFolder, const std::string& soundsFolder,
                            const std::string& level1Folder, const std::string& level6Folder);

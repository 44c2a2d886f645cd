// The sample tree's particle definitions beyond the game's own: the ones that the level's
// models and the vehicles name on their atomics.
#pragma once

#include <string>
#include <vector>

// The name of the definition that follows the frame of the atomic naming it ("Attached" 1):
// the steam over the sheriff's jeep's bonnet.
inline constexpr const char* SAMPLE_STEAM_PARTICLE_NAME = "steam";

// Appends the sections from "Particle<first>" on, and the section whose spawn number ends
// the file, to the lines of Particles.dat.
void AppendSampleEmitterParticles(std::vector<std::string>* lines, int first);

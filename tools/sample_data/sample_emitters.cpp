/*
 * Builds the closing part of a particle definition file as text lines, one visible effect and then
 * an end section, added behind the lines that the caller's list already holds.
 */
#include "tools/sample_data/sample_emitters.h"

void AppendSampleEmitterParticles(std::vector<std::string>* lines, int first) {
    // Pale steam bound to its atomic's frame: puffs that drift up with the jeep and widen.
    const std::string steam = "[Particle" + std::to_string(first) + "]";
    // The heading is a std::string, so each literal is wrapped as well: a loop over a braced list
    // needs one element type.
    for (const std::string& line : {steam,
                                    std::string("SpawnNumber=1"),
                                    std::string("Name=") + SAMPLE_STEAM_PARTICLE_NAME,
                                    std::string("Attached=1"),
                                    std::string("StartRed=235"),
                                    std::string("StartGreen=235"),
                                    std::string("StartBlue=240"),
                                    std::string("StartAlpha=150"),
                                    std::string("EndRed=200"),
                                    std::string("EndGreen=200"),
                                    std::string("EndBlue=210"),
                                    std::string("EndAlpha=0"),
                                    std::string("Rotating=1"),
                                    std::string("UVIndex=0"),
                                    std::string("Force=0.4"),
                                    std::string("gravity.y=-0.6"),
                                    std::string("MinSize=0.08"),
                                    std::string("MaxSize=0.16"),
                                    std::string("growth=1.5"),
                                    std::string("LifeMin=0.6"),
                                    std::string("LifeMax=1.0"),
                                    std::string("")})
        lines->push_back(line);
    // Section numbers run on from the caller's: with first = 5 the steam is Particle5 and the end
    // section Particle6. A further definition has to go before this one and move its number up by
    // one.
    lines->push_back("[Particle" + std::to_string(first + 1) + "]");
    lines->push_back("SpawnNumber=255");
}

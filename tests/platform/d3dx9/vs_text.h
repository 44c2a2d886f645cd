// Test helper: writes vertex-shader text in the forms the engine's shader
// generator writes, from a small description, with the same register layout.
#pragma once

#include <string>

struct VsTextDesc {
    int directional = 0;
    int point = 0;
    int spot = 0;
    int uvSets = 0;
    bool morph = false;
    int weights = 0;  // 0 = no skinning, 1 to 4
    bool prelit = false;
    bool normals = false;
    bool normalize = false;
    bool materialColor = false;
    int fog = 0;     // 0 none, 1 linear, 2 exponential, 3 exponential squared
    int effect = 0;  // 0 to 11
};

// Registers the text uses, as the generator allocates them (0xFF = none).
struct VsTextRegisters {
    int pointBase = -1;
    int spotBase = -1;
    int material = 0xFF;
    int fog = 0xFF;
    int effect = 0xFF;
    int morph = 0xFF;
    int bones = 0xFF;
};

// level: 10 (vs_1_1), 20 (vs_2_0) or 25 (vs_2_x). perPixelFog: the device fogs
// from depth, so the shader writes the depth to oFog.
std::string VsTextGenerate(const VsTextDesc& desc, int level, bool perPixelFog, VsTextRegisters* regs);

/*
 * Compares generated vertex shader text with expected instruction lines, then passes the text for
 * a large set of descriptors to the D3DX assembler. A descriptor packs light counts, UV sets,
 * vertex features, fog mode and effect into 32 bits; the generator turns it into text and a record
 * of the constant registers that per-object values go to. Both depend on the global
 * RwD3D9VSGenerator, so the tests first set that state up from made-up device caps and hold the
 * previous state for their scope. No device is created.
 */
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9.h"
#include "tests/support/scoped.h"

namespace {

// Descriptor from its four bytes.
constexpr RwD3D9VSDesc Desc(RwUInt32 b0, RwUInt32 b1, RwUInt32 b2, RwUInt32 b3) {
    // Byte 0 holds the directional lights in its low nibble and the point lights in its high one;
    // byte 1 holds the spot lights and the UV sets the same way. Byte 2 carries the vertex
    // features, with the weight count in bits 1 to 3. Byte 3 has the fog mode in its low two bits
    // and the effect above them, so 11 << 2 is effect 11 without fog.
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

// Builds just the caps that the generator setup is tested with. Levels 2.0 and 2.x report the same
// shader version and differ only in the flow control depth; fog per pixel is announced by the WFOG
// raster cap.
D3DCAPS9 Caps(RwInt32 level, bool pixelFog, DWORD constants = 256) {
    D3DCAPS9 caps = {};
    caps.VertexShaderVersion = level == rwD3D9VSLEVEL11 ? D3DVS_VERSION(1, 1) : D3DVS_VERSION(2, 0);
    caps.VS20Caps.DynamicFlowControlDepth = level == rwD3D9VSLEVEL2X ? 24 : 0;
    caps.MaxVertexShaderConst = constants;
    caps.RasterCaps = pixelFog ? D3DPRASTERCAPS_WFOG : 0;
    return caps;
}

// Sets the generator up as on a device of the given level for one scope.
struct ScopedGenerator {
    // `saved` is initialised before the body runs, so it captures the state from before
    // RwD3D9VSSetUpFromCaps overwrites it.
    explicit ScopedGenerator(RwInt32 level, bool pixelFog = false, DWORD constants = 256) : saved(RwD3D9VSGenerator) {
        D3DCAPS9 caps = Caps(level, pixelFog, constants);
        RwD3D9VSSetUpFromCaps(&caps);
    }
    ScopedValue<RwD3D9VSGeneratorState> saved;
};

// One generated shader, both as lines for matching and as whole text for failure messages.
struct Generated {
    std::vector<std::string> lines;
    RwD3D9VSConstantRecord record;
    std::string text;
};

// Generates a shader under whatever generator state is current, so a ScopedGenerator must be
// alive. A refused descriptor returns length 0 and therefore gives no lines.
Generated Generate(RwD3D9VSDesc desc) {
    Generated g;
    // The buffer is static to keep 16 KB off the stack; the text is copied out before the next
    // call reuses it.
    static char text[16384];
    size_t n = RwD3D9VSGenerateText(desc, &g.record, text, sizeof(text));
    g.text.assign(text, n);
    std::istringstream in(g.text);
    for (std::string line; std::getline(in, line);)
        g.lines.push_back(line);
    return g;
}

// Matches a whole line exactly, including its spacing and register names.
bool Has(const Generated& g, const std::string& line) {
    return std::find(g.lines.begin(), g.lines.end(), line) != g.lines.end();
}

// Counts the lines that begin with `prefix`. A line shorter than the prefix compares unequal, so
// it is not counted.
size_t CountPrefix(const Generated& g, const std::string& prefix) {
    return std::count_if(g.lines.begin(), g.lines.end(),
                         [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
}

// Puts the record into one fixed order, material colour, fog, effect, morph, bones, so that it can
// be compared and printed as a whole. 0xFF stands for no register.
std::vector<RwUInt8> RecordBytes(const RwD3D9VSConstantRecord& r) {
    return {r.materialColor, r.fog, r.effect, r.morph, r.bones};
}

}  // namespace

// Fixes the full instruction order. The constants are c0 to c3 for the transform, c4 for the base
// colour, c5 and c6 for the directional light, c7 shared by the two point lights, and two
// registers for each of those: 4 + 1 + 2 + 1 + 4 = 12. The last light writes oD0 itself, which
// saves a final move.
TEST(VSGenerator, OneDirectionalTwoPointsWritesTheWholeShader) {
    ScopedGenerator gen(rwD3D9VSLEVEL20);
    const RwD3D9VSDesc desc = Desc(0x21, 0x10, 0x20, 0x00);
    Generated g = Generate(desc);
    const std::vector<std::string> expected = {
        "vs_2_0",
        "dcl_position0 v0",
        "dcl_normal0 v3",
        "dcl_texcoord0 v5",
        "m4x4 oPos.xyzw, v0, c[0]",
        "mov r11, c[4]",
        "dp3 r6.x, c[5], v3",
        "max r6.x, c[5].w, -r6.x",
        "mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz",
        "add r7.xyz, -c[8].xyz, v0.xyz",
        "dp3 r1.x, r7, r7",
        "rsq r1.x, r1.x",
        "dp3 r6.x, v3, r7",
        "add r7.xyz, -c[10].xyz, v0.xyz",
        "dp3 r1.y, r7, r7",
        "rsq r1.y, r1.y",
        "dp3 r6.y, v3, r7",
        "max r8.xy, c[7].xy, r1.xy",
        "max r6.xy, c[8].wwww, -r6.xy",
        "add r8.xy, -c[7].xy, r8.xy",
        "mul r6.xy, r6.xy, r8.xy",
        "mad r11.xyz, c[9].xyz, r6.xxx, r11.xyz",
        "mad oD0, c[11], r6.y, r11",
        "mov oT0.xy, v5",
    };
    EXPECT_EQ(g.lines, expected);
    EXPECT_EQ(RwD3D9VSDescGetNumConstants(desc), 12u);
    EXPECT_EQ(RecordBytes(g.record), std::vector<RwUInt8>(5, 0xFF)) << "no per-object registers";
}

// Bit 0x80 of the third byte adds a material colour in c12, directly after the twelve registers of
// the same shader without it. The lit sum must now be complete before the multiply, so the last
// light can no longer write oD0 directly.
TEST(VSGenerator, MaterialColourTakesTheRegisterAfterTheLights) {
    ScopedGenerator gen(rwD3D9VSLEVEL20);
    const RwD3D9VSDesc desc = Desc(0x21, 0x10, 0xA0, 0x00);
    Generated g = Generate(desc);
    EXPECT_EQ(g.record.materialColor, 12);
    EXPECT_EQ(RwD3D9VSDescGetNumConstants(desc), 13u);
    // The indices below count back from the end in unsigned arithmetic, so fewer than three lines
    // would wrap around.
    ASSERT_GE(g.lines.size(), 3u);
    EXPECT_EQ(g.lines[g.lines.size() - 3], "mad r11.xyz, c[11].xyz, r6.yyy, r11.xyz") << "last light adds into r11";
    EXPECT_EQ(g.lines[g.lines.size() - 2], "mul oD0, r11, c[12]");
    EXPECT_EQ(CountPrefix(g, "mad oD0"), 0u);
}

// Per-object registers and the lines that use them, over the features that
// place them.
TEST(VSGenerator, RegisterPlacementAndTheLinesThatUseIt) {
    struct Case {
        const char* name;
        RwInt32 level;
        bool pixelFog;
        RwD3D9VSDesc desc;
        std::vector<RwUInt8> record;  // material colour, fog, effect, morph, bones
        // What RwD3D9VSDescGetNumConstants answers. It includes the effect's registers but not the
        // bone matrices, which start after the other constants and take three registers per bone.
        RwUInt32 constants;
        std::vector<std::string> lines;   // present
        std::vector<std::string> absent;  // prefixes of lines that must not appear
    };
    // In the first row seven registers are taken by transform, base colour and light, so the bones
    // start at c7. The sphere map's two rows go to the top of the 256 constants, at 254 and 255,
    // out of the way of the bone matrices, and the count is 7 + 2 = 9. With fog per pixel the
    // record names no fog register, yet the count stays at 6. Effect 11 uses c7 to c12: two bump
    // rows, the eye and three world rows.
    const Case cases[] = {
        {"two weights, sphere map, effect at the top",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x01, 0x10, 0x24, 0x08),
         {0xFF, 0xFF, 254, 0xFF, 7},
         9,
         {"dcl_blendweight0 v1", "dcl_blendindices0 v2", "mova a0.xy, v2", "mul r8, v1.x, c[a0.x + 7]",
          "mul r10, v1.x, c[a0.x + 9]", "mad r9, v1.y, c[a0.y + 8], r9", "m4x4 oPos.xyzw, r3, c[0]", "mov r5.w, v3.w",
          "dp3 r6.x, c[5], r5", "mov oT0.xy, v5", "dp4 oT1.x, r5, c[254]", "dp4 oT1.y, r5, c[255]"},
         {}},
        {"one weight on vs_1_1",
         rwD3D9VSLEVEL11,
         false,
         Desc(0x00, 0x00, 0x02, 0x00),
         {0xFF, 0xFF, 0xFF, 0xFF, 5},
         5,
         {"dcl_blendindices0 v2", "mov a0.x, v2.x", "m4x3 r3.xyz, v0, c[a0.x + 5]", "mov r3.w, v0.w"},
         {"dcl_blendweight0", "mova"}},
        {"one weight on vs_2_0",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x00, 0x00, 0x02, 0x00),
         {0xFF, 0xFF, 0xFF, 0xFF, 5},
         5,
         {"mova a0.x, v2.x", "m4x3 r3.xyz, v0, c[a0.x + 5]"},
         {"dcl_blendweight0", "mov a0"}},
        {"three weights without normals on vs_1_1",
         rwD3D9VSLEVEL11,
         false,
         Desc(0x00, 0x00, 0x06, 0x00),
         {0xFF, 0xFF, 0xFF, 0xFF, 5},
         5,
         {"mov a0.x, v2.z", "m4x3 r5.xyz, v0, c[a0.x + 5]", "mul r3.xyz, v1.x, r5.xyz",
          "mad r3.xyz, v1.z, r5.xyz, r3.xyz"},
         {"mova", "mul r8"}},
        {"exponential fog fogged per pixel",
         rwD3D9VSLEVEL20,
         true,
         Desc(0x00, 0x00, 0x00, 0x02),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         6,
         {"dp4 oFog, v0, c[3]"},
         {"dp4 r0.w", "expp", "rcp oFog"}},
        {"linear fog",
         rwD3D9VSLEVEL2X,
         false,
         Desc(0x00, 0x00, 0x80, 0x01),
         {5, 6, 0xFF, 0xFF, 0xFF},
         7,
         {"vs_2_x", "dp4 r0.w, v0, c[3]", "mad oFog, r0.w, c[6].x, c[6].y", "mov r11, c[4]", "mul oD0, r11, c[5]"},
         {}},
        {"exponential fog on vs_2_0",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x00, 0x00, 0x00, 0x02),
         {0xFF, 5, 0xFF, 0xFF, 0xFF},
         6,
         {"mul r0.w, r0.w, c[5].x", "expp r0.w, r0.w", "rcp oFog, r0.w"},
         {"expp r0.z"}},
        // vs_1_1's expp writes 1 to w: the power of two is read from z.
        {"exponential squared fog on vs_1_1",
         rwD3D9VSLEVEL11,
         false,
         Desc(0x00, 0x00, 0x00, 0x03),
         {0xFF, 5, 0xFF, 0xFF, 0xFF},
         6,
         {"mul r0.w, r0.w, c[5].x", "mul r0.w, r0.w, r0.w", "expp r0.z, r0.w", "rcp oFog, r0.z"},
         {"expp r0.w", "rcp oFog, r0.w"}},
        {"morph with normals and one point light",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x10, 0x00, 0x21, 0x00),
         {0xFF, 0xFF, 0xFF, 8, 0xFF},
         9,
         {"dcl_position1 v14", "dcl_normal1 v15", "mul r3, v0, c[8].x", "mad r3, v14, c[8].y, r3", "mul r5, v3, c[8].x",
          "mad r5, v15, c[8].y, r5", "add r7.xyz, -c[6].xyz, r3.xyz", "dp3 r6.x, r5, r7", "mad oD0, c[7], r6.x, r11"},
         {}},
        {"one spot light, prelit, normalised",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x00, 0x01, 0x70, 0x00),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         10,
         {"dp3 r5.w, v3, v3", "rsq r5.w, r5.w", "mul r5.xyz, v3, r5.w", "add r11, v4, c[4]",
          "add r7.xyz, -c[6].xyz, v0.xyz", "mul r7.xyz, r7.xyz, r1.x", "dp3 r7.w, r7, c[7]",
          "mad r9.x, r7.w, c[8].x, c[8].y", "max r9.x, c[6].wwww, r9.x", "min r9.x, r9.x, c[8].wwww",
          "mul r6.x, r6.x, r9.x", "mad oD0, c[9], r6.x, r11"},
         {}},
        {"UV transform of set 1",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x00, 0x20, 0x00, 7 << 2),
         {0xFF, 0xFF, 5, 0xFF, 0xFF},
         7,
         {"dcl_texcoord1 v6", "dp4 oT0.x, v6, c[5]", "dp4 oT0.y, v6, c[6]"},
         {"dcl_texcoord0"}},
        {"bump and reflection map",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x01, 0x10, 0x20, 11 << 2),
         {0xFF, 0xFF, 7, 0xFF, 0xFF},
         13,
         {"dp3 r9.x, v3, c[7]", "add oT1.xy, r9.xy, v5.xy", "add r7.xyz, c[9].xyz, -v0.xyz", "mad r7, r7.w, v3, -r7",
          "dp3 oT2.x, r7, c[10]", "dp3 oT2.z, r7, c[12]"},
         {}},
        {"per-pixel bump from a directional light",
         rwD3D9VSLEVEL20,
         false,
         Desc(0x01, 0x20, 0x20, 8 << 2),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         7,
         {"dcl_tangent0 v13", "dcl_texcoord0 v5", "dcl_texcoord1 v6", "mov r4, v13", "mul r2, r4.zxyw, v3.yzxw",
          "dp3 r1.z, c[5], v3", "mad oT2.xyz, r1, c[5].w, c[5].w", "mov oT0.xy, v6", "mov oT1.xy, v5"},
         {"mov oD0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Level and fog support change both the text and the record, so the state is set up anew
        // for each row, before anything is generated.
        ScopedGenerator gen(c.level, c.pixelFog);
        Generated g = Generate(c.desc);
        EXPECT_EQ(RecordBytes(g.record), c.record);
        EXPECT_EQ(RwD3D9VSDescGetNumConstants(c.desc), c.constants);
        // Required lines must match in full, while forbidden ones are given as prefixes, so that
        // an instruction is ruled out whatever its operands are.
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(g, line)) << "missing: " << line << "\n" << g.text;
        for (const std::string& prefix : c.absent)
            EXPECT_EQ(CountPrefix(g, prefix), 0u) << prefix << "\n" << g.text;
    }
}

// Version 3.0 counts as level 2.x even with a flow control depth of 0, whereas version 2.0 needs a
// depth above 0 for it. Version 0 yields no level at all.
TEST(VSGenerator, LevelsFromTheDeviceCaps) {
    ScopedValue<RwD3D9VSGeneratorState> saved(RwD3D9VSGenerator);
    struct Case {
        DWORD version;
        INT flowDepth;
        RwInt32 level;
        bool dropsNormalisedTypes;
    };
    const Case cases[] = {
        {D3DVS_VERSION(3, 0), 0, rwD3D9VSLEVEL2X, false},   {D3DVS_VERSION(2, 0), 1, rwD3D9VSLEVEL2X, false},
        {D3DVS_VERSION(2, 0), 0, rwD3D9VSLEVEL20, false},   {D3DVS_VERSION(1, 1), 0, rwD3D9VSLEVEL11, true},
        {D3DVS_VERSION(0, 0), 0, rwD3D9VSLEVELNONE, false},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps = {};
        caps.VertexShaderVersion = c.version;
        caps.VS20Caps.DynamicFlowControlDepth = c.flowDepth;
        caps.MaxVertexShaderConst = 1024;
        // The setup also writes to the caps it is given. For vs_1_1 it clears bits 0x3E, the
        // normalised byte and short types, so 0x3FF becomes 0x3C1; on the other levels the value
        // stays as it was.
        caps.DeclTypes = 0x3FF;
        RwD3D9VSSetUpFromCaps(&caps);
        EXPECT_EQ(RwD3D9VSGenerator.level, c.level) << std::hex << c.version;
        EXPECT_EQ(caps.DeclTypes, c.dropsNormalisedTypes ? 0x3FFu & ~0x3Eu : 0x3FFu);
        if (c.level != rwD3D9VSLEVELNONE) {
            EXPECT_EQ(RwD3D9VSGenerator.usableConstants, 256u) << "capped at 256";
        }
    }
    // These checks rely on the last row having left the generator without a level. The descriptor
    // is an ordinary one, so only the level can be the reason for the refusal.
    RwD3D9VSConstantRecord record;
    char text[64];
    EXPECT_EQ(RwD3D9VSGenerateText(Desc(1, 0, 0x20, 0), &record, text, sizeof(text)), 0u) << "no shader level";
    EXPECT_EQ(RwD3D9VSGenerate(Desc(1, 0, 0x20, 0), &record), nullptr);
}

// Forty characters hold only the first declarations of this shader. The generator must then return
// 0 and leave an empty string, so a caller cannot mistake a cut-off shader for a whole one.
TEST(VSGenerator, TextThatDoesNotFitIsRefused) {
    ScopedGenerator gen(rwD3D9VSLEVEL20);
    RwD3D9VSConstantRecord record;
    char text[40];
    EXPECT_EQ(RwD3D9VSGenerateText(Desc(0x21, 0x10, 0x20, 0), &record, text, sizeof(text)), 0u);
    EXPECT_STREQ(text, "");
}

namespace {

// Effects 4 to 7 work on UV sets alone; the others, apart from 0, need a normal in the vertex.
bool EffectReadsNormals(RwUInt32 effect) { return effect == 1 || effect == 2 || effect == 3 || effect >= 8; }

// UV sets an effect reads from the vertex.
RwUInt32 EffectNeedsUVSets(RwUInt32 effect) {
    // Effects 4 and 7 read the second set, so two must be present. Effects 2 and 10 take their
    // coordinates from the normal and fall under the default together with 0.
    switch (effect) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 8:
    case 9:
    case 11: return 1;
    case 4:
    case 7: return 2;
    default: return 0;
    }
}

// Whether the game can form the descriptor: effects have the vertex data they
// read, at most four weights, and the constants (with one bone) fit the device.
bool Formable(RwD3D9VSDesc desc) {
    // Four bits can hold effects up to 15 and three bits weights up to 7, so values past 11 and 4
    // are rejected before the other checks look at them.
    const RwUInt32 effect = RwD3D9VSDescEffect(desc);
    if (effect > 11 || RwD3D9VSDescWeights(desc) > 4) return false;
    if (EffectReadsNormals(effect) && !RwD3D9VSDescNormals(desc)) return false;
    if (RwD3D9VSDescUVSets(desc) < EffectNeedsUVSets(effect)) return false;
    // A skinned shader needs room for at least one bone, a 4x3 matrix in three registers. The
    // count does not include it, so it is added before comparing with the constants of the current
    // device.
    RwUInt32 bones = RwD3D9VSDescWeights(desc) != 0 ? 3 : 0;
    return RwD3D9VSDescGetNumConstants(desc) + bones <= RwD3D9VSGenerator.usableConstants;
}

// Assembles desc; the assembler's error text when it refuses.
std::string AssemblyErrors(RwD3D9VSDesc desc) {
    static char text[16384];
    RwD3D9VSConstantRecord record;
    size_t n = RwD3D9VSGenerateText(desc, &record, text, sizeof(text));
    if (n == 0) return "no text";
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text, (UINT)n, nullptr, nullptr, D3DXSHADER_SKIPOPTIMIZATION, &code, &errors);
    std::string result;
    if (FAILED(hr)) {
        // The assembler can fail without an error buffer. Its message is copied into the string
        // here, before the buffer is released below.
        result = errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "failed";
        result += "\n";
        result += text;
    }
    // Either buffer may be set whether or not the call succeeded, so each is tested and released
    // separately.
    if (code != nullptr) code->Release();
    if (errors != nullptr) errors->Release();
    return result;
}

}  // namespace

// Every formable descriptor assembles on every level: all feature, fog and
// effect combinations with light counts and UV sets rotating through the group
// boundaries, then every light mix up to fifteen of each kind. The sanitizer build,
// where assembling is many times slower, takes every seventh of them; the normal build
// takes them all.
TEST(VSGenerator, EveryFormableDescriptorAssemblesOnEveryLevel) {
#ifdef BRACKWELL_SANITIZED
    constexpr int kStride = 7;
#else
    constexpr int kStride = 1;
#endif
    struct Device {
        RwInt32 level;
        bool pixelFog;
        DWORD constants;
    };
    // Every level runs with and without fog per pixel. The vs_1_1 rows have only 96 constants, so
    // Formable turns down descriptors there that it accepts with 256.
    const Device devices[] = {{rwD3D9VSLEVEL11, false, 96},  {rwD3D9VSLEVEL11, true, 96},
                              {rwD3D9VSLEVEL20, false, 256}, {rwD3D9VSLEVEL20, true, 256},
                              {rwD3D9VSLEVEL2X, false, 256}, {rwD3D9VSLEVEL2X, true, 256}};
    // Directional, point and spot counts. The mixes with 4 and 5 lie on either side of a full
    // group of four lights, where the generator has to begin another group.
    const RwUInt32 lightMixes[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1},
                                      {4, 0, 5}, {5, 4, 0}, {0, 5, 4}, {2, 3, 1}};
    const RwUInt32 kMixes = sizeof(lightMixes) / sizeof(lightMixes[0]);
    for (const Device& device : devices) {
        SCOPED_TRACE(device.level);
        // Formable reads usableConstants from the generator state, so this must be in place before
        // the first check.
        ScopedGenerator gen(device.level, device.pixelFog, device.constants);
        int failures = 0, assembled = 0, formable = 0;
        auto check = [&](RwD3D9VSDesc desc) {
            // The counter advances only for formable descriptors, because the first condition ends
            // the test early. A stride of 7 therefore takes the formable ones numbered 0, 7, 14
            // and so on.
            if (!Formable(desc) || formable++ % kStride != 0) return;
            ++assembled;
            std::string errors = AssemblyErrors(desc);
            // Only the first three failures on a device are printed in full; later ones still
            // count towards the total checked at the end.
            if (!errors.empty() && ++failures <= 3)
                ADD_FAILURE() << std::hex << "descriptor 0x" << desc << "\n" << errors;
        };
        RwUInt32 rotation = 0;
        // Twelve effects times four fog modes, with all 256 feature bytes and three UV steps, make
        // 36864 descriptors per device before Formable sorts them.
        for (RwUInt32 b3 = 0; b3 < 12 * 4; ++b3) {
            for (RwUInt32 b2 = 0; b2 < 256; ++b2) {
                for (RwUInt32 uv = 0; uv < 3; ++uv) {
                    const RwUInt32* mix = lightMixes[rotation++ % kMixes];
                    // Adding the low feature bit to the UV count stretches the range from 0 to 2
                    // up to 3 sets without another loop.
                    check(Desc(mix[0] | (mix[1] << 4), mix[2] | ((uv + (b2 & 1)) << 4), b2, b3));
                }
            }
        }
        // All 4096 light mixes, with every feature bit set except the weights: 0xFF & ~0x0E =
        // 0xF1. One UV set, effect 2 and fog mode 3 stay constant. The largest mixes also press
        // hardest on the constant limit.
        for (RwUInt32 d = 0; d < 16; ++d)
            for (RwUInt32 p = 0; p < 16; ++p)
                for (RwUInt32 s = 0; s < 16; ++s)
                    check(Desc(d | (p << 4), s | (1 << 4), 0xFF & ~0x0E, (2 << 2) | 3));
        EXPECT_EQ(failures, 0);
        // Keeps the test from passing with next to nothing assembled, for instance if Formable
        // came to reject nearly everything. With a stride of 7 the bound is 1428.
        EXPECT_GT(assembled, 10000 / kStride);
    }
}

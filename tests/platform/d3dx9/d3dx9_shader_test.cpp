// The vertex-shader assembler: every line form the engine's shader generator
// writes, the token layout, whole generated shaders, and the refusal of bad text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shader_test_util.h"
#include "vs_text.h"

namespace {

// One bit for each shader model, combined into the set a line is written for: ALL is 1 + 2 + 4, V2
// is 2 + 4. Bit v belongs to kVersions[v], so the two lists must keep the same order.
enum { V11 = 1, V20 = 2, V2X = 4, ALL = 7, V2 = 6 };
// Indexed by bit position: V2X = 4 is 1 << 2 and selects "vs_2_x". The loop in
// EveryGeneratorLineAssemblesAndLoads counts to 3 by hand and has to grow with this array.
const char* const kVersions[] = {"vs_1_1", "vs_2_0", "vs_2_x"};

// versions is a mask of the bits above, and line is a single instruction or declaration without
// its version line or newline.
struct LineCase {
    int versions;
    const char* line;
};

// One filled-in example of each line form of the generator, with the shader
// models it is written for.
const LineCase kGeneratorLines[] = {
    {ALL, "dcl_position0 v0"},
    {ALL, "dcl_blendweight0 v1"},
    {ALL, "dcl_blendindices0 v2"},
    {ALL, "dcl_color0 v4"},
    {ALL, "dcl_normal0 v3"},
    {ALL, "dcl_tangent0 v13"},
    {ALL, "dcl_texcoord0 v5"},
    {ALL, "dcl_texcoord1 v6"},
    {ALL, "dcl_texcoord7 v12"},
    {ALL, "dcl_position1 v14"},
    {ALL, "dcl_normal1 v15"},
    // Position, morph and skinning.
    {ALL, "m4x4 oPos.xyzw, v0, c[0]"},
    {ALL, "mul r3, v0, c[20].x"},
    {ALL, "mad r3, v14, c[20].y, r3"},
    {ALL, "mul r5, v3, c[20].x"},
    {ALL, "mad r5, v15, c[20].y, r5"},
    {ALL, "mul r2, v0, c[20].x"},
    {ALL, "mad r2, v14, c[20].y, r2"},
    {ALL, "mul r4, v3, c[20].x"},
    {ALL, "mad r4, v15, c[20].y, r4"},
    {V11, "mov a0.x, v2.x"},
    {V11, "mov a0.x, v2.y"},
    {V11, "mov a0.x, v2.z"},
    {V11, "mov a0.x, v2.w"},
    {V2, "mova a0.x, v2.x"},
    {V2, "mova a0.xy, v2"},
    {V2, "mova a0.xyz, v2"},
    {V2, "mova a0.xyzw, v2"},
    {ALL, "m4x3 r3.xyz, v0, c[a0.x + 21]"},
    {ALL, "m4x3 r3.xyz, r2, c[a0.x + 21]"},
    {ALL, "m3x3 r5.xyz, v3, c[a0.x + 21]"},
    {ALL, "m3x3 r5.xyz, r4, c[a0.x + 21]"},
    {ALL, "mul r8, v1.x, c[a0.x + 21]"},
    {ALL, "mul r9, v1.x, c[a0.x + 22]"},
    {ALL, "mul r10, v1.x, c[a0.x + 23]"},
    {ALL, "mad r8, v1.y, c[a0.x + 21], r8"},
    {ALL, "mad r9, v1.z, c[a0.x + 22], r9"},
    {ALL, "mad r10, v1.w, c[a0.x + 23], r10"},
    {V2, "mad r8, v1.y, c[a0.y + 21], r8"},
    {V2, "mad r9, v1.z, c[a0.z + 22], r9"},
    {V2, "mad r10, v1.w, c[a0.w + 23], r10"},
    {ALL, "m4x3 r3.xyz, v0, r8"},
    {ALL, "m3x3 r5.xyz, v3, r8"},
    {ALL, "m4x3 r3.xyz, r2, r8"},
    {ALL, "m3x3 r5.xyz, r4, r8"},
    {ALL, "m4x3 r5.xyz, v0, c[a0.x + 21]"},
    {V2, "m4x3 r5.xyz, r2, c[a0.w + 21]"},
    {ALL, "mul r3.xyz, v1.x, r5.xyz"},
    {ALL, "mad r3.xyz, v1.y, r5.xyz, r3.xyz"},
    {ALL, "mov r3.w, v0.w"},
    {ALL, "m4x4 oPos.xyzw, r3, c[0]"},
    // Fog.
    {ALL, "dp4 oFog, v0, c[3]"},
    {ALL, "dp4 oFog, r3, c[3]"},
    {ALL, "dp4 r0.w, v0, c[3]"},
    {ALL, "mad oFog, r0.w, c[12].x, c[12].y"},
    {ALL, "mul r0.w, r0.w, c[12].x"},
    {ALL, "expp r0.w, r0.w"},
    {ALL, "rcp oFog, r0.w"},
    {ALL, "mul r0.w, r0.w, r0.w"},
    // Normalisation.
    {ALL, "dp3 r5.w, v3, v3"},
    {ALL, "dp3 r5.w, r5, r5"},
    {ALL, "rsq r5.w, r5.w"},
    {ALL, "mul r5.xyz, v3, r5.w"},
    {ALL, "mul r5.xyz, r5, r5.w"},
    // Vertex colour.
    {ALL, "add oD0, v4, c[4]"},
    {ALL, "mov oD0, c[4]"},
    {ALL, "add r11, v4, c[4]"},
    {ALL, "mov r11, c[4]"},
    {ALL, "mul oD0, r11, c[12]"},
    {ALL, "mad r11.xyz, c[6].xyz, r6.xxx, r11.xyz"},
    {ALL, "mad r11.xyz, c[8].xyz, r6.yyy, r11.xyz"},
    {ALL, "mad r11.xyz, c[10].xyz, r6.zzz, r11.xyz"},
    {ALL, "mad r11.xyz, c[12].xyz, r6.www, r11.xyz"},
    {ALL, "mad oD0, c[6], r6.x, r11"},
    {ALL, "mad oD0, c[11], r6.y, r11"},
    {ALL, "mad oD0, c[13], r6.w, r11"},
    // Directional lights.
    {ALL, "dp3 r6.x, c[5], v3"},
    {ALL, "dp3 r6.w, c[11], r5"},
    {ALL, "max r6.x, c[5].w, -r6.x"},
    {ALL, "max r6.xy, c[5].w, -r6.xy"},
    {ALL, "max r6.xyz, c[5].w, -r6.xyz"},
    {ALL, "max r6.xyzw, c[5].w, -r6.xyzw"},
    // Point lights.
    {ALL, "add r7.xyz, -c[8].xyz, v0.xyz"},
    {ALL, "add r7.xyz, -c[8].xyz, r3.xyz"},
    {ALL, "dp3 r1.x, r7, r7"},
    {ALL, "rsq r1.x, r1.x"},
    {ALL, "rsq r1.w, r1.w"},
    {ALL, "dp3 r6.y, v3, r7"},
    {ALL, "dp3 r6.z, r5, r7"},
    {ALL, "max r8.xy, c[7].xy, r1.xy"},
    {ALL, "max r8.xyzw, c[7].xyzw, r1.xyzw"},
    {ALL, "max r6.xy, c[8].wwww, -r6.xy"},
    {ALL, "add r8.xy, -c[7].xy, r8.xy"},
    {ALL, "mul r6.xy, r6.xy, r8.xy"},
    // Spot lights.
    {ALL, "mul r7.xyz, r7.xyz, r1.z"},
    {ALL, "dp3 r7.w, r7, c[10]"},
    {ALL, "mad r9.z, r7.w, c[11].x, c[11].y"},
    {ALL, "max r9.xyz, c[8].wwww, r9.xyz"},
    {ALL, "max r6.xyz, c[8].wwww, -r6.xyz"},
    {ALL, "add r8.xyz, -c[7].xyz, r8.xyz"},
    {ALL, "mul r6.xyz, r6.xyz, r9.xyz"},
    // Tangent-space lighting.
    {ALL, "mov r4, v13"},
    {ALL, "m3x3 r4.xyz, v13, c[a0.x + 21]"},
    {ALL, "m3x3 r4.xyz, v13, r8"},
    {ALL, "dp3 r4.w, r4, r4"},
    {ALL, "rsq r4.w, r4.w"},
    {ALL, "mul r4.xyz, r4, r4.w"},
    {ALL, "slt r4.w, v13.w, v13.w"},
    {ALL, "mov r5.w, v3.w"},
    {ALL, "mov r4.w, v3.w"},
    {ALL, "mul r2, r4.zxyw, r5.yzxw"},
    {ALL, "mad r2, r4.yzxw, r5.zxyw, -r2"},
    {ALL, "mul r2, r4.zxyw, v3.yzxw"},
    {ALL, "mad r2, r4.yzxw, v3.zxyw, -r2"},
    {ALL, "dp3 r2.w, r2, r2"},
    {ALL, "rsq r2.w, r2.w"},
    {ALL, "mul r2.xyz, r2, r2.w"},
    {ALL, "mov oD0, v4"},
    {ALL, "dp3 r1.x, c[5], r4"},
    {ALL, "dp3 r1.y, c[5], r2"},
    {ALL, "dp3 r1.z, c[5], r5"},
    {ALL, "dp3 r1.w, r1, r1"},
    {ALL, "mul r1.xyz, r1, r1.w"},
    {ALL, "mad oT2.xyz, r1, c[5].w, c[5].w"},
    {ALL, "mad oD0.xyz, r1, c[5].w, c[5].w"},
    {ALL, "mad oD1.xyz, r1, c[5].w, c[5].w"},
    {ALL, "add r7.xyz, c[1 + 5].xyz, -v0.xyz"},
    {ALL, "add r7.xyz, c[1 + 5].xyz, -r3.xyz"},
    {ALL, "dp3 r7.w, r7, r7"},
    {ALL, "rsq r7.w, r7.w"},
    {ALL, "mul r7.xyz, r7, r7.w"},
    {ALL, "rcp r7.w, r7.w"},
    {ALL, "mad r7.w, r7.w, c[5].x, c[5].y"},
    {ALL, "max r7.w, r7.w, c[5].w"},
    {ALL, "dp3 r1.x, r7, r4"},
    {ALL, "dp3 r1.y, r7, r2"},
    {ALL, "dp3 r1.z, r7, v3"},
    {ALL, "mul r1.xyz, r1, r7.w"},
    {ALL, "mad oT2.xyz, r1, c[5].z, c[5].z"},
    {ALL, "mad oD0.xyz, r1, c[5].z, c[5].z"},
    {ALL, "mad oD1.xyz, r1, c[5].z, c[5].z"},
    {ALL, "dp3 r9.w, r7, c[2 + 5]"},
    {ALL, "mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y"},
    {ALL, "max r9.w, r9.w, c[5].w"},
    {ALL, "mul r1.xyz, r1, r9.w"},
    {ALL, "dp3 oT2.x, c[8], r4"},
    {ALL, "dp3 oT2.y, c[8], r2"},
    {ALL, "dp3 oT2.z, c[8], r5"},
    {ALL, "dp3 oT3.x, c[9], r4"},
    {ALL, "dp3 oT3.y, c[9], r2"},
    {ALL, "dp3 oT3.z, c[9], v3"},
    {ALL, "mov oT0.xy, v6"},
    {ALL, "mov oT1.xy, v5"},
    // Texture coordinates.
    {ALL, "mov oT0.xy, v5"},
    {ALL, "mov oT7.xy, v12"},
    {ALL, "dp3 r9.x, v3, c[8]"},
    {ALL, "dp3 r9.y, r5, c[9]"},
    {ALL, "add oT1.xy, r9.xy, v5.xy"},
    {ALL, "dp4 oT0.x, v3, c[8]"},
    {ALL, "dp4 oT0.y, r5, c[9]"},
    {ALL, "dp4 oT1.x, v3, c[8]"},
    {ALL, "dp4 oT1.y, v3, c[9]"},
    {ALL, "dp4 oT2.x, r5, c[10]"},
    {ALL, "dp4 oT2.y, r5, c[11]"},
    {ALL, "dp4 oT0.x, v5, c[8]"},
    {ALL, "dp4 oT0.y, v6, c[9]"},
    {ALL, "add r7.xyz, c[8].xyz, -v0.xyz"},
    {ALL, "dp3 r7.w, r7, v3"},
    {ALL, "add r7.w, r7.w, r7.w"},
    {ALL, "mad r7, r7.w, v3, -r7"},
    {ALL, "mad r7, r7.w, r5, -r7"},
    {ALL, "dp3 oT0.x, r7, c[9]"},
    {ALL, "dp3 oT0.z, r7, c[11]"},
    {ALL, "dp3 oT1.y, r7, c[10]"},
    {ALL, "dp3 oT2.z, r7, c[13]"},
    // The top of the constant file, where effect registers of skinned shaders go.
    {ALL, "dp4 oT1.x, v3, c[254]"},
    {ALL, "dp4 oT1.y, v3, c[255]"},
    {ALL, "m4x3 r3.xyz, v0, c[a0.x + 200]"},
};

// Each table line is tried alone, as a two-line shader, under every model its mask names. The
// loader must therefore accept programs that declare no inputs, never write oPos or read
// temporaries that nothing has set. A new line form in the generator needs an entry in
// kGeneratorLines to be covered here.
TEST(D3dx9Shader, EveryGeneratorLineAssemblesAndLoads) {
    for (const LineCase& c : kGeneratorLines) {
        for (int v = 0; v < 3; ++v) {
            // With V2 = 6, v = 0 tests bit 1 and is skipped, while v = 1 and v = 2 test bits 2 and
            // 4 and run.
            if (!(c.versions & (1 << v))) continue;
            std::string text = std::string(kVersions[v]) + "\n" + c.line + "\n";
            std::string errors;
            std::vector<DWORD> tokens = AssembleText(text, &errors);
            // Without tokens there is nothing to load, so a failure here ends the test; a failed
            // load below is recorded and the loop goes on.
            ASSERT_FALSE(tokens.empty()) << kVersions[v] << " \"" << c.line << "\": " << errors;
            std::string why;
            VsProgram* program = VsProgramCreateSized(tokens.data(), tokens.size(), &why);
            EXPECT_NE(program, nullptr) << kVersions[v] << " \"" << c.line << "\" loads: " << why;
            VsProgramDestroy(program);
        }
    }
}

// Compares complete token streams word for word, so a missing, extra or misplaced token fails as
// well as a wrong bit. Shader models 2 and 1 are both covered because they differ in instruction
// lengths and in how relative addressing is stored.
TEST(D3dx9Shader, TokenLayout) {
    std::string errors;
    std::vector<DWORD> v2 = AssembleText(
        "vs_2_0\n"
        "dcl_texcoord1 v6\n"
        "mova a0.x, v2.x\n"
        "m4x3 r3.xyz, -v0, c[a0.y + 21]\n"
        "mov oD1.xz, c[7].wzyx\n",
        &errors);
    // The low bits of a register token hold its number, the digit above the low four holds the
    // write mask, and a source has a swizzle byte of two bits per component there instead. So xz
    // is mask 1 + 4 = 5, xyzw is 0xE4, and wzyx is 0x1B, which reads 3, 2, 1, 0 from the lowest
    // pair up. Negating v0 turns 0x90E40000 into 0x91E40000. In 0xA0E42015, 0x15 is register 21
    // and 0x2000 marks it as relative.
    const std::vector<DWORD> want2 = {
        0xFFFE0200,                          // vs_2_0
        0x0200001F, 0x80010005, 0x900F0006,  // dcl: usage 5 index 1, v6 all components
        0x0200002E, 0xB0010000, 0x90000002,  // mova a0.x, v2.xxxx
        0x04000015, 0x80070003, 0x91E40000,  // m4x3 r3.xyz, negated v0 (4 tokens follow)
        0xA0E42015, 0xB0550000,              // c21 addressed through a0.y (extra token)
        0x02000001, 0xD0050001, 0xA01B0007,  // mov oD1.xz, c7.wzyx
        0x0000FFFF,
    };
    EXPECT_EQ(v2, want2) << errors;

    std::vector<DWORD> v1 = AssembleText("vs_1_1\nmov a0.x, v2.x\ndp4 oFog, r0, c[a0.x + 3]\n", &errors);
    // The relative bit 0x2000 is set on c3 just as in the model 2 stream, but no address token
    // follows: dp4 has one destination and two sources, three tokens in all.
    const std::vector<DWORD> want1 = {
        0xFFFE0101, 0x00000001, 0xB0010000, 0x90000002,  // no instruction length before shader model 2
        0x00000009, 0xC0010001, 0x80E40000, 0xA0E42003,  // oFog holds one value (x); a0.x is implicit
        0x0000FFFF,
    };
    EXPECT_EQ(v1, want1) << errors;
}

// Puts both comment styles, a blank line, indentation, the three constant definitions and a macro
// into one text, then checks the tokens at fixed offsets. Comments and blank lines must leave
// nothing in the stream, or every later offset would shift. The offsets are: version at 0, def at
// 1 to 6, defi at 7 to 12, defb at 13 to 15, mov from 16.
TEST(D3dx9Shader, CommentsBlankLinesDefinesAndDefinitions) {
    const char text[] =
        "// written by a test\n"
        "vs_2_x ; version\n"
        "\n"
        "def c200, 1.5, -2, 0.25, 1e1\n"
        "defi i3, 1, -2, 3, 4\n"
        "defb b1, true\n"
        "   mov oPos, LIGHT   // light register from a definition\n";
    // The pair of null pointers ends the list, since the call takes no count. LIGHT stands for a
    // whole operand, brackets included, so it has to be replaced before the operand is parsed.
    const D3DXMACRO defines[] = {{"LIGHT", "c[a0.x + 7]"}, {nullptr, nullptr}};
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    // The length is passed without the terminating zero, and the two null-like arguments after
    // defines leave out an include handler and flags.
    HRESULT hr = D3DXAssembleShader(text, (UINT)strlen(text), defines, nullptr, 0, &code, &errors);
    // The message buffer is read only if one was returned, because on success errors stays null.
    ASSERT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    EXPECT_EQ(errors, nullptr) << "no error buffer on success";
    const DWORD* t = static_cast<const DWORD*>(code->GetBufferPointer());
    EXPECT_EQ(t[0], 0xFFFE0201u) << "vs_2_x is version 2.1";
    // The top byte of the instruction token counts what follows it: the register and four values
    // make 5. The defi token has the same count, while defb has one value and therefore 2.
    EXPECT_EQ(t[1], 0x05000051u) << "def with 5 parameter tokens";
    EXPECT_EQ(t[2], 0xA00F00C8u) << "c200";
    float f;
    // The token holds the bit pattern of the float, so its bytes are copied; a numeric cast of the
    // DWORD would give a different value.
    memcpy(&f, &t[3], 4);
    EXPECT_EQ(f, 1.5f);
    memcpy(&f, &t[6], 4);
    // Token 6 is the fourth value, 1e1, which shows that exponent notation is accepted.
    EXPECT_EQ(f, 10.0f);
    EXPECT_EQ(t[7], 0x05000030u) << "defi";
    EXPECT_EQ(t[9], 1u);
    EXPECT_EQ(t[10], (DWORD)-2);
    EXPECT_EQ(t[13], 0x0200002Fu) << "defb";
    // Integers are stored in two's complement, so -2 is 0xFFFFFFFE, not a float pattern.
    EXPECT_EQ(t[15], 1u) << "true";
    EXPECT_EQ(t[8], 0xF00F0003u) << "i3";
    EXPECT_EQ(t[14], 0xE00F0801u) << "b1";
    // Token 16 is the mov, 17 its destination oPos and 18 its source. The low bits give register 7
    // and 0x2000 marks it as relative, so the macro text went through the normal operand parser.
    EXPECT_EQ(t[18], 0xA0E42007u) << "the definition expanded to a relative constant";

    // Definitions take the place of the constants given at run time.
    VsProgram* program = VsProgramCreateSized(t, code->GetBufferSize() / 4, nullptr);
    // The loader is given a count of tokens, hence the byte size divided by 4.
    ASSERT_NE(program, nullptr);
    // Releasing the buffer before the run means the program must not depend on it: t points into
    // the buffer and must not be used after this line.
    code->Release();
    VsRegisters regs;
    // The first argument is the register number and the rest are its four components. c7 is what
    // the expanded operand reads when a0.x is 0, and the 9 in its x component is what arrives in
    // out.pos[0].
    regs.C(7, 9, 9, 9, 9);
    VsOutput out;
    VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, &out);
    EXPECT_EQ(out.pos[0], 9.0f) << "a0 starts at 0, so c[a0.x + 7] is c7";
    VsProgramDestroy(program);
}

// version is the model the line is tried under, which matters because many lines are valid in
// another model: "mova a0.x, v2.x" fails in vs_1_1 but is a good line in vs_2_0.
struct BadLine {
    const char* version;
    const char* line;
    const char* reason;  // expected in the message
};

// Many entries sit one step past a limit whose last good value is in kGeneratorLines: r11 passes
// and r12 fails in vs_1_1, v15 and v16, oT7 and oT8, c255 and c256 likewise. Matrix instructions
// read one constant per row, so m4x4 from c[253] needs 253 to 256 and runs past the end, although
// 253 itself is in range. The reason needs to be only a distinctive part of the message, which
// lets the wording around it change.
const BadLine kBadLines[] = {
    {"vs_1_1", "frob r0, r1", "unknown instruction \"frob\""},
    {"vs_1_1", "mova a0.x, v2.x", "mova needs vs_2_0"},
    {"vs_2_0", "mov a0.x, v2.x", "written with mova"},
    {"vs_1_1", "mov a0.y, v2.x", "only a0.x"},
    {"vs_1_1", "mov r0, c[a0.y + 2]", "only through a0.x"},
    {"vs_2_0", "add a0.x, v2.x, v2.x", "only mov (vs_1_1) and mova write a0"},
    {"vs_2_0", "mova r0.x, v2.x", "mova writes only a0"},
    {"vs_1_1", "mov r12, v0", "r12 out of range"},
    {"vs_2_x", "mov r32, v0", "r32 out of range"},
    {"vs_1_1", "mov r0, v16", "v16 out of range"},
    {"vs_1_1", "mov r0, c[256]", "c256 out of range"},
    {"vs_1_1", "mov oT8, v0", "oT8 out of range"},
    {"vs_1_1", "mov oD2, v0", "oD2 out of range"},
    {"vs_1_1", "mov v0, r0", "cannot be written"},
    {"vs_1_1", "mov c[3], r0", "cannot be written"},
    {"vs_1_1", "mov r0, oPos", "cannot be read"},
    {"vs_1_1", "add r0, r1", "add takes 3 operands, got 2"},
    {"vs_1_1", "mov r0, r1,", "missing operand"},
    {"vs_1_1", "mov r0.yx, r1", "invalid write mask"},
    {"vs_1_1", "mov r0, r1.xq", "invalid component 'q'"},
    {"vs_1_1", "mov r0, r1.xyzwx", "invalid component selection"},
    {"vs_1_1", "mov r0, q1", "unknown register"},
    {"vs_1_1", "mov r0, r", "has no number"},
    {"vs_1_1", "mov -r0, r1", "cannot be negated"},
    {"vs_1_1", "m4x3 r3.xyzw, v0, c[0]", "m4x3 writes exactly 3 components"},
    {"vs_1_1", "m4x4 oPos, v0, c[253]", "rows of m4x4 run past"},
    {"vs_1_1", "m4x4 oPos, v0, c[0].x", "no swizzle or negation"},
    {"vs_1_1", "m4x3 r3.xyz, v0, c[a0.x + 21", "missing ']'"},
    {"vs_1_1", "mov r0, c[a0.x + a0.x]", "twice"},
    {"vs_1_1", "mov r0, c[a0.x +]", "incomplete register index"},
    {"vs_1_1", "mov r0, c[a0.x * 2]", "expected + or -"},
    {"vs_1_1", "mov r0, c[2 - a0.x]", "cannot be subtracted"},
    {"vs_1_1", "mov r0, r[a0.x]", "only constant registers"},
    {"vs_1_1", "mov r0, r1 r2", "unexpected text"},
    {"vs_1_1", "dcl_banana0 v0", "unknown declaration usage \"banana\""},
    {"vs_1_1", "dcl_position0 r0", "input register"},
    {"vs_1_1", "dcl_texcoord16 v5", "usage index 16 out of range"},
    {"vs_1_1", "dcl v0", "needs a usage"},
    {"vs_2_0", "rcp r0, r1.xy", "one component"},
    {"vs_2_0", "rsq r0, r1", "one component"},
    {"vs_1_1", "dp4 oFog.y, r0, c[3]", "only the x component"},
    {"vs_2_x", "call l0", "flow-control instruction \"call\" is not supported"},
    {"vs_1_1", "rep i0", "rep needs vs_2_0"},
    {"vs_2_0", "if_gt r0.x, r1.x", "if_gt needs vs_2_x"},
    {"vs_2_0", "endrep", "endrep without its rep"},
    {"vs_2_0", "endif", "endif without its if"},
    {"vs_2_0", "else", "else without if"},
    {"vs_2_x", "break", "break outside a loop"},
    {"vs_2_0", "loop i0, aL", "expected aL here"},
    {"vs_2_0", "rep b0", "expected in here"},
    {"vs_2_0", "mov r0, c[aL + 2]", "aL is used outside a loop"},
    {"vs_2_x", "if_gt r0, r1.x", "one component"},
    {"vs_1_1", "mov_sat r0, r1", "_sat"},
    {"vs_1_1", "defi i0, 1, 2, 3, 4", "defi needs vs_2_0"},
    {"vs_1_1", "def c0, 1, 2, x, 4", "\"x\" is not a number"},
    {"vs_1_1", "def r0, 1, 2, 3, 4", "def defines a c register"},
    {"vs_1_1", "#include \"lights.vsh\"", "preprocessor directives are not supported"},
    {"vs_1_1", "vs_2_0", "second version line"},
    {"vs_1_1", "crs r0, r1, r2", "crs needs vs_2_0"},
};

// For each entry checks four things: no tokens, the error code, the line number and the reason.
// All are non-fatal, so one run shows every entry that misbehaves.
TEST(D3dx9Shader, BadLinesFailWithLineAndReason) {
    for (const BadLine& b : kBadLines) {
        std::string text = std::string(b.version) + "\nmov oPos, v0\n" + b.line + "\n";
        std::string errors;
        // Starts as S_OK so that a result that was never filled in fails the comparison with
        // D3DXERR_INVALIDDATA.
        HRESULT hr = S_OK;
        std::vector<DWORD> tokens = AssembleText(text, &errors, &hr);
        EXPECT_TRUE(tokens.empty()) << "\"" << b.line << "\" must not assemble";
        EXPECT_EQ(hr, D3DXERR_INVALIDDATA) << b.line;
        EXPECT_EQ(errors.rfind("line 3: ", 0), 0u) << "\"" << b.line << "\" gave: " << errors;
        // The reason may stand anywhere in the text, after the line prefix or inside a longer
        // sentence.
        EXPECT_NE(errors.find(b.reason), std::string::npos) << "\"" << b.line << "\" gave: " << errors;
    }
}

// Covers failures that belong to the text as a whole or to the arguments of D3DXAssembleShader,
// which the single-line table cannot express.
TEST(D3dx9Shader, WholeTextErrors) {
    std::string errors;
    HRESULT hr = S_OK;
    EXPECT_TRUE(AssembleText("mov oPos, v0\n", &errors, &hr).empty());
    // The first line with content must be the version, so a valid instruction in its place is
    // reported under its own line number.
    EXPECT_NE(errors.find("line 1: expected the version"), std::string::npos) << errors;
    EXPECT_TRUE(AssembleText("vs_3_0\nmov oPos, v0\n", &errors).empty()) << "shader model 3 is not taken";
    // Once the comment is dropped nothing is left, so the error speaks of a missing version line
    // instead of blaming a particular instruction.
    EXPECT_TRUE(AssembleText("// nothing\n", &errors).empty());
    EXPECT_NE(errors.find("no version line"), std::string::npos) << errors;

    // Every bad line is reported, each with its own number.
    EXPECT_TRUE(AssembleText("vs_1_1\nmov r0, r99\nmov oPos, v0\nfoo\n", &errors).empty());
    EXPECT_NE(errors.find("line 2: register r99 out of range"), std::string::npos) << errors;
    EXPECT_NE(errors.find("line 4: unknown instruction \"foo\""), std::string::npos) << errors;

    // Missing text or output is refused without touching anything.
    LPD3DXBUFFER code = nullptr;
    // Text and output pointer are each left out in turn while the other is valid, so each check is
    // exercised alone. The 7 in the second call is the length of "vs_1_1" with its newline.
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXAssembleShader("vs_1_1\n", 7, nullptr, nullptr, 0, nullptr, nullptr), D3DXERR_INVALIDDATA);
    // Without an error buffer a failure still fails cleanly.
    EXPECT_EQ(D3DXAssembleShader("vs_1_1\nfoo\n", 11, nullptr, nullptr, 0, &code, nullptr), D3DXERR_INVALIDDATA);
    // code has been passed to two failing calls by now, one without text and one with a bad
    // instruction. Neither may leave a buffer behind, since a caller that sees a failure would not
    // release it.
    EXPECT_EQ(code, nullptr);
    // The length bounds the text: the rest is not read.
    const char text[] = "vs_1_1\nmov oPos, v0\ngarbage";
    EXPECT_EQ(D3DXAssembleShader(text, 20, nullptr, nullptr, 0, &code, nullptr), S_OK);
    ASSERT_NE(code, nullptr);
    code->Release();
}

// Generated shaders over many descriptors and all three shader models
// assemble, load and run.
TEST(D3dx9Shader, GeneratedShadersAssembleForEveryKind) {
    // One register set serves all the generated shaders. All 16 inputs and 256 constants are
    // filled, so whichever registers a descriptor leads to hold small nonzero values.
    VsRegisters regs;
    for (int i = 0; i < 16; ++i)
        regs.V(i, 0.5f, 0.25f, 0.125f, 1.0f);
    for (int i = 0; i < 256; ++i)
        regs.C(i, 0.1f, 0.2f, 0.3f, 0.4f);
    // A fixed seed gives the same sequence of descriptors on every run, so a failure can be
    // repeated. Adding, removing or reordering calls to next changes every descriptor after that
    // point.
    unsigned state = 12345;
    // Returns a number from 0 to n - 1, so n must be positive. The state is unsigned, where
    // overflow simply wraps.
    auto next = [&state](int n) {
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // cycles; the lowest one just alternates. The first call takes the state from 12345 to
        // 3554416254, whose upper half is 54236, so next(2) gives 0.
        return (int)((state >> 16) % (unsigned)n);
    };
    // Effects and weight counts are covered in full and the other fields are sampled: 12 effects,
    // 5 weight counts and 6 rounds make 360 shaders.
    for (int effect = 0; effect <= 11; ++effect) {
        for (int weights = 0; weights <= 4; ++weights) {
            for (int round = 0; round < 6; ++round) {
                VsTextDesc d;
                d.effect = effect;
                d.weights = weights;
                d.morph = next(2);
                // Round 0 guarantees a shader without directional lights for each effect and
                // weight count; later rounds draw 0 to 5. The conditional also skips the call to
                // next in round 0, so that round uses one number fewer.
                d.directional = round == 0 ? 0 : next(6);
                d.point = next(6);
                d.spot = next(6);
                d.uvSets = next(3);
                d.prelit = next(2);
                // Normals are missing in round 1 alone, which gives each effect and weight count
                // one shader without them, whatever lights were drawn.
                d.normals = round != 1;
                d.normalize = next(2);
                d.materialColor = next(2);
                d.fog = next(4);
                // Rounds 0 and 3 use level 10, rounds 1 and 4 level 20, rounds 2 and 5 level 25,
                // so each combination meets every level twice. It also ties the special rounds to
                // a level: the one without directional lights runs at 10, the one without normals
                // at 20.
                int level = round % 3 == 0 ? 10 : round % 3 == 1 ? 20 : 25;
                bool perPixelFog = next(2);
                std::string text = VsTextGenerate(d, level, perPixelFog, nullptr);
                std::string errors;
                std::vector<DWORD> tokens = AssembleText(text, &errors);
                // The failure message carries the whole generated text, because the line numbers
                // in errors mean nothing without it. The assertion stops at the first bad shader
                // and spares the log hundreds of similar dumps.
                ASSERT_FALSE(tokens.empty()) << errors << "\n" << text;
                std::string why;
                VsProgram* program = VsProgramCreateSized(tokens.data(), tokens.size(), &why);
                ASSERT_NE(program, nullptr) << why << "\n" << text;
                VsOutput out;
                // The output values are not compared, as they depend on the drawn descriptor; the
                // point is that the program runs to its end.
                VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, &out);
                VsProgramDestroy(program);
            }
        }
    }
}

}  // namespace

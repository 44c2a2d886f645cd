// Pixel-shader interpreter for ps_1_1 to ps_1_4 token streams: texture
// samples (tex), the arithmetic instructions (mov, add, sub, mul, mad, lrp,
// dp3, dp4, cnd, cmp, nop), constants (c0..c7, def), the colour inputs v0 and
// v1, source modifiers, swizzles, write masks, result shifts and saturation.
// Other texture-addressing instructions (texcoord, texbem, texm3x3...) are
// refused at creation with a message naming them.

#include <algorithm>
#include <cmath>

#include "platform/d3d9/d3d9_local.h"

namespace swd3d {

namespace {

// Turns a pixel shader's token stream into a compact list of instructions once, then runs that
// list for one pixel at a time on plain float registers. PsProgramCreate does the decoding and the
// range checks on source registers, so PsProgramRun can index its register arrays without testing
// again. The two meet in PsProgram, which holds the decoded code, the constants set inside the
// shader and a mask of the texture stages it samples. The texture values are not fetched here: the
// caller passes them in already sampled, together with the two interpolated colours and the
// constants.
enum : int {
    PS_NOP = 0,
    PS_MOV = 1,
    PS_ADD = 2,
    PS_SUB = 3,
    PS_MAD = 4,
    PS_MUL = 5,
    PS_DP3 = 8,
    PS_DP4 = 9,
    PS_LRP = 18,
    PS_TEXCOORD = 64,
    PS_TEX = 66,
    PS_CND = 80,
    PS_DEF = 81,
    PS_CMP = 88,
    PS_PHASE = 0xFFFD,
    PS_COMMENT = 0xFFFE,
    PS_END = 0xFFFF,
};

// The values are those RegType returns, and their order matters: the source check refuses whatever
// is greater than REG_TEXTURE.
enum : int { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_TEXTURE = 3 };

struct PsSrc {
    int type, index;
    uint8_t swizzle[4];
    int modifier;
};

// One decoded instruction. For PS_TEX only the destination and src[0].index, the stage to sample,
// are used when it runs; mask, scale and saturate apply to arithmetic alone.
struct PsInstr {
    int op;
    int dstType, dstIndex;
    unsigned mask;
    bool saturate;
    float scale;
    PsSrc src[3];
    int srcCount;
};

// The register type is split in the token: bits 28 to 30 give its low three bits, bits 11 and 12
// the two above. The top bit is masked off, so 0xB0000000 gives 3, REG_TEXTURE.
int RegType(DWORD token) { return static_cast<int>(((token >> 28) & 7) | ((token >> 8) & 0x18)); }

}  // namespace

struct PsProgram {
    std::vector<PsInstr> code;
    // A row holds a value only where the matching entry of defined is true.
    float defs[8][4];
    bool defined[8] = {};
    // Bit N is set when some instruction samples stage N, so a shader sampling stages 0 and 2 has
    // 5.
    unsigned textureMask = 0;
};

// Returns a program the caller owns and frees with PsProgramDestroy, or null with the reason in
// error when error is given. A half-built program is freed on each failure, as the unique_ptr lets
// go of it only at the end token.
PsProgram* PsProgramCreate(const DWORD* tokens, std::string* error) {
    auto fail = [&](const std::string& why) -> PsProgram* {
        if (error) *error = why;
        return nullptr;
    };
    if (!tokens || (tokens[0] & 0xFFFF0000u) != 0xFFFF0000u) return fail("not a pixel shader");
    DWORD version = tokens[0] & 0xFFFF;
    if (version < 0x0101 || version > 0x0104) return fail("unsupported pixel shader version");
    auto program = std::make_unique<PsProgram>();
    size_t i = 1;
    const size_t limit = 65536;
    while (i < limit) {
        DWORD t = tokens[i++];
        int op = static_cast<int>(t & 0xFFFF);
        if (op == PS_END) return program.release();
        if (op == PS_COMMENT) {
            // A comment carries its own length in tokens in bits 16 to 30; its body must be jumped
            // over, or it would be decoded as instructions.
            i += (t >> 16) & 0x7FFF;
            continue;
        }
        if (op == PS_PHASE || op == PS_NOP) continue;
        if (op == PS_DEF) {
            DWORD dst = tokens[i];
            int index = static_cast<int>(dst & 0x7FF);
            if (RegType(dst) != REG_CONST || index >= 8) return fail("def outside c0..c7");
            std::memcpy(program->defs[index], &tokens[i + 1], 16);
            program->defined[index] = true;
            // One destination token and four floats.
            i += 5;
            continue;
        }
        int srcCount;
        switch (op) {
        case PS_MOV: srcCount = 1; break;
        case PS_ADD:
        case PS_SUB:
        case PS_MUL:
        case PS_DP3:
        case PS_DP4: srcCount = 2; break;
        case PS_MAD:
        case PS_LRP:
        case PS_CND:
        case PS_CMP: srcCount = 3; break;
        case PS_TEX: srcCount = version >= 0x0104 ? 1 : 0; break;
        default: return fail("instruction " + std::to_string(op) + " not executed");
        }
        PsInstr in = {};
        in.op = op;
        in.srcCount = srcCount;
        DWORD dst = tokens[i++];
        if (!(dst & 0x80000000u)) return fail("malformed destination");
        in.dstType = RegType(dst);
        in.dstIndex = static_cast<int>(dst & 0x7FF);
        in.mask = (dst >> 16) & 0xF;
        in.saturate = ((dst >> 20) & 1) != 0;
        int shift = static_cast<int>((dst >> 24) & 0xF);
        // The shift is a signed four-bit number: 1 doubles the result, while 15 becomes -1 and
        // halves it.
        if (shift >= 8) shift -= 16;
        in.scale = std::ldexp(1.0f, shift);
        if (op == PS_TEX) {
            // ps_1_1..1_3: tex tN samples stage N; ps_1_4: texld rN, tM.
            int stage = version >= 0x0104 ? -1 : in.dstIndex;
            if (version < 0x0104 && (in.dstType != REG_TEXTURE || in.dstIndex >= 4)) return fail("tex outside t0..t3");
            if (version >= 0x0104) {
                DWORD s = tokens[i++];
                stage = static_cast<int>(s & 0x7FF);
                if (in.dstType != REG_TEMP || in.dstIndex >= 6 || stage >= 4) return fail("texld outside r0..r5");
                in.src[0].index = stage;
                // The source token has been read by hand above, and the stage is kept in
                // src[0].index.
                in.srcCount = 0;
                in.dstType = REG_TEMP;
            } else {
                in.src[0].index = stage;
            }
            program->textureMask |= 1u << stage;
            in.mask = 0xF;
            program->code.push_back(in);
            continue;
        }
        if ((in.dstType != REG_TEMP && in.dstType != REG_TEXTURE) || in.dstIndex >= 6) return fail("bad destination");
        for (int k = 0; k < srcCount; ++k) {
            DWORD s = tokens[i++];
            if (!(s & 0x80000000u)) return fail("malformed source");
            PsSrc& src = in.src[k];
            src.type = RegType(s);
            src.index = static_cast<int>(s & 0x7FF);
            // Two bits pick the component for each channel: 0xE4 gives 0, 1, 2, 3, which leaves
            // the order alone, and 0xFF repeats the fourth component.
            for (int c = 0; c < 4; ++c)
                src.swizzle[c] = static_cast<uint8_t>((s >> (16 + 2 * c)) & 3);
            src.modifier = static_cast<int>((s >> 24) & 0xF);
            // These limits match the sizes of the register arrays in PsProgramRun, and the two
            // inputs it is given.
            int limitIndex = src.type == REG_CONST ? 8 : src.type == REG_INPUT ? 2 : src.type == REG_TEXTURE ? 4 : 6;
            if (src.type > REG_TEXTURE || src.index >= limitIndex) return fail("bad source register");
        }
        program->code.push_back(in);
    }
    return fail("missing end token");
}

void PsProgramDestroy(PsProgram* program) { delete program; }

unsigned PsProgramTextureMask(const PsProgram* program) { return program ? program->textureMask : 0; }

// tex needs a filled row for each stage in textureMask, and constF a row for each constant the
// shader does not define itself. The temporaries start at zero on each call, so nothing carries
// over between pixels.
void PsProgramRun(const PsProgram* p, const float (*tex)[4], const float* diffuse, const float* specular,
                  const float (*constF)[4], float* out) {
    float r[6][4] = {};
    float t[4][4] = {};
    float c[8][4];
    // A constant defined in the shader wins over the one the caller set.
    for (int k = 0; k < 8; ++k)
        std::memcpy(c[k], p->defined[k] ? p->defs[k] : constF[k], 16);
    auto read = [&](const PsSrc& s, float* v) {
        const float* reg;
        switch (s.type) {
        case REG_TEMP: reg = r[s.index]; break;
        case REG_INPUT: reg = s.index == 0 ? diffuse : specular; break;
        case REG_CONST: reg = c[s.index]; break;
        default: reg = t[s.index]; break;
        }
        for (int k = 0; k < 4; ++k)
            v[k] = reg[s.swizzle[k]];
        // Modifiers work on the values already swizzled, in the copy, so the register itself keeps
        // its value. Modifier 4 maps 0..1 to -1..1: 0.75 becomes 0.5, and modifier 5 gives -0.5.
        for (int k = 0; k < 4; ++k) {
            float x = v[k];
            switch (s.modifier) {
            case 1: x = -x; break;
            case 2: x = x - 0.5f; break;
            case 3: x = -(x - 0.5f); break;
            case 4: x = 2 * (x - 0.5f); break;
            case 5: x = -2 * (x - 0.5f); break;
            case 6: x = 1 - x; break;
            case 7: x = 2 * x; break;
            case 8: x = -2 * x; break;
            default: break;
            }
            v[k] = x;
        }
    };
    for (const PsInstr& in : p->code) {
        float a[4] = {}, b[4] = {}, d[4] = {}, res[4];
        if (in.op == PS_TEX) {
            float* dst = in.dstType == REG_TEMP ? r[in.dstIndex] : t[in.dstIndex];
            std::memcpy(dst, tex[in.src[0].index], 16);
            continue;
        }
        if (in.srcCount > 0) read(in.src[0], a);
        if (in.srcCount > 1) read(in.src[1], b);
        if (in.srcCount > 2) read(in.src[2], d);
        switch (in.op) {
        case PS_MOV:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k];
            break;
        case PS_ADD:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] + b[k];
            break;
        case PS_SUB:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] - b[k];
            break;
        case PS_MUL:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] * b[k];
            break;
        case PS_MAD:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] * b[k] + d[k];
            break;
        case PS_LRP:
            // With a = 0.25, b = 1 and d = 0.2 the result is 0.25 * 0.8 + 0.2 = 0.4.
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] * (b[k] - d[k]) + d[k];
            break;
        case PS_DP3: res[0] = res[1] = res[2] = res[3] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
        case PS_DP4: res[0] = res[1] = res[2] = res[3] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; break;
        case PS_CND:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] > 0.5f ? b[k] : d[k];
            break;
        case PS_CMP:
            for (int k = 0; k < 4; ++k)
                res[k] = a[k] >= 0 ? b[k] : d[k];
            break;
        default:
            for (int k = 0; k < 4; ++k)
                res[k] = 0;
            break;
        }
        // The result is complete in res before anything is written, so an instruction may use its
        // destination as a source too.
        float* dst = in.dstType == REG_TEMP ? r[in.dstIndex] : t[in.dstIndex];
        for (int k = 0; k < 4; ++k) {
            if (!(in.mask & (1u << k))) continue;
            float v = res[k] * in.scale;
            // Scaling comes before the clamp: 0.75 doubled is 1.5, stored as 1 when saturating and
            // as 1.5 otherwise.
            v = in.saturate ? std::clamp(v, 0.0f, 1.0f) : std::clamp(v, -8.0f, 8.0f);
            dst[k] = v;
        }
    }
    // The shader's colour is whatever it left in r0.
    for (int k = 0; k < 4; ++k)
        out[k] = std::clamp(r[0][k], 0.0f, 1.0f);
}

}  // namespace swd3d

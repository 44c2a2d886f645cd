// Vertex-shader interpreter: checks and decodes a vs_1_x / vs_2_x token stream
// into a compact instruction list, then runs it per vertex.

#include "platform/d3d9/d3d9_vshader.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Token layout of the shader bytecode.
enum : DWORD {
    // The end token is compared as a whole 32-bit value, while a comment is recognised by its low
    // 16 bits alone, because its upper half carries the length of the comment.
    TOKEN_END = 0x0000FFFF,
    TOKEN_COMMENT = 0xFFFE,
    PARAM_BIT = 0x80000000u,
    RELATIVE_BIT = 0x00002000u,
};

// Opcodes (low 16 bits of an instruction token).
enum Opcode : int {
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_SGE = 13,
    OP_EXP = 14,
    OP_LOG = 15,
    OP_LIT = 16,
    OP_DST = 17,
    OP_LRP = 18,
    OP_FRC = 19,
    OP_M4X4 = 20,
    OP_M4X3 = 21,
    OP_M3X4 = 22,
    OP_M3X3 = 23,
    OP_M3X2 = 24,
    OP_DCL = 31,
    OP_POW = 32,
    OP_CRS = 33,
    OP_SGN = 34,
    OP_ABS = 35,
    OP_NRM = 36,
    OP_SINCOS = 37,
    OP_MOVA = 46,
    OP_DEFB = 47,
    OP_DEFI = 48,
    OP_EXPP = 78,
    OP_LOGP = 79,
    OP_DEF = 81,
    // Flow control (vs_2_0 and above).
    OP_LOOP = 27,
    OP_ENDLOOP = 29,
    OP_REP = 38,
    OP_ENDREP = 39,
    OP_IF = 40,
    OP_IFC = 41,
    OP_ELSE = 42,
    OP_ENDIF = 43,
    OP_BREAK = 44,
    OP_BREAKC = 45,
};

// Loops nest at most 4 deep and conditionals 24 deep, as on vs_2_x devices.
enum : int { MAX_LOOP_DEPTH = 4, MAX_IF_DEPTH = 24 };
// A program stops after this many executed instructions, so that nested loops
// cannot hold the device.
enum : int { MAX_EXECUTED = 65536 };

// Register types (bits 28-30 and 11-12 of a parameter token).
enum RegType : int {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
    REG_CONSTINT = 7,
    REG_CONSTBOOL = 14,
    REG_LOOP = 15,
};

// Register files of the decoded form.
enum File : uint8_t {
    F_TEMP,
    F_INPUT,
    F_CONST,
    F_ADDR,
    F_OUT,
};

// Output slots: oPos, oFog, oPts, oD0, oD1, oT0..oT7.
enum : int { OUT_POS = 0, OUT_FOG = 1, OUT_PTS = 2, OUT_D0 = 3, OUT_T0 = 5, OUT_COUNT = 13 };

struct Src {
    uint8_t file;
    uint8_t swz[4];
    uint8_t neg;
    int8_t rel;  // component of a0 added to the index, 4 for aL, -1 for none
    int16_t index;
};

// A decoded destination. Bit i of mask enables component i (x is bit 0, w is bit 3), and a decoded
// mask is never 0. For F_OUT the index is one of the OUT_ slots, not the register number of the
// token.
struct Dst {
    uint8_t file;
    uint8_t index;
    uint8_t mask;
};

// One decoded instruction. The 16-bit jump targets are indexes into VsProgram::code and may equal
// its size, which ends the run. Fields that an opcode does not use stay zero, since the decoder
// starts from an empty Inst.
struct Inst {
    uint8_t op;
    uint8_t floorAddr;  // mov to a0 on vs_1_x truncates toward minus infinity; mova rounds
    uint8_t compare;    // ifc, breakc: 1 >, 2 ==, 3 >=, 4 <, 5 !=, 6 <=
    int16_t target;     // flow control: where execution goes on
    int16_t reg;        // rep, loop: integer constant; if: boolean constant
    Dst dst;
    Src src[3];
};

struct OpInfo {
    int op;
    int sources;
    int minMajor;  // first shader model that has it
};

// Plain instructions with a destination (nop aside) and the number of sources to read after it.
// Flow control, dcl and the def family are decoded separately and are absent here. The counts
// include operands the interpreter ignores: sgn and sincos list three sources but run on the
// first, and the other two still have to be consumed to keep the token position right.
const OpInfo kOps[] = {
    {OP_NOP, 0, 1},    {OP_MOV, 1, 1},  {OP_ADD, 2, 1},  {OP_SUB, 2, 1},  {OP_MAD, 3, 1},  {OP_MUL, 2, 1},
    {OP_RCP, 1, 1},    {OP_RSQ, 1, 1},  {OP_DP3, 2, 1},  {OP_DP4, 2, 1},  {OP_MIN, 2, 1},  {OP_MAX, 2, 1},
    {OP_SLT, 2, 1},    {OP_SGE, 2, 1},  {OP_EXP, 1, 1},  {OP_LOG, 1, 1},  {OP_LIT, 1, 1},  {OP_DST, 2, 1},
    {OP_LRP, 3, 2},    {OP_FRC, 1, 1},  {OP_M4X4, 2, 1}, {OP_M4X3, 2, 1}, {OP_M3X4, 2, 1}, {OP_M3X3, 2, 1},
    {OP_M3X2, 2, 1},   {OP_POW, 2, 2},  {OP_CRS, 2, 2},  {OP_SGN, 3, 2},  {OP_ABS, 1, 2},  {OP_NRM, 1, 2},
    {OP_SINCOS, 3, 2}, {OP_MOVA, 1, 2}, {OP_EXPP, 1, 1}, {OP_LOGP, 1, 1},
};

const OpInfo* FindOp(int op) {
    for (const OpInfo& info : kOps)
        if (info.op == op) return &info;
    return nullptr;
}

// Rows a matrix macro reads, or 0 for other instructions.
int MatrixRows(int op) {
    switch (op) {
    case OP_M4X4:
    case OP_M3X4: return 4;
    case OP_M4X3:
    case OP_M3X3: return 3;
    case OP_M3X2: return 2;
    default: return 0;
    }
}

// The type is split in the token: bits 28-30 give its low three bits and bits 11-12 its high two.
// For 0xE0000800 the first part is 6 and the second 8, which makes 14, REG_CONSTBOOL.
int RegTypeOf(DWORD t) { return (int)(((t >> 28) & 7) | ((t >> 8) & 0x18)); }
int RegNumOf(DWORD t) { return (int)(t & 0x7FF); }

}  // namespace

// A decoded program. After creation the interpreter reads it through a const pointer and keeps all
// changing state in RunState, so one program can serve any number of vertices.
struct VsProgram {
    DWORD version = 0;
    int major = 0;
    std::vector<Inst> code;
    struct Input {
        int usage, usageIndex, reg;
    };
    // In the order of the dcl instructions, which is also the order VsProgramInput enumerates;
    // each register appears at most once.
    std::vector<Input> inputs;
    // Collected while decoding, so it names each output that some instruction could write, even
    // one inside a branch that a given vertex does not take.
    unsigned outputMask = 0;
    // Lets Fetch skip the lookup in `defined` for programs without a def.
    bool hasDefs = false;
    uint8_t defined[256] = {};
    float defs[256][4] = {};
    bool definedI[16] = {};
    int defsI[16][4] = {};
    bool definedB[16] = {};
    BOOL defsB[16] = {};
};

namespace {

// Reads the token stream once from front to back and fills `prog`. Every reader returns false on
// the first problem, and the callers pass that straight up, so a failed decode leaves a
// half-filled program that must be thrown away.
struct Decoder {
    const DWORD* tokens = nullptr;
    size_t limit = 0;
    size_t pos = 0;
    std::string error;
    VsProgram* prog = nullptr;
    int major = 0;
    int minor = 0;

    // The returned false lets callers write `return Fail(...)`. The format attribute counts the
    // hidden `this` as argument 1, so the format string is argument 2.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool Next(DWORD* t) {
        // All token reads go through this bound except the jump over a comment, which makes its
        // own check; pos therefore never passes limit.
        if (pos >= limit) return Fail("token stream ends without an end token");
        *t = tokens[pos++];
        return true;
    }

    // vs_2_x with minor version 1 gets 32 temporaries, the size of RunState::r; the other accepted
    // versions get 12.
    int TempCount() const { return (major >= 2 && minor >= 1) ? 32 : 12; }

    // Open flow-control blocks while decoding: index of the opening instruction.
    std::vector<int> blocks;
    // Counted apart from `blocks` because loops and conditionals have different depth limits, and
    // because break and aL need to know whether any loop is open, even with an if in between.
    int loopDepth = 0;
    int ifDepth = 0;
    bool FlowControl(int op, DWORD t, Inst* inst);

    bool ReadDst(int op, Dst* d) {
        DWORD t = 0;
        if (!Next(&t)) return false;
        if (!(t & PARAM_BIT)) return Fail("instruction is missing its destination");
        if (t & RELATIVE_BIT) return Fail("relative addressing of a destination is not supported");
        // Bits 20-27 hold result modifiers and shifts. The interpreter applies none of them, so a
        // stream that sets one is refused rather than drawn wrongly.
        if ((t >> 20) & 0xFF) return Fail("destination modifiers are not supported in vertex shaders");
        int type = RegTypeOf(t);
        int num = RegNumOf(t);
        d->mask = (uint8_t)((t >> 16) & 0xF);
        // An instruction that writes nothing is refused, so the interpreter never meets a zero
        // mask.
        if (!d->mask) return Fail("empty write mask");
        switch (type) {
        case REG_TEMP:
            if (num >= TempCount()) return Fail("temporary register r%d out of range", num);
            d->file = F_TEMP;
            d->index = (uint8_t)num;
            break;
        case REG_ADDR:
            if (num != 0) return Fail("address register a%d out of range", num);
            // On vs_1_x a plain mov loads a0, and from vs_2_0 on mova takes over. No other
            // instruction may write it, because the interpreter converts the result to an integer
            // on this path.
            if (!(op == OP_MOVA || (op == OP_MOV && major == 1)))
                return Fail("address register written by an instruction that cannot write it");
            if (major == 1 && d->mask != 1) return Fail("only a0.x exists in vs_1_x");
            d->file = F_ADDR;
            d->index = 0;
            break;
        case REG_RASTOUT:
            if (num > 2) return Fail("rasterizer output %d out of range", num);
            d->file = F_OUT;
            // The three rasterizer outputs are numbered like OUT_POS, OUT_FOG and OUT_PTS, so the
            // register number maps straight onto the slot.
            d->index = (uint8_t)(OUT_POS + num);
            break;
        case REG_ATTROUT:
            if (num > 1) return Fail("colour output oD%d out of range", num);
            d->file = F_OUT;
            d->index = (uint8_t)(OUT_D0 + num);
            break;
        case REG_TEXCRDOUT:
            if (num > 7) return Fail("texture output oT%d out of range", num);
            d->file = F_OUT;
            d->index = (uint8_t)(OUT_T0 + num);
            break;
        default: return Fail("register type %d cannot be written", type);
        }
        if (op == OP_MOVA && d->file != F_ADDR) return Fail("mova must write the address register");
        return true;
    }

    // Reads one source, which takes one token, or two when it is relative on shader model 2. The
    // caller needs no count of its own: the instruction length check in Decode compares positions
    // afterwards.
    bool ReadSrc(Src* s) {
        DWORD t = 0;
        if (!Next(&t)) return false;
        if (!(t & PARAM_BIT)) return Fail("instruction is missing a source");
        int type = RegTypeOf(t);
        int num = RegNumOf(t);
        int mod = (int)((t >> 24) & 0xF);
        // Modifier 0 is none and 1 is negate, so once larger values are refused the number itself
        // serves as the neg flag.
        if (mod > 1) return Fail("source modifier %d is not supported", mod);
        s->neg = (uint8_t)mod;
        for (int i = 0; i < 4; ++i)
            s->swz[i] = (uint8_t)((t >> (16 + 2 * i)) & 3);
        s->rel = -1;
        s->index = (int16_t)num;
        switch (type) {
        case REG_TEMP:
            if (num >= TempCount()) return Fail("temporary register r%d out of range", num);
            s->file = F_TEMP;
            break;
        case REG_INPUT:
            if (num > 15) return Fail("input register v%d out of range", num);
            s->file = F_INPUT;
            break;
        case REG_CONST:
            if (num > 255) return Fail("constant register c%d out of range", num);
            s->file = F_CONST;
            break;
        default: return Fail("register type %d cannot be read here", type);
        }
        if (t & RELATIVE_BIT) {
            // Fetch adds the address register for constants alone, so a relative input or
            // temporary has to stop here.
            if (s->file != F_CONST) return Fail("relative addressing of a register other than a constant");
            if (major == 1) {
                // vs_1_x has no separate address token; the relative bit by itself means a0.x.
                s->rel = 0;
            } else {
                DWORD r = 0;
                if (!Next(&r)) return false;
                if (!(r & PARAM_BIT)) return Fail("relative source is missing its address token");
                if (RegTypeOf(r) == REG_LOOP && RegNumOf(r) == 0) {
                    // Outside a loop aL has no defined value, so the stream is refused. A rep
                    // block also counts as a loop here, since both raise loopDepth.
                    if (!loopDepth) return Fail("aL used outside a loop");
                    s->rel = 4;
                } else if (RegTypeOf(r) == REG_ADDR && RegNumOf(r) == 0) {
                    // The address token selects a component of a0 through its swizzle, of which
                    // the first two bits are taken: c[a0.z + 5] gives rel 2 and index 5.
                    s->rel = (int8_t)((r >> 16) & 3);
                } else {
                    return Fail("relative addressing through a register other than a0 or aL");
                }
            }
        }
        return true;
    }

    bool Decode();
};

bool Decoder::Fail(const char* format, ...) {
    // The first message is kept, as it is closest to the cause. The position added to it is that
    // of the last token read, counted from 0 with the version token included.
    if (error.empty()) {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        char where[48];
        snprintf(where, sizeof(where), " (token %zu)", pos ? pos - 1 : 0);
        error = std::string(text) + where;
    }
    return false;
}

bool Decoder::Decode() {
    DWORD version = 0;
    if (!Next(&version)) return false;
    // A vertex shader has 0xFFFE in the high half of its version token, followed by major and
    // minor in one byte each: 0xFFFE0101 is vs_1_1.
    if ((version & 0xFFFF0000u) != 0xFFFE0000u) return Fail("not a vertex-shader version token: 0x%08X", version);
    major = (int)((version >> 8) & 0xFF);
    minor = (int)(version & 0xFF);
    if (!((major == 1 && minor <= 1) || (major == 2 && minor <= 1)))
        return Fail("unsupported vertex-shader version %d.%d", major, minor);
    prog->version = version;
    prog->major = major;
    bool declared[16] = {};

    for (;;) {
        size_t start = pos;
        DWORD t = 0;
        if (!Next(&t)) return false;
        // This and the comment test come before the bit checks, because the upper bits of a
        // comment token are a length and must not be read as instruction flags.
        if (t == TOKEN_END) break;
        int op = (int)(t & 0xFFFF);
        if (op == TOKEN_COMMENT) {
            size_t length = (t >> 16) & 0x7FFF;
            // Written as a comparison with what is left, so that no sum can overflow; pos is never
            // above limit here.
            if (length > limit - pos) return Fail("comment runs past the end of the stream");
            pos += length;
            continue;
        }
        if (t & PARAM_BIT) return Fail("parameter token where an instruction was expected");
        // Bit 28 marks a predicated instruction and bit 30 a co-issued one. Ignoring either would
        // run an instruction under the wrong conditions.
        if (t & 0x50000000u) return Fail("predicated or co-issued instructions are not supported");
        bool compares = op == OP_IFC || op == OP_BREAKC;
        // Bits 16-23 carry the comparison of ifc and breakc. On any other opcode they would ask
        // for a variant that the interpreter does not have.
        if (((t >> 16) & 0xFF) && !compares) return Fail("instruction controls are not supported for opcode %d", op);
        int length = (int)((t >> 24) & 0xF);

        if (op == OP_DCL) {
            DWORD usage = 0, reg = 0;
            if (!Next(&usage) || !Next(&reg)) return false;
            if (!(usage & PARAM_BIT) || !(reg & PARAM_BIT)) return Fail("dcl is missing its parameters");
            if ((usage & 0x1F) > 13) return Fail("unknown declaration usage %u", usage & 0x1F);
            if (RegTypeOf(reg) != REG_INPUT || RegNumOf(reg) > 15)
                return Fail("dcl of something other than an input register v0..v15");
            int r = RegNumOf(reg);
            // One register can be fed by one vertex element only, so a second dcl of it is an
            // error. Two registers with the same usage are not checked.
            if (declared[r]) return Fail("input register v%d declared twice", r);
            declared[r] = true;
            prog->inputs.push_back({(int)(usage & 0x1F), (int)((usage >> 16) & 0xF), r});
        } else if (op == OP_DEF || op == OP_DEFI || op == OP_DEFB) {
            DWORD reg = 0;
            if (!Next(&reg)) return false;
            if (!(reg & PARAM_BIT)) return Fail("definition is missing its register");
            int type = RegTypeOf(reg);
            int r = RegNumOf(reg);
            DWORD v[4] = {};
            // defb carries a single token, while def and defi carry four.
            int count = op == OP_DEFB ? 1 : 4;
            for (int i = 0; i < count; ++i)
                if (!Next(&v[i])) return false;
            if (op == OP_DEF) {
                if (type != REG_CONST || r > 255) return Fail("def of something other than c0..c255");
                prog->hasDefs = true;
                prog->defined[r] = 1;
                // The tokens hold the raw bits of the floats, so they are copied and not
                // converted. A later def of the same register replaces the earlier one.
                std::memcpy(prog->defs[r], v, sizeof(prog->defs[r]));
            } else if (op == OP_DEFI) {
                if (major < 2 || type != REG_CONSTINT || r > 15) return Fail("defi of something other than i0..i15");
                prog->definedI[r] = true;
                std::memcpy(prog->defsI[r], v, sizeof(prog->defsI[r]));
            } else {
                if (major < 2 || type != REG_CONSTBOOL || r > 15) return Fail("defb of something other than b0..b15");
                prog->definedB[r] = true;
                prog->defsB[r] = v[0] ? TRUE : FALSE;
            }
        } else if ((op >= OP_LOOP && op <= OP_ENDLOOP && op != 28) || (op >= OP_REP && op <= OP_BREAKC)) {
            // Flow control has operands of its own kind and goes round the kOps table. Opcode 28
            // lies inside the tested range but is left out of it, so it falls through to the
            // unknown opcode error.
            if (major < 2) return Fail("flow control needs vs_2_0 or above");
            Inst inst = {};
            if (!FlowControl(op, t, &inst)) return false;
            prog->code.push_back(inst);
        } else {
            const OpInfo* info = FindOp(op);
            if (!info) return Fail("unknown or unsupported opcode %d", op);
            if (info->minMajor > major) return Fail("opcode %d does not exist in vs_%d_x", op, major);
            Inst inst = {};
            inst.op = (uint8_t)op;
            // Set for any mov, but it matters only when the destination is a0, which ReadDst
            // permits for mov on vs_1_x alone.
            inst.floorAddr = (op == OP_MOV) ? 1 : 0;
            if (op != OP_NOP) {
                if (!ReadDst(op, &inst.dst)) return false;
                for (int i = 0; i < info->sources; ++i)
                    if (!ReadSrc(&inst.src[i])) return false;
                // The interpreter has no result for the remaining components of sincos and crs and
                // fills them with zeros; refusing the mask keeps those zeros out of the register.
                if (op == OP_SINCOS && (inst.dst.mask & 0xC)) return Fail("sincos writes only x and y");
                if (op == OP_CRS && (inst.dst.mask & 0x8)) return Fail("crs writes only x, y and z");
                int rows = MatrixRows(op);
                // A matrix macro names its first row and reads the next ones implicitly. m4x4 with
                // c252 reads up to c255 and passes, while c253 would need c256 and fails. For a
                // relative constant this covers the static part, and Fetch handles the rest.
                if (rows && inst.src[1].index + rows - 1 > (inst.src[1].file == F_CONST   ? 255
                                                            : inst.src[1].file == F_INPUT ? 15
                                                                                          : TempCount() - 1))
                    return Fail("matrix rows run past the last register");
                // With n rows the macro yields n components. For three rows the limit is 1 << 3 =
                // 8, so .xyz (7) passes and any mask with w (8 or more) fails.
                if (rows && inst.dst.mask >= (1 << rows))
                    return Fail("matrix macro writes more components than it has rows");
                if (inst.dst.file == F_OUT) {
                    int slot = inst.dst.index;
                    // Texture outputs follow one another both as slots and as mask bits: oT2 is
                    // slot 7, which shifts VS_OUTPUT_TEX0 left by 2.
                    prog->outputMask |= slot == OUT_POS      ? VS_OUTPUT_POSITION
                                        : slot == OUT_FOG    ? VS_OUTPUT_FOG
                                        : slot == OUT_PTS    ? VS_OUTPUT_PSIZE
                                        : slot == OUT_D0     ? VS_OUTPUT_DIFFUSE
                                        : slot == OUT_D0 + 1 ? VS_OUTPUT_SPECULAR
                                                             : (unsigned)VS_OUTPUT_TEX0 << (slot - OUT_T0);
                }
            }
            prog->code.push_back(inst);
        }
        // From shader model 2 on, every instruction states how many tokens follow it.
        if (major >= 2 && (size_t)length != pos - start - 1)
            return Fail("instruction length %d does not match its %zu parameter tokens", length, pos - start - 1);
        // On vs_1_x the length field may be left at 0, so it is checked only when it is filled in.
        if (major == 1 && length != 0 && (size_t)length != pos - start - 1)
            return Fail("instruction length %d does not match its %zu parameter tokens", length, pos - start - 1);
        // Jump targets are stored as int16_t and reach one past the closing instruction, so the
        // instruction count has to stay below 32767.
        if (prog->code.size() > 32000) return Fail("program too long");
    }
    if (!blocks.empty()) return Fail("flow-control block left open at the end of the program");
    return true;
}

// Called before `inst` is appended, so `here` is the index it will get. Jumps forward are not
// known when a block opens; they are filled in when it closes. With if at 4, else at 7 and endif
// at 9, the if gets target 8 and the else gets 10.
bool Decoder::FlowControl(int op, DWORD t, Inst* inst) {
    inst->op = (uint8_t)op;
    int here = (int)prog->code.size();
    auto closeTo = [&](int opener) {
        // Every break inside the block, and the opener itself, go past the closing instruction.
        for (int i = opener; i < here; ++i) {
            // A target of -1 marks a break that still waits for its loop. Breaks of an inner loop
            // were filled in when that loop closed, so the outer loop leaves them alone.
            Inst& in = prog->code[i];
            if (in.target == -1 && (in.op == OP_BREAK || in.op == OP_BREAKC)) in.target = (int16_t)(here + 1);
        }
    };
    switch (op) {
    case OP_REP:
    case OP_LOOP: {
        DWORD r = 0;
        if (op == OP_LOOP) {
            if (!Next(&r)) return false;
            if (!(r & PARAM_BIT) || RegTypeOf(r) != REG_LOOP || RegNumOf(r) != 0) return Fail("loop needs aL");
        }
        if (!Next(&r)) return false;
        if (!(r & PARAM_BIT) || RegTypeOf(r) != REG_CONSTINT || RegNumOf(r) > 15)
            return Fail("loop count from something other than i0..i15");
        // The interpreter keeps its open loops in an array of MAX_LOOP_DEPTH entries, and this
        // limit keeps accepted programs within it.
        if (++loopDepth > MAX_LOOP_DEPTH) return Fail("loops nested deeper than %d", MAX_LOOP_DEPTH);
        inst->reg = (int16_t)RegNumOf(r);
        blocks.push_back(here);
        return true;
    }
    case OP_ENDREP:
    case OP_ENDLOOP: {
        int want = op == OP_ENDREP ? OP_REP : OP_LOOP;
        // The innermost open block must be the matching opener. This also refuses an endrep or
        // endloop while an if inside the loop is still open, so blocks can never overlap.
        if (blocks.empty() || prog->code[blocks.back()].op != want)
            return Fail("%s without its %s", op == OP_ENDREP ? "endrep" : "endloop", op == OP_ENDREP ? "rep" : "loop");
        int opener = blocks.back();
        blocks.pop_back();
        // Take a loop with rep at 2, breakc at 5 and endrep at 8: rep and breakc both get target
        // 9, and endrep gets 3, the first instruction of the body.
        --loopDepth;
        closeTo(opener);
        prog->code[opener].target = (int16_t)(here + 1);  // a count of 0 skips the body
        inst->target = (int16_t)(opener + 1);             // the next round starts here
        return true;
    }
    case OP_IF:
    case OP_IFC: {
        if (op == OP_IF) {
            DWORD r = 0;
            if (!Next(&r)) return false;
            if (!(r & PARAM_BIT) || RegTypeOf(r) != REG_CONSTBOOL || RegNumOf(r) > 15)
                return Fail("if on something other than b0..b15");
            inst->reg = (int16_t)RegNumOf(r);
        } else {
            if (minor < 1) return Fail("comparisons in flow control need vs_2_x");
            // Codes 1 to 6 are the six comparisons listed at Inst::compare; 0 and 7 have no
            // meaning, and the interpreter would take them for <=.
            inst->compare = (uint8_t)((t >> 16) & 7);
            if (inst->compare == 0 || inst->compare == 7) return Fail("unknown comparison %d", inst->compare);
            if (!ReadSrc(&inst->src[0]) || !ReadSrc(&inst->src[1])) return false;
        }
        if (++ifDepth > MAX_IF_DEPTH) return Fail("conditionals nested deeper than %d", MAX_IF_DEPTH);
        blocks.push_back(here);
        return true;
    }
    case OP_ELSE: {
        if (blocks.empty()) return Fail("else without if");
        Inst& opener = prog->code[blocks.back()];
        // After an else the block's opener is that else, so a second else lands here too.
        if (opener.op != OP_IF && opener.op != OP_IFC) return Fail("else without if");
        opener.target = (int16_t)(here + 1);  // a false condition goes on after the else
        blocks.back() = here;                 // endif now closes the else
        return true;
    }
    case OP_ENDIF: {
        if (blocks.empty()) return Fail("endif without if");
        Inst& opener = prog->code[blocks.back()];
        if (opener.op != OP_IF && opener.op != OP_IFC && opener.op != OP_ELSE) return Fail("endif without if");
        // The opener is the if when there was no else, and the else otherwise. In both cases it
        // jumps past the endif.
        opener.target = (int16_t)(here + 1);
        blocks.pop_back();
        --ifDepth;
        return true;
    }
    default: {  // break, breakc
        if (minor < 1) return Fail("break needs vs_2_x");
        if (!loopDepth) return Fail("break outside a loop");
        if (op == OP_BREAKC) {
            inst->compare = (uint8_t)((t >> 16) & 7);
            if (inst->compare == 0 || inst->compare == 7) return Fail("unknown comparison %d", inst->compare);
            if (!ReadSrc(&inst->src[0]) || !ReadSrc(&inst->src[1])) return false;
        }
        inst->target = -1;  // set when the loop closes
        return true;
    }
    }
}

// The registers of one run, set up afresh for each vertex so that nothing carries over from the
// one before.
struct RunState {
    float r[32][4];
    float o[OUT_COUNT][4];
    int a0[4];
    int aL;
};

const float kZero[4] = {0, 0, 0, 0};

// Reads one source into `out` with swizzle and sign applied. `row` is added to the register index
// and is nonzero only for the later rows of a matrix macro. Working on a copy lets an instruction
// use the same register as source and destination.
inline void Fetch(const VsProgram* p, const RunState& st, const float (*inputs)[4], const float (*constF)[4],
                  const Src& s, int row, float out[4]) {
    const float* v;
    int index = s.index + row;
    switch (s.file) {
    case F_TEMP: v = st.r[index]; break;
    case F_INPUT: v = inputs[index]; break;
    default:
        if (s.rel >= 0) index += s.rel == 4 ? st.aL : st.a0[s.rel];
        // A relative index can leave the constant file and then reads as zeros: c[a0.x + 10] with
        // a0.x = -20 asks for -10. This test must come before either array is touched.
        if (index < 0 || index > 255)
            v = kZero;
        else
            v = (p->hasDefs && p->defined[index]) ? p->defs[index] : constF[index];
        break;
    }
    if (s.neg) {
        out[0] = -v[s.swz[0]];
        out[1] = -v[s.swz[1]];
        out[2] = -v[s.swz[2]];
        out[3] = -v[s.swz[3]];
    } else {
        out[0] = v[s.swz[0]];
        out[1] = v[s.swz[1]];
        out[2] = v[s.swz[2]];
        out[3] = v[s.swz[3]];
    }
}

inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

inline float Rcp(float x) { return x == 1.0f ? 1.0f : 1.0f / x; }
// Works on the magnitude, so a negative input gives a real result: -4 gives 0.5. Zero gives
// infinity.
inline float Rsq(float x) {
    x = std::fabs(x);
    return x == 1.0f ? 1.0f : 1.0f / std::sqrt(x);
}
inline float Log2Abs(float x) {
    // The sign is dropped first, and zero gives minus infinity explicitly.
    x = std::fabs(x);
    return x == 0.0f ? -HUGE_VALF : std::log2(x);
}

inline void Fill(float* d, float v) { d[0] = d[1] = d[2] = d[3] = v; }

}  // namespace

// Decodes at most tokenCount tokens. On success the caller owns the program and releases it with
// VsProgramDestroy, and the error text is emptied; on failure the result is null and the text says
// why. `error` may be null.
VsProgram* VsProgramCreateSized(const DWORD* tokens, size_t tokenCount, std::string* error) {
    if (!tokens) {
        if (error) *error = "no token stream";
        return nullptr;
    }
    VsProgram* prog = new VsProgram;
    Decoder dec;
    dec.tokens = tokens;
    dec.limit = tokenCount;
    dec.prog = prog;
    if (!dec.Decode()) {
        if (error) *error = dec.error;
        delete prog;
        return nullptr;
    }
    if (error) error->clear();
    return prog;
}

VsProgram* VsProgramCreate(const DWORD* tokens, std::string* error) {
    // The length is not given, so the stream has to carry its end token; the number is an upper
    // bound for the search.
    return VsProgramCreateSized(tokens, 65536, error);
}

void VsProgramDestroy(VsProgram* program) { delete program; }

DWORD VsProgramVersion(const VsProgram* program) { return program ? program->version : 0; }

int VsProgramInputCount(const VsProgram* program) { return program ? (int)program->inputs.size() : 0; }

// Returns false for a null program or an index out of range and leaves the outputs untouched. Each
// output pointer may be null when its value is not wanted.
bool VsProgramInput(const VsProgram* program, int i, int* usage, int* usageIndex, int* reg) {
    if (!program || i < 0 || i >= (int)program->inputs.size()) return false;
    const VsProgram::Input& in = program->inputs[i];
    if (usage) *usage = in.usage;
    if (usageIndex) *usageIndex = in.usageIndex;
    if (reg) *reg = in.reg;
    return true;
}

unsigned VsProgramOutputMask(const VsProgram* program) { return program ? program->outputMask : 0; }

// Runs the program for one vertex. `inputs` is indexed by v register and `constF` by c register,
// up to 255. constI and constB may be null, in which case constants the program does not define
// itself read as zero and false; the other pointers must be valid.
void VsProgramRun(const VsProgram* program, const float (*inputs)[4], const float (*constF)[4], const int (*constI)[4],
                  const BOOL* constB, VsOutput* out) {
    RunState st;
    std::memset(st.r, 0, sizeof(st.r));
    st.a0[0] = st.a0[1] = st.a0[2] = st.a0[3] = 0;
    // Outputs the program never writes keep these values: position and texture coordinates (0, 0,
    // 0, 1), white diffuse, black specular, fog factor 1 and point size 0.
    for (int i = 0; i < OUT_COUNT; ++i) {
        st.o[i][0] = st.o[i][1] = st.o[i][2] = 0.0f;
        st.o[i][3] = 1.0f;
    }
    Fill(st.o[OUT_D0], 1.0f);
    Fill(st.o[OUT_D0 + 1], 0.0f);
    st.o[OUT_FOG][0] = 1.0f;
    st.o[OUT_PTS][0] = 0.0f;

    st.aL = 0;

    const VsProgram* p = program;
    const int count = (int)p->code.size();
    // One open loop: rounds left including the current one, the step of aL, and the aL of the
    // surrounding code to put back on leaving.
    struct Loop {
        int remaining, step, outerAL;
    } loops[MAX_LOOP_DEPTH];
    int depth = 0;
    int executed = 0;
    static const int kNoInts[4] = {0, 0, 0, 0};
    for (int pc = 0; pc < count;) {
        const Inst& in = p->code[pc];
        // Reaching the limit ends the loop but not the function, so the outputs written so far are
        // still delivered.
        if (++executed > MAX_EXECUTED) break;
        float a[4], b[4], c[4], res[4];
        switch (in.op) {
        case OP_NOP: ++pc; continue;
        case OP_REP:
        case OP_LOOP: {
            // The constant holds count, start of aL and step. With (3, 5, 2) the body runs three
            // times with aL at 5, 7 and 9, after which aL returns to its former value.
            const int* iv = p->definedI[in.reg] ? p->defsI[in.reg] : constI ? constI[in.reg] : kNoInts;
            int n = iv[0] < 0 ? 0 : iv[0] > 255 ? 255 : iv[0];
            // A count of 0 goes past the closing instruction without opening a loop, so nothing
            // has to be undone. The depth test keeps the write below inside the array.
            if (n == 0 || depth == MAX_LOOP_DEPTH) {
                pc = in.target;
                continue;
            }
            loops[depth++] = {n, iv[2], st.aL};
            // rep leaves aL alone, so a rep inside a loop can still address through the aL of that
            // loop.
            if (in.op == OP_LOOP) st.aL = iv[1];
            ++pc;
            continue;
        }
        case OP_ENDREP:
        case OP_ENDLOOP:
            // The count drops at the end of a round, so the body has already run once when it is
            // first tested: a count of 3 goes 2, 1, 0 and jumps back twice.
            if (depth > 0 && --loops[depth - 1].remaining > 0) {
                if (in.op == OP_ENDLOOP) st.aL += loops[depth - 1].step;
                pc = in.target;
            } else {
                if (depth > 0) st.aL = loops[--depth].outerAL;
                ++pc;
            }
            continue;
        case OP_IF: {
            BOOL v = p->definedB[in.reg] ? p->defsB[in.reg] : constB ? constB[in.reg] : FALSE;
            pc = v ? pc + 1 : in.target;
            continue;
        }
        case OP_IFC:
        case OP_BREAKC:
        case OP_BREAK: {
            bool yes = true;
            if (in.op != OP_BREAK) {
                // The comparison looks at the first component after swizzling, so c0.w compares w.
                Fetch(p, st, inputs, constF, in.src[0], 0, a);
                Fetch(p, st, inputs, constF, in.src[1], 0, b);
                switch (in.compare) {
                case 1: yes = a[0] > b[0]; break;
                case 2: yes = a[0] == b[0]; break;
                case 3: yes = a[0] >= b[0]; break;
                case 4: yes = a[0] < b[0]; break;
                case 5: yes = a[0] != b[0]; break;
                default: yes = a[0] <= b[0]; break;
                }
            }
            if (in.op == OP_IFC) {
                pc = yes ? pc + 1 : in.target;
            } else if (yes) {
                // A break jumps past the closing instruction, which would otherwise have closed
                // the loop, so it has to drop the loop and restore aL itself.
                if (depth > 0) st.aL = loops[--depth].outerAL;
                pc = in.target;
            } else {
                ++pc;
            }
            continue;
        }
        // Reached by running off the end of the true branch, so it skips the false branch. A false
        // condition enters one instruction later and never executes the else.
        case OP_ELSE: pc = in.target; continue;
        case OP_ENDIF: ++pc; continue;
        case OP_MOV:
        case OP_MOVA: Fetch(p, st, inputs, constF, in.src[0], 0, res); break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_MIN:
        case OP_MAX:
        case OP_SLT:
        case OP_SGE:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            for (int i = 0; i < 4; ++i) {
                switch (in.op) {
                case OP_ADD: res[i] = a[i] + b[i]; break;
                case OP_SUB: res[i] = a[i] - b[i]; break;
                case OP_MUL: res[i] = a[i] * b[i]; break;
                case OP_MIN: res[i] = a[i] < b[i] ? a[i] : b[i]; break;
                case OP_MAX: res[i] = a[i] >= b[i] ? a[i] : b[i]; break;
                case OP_SLT: res[i] = a[i] < b[i] ? 1.0f : 0.0f; break;
                default: res[i] = a[i] >= b[i] ? 1.0f : 0.0f; break;
                }
            }
            break;
        case OP_MAD:
        case OP_LRP:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            Fetch(p, st, inputs, constF, in.src[2], 0, c);
            if (in.op == OP_MAD)
                for (int i = 0; i < 4; ++i)
                    res[i] = a[i] * b[i] + c[i];
            else
                for (int i = 0; i < 4; ++i)
                    res[i] = a[i] * (b[i] - c[i]) + c[i];
            break;
        case OP_DP3:
        case OP_DP4:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            Fill(res, in.op == OP_DP3 ? Dot3(a, b) : Dot4(a, b));
            break;
        case OP_RCP:
        case OP_RSQ:
        case OP_EXP:
        case OP_LOG: {
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            // Scalar instructions read the last component after swizzling. A source such as c0.x
            // repeats x in all four places, so this picks x; without a swizzle it is w.
            float x = a[3];
            Fill(res, in.op == OP_RCP   ? Rcp(x)
                      : in.op == OP_RSQ ? Rsq(x)
                      : in.op == OP_EXP ? std::exp2(x)
                                        : Log2Abs(x));
            break;
        }
        case OP_EXPP: {
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            float x = a[3];
            if (p->major >= 2) {
                Fill(res, std::exp2(x));
            } else {
                // On vs_1_x the result is split in parts: for 2.5 x is 2^2 = 4, y is the fraction
                // 0.5, z is the full power, about 5.657, and w is 1. Since floor is used, -1.5
                // splits into -2 and 0.5.
                float f = std::floor(x);
                res[0] = std::exp2(f);
                res[1] = x - f;
                res[2] = std::exp2(x);
                res[3] = 1.0f;
            }
            break;
        }
        case OP_LOGP: {
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            float x = std::fabs(a[3]);
            // Zero has no exponent or mantissa to split, so it takes the plain path on vs_1_x as
            // well, with w still set to 1.
            if (p->major >= 2 || x == 0.0f) {
                Fill(res, Log2Abs(x));
                if (p->major < 2) res[3] = 1.0f;
            } else {
                int e;
                float m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
                // frexp puts the mantissa in [0.5, 1), while the instruction wants [1, 2), so one
                // factor of 2 moves over. For 10 = 0.625 * 2^4 the result is exponent 3 and
                // mantissa 1.25.
                res[0] = (float)(e - 1);
                res[1] = m * 2.0f;
                res[2] = std::log2(x);
                res[3] = 1.0f;
            }
            break;
        }
        case OP_FRC:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            for (int i = 0; i < 4; ++i)
                res[i] = a[i] - std::floor(a[i]);
            break;
        case OP_ABS:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            for (int i = 0; i < 4; ++i)
                res[i] = std::fabs(a[i]);
            break;
        case OP_SGN:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            for (int i = 0; i < 4; ++i)
                res[i] = a[i] > 0.0f ? 1.0f : a[i] < 0.0f ? -1.0f : 0.0f;
            break;
        case OP_NRM: {
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            // The length comes from x, y and z, but w is scaled too: (3, 4, 0, 10) has s = 0.2 and
            // becomes (0.6, 0.8, 0, 2).
            float s = Rsq(Dot3(a, a));
            for (int i = 0; i < 4; ++i)
                res[i] = a[i] * s;
            break;
        }
        case OP_POW:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            Fill(res, std::pow(std::fabs(a[3]), b[3]));
            break;
        case OP_CRS:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            res[0] = a[1] * b[2] - a[2] * b[1];
            res[1] = a[2] * b[0] - a[0] * b[2];
            res[2] = a[0] * b[1] - a[1] * b[0];
            res[3] = 0.0f;
            break;
        case OP_SINCOS:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            res[0] = std::cos(a[3]);
            res[1] = std::sin(a[3]);
            res[2] = res[3] = 0.0f;
            break;
        case OP_LIT: {
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            res[0] = 1.0f;
            res[1] = 0.0f;
            res[2] = 0.0f;
            res[3] = 1.0f;
            // Input x is the diffuse term, y the specular base and w the exponent. (0.5, 0.8, 0,
            // 2) gives (1, 0.5, 0.64, 1). A surface facing away (x not above 0) gets neither term,
            // whatever y holds.
            if (a[0] > 0.0f) {
                res[1] = a[0];
                float power = a[3] < -128.0f ? -128.0f : a[3] > 128.0f ? 128.0f : a[3];
                if (a[1] > 0.0f) res[2] = std::pow(a[1], power);
            }
            break;
        }
        case OP_DST:
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            Fetch(p, st, inputs, constF, in.src[1], 0, b);
            // Builds a distance vector from two partly filled sources: with (_, d*d, d*d, _) and
            // (_, 1/d, _, 1/d) the result is (1, d, d*d, 1/d).
            res[0] = 1.0f;
            res[1] = a[1] * b[1];
            res[2] = a[2];
            res[3] = b[3];
            break;
        default: {  // matrix macros
            int rows = MatrixRows(in.op);
            bool three = in.op == OP_M3X4 || in.op == OP_M3X3 || in.op == OP_M3X2;
            // The vector is fetched once before the rows, and results gather in `res`, so the
            // destination may overlap the vector or the matrix rows without spoiling later rows.
            Fetch(p, st, inputs, constF, in.src[0], 0, a);
            res[0] = res[1] = res[2] = res[3] = 0.0f;
            for (int row = 0; row < rows; ++row) {
                Fetch(p, st, inputs, constF, in.src[1], row, b);
                res[row] = three ? Dot3(a, b) : Dot4(a, b);
            }
            break;
        }
        }
        const Dst& d = in.dst;
        if (d.file == F_ADDR) {
            for (int i = 0; i < 4; ++i)
                if (d.mask & (1 << i)) {
                    // floor(v) for mov turns -1.5 into -2; rounding for mova turns 2.5 into 3 and
                    // -1.5 into -1.
                    float v = in.floorAddr ? std::floor(res[i]) : std::floor(res[i] + 0.5f);
                    // Keep the register in a range where the index sum cannot overflow.
                    st.a0[i] = v < -1024.0f ? -1024 : v > 1024.0f ? 1024 : (int)v;
                }
            ++pc;
            continue;
        }
        float* dst = d.file == F_TEMP ? st.r[d.index] : st.o[d.index];
        // Components outside the mask keep their old value; mask 5 writes x and z.
        for (int i = 0; i < 4; ++i)
            if (d.mask & (1 << i)) dst[i] = res[i];
        ++pc;
    }

    auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };  // NaN -> 0
    // Colours and fog are limited to 0..1 before they leave the shader, while position, texture
    // coordinates and point size go out as computed.
    for (int i = 0; i < 4; ++i) {
        out->pos[i] = st.o[OUT_POS][i];
        out->diffuse[i] = clamp01(st.o[OUT_D0][i]);
        out->specular[i] = clamp01(st.o[OUT_D0 + 1][i]);
        for (int t = 0; t < 8; ++t)
            out->tex[t][i] = st.o[OUT_T0 + t][i];
    }
    out->fog = clamp01(st.o[OUT_FOG][0]);
    out->psize = st.o[OUT_PTS][0];
}

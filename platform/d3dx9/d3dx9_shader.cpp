// Vertex-shader assembler: vs_1_1, vs_2_0 and vs_2_x text to Direct3D 9 shader
// bytecode (version token, instruction tokens with their parameter tokens, end
// token). Each line holds one instruction; "//" and ";" start comments.

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx9/d3dx9.h"

namespace {

// Register types as the token layout encodes them.
enum RegType : int {
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3,
    REG_RASTOUT = 4,
    REG_ATTROUT = 5,
    REG_TEXCRDOUT = 6,
    REG_CONSTINT = 7,
    // Types above 7 do not fit the three type bits at the top of a parameter token, so RegBits
    // splits them into two fields.
    REG_CONSTBOOL = 14,
    REG_LOOP = 15,
};

// These opcodes are tested by name in the code. Others, such as 33 for crs and the flow-control
// opcodes 27 to 45, are compared as plain numbers, so a changed table entry also needs a search
// for its literal.
enum : int { OP_MOV = 1, OP_MOVA = 46, OP_DCL = 31, OP_DEFB = 47, OP_DEFI = 48, OP_DEF = 81 };

// PARAM_BIT is set on each register and usage token. The values that follow a def, defi or defb
// register are raw words and do not carry it.
enum : DWORD { TOKEN_END = 0x0000FFFF, PARAM_BIT = 0x80000000u, RELATIVE_BIT = 0x00002000u };

// The kind selects the extra operand checks in Destination and Source. KIND_SCALAR sources must
// name one component, KIND_MATRIX fixes the write mask and checks the row range, KIND_SINCOS
// limits the mask to x and y, and KIND_PLAIN adds nothing.
enum OpKind { KIND_PLAIN, KIND_SCALAR, KIND_MATRIX, KIND_SINCOS };

struct OpDef {
    const char* name;
    int opcode;
    // Counts the source operands without the destination, so Instruction expects sources + 1
    // operands. nop, with opcode 0, is the exception and takes none.
    int sources;
    // Lowest major version that accepts the instruction; 2 makes Instruction refuse it in vs_1_x
    // text.
    int minMajor;
    OpKind kind;
    int rows;  // matrix macros: components written
};

// Instruction looks names up here after lowercasing, so names must be lowercase. The opcode goes
// into the instruction token unchanged.
const OpDef kOps[] = {
    {"nop", 0, 0, 1, KIND_PLAIN, 0},      {"mov", 1, 1, 1, KIND_PLAIN, 0},    {"add", 2, 2, 1, KIND_PLAIN, 0},
    {"sub", 3, 2, 1, KIND_PLAIN, 0},      {"mad", 4, 3, 1, KIND_PLAIN, 0},    {"mul", 5, 2, 1, KIND_PLAIN, 0},
    {"rcp", 6, 1, 1, KIND_SCALAR, 0},     {"rsq", 7, 1, 1, KIND_SCALAR, 0},   {"dp3", 8, 2, 1, KIND_PLAIN, 0},
    {"dp4", 9, 2, 1, KIND_PLAIN, 0},      {"min", 10, 2, 1, KIND_PLAIN, 0},   {"max", 11, 2, 1, KIND_PLAIN, 0},
    {"slt", 12, 2, 1, KIND_PLAIN, 0},     {"sge", 13, 2, 1, KIND_PLAIN, 0},   {"exp", 14, 1, 1, KIND_SCALAR, 0},
    {"log", 15, 1, 1, KIND_SCALAR, 0},    {"lit", 16, 1, 1, KIND_PLAIN, 0},   {"dst", 17, 2, 1, KIND_PLAIN, 0},
    {"lrp", 18, 3, 2, KIND_PLAIN, 0},     {"frc", 19, 1, 1, KIND_PLAIN, 0},   {"m4x4", 20, 2, 1, KIND_MATRIX, 4},
    {"m4x3", 21, 2, 1, KIND_MATRIX, 3},   {"m3x4", 22, 2, 1, KIND_MATRIX, 4}, {"m3x3", 23, 2, 1, KIND_MATRIX, 3},
    {"m3x2", 24, 2, 1, KIND_MATRIX, 2},   {"pow", 32, 2, 2, KIND_SCALAR, 0},  {"crs", 33, 2, 2, KIND_PLAIN, 0},
    {"sgn", 34, 3, 2, KIND_PLAIN, 0},     {"abs", 35, 1, 2, KIND_PLAIN, 0},   {"nrm", 36, 1, 2, KIND_PLAIN, 0},
    {"sincos", 37, 3, 2, KIND_SINCOS, 0}, {"mova", 46, 1, 2, KIND_PLAIN, 0},  {"expp", 78, 1, 1, KIND_SCALAR, 0},
    {"logp", 79, 1, 1, KIND_SCALAR, 0},
};

// Instructions that exist in vertex shaders but that this assembler does not take.
const char* const kUnsupported[] = {"breakp", "call", "callnz", "ret", "label", "setp", "texldl"};

// Flow control: opcode, operands (0 none, 1 integer constant, 2 aL and integer
// constant, 3 boolean constant, 4 two compared values), vs_2_x only, and what
// the instruction does to the block stack (1 opens, 2 closes, 3 else, 0 none).
struct FlowDef {
    const char* name;
    int opcode;
    int operands;
    bool needs2x;
    int block;
};

// The block column drives the switch at the end of Flow. The opcodes of opening entries are also
// what blocks_ holds, and closers are matched against them by number, so the two must change
// together.
const FlowDef kFlow[] = {
    {"rep", 38, 1, false, 1}, {"endrep", 39, 0, false, 2}, {"loop", 27, 2, false, 1},  {"endloop", 29, 0, false, 2},
    {"if", 40, 3, false, 1},  {"else", 42, 0, false, 3},   {"endif", 43, 0, false, 2}, {"break", 44, 0, true, 0},
};

// The position in this list is the comparison code that Flow writes at bit 16, so the order is
// part of the output. Entry 0 is the plain form without a comparison and is skipped by the search.
const char* const kCompares[] = {"", "_gt", "_eq", "_ge", "_lt", "_ne", "_le"};

// The position in this list is the usage code that Declaration writes into the token, so the order
// must not change. For example, texcoord is entry 5.
const char* const kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                               "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};

// Result of ParseOperand for one operand. It fills both the mask and the swizzle reading of a
// suffix, because the parser does not know whether the operand is a destination or a source; the
// caller picks one.
struct Operand {
    bool negate = false;
    int type = -1;
    // With relative set, this is the constant offset added to the address register. It can then be
    // negative, as in c[a0.x - 5].
    int number = 0;
    bool relative = false;
    // Has a meaning only when relative is set: 0 to 3 select a component of a0, and 4 stands for
    // aL.
    int relComponent = 0;
    bool hasSuffix = false;
    // Becomes -1 when the letters are valid as a swizzle but not as a write mask, such as .yx or
    // .xx. Code that uses the mask has to reject that value first.
    int mask = 0xF;          // destination write mask
    // The default 0xE4 is x, y, z, w in order: 0 | 1 << 2 | 2 << 4 | 3 << 6.
    int swizzle = 0xE4;      // source swizzle, 2 bits per component
    int suffixLength = 0;    // letters after the dot
    bool replicate = false;  // suffix of one letter
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = (char)std::tolower((unsigned char)c);
    return out;
}

std::string_view Trim(std::string_view s) {
    // The cast matters in each character test here: passing a negative char to the cctype
    // functions is undefined, and bytes above 127 are negative where char is signed.
    while (!s.empty() && std::isspace((unsigned char)s.front()))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace((unsigned char)s.back()))
        s.remove_suffix(1);
    return s;
}

// Position names and colour names give the same numbers, so .xyz and .rgb select the same
// components. The result -1 means the letter is no component.
int ComponentOf(char c) {
    switch (std::tolower((unsigned char)c)) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
    }
}

// Packs a register into a parameter token: the low three type bits go to bits 28 to 30, the next
// two to bits 11 and 12, and the number to the low 11 bits. For b3, type 14 is 8 + 6, giving
// 0x60000000 | 0x800 | 3 = 0x60000803. Callers add PARAM_BIT and the mask or swizzle.
DWORD RegBits(int type, int number) {
    return ((DWORD)(type & 7) << 28) | ((DWORD)(type & 0x18) << 8) | (DWORD)(number & 0x7FF);
}

// Keeps the state of one assembly. Line must be called for the lines in order, then Finish once;
// code is usable only if errorCount is still 0. An error does not stop the run, so one pass can
// report problems on several lines.
class Assembler {
public:
    // Holds whole instructions: each parser checks its operands before it appends, so a rejected
    // line leaves no partial tokens here.
    std::vector<DWORD> code;
    std::string errors;
    int errorCount = 0;

    void Line(int number, std::string_view text);
    void Finish(int lastLine);

private:
    // Line number that Error puts before its message; Line and Finish set it before anything can
    // fail.
    int line_ = 0;
    int major_ = 0;
    // Is 1 for vs_1_1 as well as for vs_2_x, so a test for vs_2_x must look at major_ too.
    int minor_ = 0;
    bool haveVersion_ = false;

    // The format positions are 2 and 3 because the implicit this pointer counts as the first
    // argument.
    bool Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool ParseOperand(std::string_view text, Operand* op);
    bool ParseIndex(std::string_view text, Operand* op);
    bool CheckRange(const Operand& op);
    const char* RegName(int type) const;
    bool Instruction(const std::string& name, std::vector<std::string_view>& args);
    bool Declaration(const std::string& name, std::vector<std::string_view>& args);
    bool Definition(int opcode, std::vector<std::string_view>& args);
    bool Flow(const std::string& name, std::vector<std::string_view>& args, bool* handled);
    bool FlowRegister(std::string_view text, int type, DWORD* token);

    // Open flow-control blocks: the opcode of each opening instruction.
    std::vector<int> blocks_;
    // Number of rep and loop entries in blocks_, kept beside the stack so that aL, break and the
    // nesting limits can be checked without a walk through it. Each push or pop of a loop must
    // update both.
    int loops_ = 0;
    bool Destination(int opcode, const OpDef* def, std::string_view text, DWORD* token);
    bool Source(const OpDef* def, int index, std::string_view text, std::vector<DWORD>* tokens);
};

// Appends one message line and returns false, so that a parser can fail with "return Error(...)".
// Text that does not fit the buffer is cut by vsnprintf.
bool Assembler::Error(const char* format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "line %d: ", line_);
    errors += prefix;
    errors += text;
    errors += '\n';
    ++errorCount;
    return false;
}

// Gives the prefix used in messages. The output registers oPos, oFog and oPts share the default
// "o", so a message shows them as o0, o1 and o2.
const char* Assembler::RegName(int type) const {
    switch (type) {
    case REG_TEMP: return "r";
    case REG_INPUT: return "v";
    case REG_CONST: return "c";
    case REG_ADDR: return "a";
    case REG_ATTROUT: return "oD";
    case REG_TEXCRDOUT: return "oT";
    case REG_CONSTINT: return "i";
    case REG_CONSTBOOL: return "b";
    case REG_LOOP: return "aL";
    default: return "o";
    }
}

// Index expression inside brackets: integers and at most one a0 component,
// joined by + and -, such as "a0.x + 12" or "1 + 5".
bool Assembler::ParseIndex(std::string_view text, Operand* op) {
    // Integers are summed, so "1 + 5" gives 6 and "a0.x + 12 - 2" gives offset 10 with relative
    // set. expectTerm alternates between terms and operators, which rejects "1 2", "1 +" and a
    // leading sign.
    int total = 0;
    int sign = 1;
    bool expectTerm = true;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (std::isspace((unsigned char)c)) {
            ++i;
            continue;
        }
        if (!expectTerm) {
            if (c != '+' && c != '-')
                return Error("expected + or - in the register index \"%.*s\"", (int)text.size(), text.data());
            sign = c == '+' ? 1 : -1;
            expectTerm = true;
            ++i;
            continue;
        }
        if (std::isdigit((unsigned char)c)) {
            int value = 0;
            while (i < text.size() && std::isdigit((unsigned char)text[i])) {
                value = value * 10 + (text[i] - '0');
                // Checked after each digit, so value cannot overflow however many digits follow.
                if (value > 100000) return Error("register index too large");
                ++i;
            }
            total += sign * value;
        } else if (std::tolower((unsigned char)c) == 'a' && i + 1 < text.size() &&
                   std::tolower((unsigned char)text[i + 1]) == 'l' &&
                   (i + 2 == text.size() || !std::isalnum((unsigned char)text[i + 2]))) {
            if (op->relative) return Error("register index uses an address register twice");
            if (sign < 0) return Error("the address register cannot be subtracted");
            i += 2;
            op->relative = true;
            op->relComponent = 4;  // the loop counter
        } else if (std::tolower((unsigned char)c) == 'a' && i + 1 < text.size() && text[i + 1] == '0') {
            if (op->relative) return Error("register index uses an address register twice");
            if (sign < 0) return Error("the address register cannot be subtracted");
            i += 2;
            op->relative = true;
            // A bare a0 without a component means a0.x.
            op->relComponent = 0;
            if (i < text.size() && text[i] == '.') {
                ++i;
                int comp = i < text.size() ? ComponentOf(text[i]) : -1;
                // A second letter, as in a0.xy, is refused because the index is a single value.
                if (comp < 0 || (i + 1 < text.size() && std::isalpha((unsigned char)text[i + 1])))
                    return Error("relative addressing needs one component of a0 (a0.x, a0.y, a0.z or a0.w)");
                op->relComponent = comp;
                ++i;
            }
        } else {
            return Error("unexpected '%c' in the register index", c);
        }
        expectTerm = false;
    }
    // Reached with expectTerm still set when the brackets are empty or the text ends in an
    // operator, as in "a0.x +".
    if (expectTerm) return Error("incomplete register index \"%.*s\"", (int)text.size(), text.data());
    op->number = total;
    return true;
}

bool Assembler::ParseOperand(std::string_view text, Operand* op) {
    // Kept untrimmed and with its sign so that messages can quote the operand as written.
    std::string_view full = text;
    text = Trim(text);
    if (text.empty()) return Error("missing operand");
    if (text.front() == '-') {
        op->negate = true;
        text = Trim(text.substr(1));
    }
    size_t i = 0;
    while (i < text.size() && std::isalpha((unsigned char)text[i]))
        ++i;
    // Letters and digits are split first and the name is compared in lowercase, so oT3 becomes
    // "ot" with number 3, and aL becomes "al" with no digits.
    std::string name = Lower(text.substr(0, i));
    size_t digitsStart = i;
    while (i < text.size() && std::isdigit((unsigned char)text[i]))
        ++i;
    std::string_view digits = text.substr(digitsStart, i - digitsStart);
    // At most five digits keep number at 99999 or less, so the sum below cannot overflow. Whether
    // the register exists is left to CheckRange.
    if (digits.size() > 5) return Error("register number too large in \"%.*s\"", (int)full.size(), full.data());
    int number = 0;
    for (char c : digits)
        number = number * 10 + (c - '0');

    if (name == "r")
        op->type = REG_TEMP;
    else if (name == "v")
        op->type = REG_INPUT;
    else if (name == "c")
        op->type = REG_CONST;
    else if (name == "a")
        op->type = REG_ADDR;
    else if (name == "al" && digits.empty())
        op->type = REG_LOOP;
    else if (name == "i")
        op->type = REG_CONSTINT;
    else if (name == "b")
        op->type = REG_CONSTBOOL;
    else if (name == "od")
        op->type = REG_ATTROUT;
    else if (name == "ot")
        op->type = REG_TEXCRDOUT;
    else if (name == "opos" || name == "ofog" || name == "opts") {
        if (!digits.empty()) return Error("unknown register \"%.*s\"", (int)full.size(), full.data());
        op->type = REG_RASTOUT;
        // The three named outputs share one register type and differ by number. Destination relies
        // on 0 being oPos, because it limits the others to one component.
        number = name == "opos" ? 0 : name == "ofog" ? 1 : 2;
    } else {
        return Error("unknown register \"%.*s\"", (int)full.size(), full.data());
    }
    op->number = number;

    while (i < text.size() && std::isspace((unsigned char)text[i]))
        ++i;
    if (i < text.size() && text[i] == '[') {
        // c5[a0.x] is refused because the number may stand either after the letter or in the
        // brackets, not both; c[a0.x + 5] is the accepted form.
        if (!digits.empty() || op->type != REG_CONST)
            return Error("only constant registers take an index in brackets: \"%.*s\"", (int)full.size(), full.data());
        size_t close = text.find(']', i);
        if (close == std::string_view::npos) return Error("missing ']' in \"%.*s\"", (int)full.size(), full.data());
        if (!ParseIndex(text.substr(i + 1, close - i - 1), op)) return false;
        // Sets the position after the bracket so that a suffix can follow, as in c[a0.x + 2].yzw.
        // ParseIndex has already replaced op->number.
        i = close + 1;
    } else if (digits.empty() && op->type != REG_RASTOUT && op->type != REG_LOOP) {
        // oPos, oFog, oPts and aL are complete without digits; the other registers need a number
        // or, for c, a bracket.
        return Error("register \"%.*s\" has no number", (int)full.size(), full.data());
    }

    while (i < text.size() && std::isspace((unsigned char)text[i]))
        ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        size_t start = i;
        while (i < text.size() && std::isalpha((unsigned char)text[i]))
            ++i;
        std::string_view suffix = text.substr(start, i - start);
        if (suffix.empty() || suffix.size() > 4)
            return Error("invalid component selection in \"%.*s\"", (int)full.size(), full.data());
        int comps[4];
        for (size_t k = 0; k < suffix.size(); ++k) {
            comps[k] = ComponentOf(suffix[k]);
            if (comps[k] < 0)
                return Error("invalid component '%c' in \"%.*s\"", suffix[k], (int)full.size(), full.data());
        }
        op->hasSuffix = true;
        op->suffixLength = (int)suffix.size();
        op->replicate = suffix.size() == 1;
        // As a swizzle, a short selection repeats its last component.
        op->swizzle = 0;
        // For .xy the components are 0, 1, 1, 1, which gives 1 << 2 | 1 << 4 | 1 << 6 = 0x54. A
        // single letter fills all four places.
        for (int k = 0; k < 4; ++k)
            op->swizzle |= comps[k < (int)suffix.size() ? k : (int)suffix.size() - 1] << (2 * k);
        // As a write mask, the components must appear in order, each once.
        op->mask = 0;
        int last = -1;
        for (size_t k = 0; k < suffix.size(); ++k) {
            // For .xz, last goes from -1 to 0 to 2 and the mask is 1 | 4 = 5. For .zx the second
            // letter is not above the first, so the mask becomes -1, yet parsing succeeds because
            // the swizzle is still valid for a source.
            if (comps[k] <= last) {
                op->mask = -1;
                break;
            }
            last = comps[k];
            op->mask |= 1 << comps[k];
        }
    }
    while (i < text.size() && std::isspace((unsigned char)text[i]))
        ++i;
    if (i != text.size()) return Error("unexpected text after the register in \"%.*s\"", (int)full.size(), full.data());
    return true;
}

// Each limit is the number of registers, so the highest valid number is one less. A limit of 0
// marks a type that the current major version lacks and gets its own message. The result depends
// on the version line having been read.
bool Assembler::CheckRange(const Operand& op) {
    int limit;
    switch (op.type) {
    case REG_TEMP: limit = (major_ == 2 && minor_ == 1) ? 32 : 12; break;
    case REG_INPUT: limit = 16; break;
    case REG_CONST: limit = 256; break;
    case REG_ADDR: limit = 1; break;
    case REG_ATTROUT: limit = 2; break;
    case REG_TEXCRDOUT: limit = 8; break;
    case REG_CONSTINT:
    case REG_CONSTBOOL: limit = major_ >= 2 ? 16 : 0; break;
    case REG_LOOP: limit = major_ >= 2 ? 1 : 0; break;
    // Covers the three named outputs, numbered 0 to 2 by ParseOperand.
    default: limit = 3; break;
    }
    if (limit == 0) return Error("%s registers do not exist in vs_1_x", RegName(op.type));
    if (op.number < 0 || op.number >= limit) {
        if (op.relative) return true;  // the final index is known only when the shader runs
        return Error("register %s%d out of range (%s0 to %s%d)", RegName(op.type), op.number, RegName(op.type),
                     RegName(op.type), limit - 1);
    }
    return true;
}

// Checks the operand as something that can be written, then builds its token from the mask. The
// opcode is needed as well as the table entry because a0 is tied to mov in version 1 and to mova
// from version 2.
bool Assembler::Destination(int opcode, const OpDef* def, std::string_view text, DWORD* token) {
    Operand op;
    if (!ParseOperand(text, &op)) return false;
    if (op.negate) return Error("a destination cannot be negated");
    if (op.relative) return Error("a destination cannot be addressed through a0");
    if (!CheckRange(op)) return false;
    // Must come before the mask is used below, since -1 would set every bit of the token when
    // shifted in.
    if (op.mask < 0) return Error("invalid write mask: components must be in x, y, z, w order");
    switch (op.type) {
    case REG_TEMP:
    case REG_ATTROUT:
    case REG_TEXCRDOUT:
    case REG_RASTOUT: break;
    case REG_ADDR:
        if (opcode == OP_MOV && major_ >= 2) return Error("a0 is written with mova in vs_2_0 and above");
        if (opcode != OP_MOV && opcode != OP_MOVA) return Error("only mov (vs_1_1) and mova write a0");
        if (major_ == 1 && op.mask != 1) return Error("vs_1_1 has only a0.x");
        break;
    default: return Error("register %s%d cannot be written", RegName(op.type), op.number);
    }
    if (opcode == OP_MOVA && op.type != REG_ADDR) return Error("mova writes only a0");
    int mask = op.mask;
    if (op.type == REG_RASTOUT && op.number > 0) {
        // oFog and oPts hold one value.
        if (op.hasSuffix && mask != 1) return Error("oFog and oPts take only the x component");
        // Without a suffix the mask would still be the default 0xF, so it is narrowed to x here.
        mask = 1;
    }
    if (def && def->kind == KIND_MATRIX) {
        // The mask follows from the rows: m4x3 has 3, so (1 << 3) - 1 = 7, which is .xyz. A
        // destination without a suffix gets this mask silently, but an explicit one must match it.
        int required = (1 << def->rows) - 1;
        if (op.hasSuffix && mask != required) return Error("%s writes exactly %d components", def->name, def->rows);
        mask = required;
    }
    // No suffix means mask 0xF, which fails this test and the one for crs, so both instructions
    // need an explicit mask such as .xy or .xyz.
    if (def && def->kind == KIND_SINCOS && (mask & 0xC)) return Error("sincos writes only x and y");
    if (def && def->opcode == 33 && (mask & 0x8)) return Error("crs writes only x, y and z");
    *token = PARAM_BIT | RegBits(op.type, op.number) | ((DWORD)mask << 16);
    return true;
}

// Checks one source operand and appends its token, followed by a second token for the address
// register when the index is relative and the version is 2 or above. The caller therefore takes
// the parameter count from the vector, not from the number of operands.
bool Assembler::Source(const OpDef* def, int index, std::string_view text, std::vector<DWORD>* tokens) {
    Operand op;
    if (!ParseOperand(text, &op)) return false;
    switch (op.type) {
    case REG_TEMP:
    case REG_INPUT:
    case REG_CONST: break;
    default: return Error("register %s%d cannot be read by %s", RegName(op.type), op.number, def->name);
    }
    if (!CheckRange(op)) return false;
    // This also refuses aL in version 1, because its relComponent is 4.
    if (op.relative && major_ == 1 && op.relComponent != 0) return Error("vs_1_1 addresses only through a0.x");
    if (op.relative && op.relComponent == 4 && loops_ == 0) return Error("aL is used outside a loop");
    if (def->kind == KIND_SCALAR && op.hasSuffix && !op.replicate)
        return Error("%s reads one component: use a single-component selection such as .x", def->name);
    // Version 1 accepts a scalar source without a suffix and keeps the swizzle 0xE4; from version
    // 2 the component must be written out.
    if (def->kind == KIND_SCALAR && !op.hasSuffix && major_ >= 2)
        return Error("%s reads one component: use a single-component selection such as .x", def->name);
    if (def->kind == KIND_MATRIX && index == 1 && (op.hasSuffix || op.negate))
        return Error("the matrix operand of %s takes no swizzle or negation", def->name);
    // A matrix instruction names its first row and reads the following registers too. m4x4 with
    // c252 ends at 252 + 3 = 255 and passes, while c253 would end at 256. A relative index is left
    // out because its final value is not known here.
    if (def->kind == KIND_MATRIX && index == 1 && !op.relative) {
        int last = op.number + def->rows - 1;
        int limit = op.type == REG_CONST ? 255 : op.type == REG_INPUT ? 15 : ((major_ == 2 && minor_ == 1) ? 31 : 11);
        if (last > limit) return Error("the rows of %s run past %s%d", def->name, RegName(op.type), limit);
    }
    DWORD token = PARAM_BIT | RegBits(op.type, op.number) | ((DWORD)op.swizzle << 16) | (op.negate ? (1u << 24) : 0u);
    if (op.relative) token |= RELATIVE_BIT;
    tokens->push_back(token);
    if (op.relative && major_ >= 2) {
        if (op.relComponent == 4)
            tokens->push_back(PARAM_BIT | RegBits(REG_LOOP, 0));
        else
            tokens->push_back(PARAM_BIT | RegBits(REG_ADDR, 0) | ((DWORD)(op.relComponent * 0x55) << 16));
    }
    return true;
}

// Splits the usage from its trailing digits, so dcl_texcoord1 gives "texcoord" and 1, and a
// missing number means 0. With v3.xy it emits the usage token 0x80010005 and the register token
// 0x90030003.
bool Assembler::Declaration(const std::string& name, std::vector<std::string_view>& args) {
    std::string usageText = name.substr(4);
    size_t digits = usageText.size();
    while (digits > 0 && std::isdigit((unsigned char)usageText[digits - 1]))
        --digits;
    std::string usageName = usageText.substr(0, digits);
    int usageIndex = 0;
    if (digits < usageText.size()) {
        // The limit of two digits also keeps std::stoi from throwing on a number that is too long.
        if (usageText.size() - digits > 2) return Error("usage index too large in \"%s\"", name.c_str());
        usageIndex = std::stoi(usageText.substr(digits));
        if (usageIndex > 15) return Error("usage index %d out of range (0 to 15)", usageIndex);
    }
    int usage = -1;
    for (int u = 0; u < (int)(sizeof(kUsages) / sizeof(kUsages[0])); ++u)
        if (usageName == kUsages[u]) usage = u;
    if (usage < 0) return Error("unknown declaration usage \"%s\"", usageName.c_str());
    if (args.size() != 1) return Error("%s takes 1 operand, got %zu", name.c_str(), args.size());
    Operand op;
    if (!ParseOperand(args[0], &op)) return false;
    if (op.type != REG_INPUT || op.negate || op.relative) return Error("dcl declares an input register v0 to v15");
    if (!CheckRange(op)) return false;
    if (op.mask <= 0) return Error("invalid write mask: components must be in x, y, z, w order");
    code.push_back((DWORD)OP_DCL | (major_ >= 2 ? (2u << 24) : 0u));
    code.push_back(PARAM_BIT | (DWORD)usage | ((DWORD)usageIndex << 16));
    code.push_back(PARAM_BIT | RegBits(REG_INPUT, op.number) | ((DWORD)op.mask << 16));
    return true;
}

// Handles def, defi and defb in one place: a constant register followed by four floats, four
// integers or one boolean. The values are collected in words first, so a bad value leaves code
// unchanged.
bool Assembler::Definition(int opcode, std::vector<std::string_view>& args) {
    const char* name = opcode == OP_DEF ? "def" : opcode == OP_DEFI ? "defi" : "defb";
    size_t values = opcode == OP_DEFB ? 1 : 4;
    if (args.size() != values + 1) return Error("%s takes %zu operands, got %zu", name, values + 1, args.size());
    Operand op;
    if (!ParseOperand(args[0], &op)) return false;
    int want = opcode == OP_DEF ? REG_CONST : opcode == OP_DEFI ? REG_CONSTINT : REG_CONSTBOOL;
    if (op.type != want || op.relative || op.negate || op.hasSuffix)
        return Error("%s defines a %s register", name, RegName(want));
    if (!CheckRange(op)) return false;
    DWORD words[4] = {};
    for (size_t k = 0; k < values; ++k) {
        std::string_view v = Trim(args[k + 1]);
        const char* first = v.data();
        const char* last = v.data() + v.size();
        if (opcode == OP_DEF) {
            // std::from_chars does not accept a leading plus sign, so it is skipped here. The
            // message still quotes the text with its sign.
            if (first != last && *first == '+') ++first;
            float f = 0;
            auto [end, ec] = std::from_chars(first, last, f);
            // Comparing end with last rejects trailing characters, so "1.0f" is not a number here.
            if (ec != std::errc() || end != last) return Error("\"%.*s\" is not a number", (int)v.size(), v.data());
            // Copies the bit pattern of the float, since the token stream stores it unconverted:
            // 1.0 becomes 0x3F800000.
            std::memcpy(&words[k], &f, 4);
        } else if (opcode == OP_DEFI) {
            int n = 0;
            auto [end, ec] = std::from_chars(first, last, n);
            if (ec != std::errc() || end != last) return Error("\"%.*s\" is not an integer", (int)v.size(), v.data());
            words[k] = (DWORD)n;
        } else {
            std::string b = Lower(v);
            if (b == "true" || b == "1")
                words[k] = 1;
            else if (b == "false" || b == "0")
                words[k] = 0;
            else
                return Error("\"%.*s\" is not true or false", (int)v.size(), v.data());
        }
    }
    // From version 2 the upper bits hold the number of tokens that follow: 5 for def and defi, 2
    // for defb. Version 1 leaves the field at zero.
    code.push_back((DWORD)opcode | (major_ >= 2 ? (DWORD)(values + 1) << 24 : 0u));
    code.push_back(PARAM_BIT | RegBits(op.type, op.number) | (0xFu << 16));
    for (size_t k = 0; k < values; ++k)
        code.push_back(words[k]);
    return true;
}

// Tries declarations and definitions first, then Flow, then the kOps table. The lists of known but
// refused names are consulted last, to give a clearer message than "unknown instruction".
bool Assembler::Instruction(const std::string& name, std::vector<std::string_view>& args) {
    if (name.rfind("dcl_", 0) == 0) return Declaration(name, args);
    if (name == "def") return Definition(OP_DEF, args);
    if (name == "defi" || name == "defb") {
        if (major_ < 2) return Error("%s needs vs_2_0 or above", name.c_str());
        return Definition(name == "defi" ? OP_DEFI : OP_DEFB, args);
    }
    // Flow returns false both for a name it does not know and for a failed instruction; handled
    // tells the two apart, so an error is not reported a second time as an unknown instruction.
    bool handled = false;
    bool ok = Flow(name, args, &handled);
    if (handled) return ok;
    const OpDef* def = nullptr;
    for (const OpDef& d : kOps)
        if (name == d.name) def = &d;
    if (!def) {
        for (const char* u : kUnsupported)
            if (name == u) return Error("flow-control instruction \"%s\" is not supported", name.c_str());
        if (name.find("_sat") != std::string::npos)
            return Error("instruction modifiers such as _sat are not available in vertex shaders");
        if (name == "dcl") return Error("dcl needs a usage, such as dcl_position0");
        return Error("unknown instruction \"%s\"", name.c_str());
    }
    if (def->minMajor > major_) return Error("%s needs vs_2_0 or above", def->name);
    size_t want = def->opcode == 0 ? 0 : (size_t)def->sources + 1;
    if (args.size() != want) return Error("%s takes %zu operands, got %zu", def->name, want, args.size());
    // The tokens are gathered apart because the instruction token comes first but holds their
    // count. In vs_2_0, "mov r0, c[a0.x + 12]" yields three parameters, so the instruction token
    // is 0x03000001.
    std::vector<DWORD> params;
    if (want > 0) {
        DWORD dst = 0;
        if (!Destination(def->opcode, def, args[0], &dst)) return false;
        params.push_back(dst);
        for (size_t k = 1; k < args.size(); ++k)
            if (!Source(def, (int)k - 1, args[k], &params)) return false;
    }
    code.push_back((DWORD)def->opcode | (major_ >= 2 ? (DWORD)params.size() << 24 : 0u));
    code.insert(code.end(), params.begin(), params.end());
    return true;
}

// Strips comments, then reads either the version or an instruction. The argument views point into
// the caller's text, which must stay unchanged until the call returns.
void Assembler::Line(int number, std::string_view text) {
    line_ = number;
    size_t cut = text.find("//");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    cut = text.find(';');
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    text = Trim(text);
    if (text.empty()) return;
    if (text.front() == '#') {
        Error("preprocessor directives are not supported");
        return;
    }
    size_t i = 0;
    while (i < text.size() && !std::isspace((unsigned char)text[i]))
        ++i;
    std::string name = Lower(text.substr(0, i));
    std::string_view rest = Trim(text.substr(i));

    if (!haveVersion_) {
        if (name == "vs_1_0" || name == "vs.1.0") {
            major_ = 1;
            minor_ = 0;
        } else if (name == "vs_1_1" || name == "vs.1.1") {
            major_ = 1;
            minor_ = 1;
        } else if (name == "vs_2_0" || name == "vs.2.0") {
            major_ = 2;
            minor_ = 0;
        } else if (name == "vs_2_x" || name == "vs.2.x") {
            major_ = 2;
            minor_ = 1;
        } else {
            Error("expected the version (vs_1_1, vs_2_0 or vs_2_x) before \"%s\"", name.c_str());
            // Version 1.1 is assumed so that later lines can still be checked. No bytecode results
            // from this, since the error has been counted.
            haveVersion_ = true;  // report the missing version once
            major_ = 1;
            minor_ = 1;
            return;
        }
        if (!rest.empty()) {
            Error("unexpected text after the version");
            return;
        }
        haveVersion_ = true;
        // For vs_2_x this gives 0xFFFE0201. It is the first word in code, because no instruction
        // is parsed before a version line has been handled.
        code.push_back(0xFFFE0000u | ((DWORD)major_ << 8) | (DWORD)minor_);
        return;
    }
    if (name.rfind("vs_", 0) == 0 || name.rfind("vs.", 0) == 0) {
        Error("second version line \"%s\"", name.c_str());
        return;
    }
    std::vector<std::string_view> args;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        args.push_back(Trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
        // A trailing comma would otherwise end the loop unnoticed. The empty entry makes "mov r0,"
        // fail as a missing operand in the check below.
        if (Trim(rest).empty()) {
            args.push_back(std::string_view());
            break;
        }
    }
    for (std::string_view a : args)
        if (a.empty()) {
            Error("missing operand");
            return;
        }
    Instruction(name, args);
}

// Parses an operand that must be a plain register of the given type, such as i0, b2 or aL, and
// gives it the identity swizzle. Anything that would alter the register, such as a sign, index or
// suffix, is refused.
bool Assembler::FlowRegister(std::string_view text, int type, DWORD* token) {
    Operand op;
    if (!ParseOperand(text, &op)) return false;
    if (op.type != type || op.negate || op.relative || op.hasSuffix)
        return Error("expected %s%s here, not \"%.*s\"", RegName(type), type == REG_LOOP ? "" : "n", (int)text.size(),
                     text.data());
    if (!CheckRange(op)) return false;
    *token = PARAM_BIT | RegBits(type, op.number) | (0xE4u << 16);
    return true;
}

// Works in three steps: find the entry, parse the operands, then update the block stack. The
// tokens are appended only after the nesting has been accepted.
bool Assembler::Flow(const std::string& name, std::vector<std::string_view>& args, bool* handled) {
    const FlowDef* def = nullptr;
    for (const FlowDef& f : kFlow)
        if (name == f.name) def = &f;
    int compare = 0;
    for (int c = 1; c <= 6 && !def; ++c) {
        // The comparison forms are built from the base name and the suffix list. if_lt matches at
        // c = 4 and yields the instruction token 0x02040029: two parameters, comparison 4, opcode
        // 41.
        if (name == std::string("if") + kCompares[c]) {
            static const FlowDef ifc = {"if_comp", 41, 4, true, 1};
            def = &ifc;
            compare = c;
        } else if (name == std::string("break") + kCompares[c]) {
            static const FlowDef breakc = {"break_comp", 45, 4, true, 0};
            def = &breakc;
            compare = c;
        }
    }
    if (!def) return false;
    *handled = true;
    if (major_ < 2) return Error("%s needs vs_2_0 or above", name.c_str());
    // The test of minor_ alone is enough here because the line above has already ruled out version
    // 1.
    if (def->needs2x && minor_ < 1) return Error("%s needs vs_2_x", name.c_str());
    size_t want = def->operands == 0 ? 0 : def->operands == 1 || def->operands == 3 ? 1 : 2;
    if (args.size() != want) return Error("%s takes %zu operands, got %zu", name.c_str(), want, args.size());

    std::vector<DWORD> params;
    DWORD token = 0;
    switch (def->operands) {
    case 1:
        if (!FlowRegister(args[0], REG_CONSTINT, &token)) return false;
        params.push_back(token);
        break;
    case 2:
        if (!FlowRegister(args[0], REG_LOOP, &token)) return false;
        params.push_back(token);
        if (!FlowRegister(args[1], REG_CONSTINT, &token)) return false;
        params.push_back(token);
        break;
    case 3:
        if (!FlowRegister(args[0], REG_CONSTBOOL, &token)) return false;
        params.push_back(token);
        break;
    case 4: {
        // Borrows the scalar checks of Source for both compared values, so each must name one
        // component, as in "if_gt r0.x, c0.y". Its name appears only in messages.
        static const OpDef compared = {"a comparison", 41, 2, 2, KIND_SCALAR, 0};
        if (!Source(&compared, 0, args[0], &params) || !Source(&compared, 1, args[1], &params)) return false;
        break;
    }
    default: break;
    }

    bool isLoop = def->opcode == 38 || def->opcode == 27;
    switch (def->block) {
    case 1:
        if (isLoop && loops_ >= 4) return Error("loops nested deeper than 4");
        // Conditionals are the open blocks that are not loops, so their depth is the stack size
        // minus loops_.
        if (!isLoop && blocks_.size() - loops_ >= 24) return Error("conditionals nested deeper than 24");
        blocks_.push_back(def->opcode);
        if (isLoop) ++loops_;
        break;
    case 2: {
        // Maps a closer to its opener: endrep to rep, endloop to loop, endif to if. endif also
        // accepts 41 for a comparison and 42 for a block that has passed its else.
        int opener = def->opcode == 39 ? 38 : def->opcode == 29 ? 27 : 40;
        bool matches = !blocks_.empty() &&
                       (blocks_.back() == opener || (opener == 40 && (blocks_.back() == 41 || blocks_.back() == 42)));
        if (!matches)
            return Error("%s without its %s", name.c_str(), opener == 38 ? "rep" : opener == 27 ? "loop" : "if");
        if (opener != 40) --loops_;
        blocks_.pop_back();
        break;
    }
    case 3:
        if (blocks_.empty() || (blocks_.back() != 40 && blocks_.back() != 41)) return Error("else without if");
        // Replacing the opener with 42 keeps the block open for endif and makes a second else in
        // the same block fail the test above.
        blocks_.back() = 42;
        break;
    default:
        // This case covers break and its comparison forms, which leave the stack alone but need an
        // enclosing loop.
        if (!loops_) return Error("%s outside a loop", name.c_str());
        break;
    }
    code.push_back((DWORD)def->opcode | ((DWORD)compare << 16) | ((DWORD)params.size() << 24));
    code.insert(code.end(), params.begin(), params.end());
    return true;
}

// Reports what can be known only at the end of the text, then appends the end token. Its messages
// carry the number of the last line.
void Assembler::Finish(int lastLine) {
    line_ = lastLine;
    if (!haveVersion_) Error("no version line (vs_1_1, vs_2_0 or vs_2_x)");
    if (!blocks_.empty()) Error("%zu flow-control block(s) not closed at the end of the text", blocks_.size());
    code.push_back(TOKEN_END);
}

bool IsWordChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Replaces every whole-word occurrence of each defined name.
std::string ApplyDefines(std::string text, const D3DXMACRO* defines) {
    // The list ends at the first entry with a null name, and a null list means no defines. Entries
    // are applied in order to the whole text, so a later name is also replaced inside the value of
    // an earlier one.
    for (const D3DXMACRO* d = defines; d && d->Name; ++d) {
        std::string name = d->Name;
        std::string value = d->Definition ? d->Definition : "";
        if (name.empty()) continue;
        size_t at = 0;
        while ((at = text.find(name, at)) != std::string::npos) {
            // A match counts only if no letter, digit or underscore touches it: a define named POS
            // changes "POS.x" but not "oPOS" or "POS2".
            bool startOk = at == 0 || !IsWordChar(text[at - 1]);
            bool endOk = at + name.size() >= text.size() || !IsWordChar(text[at + name.size()]);
            if (startOk && endOk) {
                text.replace(at, name.size(), value);
                // Moving past the inserted value means it is not searched again for the same name,
                // so a value that contains its own name does not loop forever.
                at += value.size();
            } else {
                at += name.size();
            }
        }
    }
    return text;
}

HRESULT MakeBuffer(const void* data, size_t size, LPD3DXBUFFER* out) {
    HRESULT hr = D3DXCreateBuffer((DWORD)size, out);
    if (FAILED(hr)) return hr;
    if (size) std::memcpy((*out)->GetBufferPointer(), data, size);
    return S_OK;
}

}  // namespace

// Applies the defines, feeds the text line by line to an Assembler and returns either the bytecode
// or the messages. Both outputs are cleared first, so the caller finds null in the one that is not
// filled.
HRESULT D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                           DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errors) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (!srcData || !shader) return D3DXERR_INVALIDDATA;

    std::string text(srcData, srcDataLen);
    // Text handed with a terminator inside the length ends there.
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    text = ApplyDefines(std::move(text), defines);

    Assembler as;
    int line = 1;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. Empty text still gives one pass with an empty line,
        // after which Finish reports the missing version.
        if (end == std::string::npos) end = text.size();
        std::string_view one(text.data() + start, end - start);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        as.Line(line, one);
        if (end == text.size()) break;
        start = end + 1;
        ++line;
    }
    as.Finish(line);

    if (as.errorCount) {
        // The extra byte copies the terminating zero, so the buffer can be read as a C string.
        // Without an errors pointer the caller gets just the result code.
        if (errors) MakeBuffer(as.errors.c_str(), as.errors.size() + 1, errors);
        return D3DXERR_INVALIDDATA;
    }
    return MakeBuffer(as.code.data(), as.code.size() * sizeof(DWORD), shader);
}

// Vertex-shader interpreter of the software device.
//
// A program is built once from a vs_1_1, vs_2_0 or vs_2_x token stream (the
// bytecode D3DXAssembleShader writes) and then run once per vertex. Creation
// checks the whole stream (version, instruction lengths, opcodes, register
// kinds and numbers, write masks) and decodes it into a compact form, so that
// running never reads outside its registers whatever the tokens said.
//
// Outputs a program does not write keep these values on return from
// VsProgramRun: pos (0, 0, 0, 1), diffuse (1, 1, 1, 1), specular (0, 0, 0, 0),
// every tex (0, 0, 0, 1), fog 1.0 (no fog), psize 0. VsProgramOutputMask says
// which outputs the program writes, so that the device can fall back to its
// render states (point size, fog) where the shader is silent.
//
// The colours and the fog value are clamped to [0, 1] on output, as the
// rasterizer of Direct3D 9 does; pos, tex and psize are passed as computed.
//
// Temporary registers start at (0, 0, 0, 0) for every vertex, so a component
// read before it is written reads 0. Constant reads through a0 or aL that land
// outside c0..c255 read (0, 0, 0, 0).
//
// A program is not changed by running it: several threads may run one program
// at once.
// Flow control: rep/endrep, loop/endloop (with aL), if/else/endif on boolean
// constants, and on vs_2_x if_comp, break and break_comp. Subroutines (call,
// label, ret) are refused. A run stops after 65536 executed instructions, so
// nested loops cannot hold the device.
#pragma once

#include <string>

#include "platform/win32/win32_types.h"

struct VsProgram;

struct VsOutput {
    float pos[4];
    float diffuse[4];
    float specular[4];
    float tex[8][4];
    float fog;
    float psize;
};

// Bits of VsProgramOutputMask.
enum : unsigned {
    VS_OUTPUT_POSITION = 0x1,
    VS_OUTPUT_FOG = 0x2,
    VS_OUTPUT_PSIZE = 0x4,
    VS_OUTPUT_DIFFUSE = 0x8,
    VS_OUTPUT_SPECULAR = 0x10,
    VS_OUTPUT_TEX0 = 0x20,  // VS_OUTPUT_TEX0 << n for oTn
};

// Builds a program from a token stream that ends with the end token (0x0000FFFF).
// Returns null and fills *error (when given) when the stream is invalid. Without
// a known size the scan stops at 65536 tokens.
VsProgram* VsProgramCreate(const DWORD* tokens, std::string* error);
// The same for a stream of at most tokenCount tokens (such as the size of an
// assembled code buffer / 4): a stream that runs past it is refused.
VsProgram* VsProgramCreateSized(const DWORD* tokens, size_t tokenCount, std::string* error);
void VsProgramDestroy(VsProgram* program);

// The shader version token (0xFFFE0101 for vs_1_1 ...).
DWORD VsProgramVersion(const VsProgram* program);

// The input registers the program declares (dcl), in declaration order.
int VsProgramInputCount(const VsProgram* program);
// usage: a D3DDECLUSAGE value; usageIndex: its index; reg: the v register number.
bool VsProgramInput(const VsProgram* program, int i, int* usage, int* usageIndex, int* reg);

unsigned VsProgramOutputMask(const VsProgram* program);

// Runs the program for one vertex. inputs: 16 v registers; constF: 256 float
// constants; constI: 16 integer constants; constB: 16 boolean constants.
// Constants defined in the program (def, defi, defb) take the place of the
// given ones.
void VsProgramRun(const VsProgram* program, const float (*inputs)[4], const float (*constF)[4], const int (*constI)[4],
                  const BOOL* constB, VsOutput* out);

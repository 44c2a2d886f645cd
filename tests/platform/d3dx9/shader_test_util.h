// Helpers shared by the assembler and interpreter tests.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9_vshader.h"
#include "platform/d3dx9/d3dx9.h"

// Assembles text; on failure returns an empty vector and the error text in *errors.
inline std::vector<DWORD> AssembleText(const std::string& text, std::string* errors = nullptr,
                                       HRESULT* result = nullptr) {
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER messages = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, D3DXSHADER_SKIPOPTIMIZATION,
                                    &code, &messages);
    if (result) *result = hr;
    std::vector<DWORD> tokens;
    if (code) {
        const DWORD* p = static_cast<const DWORD*>(code->GetBufferPointer());
        tokens.assign(p, p + code->GetBufferSize() / sizeof(DWORD));
        code->Release();
    }
    if (errors) errors->clear();
    if (messages) {
        if (errors) *errors = static_cast<const char*>(messages->GetBufferPointer());
        messages->Release();
    }
    return tokens;
}

// Registers handed to VsProgramRun, zero unless a test sets them.
struct VsRegisters {
    float inputs[16][4] = {};
    float constF[256][4] = {};
    int constI[16][4] = {};
    BOOL constB[16] = {};

    void Set(float (*file)[4], int index, float x, float y, float z, float w) {
        file[index][0] = x;
        file[index][1] = y;
        file[index][2] = z;
        file[index][3] = w;
    }
    void V(int i, float x, float y, float z, float w) { Set(inputs, i, x, y, z, w); }
    void C(int i, float x, float y, float z, float w) { Set(constF, i, x, y, z, w); }
};

// Assembles and runs text for one vertex; fails the test when either step fails.
inline bool RunText(const std::string& text, const VsRegisters& regs, VsOutput* out, std::string* why) {
    std::string errors;
    std::vector<DWORD> tokens = AssembleText(text, &errors);
    if (tokens.empty()) {
        *why = "assembly failed: " + errors;
        return false;
    }
    VsProgram* program = VsProgramCreateSized(tokens.data(), tokens.size(), why);
    if (!program) return false;
    VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, out);
    VsProgramDestroy(program);
    return true;
}

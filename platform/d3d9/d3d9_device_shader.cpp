// Vertex and pixel shaders: creation from their token streams, binding, and
// their constant registers.

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace swd3d {

namespace {

// Token count of a shader function up to and including its end token, or 0.
size_t ShaderLength(const DWORD* tokens) {
    // Token 0 is the version, so the search starts at 1. The bound stops a stream without an end
    // token, which then yields 0. The shortest valid stream, a version and an end token, yields 2.
    for (size_t i = 1; i < 65536; ++i) {
        DWORD t = tokens[i];
        if (t == 0x0000FFFF) return i + 1;
        // Comment data may contain the value of the end token, so it is jumped over. The length
        // sits in bits 16 to 30: 0x0003FFFE at index 1 moves i to 4, and the loop's own increment
        // goes on to 5, just past the three data words.
        if ((t & 0xFFFF) == 0xFFFE) i += (t >> 16) & 0x7FFF;  // comment block
    }
    return 0;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    TRACE_STATE("CreateVertexShader", "");
    if (!function || !shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The high word tells the kinds apart: 0xFFFE for vertex shaders, 0xFFFF for pixel shaders.
    if ((function[0] & 0xFFFF0000u) != 0xFFFE0000u) return D3DERR_INVALIDCALL;
    // A 2.0 device that reports extended vertex-shader caps also runs vs_2_x
    // code (version 2.1).
    DWORD supported = caps_.VertexShaderVersion & 0xFFFF;
    if (supported == 0x0200 && caps_.VS20Caps.DynamicFlowControlDepth > 0) supported = 0x0201;
    // The low word holds major and minor version, so a plain comparison orders them: with 0x0200
    // supported, 0x0101 passes and 0x0300 is refused. Caps without a vertex shader version refuse
    // all shaders.
    if ((caps_.VertexShaderVersion & 0xFFFF0000u) != 0xFFFE0000u || (function[0] & 0xFFFF) > supported)
        return D3DERR_INVALIDCALL;
    size_t length = ShaderLength(function);
    if (!length) return D3DERR_INVALIDCALL;
    std::string error;
    // The length found above is passed on, and the same count is used to copy the tokens into the
    // shader object, so the caller need not keep its array.
    VsProgram* program = VsProgramCreateSized(function, length, &error);
    if (!program) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(this, program, std::vector<DWORD>(function, function + length));
    return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    TRACE_STATE("SetVertexShader", "%p", static_cast<void*>(shader));
    // Null is allowed and unbinds the current shader.
    BindSwap(vs_, static_cast<VertexShader*>(shader));
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    TRACE_STATE("GetVertexShader", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = vs_;
    // The caller receives its own reference and must release it; with no shader bound it gets null
    // and D3D_OK.
    if (vs_) vs_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantF", "%u, %u", start, count);
    // Written as a subtraction because start + count could wrap: start 1 with count 0xFFFFFFFF
    // would add up to 0. Testing start first keeps 256 - start from wrapping in turn. Start 256
    // with count 0 passes and copies nothing.
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    // A register is four floats, hence 16 bytes for each one counted.
    std::memcpy(vsF_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantF", "%u, %u", start, count);
    if (!data || start > 256 || count > 256 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vsF_[start], count * 16);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantI", "%u, %u", start, count);
    // There are 16 integer registers of four ints each, checked in the same way as the float ones.
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(vsI_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantI", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, vsI_[start], count * 16);
    return D3D_OK;
}

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    TRACE_STATE("SetVertexShaderConstantB", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    // Boolean registers hold one BOOL each and not four values, so the size per register differs
    // from the other two kinds.
    std::memcpy(&vsB_[start], data, count * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    TRACE_STATE("GetVertexShaderConstantB", "%u, %u", start, count);
    if (!data || start > 16 || count > 16 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, &vsB_[start], count * sizeof(BOOL));
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    TRACE_STATE("CreatePixelShader", "");
    if (!function || !shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if ((function[0] & 0xFFFF0000u) != 0xFFFF0000u) return D3DERR_INVALIDCALL;
    // The device must report a pixel shader version at least as high as the shader's own; caps
    // without one refuse all pixel shaders.
    if ((caps_.PixelShaderVersion & 0xFFFF0000u) != 0xFFFF0000u ||
        (function[0] & 0xFFFF) > (caps_.PixelShaderVersion & 0xFFFF))
        return D3DERR_INVALIDCALL;
    size_t length = ShaderLength(function);
    if (!length) return D3DERR_INVALIDCALL;
    std::string error;
    PsProgram* program = PsProgramCreate(function, &error);
    // Unlike for vertex shaders, the reason for a failed translation is passed to NoteUnsupported
    // when there is one; the caller sees the same error code either way.
    if (!program) {
        if (!error.empty()) NoteUnsupported("pixel shader: " + error);
        return D3DERR_INVALIDCALL;
    }
    *shader = new PixelShader(this, program, std::vector<DWORD>(function, function + length));
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    TRACE_STATE("SetPixelShader", "%p", static_cast<void*>(shader));
    BindSwap(ps_, static_cast<PixelShader*>(shader));
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    TRACE_STATE("GetPixelShader", "");
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = ps_;
    // As with GetVertexShader, the reference added here belongs to the caller.
    if (ps_) ps_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    TRACE_STATE("SetPixelShaderConstantF", "%u, %u", start, count);
    // Pixel shaders have 32 float registers, against 256 for vertex shaders.
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(psF_[start], data, count * 16);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    TRACE_STATE("GetPixelShaderConstantF", "%u, %u", start, count);
    if (!data || start > 32 || count > 32 - start) return D3DERR_INVALIDCALL;
    std::memcpy(data, psF_[start], count * 16);
    return D3D_OK;
}

}  // namespace swd3d

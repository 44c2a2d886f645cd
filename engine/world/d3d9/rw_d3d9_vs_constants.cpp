/*
 * Computes the constants that generated vertex shaders read and uploads them to the registers
 * named in the shader's constant record. Material colour, fog, UV transform, environment map and
 * bump map each have their own setter, and they share Upload, which drops values the shader has no
 * register for. Fog and the camera-based effects read the current camera from the driver's
 * globals, so it must be set before they are called.
 */
#include "engine/world/d3d9/rw_d3d9_vs_constants.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "platform/d3dx9/d3dx9.h"

namespace {

// Converts exponents from base e to base 2: e^-x equals 2^-(x * 1.442695).
constexpr float kLog2E = 1.442695f;

// The count is in registers of four floats, not in single floats.
void Upload(RwUInt8 reg, const float* values, UINT count) {
    IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice();
    if (device == nullptr || reg == rwD3D9VSNOREGISTER) return;
    device->SetVertexShaderConstantF(reg, values, count);
}

// The inverse of a frame's world matrix as a 4x4.
D3DMATRIX InverseOfFrame(RwFrame* frame) {
    RwMatrix inverse;
    RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
    D3DMATRIX m;
    RwD3D9VSMatrixFromRwMatrix(&m, &inverse);
    return m;
}

RwFrame* CameraFrame() {
    const RwCamera* camera = RwD3D9Globals.currentCamera;
    return camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
}

}  // namespace

void RwD3D9VSSetMaterialColor(const RwRGBA* color, const RwD3D9VSConstantRecord* record) {
    // Colour bytes 0 to 255 become 0 to 1.
    const float c[4] = {color->red / 255.0f, color->green / 255.0f, color->blue / 255.0f, color->alpha / 255.0f};
    Upload(record->materialColor, c, 1);
}

void RwD3D9VSSetFogConstant(RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record) {
    const RwUInt32 fog = RwD3D9VSDescFog(desc);
    if (fog == rwD3D9VSFOGNONE || RwD3D9VSGenerator.pixelFog) return;
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (fog == rwD3D9VSFOGLINEAR) {
        const RwCamera* camera = RwD3D9Globals.currentCamera;
        // Equal planes would make the range zero and the division below invalid, so the register
        // keeps its old value.
        if (camera == nullptr || camera->farPlane == camera->fogPlane) return;
        const float range = camera->farPlane - camera->fogPlane;
        // With these two values d * c[0] + c[1] is 1 at the fog plane and 0 at the far plane. For
        // a far plane of 100 and a fog plane of 60 they are -0.025 and 2.5, which gives 0.5 at
        // distance 80.
        c[0] = -1.0f / range;
        c[1] = camera->farPlane / range;
    } else {
        RwUInt32 bits = 0;
        RwD3D9GetRenderState(D3DRS_FOGDENSITY, &bits);
        float density;
        // The render state holds the bits of a float in an integer, so they are copied, not
        // converted.
        std::memcpy(&density, &bits, sizeof(density));
        // The shader fogs with 1 / 2^(d x c.x) and, squared, 1 / 2^((d x c.x)^2).
        // Fixed function fogs with e^-(d x density) and e^-((d x density)^2), so
        // the squared mode takes the root of log2(e) to match it.
        c[0] = fog == rwD3D9VSFOGEXP ? density * kLog2E : density * std::sqrt(kLog2E);
    }
    Upload(record->fog, c, 1);
}

void RwD3D9VSSetUVMatrixConstant(const RwMatrix* matrix, const RwD3D9VSConstantRecord* record) {
    // Each row gathers what one output coordinate needs, so a dot product with the input gives u
    // or v. The matrix's z results are left out.
    const float rows[8] = {matrix->right.x, matrix->up.x, matrix->at.x, matrix->pos.x,
                           matrix->right.y, matrix->up.y, matrix->at.y, matrix->pos.y};
    Upload(record->effect, rows, 2);
}

void RwD3D9VSSetEnvMapConstants(RwFrame* frame, RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record) {
    // Must come before the register offsets are added, since the sum would no longer equal the
    // no-register mark and Upload would accept it.
    if (record->effect == rwD3D9VSNOREGISTER) return;
    const RwUInt32 effect = RwD3D9VSDescEffect(desc);
    if (effect == 2 || effect == 3) {
        // Normals in [-1, 1] to texture coordinates in [0, 1], v downwards.
        const D3DMATRIX scale = {{{0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
        D3DMATRIX t;
        if (frame != nullptr) {
            const D3DMATRIX inverse = InverseOfFrame(frame);
            D3DMATRIX product;
            D3DXMatrixMultiply(&product, &inverse, &scale);
            RwD3D9VSGetTransposedRotationProduct(&t, &product);
        } else {
            RwD3D9VSGetTransposedViewProduct(&t, &scale);
        }
        // Set after the product, which fills the whole matrix. Together with the 0.5 scale this
        // maps -1 to 0 and 1 to 1; for v the negative scale turns that round.
        t._14 = 0.5f;
        t._24 = 0.5f;
        Upload((RwUInt8)(record->effect + (effect == 3 ? 2 : 0)), &t._11, 2);
        return;
    }
    // One register for the eye position, then three for the world matrix rows. Without a camera
    // the eye stays at the origin.
    float c[4 * 4] = {};
    RwFrame* cameraFrame = CameraFrame();
    if (cameraFrame != nullptr) {
        RwV3d eye;
        RwD3D9VSWorldToObjectPoint(&RwFrameGetWorldMatrix(cameraFrame)->pos, &eye);
        c[0] = eye.x;
        c[1] = eye.y;
        c[2] = eye.z;
    }
    D3DMATRIX rows;
    RwD3D9VSGetTransposedWorldMatrix(&rows);
    // The matrix is transposed, so its first three rows carry rotation and translation and the
    // fourth can be dropped.
    std::memcpy(c + 4, &rows._11, sizeof(float) * 12);
    Upload((RwUInt8)(record->effect + (effect == 10 ? 0 : 2)), c, 4);
}

void RwD3D9VSSetBumpMapConstants(RwFrame* frame, RwReal coefficient, const RwD3D9VSConstantRecord* record) {
    // Without a frame of its own the effect follows the current camera.
    if (frame == nullptr) frame = CameraFrame();
    if (frame == nullptr || record->effect == rwD3D9VSNOREGISTER) return;
    const D3DMATRIX inverse = InverseOfFrame(frame);
    D3DMATRIX t;
    RwD3D9VSGetTransposedWorldProduct(&t, &inverse);
    float rows[8];
    for (int r = 0; r < 2; ++r) {
        for (int k = 0; k < 3; ++k)
            rows[r * 4 + k] = t.m[r][k] * coefficient;
        // A zero fourth value keeps translation out, as the rows transform directions and not
        // points.
        rows[r * 4 + 3] = 0.0f;
    }
    Upload(record->effect, rows, 2);
}

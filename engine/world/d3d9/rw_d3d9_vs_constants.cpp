#include "engine/world/d3d9/rw_d3d9_vs_constants.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"

namespace {

constexpr float kLog2E = 1.442695f;

void Upload(RwUInt8 reg, const float* values, UINT count) {
    IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice();
    if (device == nullptr || reg == rwD3D9VSNOREGISTER) return;
    device->SetVertexShaderConstantF(reg, values, count);
}

}  // namespace

void RwD3D9VSSetMaterialColor(const RwRGBA* color, const RwD3D9VSConstantRecord* record) {
    const float c[4] = {color->red / 255.0f, color->green / 255.0f, color->blue / 255.0f, color->alpha / 255.0f};
    Upload(record->materialColor, c, 1);
}

void RwD3D9VSSetFogConstant(RwD3D9VSDesc desc, const RwD3D9VSConstantRecord* record) {
    const RwUInt32 fog = RwD3D9VSDescFog(desc);
    if (fog == rwD3D9VSFOGNONE || RwD3D9VSGenerator.pixelFog) return;
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (fog == rwD3D9VSFOGLINEAR) {
        const RwCamera* camera = RwD3D9Globals.currentCamera;
        if (camera == nullptr || camera->farPlane == camera->fogPlane) return;
        const float range = camera->farPlane - camera->fogPlane;
        c[0] = -1.0f / range;
        c[1] = camera->farPlane / range;
    } else {
        RwUInt32 bits = 0;
        RwD3D9GetRenderState(D3DRS_FOGDENSITY, &bits);
        float density;
        std::memcpy(&density, &bits, sizeof(density));
        // The shader fogs with 1 / 2^(d x c.x) and, squared, 1 / 2^((d x c.x)^2).
        // Fixed function fogs with e^-(d x density) and e^-((d x density)^2), so
        // the squared mode takes the root of log2(e) to match it.
        c[0] = fog == rwD3D9VSFOGEXP ? density * kLog2E : density * std::sqrt(kLog2E);
    }
    Upload(record->fog, c, 1);
}

void RwD3D9VSSetUVMatrixConstant(const RwMatrix* matrix, const RwD3D9VSConstantRecord* record) {
    const float rows[8] = {matrix->right.x, matrix->up.x, matrix->at.x, matrix->pos.x,
                           matrix->right.y, matrix->up.y, matrix->at.y, matrix->pos.y};
    Upload(record->effect, rows, 2);
}

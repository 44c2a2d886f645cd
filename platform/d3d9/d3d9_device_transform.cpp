// Transforms, the material and the lights of the fixed-function pipeline.

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

// Only copies the matrix into its slot. Nothing is combined here: a fixed-function Draw multiplies
// world, view and projection afresh and moves the lights into view space with view_, so transforms
// and lights may be set in either order.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    TRACE_STATE("SetTransform", "%d", static_cast<int>(state));
    if (!matrix) return D3DERR_INVALIDCALL;
    int s = static_cast<int>(state);
    // One world matrix is kept, at state 256. States 257 to 511 store nothing yet still return
    // D3D_OK, while 512 fails.
    if (s == D3DTS_VIEW)
        view_ = *matrix;
    else if (s == D3DTS_PROJECTION)
        proj_ = *matrix;
    else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        texm_[s - D3DTS_TEXTURE0] = *matrix;
    else if (s == 256)
        world_ = *matrix;
    else if (s > 256 && s < 512)
        NoteUnsupported("vertex blending world matrices");
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    TRACE_STATE("GetTransform", "%d", static_cast<int>(state));
    if (!matrix) return D3DERR_INVALIDCALL;
    int s = static_cast<int>(state);
    // States 257 to 511 read back as the identity, whatever matrix was passed to SetTransform.
    if (s == D3DTS_VIEW)
        *matrix = view_;
    else if (s == D3DTS_PROJECTION)
        *matrix = proj_;
    else if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7)
        *matrix = texm_[s - D3DTS_TEXTURE0];
    else if (s == 256)
        *matrix = world_;
    else if (s > 256 && s < 512)
        *matrix = kIdentity;
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    TRACE_STATE("SetMaterial", "");
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    TRACE_STATE("GetMaterial", "");
    if (!material) return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    TRACE_STATE("SetLight", "%u, %d", index, light ? static_cast<int>(light->Type) : 0);
    if (!light || index > 0xFFFFF) return D3DERR_INVALIDCALL;
    // Checked before the list grows, so a rejected light leaves lights_ unchanged.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // The index is the position in lights_, so gaps get slots too: index 5 on an empty list makes
    // six. The limit above keeps the list to 1,048,576 slots.
    if (index >= lights_.size()) lights_.resize(index + 1);
    // The enabled flag is left alone, so replacing a light that is on keeps it on.
    lights_[index].light = *light;
    lights_[index].set = true;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    TRACE_STATE("GetLight", "%u", index);
    if (!light || index >= lights_.size() || !lights_[index].set) return D3DERR_INVALIDCALL;
    *light = lights_[index].light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    TRACE_STATE("LightEnable", "%u, %d", index, enable);
    if (index > 0xFFFFF) return D3DERR_INVALIDCALL;
    if (index >= lights_.size()) lights_.resize(index + 1);
    // Taken after the resize, which may move the slots.
    LightSlot& slot = lights_[index];
    // Disabling an unset light also fills it in, so GetLight succeeds afterwards.
    if (!slot.set) {
        // Enabling a light never set gives Direct3D's default light.
        slot.light = {};
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.set = true;
    }
    // No active-light limit applies here; Draw takes enabled slots in index order up to
    // MaxActiveLights.
    slot.enabled = enable != 0;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    TRACE_STATE("GetLightEnable", "%u", index);
    // An enabled light reads back as 128, not TRUE, so callers must test for nonzero.
    if (!enable || index >= lights_.size() || !lights_[index].set) return D3DERR_INVALIDCALL;
    *enable = lights_[index].enabled ? 128 : 0;
    return D3D_OK;
}

}  // namespace swd3d

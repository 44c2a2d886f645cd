// The device's state: its defaults, the render, texture-stage and sampler
// states, the viewport and scissor rectangle, bound textures, palettes, and
// the bindings dropped when the device is released or reset.

#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

namespace {

// Keeps the pipeline state in plain arrays and fields: setters check the index and store, and
// getters copy the value back. SetDefaultState fills them with starting values, some of them taken
// from pp_, and ReleaseState lets go of the bound objects; a reset runs ReleaseState first and
// SetDefaultState once the new back buffer exists. Bound objects are exchanged through BindSwap
// and not by plain assignment. Float render states are stored as the bit pattern of the float,
// which F2D copies without converting, so 1.0f becomes 0x3F800000.
inline DWORD F2D(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

}  // namespace

// Resets values only; bound textures, buffers and shaders are left to ReleaseState, and stored
// palettes survive. The sizes in pp_ must be final by now.
void Device::SetDefaultState() {
    // Clearing first means that a state not listed below starts at zero, which is FALSE for
    // switches such as alpha blending and fog.
    std::memset(rs_, 0, sizeof(rs_));
    // Depth testing starts enabled only if the device made its own depth surface.
    rs_[D3DRS_ZENABLE] = pp_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs_[D3DRS_ZWRITEENABLE] = TRUE;
    rs_[D3DRS_LASTPIXEL] = TRUE;
    rs_[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs_[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs_[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs_[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_FOGEND] = F2D(1.0f);
    rs_[D3DRS_FOGDENSITY] = F2D(1.0f);
    rs_[D3DRS_STENCILFAIL] = rs_[D3DRS_STENCILZFAIL] = rs_[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs_[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_STENCILMASK] = rs_[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs_[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs_[D3DRS_CLIPPING] = TRUE;
    rs_[D3DRS_LIGHTING] = TRUE;
    rs_[D3DRS_COLORVERTEX] = TRUE;
    rs_[D3DRS_LOCALVIEWER] = TRUE;
    rs_[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs_[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs_[D3DRS_POINTSIZE] = F2D(1.0f);
    rs_[D3DRS_POINTSIZE_MIN] = F2D(1.0f);
    rs_[D3DRS_POINTSCALE_A] = F2D(1.0f);
    rs_[D3DRS_POINTSIZE_MAX] = F2D(64.0f);
    rs_[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs_[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs_[D3DRS_PATCHEDGESTYLE] = 0;
    // The four low bits enable writing of red, green, blue and alpha, here for all four render
    // targets.
    rs_[D3DRS_COLORWRITEENABLE] = rs_[D3DRS_COLORWRITEENABLE1] = rs_[D3DRS_COLORWRITEENABLE2] =
        rs_[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs_[D3DRS_TWEENFACTOR] = 0;
    rs_[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs_[D3DRS_POSITIONDEGREE] = 3;
    rs_[D3DRS_NORMALDEGREE] = 1;
    rs_[D3DRS_MINTESSELLATIONLEVEL] = rs_[D3DRS_MAXTESSELLATIONLEVEL] = F2D(1.0f);
    rs_[D3DRS_ADAPTIVETESS_W] = F2D(1.0f);
    rs_[D3DRS_CCW_STENCILFAIL] = rs_[D3DRS_CCW_STENCILZFAIL] = rs_[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs_[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs_[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs_[D3DRS_DEBUGMONITORTOKEN] = 0;
    std::memset(tss_, 0, sizeof(tss_));
    for (int s = 0; s < 8; ++s) {
        // Only stage 0 starts active. The disabled stage 1 ends the chain, so the arguments set
        // for later stages have no effect until their operations are enabled.
        tss_[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss_[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss_[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss_[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss_[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss_[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        tss_[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
        tss_[s][D3DTSS_COLORARG0] = tss_[s][D3DTSS_ALPHAARG0] = tss_[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    }
    // There are 16 samplers but only 8 texture stages, so the two loops cannot be merged.
    for (int s = 0; s < 16; ++s) {
        std::memset(ss_[s], 0, sizeof(ss_[s]));
        ss_[s][D3DSAMP_ADDRESSU] = ss_[s][D3DSAMP_ADDRESSV] = ss_[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss_[s][D3DSAMP_MAGFILTER] = ss_[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss_[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss_[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    world_ = view_ = proj_ = kIdentity;
    for (auto& m : texm_)
        m = kIdentity;
    std::memset(&material_, 0, sizeof(material_));
    lights_.clear();
    std::memset(vsF_, 0, sizeof(vsF_));
    std::memset(vsI_, 0, sizeof(vsI_));
    std::memset(vsB_, 0, sizeof(vsB_));
    std::memset(psF_, 0, sizeof(psF_));
    // The viewport and scissor rectangle cover the whole back buffer, so a size changed by Reset
    // takes effect here.
    viewport_ = {0, 0, pp_.BackBufferWidth, pp_.BackBufferHeight, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<LONG>(pp_.BackBufferWidth), static_cast<LONG>(pp_.BackBufferHeight)};
    // This number is set without a lookup, so it need not name a stored palette;
    // SetCurrentTexturePalette does insist on one.
    currentPalette_ = 0xFFFF;
}

// Drops every binding the state holds (textures, buffers, shaders, targets).
void Device::ReleaseState() {
    for (auto& t : textures_)
        BindSwap(t, static_cast<TextureBase*>(nullptr));
    for (auto& s : streams_) {
        BindSwap(s.buffer, static_cast<VertexBuffer*>(nullptr));
        // Offset and stride go with the buffer, so that no old layout is left on an empty stream.
        s.offset = s.stride = 0;
    }
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    BindSwap(decl_, static_cast<VertexDeclaration*>(nullptr));
    BindSwap(vs_, static_cast<VertexShader*>(nullptr));
    BindSwap(ps_, static_cast<PixelShader*>(nullptr));
    // Targets and depth surface are unbound before the swap chain and automatic depth surface
    // behind them are released below.
    for (auto& r : rt_)
        BindSwap(r, static_cast<Surface*>(nullptr));
    BindSwap(ds_, static_cast<Surface*>(nullptr));
    if (swapChain_) {
        swapChain_->DoRelease();
        // Setting the pointer to null makes a second call harmless and lets GetSwapChain and
        // GetBackBuffer refuse while no chain exists.
        swapChain_ = nullptr;
    }
    if (autoDepth_) {
        autoDepth_->DoRelease();
        autoDepth_ = nullptr;
    }
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    TRACE_STATE("SetViewport", "%u, %u, %u, %u", viewport ? viewport->X : 0, viewport ? viewport->Y : 0,
                viewport ? viewport->Width : 0, viewport ? viewport->Height : 0);
    // The limits come from render target 0, so without one no viewport can be checked.
    if (!viewport || !rt_[0]) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = *viewport;
    // The sums are made in 64 bits because 32 could wrap: X 0xFFFFFFF0 with Width 0x20 would come
    // out as 0x10 and seem to fit. The depth test is phrased as a negated condition so that a NaN
    // in MinZ or MaxZ is refused as well.
    if (v.Width == 0 || v.Height == 0 || static_cast<uint64_t>(v.X) + v.Width > rt_[0]->width_ ||
        static_cast<uint64_t>(v.Y) + v.Height > rt_[0]->height_ || !(v.MinZ >= 0.0f && v.MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    viewport_ = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    TRACE_STATE("GetViewport", "");
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    TRACE_STATE("SetRenderState", "%u, %u", static_cast<UINT>(state), value);
    // The cast also turns negative numbers into large ones, so one comparison guards both ends of
    // the array. The value itself is not checked and comes back unchanged from GetRenderState.
    if (static_cast<UINT>(state) > 255) return D3DERR_INVALIDCALL;
    rs_[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    TRACE_STATE("GetRenderState", "%u", static_cast<UINT>(state));
    if (!value || static_cast<UINT>(state) > 255) return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    TRACE_STATE("SetScissorRect", "");
    if (!rect) return D3DERR_INVALIDCALL;
    // Stored as given, without the comparison to the render target that SetViewport makes.
    scissor_ = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    TRACE_STATE("GetScissorRect", "");
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    TRACE_STATE("GetTexture", "%u", stage);
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // A stage out of range is not an error here: the caller gets null and D3D_OK.
    if (stage >= 16) return D3D_OK;
    *texture = TextureInterface(textures_[stage]);
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    TRACE_STATE("SetTexture", "%u, %p", stage, static_cast<void*>(texture));
    // Stages 256 to 260 are the displacement map and vertex texture samplers of Direct3D 9.
    // Setting them succeeds but binds nothing.
    if (stage >= 16) return stage >= 256 && stage <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    TextureBase* t = TextureFromInterface(texture);
    // A non-null pointer that yields no texture is an error; without this test it would silently
    // unbind the stage.
    if (texture && !t) return D3DERR_INVALIDCALL;
    BindSwap(textures_[stage], t);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    TRACE_STATE("GetTextureStageState", "%u, %u", stage, static_cast<UINT>(type));
    // The bound of 32 is the number of the last texture stage state, D3DTSS_CONSTANT.
    if (!value || stage >= 8 || static_cast<UINT>(type) > 32) return D3DERR_INVALIDCALL;
    *value = tss_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    TRACE_STATE("SetTextureStageState", "%u, %u, %u", stage, static_cast<UINT>(type), value);
    if (stage >= 8 || static_cast<UINT>(type) > 32) return D3DERR_INVALIDCALL;
    tss_[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    TRACE_STATE("GetSamplerState", "%u, %u", sampler, static_cast<UINT>(type));
    // Samplers 256 to 260 are refused here, although SetSamplerState accepts them, because nothing
    // was stored for them.
    if (!value || sampler >= 16 || static_cast<UINT>(type) > 13) return D3DERR_INVALIDCALL;
    *value = ss_[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    TRACE_STATE("SetSamplerState", "%u, %u, %u", sampler, static_cast<UINT>(type), value);
    if (sampler >= 16) return sampler >= 256 && sampler <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
    if (static_cast<UINT>(type) > 13) return D3DERR_INVALIDCALL;
    ss_[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
    TRACE_STATE("ValidateDevice", "");
    if (!numPasses) return D3DERR_INVALIDCALL;
    *numPasses = 1;
    // Stages are examined up to the first disabled one, as those after it play no part. The pass
    // count has already been set to 1 and stays so on failure.
    for (int s = 0; s < 8; ++s) {
        DWORD op = tss_[s][D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE) break;
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE || op > D3DTOP_LERP)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        // The index is compared, not a count: with a limit of 2, stages 0 and 1 pass and an
        // enabled stage 2 fails.
        if (static_cast<DWORD>(s) >= caps_.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
    }
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
    TRACE_STATE("SetPaletteEntries", "%u", paletteNumber);
    if (!entries || paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    // The caller must supply a full 256 entries. The first use of a number creates its palette.
    std::copy(entries, entries + 256, palettes_[paletteNumber].begin());
    // Every call takes a fresh number from one shared counter, even if the colours are the same,
    // so a changed version shows that the palette was written again.
    paletteVersions_[paletteNumber] = ++paletteCounter_;
    return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
    TRACE_STATE("GetPaletteEntries", "%u", paletteNumber);
    auto it = palettes_.find(paletteNumber);
    // Only palettes stored earlier by SetPaletteEntries can be read; there is no default one.
    if (!entries || it == palettes_.end()) return D3DERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), entries);
    return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
    TRACE_STATE("SetCurrentTexturePalette", "%u", paletteNumber);
    // A palette must be filled before it can be selected, and a refused call keeps the current
    // selection.
    if (palettes_.find(paletteNumber) == palettes_.end()) return D3DERR_INVALIDCALL;
    currentPalette_ = paletteNumber;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
    TRACE_STATE("GetCurrentTexturePalette", "");
    if (!paletteNumber) return D3DERR_INVALIDCALL;
    *paletteNumber = currentPalette_;
    return D3D_OK;
}

}  // namespace swd3d

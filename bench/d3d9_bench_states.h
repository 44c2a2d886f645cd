// Device states shared by the software device's benchmarks.
#pragma once

#include <cstring>

#include "platform/d3d9/d3d9.h"

// A float render-state value as the device takes it.
inline DWORD F2D(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// One directional light on a white material, depth test without writes, no culling,
// alpha blending and linear vertex fog: the lit, blended, fogged scene's states.
inline void SetLitBlendedFoggedStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.8f, 0.8f, 0.7f, 1};
    light.Direction = {0.3f, -0.4f, 0.866f};
    d->SetLight(0, &light);
    d->LightEnable(0, TRUE);
    D3DMATERIAL9 m = {};
    m.Diffuse = m.Ambient = {1, 1, 1, 1};
    d->SetMaterial(&m);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGCOLOR, 0xFF8090A0);
    d->SetRenderState(D3DRS_FOGSTART, F2D(10.0f));
    d->SetRenderState(D3DRS_FOGEND, F2D(120.0f));
}

// Two stages that modulate their bilinear texture into the diffuse colour and then into the
// first stage's result, each with its own coordinates; mipFilter picks between levels.
inline void SetTwoModulatedStages(IDirect3DDevice9* d, IDirect3DTexture9* const tex[2], DWORD mipFilter) {
    for (DWORD s = 0; s < 2; ++s) {
        d->SetTexture(s, tex[s]);
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, mipFilter);
        d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_COLORARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE);
        d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(s, D3DTSS_ALPHAARG2, s ? D3DTA_CURRENT : D3DTA_DIFFUSE);
        d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    }
}

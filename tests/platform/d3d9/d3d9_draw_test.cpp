// The vertex stage: lights, culling, clipping, texture transforms and vertex
// shader outputs, each rendered and checked pixel by pixel. And a lit, fogged,
// textured mesh drawn by the software device twice: through the
// fixed-function pipeline and through the vertex shader the engine's generator
// writes for the same mesh (one directional light, one UV set, normals, linear
// fog), with the constants laid out as the engine lays them out. The two
// pictures must agree to within one step of colour in every pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "d3d9_test_util.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/shader_test_util.h"
#include "platform/d3dx9/vs_text.h"

namespace {

constexpr UINT kSize = 32;
constexpr int kGrid = 8;  // vertices per side

struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A bent sheet: z = 0.4 cos(x), so the normals turn across it.
std::vector<MeshVertex> BentSheet(std::vector<WORD>* indices) {
    std::vector<MeshVertex> v;
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            float x = -1.2f + 2.4f * i / (kGrid - 1);
            float y = -1.2f + 2.4f * j / (kGrid - 1);
            float z = 0.4f * std::cos(x);
            // Normal of (x, y, 0.4 cos x): (0.4 sin x, 0, 1) normalised, facing -z towards the camera.
            float nx = 0.4f * std::sin(x), nz = -1.0f;
            float len = std::sqrt(nx * nx + nz * nz);
            v.push_back({x, y, z, -nx / len, 0, nz / len, 2.0f * i / (kGrid - 1), 2.0f * j / (kGrid - 1)});
        }
    }
    for (int j = 0; j + 1 < kGrid; ++j)
        for (int i = 0; i + 1 < kGrid; ++i) {
            WORD a = (WORD)(j * kGrid + i), b = (WORD)(a + 1), c = (WORD)(a + kGrid), d = (WORD)(c + 1);
            indices->insert(indices->end(), {a, b, c, b, d, c});
        }
    return v;
}

class Device {
public:
    Device() {
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = D3D9TestWindowedParameters(kSize, kSize, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
        if (d3d_) d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_);
    }
    ~Device() {
        if (dev_) dev_->Release();
        if (d3d_) d3d_->Release();
    }
    IDirect3DDevice9* operator->() const { return dev_; }
    IDirect3DDevice9* get() const { return dev_; }
    std::vector<DWORD> Pixels() const {
        IDirect3DSurface9* bb = nullptr;
        dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        std::vector<DWORD> pixels;
        D3D9TestReadSurface(bb, &pixels, nullptr, nullptr);
        if (bb) bb->Release();
        return pixels;
    }

private:
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* dev_ = nullptr;
};

struct Scene {
    D3DXMATRIX world, view, proj;
    float lightWorld[3];
    float lightColour[3];
    DWORD ambient;
    float fogStart, fogEnd;
};

Scene MakeScene() {
    Scene s;
    // A half-radian turn about y, then 4 units ahead of the camera and a little left.
    float c = std::cos(0.5f), sn = std::sin(0.5f);
    s.world = D3DXMATRIX(c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, -0.45f, -0.1f, 4, 1);
    D3DXMatrixIdentity(&s.view);
    float n = 1, f = 10;
    s.proj = D3DXMATRIX(2.2f, 0, 0, 0, 0, 2.2f, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0);
    float l[3] = {0.3f, -0.5f, 0.8f};
    float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (int k = 0; k < 3; ++k)
        s.lightWorld[k] = l[k] / len;
    s.lightColour[0] = 0.8f;
    s.lightColour[1] = 0.7f;
    s.lightColour[2] = 0.5f;
    s.ambient = 0x00261A33;  // (38, 26, 51)
    s.fogStart = 3.0f;
    s.fogEnd = 5.6f;
    return s;
}

void CommonStates(IDirect3DDevice9* dev, IDirect3DTexture9* texture, const Scene& s) {
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF5080A0);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGSTART, FloatBits(s.fogStart));
    dev->SetRenderState(D3DRS_FOGEND, FloatBits(s.fogEnd));
    dev->SetTexture(0, texture);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    ModulateTextureByDiffuse(dev);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
}

IDirect3DTexture9* Checker(IDirect3DDevice9* dev) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] =
                ((x + y) & 1) ? 0xFFE0C080 : 0xFF80A0F0;
    t->UnlockRect(0);
    return t;
}

std::vector<DWORD> DrawFixedFunction(const Scene& s, const std::vector<MeshVertex>& mesh,
                                     const std::vector<WORD>& indices) {
    Device dev;
    if (!dev.get()) return {};
    IDirect3DTexture9* texture = Checker(dev.get());
    CommonStates(dev.get(), texture, s);
    dev->SetTransform(D3DTS_WORLD, &s.world);
    dev->SetTransform(D3DTS_VIEW, &s.view);
    dev->SetTransform(D3DTS_PROJECTION, &s.proj);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_AMBIENT, s.ambient);
    dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    D3DMATERIAL9 m = {};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {s.lightColour[0], s.lightColour[1], s.lightColour[2], 1};
    light.Direction = {s.lightWorld[0], s.lightWorld[1], s.lightWorld[2]};
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)mesh.size(), (UINT)indices.size() / 3,
                                          indices.data(), D3DFMT_INDEX16, mesh.data(), sizeof(MeshVertex)),
              D3D_OK);
    std::vector<DWORD> pixels = dev.Pixels();
    dev->SetTexture(0, nullptr);
    if (texture) texture->Release();
    return pixels;
}

std::vector<DWORD> DrawShader(const Scene& s, const std::vector<MeshVertex>& mesh, const std::vector<WORD>& indices,
                              int level, std::string* why) {
    Device dev;
    if (!dev.get()) return {};
    IDirect3DTexture9* texture = Checker(dev.get());
    CommonStates(dev.get(), texture, s);

    VsTextDesc desc;
    desc.directional = 1;
    desc.uvSets = 1;
    desc.normals = true;
    desc.fog = 1;
    VsTextRegisters layout;
    std::string text = VsTextGenerate(desc, level, false, &layout);
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, D3DXSHADER_SKIPOPTIMIZATION,
                                    &code, &errors);
    if (errors) {
        *why = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (FAILED(hr)) return {};
    IDirect3DVertexShader9* shader = nullptr;
    hr = dev->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    code->Release();
    if (FAILED(hr)) {
        *why = "CreateVertexShader failed";
        return {};
    }

    // c0-c3: transposed world x view x projection.
    D3DXMATRIX wv, combined;
    D3DXMatrixMultiply(&wv, &s.world, &s.view);
    D3DXMatrixMultiplyTranspose(&combined, &wv, &s.proj);
    float constants[8][4] = {};
    std::memcpy(constants, &combined, sizeof(combined));
    // c4: ambient with base alpha 1 (not prelit).
    constants[4][0] = ((s.ambient >> 16) & 0xFF) / 255.0f;
    constants[4][1] = ((s.ambient >> 8) & 0xFF) / 255.0f;
    constants[4][2] = (s.ambient & 0xFF) / 255.0f;
    constants[4][3] = 1;
    // c5: the light direction in object space (the world is a rotation and a
    // move, so its inverse rotation is its transpose), c6 its colour.
    D3DXMATRIX inverseRotation;
    D3DXMatrixTranspose(&inverseRotation, &s.world);
    D3DXVECTOR3 dirWorld(s.lightWorld[0], s.lightWorld[1], s.lightWorld[2]), dirObject;
    D3DXVec3TransformNormal(&dirObject, &dirWorld, &inverseRotation);
    constants[5][0] = dirObject.x;
    constants[5][1] = dirObject.y;
    constants[5][2] = dirObject.z;
    constants[6][0] = s.lightColour[0];
    constants[6][1] = s.lightColour[1];
    constants[6][2] = s.lightColour[2];
    // The fog register: linear fog from the fog plane to the far distance.
    EXPECT_EQ(layout.fog, 7);
    constants[7][0] = -1.0f / (s.fogEnd - s.fogStart);
    constants[7][1] = s.fogEnd / (s.fogEnd - s.fogStart);
    constants[7][3] = 1;
    dev->SetVertexShaderConstantF(0, &constants[0][0], 8);

    D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                    {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                    {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                    D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    EXPECT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    dev->SetVertexDeclaration(decl);
    dev->SetVertexShader(shader);
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)mesh.size(), (UINT)indices.size() / 3,
                                          indices.data(), D3DFMT_INDEX16, mesh.data(), sizeof(MeshVertex)),
              D3D_OK);
    std::vector<DWORD> pixels = dev.Pixels();
    dev->SetVertexShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetTexture(0, nullptr);
    if (decl) decl->Release();
    shader->Release();
    if (texture) texture->Release();
    return pixels;
}

TEST(ShaderOnDevice, GeneratedShaderMatchesFixedFunction) {
    Scene scene = MakeScene();
    std::vector<WORD> indices;
    std::vector<MeshVertex> mesh = BentSheet(&indices);
    std::vector<DWORD> fixed = DrawFixedFunction(scene, mesh, indices);
    ASSERT_EQ(fixed.size(), kSize * kSize) << "fixed-function frame read back";

    // The picture must show what is being compared: many covered pixels, with
    // shading, texture and fog making many different colours.
    int covered = 0;
    std::set<DWORD> colours;
    for (DWORD p : fixed) {
        if (p != 0xFF000000) ++covered;
        colours.insert(p);
    }
    EXPECT_GT(covered, 300) << "the mesh covers much of the frame";
    EXPECT_LT(covered, (int)(kSize * kSize)) << "and not all of it";
    EXPECT_GT(colours.size(), 100u) << "lighting, texture and fog vary across the mesh";

    // The device has vs_2_0 caps: the vs_1_1 and vs_2_0 forms of the text.
    for (int level : {10, 20}) {
        std::string why;
        std::vector<DWORD> shaded = DrawShader(scene, mesh, indices, level, &why);
        ASSERT_EQ(shaded.size(), fixed.size()) << "shader frame at level " << level << ": " << why;
        int worst = 0, differing = 0;
        for (size_t i = 0; i < fixed.size(); ++i) {
            int most = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                int a = (int)((fixed[i] >> shift) & 0xFF), b = (int)((shaded[i] >> shift) & 0xFF);
                most = std::max(most, std::abs(a - b));
            }
            if (most > 1) {
                ++differing;
                ADD_FAILURE() << "level " << level << " pixel " << i % kSize << "," << i / kSize << ": fixed "
                              << std::hex << fixed[i] << " shader " << shaded[i];
            }
            worst = std::max(worst, most);
            if (differing > 10) break;
        }
        EXPECT_LE(worst, 1) << "level " << level << ": largest difference in any channel";
    }
}

// Quad corners at (+-1, +-1, 10) in eye space, normal (0, 0, -1) towards the eye.
TEST(D3D9Render, DirectionalPointAndSpotLights) {
    struct Case {
        const char* name;
        D3DLIGHT9 light;
        D3DCOLORVALUE diffuse;
        DWORD ambient;
        DWORD expect;
    };
    D3DLIGHT9 directional = {};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {1, 1, 1, 1};
    directional.Direction = {0, -0.6f, 0.8f};  // N.L = 0.8
    D3DLIGHT9 point = {};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 1, 1, 1};
    point.Position = {0, 0, 0};
    point.Range = 100;
    point.Attenuation1 = 0.1f;  // d = sqrt(102): N.L = 10 / d, attenuation 10 / d
    D3DLIGHT9 spot = {};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Position = {0, 0, 0};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Theta = 0.1f;
    spot.Phi = 0.5f;
    spot.Falloff = 1;
    Case cases[] = {
        // (1, 0.6, 0.2) * 0.8 = 204, 122.4, 40.8
        {"directional", directional, {1, 0.6f, 0.2f, 1}, 0, 0xFFCC7A29},
        // 100 / 102 * 255 = 250
        {"point", point, {1, 1, 1, 1}, 0, 0xFFFAFAFA},
        // rho = 10 / d = 0.99015; (rho - cos 0.25) / (cos 0.05 - cos 0.25) = 0.7117; x rho = 0.7047 -> 179.7
        {"spot", spot, {1, 1, 1, 1}, 0, 0xFFB4B4B4},
        // no light reaches: ambient 0x40 x material ambient 1
        {"ambient", directional, {0, 0, 0, 1}, 0x00404040, 0xFF404040},
    };
    for (const Case& c : cases) {
        TestDevice dev;
        D3DMATRIX proj = {{{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, c.ambient);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
        D3DMATERIAL9 m = {};
        m.Diffuse = c.diffuse;
        m.Ambient = {1, 1, 1, 1};
        dev->SetMaterial(&m);
        dev->SetLight(0, &c.light);
        dev->LightEnable(0, strcmp(c.name, "ambient") != 0);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        LVertex q[4] = {
            {-1, 1, 10, 0, 0, -1, 0}, {1, 1, 10, 0, 0, -1, 0}, {-1, -1, 10, 0, 0, -1, 0}, {1, -1, 10, 0, 0, -1, 0}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LVertex)), D3D_OK);
        EXPECT_EQ(dev.Pixel(8, 8), c.expect) << c.name;
    }
}

TEST(D3D9Render, CullModesByWinding) {
    // Clockwise on screen (y down): (0,0) (8,0) (0,8).
    TLVertex cw[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 8, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    TLVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        DWORD cull;
        bool cwDrawn, ccwDrawn;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const Case& c : cases) {
        for (int winding = 0; winding < 2; ++winding) {
            TestDevice dev;
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            dev->SetRenderState(D3DRS_CULLMODE, c.cull);
            dev->SetFVF(kTLVertexFvf);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, winding ? ccw : cw, sizeof(TLVertex));
            bool drawn = (dev.Pixel(2, 2) & 0xFFFFFF) != 0;
            EXPECT_EQ(drawn, winding ? c.ccwDrawn : c.cwDrawn) << "cull " << c.cull << " winding " << winding;
        }
    }
}

TEST(D3D9Render, NearPlaneClipsWhatIsBehind) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Identity transforms: clip space = position, w = 1. Depth runs from -1 at
    // the left edge to +1 at the right: pixel x has z = x / 8 - 1 at its centre,
    // so pixels 0..7 lie in front of the near plane and are clipped.
    struct V {
        float x, y, z;
        DWORD c;
    } q[4] = {{-1, 1, -1, 0xFFFFFFFF}, {1, 1, 1, 0xFFFFFFFF}, {-1, -1, -1, 0xFFFFFFFF}, {1, -1, 1, 0xFFFFFFFF}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(dev.Pixel(x, 5) != 0, x >= 8) << "pixel " << x;
}

// A vs_1_1 program written as tokens: dcl_position v0, dcl_color v1,
// mov oPos, v0, mov oD0, v1.
TEST(D3D9Render, VertexShaderOutputsAreRasterized) {
    TestDevice dev;
    const DWORD tokens[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x8000000A, 0x900F0001,
                            0x00000001, 0xC00F0000, 0x90E40000, 0x00000001, 0xD00F0000, 0x90E40001, 0x0000FFFF};
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(tokens, &vs), D3D_OK);
    D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                    {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                    D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    struct V {
        float x, y, z, w;
        DWORD c;
    } q[4] = {{-1, 1, 0.5f, 1, 0xFF3060C0},
              {0, 1, 0.5f, 1, 0xFF3060C0},
              {-1, 0, 0.5f, 1, 0xFF3060C0},
              {0, 0, 0.5f, 1, 0xFF3060C0}};
    dev->SetVertexDeclaration(decl);
    dev->SetVertexShader(vs);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    EXPECT_EQ(dev.Pixel(3, 3), 0xFF3060C0u) << "top-left quarter";
    EXPECT_EQ(dev.Pixel(12, 12), 0u);
    // The shader does not write oFog: with vertex fog the fog factor is 0 and
    // the fog colour replaces the diffuse colour.
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    EXPECT_EQ(dev.Pixel(3, 3), 0xFF00FF00u) << "fully fogged";
    dev->SetVertexShader(nullptr);
    dev->SetVertexDeclaration(nullptr);
    EXPECT_EQ(vs->Release(), 0u);
    EXPECT_EQ(decl->Release(), 0u);
}

TEST(D3D9Render, TextureTransformScalesAndTranslatesCoordinates) {
    const DWORD texels[4] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    TestDevice dev(8, 1);
    IDirect3DTexture9* t = dev.SolidTexture(4, 1, std::vector<DWORD>(texels, texels + 4));
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // u' = 2 u + 0.25 (the third row translates 2D coordinates).
    D3DMATRIX m = {{{2, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1}}};
    dev->SetTransform(D3DTS_TEXTURE0, &m);
    dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    struct V {
        float x, y, z;
        DWORD c;
        float u, v;
    } q[4] = {{-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
              {1, 1, 0.5f, 0xFFFFFFFF, 1, 0},
              {-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
              {1, -1, 0.5f, 0xFFFFFFFF, 1, 1}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    // Pixel i: u = (i + 0.5) / 8, u' = (i + 0.5) / 4 + 0.25, texel floor(i + 1.5) mod 4.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dev.Pixel(i, 0), texels[(i + 1) % 4]) << "pixel " << i;
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST(D3D9Render, GuardBandClipsHugeTriangles) {
    TestDevice dev;
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    struct V {
        float x, y, z;
        DWORD c;
    } tri[3] = {{-1e5f, -1e5f, 0.5f, 0xFF00FF00}, {1e5f, -1e5f, 0.5f, 0xFF00FF00}, {0, 1e5f, 0.5f, 0xFF00FF00}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    for (DWORD p : dev.Pixels())
        EXPECT_EQ(p, 0xFF00FF00u);
}

// Each declared colour type is read with its own scale and its defaults for
// missing components, whatever the element's offset in the vertex.
TEST(D3D9Render, VertexElementTypesGiveTheirColours) {
    struct Case {
        const char* name;
        BYTE type;
        std::vector<uint8_t> bytes;
        DWORD expected;
    };
    auto floats = [](std::initializer_list<float> v) {
        std::vector<uint8_t> b(v.size() * 4);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    auto shorts = [](std::initializer_list<uint16_t> v) {
        std::vector<uint8_t> b(v.size() * 2);
        std::memcpy(b.data(), std::data(v), b.size());
        return b;
    };
    const Case cases[] = {
        {"FLOAT4", D3DDECLTYPE_FLOAT4, floats({0.2f, 0.4f, 1.0f, 0.4f}), 0x663366FFu},
        {"FLOAT3 (alpha 1)", D3DDECLTYPE_FLOAT3, floats({0.2f, 0.4f, 1.0f}), 0xFF3366FFu},
        {"FLOAT2 (blue 0)", D3DDECLTYPE_FLOAT2, floats({1.0f, 0.2f}), 0xFFFF3300u},
        {"FLOAT1", D3DDECLTYPE_FLOAT1, floats({0.4f}), 0xFF660000u},
        {"D3DCOLOR", D3DDECLTYPE_D3DCOLOR, {0x99, 0x66, 0x33, 0x80}, 0x80336699u},
        {"UBYTE4N", D3DDECLTYPE_UBYTE4N, {51, 102, 255, 153}, 0x993366FFu},
        {"SHORT4N", D3DDECLTYPE_SHORT4N, shorts({0, 32767, 32767, 32767}), 0xFF00FFFFu},
        {"USHORT4N", D3DDECLTYPE_USHORT4N, shorts({65535, 0, 65535, 65535}), 0xFFFF00FFu},
        {"FLOAT16_4", D3DDECLTYPE_FLOAT16_4, shorts({0x3C00, 0x3C00, 0x0000, 0x3C00}), 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevice dev;
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // The colour first, the position after it.
        const WORD colourBytes = static_cast<WORD>(c.bytes.size());
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, c.type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, colourBytes, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        const float corners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        std::vector<uint8_t> vertices;
        for (const auto& corner : corners) {
            vertices.insert(vertices.end(), c.bytes.begin(), c.bytes.end());
            const uint8_t* p = reinterpret_cast<const uint8_t*>(corner);
            vertices.insert(vertices.end(), p, p + 12);
        }
        dev->SetVertexDeclaration(decl);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), colourBytes + 12u), D3D_OK);
        EXPECT_EQ(dev.Pixel(8, 8), c.expected) << std::hex << dev.Pixel(8, 8);
        dev->SetVertexDeclaration(nullptr);
        decl->Release();
    }
}

// Vertices made by clipping carry the attributes interpolated at the cut: with
// w = 1 the colour runs linearly across the target whether or not the quad
// was cut at the near plane.
TEST(D3D9Render, ClippedVerticesCarryTheirAttributes) {
    TestDevice dev;
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Depth -1 at the left edge to +1 at the right: pixels 0..7 are cut away.
    // Red and green run 0 to 255 from left to right, blue the other way.
    struct V {
        float x, y, z;
        DWORD c;
    } q[4] = {{-1, 1, -1, 0xFF0000FF}, {1, 1, 1, 0xFFFFFF00}, {-1, -1, -1, 0xFF0000FF}, {1, -1, 1, 0xFFFFFF00}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    for (int x = 8; x < 16; ++x) {
        const DWORD p = dev.Pixel(x, 5);
        const double expected = x / 16.0 * 255;  // pixel centres at integer coordinates
        EXPECT_NEAR(static_cast<double>((p >> 16) & 0xFF), expected, 1.0) << "red at " << x;
        EXPECT_NEAR(static_cast<double>((p >> 8) & 0xFF), expected, 1.0) << "green at " << x;
        EXPECT_NEAR(static_cast<double>(p & 0xFF), 255 - expected, 1.0) << "blue at " << x;
    }
}

// Wireframe fill draws the edges of each triangle and point fill its corners,
// in the vertices' colour.
TEST(D3D9Render, WireframeAndPointFillDrawEdgesAndCorners) {
    for (DWORD fill : {D3DFILL_WIREFRAME, D3DFILL_POINT}) {
        SCOPED_TRACE(fill == D3DFILL_WIREFRAME ? "wireframe" : "point");
        TestDevice dev;
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetRenderState(D3DRS_FILLMODE, fill);
        const DWORD green = 0xFF00FF00;
        TLVertex q[4] = {{2, 2, 0.5f, 1, green, 0, 0},
                         {13, 2, 0.5f, 1, green, 0, 0},
                         {2, 13, 0.5f, 1, green, 0, 0},
                         {13, 13, 0.5f, 1, green, 0, 0}};
        dev->SetFVF(kTLVertexFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)), D3D_OK);
        EXPECT_EQ(dev.Pixel(2, 2), green) << "corner";
        EXPECT_EQ(dev.Pixel(6, 2), fill == D3DFILL_WIREFRAME ? green : 0u) << "top edge";
        EXPECT_EQ(dev.Pixel(2, 6), fill == D3DFILL_WIREFRAME ? green : 0u) << "left edge";
        EXPECT_EQ(dev.Pixel(5, 5), 0u) << "inside";
        dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    }
}

// A vertex whose byte offset (index times stride) passes 2^64 and wraps round
// to a small number lies outside the buffer all the same.
TEST(D3D9Render, VertexOffsetsThatWrapAroundAreRejected) {
    TestDevice dev;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    DWORD* idx = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&idx), 0), D3D_OK);
    idx[0] = idx[1] = idx[2] = 0xFFFFFFFFu;
    ib->Unlock();
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Vertex 2^32 + 1 at a stride of 2^32 - 1 starts 2^64 - 1 bytes in.
    dev->SetStreamSource(0, vb, 0, 0xFFFFFFFFu);
    dev->SetIndices(ib);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 1, 0, 1), D3DERR_INVALIDCALL);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

// A draw of thousands of triangles is assembled and binned in parts on the
// worker threads, each part clipping its own triangles at the near plane and
// the guard band; joined in order, the parts give the frame the calling
// thread alone draws, for every thread count.
TEST(D3D9Render, LargeClippedDrawsAreIdenticalWhateverTheThreadCount) {
    struct Vertex {
        float x, y, z;
        DWORD color;
    };
    constexpr UINT kW = 96, kH = 64;
    auto render = [](int threads, bool indexed) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(kW, kH);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        // Perspective: w = z, the near plane at z = 1.
        D3DMATRIX proj = {{{1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        std::vector<Vertex> v;
        TestSequence next{11};
        // Some triangles cross the near plane, some reach far past the sides.
        for (int i = 0; i < 4400; ++i) {
            float x = static_cast<float>(next() % 200) / 10.0f - 10, y = static_cast<float>(next() % 140) / 10.0f - 7;
            float z = static_cast<float>(next() % 400) / 10.0f - 2, s = 0.5f + static_cast<float>(next() % 40) / 10.0f;
            DWORD c = 0xFF000000u | (next() & 0xFFFFFF);
            v.push_back({x, y, z, c});
            v.push_back({x + s, y + s * 0.3f, z + s, c ^ 0x00FF00FFu});
            v.push_back({x + s * 0.2f, y + s, z - s, c ^ 0x0000FF00u});
        }
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        if (indexed) {
            std::vector<WORD> indices(v.size());
            for (size_t i = 0; i < indices.size(); ++i)
                indices[i] = static_cast<WORD>(i % 7000);
            dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 7000, static_cast<UINT>(indices.size() / 3),
                                        indices.data(), D3DFMT_INDEX16, v.data(), sizeof(Vertex));
        } else {
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Vertex));
        }
        return dev.Pixels();
    };
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        std::vector<DWORD> single = render(0, indexed);
        for (int threads : {1, 3, 7})
            EXPECT_EQ(single, render(threads, indexed)) << threads << " workers";
        size_t drawn = 0;
        for (DWORD c : single)
            drawn += c != 0;
        EXPECT_GT(drawn, kW * kH / 2) << "the triangles cover much of the target";
    }
    D3D9TestSetThreadCount(1);
}

namespace {

// Triangles over the vertices `used` of v (each used at least once, some
// twice; with `once`, each named by one index, three by three), drawn indexed
// over the whole of v or with their vertices listed in order: the frame
// either way, from the states `setUp` sets.
template <class Vertex, class SetUp>
std::vector<DWORD> DrawSparseTriangles(const std::vector<Vertex>& v, const std::vector<WORD>& used, bool indexed,
                                       UINT width, UINT height, SetUp setUp, bool once = false) {
    std::vector<WORD> indices;
    for (size_t k = 0; k + 2 < used.size(); k += once ? 3 : 1)
        if (once)
            indices.insert(indices.end(), {used[k], used[k + 1], used[k + 2]});
        else
            indices.insert(indices.end(), {used[k], used[(k * 7 + 1) % used.size()], used[k + 2]});
    std::vector<Vertex> listed;
    for (WORD i : indices)
        listed.push_back(v[i]);
    TestDevice dev(width, height);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    setUp(dev);
    const UINT triangles = static_cast<UINT>(indices.size() / 3);
    if (indexed)
        dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(v.size()), triangles, indices.data(),
                                    D3DFMT_INDEX16, v.data(), sizeof(Vertex));
    else
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, listed.data(), sizeof(Vertex));
    return dev.Pixels();
}

}  // namespace

// An indexed draw processes each vertex its indices name once, however the
// names fall in the index range: runs of eight slots all used, none used and
// partly used, and a last part shorter than eight; and however they fall
// among the indices, each vertex named by one index alone (so that no index
// of a group of sixteen is left unmarked). Its pixels are those of the same
// triangles drawn with their vertices listed in order; the vertices no index
// names lie far outside the target, where a triangle made with one of them
// would show.
TEST(D3D9Render, IndexedDrawsOverSparseRangesDrawTheirOwnVertices) {
    struct Vertex {
        float x, y, z, rhw;
        DWORD color;
    };
    constexpr UINT kW = 48, kH = 48;
    // 53 vertices from index 3: used are 3-10 (a whole run of eight), none of
    // 11-18, every third of 19-42, and 51-55 (the last part).
    std::vector<Vertex> v(56, Vertex{-1000, -1000, 0.5f, 1, 0xFFFFFFFFu});
    std::vector<WORD> used;
    auto use = [&](int i) { used.push_back(static_cast<WORD>(i)); };
    for (int i = 3; i <= 10; ++i)
        use(i);
    for (int i = 19; i <= 42; i += 3)
        use(i);
    for (int i = 51; i <= 55; ++i)
        use(i);
    TestSequence next{5};
    for (WORD i : used)
        v[i] = {static_cast<float>(next() % kW), static_cast<float>(next() % kH), 0.5f, 1,
                0xFF000000u | (next() & 0xFFFFFF)};
    auto render = [&](bool indexed, bool once) {
        return DrawSparseTriangles(
            v, used, indexed, kW, kH, [](TestDevice& dev) { dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE); }, once);
    };
    for (bool once : {false, true}) {
        const std::vector<DWORD> expected = render(false, once);
        EXPECT_EQ(render(true, once), expected) << (once ? "each vertex named once" : "");
        EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](DWORD c) { return c != 0; }), once ? 100 : 200)
            << "the triangles cover part of the target";
    }
}

// The same for vertices the device transforms, unlit and lit (the paths that
// work them out in runs), with corners behind the near plane, so that some
// triangles are clipped and their corners made again from their own vertices.
TEST(D3D9Render, TransformedSparseRangesClipAndLightTheirOwnVertices) {
    struct Vertex {
        float x, y, z, nx, ny, nz;
        DWORD color;
    };
    constexpr UINT kW = 48, kH = 48;
    std::vector<Vertex> v(120, Vertex{0, 0, 0.5f, 0, 0, -1, 0xFF000000u});
    std::vector<WORD> used;
    for (int i = 3; i <= 10; ++i)
        used.push_back(static_cast<WORD>(i));
    for (int i = 19; i <= 100; i += 5)
        used.push_back(static_cast<WORD>(i));
    for (int i = 110; i <= 117; ++i)
        used.push_back(static_cast<WORD>(i));
    TestSequence next{11};
    auto unit = [&] { return static_cast<float>(next() % 2001) / 1000.0f - 1.0f; };
    for (WORD i : used) {
        const float z = 0.3f * unit() + 0.5f;  // from 0.2 up to 0.8, and some below 0 next
        v[i] = {1.1f * unit(), 1.1f * unit(), next() % 5 == 0 ? -0.4f : z,      unit(),
                unit(),        -1.0f,         0xFF000000u | (next() & 0xFFFFFF)};
    }
    for (bool lit : {false, true}) {
        auto setUp = [lit](TestDevice& dev) {
            dev->SetRenderState(D3DRS_LIGHTING, lit ? TRUE : FALSE);
            if (lit) {
                dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
                dev->SetRenderState(D3DRS_AMBIENT, 0xFF202020u);
                D3DMATERIAL9 m = {};
                m.Diffuse = m.Ambient = {1, 1, 1, 1};
                dev->SetMaterial(&m);
                D3DLIGHT9 light = {};
                light.Type = D3DLIGHT_DIRECTIONAL;
                light.Diffuse = {0.9f, 0.8f, 0.7f, 1};
                light.Direction = {0.3f, -0.4f, 0.85f};
                dev->SetLight(0, &light);
                dev->LightEnable(0, TRUE);
            }
            dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        };
        const std::vector<DWORD> expected = DrawSparseTriangles(v, used, false, kW, kH, setUp);
        EXPECT_EQ(DrawSparseTriangles(v, used, true, kW, kH, setUp), expected) << (lit ? "lit" : "unlit");
        EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](DWORD c) { return c != 0; }), 300)
            << "the triangles cover part of the target";
    }
}

// Threaded draws give each band only the triangles with a row in it, from the
// same fixed-point bounds as set-up: triangles whose corners or edges lie on,
// just above or just below the first row of a band of rows (every fourth row)
// draw the same pixels on any number of threads, and the ones set-up rejects
// draw nothing.
TEST(D3D9Render, TrianglesOnBandEdgesAreIdenticalWhateverTheThreadCount) {
    constexpr UINT kW = 64, kH = 64;
    constexpr float kSub = 1.0f / 256;  // one step of the set-up's grid
    struct Shape {
        const char* name;
        float x[3], y[3];  // relative to the first row of a band
        bool draws;
    };
    const Shape shapes[] = {
        {"bottom corner on the row", {0, 3, 1.5f}, {-3, -3, 0}, true},
        {"bottom edge on the row", {0, 3, 0}, {-2, 0, 0}, true},
        {"top corner on the row", {1.5f, 0, 3}, {0, 3, 3}, true},
        {"top edge on the row", {0, 3, 3}, {0, 0, 2}, true},
        {"bottom corner a step below", {0, 3, 1.5f}, {-3, -3, kSub}, true},
        {"bottom corner a step above", {0, 3, 1.5f}, {-3, -3, -kSub}, true},
        {"top corner a step above", {1.5f, 0, 3}, {-kSub, 3, 3}, true},
        {"top corner rounding onto the row", {1.5f, 0, 3}, {kSub / 4, 3, 3}, true},
        {"between pixel centres", {0.1f, 0.9f, 0.5f}, {0.1f, 0.1f, 0.9f}, false},
        {"on a line of the grid", {0, 2, 3}, {-1, 1, 2 + kSub / 4}, false},
    };
    constexpr int kShapes = sizeof(shapes) / sizeof(shapes[0]);
    auto render = [&](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(kW, kH);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        // A black triangle over the whole target adds nothing but makes the
        // draw large enough for the workers.
        std::vector<TLVertex> v = {
            {0, 0, 0.5f, 1, 0, 0, 0}, {2 * kW, 0, 0.5f, 1, 0, 0, 0}, {0, 2 * kH, 0.5f, 1, 0, 0, 0}};
        // Each shape in its own column, on the first row of seven bands, moved
        // right by a different fraction of a pixel each time.
        for (int k = 0; k < kShapes; ++k)
            for (int band = 1; band < 8; ++band) {
                const float left = 6.0f * static_cast<float>(k) + 1.0f + 0.125f * static_cast<float>(band);
                const float row = 8.0f * static_cast<float>(band);
                for (int c = 0; c < 3; ++c)
                    v.push_back({left + shapes[k].x[c], row + shapes[k].y[c], 0.5f, 1, 0x01010101u, 0, 0});
            }
        dev->SetFVF(kTLVertexFvf);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(TLVertex)),
                  D3D_OK);
        return dev.Pixels();
    };
    const std::vector<DWORD> single = ExpectSameFrameWhateverTheThreads(render);
    D3D9TestSetThreadCount(1);
    // Each shape's column, so a shape that draws nothing shows as an empty one.
    for (int k = 0; k < kShapes; ++k) {
        int drawn = 0;
        for (UINT y = 0; y < kH; ++y)
            for (int x = 6 * k; x < 6 * k + 6; ++x)
                drawn += single[y * kW + static_cast<UINT>(x)] != 0;
        if (shapes[k].draws)
            EXPECT_GT(drawn, 0) << shapes[k].name;
        else
            EXPECT_EQ(drawn, 0) << shapes[k].name;
    }
}

// A float render-state value as the device takes it.
DWORD DrawTestFloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// A tilted grid of triangles from just in front of the eye into the distance
// (its nearest row crosses the near plane of the tests' projection), its
// normals turning across it and its colours changing from corner to corner.
std::vector<LVertex> DrawTestTiltedGrid() {
    std::vector<LVertex> grid;
    constexpr int kCells = 8;
    auto corner = [](int i, int j) {
        const float x = -6.0f + 1.5f * static_cast<float>(i), z = 0.4f + 3.0f * static_cast<float>(j);
        const DWORD colour = 0x80000000u | (static_cast<DWORD>(i * 29) << 16) | (static_cast<DWORD>(j * 31) << 8) |
                             static_cast<DWORD>((i + j) * 13);
        return LVertex{
            x, -2.0f + 0.1f * z, z, 0.15f * static_cast<float>(i - 4), 0.8f, -0.1f * static_cast<float>(j), colour};
    };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            grid.insert(grid.end(), {corner(i, j), corner(i + 1, j), corner(i, j + 1), corner(i + 1, j),
                                     corner(i + 1, j + 1), corner(i, j + 1)});
    return grid;
}

// Lit draws whose texture coordinates pass through write their screen
// vertices straight from the inputs; a texture transform (the identity here,
// and no stage reads the coordinates) sends the same draw through the general
// path. Both give the same frame, byte for byte, with directional lights alone
// and with a point light in range, over the states the lighting and the vertex
// fog read (some triangles cross the near plane, so clipped vertices are in it
// too; without specular highlights the straight path lights its vertices four
// or, where the processor has AVX-512, sixteen at a time, the last group of a
// run part empty: both lane widths give the frame too). A point light out of
// range adds nothing. A stage that adds the specular colour without
// highlights has the lit colours spread over their slots one by one.
TEST(D3D9Render, LightingIsTheSameOnEitherVertexPath) {
    struct Case {
        const char* name;
        bool specular, localViewer, normalize, colorVertex;
        DWORD fogMode;
        bool rangeFog;
        bool addsSpecular = false;
    };
    const Case cases[] = {
        {"diffuse only", false, false, false, false, D3DFOG_NONE, false},
        {"specular", true, false, true, false, D3DFOG_NONE, false},
        {"specular, local viewer", true, true, false, false, D3DFOG_NONE, false},
        {"vertex colours, linear fog", false, false, true, true, D3DFOG_LINEAR, false},
        {"range fog, specular", true, true, true, true, D3DFOG_LINEAR, true},
        {"exponential fog", false, false, false, true, D3DFOG_EXP, false},
        {"material colours, linear fog", false, false, true, false, D3DFOG_LINEAR, false},
        {"material colours, range fog", false, true, false, false, D3DFOG_LINEAR, true},
        {"diffuse plus specular slots", false, false, true, true, D3DFOG_NONE, false, true},
    };
    constexpr UINT kW = 64, kH = 48;
    const std::vector<LVertex> grid = DrawTestTiltedGrid();
    enum Lights { kDirectional, kFarPoint, kNearPoint };
    auto render = [&](const Case& k, Lights lights, bool general) {
        TestDevice dev(kW, kH);
        D3DMATRIX proj = {{{1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        // The grid turned a little about y and moved: every row of the
        // matrices reaches the eye positions and normals.
        const float cy = 0.98f, sy = 0.199f;
        const D3DMATRIX world = {{{cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0.3f, -0.2f, 0.4f, 1}}};
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, 0x00203040);
        dev->SetRenderState(D3DRS_SPECULARENABLE, k.specular);
        dev->SetRenderState(D3DRS_LOCALVIEWER, k.localViewer);
        dev->SetRenderState(D3DRS_NORMALIZENORMALS, k.normalize);
        dev->SetRenderState(D3DRS_COLORVERTEX, k.colorVertex);
        dev->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
        dev->SetRenderState(D3DRS_FOGENABLE, k.fogMode != D3DFOG_NONE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, k.fogMode);
        dev->SetRenderState(D3DRS_RANGEFOGENABLE, k.rangeFog);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF506070);
        dev->SetRenderState(D3DRS_FOGSTART, DrawTestFloatBits(2.0f));
        dev->SetRenderState(D3DRS_FOGEND, DrawTestFloatBits(20.0f));
        dev->SetRenderState(D3DRS_FOGDENSITY, DrawTestFloatBits(0.07f));
        D3DMATERIAL9 m = {};
        m.Diffuse = {0.5f, 0.4f, 0.3f, 0.8f};
        m.Ambient = {0.6f, 0.8f, 1, 1};
        m.Specular = {0.4f, 0.35f, 0.3f, 1};
        m.Emissive = {0.05f, 0, 0.1f, 0};
        m.Power = 12;
        dev->SetMaterial(&m);
        D3DLIGHT9 sun = {};
        sun.Type = D3DLIGHT_DIRECTIONAL;
        sun.Diffuse = {0.6f, 0.5f, 0.4f, 1};
        sun.Specular = {0.5f, 0.5f, 0.5f, 1};
        sun.Ambient = {0.1f, 0.1f, 0.1f, 1};
        sun.Direction = {0.3f, -0.8f, 0.5f};
        D3DLIGHT9 sky = sun;
        sky.Diffuse = {0.2f, 0.3f, 0.6f, 1};
        sky.Direction = {-0.5f, -0.2f, -0.4f};
        D3DLIGHT9 far = {};
        far.Type = D3DLIGHT_POINT;
        far.Diffuse = {1, 1, 1, 1};
        far.Ambient = {1, 1, 1, 1};
        far.Position = {0, 0, -500};
        far.Range = 1;
        far.Attenuation0 = 1;
        D3DLIGHT9 near = far;
        near.Diffuse = {0.9f, 0.6f, 0.2f, 1};
        near.Specular = {0.7f, 0.7f, 0.2f, 1};
        near.Ambient = {0.1f, 0.05f, 0, 1};
        near.Position = {1, 1, 6};
        near.Range = 12;
        near.Attenuation0 = 0.5f;
        near.Attenuation1 = 0.1f;
        dev->SetLight(0, &sun);
        dev->SetLight(1, &sky);
        dev->SetLight(2, lights == kNearPoint ? &near : &far);
        dev->LightEnable(0, TRUE);
        dev->LightEnable(1, TRUE);
        dev->LightEnable(2, lights != kDirectional);
        if (general) {
            const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
            dev->SetTransform(D3DTS_TEXTURE0, &identity);
            dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        }
        dev->SetTextureStageState(0, D3DTSS_COLOROP, k.addsSpecular ? D3DTOP_ADD : D3DTOP_SELECTARG2);
        if (k.addsSpecular) dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_SPECULAR);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetFVF(kLVertexFvf);
        EXPECT_EQ(
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(grid.size() / 3), grid.data(), sizeof(LVertex)),
            D3D_OK);
        return dev.Pixels();
    };
    for (const Case& k : cases) {
        const std::vector<DWORD> straight = render(k, kDirectional, false);
        EXPECT_EQ(straight, render(k, kDirectional, true)) << k.name;
        EXPECT_EQ(straight, render(k, kFarPoint, false)) << k.name;
        std::set<DWORD> colours(straight.begin(), straight.end());
        EXPECT_GT(colours.size(), 16u) << k.name << ": the lights and the fog shade the grid";
        const std::vector<DWORD> point = render(k, kNearPoint, false);
        EXPECT_EQ(point, render(k, kNearPoint, true)) << k.name << ", point light";
        EXPECT_NE(point, straight) << k.name << ": the point light lights the grid";
        D3D9TestSetWideAssembly(false);
        EXPECT_EQ(straight, render(k, kDirectional, false)) << k.name << ", four lanes";
        EXPECT_EQ(point, render(k, kNearPoint, false)) << k.name << ", point light, four lanes";
        D3D9TestSetWideAssembly(true);
    }
}

// Unlit draws whose texture coordinates pass through place their vertices
// four at a time on the straight path; a texture transform sends the same
// draw through the general path, one vertex at a time. Both give the same
// frame, byte for byte, with and without vertex fog: the tilted grid (its
// nearest row clipped, its sides far out to the left and right) and one
// more triangle, so that the last vertices of the draw are placed one by one,
// and two whose corners hold an infinite or a NaN coordinate among finite
// ones (dropped on both paths, the others drawn).
TEST(D3D9Render, UnlitPositionsAreTheSameOnEitherVertexPath) {
    constexpr UINT kW = 64, kH = 48;
    std::vector<LVertex> grid = DrawTestTiltedGrid();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    grid.insert(grid.end(), {{-0.5f, -1.0f, 2.0f, 0, 0, 0, 0xFF20A060u},
                             {0.7f, -0.2f, 2.5f, 0, 0, 0, 0xFFC04010u},
                             {0.1f, 0.9f, 1.5f, 0, 0, 0, 0xFF3050F0u},
                             {-0.4f, 0.2f, 3.0f, 0, 0, 0, 0xFFFFFFFFu},
                             {inf, 0.5f, 3.0f, 0, 0, 0, 0xFFFFFFFFu},
                             {0.4f, 0.6f, 3.0f, 0, 0, 0, 0xFFFFFFFFu},
                             {-0.3f, -0.6f, 2.0f, 0, 0, 0, 0xFFFFFF00u},
                             {0.5f, -0.7f, nan, 0, 0, 0, 0xFFFFFF00u},
                             {0.2f, 0.1f, 2.0f, 0, 0, 0, 0xFFFFFF00u}});
    auto render = [&](DWORD fogMode, bool general) {
        TestDevice dev(kW, kH);
        D3DMATRIX proj = {{{1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        // Moved a little further away: the fog's depth takes the translation too.
        const D3DMATRIX world = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1}}};
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_FOGENABLE, fogMode != D3DFOG_NONE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, fogMode);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF506070);
        dev->SetRenderState(D3DRS_FOGSTART, DrawTestFloatBits(2.0f));
        dev->SetRenderState(D3DRS_FOGEND, DrawTestFloatBits(20.0f));
        if (general) {
            const D3DMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
            dev->SetTransform(D3DTS_TEXTURE0, &identity);
            dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        }
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetFVF(kLVertexFvf);
        EXPECT_EQ(
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(grid.size() / 3), grid.data(), sizeof(LVertex)),
            D3D_OK);
        return dev.Pixels();
    };
    for (DWORD fogMode : {static_cast<DWORD>(D3DFOG_NONE), static_cast<DWORD>(D3DFOG_LINEAR)}) {
        const std::vector<DWORD> straight = render(fogMode, false);
        EXPECT_EQ(straight, render(fogMode, true)) << "fog mode " << fogMode;
        std::set<DWORD> colours(straight.begin(), straight.end());
        EXPECT_GT(colours.size(), 16u) << "fog mode " << fogMode << ": the grid's colours fill the frame";
    }
}

// A lit draw whose normals come packed as three signed 10-bit fields (the
// lowest first) lights its vertices as the same draw with the fields' values
// over 511 as float normals: a fan of triangles whose corners' normals reach
// both ends of the fields' range and their sign bits.
TEST(D3D9Render, PackedNormalsLightAsTheirValues) {
    constexpr UINT kW = 32, kH = 32;
    const int fields[][3] = {{511, 0, 0},      {-511, 200, 100}, {-512, 511, -1}, {0, -300, 511},
                             {300, 300, -200}, {1, -1, 480},     {-100, 450, 0},  {256, -256, 256}};
    constexpr int kCorners = sizeof(fields) / sizeof(fields[0]);
    auto render = [&](bool packed) {
        TestDevice dev(kW, kH);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        dev->SetRenderState(D3DRS_AMBIENT, 0x00102030);
        D3DMATERIAL9 m = {};
        m.Diffuse = {0.9f, 0.8f, 0.7f, 1};
        m.Ambient = {1, 1, 1, 1};
        dev->SetMaterial(&m);
        D3DLIGHT9 sun = {};
        sun.Type = D3DLIGHT_DIRECTIONAL;
        sun.Diffuse = {0.8f, 0.6f, 0.9f, 1};
        sun.Direction = {-0.3f, -0.5f, 0.8f};
        dev->SetLight(0, &sun);
        dev->LightEnable(0, TRUE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, static_cast<BYTE>(packed ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3), D3DDECLMETHOD_DEFAULT,
             D3DDECLUSAGE_NORMAL, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        EXPECT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        // A centre and the corners around it, each triangle its own three vertices.
        std::vector<uint8_t> vertices;
        auto add = [&](float x, float y, const int* n) {
            const float position[3] = {x, y, 0.5f};
            const auto* p = reinterpret_cast<const uint8_t*>(position);
            vertices.insert(vertices.end(), p, p + 12);
            if (packed) {
                const uint32_t word = (static_cast<uint32_t>(n[0]) & 1023) |
                                      (static_cast<uint32_t>(n[1]) & 1023) << 10 |
                                      (static_cast<uint32_t>(n[2]) & 1023) << 20;
                p = reinterpret_cast<const uint8_t*>(&word);
                vertices.insert(vertices.end(), p, p + 4);
            } else {
                const float normal[3] = {n[0] / 511.0f, n[1] / 511.0f, n[2] / 511.0f};
                p = reinterpret_cast<const uint8_t*>(normal);
                vertices.insert(vertices.end(), p, p + 12);
            }
        };
        const int up[3] = {0, 0, -511};
        for (int k = 0; k < kCorners; ++k) {
            const float a0 = 6.2831853f * static_cast<float>(k) / kCorners;
            const float a1 = 6.2831853f * static_cast<float>(k + 1) / kCorners;
            add(0, 0, up);
            add(std::cos(a0), std::sin(a0), fields[k]);
            add(std::cos(a1), std::sin(a1), fields[(k + 1) % kCorners]);
        }
        dev->SetVertexDeclaration(decl);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kCorners, vertices.data(), packed ? 16u : 24u), D3D_OK);
        dev->SetVertexDeclaration(nullptr);
        decl->Release();
        return dev.Pixels();
    };
    const std::vector<DWORD> packed = render(true);
    EXPECT_EQ(packed, render(false));
    std::set<DWORD> colours(packed.begin(), packed.end());
    EXPECT_GT(colours.size(), 32u) << "the normals shade the fan";
}

}  // namespace

// An untransformed, unlit coordinate set with fewer than three components
// reads 1 after its last one and 0 after that, so a cube map lookup shows
// which components the vertex stage filled in; a draw without a diffuse
// colour modulates with white.
TEST(D3D9Render, UnlitCoordinateSetsFillTheirMissingComponents) {
    struct Case {
        const char* name;
        BYTE type;
        std::vector<float> coords;
        int face;  // D3DCUBEMAP_FACES
    };
    const Case cases[] = {
        {"FLOAT1 (u, 1, 0)", D3DDECLTYPE_FLOAT1, {0.2f}, D3DCUBEMAP_FACE_POSITIVE_Y},
        {"FLOAT2 (u, v, 1)", D3DDECLTYPE_FLOAT2, {0.2f, -0.3f}, D3DCUBEMAP_FACE_POSITIVE_Z},
        {"FLOAT3", D3DDECLTYPE_FLOAT3, {-1.0f, 0.2f, 0.3f}, D3DCUBEMAP_FACE_NEGATIVE_X},
        {"FLOAT4", D3DDECLTYPE_FLOAT4, {0.1f, -0.9f, 0.2f, 1.0f}, D3DCUBEMAP_FACE_NEGATIVE_Y},
    };
    const DWORD colors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevice dev;
        IDirect3DCubeTexture9* cube = dev.SolidCubeTexture(colors);
        ASSERT_NE(cube, nullptr);
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetTexture(0, cube);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        const WORD coordBytes = static_cast<WORD>(c.coords.size() * sizeof(float));
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, c.type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        const float corners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        std::vector<uint8_t> vertices;
        for (const auto& corner : corners) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(corner);
            vertices.insert(vertices.end(), p, p + 12);
            p = reinterpret_cast<const uint8_t*>(c.coords.data());
            vertices.insert(vertices.end(), p, p + coordBytes);
        }
        dev->SetVertexDeclaration(decl);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), 12u + coordBytes), D3D_OK);
        EXPECT_EQ(dev.Pixel(8, 8), colors[c.face]) << std::hex << dev.Pixel(8, 8);
        dev->SetVertexDeclaration(nullptr);
        dev->SetTexture(0, nullptr);
        decl->Release();
        cube->Release();
    }
}

// Small draws are queued for a worker to draw in order while the caller
// goes on; draws too large for the queue, clears, texture writes and a
// texture released while queued draws still read it come between them. The
// frame is the one the calling thread alone draws, for every thread count,
// and when the caller draws the queue's bands itself (the queue full, or
// finished before a clear, a texture write or the read of the frame).
TEST(D3D9Render, QueuedSmallDrawsAreIdenticalWhateverTheThreadCount) {
    constexpr UINT kW = 96, kH = 64;
    struct Vertex {
        float x, y, z;
        DWORD color;
        float u, v;
    };
    auto render = [](int threads) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(kW, kH);
        IDirect3DTexture9* textures[2] = {dev.SolidTexture(4, 4, std::vector<DWORD>(16, 0xFF80C040)),
                                          dev.SolidTexture(2, 2, {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF})};
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        D3DMATRIX proj = {{{1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}}};
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        TestSequence next{5};
        auto frac = [&](int n) { return static_cast<float>(next() % static_cast<uint32_t>(n)) / 10.0f; };
        for (int draw = 0; draw < 400; ++draw) {
            // A state change before most draws.
            switch (next() % 8) {
            case 0: dev->SetRenderState(D3DRS_ALPHABLENDENABLE, next() % 2); break;
            case 1: dev->SetTexture(0, next() % 3 ? textures[next() % 2] : nullptr); break;
            case 2: dev->SetRenderState(D3DRS_ZFUNC, next() % 2 ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS); break;
            case 3: dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE + next() % 3); break;
            case 4: {
                D3DMATRIX world = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, frac(40) - 2, frac(40) - 2, frac(20), 1}}};
                dev->SetTransform(D3DTS_WORLD, &world);
                break;
            }
            case 5: {
                // Blending that depends on the order of the draws.
                const bool over = next() % 2;
                dev->SetRenderState(D3DRS_SRCBLEND, over ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
                dev->SetRenderState(D3DRS_DESTBLEND, over ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
                break;
            }
            default: break;
            }
            if (draw % 97 == 50) {
                D3DRECT rect = {static_cast<LONG>(next() % 40), static_cast<LONG>(next() % 30), 70, 50};
                dev->Clear(1, &rect, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
            }
            if (draw % 131 == 70) {
                // A texture the queued draws read is written.
                D3DLOCKED_RECT lr;
                EXPECT_EQ(textures[0]->LockRect(0, &lr, nullptr, 0), D3D_OK);
                for (DWORD i = 0; i < 16; ++i)
                    static_cast<DWORD*>(lr.pBits)[i] =
                        0xFF000000u | (static_cast<DWORD>(draw) * 0x010203u + i * 0x0F0F0Fu);
                textures[0]->UnlockRect(0);
            }
            // A few small triangles, or now and then one quad over the whole
            // target (too large for the queue).
            std::vector<Vertex> v;
            if (draw % 37 == 36) {
                const DWORD c = 0x40000000u | (next() & 0xFFFFFF);
                const Vertex quad[6] = {{-9, -7, 10, c, 0, 0}, {9, -7, 10, c, 3, 0}, {-9, 7, 10, c, 0, 3},
                                        {9, -7, 10, c, 3, 0},  {9, 7, 10, c, 3, 3},  {-9, 7, 10, c, 0, 3}};
                v.assign(quad, quad + 6);
            } else {
                for (int t = 1 + static_cast<int>(next() % 6); t > 0; --t) {
                    const float x = frac(160) - 8, y = frac(100) - 5, z = frac(150) + 1, s = 0.3f + frac(20);
                    const DWORD c = 0x80000000u | (next() & 0xFFFFFF);
                    v.push_back({x, y, z, c, 0, 0});
                    v.push_back({x + s, y + s * 0.4f, z + s, c ^ 0x00FF00FFu, 1, 0});
                    v.push_back({x + s * 0.3f, y + s, z - s, c ^ 0x0000FF00u, 0, 1});
                }
            }
            EXPECT_EQ(
                dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(), sizeof(Vertex)),
                D3D_OK);
            if (draw == 300) {
                // The application lets go of a texture queued draws still read.
                dev->SetTexture(0, textures[1]);
                dev.Quad(10, 10, 20, 20, 0xFFFFFFFF);
                dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);  // Quad draws pre-transformed vertices
                dev->SetTexture(0, nullptr);
                textures[1]->Release();
                textures[1] = textures[0];
                textures[1]->AddRef();
            }
        }
        std::vector<DWORD> pixels = dev.Pixels();
        dev->SetTexture(0, nullptr);
        for (IDirect3DTexture9* t : textures)
            t->Release();
        return pixels;
    };
    const std::vector<DWORD> single = ExpectSameFrameWhateverTheThreads(render);
    D3D9TestSetThreadCount(1);
    std::set<DWORD> colours(single.begin(), single.end());
    EXPECT_GT(colours.size(), 50u) << "the draws leave many colours";
}

// The application releases a texture and then the device while draws that
// read the texture may still be queued: finishing them lets go of the
// texture, the last thing that holds the device, in the middle of its release.
TEST(D3D9Render, DeviceReleasedWhileQueuedDrawsReadAReleasedTexture) {
    for (int threads : {0, 1, 3}) {
        D3D9TestSetThreadCount(threads);
        TestDevice dev(32, 32);
        IDirect3DTexture9* tex = dev.SolidTexture(2, 2, {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0});
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
            {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 20, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
        dev->SetVertexDeclaration(decl);
        dev->SetTexture(0, tex);
        for (int i = 0; i < 6; ++i) {
            const float x = static_cast<float>(i);
            const TLVertex v[3] = {{x, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                   {x + 8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                   {x, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(TLVertex)), D3D_OK);
        }
        dev->SetTexture(0, nullptr);
        dev->SetVertexDeclaration(nullptr);
        decl->Release();
        tex->Release();
        EXPECT_EQ(dev.device->Release(), 0u) << threads << " workers";
        dev.device = nullptr;
    }
    D3D9TestSetThreadCount(1);
}

// Draws whose every vertex lies beyond one edge of the viewport are dropped
// before their vertices are processed; a draw whose vertices lie beyond
// different edges, or only just beyond one, or behind the eye, is drawn as
// before, and a buffer written after a draw is measured anew. Each rectangle
// is a strip of 64 vertices (smaller draws are not looked at as a whole).
TEST(D3D9Render, DrawsBeyondOneEdgeOfTheViewportAreDroppedWhole) {
    struct Vertex {
        float x, y, z;
        DWORD color;
    };
    struct Case {
        const char* name;
        float x0, x1, y0, y1;
        bool dropped;
        int pixels;  // -1: some, otherwise exactly this many
    } cases[] = {
        {"right", 1.3f, 3, -0.5f, 0.5f, true, 0},
        {"left", -3, -1.3f, -0.5f, 0.5f, true, 0},
        {"above", -0.5f, 0.5f, 1.3f, 3, true, 0},
        {"below", -0.5f, 0.5f, -3, -1.3f, true, 0},
        {"beyond every edge", -3, 3, -3, 3, false, 32 * 32},
        {"within two pixels of the edge", 1.05f, 3, -0.5f, 0.5f, false, 0},
        {"across the edge", 0.9f, 3, -0.5f, 0.5f, false, -1},
    };
    constexpr int kStrip = 64;
    // The rectangle as a strip along x: pairs of vertices from top to bottom.
    auto quad = [](const Case& c, Vertex* v) {
        for (int i = 0; i < kStrip / 2; ++i) {
            const float x = c.x0 + (c.x1 - c.x0) * static_cast<float>(i) / (kStrip / 2 - 1);
            v[2 * i] = {x, c.y1, 0.5f, 0xFFFFFFFF};
            v[2 * i + 1] = {x, c.y0, 0.5f, 0xFFFFFFFF};
        }
    };
    auto lit = [](const std::vector<DWORD>& pixels) {
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](DWORD p) { return p != 0; }));
    };
    auto prepare = [](TestDevice& dev) {
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    };
    for (const Case& c : cases) {
        // Identity transforms: clip space is the position, w = 1.
        TestDevice dev(32, 32);
        prepare(dev);
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(dev->CreateVertexBuffer(2 * kStrip * sizeof(Vertex), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        Vertex* v = nullptr;
        ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0), D3D_OK);
        // The strip from vertex kStrip, after one in the middle of the target.
        quad({"", -0.2f, 0.2f, -0.2f, 0.2f, false, 0}, v);
        quad(c, v + kStrip);
        vb->Unlock();
        dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kStrip, kStrip - 2), D3D_OK);
        const std::vector<DWORD> pixels = dev.Pixels();
        EXPECT_EQ(D3D9TestDrawsBeyondViewport(dev.device), c.dropped ? 1 : 0) << c.name;
        if (c.pixels < 0)
            EXPECT_GT(lit(pixels), 0) << c.name;
        else
            EXPECT_EQ(lit(pixels), c.pixels) << c.name;
        if (c.dropped) {
            // Drawn again from the box kept for these vertices, then moved
            // onto the target: the write is seen.
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kStrip, kStrip - 2), D3D_OK);
            EXPECT_EQ(D3D9TestDrawsBeyondViewport(dev.device), 2) << c.name;
            ASSERT_EQ(vb->Lock(kStrip * sizeof(Vertex), kStrip * sizeof(Vertex), reinterpret_cast<void**>(&v), 0),
                      D3D_OK);
            quad({"", -0.5f, 0.5f, -0.5f, 0.5f, false, 0}, v);
            vb->Unlock();
            ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, kStrip, kStrip - 2), D3D_OK);
            EXPECT_EQ(D3D9TestDrawsBeyondViewport(dev.device), 2) << c.name;
            EXPECT_EQ(lit(dev.Pixels()), 16 * 16) << c.name;
        }
        dev->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
    // A ground in perspective that runs from behind the eye to far in front:
    // its corners behind the eye lie below the target's bottom edge in clip
    // space (y > -w where w < 0), the ones in front do not.
    TestDevice dev(32, 32);
    prepare(dev);
    D3DMATRIX projection = {};
    const float zn = 0.1f, zf = 100.0f;
    projection.m[0][0] = projection.m[1][1] = 1;
    projection.m[2][2] = zf / (zf - zn);
    projection.m[2][3] = 1;
    projection.m[3][2] = -zn * zf / (zf - zn);
    dev->SetTransform(D3DTS_PROJECTION, &projection);
    // The ground's rows run from z = -5 to z = 10 (x from -1 to 1, y = -1).
    Vertex ground[kStrip];
    for (int i = 0; i < kStrip / 2; ++i) {
        const float z = -5 + 15 * static_cast<float>(i) / (kStrip / 2 - 1);
        ground[2 * i] = {-1, -1, z, 0xFFFFFFFF};
        ground[2 * i + 1] = {1, -1, z, 0xFFFFFFFF};
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kStrip - 2, ground, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(D3D9TestDrawsBeyondViewport(dev.device), 0);
    EXPECT_GT(lit(dev.Pixels()), 32 * 4);
    // Moved below the target (every corner in front of the eye), it is dropped.
    for (Vertex& b : ground) {
        b.y = -30;
        b.z += 10;
    }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kStrip - 2, ground, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(D3D9TestDrawsBeyondViewport(dev.device), 1);
}

// A long list of triangles from a vertex buffer drawn by the calling thread
// alone is drawn in runs: blended triangles of fog-tinted colours that
// overlap across the runs give the pixels of the same list drawn whole (from
// user memory and through indices), and a list whose last vertex lies past
// its buffer fails without drawing any run.
TEST(D3D9Render, LongTriangleListsDrawnInRunsGiveTheWholeDrawsPixels) {
    struct Vertex {
        float x, y, z;
        DWORD color;
    };
    constexpr UINT kTriangles = 5000;  // two whole runs and a part of one
    TestSequence next{29};
    std::vector<Vertex> list(3 * kTriangles);
    for (Vertex& v : list) {
        const float x = static_cast<float>(next() % 2001) / 1000.0f - 1.0f;
        const float y = static_cast<float>(next() % 2001) / 1000.0f - 1.0f;
        v = {x * 1.1f, y * 1.1f, static_cast<float>(next() % 1000) / 1000.0f, 0x30000000u | (next() & 0xFFFFFF)};
    }
    for (size_t t = 0; t < kTriangles; ++t) {
        list[3 * t + 1].x = list[3 * t].x + 0.3f;
        list[3 * t + 2].y = list[3 * t].y + 0.3f;
    }
    D3D9TestSetThreadCount(0);
    auto prepare = [](TestDevice& dev) {
        // Identity transforms: clip space is the position, w = 1.
        dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        dev->SetRenderState(D3DRS_ZENABLE, FALSE);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
        dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        dev->SetRenderState(D3DRS_FOGCOLOR, 0x00FF8000);
        dev->SetRenderState(D3DRS_FOGSTART, DrawTestFloatBits(0.0f));
        dev->SetRenderState(D3DRS_FOGEND, DrawTestFloatBits(1.5f));
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    };
    auto buffer = [&](TestDevice& dev, size_t vertices) {
        IDirect3DVertexBuffer9* vb = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(static_cast<UINT>(vertices * sizeof(Vertex)), D3DUSAGE_WRITEONLY, 0,
                                          D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
        std::memcpy(data, list.data(), vertices * sizeof(Vertex));
        vb->Unlock();
        dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
        return vb;
    };
    // Whole: from user memory, and through indices.
    std::vector<DWORD> whole;
    {
        TestDevice dev(96, 80);
        prepare(dev);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles, list.data(), sizeof(Vertex)), D3D_OK);
        whole = dev.Pixels();
    }
    {
        TestDevice dev(96, 80);
        prepare(dev);
        IDirect3DVertexBuffer9* vb = buffer(dev, list.size());
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(dev->CreateIndexBuffer(static_cast<UINT>(list.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                         nullptr),
                  D3D_OK);
        uint16_t* index = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, reinterpret_cast<void**>(&index), 0), D3D_OK);
        for (size_t i = 0; i < list.size(); ++i)
            index[i] = static_cast<uint16_t>(i);
        ib->Unlock();
        dev->SetIndices(ib);
        ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(list.size()), 0, kTriangles),
                  D3D_OK);
        EXPECT_EQ(dev.Pixels(), whole) << "the list drawn whole through indices";
        dev->SetIndices(nullptr);
        ib->Release();
        vb->Release();
    }
    {
        TestDevice dev(96, 80);
        prepare(dev);
        IDirect3DVertexBuffer9* vb = buffer(dev, list.size());
        ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles), D3D_OK);
        EXPECT_EQ(dev.Pixels(), whole) << "the list drawn in runs";
        vb->Release();
    }
    {
        TestDevice dev(96, 80);
        prepare(dev);
        const std::vector<DWORD> before = dev.Pixels();
        IDirect3DVertexBuffer9* vb = buffer(dev, list.size() - 1);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles), D3DERR_INVALIDCALL);
        EXPECT_EQ(dev.Pixels(), before) << "no run of a list past its buffer is drawn";
        vb->Release();
    }
    D3D9TestSetThreadCount(1);
}

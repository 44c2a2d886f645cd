// A lit, fogged, textured mesh drawn by the software device twice: through the
// fixed-function pipeline and through the vertex shader the engine's generator
// writes for the same mesh (one directional light, one UV set, normals, linear
// fog), with the constants laid out as the engine lays them out. The two
// pictures must agree to within one step of colour in every pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/d3dx9/d3dx9.h"
#include "shader_test_util.h"
#include "vs_text.h"

namespace {

// Renders one bent sheet into a 32 by 32 frame along two routes and compares the frames channel by
// channel. One Scene value feeds both: the fixed-function route hands its matrices, light and fog
// to the device as states, while the shader route folds the same numbers into constants c0 to c7.
// Each draw builds its own Device, so no state carries over between them. A draw that cannot get a
// device or a shader returns an empty vector, which the size checks in the test catch.
constexpr UINT kSize = 32;
constexpr int kGrid = 8;  // vertices per side

// Both draws read this as raw bytes: 12 for the position, 12 for the normal and 8 for the UV pair,
// 32 in all. The FVF in DrawFixedFunction and the offsets 0, 12 and 24 in DrawShader describe it
// separately, so a change here must be made in both.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// SetRenderState takes a DWORD, while fog distances are floats passed by bit pattern. 3.0f has to
// arrive as 0x40400000; a plain cast would send the integer 3.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A bent sheet: z = 0.4 cos(x), so the normals turn across it.
std::vector<MeshVertex> BentSheet(std::vector<WORD>* indices) {
    // Vertex (i, j) lands at index j * 8 + i, giving 64 vertices, and 7 by 7 cells of two
    // triangles give 294 indices. Indices are appended, so the caller passes an empty vector.
    std::vector<MeshVertex> v;
    for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
            float x = -1.2f + 2.4f * i / (kGrid - 1);
            float y = -1.2f + 2.4f * j / (kGrid - 1);
            float z = 0.4f * std::cos(x);
            // Normal of (x, y, 0.4 cos x): (0.4 sin x, 0, 1) normalised, facing -z towards the camera.
            float nx = 0.4f * std::sin(x), nz = -1.0f;
            float len = std::sqrt(nx * nx + nz * nz);
            // The UVs run from 0 to 2, so the texture repeats twice each way under the default
            // wrap addressing.
            v.push_back({x, y, z, -nx / len, 0, nz / len, 2.0f * i / (kGrid - 1), 2.0f * j / (kGrid - 1)});
        }
    }
    for (int j = 0; j + 1 < kGrid; ++j)
        for (int i = 0; i + 1 < kGrid; ++i) {
            // The first cell has a = 0, b = 1, c = 8, d = 9 and yields triangles 0,1,8 and 1,9,8,
            // which share the edge 1-8 and wind the same way.
            WORD a = (WORD)(j * kGrid + i), b = (WORD)(a + 1), c = (WORD)(a + kGrid), d = (WORD)(c + 1);
            indices->insert(indices->end(), {a, b, c, b, d, c});
        }
    return v;
}

// Owns the Direct3D object and one device for the length of a draw. A failed creation leaves dev_
// null, so callers test get() before using the arrow operator, which does no check.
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
    // D3DX multiplies row vectors, so the translation sits in the last row. With the bend added,
    // the sheet's depth runs from about 3.55 at x = 1.2 to 4.70 at x = -1.2, inside the fog range
    // of 3 to 5.6, so all of it is partly fogged.
    s.world = D3DXMATRIX(c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, -0.45f, -0.1f, 4, 1);
    D3DXMatrixIdentity(&s.view);
    float n = 1, f = 10;
    // Depth 1 maps to 0 and depth 10 to 1 after the divide by w. The 1 in the third row copies
    // view depth into w, which is what the shader's fog line reads.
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
    // With table fog off and vertex fog linear, the factor is worked out per vertex and
    // interpolated, as the shader's oFog is. Fog evaluated per pixel would not be the same
    // calculation.
    dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGSTART, FloatBits(s.fogStart));
    dev->SetRenderState(D3DRS_FOGEND, FloatBits(s.fogEnd));
    dev->SetTexture(0, texture);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // The test counts pixels that differ from this opaque black as covered, so the two values must
    // change together.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
}

IDirect3DTexture9* Checker(IDirect3DDevice9* dev) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Pitch is in bytes and may exceed the 16 bytes of a row, so a row is found through a byte
    // pointer before it is indexed as DWORDs.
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
    // A white material reduces the lit colour to ambient plus light colour times the cosine, the
    // same sum the shader forms from c4 and c6.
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

// Assembles the generated text, fills the constants by hand and binds the shader with a
// declaration that matches its dcl lines. On an early failure the result is empty, and *why holds
// the assembler's messages or a fixed text.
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
    // Messages can accompany a success, so they are copied out and released before hr is looked
    // at.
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
    // m4x4 dots the position with c0 to c3 in turn, while D3DX matrices multiply row vectors, so
    // the registers must hold the columns. The transpose also puts the column that yields w into
    // c3, where the fog line expects it.
    D3DXMatrixMultiplyTranspose(&combined, &wv, &s.proj);
    // The zero fill matters beyond the entries set below: c5.w is the floor that clamps dots
    // facing away from the light, and c6.w scales the light into alpha, so 0 there keeps alpha at
    // the 1 from c4.w.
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
    // Transforming a normal uses just the upper 3x3, so the translation that the transpose moved
    // into the fourth column has no effect. With the light in object space the shader can dot it
    // with untransformed normals.
    D3DXVec3TransformNormal(&dirObject, &dirWorld, &inverseRotation);
    constants[5][0] = dirObject.x;
    constants[5][1] = dirObject.y;
    constants[5][2] = dirObject.z;
    constants[6][0] = s.lightColour[0];
    constants[6][1] = s.lightColour[1];
    constants[6][2] = s.lightColour[2];
    // The fog register: linear fog from the fog plane to the far distance.
    EXPECT_EQ(layout.fog, 7);
    // The shader computes depth * x + y, here with x = -1 / 2.6 and y = 5.6 / 2.6. Depth 3 gives
    // 1, depth 4.3 gives -1.654 + 2.154 = 0.5 and depth 5.6 gives 0.
    constants[7][0] = -1.0f / (s.fogEnd - s.fogStart);
    constants[7][1] = s.fogEnd / (s.fogEnd - s.fogStart);
    constants[7][3] = 1;
    dev->SetVertexShaderConstantF(0, &constants[0][0], 8);

    // Usages, not the order of the entries, tie the data to registers: the generated dcl lines put
    // position in v0, normal in v3 and texcoord in v5.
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
        // The loop below indexes both frames by i, so unequal sizes must end the test here; an
        // empty frame is reported with the reason from DrawShader.
        ASSERT_EQ(shaded.size(), fixed.size()) << "shader frame at level " << level << ": " << why;
        int worst = 0, differing = 0;
        for (size_t i = 0; i < fixed.size(); ++i) {
            int most = 0;
            // Shifts 0, 8, 16 and 24 visit blue, green, red and alpha, so a difference in alpha
            // counts too.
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
            // Stops at the eleventh differing pixel to keep the log short. worst then covers just
            // the pixels visited, but it is already above 1, so the check below still fails.
            if (differing > 10) break;
        }
        EXPECT_LE(worst, 1) << "level " << level << ": largest difference in any channel";
    }
}

}  // namespace

// The device class and the pipeline structures shared by the vertex stage
// (d3d9_draw.cpp) and the rasterizer (d3d9_raster.cpp).
#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/d3d9/d3d9_local.h"

namespace swd3d {

// ---------------------------------------------------------------------------
// Pipeline data

// Attribute slots of a processed vertex, interpolated across primitives.
enum : int {
    ATTR_DIFFUSE = 0,   // 4
    ATTR_SPECULAR = 4,  // 4
    ATTR_FOG = 8,       // 1
    ATTR_TEX = 9,       // 8 sets x 4
    ATTR_COUNT = 9 + 32,
};

// A vertex after transform: position in clip space (or screen space for
// pre-transformed vertices) and its attributes.
struct ClipVertex {
    float pos[4];
    float attr[ATTR_COUNT];
    float psize;
};

// A vertex in screen space, ready for the rasterizer.
struct ScreenVertex {
    float x, y, z, rhw;
    float attr[ATTR_COUNT];
};

struct SamplerState {
    const DecodedLevel* levels[6][16] = {};  // [face][level]; face 0 for 2D textures
    int levelCount = 0;
    bool cube = false;
    int addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    int magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float border[4] = {0, 0, 0, 0};
    int maxMipLevel = 0;
    float lodBias = 0;
};

struct StageSetup {
    int colorOp = D3DTOP_DISABLE, alphaOp = D3DTOP_DISABLE;
    DWORD colorArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};  // arg0, arg1, arg2
    DWORD alphaArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};
    DWORD resultArg = D3DTA_CURRENT;
    bool hasTexture = false;
    int texSet = 0;      // attribute set holding this stage's coordinates
    int coordCount = 2;  // 2 for 2D textures, 3 for cube maps
    bool projected = false;
    int projectComponent = 3;
    SamplerState sampler;
};

// Everything the rasterizer needs to know about one draw.
struct RasterSetup {
    Surface* rt = nullptr;
    Surface* ds = nullptr;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // pixel rectangle drawn into [x0, x1)
    bool zEnable = false, zWrite = false;
    int zFunc = D3DCMP_LESSEQUAL;
    bool alphaTest = false;
    int alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool blend = false;
    int srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    bool separateAlpha = false;
    int srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    float blendFactor[4] = {1, 1, 1, 1};
    bool fog = false;
    bool tableFog = false;  // per-pixel fog from depth; otherwise the interpolated vertex fog
    int fogMode = D3DFOG_NONE;
    bool fogUseW = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    float fogColor[3] = {0, 0, 0};
    bool specular = false;
    bool flat = false;
    DWORD colorWrite = 0xF;
    float tfactor[4] = {1, 1, 1, 1};
    bool stencil = false;
    int stencilFunc = D3DCMP_ALWAYS, stencilFail = D3DSTENCILOP_KEEP, stencilZFail = D3DSTENCILOP_KEEP,
        stencilPass = D3DSTENCILOP_KEEP;
    DWORD stencilRef = 0, stencilMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
    bool twoSidedStencil = false;
    int ccwStencilFunc = D3DCMP_ALWAYS, ccwStencilFail = D3DSTENCILOP_KEEP, ccwStencilZFail = D3DSTENCILOP_KEEP,
        ccwStencilPass = D3DSTENCILOP_KEEP;
    int stageCount = 0;
    StageSetup stages[8];
    const PsProgram* ps = nullptr;
    float psConst[8][4] = {};
    bool anyTexture = false;
    bool fillWire = false, fillPoint = false;
    float pointSize = 1;
};

// One primitive queued for the rasterizer.
struct RasterPrim {
    int kind;  // 3 triangle, 2 line, 1 point
    bool backFacing;
    ScreenVertex v[3];
    float pointSize;
};

// ---------------------------------------------------------------------------
// Worker threads that rasterize bands of rows. Each pixel belongs to exactly
// one band, and within a band primitives are drawn in submission order, so
// the frame does not depend on the number of threads.

class RasterWorkers {
public:
    explicit RasterWorkers(int count);
    ~RasterWorkers();
    int Count() const { return static_cast<int>(threads_.size()); }
    // Runs job(band, bandCount) for every band on the workers and the caller, and waits.
    void Run(const std::function<void(int, int)>& job, int bandCount);
    // Run in two halves: Start hands the bands to the workers and returns at
    // once; Finish draws the bands no worker has taken yet and waits for the
    // rest. The job must stay alive until Finish returns.
    void Start(const std::function<void(int, int)>& job, int bandCount);
    void Finish();

private:
    void Loop(int index);
    // Runs bands of generation `generation` until none is left.
    void Drain(const std::function<void(int, int)>* job, uint32_t generation, int bandCount);
    // The generation in the high half, the next free band in the low half: a
    // worker that wakes after its draw has finished finds nothing to claim.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int> finished_{0};
    int bandCount_ = 1;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    uint32_t generation_ = 0;
    bool running_ = false;  // started and not yet finished (the caller's own flag)
    bool quit_ = false;
};

// One draw for the rasterizer (d3d9_raster.cpp): its state, its primitives
// and what the rasterizer works out from them. A batch started on the workers
// is drawn while the caller prepares the next one.
struct RasterBatch;
struct RasterBatchDeleter {
    void operator()(RasterBatch* batch) const;
};
std::unique_ptr<RasterBatch, RasterBatchDeleter> RasterBatchCreate();
RasterSetup& RasterBatchSetup(RasterBatch* batch);
std::vector<RasterPrim>& RasterBatchPrims(RasterBatch* batch);
// Sets up and bins the primitives for the workers (none when null).
void RasterBatchPrepare(RasterBatch* batch, const RasterWorkers* workers);
// Draws the prepared batch. When it is worth the workers it is started on them
// and true is returned: it is drawn once the workers' Finish returns.
// Otherwise it is drawn on the calling thread before this returns.
bool RasterBatchLaunch(RasterBatch* batch, RasterWorkers* workers);

struct LightSlot {
    D3DLIGHT9 light = {};
    bool set = false;
    bool enabled = false;
};

struct StreamSlot {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

// ---------------------------------------------------------------------------
// The device

class Device : public IDirect3DDevice9, public RefCounted {
public:
    Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& pp);
    ~Device() override;
    ULONG AddRef() override { return DoAddRef(); }
    // The last release drops the state's bindings, so that resources still held
    // by the caller no longer keep a dead device's state alive.
    ULONG Release() override;
    HRESULT QueryInterface(REFIID, void** object) override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** d3d9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** swapChain) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** result) override;
    UINT GetNumberOfSwapChains() override { return 1; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBufferSurface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vb,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** ib,
                              HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                          IDirect3DSurface9* destinationSurface, const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* numPasses) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices, UINT primitiveCount,
                                   const void* indexData, D3DFORMAT indexDataFormat, const void* vertexData,
                                   UINT vertexStride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* data, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** data, UINT* offset, UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;

    // --- test hooks and bookkeeping
    // Counts the call, logs it when asked and answers an injected failure.
    bool Trace(const char* method, HRESULT* fail, const char* format = nullptr, ...);
    void NoteUnsupported(const std::string& what);
    void ResourceCreated(D3DPOOL pool, int delta);

    Direct3D* d3d_;
    UINT adapter_;
    D3D9TestAdapter adapterConfig_;
    D3DCAPS9 caps_;
    HWND focus_;
    DWORD behavior_;
    D3DPRESENT_PARAMETERS pp_;
    SwapChain* swapChain_ = nullptr;
    Surface* autoDepth_ = nullptr;
    enum class Loss { None, Lost, NotReset } loss_ = Loss::None;
    bool inScene_ = false;
    std::atomic<int> defaultPoolCount_{0};
    UINT textureMemUsed_ = 0;

    std::mutex traceMutex_;
    // Counts by the address of the method's name literal (cheap per call);
    // lookups by name add up every literal that spells it.
    std::unordered_map<const char*, int> calls_;
    bool logCalls_ = false;
    std::vector<std::string> log_;
    struct Failure {
        HRESULT result;
        int count;
    };
    std::unordered_map<std::string, Failure> failures_;
    bool anyFailure_ = false;
    std::vector<std::string> unsupported_;

    // --- state
    DWORD rs_[256];
    DWORD tss_[8][33];
    DWORD ss_[16][14];
    D3DMATRIX world_, view_, proj_, texm_[8];
    D3DVIEWPORT9 viewport_;
    RECT scissor_;
    D3DMATERIAL9 material_;
    std::vector<LightSlot> lights_;
    TextureBase* textures_[16] = {};
    StreamSlot streams_[16];
    IndexBuffer* indices_ = nullptr;
    VertexDeclaration* decl_ = nullptr;
    DWORD fvf_ = 0;
    std::map<DWORD, VertexDeclaration*> fvfDecls_;
    VertexShader* vs_ = nullptr;
    PixelShader* ps_ = nullptr;
    float vsF_[256][4];
    int vsI_[16][4];
    BOOL vsB_[16];
    float psF_[32][4];
    Surface* rt_[4] = {};
    Surface* ds_ = nullptr;
    std::map<UINT, std::array<PALETTEENTRY, 256>> palettes_;
    std::map<UINT, uint32_t> paletteVersions_;
    uint32_t paletteCounter_ = 0;
    UINT currentPalette_ = 0xFFFF;

    std::unique_ptr<RasterWorkers> workers_;
    // The batch being prepared and the one the workers may still be drawing.
    // While one is drawn the device binds what it reads and writes, so that
    // nothing it uses is destroyed; everything that reads or writes surfaces,
    // textures or the device's targets calls FinishRaster first.
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batches_[2];
    RasterBatch* drawing_ = nullptr;
    std::vector<Surface*> drawingSurfaces_;
    std::vector<TextureBase*> drawingTextures_;
    PixelShader* drawingPs_ = nullptr;

    // Waits until the draw the workers may still be drawing is complete.
    void FinishRaster() {
        if (drawing_) FinishDrawing();
    }
    void FinishDrawing();

    void SetDefaultState();
    void ReleaseState();
    bool CreateImplicitResources();
    // Draws vertices [first, first + count) of the current streams, or the indices given.
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primCount, int baseVertex, const void* indices, bool index32,
                 UINT firstVertex, const void* upData, UINT upStride);
};

Device* DeviceFrom(IDirect3DDevice9* device);
// Follows the window's focus: a full-screen device is lost when its window loses
// the focus (or is minimised) and can be reset once the window has it again.
void DeviceWatchWindow(Device* device, bool watch);
Surface* SurfaceFrom(IDirect3DSurface9* surface);

}  // namespace swd3d

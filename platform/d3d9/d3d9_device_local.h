// The device class and the vertex stage's own structures; the rasterizer's
// side of a draw is in d3d9_raster.h.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_local.h"
#include "platform/d3d9/d3d9_raster.h"

namespace swd3d {

// ---------------------------------------------------------------------------
// Pipeline data

// A vertex after transform: position in clip space (or screen space for
// pre-transformed vertices) and its attributes.
struct ClipVertex {
    float pos[4];
    float attr[ATTR_COUNT];
    float psize;
};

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
    // Counts the call, logs it when asked and answers an injected failure. Until
    // a test asks for a log or a failure, a call costs only its count.
    template <class... Args>
    bool Trace(const char* method, HRESULT* fail, const char* format = nullptr, Args... args) {
        CountCall(method);
        if (!logCalls_.load(std::memory_order_relaxed) && !anyFailure_.load(std::memory_order_relaxed)) return false;
        return TraceTested(method, fail, format, args...);
    }
    bool TraceTested(const char* method, HRESULT* fail, const char* format, ...);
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
    // Blocks of destroyed textures, kept for textures made after them.
    TextureMemoryPool texturePool_;

    std::mutex traceMutex_;
    // Call counts by the address of the method's name literal, in a fixed
    // table whose slots are claimed without a lock so that counting costs an
    // atomic add; lookups by name add up every literal that spells it. Names
    // past the table's room are counted in callsOverflow_ under traceMutex_.
    struct CallSlot {
        std::atomic<const char*> name{nullptr};
        std::atomic<int> count{0};
    };
    static constexpr size_t kCallSlots = 256;
    std::array<CallSlot, kCallSlots> calls_;
    std::unordered_map<const char*, int> callsOverflow_;
    void CountCall(const char* method);
    // The slot counting a method, claimed on first use; null once the table is full.
    CallSlot* CallSlotOf(const char* method);
    void CountAt(CallSlot* slot, const char* method) {
        // A device made without D3DCREATE_MULTITHREADED is called from one thread
        // at a time, so a plain increment is enough; a locked add would first wait
        // for every store before it (a texture level just copied, say).
        if (slot != nullptr && !(behavior_ & D3DCREATE_MULTITHREADED))
            slot->count.store(slot->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        else
            CountShared(slot, method);
    }
    // Counts a call on a multithreaded device, or one past the table's room.
    void CountShared(CallSlot* slot, const char* method);
    // Trace for the calls made per level of a texture (surface locks), whose slot
    // the device keeps once found instead of looking the method up every call.
    bool TraceAt(CallSlot*& slot, const char* method, HRESULT* fail) {
        if (slot == nullptr) slot = CallSlotOf(method);
        CountAt(slot, method);
        if (!logCalls_.load(std::memory_order_relaxed) && !anyFailure_.load(std::memory_order_relaxed)) return false;
        return TraceTested(method, fail, nullptr);
    }
    CallSlot* lockRectSlot_ = nullptr;
    CallSlot* unlockRectSlot_ = nullptr;
    std::atomic<bool> logCalls_{false};
    std::vector<std::string> log_;
    struct Failure {
        HRESULT result;
        int count;
    };
    std::unordered_map<std::string, Failure> failures_;
    std::atomic<bool> anyFailure_{false};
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
    std::vector<Surface*> drawingSurfaces_;      // written (their pendingWrites_ counts them)
    std::vector<Surface*> drawingSources_;       // read by copies (pendingReads_)
    std::vector<TextureBase*> drawingTextures_;  // sampled (pendingReads_)
    // Full waits for the workers while something was in flight (D3D9TestRasterWaits).
    int rasterWaits_ = 0;
    // Draws dropped whole for lying beyond an edge of the viewport (D3D9TestDrawsBeyondViewport).
    int drawsBeyondViewport_ = 0;
    std::vector<PixelShader*> drawingPs_;
    // The end of the frame last presented while draws were queued
    // (DevicePresent): its last draw and the bindings held until then. The
    // next present waits for those draws only and lets their bindings go; a
    // full wait clears it.
    struct FrameMark {
        uint64_t draw = 0;
        size_t surfaces = 0, sources = 0, textures = 0, shaders = 0;
    } frameMark_;
    // The presented frame's pixels, copied by the bands once drawn and shown
    // at the next present (shownWindow_ null: nothing to show).
    std::vector<uint8_t> shownBits_;
    HWND shownWindow_ = nullptr;
    UINT shownWidth_ = 0, shownHeight_ = 0;
    int shownPitch_ = 0;
    D3DFORMAT shownFormat_ = D3DFMT_UNKNOWN;
    // Small draws queued, prepared, to be drawn in order by a worker (and by
    // the caller when the queue is full) while the caller goes on with the
    // next ones (d3d9_draw.cpp).
    struct DrawQueue;
    std::shared_ptr<DrawQueue> queue_;

    // Waits until the draw the workers may still be drawing is complete.
    void FinishRaster() {
        if (drawing_) FinishDrawing();
    }
    void FinishDrawing();
    // Waits for the workers only when something in flight writes the surface
    // (before reading it) or writes or reads it (`write`: before writing it).
    void FinishRasterFor(const Surface* s, bool write) {
        if (drawing_ && s && (s->pendingWrites_ || (write && s->pendingReads_))) FinishDrawing();
    }
    // Records that `batch` was started on the workers, writing the surfaces
    // given and reading `read` (null for none): they stay bound and counted
    // until the next full wait.
    void NoteInFlight(RasterBatch* batch, Surface* const* written, int writtenCount, Surface* read);

    void SetDefaultState();
    void ReleaseState();
    bool CreateImplicitResources();
    // Draws vertices [first, first + count) of the current streams, or the indices given.
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT primCount, int baseVertex, const void* indices, bool index32,
                 UINT firstVertex, const void* upData, UINT upStride);
};

// Counts the call (and answers an injected failure) at the top of a device
// method. Methods that may read or write surfaces, textures or the targets
// first wait for the draw the workers may still be drawing; those that only
// set or get state use TRACE_STATE and let it run on.
#define TRACE_STATE(name, ...)                              \
    do {                                                    \
        HRESULT fail_;                                      \
        if (Trace(name, &fail_, __VA_ARGS__)) return fail_; \
    } while (0)
#define TRACE(name, ...)                \
    do {                                \
        FinishRaster();                 \
        TRACE_STATE(name, __VA_ARGS__); \
    } while (0)

// The identity matrix, the default of every transform.
inline const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The queue of draws as clears and copies use it (d3d9_draw_queue.cpp).
// Makes the workers for the current thread count; whether the queue may be
// used (the workers run beside the caller).
bool DrawQueueUsable(Device* d);
// Queues a job over rows (RasterBatchSetRows) after what is queued; returns
// its batch, for Device::NoteInFlight.
RasterBatch* DrawQueuePushRows(Device* d, std::function<void(int, int)> rows, bool afterAll);
// The number of the last draw queued (draws are numbered from 1; 0 before any).
uint64_t DrawQueueLast(const Device* d);
// Waits until draw `draw` and every draw before it are drawn, drawing bands
// itself meanwhile; what is queued after it may still be drawn.
void DrawQueueFinishTo(Device* d, uint64_t draw);

// Presents the back buffer to `window` (d3d9_present.cpp): with draws still
// queued the frame is shown once drawn, at the next present, and only the
// frame before this one is waited for.
void DevicePresent(Device* d, HWND window);
// Shows the frame DevicePresent copied to show once drawn, if any: the caller
// knows everything queued before it is drawn.
void DeviceShowCopiedFrame(Device* d);

Device* DeviceFrom(IDirect3DDevice9* device);
// Follows the window's focus: a full-screen device is lost when its window loses
// the focus (or is minimised) and can be reset once the window has it again.
void DeviceWatchWindow(Device* device, bool watch);
Surface* SurfaceFrom(IDirect3DSurface9* surface);

}  // namespace swd3d

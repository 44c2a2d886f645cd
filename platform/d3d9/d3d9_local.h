// Private classes of the software Direct3D 9 device.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_testing.h"

struct VsProgram;

namespace swd3d {

class Device;
class Texture;
class CubeTexture;

// ---------------------------------------------------------------------------
// Formats (d3d9_format.cpp)

struct FormatInfo {
    int bits = 0;        // bits per pixel; for block formats bits per 4x4 block / 16
    int blockBytes = 0;  // bytes per 4x4 block for DXT formats, else 0
    bool depth = false;
    bool stencil = false;
    bool alpha = false;
    bool palette = false;
};

// False for formats the device does not know.
bool FormatDescribe(D3DFORMAT format, FormatInfo* info);
bool FormatIsDepth(D3DFORMAT format);
bool FormatIsBlock(D3DFORMAT format);
// Bytes per row of pixels (of 4x4 blocks for DXT) and number of such rows.
UINT FormatPitch(D3DFORMAT format, UINT width);
UINT FormatRows(D3DFORMAT format, UINT height);
UINT FormatPitch(const FormatInfo& info, UINT width);
UINT FormatRows(const FormatInfo& info, UINT height);
// Bytes per pixel of a non-block format.
int FormatBytes(D3DFORMAT format);
// One pixel of a non-block colour format as A8R8G8B8.
uint32_t FormatReadPixel(D3DFORMAT format, const uint8_t* p, const PALETTEENTRY* palette, bool paletteAlpha);
void FormatWritePixel(D3DFORMAT format, uint8_t* p, uint32_t argb);
// The channels of an A8R8G8B8 colour (a D3DCOLOR) in the order red, green,
// blue, alpha, as their byte values (0 to 255).
inline void ColorUnpack(uint32_t c, float* out) {
    out[0] = static_cast<float>((c >> 16) & 255);
    out[1] = static_cast<float>((c >> 8) & 255);
    out[2] = static_cast<float>(c & 255);
    out[3] = static_cast<float>(c >> 24);
}
// Each byte value divided by 255 (worked out by the compiler, whose
// division rounds as the processor's does).
struct ByteFractions {
    float of[256];
};
inline constexpr ByteFractions kByteFractions = [] {
    ByteFractions t{};
    for (int b = 0; b < 256; ++b)
        t.of[b] = static_cast<float>(b) / 255.0f;
    return t;
}();
// The same channels scaled to [0, 1]: each byte divided by 255.
inline void ColorToFloat(uint32_t c, float* out) {
    out[0] = kByteFractions.of[(c >> 16) & 255];
    out[1] = kByteFractions.of[(c >> 8) & 255];
    out[2] = kByteFractions.of[c & 255];
    out[3] = kByteFractions.of[c >> 24];
}
// A whole level (any colour format incl. DXT and P8) as A8R8G8B8, tight rows.
void FormatDecodeLevel(D3DFORMAT format, const uint8_t* bits, int pitch, UINT width, UINT height,
                       const PALETTEENTRY* palette, bool paletteAlpha, uint32_t* out);

// ---------------------------------------------------------------------------
// Reference counting shared by every object. `refs` is the count the caller
// sees; `binds` are the device's own references to bound objects, which keep
// an object alive without showing in the counts that Release returns.

extern std::atomic<int> g_liveObjects;

class RefCounted {
public:
    RefCounted() { ++g_liveObjects; }
    // A part of another object (a level of a texture) lives and dies with it and
    // is not counted on its own.
    struct Part {};
    explicit RefCounted(Part) : live_(false) {}
    virtual ~RefCounted() {
        if (live_) --g_liveObjects;
    }
    ULONG DoAddRef() { return ++refs_; }
    ULONG DoRelease() {
        ULONG left = --refs_;
        if (left == 0 && binds_ == 0) delete this;
        return left;
    }
    void Bind() { ++binds_; }
    void Unbind() {
        if (--binds_ == 0 && refs_ == 0) delete this;
    }
    ULONG refs_ = 1;
    ULONG binds_ = 0;
    bool live_ = true;
};

#define SWD3D_REFCOUNT                                    \
    ULONG AddRef() override { return Ref()->DoAddRef(); } \
    ULONG Release() override { return Ref()->DoRelease(); }

// Holds a device binding of an object (texture, buffer, surface...).
template <class T>
void BindSwap(T*& slot, T* value) {
    if (slot == value) return;
    if (value) value->Bind();
    T* old = slot;
    slot = value;
    if (old) old->Unbind();
}

// ---------------------------------------------------------------------------
// Surfaces

// The pixel memory of a surface. It is allocated without a fill and zeroed on
// first use: every access through data() or operator[] zeroes it first, so that
// no surface ever shows what the heap held before. Only a caller that overwrites
// every byte before anything reads them (a whole-surface discard lock) takes the
// memory through ForOverwrite() and spares the fill.
class SurfaceBits {
public:
    void Allocate(size_t size) {
        owned_.reset(new uint8_t[size]);
        Use(owned_.get(), size);
    }
    // Memory that the caller owns and keeps for the surface's lifetime.
    void Use(uint8_t* memory, size_t size) {
        bytes_ = memory;
        size_ = size;
        ready_.store(false, std::memory_order_relaxed);
    }
    uint8_t* data() {
        MakeReady();
        return bytes_;
    }
    const uint8_t* data() const {
        MakeReady();
        return bytes_;
    }
    uint8_t& operator[](size_t i) { return data()[i]; }
    const uint8_t& operator[](size_t i) const { return data()[i]; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The memory as it is, for a caller that writes all of it before any read.
    uint8_t* ForOverwrite() {
        ready_.store(true, std::memory_order_release);
        return bytes_;
    }

private:
    void MakeReady() const {
        if (!ready_.load(std::memory_order_acquire)) Zero();
    }
    void Zero() const;

    std::unique_ptr<uint8_t[]> owned_;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    // Draw workers may be the first to touch a render target: the zeroing is
    // guarded so that it happens once.
    mutable std::atomic<bool> ready_{false};
};

class Surface : public IDirect3DSurface9, public RefCounted {
public:
    // memory: Bytes() bytes the container keeps for the surface; null to allocate them.
    Surface(Device* device, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
            uint8_t* memory = nullptr);
    // A level of a texture, with the format described and the level's pitch and
    // bytes worked out by the texture; memory is the level's part of its block.
    Surface(RefCounted::Part, Device* device, UINT width, UINT height, D3DFORMAT format, const FormatInfo& info,
            UINT pitch, size_t bytes, DWORD usage, D3DPOOL pool, bool lockable, uint8_t* memory);
    // The pixel memory of a surface of that format and size.
    static size_t Bytes(const FormatInfo& info, UINT width, UINT height);
    ~Surface() override;
    RefCounted* Ref() { return container_ ? container_ : this; }
    SWD3D_REFCOUNT
    // Binding a texture's surface (or a back buffer) binds its container.
    void Bind() { Ref()->RefCounted::Bind(); }
    void Unbind() { Ref()->RefCounted::Unbind(); }
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Read-back of one pixel as A8R8G8B8 (colour formats only).
    uint32_t ReadArgb(int x, int y) const;
    void WriteArgb(int x, int y, uint32_t argb);

    Device* device_;
    RefCounted* container_ = nullptr;  // owning texture, when a level
    UINT width_, height_;
    D3DFORMAT format_;
    DWORD usage_;
    D3DPOOL pool_;
    bool lockable_;
    bool locked_ = false;
    bool lockReadOnly_ = false;
    bool counted_ = false;  // counted among the device's resources (stand-alone surfaces)
    int pitch_ = 0;
    int pixelBytes_ = 0;  // bytes per pixel; 0 for block formats
    int blockBytes_ = 0;  // bytes per 4x4 block of DXT formats, else 0
    SurfaceBits bits_;
    // Depth surfaces keep depth as floats and stencil as bytes for the rasterizer;
    // bits_ mirrors them only while a lockable depth format is locked.
    std::vector<float> depth_;
    std::vector<uint8_t> stencil_;
    uint32_t version_ = 1;  // bumped on every write, so texture caches know
    // An X8R8G8B8 surface whose every pixel's unused byte is known to be 255:
    // set by a clear of the whole surface, kept by draws, fills and converting
    // copies (which write 255 there), dropped by anything that can write raw
    // bytes (a lock for writing, a copy of raw rows). Read and written by the
    // calling thread only, when a draw is prepared: with it, pixels a blend
    // leaves as they are need not be written back.
    bool xOpaque_ = false;
    // Operations started on the device's rasterizer workers (draws, clears,
    // copies) that write this surface, and copies that read it, counted from
    // their start until the device's next full wait for the workers: only a
    // surface they touch makes a reader or writer wait.
    int pendingWrites_ = 0;
    int pendingReads_ = 0;

private:
    void SetUp(const FormatInfo& info, UINT pitch, size_t bytes, uint8_t* memory);
};

// ---------------------------------------------------------------------------
// Textures

// Decoded A8R8G8B8 copy of one level, rebuilt when the level or palette changes.
struct DecodedLevel {
    UINT width = 0, height = 0;
    std::vector<uint32_t> texels;
    uint32_t version = 0;
    uint64_t paletteKey = ~0ull;
};

// The level surfaces of a texture, face by face, in one array: indexing and
// iteration give Surface pointers.
class SurfaceList {
public:
    class iterator {
    public:
        explicit iterator(Surface* at) : at_(at) {}
        Surface* operator*() const { return at_; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const iterator& other) const { return at_ != other.at_; }

    private:
        Surface* at_;
    };
    void Set(Surface* items, size_t count) {
        items_ = items;
        count_ = count;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Surface* operator[](size_t i) const { return items_ + i; }
    iterator begin() const { return iterator(items_); }
    iterator end() const { return iterator(items_ + count_); }

private:
    Surface* items_ = nullptr;
    size_t count_ = 0;
};

// Blocks of destroyed textures (their surfaces and pixel memory), kept by the
// device for new textures of the same block size: loading a level destroys and
// creates many textures of the sizes it had before, and a kept block spares both
// the allocator and the page faults of fresh memory. What is kept is bounded.
class TextureMemoryPool {
public:
    TextureMemoryPool() = default;
    TextureMemoryPool(const TextureMemoryPool&) = delete;
    TextureMemoryPool& operator=(const TextureMemoryPool&) = delete;
    ~TextureMemoryPool();
    // A block of that many bytes, 64-byte aligned: a kept one or a new one.
    uint8_t* Take(size_t bytes);
    // Keeps the block for a later Take, or frees it when the pool is full.
    void Give(uint8_t* block, size_t bytes);
    // Whether textures may be made and released on several threads at once (a
    // device made with D3DCREATE_MULTITHREADED): only then does the pool lock.
    void SetShared(bool shared) { shared_ = shared; }
    static uint8_t* Allocate(size_t bytes);
    static void Free(uint8_t* block);
    static constexpr size_t kKeptBytes = 64u << 20;

private:
    std::mutex mutex_;
    bool shared_ = true;
    // Per block size, the kept blocks as a list linked through their first bytes.
    std::unordered_map<size_t, uint8_t*> kept_;
    size_t keptBytes_ = 0;
};

class TextureBase : public RefCounted {
public:
    D3DFORMAT format_ = D3DFMT_UNKNOWN;
    DWORD usage_ = 0;
    D3DPOOL pool_ = D3DPOOL_MANAGED;
    UINT levels_ = 1;
    bool cube_ = false;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
    DWORD lod_ = 0;
    // surfaces_[face * levels_ + level]
    SurfaceList surfaces_;
    // One entry per surface, made on the first decode and never resized after
    // (draws keep pointers to the entries).
    std::vector<DecodedLevel> decoded_;
    std::mutex decodeMutex_;
    // Draws started on the workers that sample the decoded levels, counted
    // until the device's next full wait: decoding anew must wait for them.
    int pendingReads_ = 0;
    // Whether an operation on the workers may still write a level, or read
    // the decoded levels (or, with `levelReads`, a level's pixels).
    bool InFlight(bool levelReads) const;
    // The format, described once for every level.
    FormatInfo info_;
    // One block holds the level surfaces and, after them, their pixel memory;
    // it comes from the device's pool and goes back to it.
    Device* blockDevice_ = nullptr;
    uint8_t* block_ = nullptr;
    size_t blockBytes_ = 0;
    // Decoded level, valid until the next write to the texture.
    const DecodedLevel& Decoded(int face, int level, const PALETTEENTRY* palette, uint64_t paletteKey,
                                bool paletteAlpha);
    // Whether Decoded would return the level as it is, without decoding it anew.
    bool DecodedCurrent(int face, int level, uint64_t paletteKey);
    // The decoded level made current for a decoding the caller queues on the
    // workers (sized, its version taken; its texels written later); null
    // when its texels would have to be reallocated while draws on the
    // workers may sample them.
    DecodedLevel* DecodedLater(int face, int level);
    // Creates faces x mips level surfaces, face by face, halving from width x height.
    // Levels below the first are lockable only with lowerLevelsLockable.
    void CreateSurfaces(Device* device, UINT width, UINT height, UINT faces, UINT mips, bool lockable,
                        bool lowerLevelsLockable);
    void DestroySurfaces();
    void GenerateMips();
};

class Texture : public IDirect3DTexture9, public TextureBase {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~Texture() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return levels_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
    Device* device_;
};

class CubeTexture : public IDirect3DCubeTexture9, public TextureBase {
public:
    CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CubeTexture() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return levels_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
    Device* device_;
};

// Device-side view of a bound texture of either kind.
TextureBase* TextureFromInterface(IDirect3DBaseTexture9* texture);
IDirect3DBaseTexture9* TextureInterface(TextureBase* texture);

// ---------------------------------------------------------------------------
// Buffers

class VertexBuffer : public IDirect3DVertexBuffer9, public RefCounted {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    Device* device_;
    std::vector<uint8_t> data_;
    DWORD usage_, fvf_;
    D3DPOOL pool_;
    int lockCount_ = 0;
    // Bumped by every lock that may write.
    uint64_t writes_ = 0;
    // The boxes around the positions of ranges of vertices that draws read
    // (DrawPositionBox), by the range's first byte, stride and vertex count;
    // they hold while writes_ is boundsWrites_.
    struct BoundsKey {
        uint64_t first;
        uint32_t stride, count;
        bool operator==(const BoundsKey&) const = default;
    };
    struct BoundsHash {
        size_t operator()(const BoundsKey& k) const {
            return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ (uint64_t{k.stride} << 32 | k.count));
        }
    };
    struct Bounds {
        float lo[3], hi[3];
        bool finite;
    };
    std::unordered_map<BoundsKey, Bounds, BoundsHash> bounds_;
    uint64_t boundsWrites_ = 0;
};

class IndexBuffer : public IDirect3DIndexBuffer9, public RefCounted {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IndexBuffer() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    Device* device_;
    std::vector<uint8_t> data_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    int lockCount_ = 0;
};

class VertexDeclaration : public IDirect3DVertexDeclaration9, public RefCounted {
public:
    VertexDeclaration(Device* device, const D3DVERTEXELEMENT9* elements, UINT count);
    ~VertexDeclaration() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;
    Device* device_;
    std::vector<D3DVERTEXELEMENT9> elements_;  // with the end element
};

class VertexShader : public IDirect3DVertexShader9, public RefCounted {
public:
    VertexShader(Device* device, VsProgram* program, std::vector<DWORD> tokens);
    ~VertexShader() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* size) override;
    Device* device_;
    VsProgram* program_;
    std::vector<DWORD> tokens_;
};

struct PsProgram;
class PixelShader : public IDirect3DPixelShader9, public RefCounted {
public:
    PixelShader(Device* device, PsProgram* program, std::vector<DWORD> tokens);
    ~PixelShader() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* size) override;
    Device* device_;
    PsProgram* program_;
    std::vector<DWORD> tokens_;
};

// Pixel-shader programs (d3d9_pshader.cpp): ps_1_x token streams.
PsProgram* PsProgramCreate(const DWORD* tokens, std::string* error);
void PsProgramDestroy(PsProgram* program);
// Runs for one pixel. tex: the sampled colours of stages 0..3 (already sampled
// by the caller for the stages the program reads), diffuse and specular
// interpolated colours, constants c0..c7. Writes the output colour.
void PsProgramRun(const PsProgram* program, const float (*tex)[4], const float* diffuse, const float* specular,
                  const float (*constF)[4], float* out);
// Bit n set when the program samples stage n.
unsigned PsProgramTextureMask(const PsProgram* program);

class SwapChain : public IDirect3DSwapChain9, public RefCounted {
public:
    SwapChain(Device* device, const D3DPRESENT_PARAMETERS& pp, bool implicit);
    ~SwapChain() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const void* dirtyRegion,
                    DWORD flags) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pp) override;
    Device* device_;
    D3DPRESENT_PARAMETERS pp_;
    Surface* backBuffer_ = nullptr;
    bool implicit_;
};

// Copies a surface to its window (d3d9_present.cpp); nothing when headless.
void PresentToWindow(HWND window, Surface* surface);
// Window client size; false when unknown.
bool WindowClientSize(HWND window, UINT* width, UINT* height);
void WindowSetFullscreen(HWND window, bool fullscreen, UINT width, UINT height);

// ---------------------------------------------------------------------------
// The Direct3D object and configuration (d3d9_object.cpp)

D3D9TestConfig& Config();
std::mutex& ConfigMutex();
int ThreadCount();
// Whether draws and clears write no pixel (BRACKWELL_D3D9_DRAW=0, or the test hook).
bool DrawsDiscarded();

class Direct3D : public IDirect3D9, public RefCounted {
public:
    Direct3D();
    ~Direct3D() override;
    RefCounted* Ref() { return this; }
    SWD3D_REFCOUNT
    HRESULT QueryInterface(REFIID, void** object) override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE devType, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override { return nullptr; }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE devType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** device) override;
};

// Answers of the adapter's format table (also used by resource creation).
HRESULT AdapterCheckFormat(const D3D9TestAdapter& adapter, DWORD usage, D3DRESOURCETYPE rType, D3DFORMAT format);

}  // namespace swd3d

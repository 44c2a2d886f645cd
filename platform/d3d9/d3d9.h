// The Direct3D 9 interface of the platform layer: a software device that runs
// entirely on the CPU. Objects are reference counted; Release returns the new
// count and Get* methods hand out AddRef'ed objects, as the engine expects.
#pragma once

#include "platform/d3d9/d3d9_types.h"

// Declares the abstract interfaces through which the engine drives the renderer. Direct3DCreate9
// yields the root object, its CreateDevice yields a device, and the device creates textures,
// buffers, shaders, declarations and surfaces, then takes them back as bound state that its draw
// calls read. Every interface derives from IUnknown, so lifetime runs on AddRef and Release, and
// an object received through a pointer-to-pointer argument brings a reference the caller must
// release. Textures, surfaces and buffers share a resource base, which lets one SetTexture serve
// both 2D and cube textures.
struct IDirect3D9;
struct IDirect3DDevice9;
struct IDirect3DSwapChain9;
struct IDirect3DResource9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DSurface9;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;
struct IDirect3DVertexDeclaration9;
struct IDirect3DVertexShader9;
struct IDirect3DPixelShader9;

// Plain pointer aliases that hold no reference: copying one calls neither AddRef nor Release.
typedef IDirect3D9* LPDIRECT3D9;
typedef IDirect3DDevice9* LPDIRECT3DDEVICE9;
typedef IDirect3DSwapChain9* LPDIRECT3DSWAPCHAIN9;
typedef IDirect3DBaseTexture9* LPDIRECT3DBASETEXTURE9;
typedef IDirect3DTexture9* LPDIRECT3DTEXTURE9;
typedef IDirect3DCubeTexture9* LPDIRECT3DCUBETEXTURE9;
typedef IDirect3DSurface9* LPDIRECT3DSURFACE9;
typedef IDirect3DVertexBuffer9* LPDIRECT3DVERTEXBUFFER9;
typedef IDirect3DIndexBuffer9* LPDIRECT3DINDEXBUFFER9;
typedef IDirect3DVertexDeclaration9* LPDIRECT3DVERTEXDECLARATION9;
typedef IDirect3DVertexShader9* LPDIRECT3DVERTEXSHADER9;
typedef IDirect3DPixelShader9* LPDIRECT3DPIXELSHADER9;

// The adapter and format queries here need no device. A device keeps its own reference on this
// object, so the caller may release it while the device lives.
struct IDirect3D9 : public IUnknown {
    // The adapter arguments below are ordinals from 0 to this count minus 1.
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    // mode runs from 0 to GetAdapterModeCount minus 1 for the same adapter and format, so both
    // calls must be given the same format.
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    // Usage, resource type and format are judged together: a format accepted for a plain texture
    // may be refused as a render target, so each use needs its own query.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE rType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE devType, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE devType, D3DCAPS9* caps) = 0;
    virtual HMONITOR GetAdapterMonitor(UINT adapter) = 0;
    // In Direct3D 9 the parameters go both ways: a back buffer size of 0 in windowed mode comes
    // back as the size of the window's client area. The device keeps the focus window and
    // behaviorFlags and reports them in GetCreationParameters.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE devType, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* presentationParameters,
                                 IDirect3DDevice9** returnedDeviceInterface) = 0;
};

// Shaders, declarations and swap chains are not resources: they derive from IUnknown directly and
// carry their own GetDevice.
struct IDirect3DResource9 : public IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // Returns the previous priority, not a status code.
    virtual DWORD SetPriority(DWORD priority) = 0;
    virtual DWORD GetPriority() = 0;
    virtual void PreLoad() = 0;
    // Tells which derived interface a base pointer stands for, which must be known before casting
    // it down.
    virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DBaseTexture9 : public IDirect3DResource9 {
    // Returns the previous value. Level 0 is the most detailed, so a higher number drops the
    // largest levels from sampling.
    virtual DWORD SetLOD(DWORD lodNew) = 0;
    virtual DWORD GetLOD() = 0;
    // Counts the mip levels of one face for a cube. A full chain for 256 x 256 has 9: 256, 128,
    // 64, 32, 16, 8, 4, 2 and 1.
    virtual DWORD GetLevelCount() = 0;
    virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) = 0;
    virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() = 0;
    virtual void GenerateMipSubLevels() = 0;
};

// Each level halves both sides of the one before, but never below 1: 8 x 2 is followed by 4 x 1, 2
// x 1 and 1 x 1.
struct IDirect3DTexture9 : public IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) = 0;
    // A null rect locks the whole level. Step from row to row by the returned Pitch, not by width
    // times pixel size; in the DXT formats one such step covers four rows of pixels.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    // UpdateTexture copies whole levels, whatever has been marked here.
    virtual HRESULT AddDirtyRect(const RECT* dirtyRect) = 0;
};

// Faces are square, so one edge length describes them. UpdateTexture walks the levels face by
// face: with 3 levels per face, level 1 of face 2 is surface 2 * 3 + 1 = 7.
struct IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** cubeMapSurface) = 0;
    virtual HRESULT LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                             DWORD flags) = 0;
    virtual HRESULT UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) = 0;
    virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) = 0;
};

struct IDirect3DSurface9 : public IDirect3DResource9 {
    // The texture (or device, for stand-alone surfaces) that owns the surface.
    virtual HRESULT GetContainer(REFIID riid, void** container) = 0;
    // The pool and usage reported here decide which copies accept the surface: UpdateSurface goes
    // from system memory to the default pool, StretchRect stays within the default pool.
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Unlock before copying: UpdateSurface refuses a locked surface on either side, and
    // GetRenderTargetData refuses a locked destination.
    virtual HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DVertexBuffer9 : public IDirect3DResource9 {
    // Offset and size are in bytes, and 0 for both locks the whole buffer.
    virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DIndexBuffer9 : public IDirect3DResource9 {
    // Offsets are bytes here too, not indices: index 10 of a D3DFMT_INDEX16 buffer starts at byte
    // 20, of a D3DFMT_INDEX32 buffer at byte 40.
    virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

struct IDirect3DVertexDeclaration9 : public IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // With elements null, *numElements receives the count including the end element.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) = 0;
};

struct IDirect3DVertexShader9 : public IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // Meant to be called twice: with data null it gives the size in bytes, then it fills a buffer
    // of that size.
    virtual HRESULT GetFunction(void* data, UINT* sizeOfData) = 0;
};

struct IDirect3DPixelShader9 : public IUnknown {
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetFunction(void* data, UINT* sizeOfData) = 0;
};

struct IDirect3DSwapChain9 : public IUnknown {
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const void* dirtyRegion, DWORD flags) = 0;
    virtual HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBufferSurface) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
};

// Set methods bind state that stays until it is replaced, and draws use whatever is bound at the
// time of the call. Methods trace themselves by name, which lets the test hooks count them or make
// them fail.
struct IDirect3DDevice9 : public IUnknown {
    // Direct3D 9 tells two failures apart: D3DERR_DEVICELOST means keep waiting,
    // D3DERR_DEVICENOTRESET means Reset may now be called.
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT EvictManagedResources() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9** d3d9) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
    virtual HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) = 0;
    virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* presentationParameters,
                                              IDirect3DSwapChain9** swapChain) = 0;
    virtual HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** result) = 0;
    virtual UINT GetNumberOfSwapChains() = 0;
    // Direct3D 9 requires the caller to release its default-pool resources first, and puts the
    // device state back to its defaults, so states and bindings must be set again afterwards.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const void* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** backBufferSurface) = 0;

    // A levels value of 0 asks for the full mip chain down to 1 x 1.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) = 0;
    // length is in bytes. Pass 0 as fvf when the layout will come from a vertex declaration.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) = 0;
    // Takes no pool because render targets live in the default pool, which is also where
    // GetRenderTargetData requires its source to be.
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                       DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                       HANDLE* sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality, BOOL discard,
                                              IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
    // Formats must match and nothing is scaled; a null rect means the whole source, a null point
    // the top left corner. In DXT formats each edge lies on a multiple of 4 or on the surface's
    // own edge: on a source 10 wide, left 8 with right 10 passes, left 6 fails.
    virtual HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                  IDirect3DSurface9* destinationSurface, const POINT* destPoint) = 0;
    // Skips source levels until the widths match: a 256 x 256 source with 9 levels skips 2 to feed
    // a 64 x 64 destination, leaving 7 for it. Fails if fewer remain than the destination has.
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) = 0;
    // Size and format must be equal on both sides and the destination in system memory. The copy
    // may be queued to the workers behind earlier draws.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) = 0;
    // Equal sizes and formats are copied row by row. Otherwise each pixel centre is mapped back:
    // from 4 pixels to 2, destination pixel 0 samples at 0.5 * 4 / 2 - 0.5 = 0.5, which linear
    // filtering blends equally from source pixels 0 and 1.
    virtual HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                IDirect3DSurface9* destSurface, const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    // Only for default-pool surfaces that are neither depth nor DXT; a texture level must also be
    // a render target.
    virtual HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* sharedHandle) = 0;
    // In Direct3D 9 target 0 cannot be null, and setting it resets the viewport to the whole
    // target, so set a custom viewport afterwards.
    virtual HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) = 0;
    virtual HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) = 0;
    // Null leaves the device without a depth buffer.
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) = 0;

    // Draws belong between BeginScene and EndScene, and the pairs do not nest.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // With count 0 and rects null the whole viewport is cleared; flags choose among colour, depth
    // and stencil.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;
    // States that hold a float take its bit pattern, not a converted number: 1.0f is passed as
    // 0x3F800000.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    virtual HRESULT GetScissorRect(RECT* rect) = 0;

    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
    // Null unbinds the stage.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;
    // Filtering and addressing belong to the sampler, not the texture, so they persist when
    // another texture is bound.
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT ValidateDevice(DWORD* numPasses) = 0;
    // A palette has 256 entries. Copies that involve P8 or A8P8 surfaces run on the calling
    // thread, because those formats are read through palettes that may change meanwhile.
    virtual HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) = 0;
    virtual HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) = 0;
    virtual HRESULT SetCurrentTexturePalette(UINT paletteNumber) = 0;
    virtual HRESULT GetCurrentTexturePalette(UINT* paletteNumber) = 0;

    // Counts primitives, not vertices: two triangles read 6 vertices as a list but 4 as a strip.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) = 0;
    // baseVertexIndex is added to each index read: with base 100, index 3 fetches vertex 103.
    // minVertexIndex is relative to that base too.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                         UINT numVertices, UINT startIndex, UINT primCount) = 0;
    // Reads vertices straight from the caller's memory. In Direct3D 9 this leaves stream 0 unset,
    // so call SetStreamSource again before the next buffered draw.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                    const void* vertexStreamZeroData, UINT vertexStreamZeroStride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                           UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                           const void* vertexStreamZeroData, UINT vertexStreamZeroStride) = 0;

    // No count is passed, so the array must finish with the D3DDECL_END element.
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                            IDirect3DVertexDeclaration9** decl) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) = 0;
    // An alternative to SetVertexDeclaration; the device keeps the declarations it holds for such
    // codes until it is released.
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    // The token stream carries no length and must finish with its end token.
    virtual HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) = 0;
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9** shader) = 0;
    // Counts registers of four floats, so a 4 x 4 matrix takes 4 registers and 16 floats.
    virtual HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) = 0;
    virtual HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) = 0;
    // Unlike the float and integer forms, each register here is a single BOOL.
    virtual HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) = 0;
    virtual HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                    UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                    UINT* stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) = 0;
    virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9** shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) = 0;
};

// Creates the software Direct3D 9 object. Null when sdkVersion is not one this
// layer implements (31 or 32).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

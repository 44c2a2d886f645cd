// The device object: creation and release, the call tracing that every
// method goes through, the queries of the device's own properties, and the
// test hooks that look into it.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

// Creates and tears down the software device, counts and logs the calls made on it, and answers
// simple queries about its properties. A traced call is counted by the address of its name in a
// fixed table of atomics, with a map behind it for names that find no slot; TraceTested then logs
// it and may hand back a failure planted by D3D9TestFailCall. The log, the planted failures, the
// overflow map and the unsupported notes share traceMutex_, which the test hooks also take. The
// hooks that read pixels wait for the raster workers instead.
Device* DeviceFrom(IDirect3DDevice9* device) { return static_cast<Device*>(device); }

Device::Device(Direct3D* d3d, UINT adapter, HWND focus, DWORD behavior, const D3DPRESENT_PARAMETERS& pp)
    : d3d_(d3d), adapter_(adapter), focus_(focus), behavior_(behavior), pp_(pp) {
    // Keeps the Direct3D object alive as long as the device; the destructor gives this reference
    // back last.
    d3d_->AddRef();
    texturePool_.SetShared((behavior & D3DCREATE_MULTITHREADED) != 0);
    {
        // The configuration is shared, so the adapter's part is copied out under its lock. The
        // index is not checked here and must already be valid.
        std::lock_guard<std::mutex> lock(ConfigMutex());
        adapterConfig_ = Config().adapters[adapter];
    }
    caps_ = adapterConfig_.caps;
    caps_.AdapterOrdinal = adapter;
    SetDefaultState();
    DeviceWatchWindow(this, true);
}

Device::~Device() {
    // Draws in flight still read the bound state, so they finish before it is released. When
    // Release has already cleaned up, fvfDecls_ is empty and no declaration is unbound twice.
    FinishRaster();
    ReleaseState();
    for (auto& it : fvfDecls_)
        it.second->Unbind();
    fvfDecls_.clear();
    d3d_->Release();
}

ULONG Device::Release() {
    ULONG left = --refs_;
    if (left == 0) {
        // Held first: finishing the draws in flight lets go of the resources
        // they read, and the last of those to go would take the device along.
        Bind();
        FinishRaster();
        DeviceWatchWindow(this, false);
        ReleaseState();
        for (auto& it : fvfDecls_)
            it.second->Unbind();
        fvfDecls_.clear();
        // May destroy the device, so nothing after it touches a member; the result comes from the
        // local copy.
        Unbind();
    }
    return left;
}

// The requested id is ignored: any id yields the device interface with a new reference.
HRESULT Device::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = static_cast<IDirect3DDevice9*>(this);
    AddRef();
    return S_OK;
}

// Finds or claims the slot of a name by open addressing. Names are compared by address, so equal
// text at two addresses may hold two slots. A claimed slot is never given back; null means the
// table is full.
Device::CallSlot* Device::CallSlotOf(const char* method) {
    static_assert((kCallSlots & (kCallSlots - 1)) == 0, "the call table's size is a power of two");
    // Literals sit a few bytes apart: spread the address over the table.
    const std::uint64_t hash = (reinterpret_cast<std::uintptr_t>(method) >> 3) * 0x9E3779B97F4A7C15ull;
    const size_t start = static_cast<size_t>(hash >> 32);
    for (size_t probe = 0; probe < kCallSlots; ++probe) {
        // The mask wraps the probe round: in a table of 8, start 7 and probe 1 give slot 0.
        CallSlot& slot = calls_[(start + probe) & (kCallSlots - 1)];
        const char* name = slot.name.load(std::memory_order_acquire);
        // If another thread claims the slot first, the failed exchange loads that thread's name,
        // so the next test still accepts it when it is the same method.
        if (name == nullptr && slot.name.compare_exchange_strong(name, method, std::memory_order_acq_rel))
            name = method;
        if (name == method) return &slot;
    }
    return nullptr;
}

void Device::CountShared(CallSlot* slot, const char* method) {
    if (slot != nullptr) {
        // Relaxed order is enough, since the count guards no other data.
        slot->count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::lock_guard<std::mutex> lock(traceMutex_);
    ++callsOverflow_[method];
}

void Device::CountCall(const char* method) { CountAt(CallSlotOf(method), method); }

// Returns true when the caller must give up with *fail, which is otherwise left alone.
bool Device::TraceTested(const char* method, HRESULT* fail, const char* format, ...) {
    std::lock_guard<std::mutex> lock(traceMutex_);
    if (logCalls_) {
        std::string line = method;
        line += "(";
        if (format) {
            // Formatted arguments longer than 255 characters are cut; the method name is not.
            char buffer[256];
            va_list args;
            va_start(args, format);
            std::vsnprintf(buffer, sizeof(buffer), format, args);
            va_end(args);
            line += buffer;
        }
        line += ")";
        log_.push_back(std::move(line));
    }
    if (anyFailure_) {
        auto it = failures_.find(method);
        if (it != failures_.end() && it->second.count > 0) {
            // A count of 2 fails the next two calls and lets the third through.
            --it->second.count;
            *fail = it->second.result;
            return true;
        }
    }
    return false;
}

// Notes each text once, in order of first appearance.
void Device::NoteUnsupported(const std::string& what) {
    std::lock_guard<std::mutex> lock(traceMutex_);
    if (std::find(unsupported_.begin(), unsupported_.end(), what) == unsupported_.end()) unsupported_.push_back(what);
}

void Device::ResourceCreated(D3DPOOL pool, int delta) {
    if (pool == D3DPOOL_DEFAULT) defaultPoolCount_ += delta;
}

UINT Device::GetAvailableTextureMem() {
    HRESULT fail;
    // The method returns a size, not an HRESULT, so a planted failure is counted down but not
    // reported.
    Trace("GetAvailableTextureMem", &fail, "");
    std::lock_guard<std::mutex> lock(ConfigMutex());
    // Clears the low 20 bits to round down to whole megabytes: 0x0FFFFFFF becomes 0x0FF00000.
    return Config().availableTextureMem & ~0xFFFFFu;
}

HRESULT Device::EvictManagedResources() {
    TRACE("EvictManagedResources", "");
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d9) {
    TRACE("GetDirect3D", "");
    if (!d3d9) return D3DERR_INVALIDCALL;
    *d3d9 = d3d_;
    d3d_->AddRef();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    TRACE_STATE("GetDeviceCaps", "");
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    TRACE_STATE("GetDisplayMode", "%u", swapChain);
    if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
    if (pp_.Windowed) {
        // The configuration may now list fewer adapters than when the device was made; the copy
        // taken then serves as the fallback.
        std::lock_guard<std::mutex> lock(ConfigMutex());
        *mode = Config().adapters.size() > adapter_ ? Config().adapters[adapter_].desktop : adapterConfig_.desktop;
    } else {
        *mode = {pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz, pp_.BackBufferFormat};
        // A display mode has no alpha, so the back buffer format is reported as its X counterpart.
        if (mode->Format == D3DFMT_A8R8G8B8) mode->Format = D3DFMT_X8R8G8B8;
        if (mode->Format == D3DFMT_A1R5G5B5) mode->Format = D3DFMT_X1R5G5B5;
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    TRACE_STATE("GetCreationParameters", "");
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = {adapter_, D3DDEVTYPE_HAL, focus_, behavior_};
    return D3D_OK;
}

}  // namespace swd3d

// ---------------------------------------------------------------------------
// Test hooks

using namespace swd3d;

// Replaces an earlier entry for the method; a count of 0 cancels it.
void D3D9TestFailCall(IDirect3DDevice9* device, const char* method, HRESULT result, int count) {
    if (!device || !method) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    d->failures_[method] = {result, count};
    d->anyFailure_ = true;
}

int D3D9TestCallCount(IDirect3DDevice9* device, const char* method) {
    if (!device || !method) return 0;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    int n = 0;
    // Compares text, not addresses, and adds up the slots, since one name may occupy several.
    for (const auto& slot : d->calls_) {
        const char* name = slot.name.load(std::memory_order_acquire);
        if (name && std::strcmp(name, method) == 0) n += slot.count.load(std::memory_order_relaxed);
    }
    for (const auto& it : d->callsOverflow_)
        if (std::strcmp(it.first, method) == 0) n += it.second;
    return n;
}

void D3D9TestClearCalls(IDirect3DDevice9* device) {
    if (!device) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    // Only the counts go back to 0; names keep their slots. Planted failures and unsupported notes
    // stay.
    for (auto& slot : d->calls_)
        slot.count.store(0, std::memory_order_relaxed);
    d->callsOverflow_.clear();
    d->log_.clear();
}

// Turning the log off keeps the lines already gathered.
void D3D9TestEnableCallLog(IDirect3DDevice9* device, bool enable) {
    if (!device) return;
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    d->logCalls_ = enable;
}

std::vector<std::string> D3D9TestCallLog(IDirect3DDevice9* device) {
    if (!device) return {};
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    return d->log_;
}

std::vector<std::string> D3D9TestUnsupported(IDirect3DDevice9* device) {
    if (!device) return {};
    Device* d = DeviceFrom(device);
    std::lock_guard<std::mutex> lock(d->traceMutex_);
    return d->unsupported_;
}

// Gives one DWORD per pixel, row by row without padding.
bool D3D9TestReadSurface(IDirect3DSurface9* surface, std::vector<DWORD>* pixels, UINT* width, UINT* height) {
    Surface* s = SurfaceFrom(surface);
    if (!s || !pixels) return false;
    if (s->device_) s->device_->FinishRaster();
    if (width) *width = s->width_;
    if (height) *height = s->height_;
    pixels->assign(static_cast<size_t>(s->width_) * s->height_, 0);
    for (UINT y = 0; y < s->height_; ++y)
        for (UINT x = 0; x < s->width_; ++x) {
            size_t i = static_cast<size_t>(y) * s->width_ + x;
            if (!s->depth_.empty()) {
                // Depth fills the low 24 bits and stencil the top 8: depth 1.0 with stencil 1
                // gives 0x01FFFFFF.
                DWORD d = static_cast<DWORD>(std::lround(std::clamp(s->depth_[i], 0.0f, 1.0f) * 16777215.0f));
                (*pixels)[i] = d | (static_cast<DWORD>(s->stencil_[i]) << 24);
            } else {
                (*pixels)[i] = s->ReadArgb(static_cast<int>(x), static_cast<int>(y));
            }
        }
    return true;
}

// Gives the depth values as stored, without the 24-bit rounding; false for a surface that has
// none.
bool D3D9TestReadDepth(IDirect3DSurface9* surface, std::vector<float>* depth) {
    Surface* s = SurfaceFrom(surface);
    if (!s || !depth || s->depth_.empty()) return false;
    if (s->device_) s->device_->FinishRaster();
    *depth = s->depth_;
    return true;
}

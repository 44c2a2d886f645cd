// Render targets and the depth-stencil surface, scenes, and Clear.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"

namespace swd3d {

namespace {

// Clears of fewer pixels are not worth waking the worker threads.
constexpr int64_t kParallelClearPixels = 64 * 1024;

// Fills `count` 32-bit words with `value`. The C library's wide-character
// fill writes a row with the widest stores the processor has, where a loop of
// word stores here would be held to one word a cycle.
void FillWords(void* to, uint32_t value, size_t count) {
    static_assert(sizeof(wchar_t) == sizeof(uint32_t), "a wide character is one 32-bit word");
    wchar_t w;
    std::memcpy(&w, &value, sizeof(w));
    std::wmemset(static_cast<wchar_t*>(to), w, count);
}

// Whether a whole clear marks an X8R8G8B8 target's unused bytes known (D3D9TestSetKnownOpaqueTargets).
std::atomic<bool> g_knownOpaqueTargets{true};

}  // namespace

// Targets are state: what the workers still draw holds its own target
// bound, so changing them waits for nothing.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
    TRACE_STATE("SetRenderTarget", "%u, %p", index, static_cast<void*>(renderTarget));
    if (index >= 4) return D3DERR_INVALIDCALL;
    Surface* s = SurfaceFrom(renderTarget);
    if (!s) {
        if (index == 0) return D3DERR_INVALIDCALL;
        BindSwap(rt_[index], static_cast<Surface*>(nullptr));
        return D3D_OK;
    }
    if (index >= caps_.NumSimultaneousRTs || !(s->usage_ & D3DUSAGE_RENDERTARGET) || s->pool_ != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    BindSwap(rt_[index], s);
    if (index == 0) {
        viewport_ = {0, 0, s->width_, s->height_, 0.0f, 1.0f};
        scissor_ = {0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)};
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
    TRACE_STATE("GetRenderTarget", "%u", index);
    if (!renderTarget || index >= 4) return D3DERR_INVALIDCALL;
    *renderTarget = rt_[index];
    if (!rt_[index]) return D3DERR_NOTFOUND;
    rt_[index]->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
    TRACE_STATE("SetDepthStencilSurface", "%p", static_cast<void*>(newZStencil));
    Surface* s = SurfaceFrom(newZStencil);
    if (s && !FormatIsDepth(s->format_)) return D3DERR_INVALIDCALL;
    BindSwap(ds_, s);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
    TRACE_STATE("GetDepthStencilSurface", "");
    if (!zStencilSurface) return D3DERR_INVALIDCALL;
    *zStencilSurface = ds_;
    if (!ds_) return D3DERR_NOTFOUND;
    ds_->AddRef();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    TRACE_STATE("BeginScene", "");
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    TRACE_STATE("EndScene", "");
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

namespace {

// One clear of the target's and the depth-stencil surface's areas, run whole
// or band by band (on the queue of the workers): each row is written by the
// band it belongs to alone.
struct ClearJob {
    std::vector<D3DRECT> areas;
    Surface* rt = nullptr;  // null: the target is not cleared
    Surface* ds = nullptr;  // null: neither depth nor stencil is cleared
    DWORD flags = 0;
    int bpp = 0;
    uint8_t pixel[16] = {};
    float z = 0;
    uint8_t stencil = 0;
    LONG rowEnd = 0;  // below every area

    // Fills rows [rowBegin, rowEnd) of every area that belong to the band.
    void Fill(LONG rowBegin, LONG rowStop, int band, int bands) const {
        uint32_t pixel32, z32;
        std::memcpy(&pixel32, pixel, 4);
        std::memcpy(&z32, &z, 4);
        for (const D3DRECT& a : areas) {
            if (rt) {
                LONG x0 = std::max(0, a.x1), x1 = std::min<LONG>(a.x2, rt->width_);
                LONG y1 = std::min({a.y2, static_cast<LONG>(rt->height_), rowStop});
                for (LONG y = std::max({LONG{0}, a.y1, rowBegin}); y < y1 && x0 < x1; ++y) {
                    if (!RasterRowInBand(static_cast<int>(y), band, bands)) continue;
                    uint8_t* row = &rt->bits_[static_cast<size_t>(y) * rt->pitch_ + static_cast<size_t>(x0) * bpp];
                    if (bpp == 4) {
                        FillWords(row, pixel32, static_cast<size_t>(x1 - x0));
                    } else {
                        for (LONG x = x0; x < x1; ++x)
                            std::memcpy(row + static_cast<size_t>(x - x0) * bpp, pixel, bpp);
                    }
                }
            }
            if (ds) {
                LONG x0 = std::max(0, a.x1), x1 = std::min<LONG>(a.x2, ds->width_);
                LONG y1 = std::min({a.y2, static_cast<LONG>(ds->height_), rowStop});
                for (LONG y = std::max({LONG{0}, a.y1, rowBegin}); y < y1 && x0 < x1; ++y) {
                    if (!RasterRowInBand(static_cast<int>(y), band, bands)) continue;
                    size_t i = static_cast<size_t>(y) * ds->width_ + x0;
                    if (flags & D3DCLEAR_ZBUFFER) FillWords(&ds->depth_[i], z32, static_cast<size_t>(x1 - x0));
                    if (flags & D3DCLEAR_STENCIL) std::fill_n(ds->stencil_.begin() + i, x1 - x0, stencil);
                }
            }
        }
    }
};

}  // namespace

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    TRACE_STATE("Clear", "%u, %u, %u, %g, %u", count, flags, color, static_cast<double>(z), stencil);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds_) return D3DERR_INVALIDCALL;
    FormatInfo dsInfo;
    if ((flags & D3DCLEAR_STENCIL) && (!FormatDescribe(ds_->format_, &dsInfo) || !dsInfo.stencil))
        return D3DERR_INVALIDCALL;
    // Drivers ignore rectangles given with a count of 0 (nothing is cleared)
    // and a count given without rectangles (the whole viewport is cleared).
    if (!count && rects) return D3D_OK;
    if (!rects) count = 0;
    if (loss_ != Loss::None || DrawsDiscarded()) return D3D_OK;
    // The cleared area: the viewport, cut by the scissor rectangle when enabled
    // and by each given rectangle.
    LONG vx0 = viewport_.X, vy0 = viewport_.Y;
    LONG vx1 = static_cast<LONG>(viewport_.X + viewport_.Width),
         vy1 = static_cast<LONG>(viewport_.Y + viewport_.Height);
    if (rs_[D3DRS_SCISSORTESTENABLE]) {
        vx0 = std::max(vx0, scissor_.left);
        vy0 = std::max(vy0, scissor_.top);
        vx1 = std::min(vx1, scissor_.right);
        vy1 = std::min(vy1, scissor_.bottom);
    }
    ClearJob job;
    if (count == 0) {
        job.areas.push_back({vx0, vy0, vx1, vy1});
    } else {
        for (DWORD i = 0; i < count; ++i)
            job.areas.push_back({std::max(vx0, rects[i].x1), std::max(vy0, rects[i].y1), std::min(vx1, rects[i].x2),
                                 std::min(vy1, rects[i].y2)});
    }
    Surface* rt = rt_[0];
    const bool target = (flags & D3DCLEAR_TARGET) && rt;
    const bool depth = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && ds_;
    job.rt = target ? rt : nullptr;
    job.ds = depth ? ds_ : nullptr;
    job.flags = flags;
    job.z = std::clamp(z, 0.0f, 1.0f);
    job.stencil = static_cast<uint8_t>(stencil);
    job.bpp = target ? FormatBytes(rt->format_) : 0;
    if (target) FormatWritePixel(rt->format_, job.pixel, color);
    int64_t pixels = 0;
    for (const D3DRECT& a : job.areas) {
        if (a.x2 > a.x1 && a.y2 > a.y1) pixels += static_cast<int64_t>(a.x2 - a.x1) * (a.y2 - a.y1);
        job.rowEnd = std::max(job.rowEnd, a.y2);
    }
    if (target) {
        ++rt->version_;
        // Cleared whole, every unused byte of an X8R8G8B8 target is 255 (as
        // the format writes the colour); a partial clear writes 255 too.
        for (const D3DRECT& a : job.areas)
            if (a.x1 <= 0 && a.y1 <= 0 && a.x2 >= static_cast<LONG>(rt->width_) &&
                a.y2 >= static_cast<LONG>(rt->height_))
                rt->xOpaque_ = rt->format_ == D3DFMT_X8R8G8B8 && g_knownOpaqueTargets.load(std::memory_order_relaxed);
    }
    if (!target && !depth) return D3D_OK;
    // With the workers beside the caller the clear is queued after the draws
    // before it, as a draw is, each band clearing its own rows: only a copy
    // still reading what is cleared is waited for.
    if (DrawQueueUsable(this)) {
        if ((job.rt && job.rt->pendingReads_) || (job.ds && job.ds->pendingReads_)) FinishRaster();
        RasterBatch* batch = DrawQueuePushRows(
            this, [job = std::move(job)](int band, int bands) { job.Fill(0, job.rowEnd, band, bands); }, false);
        Surface* const written[2] = {target ? rt : nullptr, depth ? ds_ : nullptr};
        NoteInFlight(batch, written, 2, nullptr);
        return D3D_OK;
    }
    FinishRaster();
    // Large clears are cut into bands of whole rows, one per thread.
    const int threads = pixels >= kParallelClearPixels ? ThreadCount() : 0;
    if (threads > 0 && (!workers_ || workers_->Count() != threads)) workers_ = std::make_unique<RasterWorkers>(threads);
    if (threads > 0 && workers_->Parallel()) {
        const LONG rowEnd = job.rowEnd;
        workers_->Run(
            [&](int band, int bands) {
                job.Fill(static_cast<LONG>(static_cast<int64_t>(rowEnd) * band / bands),
                         static_cast<LONG>(static_cast<int64_t>(rowEnd) * (band + 1) / bands), 0, 1);
            },
            threads + 1);
    } else {
        job.Fill(0, job.rowEnd, 0, 1);
    }
    return D3D_OK;
}

}  // namespace swd3d

void D3D9TestSetKnownOpaqueTargets(bool enable) { swd3d::g_knownOpaqueTargets = enable; }

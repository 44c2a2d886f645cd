// Copies between surfaces and textures (UpdateSurface, UpdateTexture,
// GetRenderTargetData, StretchRect) and ColorFill. The pool and usage rules
// are Direct3D 9's: callers that break them get D3DERR_INVALIDCALL as they
// would on a real device.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

namespace {

bool IsTextureLevel(const Surface* s) { return dynamic_cast<TextureBase*>(s->container_) != nullptr; }

// A copy from src (null: a fill, written pixel by pixel as the format writes
// them) keeps dst's unused bytes 255 only when whatever rows it copies as
// they are hold 255 there too.
void SurfaceCopiedInto(Surface* dst, const Surface* src) {
    if (src && !(src->format_ == D3DFMT_X8R8G8B8 && src->xOpaque_)) dst->xOpaque_ = false;
}

// Copies destination row y of a copy of rectangle r of src to (dx, dy) of dst.
void CopyRow(const Surface* src, const RECT& r, Surface* dst, LONG dx, LONG dy, LONG y) {
    const int bpp = FormatBytes(src->format_);
    const LONG from = r.top + (y - dy);
    std::memcpy(&dst->bits_[static_cast<size_t>(y) * dst->pitch_ + static_cast<size_t>(dx) * bpp],
                &src->bits_[static_cast<size_t>(from) * src->pitch_ + static_cast<size_t>(r.left) * bpp],
                static_cast<size_t>(r.right - r.left) * bpp);
}

void CopyRect(Surface* src, const RECT& r, Surface* dst, LONG dx, LONG dy) {
    if (FormatIsBlock(src->format_)) {
        int bytes = src->format_ == D3DFMT_DXT1 ? 8 : 16;
        LONG bw = (r.right - r.left + 3) / 4, bh = (r.bottom - r.top + 3) / 4;
        for (LONG y = 0; y < bh; ++y)
            std::memcpy(&dst->bits_[static_cast<size_t>(dy / 4 + y) * dst->pitch_ + (dx / 4) * bytes],
                        &src->bits_[static_cast<size_t>(r.top / 4 + y) * src->pitch_ + (r.left / 4) * bytes],
                        static_cast<size_t>(bw) * bytes);
    } else {
        for (LONG y = dy; y < dy + (r.bottom - r.top); ++y)
            CopyRow(src, r, dst, dx, dy, y);
    }
    ++dst->version_;
    SurfaceCopiedInto(dst, src);
}

// Whether the workers may copy from or into surfaces of the format: not the
// block formats (copied by blocks of four rows) nor the palette ones (read
// through the device's palettes, which the caller may change meanwhile).
bool CopyQueueable(D3DFORMAT format) { return !FormatIsBlock(format) && format != D3DFMT_P8 && format != D3DFMT_A8P8; }

// Runs row(y) for the destination rows [top, bottom) of dst: with the workers
// beside the caller, queued after what is queued, each band writing its own
// rows (once every band has caught up, when the workers still write the
// source); otherwise at once, after waiting for the workers.
template <class Row>
void CopyRun(Device* d, Surface* src, Surface* dst, LONG top, LONG bottom, Row row) {
    ++dst->version_;
    SurfaceCopiedInto(dst, src);
    const bool queue = CopyQueueable(dst->format_) && (!src || CopyQueueable(src->format_)) && DrawQueueUsable(d);
    if (!queue) {
        d->FinishRaster();
        for (LONG y = top; y < bottom; ++y)
            row(y);
        return;
    }
    // A copy still on the workers may read the destination: it is done first.
    if (dst->pendingReads_) d->FinishRaster();
    const bool afterAll = src && src->pendingWrites_;
    RasterBatch* batch = DrawQueuePushRows(
        d,
        [row, top, bottom](int band, int bands) {
            for (LONG y = top; y < bottom; ++y)
                if (RasterRowInBand(static_cast<int>(y), band, bands)) row(y);
        },
        afterAll);
    Surface* const written[1] = {dst};
    d->NoteInFlight(batch, written, 1, src);
}

bool RectInside(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s->width_) && r.bottom <= static_cast<LONG>(s->height_);
}

}  // namespace

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
    TRACE_STATE("UpdateSurface", "");
    Surface* src = SurfaceFrom(sourceSurface);
    Surface* dst = SurfaceFrom(destinationSurface);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_SYSTEMMEM || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (src->format_ != dst->format_ || FormatIsDepth(src->format_) || src->locked_ || dst->locked_)
        return D3DERR_INVALIDCALL;
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)};
    POINT p = destPoint ? *destPoint : POINT{0, 0};
    if (!RectInside(r, src)) return D3DERR_INVALIDCALL;
    RECT d = {p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    if (!RectInside(d, dst)) return D3DERR_INVALIDCALL;
    // Block formats copy whole 4 x 4 blocks: every edge lies on a block edge or
    // on the surface's own edge (levels smaller than a block).
    if (FormatIsBlock(src->format_)) {
        auto onBlock = [](LONG v, UINT edge) { return (v & 3) == 0 || v == static_cast<LONG>(edge); };
        if (((r.left | r.top | p.x | p.y) & 3) || !onBlock(r.right, src->width_) || !onBlock(r.bottom, src->height_) ||
            !onBlock(d.right, dst->width_) || !onBlock(d.bottom, dst->height_))
            return D3DERR_INVALIDCALL;
        FinishRaster();
        CopyRect(src, r, dst, p.x, p.y);
        return D3D_OK;
    }
    CopyRun(this, src, dst, p.y, d.bottom, [=](LONG y) { CopyRow(src, r, dst, p.x, p.y, y); });
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) {
    TRACE_STATE("UpdateTexture", "");
    TextureBase* src = TextureFromInterface(sourceTexture);
    TextureBase* dst = TextureFromInterface(destinationTexture);
    if (!src || !dst || src->cube_ != dst->cube_ || src->format_ != dst->format_) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_SYSTEMMEM || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Waits only for what the workers still write into the source levels, or
    // write into or copy from the destination levels. Draws that sample the
    // destination read its decoded copy, which the next draw that samples it
    // decodes anew (after them).
    for (Surface* s : src->surfaces_)
        FinishRasterFor(s, false);
    for (Surface* s : dst->surfaces_)
        FinishRasterFor(s, true);
    UINT faces = src->cube_ ? 6 : 1;
    UINT srcMips = static_cast<UINT>(src->surfaces_.size()) / faces;
    UINT dstMips = static_cast<UINT>(dst->surfaces_.size()) / faces;
    // Source levels are matched to destination levels by size.
    UINT skip = 0;
    while (skip < srcMips && src->surfaces_[skip]->width_ > dst->surfaces_[0]->width_)
        ++skip;
    if (skip >= srcMips || src->surfaces_[skip]->width_ != dst->surfaces_[0]->width_ ||
        src->surfaces_[skip]->height_ != dst->surfaces_[0]->height_ || srcMips - skip < dstMips)
        return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < dstMips; ++l) {
            Surface* s = src->surfaces_[f * srcMips + l + skip];
            CopyRect(s, RECT{0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)},
                     dst->surfaces_[f * dstMips + l], 0, 0);
        }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
    TRACE_STATE("GetRenderTargetData", "");
    Surface* src = SurfaceFrom(renderTarget);
    Surface* dst = SurfaceFrom(destSurface);
    if (!src || !dst) return D3DERR_INVALIDCALL;
    if (!(src->usage_ & D3DUSAGE_RENDERTARGET) || src->pool_ != D3DPOOL_DEFAULT || dst->pool_ != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (src->width_ != dst->width_ || src->height_ != dst->height_ || src->format_ != dst->format_ || dst->locked_)
        return D3DERR_INVALIDCALL;
    const RECT r = {0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)};
    CopyRun(this, src, dst, 0, r.bottom, [=](LONG y) { CopyRow(src, r, dst, 0, 0, y); });
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    TRACE_STATE("StretchRect", "%d", static_cast<int>(filter));
    Surface* src = SurfaceFrom(sourceSurface);
    Surface* dst = SurfaceFrom(destSurface);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    if (src->pool_ != D3DPOOL_DEFAULT || dst->pool_ != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if (FormatIsDepth(src->format_) || FormatIsDepth(dst->format_)) return D3DERR_INVALIDCALL;
    if (FormatIsBlock(src->format_) || FormatIsBlock(dst->format_)) return D3DERR_INVALIDCALL;
    // The destination is a render target (surface or texture) or an off-screen plain surface.
    if (IsTextureLevel(dst) && !(dst->usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    if (IsTextureLevel(src) && !(src->usage_ & D3DUSAGE_RENDERTARGET) &&
        !(caps_.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES))
        return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(src->width_), static_cast<LONG>(src->height_)};
    RECT d = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dst->width_), static_cast<LONG>(dst->height_)};
    if (!RectInside(s, src) || !RectInside(d, dst)) return D3DERR_INVALIDCALL;
    LONG sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw == dw && sh == dh && src->format_ == dst->format_) {
        CopyRun(this, src, dst, d.top, d.bottom, [=](LONG y) { CopyRow(src, s, dst, d.left, d.top, y); });
        return D3D_OK;
    }
    // Destination row d.top + y, filtered from the source rectangle.
    auto stretchRow = [=](LONG row) {
        const LONG y = row - d.top;
        for (LONG x = 0; x < dw; ++x) {
            float fx = (x + 0.5f) * sw / dw - 0.5f, fy = (y + 0.5f) * sh / dh - 0.5f;
            uint32_t c;
            if (filter == D3DTEXF_LINEAR && (sw != dw || sh != dh)) {
                int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
                float ax = fx - x0, ay = fy - y0;
                auto at = [&](int px, int py) {
                    px = std::clamp(px, 0, static_cast<int>(sw) - 1);
                    py = std::clamp(py, 0, static_cast<int>(sh) - 1);
                    return src->ReadArgb(s.left + px, s.top + py);
                };
                uint32_t c00 = at(x0, y0), c10 = at(x0 + 1, y0), c01 = at(x0, y0 + 1), c11 = at(x0 + 1, y0 + 1);
                c = 0;
                for (int k = 0; k < 32; k += 8) {
                    float v = ((c00 >> k) & 255) * (1 - ax) * (1 - ay) + ((c10 >> k) & 255) * ax * (1 - ay) +
                              ((c01 >> k) & 255) * (1 - ax) * ay + ((c11 >> k) & 255) * ax * ay;
                    c |= static_cast<uint32_t>(std::min(255.0f, v + 0.5f)) << k;
                }
            } else {
                int px = std::clamp(static_cast<int>(std::floor(fx + 0.5f)), 0, static_cast<int>(sw) - 1);
                int py = std::clamp(static_cast<int>(std::floor(fy + 0.5f)), 0, static_cast<int>(sh) - 1);
                c = src->ReadArgb(s.left + px, s.top + py);
            }
            dst->WriteArgb(d.left + x, row, c);
        }
    };
    CopyRun(this, src, dst, d.top, d.bottom, stretchRow);
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    TRACE_STATE("ColorFill", "%u", color);
    Surface* s = SurfaceFrom(surface);
    if (!s || s->pool_ != D3DPOOL_DEFAULT || FormatIsDepth(s->format_) || FormatIsBlock(s->format_))
        return D3DERR_INVALIDCALL;
    if (IsTextureLevel(s) && !(s->usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s->width_), static_cast<LONG>(s->height_)};
    if (!RectInside(r, s)) return D3DERR_INVALIDCALL;
    CopyRun(this, nullptr, s, r.top, r.bottom, [=](LONG y) {
        for (LONG x = r.left; x < r.right; ++x)
            s->WriteArgb(x, y, color);
    });
    return D3D_OK;
}

}  // namespace swd3d

// Presentation: the back buffer is copied to the window's SDL surface, scaled
// to the window's size. Nothing is shown when there is no SDL window (headless
// runs, or a window the platform has no SDL window for).

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_draw_local.h"
#include "platform/win32/win32.h"
#include "platform/sdl/sdl_events.h"
#include "platform/win32/win32_events.h"

namespace swd3d {

bool WindowClientSize(HWND window, UINT* width, UINT* height) {
    if (!window) return false;
    RECT r;
    if (!GetClientRect(window, &r)) return false;
    *width = static_cast<UINT>(std::max<LONG>(0, r.right - r.left));
    *height = static_cast<UINT>(std::max<LONG>(0, r.bottom - r.top));
    return true;
}

void WindowSetFullscreen(HWND window, bool fullscreen, UINT width, UINT height) {
    if (!window) return;
    if (fullscreen) {
        Win32SetWindowFullscreen(window, TRUE, static_cast<int>(width), static_cast<int>(height));
    } else if (Win32IsWindowFullscreen(window)) {
        Win32SetWindowFullscreen(window, FALSE, 0, 0);
    }
}

namespace {

// Whether a present to `window` shows anything (an SDL window, not headless).
bool WindowShows(HWND window) { return window && !Win32IsHeadless() && Win32GetSdlWindow(window); }

// Whether the pixels of `format` reach the window straight from their rows.
bool ShownAsStored(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

// Copies rows of pixels in a format ShownAsStored accepts to the window's SDL
// surface, scaled to its size.
void ShowRows(HWND window, const uint8_t* bits, UINT width, UINT height, int pitch, D3DFORMAT format) {
    if (!WindowShows(window)) return;
    SDL_Window* sdl = static_cast<SDL_Window*>(Win32GetSdlWindow(window));
    SDL_Surface* target = SDL_GetWindowSurface(sdl);
    if (!target) return;
    const bool wide = format != D3DFMT_R5G6B5;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bits), static_cast<int>(width),
                                                             static_cast<int>(height), wide ? 32 : 16, pitch,
                                                             wide ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565);
    if (!source) return;
    if (source->w == target->w && source->h == target->h) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
        SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl);
}

#if defined(__GNUC__) && !defined(__clang__)
// As in Device::FinishDrawing: GCC sees a pixel shader's counted base handed
// to operator delete through Unbind's `delete this`.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
// Lets go of the bindings held for the frame marked at the last present,
// whose draws are all drawn: each is counted off what it bound, as
// Device::FinishDrawing lets go of all of them.
void ReleaseMarkedFrame(Device* d) {
    const Device::FrameMark mark = d->frameMark_;
    auto release = [](auto& list, size_t count, auto&& uncount) {
        count = std::min(count, list.size());
        for (size_t i = 0; i < count; ++i)
            uncount(list[i]);
        for (size_t i = 0; i < count; ++i)
            list[i]->Unbind();
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
    };
    release(d->drawingSurfaces_, mark.surfaces, [](Surface* s) { --s->pendingWrites_; });
    release(d->drawingSources_, mark.sources, [](Surface* s) { --s->pendingReads_; });
    release(d->drawingTextures_, mark.textures, [](TextureBase* t) { --t->pendingReads_; });
    release(d->drawingPs_, mark.shaders, [](PixelShader*) {});
    d->frameMark_ = {};
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Presents the back buffer to `window` once everything queued is drawn.
void DevicePresentNow(Device* d, HWND window) {
    // (A frame copied earlier is shown by the wait, before this one.)
    d->FinishRaster();
    if (d->swapChain_) PresentToWindow(window, d->swapChain_->backBuffer_);
}

}  // namespace

void DeviceShowCopiedFrame(Device* d) {
    if (!d->shownWindow_) return;
    const HWND window = d->shownWindow_;
    d->shownWindow_ = nullptr;
    ShowRows(window, d->shownBits_.data(), d->shownWidth_, d->shownHeight_, d->shownPitch_, d->shownFormat_);
}

void PresentToWindow(HWND window, Surface* surface) {
    if (!surface || !WindowShows(window)) return;
    if (ShownAsStored(surface->format_)) {
        ShowRows(window, surface->bits_.data(), surface->width_, surface->height_, surface->pitch_, surface->format_);
        return;
    }
    std::vector<uint32_t> converted(static_cast<size_t>(surface->width_) * surface->height_);
    for (UINT y = 0; y < surface->height_; ++y)
        for (UINT x = 0; x < surface->width_; ++x)
            converted[static_cast<size_t>(y) * surface->width_ + x] =
                surface->ReadArgb(static_cast<int>(x), static_cast<int>(y));
    ShowRows(window, reinterpret_cast<const uint8_t*>(converted.data()), surface->width_, surface->height_,
             static_cast<int>(surface->width_ * 4), D3DFMT_X8R8G8B8);
}

void DevicePresent(Device* d, HWND window) {
    Surface* back = d->swapChain_ ? d->swapChain_->backBuffer_ : nullptr;
    const bool shows = back && WindowShows(window);
    // Nothing queued, or a format the window takes only converted: shown now.
    if (!back || !DrawQueueActive(d) || (shows && !ShownAsStored(back->format_))) return DevicePresentNow(d, window);
    // The frame before this one is drawn to its end (its copy too) and shown;
    // this one is drawn meanwhile, while the caller goes on to the next.
    DrawQueueFinishTo(d, d->frameMark_.draw);
    ReleaseMarkedFrame(d);
    DeviceShowCopiedFrame(d);
    if (shows) {
        // Each band copies its rows once it has drawn them: later draws reach
        // those rows after the copy, in the queue's order.
        d->shownBits_.resize(static_cast<size_t>(back->pitch_) * back->height_);
        d->shownWidth_ = back->width_;
        d->shownHeight_ = back->height_;
        d->shownPitch_ = back->pitch_;
        d->shownFormat_ = back->format_;
        d->shownWindow_ = window;
        uint8_t* to = d->shownBits_.data();
        RasterBatch* batch = DrawQueuePushRows(
            d,
            [back, to](int band, int bands) {
                for (UINT y = 0; y < back->height_; ++y)
                    if (RasterRowInBand(static_cast<int>(y), band, bands))
                        std::memcpy(to + static_cast<size_t>(y) * back->pitch_,
                                    back->bits_.data() + static_cast<size_t>(y) * back->pitch_,
                                    static_cast<size_t>(back->pitch_));
            },
            false);
        // Bound (and counted as written, so that whatever reads it waits)
        // until the copy is drawn.
        Surface* const copied[1] = {back};
        d->NoteInFlight(batch, copied, 1, nullptr);
    }
    d->frameMark_ = {DrawQueueLast(d), d->drawingSurfaces_.size(), d->drawingSources_.size(),
                     d->drawingTextures_.size(), d->drawingPs_.size()};
}

namespace {

void FocusListener(const void* event, void* user) {
    const SDL_Event* e = static_cast<const SDL_Event*>(event);
    if (e->type != SDL_WINDOWEVENT) return;
    Device* d = static_cast<Device*>(user);
    if (d->pp_.Windowed) return;
    HWND w = Win32WindowFromSdlId(e->window.windowID);
    if (!w || (w != d->pp_.hDeviceWindow && w != d->focus_)) return;
    switch (e->window.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED: d->loss_ = Device::Loss::Lost; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
        if (d->loss_ == Device::Loss::Lost) d->loss_ = Device::Loss::NotReset;
        break;
    default: break;
    }
}

}  // namespace

void DeviceWatchWindow(Device* device, bool watch) {
    if (watch)
        Win32AddEventListener(FocusListener, device);
    else
        Win32RemoveEventListener(FocusListener, device);
}

}  // namespace swd3d

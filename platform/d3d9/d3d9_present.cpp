// Presentation: the back buffer is copied to the window's SDL surface, scaled
// to the window's size. Nothing is shown when there is no SDL window (headless
// runs, or a window the platform has no SDL window for).

#include <SDL.h>

#include <algorithm>

#include "platform/d3d9/d3d9_device_local.h"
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

void PresentToWindow(HWND window, Surface* surface) {
    if (!window || !surface || Win32IsHeadless()) return;
    SDL_Window* sdl = static_cast<SDL_Window*>(Win32GetSdlWindow(window));
    if (!sdl) return;
    SDL_Surface* target = SDL_GetWindowSurface(sdl);
    if (!target) return;
    SDL_Surface* source = nullptr;
    if (surface->format_ == D3DFMT_X8R8G8B8 || surface->format_ == D3DFMT_A8R8G8B8) {
        source = SDL_CreateRGBSurfaceWithFormatFrom(surface->bits_.data(), static_cast<int>(surface->width_),
                                                    static_cast<int>(surface->height_), 32, surface->pitch_,
                                                    SDL_PIXELFORMAT_RGB888);
    } else if (surface->format_ == D3DFMT_R5G6B5) {
        source = SDL_CreateRGBSurfaceWithFormatFrom(surface->bits_.data(), static_cast<int>(surface->width_),
                                                    static_cast<int>(surface->height_), 16, surface->pitch_,
                                                    SDL_PIXELFORMAT_RGB565);
    }
    std::vector<uint32_t> converted;
    if (!source) {
        converted.resize(static_cast<size_t>(surface->width_) * surface->height_);
        for (UINT y = 0; y < surface->height_; ++y)
            for (UINT x = 0; x < surface->width_; ++x)
                converted[static_cast<size_t>(y) * surface->width_ + x] =
                    surface->ReadArgb(static_cast<int>(x), static_cast<int>(y));
        source = SDL_CreateRGBSurfaceWithFormatFrom(converted.data(), static_cast<int>(surface->width_),
                                                    static_cast<int>(surface->height_), 32,
                                                    static_cast<int>(surface->width_ * 4), SDL_PIXELFORMAT_RGB888);
    }
    if (!source) return;
    if (source->w == target->w && source->h == target->h) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
    } else {
        SDL_BlitScaled(source, nullptr, target, nullptr);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl);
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

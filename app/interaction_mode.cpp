/*
 * Supplies the default behaviour of a mode and passes input, updates and both drawing passes down
 * a tree of modes. FLAG_ACTIVE gates only a mode's own part, so an inactive mode still forwards
 * everything to its children. In updating and drawing, a mode whose own step does not return the
 * go-on value cuts its children off for that pass and flushes the input manager it shares with the
 * other modes. The remaining helpers write screenshots, draw text, build art folder paths and log
 * errors.
 */
#include "app/interaction_mode.h"

#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/ui/text_manager.h"
#include "engine/core/rw_bmp.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "app/game_link.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(InteractionMode, "InteractionMode", nullptr, Type::StaticType());

InteractionMode::InteractionMode(MANAGER* manager, int id, int flags)
    : scene(nullptr), flags(flags), manager(manager), id(id), selectedIndex(0) {
    folder[0] = '\0';
    name[0] = '\0';
    // Constructing a mode already changes the shared input manager, before the mode is activated
    // or added anywhere.
    if (manager && manager->inputManager) {
        manager->inputManager->SetJoystickRepeat(0);
    }
}

InteractionMode::~InteractionMode() = default;

int InteractionMode::OnActivate() { return 1; }
int InteractionMode::Deactivate() { return 1; }
int InteractionMode::OnMouse(uint8_t, uint8_t, float, float) { return 0; }
int InteractionMode::OnKey(uint8_t, uint8_t) { return 0; }
int InteractionMode::OnJoystick(uint8_t, uint8_t, float, float) { return 0; }
int InteractionMode::OnOtherDevice(uint8_t, uint8_t, float, float) { return 0; }
// Anything but MODE_RESULT_COMMAND makes the child list report MODE_RESULT_CONTINUE, so by default
// a child's result ends here and never reaches the MANAGER.
int InteractionMode::ProcessCommand(int, int) { return 1; }
int InteractionMode::Execute(float) { return MODE_RESULT_CONTINUE; }
int InteractionMode::Render(float) { return 1; }
int InteractionMode::PreRender(float) { return 1; }

int InteractionMode::Collapse() {
    // Only this mode's own handlers stop; its children keep receiving events, running and drawing.
    flags &= ~FLAG_ACTIVE;
    return 1;
}

int InteractionMode::Release() { return 1; }

int InteractionMode::HandleEvent(uint8_t type, uint8_t code, uint8_t state, float value1, float value2) {
    if (children.HandleEvent(this, type, code, state, value1, value2)) {
        return 1;
    }
    if (!(flags & FLAG_ACTIVE)) {
        return 0;
    }
    switch (type) {
    case INPUT_DEVICE_KEYBOARD: return OnKey(code, state);
    case INPUT_DEVICE_MOUSE: return OnMouse(code, state, value1, value2);
    case INPUT_DEVICE_JOYSTICK: return OnJoystick(code, state, value1, value2);
    case INPUT_DEVICE_OTHER: return OnOtherDevice(code, state, value1, value2);
    default: return 0;
    }
}

int InteractionMode::Update(float dt) {
    if (flags & FLAG_ACTIVE) {
        const int result = Execute(dt);
        if (result != MODE_RESULT_CONTINUE) {
            // A key held across a mode change must not reach the next mode.
            FlushInput();
            // Returning here skips the children for this frame, so they never run after their
            // owner has asked to leave.
            return result;
        }
    }
    // Yields only MODE_RESULT_CONTINUE or MODE_RESULT_COMMAND, since a child's own code goes to
    // ProcessCommand instead.
    return children.Update(this, dt);
}

int InteractionMode::PreRenderAll(float dt) {
    if (flags & FLAG_ACTIVE) {
        const int result = PreRender(dt);
        if (result != 1) {
            FlushInput();
            return result;
        }
    }
    // A child that stops the pass comes back as 0, whatever value it returned itself.
    return children.PreRender(this, dt);
}

int InteractionMode::RenderAll(float dt) {
    if (flags & FLAG_ACTIVE) {
        const int result = Render(dt);
        if (result != 1) {
            FlushInput();
            return result;
        }
    }
    return children.Render(this, dt);
}

int g_ScreenShotCount = 0;

namespace {

// The number after the highest "screen<n>.bmp" in the folder (0 when there is none), so
// that the shots of a new run never overwrite those of earlier runs.
int NextFreeScreenShot(const char* folder) {
    char pattern[600];
    std::snprintf(pattern, sizeof(pattern), "%s\\screen*.bmp", folder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int next = 0;
    do {
        int number = 0;
        char tail[8] = {};
        // Both fields must parse, so a name like "screenshot.bmp" that fits the wildcard is passed
        // over. Reading up to four characters of the extension keeps "bmpx" from passing as "bmp",
        // and the INT32_MAX test keeps number + 1 from overflowing. With screen0.bmp and
        // screen7.bmp present the result is 8; gaps are not filled.
        if (std::sscanf(found.cFileName, "screen%d.%4s", &number, tail) == 2 && number >= 0 && number < INT32_MAX &&
            (std::strcmp(tail, "bmp") == 0 || std::strcmp(tail, "BMP") == 0) && number + 1 > next)
            next = number + 1;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return next;
}

}  // namespace

void InteractionMode::ScreenShot() {
    const int firstFree = NextFreeScreenShot(g_Manager ? g_Manager->saveFolder : "");
    // The counter is only ever raised, so deleting shots during a run does not make their numbers
    // come round again.
    if (g_ScreenShotCount < firstFree) g_ScreenShotCount = firstFree;
    char path[600];
    std::snprintf(path, sizeof(path), "%s\\screen%i.bmp", g_Manager ? g_Manager->saveFolder : "", g_ScreenShotCount);
    SceneLink* fields = GameLinkScene(scene);
    RwRaster* raster = (fields && fields->camera) ? fields->camera->frameBuffer : nullptr;
    if (raster == nullptr) return;
    RwImage* image = RwImageCreate(raster->width, raster->height, 32);
    if (image == nullptr) return;
    // The steps depend on each other in this order, and the first failure skips the rest. The
    // counter moves on only after a successful write, so a failed shot's number is tried again.
    if (RwImageAllocatePixels(image) && RwImageSetFromRaster(image, raster) && RwImageWriteBMP(image, path)) {
        Log("Screen Shot %s", path);
        ++g_ScreenShotCount;
    } else {
        Log("Screen Shot failed %s, %i, %i", path, raster->width, raster->height);
    }
    RwImageDestroy(image);
}

void InteractionMode::DrawText(int x, int y, const char* text, int font, int colour, uint32_t textFlags, int shadow,
                               float angle) {
    if (manager && manager->textManager) {
        manager->textManager->DisplayText(x, y, text, font, colour, textFlags, shadow, angle);
    }
}

void InteractionMode::DrawNumber(int x, int y, int value, int font, int colour, uint32_t textFlags, int shadow) {
    if (manager && manager->textManager) {
        manager->textManager->DisplayNumber(x, y, value, font, colour, textFlags, shadow);
    }
}

void InteractionMode::SetMenuFolder(const char* menuName) {
    // The trailing backslash lets a file name be appended directly: "Main" under "C:\Art" gives
    // "C:\Art\Menu\Main\". A result too long for the buffer is cut off but still terminated.
    std::snprintf(folder, sizeof(folder), "%s\\Menu\\%s\\", manager ? manager->texturesFolder : "",
                  menuName ? menuName : "");
}

int InteractionMode::Error(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    LogError("ERROR::%s:%s", name, message);
    // The constant 0 suits "return Error(...)": from Execute it means MODE_RESULT_POP, from an
    // event handler not consumed, and from a drawing method it stops the pass.
    return 0;
}

void InteractionMode::FlushInput() {
    if (manager && manager->inputManager) {
        manager->inputManager->Flush();
    }
}

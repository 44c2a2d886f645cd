/*
 * Lets the player change video, audio and control settings on pages that share one set of widgets.
 * BuildWidgets makes the buttons and sliders of all pages once, and ShowPage and ShowDeviceRows
 * then enable just those of the current page and device. Clicks reach DoItem, which mostly stores
 * a choice in a member, whereas the sliders act at once through static callbacks that get the
 * panel as a number. Execute carries out the requests: closing with Close writes the settings,
 * volumes and key map, while Esc skips those writes. View distance goes its own way, through
 * clipPending and FlushClip into the level file.
 */
#include "game/menus/options.h"

#include <cstdio>
#include <new>
#include <utility>

#include "app/game_link.h"
#include "app/input/input_manager.h"
#include "app/input/keymapper.h"
#include "app/manager.h"
#include "app/settings.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/ui/popup.h"
#include "app/ui/t_slider.h"
#include "engine/core/rw_camera.h"
#include "game/effects/effect_system.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(OPTIONS, "OPTIONS", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kBoxFill = {200, 128, 0, 200};
constexpr RwRGBA kBoxOutline = {128, 128, 128, 128};

// The order is tied to the display mode numbers: entry k stands for mode kFirstMode + k in
// ReadSettings and WriteSettings. Inserting a size in the middle would shift the meaning of stored
// modes.
constexpr const char* kResolutions[OPTIONS::kResolutionCount] = {"800x600",   "1024x768",  "1154x864",  "1280x768",
                                                                 "1280x1024", "1600x1024", "1600x1200", "2048x1536"};

// Slider ranges and the values "Default" restores.
constexpr float kMinViewDistance = 100.0f;
constexpr float kMaxViewDistance = 10000.0f;
constexpr float kDefaultViewDistance = 2000.0f;
constexpr float kDefaultSoundVolume = 1.0f;
constexpr float kDefaultMusicVolume = 0.45f;
// A mouse speed of 0 would freeze the pointer for good: the slider stops above it.
constexpr float kMinMouseSpeed = 0.1f;
constexpr float kMaxMouseSpeed = 2.0f;

// Settings of the Video page and their defaults.
constexpr int32_t kDefaultFoliage = 1;
constexpr int32_t kDefaultParticles = 2;
constexpr int32_t kMaxParticles = 2;
constexpr int32_t kDepth16 = 16;
constexpr int32_t kDepth32 = 32;
// The particle settings 0, 1 and 2 give densities of 0, 0.5 and 1.
constexpr float kDensityPerParticleStep = 0.5f;

// Items Up and Down wrap between.
constexpr int32_t kWrapLow = 5;
constexpr int32_t kWrapHigh = 6;

constexpr int32_t kDeviceKeyboard = 1;
constexpr int32_t kDeviceMouse = 2;
constexpr int32_t kDeviceGamepad = 3;

constexpr const char* kManual = "Marrowfield Manual.doc";
// ShellExecuteA answers above this on success.
constexpr intptr_t kShellOk = 32;

}  // namespace

// No widgets or images are made here; that waits for the first OnActivate, which has the scene to
// show them in.
OPTIONS::OPTIONS(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "OPTIONS"),
      box(nullptr),
      frame(nullptr),
      resolutionBox(nullptr),
      page(PAGE_VIDEO),
      resolutionIndex(0),
      foliage(kDefaultFoliage),
      particles(kDefaultParticles),
      colourDepth(kDepth32),
      sliderTrack(nullptr),
      sliderKnob(nullptr),
      resolutionChanged(0),
      gamepadMode(0),
      keyCodes{},
      gamepadCodes{},
      capturing(0),
      selectedRow(-1),
      shown(0),
      clipPending(0) {}

OPTIONS::~OPTIONS() {
    DeleteBox(box);
    DeleteBox(frame);
    DeleteBox(resolutionBox);
    // The track and knob images belong to the panel and are shared by all its sliders.
    DestroyImage2D(sliderTrack);
    DestroyImage2D(sliderKnob);
    sliderTrack = sliderKnob = nullptr;
    buttons.Clear();
    children.Clear();
}

// An index outside the list gives an empty text, never null, so the result can be drawn without a
// check.
const char* OPTIONS::ResolutionLabel(int32_t k) { return k >= 0 && k < kResolutionCount ? kResolutions[k] : ""; }

// Showing goes in a fixed order: images, widgets, stored settings, then the page and its
// highlights, as each step uses the one before. Hiding first writes a pending view distance and
// drops a waiting key capture.
int OPTIONS::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    shown = on;
    okRequest = cancelRequest = 0;
    if (!on) {
        // The write is forced even if the knob is still held, because the next showing clears
        // clipPending and the change would not reach the level file.
        FlushClip(true);
        capturing = 0;
        return Hide();
    }
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    // The panel is 500 by 500 before scaling, so half of it is taken off the screen centre.
    ShowCommon(showScene, x, y, width / 2 - ScaleX(250), height / 2 - ScaleY(250));
    if (!box) box = MakeBox(27, 20, 444, 456, kBoxFill, kBoxOutline);
    if (!frame) frame = MakeImageBox(0, 0, 500, 500, "Frame");
    if (!resolutionBox) resolutionBox = MakeBox(300, 135, 128, 210, kBoxFill, kBoxOutline);
    for (auto [image, name] :
         {std::pair<Image2D**, const char*>{&sliderTrack, "Pause\\Rule"}, {&sliderKnob, "Pause\\Bar"}}) {
        // An image that is already loaded is kept, so a new try after a failure loads only what is
        // missing.
        if (*image) continue;
        *image = CreateImage2D(name);
        if (!*image) {
            char folder[300];
            std::snprintf(folder, sizeof(folder), "%s\\Menu\\%s", manager ? manager->texturesFolder : "", name);
            // With the active flag cleared, Execute, Render and the input methods ignore a panel
            // whose sliders have no images.
            flags &= ~FLAG_ACTIVE;
            return Error("OnActivate: Could not load image %s", folder);
        }
    }
    selectedRow = -1;
    capturing = 0;
    gamepadMode = 0;
    clipPending = 0;
    // The sliders are given the two images when they are made, so this must come after the loading
    // above. Later showings reuse the widgets.
    if (buttons.count == 0) BuildWidgets();
    // Must run before the highlights below, which depend on resolutionIndex. It also discards
    // choices left over from a showing that ended with Esc.
    ReadSettings();
    selectedIndex = ID_CLOSE;
    buttons.SetHighlight(selectedIndex, true);
    ShowPage(PAGE_VIDEO);
    RefreshRows();
    buttons.HighlightButton(ID_FIRST_RESOLUTION + resolutionIndex, true);
    resolutionChanged = 0;
    Log("OPTIONS Activated");
    return 1;
}

// The slider keeps this panel's address as a plain number and hands it to the callback, which
// casts it back, so the panel must stay at its address while the slider exists. If memory runs
// out, null is returned and nothing is added, which is why users of FindById check for null.
TSlider* OPTIONS::AddSlider(int32_t id, float dx, float dy, float value, float minimum, float maximum,
                            void (*callback)(uintptr_t, float)) {
    TSlider* slider = new (std::nothrow)
        TSlider(id, reinterpret_cast<uintptr_t>(this), 1, callback, PixelX(dx), PixelY(dy), value, minimum, maximum,
                nullptr, sliderTrack, sliderKnob, manager ? manager->clickOnSound : nullptr,
                manager ? manager->clickOffSound : nullptr, manager ? manager->overSound : nullptr, 0.0f);
    if (slider) buttons.Add(slider);
    return slider;
}

// Widgets of different pages overlap on purpose, for example the sound slider and the view
// distance slider at the same height. They rely on ShowPage to leave just one page's set enabled.
void OPTIONS::BuildWidgets() {
    const auto pageButton = [this](int32_t id, float dx, float dy, float w, const char* text) {
        AddTextButton(id, dx, dy, w, 30, text, MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY, MENU_COLOUR_YELLOW,
                      0);
    };
    const auto optionButton = [this](int32_t id, float dy, const char* text) {
        AddTextButton(id, 200, dy, 50, 30, text, MENU_FONT_TITLE, MENU_COLOUR_GREY, MENU_COLOUR_GREY,
                      MENU_COLOUR_YELLOW, 0);
    };
    pageButton(ID_VIDEO, 80, 60, 60, "Video");
    pageButton(ID_AUDIO, 160, 60, 60, "Audio");
    pageButton(ID_CONTROLS, 240, 60, 100, "Controls");
    pageButton(ID_HELP, 360, 60, 60, "Help");
    pageButton(ID_CLOSE, 340, 425, 80, "Close");
    pageButton(ID_DEFAULT, 80, 425, 80, "Default");
    // Rows are 26 apart: entry 3 sits at 137 + 78 = 215. Render draws the labels with the same
    // step from 144, so the two must change together.
    for (int32_t k = 0; k < kResolutionCount; ++k)
        AddImageButton(ID_FIRST_RESOLUTION + k, 303, static_cast<float>(137 + 26 * k), 125, 25, "Options\\Select");
    SCENE* level = scene;
    // The front end's scene has no far clip of its own: the knob rests at the start.
    const float clip = level && level->farClip > kMinViewDistance ? level->farClip : kMinViewDistance;
    AddSlider(ID_VIEW_DISTANCE, 60, 140, clip, kMinViewDistance, kMaxViewDistance, ViewDistanceChanged);
    // The three particle ids must be consecutive in the order Off, Low, Full, since DoItem
    // subtracts ID_PARTICLES_OFF to get the setting and Render adds it back.
    optionButton(ID_PARTICLES_FULL, 160, "Full");
    optionButton(ID_PARTICLES_OFF + 1, 186, "Low");
    optionButton(ID_PARTICLES_OFF, 212, "Off");
    optionButton(ID_DEPTH_16, 300, "16");
    optionButton(ID_DEPTH_32, 326, "32");
    optionButton(ID_FOLIAGE_ON, 360, "On");
    optionButton(ID_FOLIAGE_OFF, 386, "Off");
    AddSlider(ID_SOUND_VOLUME, 108, 140, g_SoundSystem ? g_SoundSystem->soundVolume : kDefaultSoundVolume, 0.0f, 1.0f,
              SoundVolumeChanged);
    AddSlider(ID_MUSIC_VOLUME, 108, 240, g_SoundSystem ? g_SoundSystem->musicVolume : kDefaultMusicVolume, 0.0f, 1.0f,
              MusicVolumeChanged);
    pageButton(ID_KEYBOARD, 80, 90, 60, "Keyboard");
    pageButton(ID_GAMEPAD, 260, 90, 60, "Gamepad");
    const auto rowButton = [this](int32_t id, float dx, int32_t row) {
        AddTextButton(id, dx, static_cast<float>(120 + 26 * row), 162, 40, " ", MENU_FONT_PLAIN, MENU_COLOUR_WHITE,
                      MENU_COLOUR_YELLOW, MENU_COLOUR_RED, 1);
    };
    // Two columns of keyboard rows, then the gamepad rows in the place of the first column.
    // ShowDeviceRows never enables both devices together.
    for (int32_t row = 0; row < kKeyRowCount; ++row)
        rowButton(ID_FIRST_KEY_ROW + row, 300, row);
    for (int32_t row = 0; row < kKeyRowCount; ++row)
        rowButton(ID_SECOND_KEY_ROW + row, 400, row);
    for (int32_t row = 0; row < kPadRowCount; ++row)
        rowButton(ID_FIRST_PAD_ROW + row, 300, row);
    float speed = manager && manager->inputManager ? manager->inputManager->GetMouseSpeed() : 1.0f;
    // A stored speed below the slider's range is raised to its lower end, so the knob starts at a
    // valid place.
    if (speed < kMinMouseSpeed) speed = kMinMouseSpeed;
    AddSlider(ID_MOUSE_SPEED, 108, 380, speed, kMinMouseSpeed, kMaxMouseSpeed, MouseSpeedChanged);
}

// Brings every value into the range of its buttons, because the ini file can hold anything: for
// Particles, 7 becomes 2 and -1 becomes 0.
void OPTIONS::ReadSettings() {
    int32_t mode = manager ? manager->selectedMode.number : kFirstMode;
    resolutionIndex = mode - kFirstMode;
    // Out-of-range values would light buttons of other rows.
    if (resolutionIndex < 0) resolutionIndex = 0;
    if (resolutionIndex >= kResolutionCount) resolutionIndex = kResolutionCount - 1;
    foliage = GetPrivateProfileIntA("Display", "Foliage", kDefaultFoliage, g_IniPath) != 0 ? 1 : 0;
    particles = static_cast<int32_t>(GetPrivateProfileIntA("Display", "Particles", kDefaultParticles, g_IniPath));
    if (particles < 0) particles = 0;
    if (particles > kMaxParticles) particles = kMaxParticles;
    // Any depth other than 16 counts as 32.
    colourDepth = static_cast<int32_t>(GetPrivateProfileIntA("Display", "Depth", kDepth32, g_IniPath)) == kDepth16
                      ? kDepth16
                      : kDepth32;
    // The density takes effect as soon as the settings are read, not only after a change.
    gParticleDensity = static_cast<float>(particles) * kDensityPerParticleStep;
}

// Runs only when the panel is closed with Close. Until then foliage, particles, depth and
// resolution are just members, which is what lets Esc drop them.
void OPTIONS::WriteSettings() {
    const auto write = [](const char* key, int32_t value) {
        // The longest 32-bit number, -2147483648, takes 12 bytes with its terminator, so 16 are
        // enough.
        char text[16];
        std::snprintf(text, sizeof(text), "%d", value);
        WritePrivateProfileStringA("Display", key, text, g_IniPath);
    };
    write("Mode", resolutionIndex + kFirstMode);
    write("Depth", colourDepth);
    write("Particles", particles);
    gParticleDensity = static_cast<float>(particles) * kDensityPerParticleStep;
    write("Foliage", foliage);
    // Foliage is also passed to the current scene, so it changes without a reload.
    if (SCENE* level = scene) level->foliageOn = foliage;
}

// Besides disabling the widget, this turns off showing it as disabled, so that a widget of another
// page does not appear greyed out over the current one.
void OPTIONS::ShowWidget(int32_t id, bool on) {
    buttons.SetEnabled(id, on);
    buttons.SetShowDisabled(id, false);
}

// The last id is included, hence the "- 1" in the callers.
void OPTIONS::ShowRange(int32_t first, int32_t last, bool on) {
    for (int32_t id = first; id <= last; ++id)
        ShowWidget(id, on);
}

// The page buttons, Close and Default are not touched here, so they stay usable on every page.
void OPTIONS::ShowPage(int32_t newPage) {
    page = newPage;
    const bool video = page == PAGE_VIDEO, audio = page == PAGE_AUDIO, controls = page == PAGE_CONTROLS;
    // The resolution can be picked only outside a running game. Render uses the same condition for
    // the list's box and labels, and the two must agree.
    ShowRange(ID_FIRST_RESOLUTION, ID_FIRST_RESOLUTION + kResolutionCount - 1, video && !GameLinkGameMode());
    for (int32_t id : {ID_VIEW_DISTANCE, ID_PARTICLES_FULL, ID_PARTICLES_OFF + 1, ID_PARTICLES_OFF, ID_DEPTH_16,
                       ID_DEPTH_32, ID_FOLIAGE_ON, ID_FOLIAGE_OFF})
        ShowWidget(id, video);
    ShowWidget(ID_SOUND_VOLUME, audio);
    ShowWidget(ID_MUSIC_VOLUME, audio);
    ShowWidget(ID_KEYBOARD, controls);
    ShowWidget(ID_GAMEPAD, controls);
    // Comes last because it reads the page set above.
    ShowDeviceRows();
}

// The rows depend on both the page and the chosen device, so this is called after a change of
// either. Mouse speed belongs with the keyboard rows and is hidden for the gamepad.
void OPTIONS::ShowDeviceRows() {
    const bool controls = page == PAGE_CONTROLS;
    ShowRange(ID_FIRST_KEY_ROW, ID_FIRST_KEY_ROW + kKeyRowCount - 1, controls && !gamepadMode);
    ShowRange(ID_SECOND_KEY_ROW, ID_SECOND_KEY_ROW + kKeyRowCount - 1, controls && !gamepadMode);
    ShowRange(ID_FIRST_PAD_ROW, ID_FIRST_PAD_ROW + kPadRowCount - 1, controls && gamepadMode);
    ShowWidget(ID_MOUSE_SPEED, controls && !gamepadMode);
}

// Carries out a button. Most choices only change a member, and Render lights the matching button
// on the next frame.
void OPTIONS::DoItem(int32_t id) {
    switch (id) {
    case ID_VIDEO:
        ShowPage(PAGE_VIDEO);
        buttons.HighlightButton(ID_FIRST_RESOLUTION + resolutionIndex, true);
        return;
    case ID_AUDIO: ShowPage(PAGE_AUDIO); return;
    case ID_CONTROLS: ShowPage(PAGE_CONTROLS); return;
    case ID_HELP: OpenManual(); return;
    case ID_FOLIAGE_ON: foliage = 1; return;
    case ID_FOLIAGE_OFF: foliage = 0; return;
    case ID_PARTICLES_OFF:
    case ID_PARTICLES_OFF + 1:
    case ID_PARTICLES_FULL: particles = id - ID_PARTICLES_OFF; return;
    case ID_DEPTH_16: colourDepth = kDepth16; return;
    case ID_DEPTH_32: colourDepth = kDepth32; return;
    case ID_KEYBOARD:
    case ID_GAMEPAD:
        if (page != PAGE_CONTROLS) return;
        // Switching the device ends a waiting capture: its row belongs to the other one.
        EndCapture();
        gamepadMode = id == ID_GAMEPAD ? 1 : 0;
        ShowDeviceRows();
        return;
    case ID_DEFAULT: RestoreDefaults(); return;
    // Only a request: the saving and the answer to the host happen in Execute.
    case ID_CLOSE: okRequest = 1; return;
    default: break;
    }
    if (id >= ID_FIRST_RESOLUTION && id < ID_FIRST_RESOLUTION + kResolutionCount) {
        resolutionIndex = id - ID_FIRST_RESOLUTION;
        resolutionChanged = 1;
        return;
    }
    // Any id not handled above ends up here, not only the key and gamepad rows.
    StartCapture(id);
}

// Resets the current page only. Where a system holds the value, as with volume, it is set there
// and the slider is moved too, so that the knob shows the new value.
void OPTIONS::RestoreDefaults() {
    switch (page) {
    case PAGE_VIDEO:
        if (scene) {
            scene->SetFarClip(kDefaultViewDistance);
            // Marking the change as pending makes the forced flush below write the level file at
            // once, without waiting for the slider to be released or for Close.
            clipPending = 1;
            FlushClip(true);
        }
        if (TSlider* slider = static_cast<TSlider*>(buttons.FindById(ID_VIEW_DISTANCE)))
            slider->SetValue(kDefaultViewDistance);
        // These four only change members and reach the ini file with Close.
        foliage = kDefaultFoliage;
        particles = kDefaultParticles;
        colourDepth = kDepth32;
        resolutionIndex = 0;
        return;
    case PAGE_AUDIO:
        if (g_SoundSystem) {
            g_SoundSystem->SetSoundVolume(kDefaultSoundVolume);
            g_SoundSystem->SetMusicVolume(kDefaultMusicVolume);
        }
        if (TSlider* slider = static_cast<TSlider*>(buttons.FindById(ID_SOUND_VOLUME)))
            slider->SetValue(kDefaultSoundVolume);
        if (TSlider* slider = static_cast<TSlider*>(buttons.FindById(ID_MUSIC_VOLUME)))
            slider->SetValue(kDefaultMusicVolume);
        return;
    case PAGE_CONTROLS:
        if (g_Keymapper) {
            g_Keymapper->SetDefaults(kDeviceKeyboard);
            g_Keymapper->SetDefaults(kDeviceGamepad);
            g_Keymapper->SetDefaults(kDeviceMouse);
        }
        return;
    default: return;
    }
}

void OPTIONS::OpenManual() {
    HINSTANCE result = ShellExecuteA(manager ? manager->window : nullptr, "open", kManual, nullptr,
                                     manager ? manager->rootFolder : nullptr, 0);
    // The page stays as it is either way; a failure is only noted.
    const intptr_t code = reinterpret_cast<intptr_t>(result);
    // ShellExecuteA returns a status number in the type of a handle, for example 2 for a file that
    // was not found, so it is compared as an integer and there is nothing to free.
    if (code <= kShellOk) Log("OPTIONS: Could not open %s (%d)", kManual, static_cast<int>(code));
}

// Writes a changed view distance to the level file once per drag. Execute and OnMouse call it with
// false, which waits while the knob is held; hiding and Default call it with true.
void OPTIONS::FlushClip(bool always) {
    if (!clipPending) return;
    if (!always) {
        const TSlider* slider = static_cast<const TSlider*>(buttons.FindById(ID_VIEW_DISTANCE));
        if (slider && (slider->flags & Button::FLAG_HELD)) return;
    }
    // Cleared before the scene is checked, so a change without a level file is dropped instead of
    // being tried again every frame.
    clipPending = 0;
    SCENE* level = scene;
    // The front end's scene has no level file to write into.
    if (level && level->levelDatPath[0]) level->SaveClip();
}

void OPTIONS::ViewDistanceChanged(uintptr_t panel, float value) {
    OPTIONS* self = reinterpret_cast<OPTIONS*>(panel);
    if (!self) return;
    if (SCENE* level = self->scene) {
        // The far clip follows at once; the level file is written when the drag ends.
        level->SetFarClip(value);
        // A drag can call this many times, so the file write is only marked here and left to
        // FlushClip.
        self->clipPending = 1;
    }
}

void OPTIONS::SoundVolumeChanged(uintptr_t, float value) {
    // The volume is heard while the knob moves, but it is stored only by SaveVolumes when Execute
    // handles Close.
    if (g_SoundSystem) g_SoundSystem->SetSoundVolume(value);
}

void OPTIONS::MusicVolumeChanged(uintptr_t, float value) {
    if (g_SoundSystem) g_SoundSystem->SetMusicVolume(value);
}

void OPTIONS::MouseSpeedChanged(uintptr_t panel, float value) {
    const OPTIONS* self = reinterpret_cast<const OPTIONS*>(panel);
    // Repeats the slider's lower limit, so the pointer cannot be frozen whatever value arrives.
    if (value < kMinMouseSpeed) value = kMinMouseSpeed;
    if (self && self->manager && self->manager->inputManager) self->manager->inputManager->SetMouseSpeed(value);
}

int OPTIONS::Execute(float dt) {
    // Comes before the active test, so it runs while the panel is hidden as well.
    UpdateSoundGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return PANEL_RESULT_NONE;
    if (page == PAGE_CONTROLS) RefreshRows();
    FlushClip(false);
    // Cancel is tested first: if Esc and Close arrive before the same Execute, nothing is saved.
    // Both requests are cleared, so neither is left for the next showing.
    if (cancelRequest) {
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_CANCEL;
    }
    if (okRequest) {
        // The only place where the key map, the ini settings and the volumes are stored. It runs
        // before the host gets its answer.
        if (g_Keymapper) g_Keymapper->SaveAll();
        WriteSettings();
        if (g_SoundSystem) g_SoundSystem->SaveVolumes();
        cancelRequest = okRequest = 0;
        return PANEL_RESULT_OK;
    }
    return PANEL_RESULT_NONE;
}

int OPTIONS::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    // A waiting capture gets every key before the panel does, Esc included, so a key pressed for a
    // binding cannot also close the panel or move the highlight.
    if (capturing) return CaptureKey(code, state);
    if (code == MENU_KEY_ESC) {
        // The Esc that closes the panel is used up here, so that the host does not act
        // on it as well.
        if (state == MENU_STATE_DOWN) cancelRequest = 1;
        return 1;
    }
    if (code != MENU_KEY_UP && code != MENU_KEY_DOWN) return 0;
    // The highlight moves on release, yet the press is used up too, so the host does not react to
    // half of the keystroke.
    if (state == MENU_STATE_UP) {
        if (code == MENU_KEY_UP) {
            // Up from 0 goes to 5, and Down from 5 reaches 6 and goes back to 0, so the arrows
            // cycle through items 0 to 5.
            if (--selectedIndex < 0) selectedIndex = kWrapLow;
        } else if (++selectedIndex == kWrapHigh) {
            selectedIndex = 0;
        }
        buttons.SetHighlight(selectedIndex, true);
    }
    return 1;
}

int OPTIONS::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    // If the capture does not take the event, it goes on as an ordinary click.
    if (capturing && CaptureMouse(code)) return 1;
    DoItem(MouseToButton(code, state, 0));
    // Tries to write the view distance right after the mouse event. It does nothing while the knob
    // is held or when no change is waiting.
    FlushClip(false);
    return 0;
}

int OPTIONS::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    // The camera update is ended only at the bottom, so no return may be added between the two.
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    RenderBox(box);
    RenderBox(frame);
    const bool inGame = GameLinkGameMode() != nullptr;
    if (page == PAGE_VIDEO) {
        if (!inGame) {
            RenderBox(resolutionBox);
            buttons.HighlightButton(ID_FIRST_RESOLUTION + resolutionIndex, true);
        }
        // Highlights are set from the members each frame and must come before buttons.Render to
        // show in the same frame.
        buttons.HighlightButton(ID_PARTICLES_OFF + particles, true);
        buttons.HighlightButton(foliage ? ID_FOLIAGE_ON : ID_FOLIAGE_OFF, true);
        buttons.HighlightButton(colourDepth == kDepth16 ? ID_DEPTH_16 : ID_DEPTH_32, true);
    }
    buttons.Render();
    const auto text = [this](float dx, float dy, const char* line, uint32_t align) {
        DrawText(PixelX(dx), PixelY(dy), line, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, align, MENU_NO_OUTLINE, 0.0f);
    };
    if (page == PAGE_VIDEO) {
        text(168, 116, "View Distance", MENU_ALIGN_CENTRE);
        if (!inGame) {
            text(364, 116, "Resolution", MENU_ALIGN_CENTRE);
            // The labels are drawn after the buttons because they lie on top of the image buttons
            // of the list.
            for (int32_t k = 0; k < kResolutionCount; ++k)
                text(364, static_cast<float>(144 + 26 * k), ResolutionLabel(k), MENU_ALIGN_CENTRE);
        }
        text(60, 160, "Particles", MENU_ALIGN_LEFT);
        text(60, 300, "Color Depth", MENU_ALIGN_LEFT);
        text(60, 360, "Foliage", MENU_ALIGN_LEFT);
        // Stays on the Video page until the panel is shown again, since only OnActivate clears the
        // flag. The text is placed on the screen, not the panel: at 600 lines it sits at 560.
        if (resolutionChanged) {
            const int32_t width = manager ? manager->screenWidth : 800;
            const int32_t height = manager ? manager->screenHeight : 600;
            DrawText(width / 2, height - 40, "Resolution Changes will take effect next time you start Marrowfield",
                     MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE, MENU_NO_OUTLINE, 0.0f);
        }
    } else if (page == PAGE_AUDIO) {
        text(250, 120, "Sound Volume", MENU_ALIGN_CENTRE);
        text(250, 220, "Music Volume", MENU_ALIGN_CENTRE);
    } else if (page == PAGE_CONTROLS) {
        DrawRowLabels();
    }
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

// OPTIONS: the settings panel of the start menu and of a running game. Its Video page
// sets the view distance, the resolution of the next start, the particle amount, the
// colour depth and the flora; the Audio page the sound and music volumes; the Controls
// page rebinds the player's keys, mouse button and gamepad inputs by capturing the next
// input, and sets the mouse speed. "Close" writes the settings, the bindings and the
// volumes and answers 4; Esc answers 5 and writes nothing further.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

struct Image2D;
class TSlider;

class OPTIONS : public PANEL {
public:
    // Widget ids.
    static constexpr int32_t ID_VIDEO = 0;
    static constexpr int32_t ID_AUDIO = 1;
    static constexpr int32_t ID_CONTROLS = 2;
    static constexpr int32_t ID_HELP = 3;
    static constexpr int32_t ID_FOLIAGE_ON = 4;
    static constexpr int32_t ID_FOLIAGE_OFF = 5;
    static constexpr int32_t ID_PARTICLES_OFF = 6;  // 6, 7, 8: particles 0, 1, 2
    static constexpr int32_t ID_PARTICLES_FULL = 8;
    static constexpr int32_t ID_VIEW_DISTANCE = 9;
    static constexpr int32_t ID_DEPTH_16 = 10;
    static constexpr int32_t ID_DEPTH_32 = 11;
    static constexpr int32_t ID_FIRST_RESOLUTION = 12;  // 12..19
    static constexpr int32_t ID_SOUND_VOLUME = 20;
    static constexpr int32_t ID_MUSIC_VOLUME = 21;
    static constexpr int32_t ID_KEYBOARD = 22;
    static constexpr int32_t ID_GAMEPAD = 23;
    static constexpr int32_t ID_DEFAULT = 24;
    static constexpr int32_t ID_CLOSE = 25;
    static constexpr int32_t ID_MOUSE_SPEED = 26;
    static constexpr int32_t ID_FIRST_KEY_ROW = 27;   // 27..35, first column
    static constexpr int32_t ID_SECOND_KEY_ROW = 37;  // 37..45, second column
    static constexpr int32_t ID_FIRST_PAD_ROW = 47;   // 47..57
    static constexpr int32_t kResolutionCount = 8;
    static constexpr int32_t kKeyRowCount = 9;
    static constexpr int32_t kPadRowCount = 11;
    // selectedRow of a second-column capture: 10 + row.
    static constexpr int32_t kSecondColumn = 10;
    // The video mode number of resolution line 0.
    static constexpr int32_t kFirstMode = 5;

    enum Page : int32_t { PAGE_VIDEO = 0, PAGE_AUDIO = 1, PAGE_CONTROLS = 2 };

    POPUP* box;
    POPUP* frame;
    POPUP* resolutionBox;
    int32_t page;
    int32_t resolutionIndex;  // 0..7
    int32_t foliage;          // 1 on, 0 off
    int32_t particles;        // 0 off, 1 low, 2 full
    int32_t colourDepth;      // 16 or 32
    Image2D* sliderTrack;     // "Pause\Rule", owned
    Image2D* sliderKnob;      // "Pause\Bar", owned
    int32_t resolutionChanged;
    // Controls page.
    int32_t gamepadMode;  // 0 keyboard rows, 1 gamepad rows
    int32_t keyCodes[kKeyRowCount][2];
    int32_t gamepadCodes[kPadRowCount];
    int32_t capturing;    // 1 while a row waits for an input
    int32_t selectedRow;  // keyboard 0..8 and 10..18, gamepad 0..10; -1 none
    int32_t shown;        // the last on flag given to OnActivate
    // The view distance changed by a drag that has not ended: the level file is written
    // once when it ends.
    int32_t clipPending;

    OPTIONS(MANAGER* manager, int childId, int flags);
    ~OPTIONS() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides; otherwise shows at (x, y) (-1: centred) on the Video page. 0 when a
    // slider image cannot be loaded.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    void DoItem(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int OnJoystick(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // The slider callbacks; the user value is the panel.
    static void ViewDistanceChanged(uintptr_t panel, float value);
    static void SoundVolumeChanged(uintptr_t panel, float value);
    static void MusicVolumeChanged(uintptr_t panel, float value);
    static void MouseSpeedChanged(uintptr_t panel, float value);

    // The label of resolution line k.
    static const char* ResolutionLabel(int32_t k);

private:
    void BuildWidgets();
    TSlider* AddSlider(int32_t id, float dx, float dy, float value, float minimum, float maximum,
                       void (*callback)(uintptr_t, float));
    // Enables and draws the widget, or disables and hides it.
    void ShowWidget(int32_t id, bool on);
    void ShowRange(int32_t first, int32_t last, bool on);
    // Shows the widgets of a page and hides the others.
    void ShowPage(int32_t newPage);
    // The rows of the current device on the Controls page (the mouse slider with the keys).
    void ShowDeviceRows();
    void ReadSettings();
    void WriteSettings();
    void RestoreDefaults();
    void OpenManual();
    // Writes the level's far clip when a drag changed it and has ended (or always).
    void FlushClip(bool always);
    // Controls page.
    void RefreshRows();
    void StartCapture(int32_t id);
    void EndCapture();
    int CaptureKey(uint8_t code, uint8_t state);
    int CaptureMouse(uint8_t code);
    void DrawRowLabels();
};

/*
 * Lets the player tune the current car through a table in which each row pairs a slider's label
 * and range with a function that reads the car and one that writes it. Showing the panel builds
 * sliders from the values read, and moving a slider calls its callback, which finds the car again
 * and writes at once. The two buttons only set request flags, which Execute later returns as the
 * panel's result.
 */
#include "game/menus/garage.h"

#include <cstdio>
#include <new>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/ui/popup.h"
#include "app/ui/t_slider.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "game/level/object.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"

BW_DEFINE_TYPE(GARAGE, "GARAGE", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kGarageFill = {200, 128, 0, 200};
constexpr RwRGBA kGarageOutline = {128, 128, 128, 128};
// Roll control of the physics model from "Stability" v: (1 - v) x 20.
constexpr float kRollPerInstability = 20.0f;
// Drag values are shown ten times larger.
constexpr float kDragShown = 10.0f;

float RollStability(const CAR* car) {
    return car->physicsCar ? 1.0f - car->physicsCar->rollControl / kRollPerInstability : 1.0f;
}
void SetRollStability(CAR* car, float v) {
    if (car->physicsCar) car->physicsCar->rollControl = (1.0f - v) * kRollPerInstability;
}

}  // namespace

// A row's index is also its widget id and the K of its callback, so rows and kSliderCallbacks must
// keep the same order. The last two rows scale both ways: a stored drag of 0.05 is shown as 0.5,
// and 0.5 is divided by 10 before it is written.
const GARAGE::Slider GARAGE::kSliders[kSliderCount] = {
    {"Acceleration", 0.0f, 1.0f, [](const CAR* c) { return c->acceleration; },
     [](CAR* c, float v) { c->SetAcceleration(v, nullptr); }},
    {"Brakes", 0.0f, 5.0f, [](const CAR* c) { return c->brakeStrength; },
     [](CAR* c, float v) { c->SetBrakeStrength(v, 0); }},
    {"Steering", 1.0f, 60.0f, [](const CAR* c) { return c->steerSpeed; },
     [](CAR* c, float v) { c->SetSteerSpeed(v, nullptr); }},
    {"Susp Stiff", 1000.0f, 20000.0f, [](const CAR* c) { return c->suspStiff; },
     [](CAR* c, float v) { c->SetSuspStiff(v, nullptr); }},
    {"Susp Damp", 10.0f, 10000.0f, [](const CAR* c) { return c->suspDamp; },
     [](CAR* c, float v) { c->SetSuspDamp(v, nullptr); }},
    {"Stability", 0.05f, 1.0f, RollStability, SetRollStability},
    {"Aerodynamics", 0.0f, 1.0f, [](const CAR* c) { return c->aeroDrag * kDragShown; },
     [](CAR* c, float v) { c->SetAeroDrag(v / kDragShown, nullptr); }},
    {"Down Force", 0.0f, 1.0f, [](const CAR* c) { return c->dragForce * kDragShown; },
     [](CAR* c, float v) { c->SetDragForce(v / kDragShown, nullptr); }},
};

// The row number is a template argument because the callback receives only the panel's word and
// the value, so each row needs a function of its own.
template <int32_t K>
void GARAGE::SliderChanged(uintptr_t, float value) {
    // The car is looked up at each move: a car that went away is not written.
    if (CAR* car = TunableCar()) kSliders[K].write(car, value);
}

const TSliderCallback GARAGE::kSliderCallbacks[kSliderCount] = {SliderChanged<0>, SliderChanged<1>, SliderChanged<2>,
                                                                SliderChanged<3>, SliderChanged<4>, SliderChanged<5>,
                                                                SliderChanged<6>, SliderChanged<7>};

GARAGE::GARAGE(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "GARAGE"),
      box(nullptr),
      frame(nullptr),
      sliderTrack(nullptr),
      sliderKnob(nullptr),
      shown(0) {}

GARAGE::~GARAGE() {
    DeleteBox(box);
    DeleteBox(frame);
    DestroyImage2D(sliderTrack);
    DestroyImage2D(sliderKnob);
    sliderTrack = sliderKnob = nullptr;
    buttons.Clear();
    children.Clear();
}

// Every test guards the next step: the index is checked before the array is read, and the kind
// before the cast to CAR, which static_cast would not verify. Callers can therefore use physicsCar
// of a non-null result without testing it.
CAR* GARAGE::TunableCar() {
    if (!g_GameMode) return nullptr;
    const int32_t index = g_GameMode->vehicleIndex;
    if (index < 0 || index >= GAME_VEHICLE_SLOTS) return nullptr;
    VEHICLE* v = g_GameMode->vehicles[index];
    if (!v || (v->kind != OBJECT_KIND_CAR && v->kind != OBJECT_KIND_TRUCK)) return nullptr;
    CAR* car = static_cast<CAR*>(v);
    return car->physicsCar ? car : nullptr;
}

int GARAGE::OnActivate(int on, SCENE* showScene, int32_t, int32_t) {
    shown = on;
    okRequest = cancelRequest = 0;
    if (!on) return Hide();
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    // 200 and 275 are half of the 400 x 550 frame, so the scaled panel is centred on the screen.
    // Without a manager the size is taken as 800 x 600.
    ShowCommon(showScene, -1, -1, width / 2 - ScaleX(200), height / 2 - ScaleY(275));
    // Both boxes are made at the first showing and kept for later ones; the destructor deletes
    // them.
    if (!box) box = MakeBox(25, 20, 350, 510, kGarageFill, kGarageOutline);
    if (!frame) frame = MakeImageBox(0, 0, 400, 550, "Frame");
    if (!LoadSliderPictures(&sliderTrack, &sliderKnob)) return 0;
    if (buttons.count == 0) BuildWidgets();
    // The highlight starts on the first slider when there is a car to tune, otherwise on "Done",
    // as id 0 then has no widget.
    selectedIndex = TunableCar() ? 0 : ID_DONE;
    buttons.SetHighlight(selectedIndex, true);
    return 1;
}

void GARAGE::BuildWidgets() {
    if (CAR* car = TunableCar()) {
        // Rows are 50 units apart: slider 0 lies at y 100 and slider 7 at 450, just above the
        // buttons at 475.
        for (int32_t k = 0; k < kSliderCount; ++k) {
            const Slider& s = kSliders[k];
            TSlider* slider = new (std::nothrow)
                TSlider(k, reinterpret_cast<uintptr_t>(this), 1, kSliderCallbacks[k], PixelX(75),
                        PixelY(100.0f + 50.0f * k), s.read(car), s.minimum, s.maximum, s.label, sliderTrack, sliderKnob,
                        manager ? manager->clickOnSound : nullptr, manager ? manager->clickOffSound : nullptr,
                        manager ? manager->overSound : nullptr, 0.0f);
            if (slider) buttons.Add(slider);
        }
    }
    AddTextButton(ID_CANCEL, 50, 475, 80, 30, "Cancel", MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY,
                  MENU_COLOUR_YELLOW, 0);
    AddTextButton(ID_DONE, 275, 475, 80, 30, "Done", MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY,
                  MENU_COLOUR_YELLOW, 0);
}

// Ids other than the two buttons are ignored, which lets OnMouse pass on the result of
// MouseToButton without testing it.
void GARAGE::DoItem(int32_t id) {
    if (id == ID_DONE) okRequest = 1;
    if (id == ID_CANCEL) cancelRequest = 1;
}

int32_t GARAGE::NextItem(int32_t step) const {
    // Without sliders only the two buttons take the highlight.
    const bool sliders = buttons.count > 2;
    // Wraps at both ends. With sliders, up from 0 gives -1 and so 9, and down from 9 gives 10 and
    // so 0. Without them, up from 8 gives 7, which is below first, and so 9, while down from 9
    // leads back to 8.
    const int32_t first = sliders ? 0 : ID_DONE;
    int32_t next = selectedIndex + step;
    if (next < first) next = ID_CANCEL;
    if (next >= kItemCount) next = first;
    return next;
}

int GARAGE::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    switch (code) {
    case MENU_KEY_ESC:
    case MENU_KEY_ENTER: {
        const int32_t item = code == MENU_KEY_ESC ? ID_CANCEL : ID_DONE;
        // The item acts only when Press returns non-zero; otherwise the key is reported as not
        // handled.
        if (!buttons.Press(item, state)) return 0;
        DoItem(item);
        return 1;
    }
    case MENU_KEY_UP:
    case MENU_KEY_DOWN:
        // The highlight moves on the up state alone, but both states are consumed.
        if (state == MENU_STATE_UP) {
            selectedIndex = NextItem(code == MENU_KEY_UP ? -1 : 1);
            buttons.SetHighlight(selectedIndex, true);
        }
        return 1;
    case MENU_KEY_LEFT:
    case MENU_KEY_RIGHT:
        // Only a slider moves; the buttons ignore the arrows.
        if (selectedIndex < kSliderCount)
            if (Button* b = buttons.FindById(selectedIndex)) b->OnKeyInput(code, state);
        return 1;
    default: return 0;
    }
}

int GARAGE::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    DoItem(MouseToButton(code, state, 1));
    return 0;
}

int GARAGE::Execute(float dt) {
    UpdateSoundGuard(dt);
    if (!(flags & FLAG_ACTIVE)) return PANEL_RESULT_NONE;
    // "Done" is tested before "Cancel". Each request clears only itself, so a cancel waiting
    // beside it stays for the next Execute.
    if (okRequest) {
        okRequest = 0;
        return PANEL_RESULT_OK;
    }
    if (cancelRequest) {
        cancelRequest = 0;
        return PANEL_RESULT_CANCEL;
    }
    return PANEL_RESULT_NONE;
}

int GARAGE::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    // The order sets what covers what: the filled box lies at the back, the frame is drawn over
    // the title and widgets, and the cursor comes last.
    RenderBox(box);
    DrawText(PixelX(200), PixelY(50), "Tune Your Ride", MENU_FONT_TITLE, MENU_COLOUR_RED, MENU_ALIGN_TITLE, 0, 0.0f);
    buttons.Render();
    RenderBox(frame);
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}

// GARAGE: the in-game panel "Tune Your Ride". Eight sliders change the handling of the
// game mode's current car at once; "Done" answers 4 and "Cancel" 5, and neither restores
// nor saves anything (the car's tuning file is written when the level ends). Without a
// current car that has a physics model there is nothing to tune: the panel then shows
// only "Cancel" and "Done".
#pragma once

#include <cstdint>

#include "app/ui/t_slider.h"
#include "game/menus/panel.h"

class CAR;
struct Image2D;

class GARAGE : public PANEL {
public:
    static constexpr int32_t kSliderCount = 8;
    static constexpr int32_t ID_DONE = 8;
    static constexpr int32_t ID_CANCEL = 9;
    static constexpr int32_t kItemCount = 10;

    // One slider: its label, range, the value it shows for a car and what a new value does.
    struct Slider {
        const char* label;
        float minimum;
        float maximum;
        float (*read)(const CAR* car);
        void (*write)(CAR* car, float value);
    };
    // The sliders 0..7 and their callbacks (the panel's word is not used), shared with the
    // vehicle tuning page.
    static const Slider kSliders[kSliderCount];
    static const TSliderCallback kSliderCallbacks[kSliderCount];

    POPUP* box;
    POPUP* frame;
    Image2D* sliderTrack;  // "Rule" of the pause-menu pictures, owned
    Image2D* sliderKnob;   // "Bar", owned
    int32_t shown;         // the last on flag given to OnActivate

    GARAGE(MANAGER* manager, int childId, int flags);
    ~GARAGE() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides; otherwise shows centred (x and y are not used). 0 when a slider image
    // cannot be loaded.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    void DoItem(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // The game mode's current vehicle when it is a car with a physics model, else null.
    static CAR* TunableCar();

private:
    // Slider k's callback: writes the value to the current car.
    template <int32_t K>
    static void SliderChanged(uintptr_t panel, float value);
    void BuildWidgets();
    // The item after (step 1) or before (step -1) the highlighted one, among those shown.
    int32_t NextItem(int32_t step) const;
};

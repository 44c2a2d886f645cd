/*
 * Fills a developer page with one slider for each entry of the garage's slider table, starting at
 * the value read from the car and tied to the callback of the same index.
 */
#include "game/menus/vehicle_menu.h"

#include "game/menus/garage.h"

BW_DEFINE_TYPE(VEHICLEMENU, "VEHICLEMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kSliderX = 5;
constexpr int32_t kSliderY = 25;
constexpr int32_t kSliderStep = 50;

}  // namespace

VEHICLEMENU::VEHICLEMENU(MANAGER* owner, int childId, int modeFlags)
    : DEVPAGE(owner, childId, modeFlags, "VEHICLEMENU") {}

void VEHICLEMENU::BuildWidgets() {
    CAR* car = GARAGE::TunableCar();
    if (!car) return;
    for (int32_t k = 0; k < GARAGE::kSliderCount; ++k) {
        const GARAGE::Slider& s = GARAGE::kSliders[k];
        // Slider 3 stands at y 25 + 50 * 3 = 175.
        AddSlider(k, kSliderX, kSliderY + kSliderStep * k, s.read(car), s.minimum, s.maximum, s.label,
                  GARAGE::kSliderCallbacks[k]);
    }
}

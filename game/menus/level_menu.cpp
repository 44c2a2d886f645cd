/*
 * Builds four sliders from the scene's clip colour and cloud speed, and writes each change
 * straight back to the scene. The callbacks receive the page's address and ask it for its scene at
 * every call, so they follow a change of scene and do nothing when there is none.
 */
#include "game/menus/level_menu.h"

#include <cstdint>

#include "game/level/scene.h"

BW_DEFINE_TYPE(LEVELMENU, "LEVELMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kSliderX = 5;
constexpr float kFullChannel = 255.0f;

// The page's scene of the moment, or null.
SCENE* PageScene(uintptr_t page) { return reinterpret_cast<DEVPAGE*>(page)->scene; }

// A channel from a slider value: v x 255 truncated, kept within a byte.
uint8_t Channel(float v) {
    const float scaled = v * kFullChannel;
    // The negated test also catches NaN. Limiting before the cast matters, as converting a float
    // outside the byte's range is undefined; 0.5 gives 127.5 and is stored as 127.
    if (!(scaled > 0.0f)) return 0;
    return scaled >= kFullChannel ? static_cast<uint8_t>(kFullChannel) : static_cast<uint8_t>(scaled);
}

template <RwUInt8 RwRGBA::*Field>
void ChannelChanged(uintptr_t page, float value) {
    if (SCENE* s = PageScene(page)) s->clipColour.*Field = Channel(value);
}
void CloudSpeedChanged(uintptr_t page, float value) {
    if (SCENE* s = PageScene(page)) s->cloudSpeed = value;
}

}  // namespace

LEVELMENU::LEVELMENU(MANAGER* owner, int childId, int modeFlags) : DEVPAGE(owner, childId, modeFlags, "LEVELMENU") {}

void LEVELMENU::BuildWidgets() {
    // Without a scene the page stays empty, and FirstItem then answers -1, so nothing is
    // highlighted.
    if (!scene) return;
    const RwRGBA& clip = scene->clipColour;
    AddSlider(SLIDER_RED, kSliderX, 25, clip.red / kFullChannel, 0.0f, 1.0f, "Sky Red", ChannelChanged<&RwRGBA::red>);
    AddSlider(SLIDER_GREEN, kSliderX, 75, clip.green / kFullChannel, 0.0f, 1.0f, "Sky Green",
              ChannelChanged<&RwRGBA::green>);
    AddSlider(SLIDER_BLUE, kSliderX, 125, clip.blue / kFullChannel, 0.0f, 1.0f, "Sky Blue",
              ChannelChanged<&RwRGBA::blue>);
    AddSlider(SLIDER_CLOUD_SPEED, kSliderX, 175, scene->cloudSpeed, 0.0f, 10.0f, "Cloud Speed", CloudSpeedChanged);
}

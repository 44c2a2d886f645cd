// PARTICLEMENU: the developer page of one particle definition, the one the particle editor
// has selected (kept within the definitions present): its index and name, and thirteen
// sliders on its colours, sizes, lives, atlas cell and animation that act at once. A
// preview frame 4.0 ahead of the game camera carries an emitter of definition 0 that is
// enabled while the page is shown. Hiding writes the particle tuning file, but only when
// a slider moved: a round trip through the file would otherwise round every value.
#pragma once

#include <cstdint>

#include "game/menus/dev_page.h"

struct ParticleEmitter;
struct RwFrame;

class PARTICLEMENU : public DEVPAGE {
public:
    static constexpr int32_t ID_NAME = 0;
    static constexpr int32_t kSliderCount = 13;  // ids 1..13
    // How far ahead of the camera the preview frame sits.
    static constexpr float kPreviewDistance = 4.0f;

    RwFrame* previewFrame;            // a child of the game camera's frame, owned
    ParticleEmitter* previewEmitter;  // bound to the preview frame, in no emitter list, owned
    int32_t previewFlag;              // the emitter's enable word: set while shown
    int32_t edited;                   // a slider moved since the file was last written

    PARTICLEMENU(MANAGER* manager, int childId, int flags);
    // Detaches the preview frame from the camera and destroys it with the emitter: the page
    // goes before the scene and its camera.
    ~PARTICLEMENU() override;

    BW_DECLARE_TYPE();

    // The selected definition's index kept within the definitions present (0 when none).
    static int32_t SelectedIndex();

protected:
    void OnHide() override;
    void OnShow() override;
    void BuildWidgets() override;
    int32_t FirstItem() const override { return buttons.count > 1 ? 1 : -1; }
};

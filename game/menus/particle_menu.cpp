/*
 * Builds a page of sliders for editing the selected particle definition, with a live preview, and
 * writes the definitions out when the page is hidden after an edit. The slider table drives the
 * page: BuildWidgets uses it to read the starting values, and the callbacks use it to pass changes
 * to the editor's setters. The preview is an emitter on a frame hung under the camera. Both are
 * made on the first showing and kept until the destructor, while previewFlag is switched with each
 * show and hide.
 */
#include "game/menus/particle_menu.h"

#include <cstdio>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(PARTICLEMENU, "PARTICLEMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kWidgetX = 5;
constexpr int32_t kNameY = 10;
constexpr int32_t kNameWidth = 100;
constexpr int32_t kNameHeight = 20;
// The definition the preview emitter feeds.
constexpr int32_t kPreviewDefinition = 0;

// One slider: its label, place, range, the value it shows and the editor setter it calls.
struct ParticleSlider {
    const char* label;
    int32_t dy;
    float minimum;
    float maximum;
    float (*read)(const ParticleDef& d);
    void (*write)(float value);
};

// Whole-number settings take the slider value truncated.
template <void (*Set)(int)>
void SetWhole(float v) {
    // Truncation makes the top value reachable only at the far end of the slider: on a 0 to 2
    // range, 1.9 still sets 1 and only 2.0 sets 2.
    Set(static_cast<int>(v));
}

// Entry k belongs to widget id k + 1 and to callback k, from Intensity with id 1 to AnimSpeed with
// id 13. A new entry needs a larger kSliderCount and one more line in kParticleCallbacks, or its
// callback would be null.
const ParticleSlider kParticleSliders[PARTICLEMENU::kSliderCount] = {
    {"Intensity", 75, 0.01f, 10.0f, [](const ParticleDef& d) { return d.intensity; }, ParticleDefSetIntensity},
    {"Red", 125, 0.0f, 255.0f, [](const ParticleDef& d) { return float(d.startColour.red); }, ParticleDefSetRed},
    {"Green", 155, 0.0f, 255.0f, [](const ParticleDef& d) { return float(d.startColour.green); }, ParticleDefSetGreen},
    {"Blue", 185, 0.0f, 255.0f, [](const ParticleDef& d) { return float(d.startColour.blue); }, ParticleDefSetBlue},
    {"Alpha", 215, 0.0f, 255.0f, [](const ParticleDef& d) { return float(d.startColour.alpha); }, ParticleDefSetAlpha},
    {"Min Size", 245, 0.001f, 3.0f, [](const ParticleDef& d) { return d.minSize; }, ParticleDefSetMinSize},
    {"Max Size", 275, 0.001f, 3.0f, [](const ParticleDef& d) { return d.maxSize; }, ParticleDefSetMaxSize},
    {"Min Life", 305, 0.01f, 10.0f, [](const ParticleDef& d) { return d.lifeMin; }, ParticleDefSetLifeMin},
    {"Max Life", 335, 0.01f, 10.0f, [](const ParticleDef& d) { return d.lifeMax; }, ParticleDefSetLifeMax},
    {"Texture#", 365, 0.0f, 15.0f, [](const ParticleDef& d) { return float(d.uvIndex); },
     SetWhole<ParticleDefSetUVIndex>},
    {"IsAnimated", 400, 0.0f, 2.0f, [](const ParticleDef& d) { return float(d.isAnimated); },
     SetWhole<ParticleDefSetIsAnimated>},
    {"LastTexture#", 430, 0.0f, 15.0f, [](const ParticleDef& d) { return float(d.lastAnimatedTexture); },
     SetWhole<ParticleDefSetLastAnimatedTexture>},
    {"AnimSpeed", 460, 0.1f, 5.0f, [](const ParticleDef& d) { return d.animSpeed; }, ParticleDefSetAnimSpeed},
};

// Slider k (id k + 1): the setter acts on the selected definition; the page notes the edit.
template <int32_t K>
void ParticleSliderChanged(uintptr_t page, float value) {
    kParticleSliders[K].write(value);
    // The user value is turned back into a DEVPAGE pointer first; the static_cast then makes any
    // address adjustment the derived class needs.
    static_cast<PARTICLEMENU*>(reinterpret_cast<DEVPAGE*>(page))->edited = 1;
}

// A callback receives only the page and the value, not which slider moved, so each slider gets its
// own instantiation with the index built in.
constexpr TSliderCallback kParticleCallbacks[PARTICLEMENU::kSliderCount] = {
    ParticleSliderChanged<0>, ParticleSliderChanged<1>, ParticleSliderChanged<2>,  ParticleSliderChanged<3>,
    ParticleSliderChanged<4>, ParticleSliderChanged<5>, ParticleSliderChanged<6>,  ParticleSliderChanged<7>,
    ParticleSliderChanged<8>, ParticleSliderChanged<9>, ParticleSliderChanged<10>, ParticleSliderChanged<11>,
    ParticleSliderChanged<12>};

}  // namespace

PARTICLEMENU::PARTICLEMENU(MANAGER* owner, int childId, int modeFlags)
    : DEVPAGE(owner, childId, modeFlags, "PARTICLEMENU"),
      previewFrame(nullptr),
      previewEmitter(nullptr),
      previewFlag(0),
      edited(0) {}

PARTICLEMENU::~PARTICLEMENU() {
    previewFlag = 0;
    // The emitter points at both previewFrame and previewFlag, so it goes before the frame is
    // destroyed and the page's members end.
    if (previewEmitter) RwFree(previewEmitter);
    previewEmitter = nullptr;
    if (previewFrame) {
        // Detached first, so that the camera's frame does not keep a destroyed child.
        if (RwFrameGetParent(previewFrame)) RwFrameRemoveChild(previewFrame);
        RwFrameDestroy(previewFrame);
    }
    previewFrame = nullptr;
}

int32_t PARTICLEMENU::SelectedIndex() {
    if (gParticleDefs.count <= 0 || gSelectedParticleDef < 0) return 0;
    // A selection past the end falls back to the last definition: with 5 definitions, 7 becomes 4.
    // An empty list gives 0, so callers still have to check the definition they look up.
    return gSelectedParticleDef >= gParticleDefs.count ? gParticleDefs.count - 1 : gSelectedParticleDef;
}

void PARTICLEMENU::OnHide() {
    previewFlag = 0;
    if (!edited) return;
    // Cleared so that hiding again without a new edit does not write the definitions a second
    // time.
    edited = 0;
    WriteParticleDefs();
}

void PARTICLEMENU::OnShow() {
    if (!previewFrame) {
        previewFrame = RwFrameCreate();
        if (previewFrame) {
            RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
            // As a child of the camera's frame, the preview follows the view. Without a camera it
            // stays unparented, in world space.
            if (cameraFrame) RwFrameAddChild(cameraFrame, previewFrame);
            RwMatrix* m = RwFrameGetMatrix(previewFrame);
            // A new frame has an identity matrix, so its at axis is (0, 0, 1) and the offset
            // becomes (0, 0, kPreviewDistance), straight ahead of the camera.
            m->pos = {m->at.x * kPreviewDistance, m->at.y * kPreviewDistance, m->at.z * kPreviewDistance};
            // The position was written directly into the matrix, so RenderWare has to be told that
            // its cached matrix flags no longer hold.
            RwMatrixUpdate(m);
            RwFrameMarkDirty(previewFrame);
        }
    }
    // Checked apart from the frame, so if making the emitter fails, the next showing tries again
    // with the existing frame.
    if (!previewEmitter && previewFrame) {
        previewEmitter = NewParticleEmitter();
        if (previewEmitter) {
            previewEmitter->type = kPreviewDefinition;
            previewEmitter->kindTag = EMITTER_TAG_BY_ATTACHED;
            previewEmitter->frame = previewFrame;
            // The emitter keeps the address of a page member, so OnShow and OnHide switch it by
            // writing previewFlag alone.
            previewEmitter->ownerFlag = &previewFlag;
        }
    }
    previewFlag = 1;
}

void PARTICLEMENU::BuildWidgets() {
    const ParticleDef* d = ParticleDefAt(SelectedIndex());
    // With no definition to show, no title or sliders are added.
    if (!d) return;
    char title[64];
    std::snprintf(title, sizeof(title), "#%i  %s", SelectedIndex(), d->name);
    AddPageButton(ID_NAME, kWidgetX, kNameY, kNameWidth, kNameHeight, title, MENU_COLOUR_RED, MENU_COLOUR_RED);
    for (int32_t k = 0; k < kSliderCount; ++k) {
        const ParticleSlider& s = kParticleSliders[k];
        // The definition is read only here, so the sliders show another definition's values only
        // after the widgets are built again.
        AddSlider(k + 1, kWidgetX, s.dy, s.read(*d), s.minimum, s.maximum, s.label, kParticleCallbacks[k]);
    }
}

#include "app/manager.h"

#include "app/input/input_manager.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/log.h"
#include "engine/d3d9/d3d9_2d.h"

MANAGER* g_Manager = nullptr;

BW_DEFINE_TYPE(MANAGER, "MANAGER", nullptr, Type::StaticType());

MANAGER::MANAGER()
    : musicOn(1),
      modeStack(nullptr),
      inputManager(nullptr),
      screenWidth(800),
      screenHeight(600),
      screenScaleX(1.0f),
      screenScaleY(1.0f),
      textManager(nullptr),
      brushes() {
    systemFolder[0] = '\0';
    texturesFolder[0] = '\0';
    soundsFolder[0] = '\0';
    saveFolder[0] = '\0';
}

void MANAGER::SetScreenSize(int width, int height) {
    screenWidth = width;
    screenHeight = height;
    screenScaleX = static_cast<float>(width) / 800.0f;
    screenScaleY = static_cast<float>(height) / 600.0f;
}

namespace {

constexpr RwRGBA kBrushColours[MANAGER::BRUSH_COUNT] = {
    {255, 255, 255, 255}, {0, 0, 0, 255},       {255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},
    {255, 255, 0, 255},   {200, 200, 0, 255},   {128, 128, 128, 255}, {64, 64, 64, 255},    {255, 255, 255, 200},
    {0, 0, 0, 128},       {128, 128, 128, 128}, {140, 98, 67, 255},   {128, 128, 128, 128},
};

}  // namespace

void MANAGER::CreateBrushes() {
    for (int i = 0; i < BRUSH_COUNT; ++i) {
        brushes[i] = Rw2dBrushCreate();
        if (brushes[i]) {
            const RwRGBA* c = &kBrushColours[i];
            Rw2dBrushSetRGBA(brushes[i], c, c, c, c);
        }
    }
    SetUserBrush(&kBrushColours[USER_BRUSH]);
}

void MANAGER::DestroyBrushes() {
    for (Rw2dBrush*& brush : brushes) {
        if (brush) {
            Rw2dBrushDestroy(brush);
        }
        brush = nullptr;
    }
}

void MANAGER::SetUserBrush(const RwRGBA* colour) {
    if (brushes[USER_BRUSH] && colour) {
        Rw2dBrushSetRGBA(brushes[USER_BRUSH], colour, colour, colour, colour);
    }
}

void MANAGER::SetUserBrushColour(int r, int g, int b, int a) {
    const RwRGBA colour = {static_cast<RwUInt8>(r & 0xFF), static_cast<RwUInt8>(g & 0xFF),
                           static_cast<RwUInt8>(b & 0xFF), static_cast<RwUInt8>(a & 0xFF)};
    SetUserBrush(&colour);
}

MANAGER::~MANAGER() {
    if (g_Manager == this) {
        g_Manager = nullptr;
    }
}

int MANAGER::PushMode(InteractionMode* mode) {
    if (inputManager) {
        inputManager->SetJoystickRepeat(0);
    }
    return modeStack ? modeStack->Push(mode) : 0;
}

int MANAGER::SwitchMode(InteractionMode* mode) {
    if (inputManager) {
        inputManager->SetJoystickRepeat(0);
    }
    return modeStack ? modeStack->Switch(mode) : 0;
}

int MANAGER::PopMode(int activateBelow) {
    if (inputManager) {
        inputManager->SetJoystickRepeat(0);
    }
    Log("Poping");
    return modeStack ? modeStack->Pop(activateBelow) : 0;
}

int MANAGER::Collapse() {
    Log("Collapsing");
    if (!modeStack) {
        return 0;
    }
    while (modeStack->count > 1) {
        // A mode that refuses to be deactivated stops the collapse where it is.
        if (!PopMode(0)) {
            break;
        }
    }
    Log("Collapsing Count%i", modeStack->count);
    InteractionMode* top = modeStack->Top();
    return top ? top->Collapse() : 0;
}

InteractionMode* MANAGER::TopMode() { return modeStack ? modeStack->Top() : nullptr; }

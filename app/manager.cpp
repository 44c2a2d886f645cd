#include "app/manager.h"

#include "app/input/input_manager.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/log.h"

MANAGER* g_Manager = nullptr;

BW_DEFINE_TYPE(MANAGER, "MANAGER", nullptr, Type::StaticType());

MANAGER::MANAGER()
    : musicOn(1),
      modeStack(nullptr),
      inputManager(nullptr),
      screenWidth(800),
      screenHeight(600),
      screenScaleX(1.0f),
      screenScaleY(1.0f) {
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

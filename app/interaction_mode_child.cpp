#include "app/interaction_mode_child.h"

#include <new>

#include "app/interaction_mode.h"

namespace {

Type* MakeInteractionModeChild() { return new (std::nothrow) InteractionModeChild(); }

// The child list holds interaction modes only; anything else put in through the base
// List operations is passed over.
InteractionMode* AsMode(Type* object) {
    if (!object || !object->GetType()->IsKindOf(InteractionMode::StaticType())) {
        return nullptr;
    }
    return static_cast<InteractionMode*>(object);
}

// Runs a drawing pass (RenderAll or PreRenderAll) over the children in order; 0 as soon
// as one child's pass does not return 1.
int DrawChildren(InteractionModeChild* children, int (InteractionMode::*pass)(float), float dt) {
    TypeRef it;
    for (it.InitIterator(children); it.object; it.Advance()) {
        InteractionMode* child = AsMode(it.object);
        if (child && (child->*pass)(dt) != 1) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

BW_DEFINE_TYPE(InteractionModeChild, "InteractionModeChild", MakeInteractionModeChild, List::StaticType());

int InteractionModeChild::Add(InteractionMode* mode) { return AddRef(mode); }

int InteractionModeChild::HandleEvent(InteractionMode* owner, uint8_t type, uint8_t code, uint8_t state, float value1,
                                      float value2) {
    TypeRef it;
    for (it.InitIterator(this); it.object; it.Advance()) {
        InteractionMode* child = AsMode(it.object);
        if (child && child->HandleEvent(type, code, state, value1, value2) == 1) {
            return 1;
        }
    }
    return 0;
}

int InteractionModeChild::Update(InteractionMode* owner, float dt) {
    TypeRef it;
    for (it.InitIterator(this); it.object; it.Advance()) {
        InteractionMode* child = AsMode(it.object);
        if (!child) {
            continue;
        }
        const int result = child->Update(dt);
        if (result != MODE_RESULT_CONTINUE) {
            // The owner acts on the child's result; the remaining children wait for the
            // next frame.
            if (owner && owner->ProcessCommand(child->id, result) == MODE_RESULT_COMMAND) {
                return MODE_RESULT_COMMAND;
            }
            return MODE_RESULT_CONTINUE;
        }
    }
    return MODE_RESULT_CONTINUE;
}

int InteractionModeChild::Render(InteractionMode* owner, float dt) {
    return DrawChildren(this, &InteractionMode::RenderAll, dt);
}

int InteractionModeChild::PreRender(InteractionMode* owner, float dt) {
    return DrawChildren(this, &InteractionMode::PreRenderAll, dt);
}

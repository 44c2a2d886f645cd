/*
 * Keeps modes in a list used as a stack, the tail being the top. Push, Switch and Pop ask the
 * outgoing mode to deactivate first and return 0 when it refuses, before any node changes. Modes
 * go in through AddRef, so taking a node out leaves the mode itself alive.
 */
#include "app/interaction_mode_list.h"

#include <new>

#include "app/interaction_mode.h"
#include "app/log.h"

namespace {

Type* MakeInteractionModeList() { return new (std::nothrow) InteractionModeList(); }

}  // namespace

BW_DEFINE_TYPE(InteractionModeList, "InteractionModeList", MakeInteractionModeList, List::StaticType());

InteractionModeList::InteractionModeList(MANAGER* manager) : manager(manager) {}

InteractionMode* InteractionModeList::Top() {
    // Only modes are put on the stack (Push and Switch).
    return tail ? static_cast<InteractionMode*>(tail->object) : nullptr;
}

int InteractionModeList::Push(InteractionMode* mode) {
    if (!mode) {
        return 0;
    }
    Log("Pushing");
    if (InteractionMode* top = Top()) {
        Log("Deactivating");
        if (!top->Deactivate()) {
            return 0;
        }
    }
    Log("Activating");
    if (!mode->OnActivate()) {
        return 0;
    }
    return AddRef(mode);
}

int InteractionModeList::Switch(InteractionMode* mode) {
    InteractionMode* top = Top();
    if (!top || !mode) {
        return 0;
    }
    if (!top->Deactivate()) {
        return 0;
    }
    // The old top leaves before the new mode is activated, so OnActivate sees a stack one shorter,
    // or empty when there was a single mode.
    Remove(count - 1);
    if (!mode->OnActivate()) {
        return 0;
    }
    return AddRef(mode);
}

int InteractionModeList::Pop(int activateBelow) {
    InteractionMode* top = Top();
    if (!top) {
        return 0;
    }
    Log("Stack Count %i", count);
    if (!top->Deactivate()) {
        return 0;
    }
    if (count > 1 && activateBelow) {
        // With count 3 the top is index 2 and this is index 1.
        InteractionMode* below = static_cast<InteractionMode*>(GetAt(count - 2));
        if (!below->OnActivate()) {
            return 0;
        }
    }
    Remove(count - 1);
    return 1;
}

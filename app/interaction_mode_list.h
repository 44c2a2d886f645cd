// The interaction-mode stack. Its nodes refer to the modes without owning them; the
// tail is the top, which receives input, runs and renders.
#pragma once

#include "app/list.h"

class InteractionMode;
class MANAGER;

class InteractionModeList : public List {
public:
    MANAGER* manager;

    explicit InteractionModeList(MANAGER* manager = nullptr);

    BW_DECLARE_TYPE();

    // Deactivates the current top, activates the mode and puts it on top. 1 or 0; a
    // refused Deactivate changes nothing, a refused OnActivate leaves the old top
    // deactivated on the stack.
    int Push(InteractionMode* mode);
    // Replaces the top by the mode. 1 or 0; a refused OnActivate leaves the stack one
    // shorter.
    int Switch(InteractionMode* mode);
    // Deactivates and removes the top, activating the mode below when asked. 1 or 0; a
    // refusal leaves the (deactivated) top on the stack.
    int Pop(int activateBelow);
    // The top mode, or null when the stack is empty.
    InteractionMode* Top();
};

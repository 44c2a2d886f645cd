// The child modes (panels such as in-game menus) of an interaction mode. The nodes refer
// to the modes without owning them; children see input before their owner and run and
// draw after it.
#pragma once

#include <cstdint>

#include "app/list.h"

class InteractionMode;

class InteractionModeChild : public List {
public:
    InteractionModeChild() = default;

    BW_DECLARE_TYPE();

    using List::Add;
    // Appends the mode as a non-owning node; the result of List::AddRef.
    int Add(InteractionMode* mode);

    // Offers the event to each child in order. 1 when a child consumed it, else 0.
    int HandleEvent(InteractionMode* owner, uint8_t type, uint8_t code, uint8_t state, float value1, float value2);
    // Updates each child in order. A child result other than 2 goes to the owner's
    // ProcessCommand and ends the pass: 3 when that returns 3, else 2.
    int Update(InteractionMode* owner, float dt);
    // Draws each child (RenderAll / PreRenderAll) in order; 0 at the first child
    // result other than 1, else 1.
    int Render(InteractionMode* owner, float dt);
    int PreRender(InteractionMode* owner, float dt);
};

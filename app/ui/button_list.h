// The list of widgets every interaction mode owns. Input reaches the buttons through it:
// each operation visits the buttons from the head in list order, skipping elements that
// are not buttons.
#pragma once

#include <cstdint>

#include "app/list.h"

class Button;

class ButtonList : public List {
public:
    ButtonList() = default;

    BW_DECLARE_TYPE();

    void Render();
    // The id of the first button that took the event (a click), else -1; later buttons do
    // not see it. A double click counts as a press, so a quick second click is a click.
    int32_t OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY);
    // Every button sees the move; the id of the last one the pointer is over, else -1.
    int32_t OnMouseMove(int32_t mouseX, int32_t mouseY);
    bool Press(int32_t id, int32_t state);
    void SetEnabled(int32_t id, bool on);
    void SetShowDisabled(int32_t id, bool on);
    // Highlights the button with the id and clears the highlight of every other one.
    void SetHighlight(int32_t id, bool on);
    // Sets the highlight of the buttons with the id only.
    void HighlightButton(int32_t id, bool on);
    Button* FindById(int32_t id);

private:
    // Calls visit on each button in list order until it returns true.
    template <typename Visit>
    void ForEach(Visit visit);
};

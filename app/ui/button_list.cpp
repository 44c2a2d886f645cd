/*
 * Routes drawing, input and state changes from one list to the Button-derived widgets in it. Each
 * operation passes a small function to ForEach, which walks the list with a TypeRef cursor and
 * stops early when that function returns true. The return value therefore decides whether an
 * operation ends at the first taker, as a click does, or reaches the whole list, as drawing and
 * pointer moves do.
 */
#include "app/ui/button_list.h"

#include <new>

#include "app/input/input_event.h"
#include "app/type_ref.h"
#include "app/ui/button.h"

namespace {

Type* MakeButtonList() { return new (std::nothrow) ButtonList(); }

}  // namespace

BW_DEFINE_TYPE(ButtonList, "ButtonList", MakeButtonList, List::StaticType());

// The IsKindOf test is what makes the downcast valid, and it lets classes derived from Button
// through as well.
template <typename Visit>
void ButtonList::ForEach(Visit visit) {
    TypeRef cursor;
    for (cursor.InitIterator(this); cursor.object; cursor.Advance()) {
        if (!cursor.object->GetType()->IsKindOf(Button::StaticType())) {
            continue;
        }
        if (visit(static_cast<Button*>(cursor.object))) {
            return;
        }
    }
}

void ButtonList::Render() {
    ForEach([](Button* button) {
        button->Render();
        return false;
    });
}

int32_t ButtonList::OnMouseButton(int32_t code, int32_t state, int32_t mouseX, int32_t mouseY) {
    // The mouse reports the second press of a quick pair as a double click in place of a
    // press; the widgets know only presses and releases.
    if (state == INPUT_STATE_DOUBLE_CLICK) {
        state = INPUT_STATE_DOWN;
    }
    int32_t result = -1;
    ForEach([&](Button* button) {
        if (button->OnMouseButton(code, state, mouseX, mouseY)) {
            result = button->id;
            return true;
        }
        return false;
    });
    return result;
}

int32_t ButtonList::OnMouseMove(int32_t mouseX, int32_t mouseY) {
    // The walk does not stop at a hit, so buttons the pointer has just left also get the move and
    // can drop their hover state.
    int32_t result = -1;
    ForEach([&](Button* button) {
        if (button->OnMouseMove(mouseX, mouseY)) {
            result = button->id;
        }
        return false;
    });
    return result;
}

bool ButtonList::Press(int32_t id, int32_t state) {
    bool pressed = false;
    ForEach([&](Button* button) {
        pressed = button->Press(id, state);
        return pressed;
    });
    return pressed;
}

void ButtonList::SetEnabled(int32_t id, bool on) {
    // Ends at the first button whose SetEnabled returns true, unlike SetHighlight, which goes
    // through the whole list.
    ForEach([&](Button* button) { return button->SetEnabled(id, on); });
}

void ButtonList::SetShowDisabled(int32_t id, bool on) {
    ForEach([&](Button* button) { return button->SetShowDisabled(id, on); });
}

void ButtonList::SetHighlight(int32_t id, bool on) {
    ForEach([&](Button* button) {
        button->SetHighlight(id, on);
        return false;
    });
}

void ButtonList::HighlightButton(int32_t id, bool on) {
    ForEach([&](Button* button) {
        if (button->id == id) {
            button->SetHighlight(id, on);
        }
        return false;
    });
}

Button* ButtonList::FindById(int32_t id) {
    // Null when no button matches; with duplicate ids the one nearest the head wins, while
    // HighlightButton changes them all.
    Button* found = nullptr;
    ForEach([&](Button* button) {
        if (button->id == id) {
            found = button;
        }
        return found != nullptr;
    });
    return found;
}

/*
 * Provides three getters that register their type record on the first call and return the same
 * pointer afterwards. A static beside each getter calls it at program start.
 */
#include "app/ui/widget_types.h"

#include "app/type.h"
#include "app/ui/button.h"

namespace {

TypeRecord* Register(TypeRecord* record, const char* name, TypeRecord* parent) {
    return RegisterStaticType(record, name, nullptr, parent);
}

}  // namespace

// The parent expression runs inside the getter's static initialiser, so the parent's StaticType()
// is called before the child registers.
#define BW_WIDGET_TYPE(Function, name, parent)                           \
    TypeRecord* Function() {                                             \
        static TypeRecord record;                                        \
        static TypeRecord* registered = Register(&record, name, parent); \
        return registered;                                               \
    }                                                                    \
    [[maybe_unused]] static TypeRecord* const s_##Function##AtStart = Function()

BW_WIDGET_TYPE(OldSliderType, "OldSlider", Button::StaticType());
BW_WIDGET_TYPE(SliderType, "Slider", Button::StaticType());
BW_WIDGET_TYPE(PopupType, "POPUP", Type::StaticType());

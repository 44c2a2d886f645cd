/*
 * Supplies the registry's root record, whose null parent ends the IsKindOf walk; the
 * function-local static registers it just once, on first use.
 */
#include "app/type.h"

#include <new>

namespace {

Type* MakeType() { return new (std::nothrow) Type(); }

}  // namespace

Type::~Type() = default;

TypeRecord* Type::StaticType() {
    static TypeRecord record;
    static TypeRecord* registered = RegisterStaticType(&record, "Type", MakeType, nullptr);
    return registered;
}

TypeRecord* Type::GetType() const { return StaticType(); }

[[maybe_unused]] static TypeRecord* const s_TypeTypeAtStart = Type::StaticType();

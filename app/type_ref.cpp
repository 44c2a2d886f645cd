/*
 * Implements list nodes that may own their object, and lets the same class serve as a non-owning
 * cursor over a list.
 */
#include "app/type_ref.h"

#include <new>

#include "app/list.h"

namespace {

Type* MakeTypeRef() { return new (std::nothrow) TypeRef(); }

}  // namespace

BW_DEFINE_TYPE(TypeRef, "TypeRef", MakeTypeRef, Type::StaticType());

TypeRef::TypeRef(Type* object, int owns) : object(object), next(nullptr), owns(owns) {}

TypeRef::~TypeRef() {
    if (owns && object) {
        delete object;
    }
    object = nullptr;
}

void TypeRef::InitIterator(const List* list) {
    owns = 0;
    if (!list || !list->head) {
        object = nullptr;
        next = nullptr;
        return;
    }
    object = list->head->object;
    next = list->head->next;
}

// The cursor already holds the following node, so deleting the one just visited does not break the
// walk.
void TypeRef::Advance() {
    if (next) {
        object = next->object;
        next = next->next;
    } else {
        object = nullptr;
    }
}

// A list node and object reference. An owning node deletes its object when it is
// deleted; a non-owning node only refers to it.
#pragma once

#include "app/type.h"

class List;

class TypeRef : public Type {
public:
    Type* object = nullptr;   // the referenced object
    TypeRef* next = nullptr;  // the next node
    int owns = 0;             // non-zero: deleting the node deletes the object

    TypeRef() = default;
    TypeRef(Type* object, int owns);
    ~TypeRef() override;

    BW_DECLARE_TYPE();

    // Makes this reference a cursor on the list's first node (owns stays 0, so the
    // cursor never deletes anything). A loop reads `object` and calls Advance until
    // `object` is null.
    void InitIterator(const List* list);

    // Moves a cursor made by InitIterator to the next node; `object` becomes null after
    // the last one.
    void Advance();
};

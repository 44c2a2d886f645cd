// Singly linked list of TypeRef nodes. Nodes either own their objects (Add, Insert) or
// merely refer to them (AddRef, InsertRef). A cursor remembers the node last reached by
// GetAt, so ascending indexed loops cost one step per element.
#pragma once

#include "app/type_ref.h"

class List : public Type {
public:
    TypeRef* head = nullptr;        // first node or null
    int count = 0;                  // number of nodes
    TypeRef* tail = nullptr;        // last node or null
    TypeRef* cursorNode = nullptr;  // node last reached by GetAt
    int cursorIndex = -1;           // its index; -1 when there is no cursor

    List() = default;
    ~List() override;
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    BW_DECLARE_TYPE();

    // Whether objects of the given type may be stored; the base accepts everything.
    virtual int Accepts(const TypeRecord* type);
    // Appends an owning node. Returns 1, or 0 for a null or refused object; when no node
    // can be allocated the object is deleted and 0 returned.
    virtual int Add(Type* object);
    // Inserts an owning node at index 0..count. Returns 1 or 0 (as Add).
    virtual int Insert(Type* object, int index);
    // Deletes the node at the index (and its object when the node owns it). 1 or 0.
    virtual int Delete(int index);
    // Takes out the node at the clamped index and returns its object alive; null when empty.
    virtual Type* Remove(int index);
    // Deletes every node.
    virtual void Clear();
    // Appends a non-owning node. Returns 1 or 0; the object is never deleted.
    virtual int AddRef(Type* object);
    // Inserts a non-owning node at index 0..count. Returns 1 or 0.
    virtual int InsertRef(Type* object, int index);
    // Takes out the node at the clamped index and returns it; null when empty.
    virtual TypeRef* Unlink(int index);
    // The object at the clamped index, or null when empty; moves the cursor there.
    virtual Type* GetAt(int index);
    // The index of the first node holding the object, or -1.
    virtual int IndexOf(Type* object);
    // Clears this list and takes over every node of the other, which is left empty.
    virtual void TakeFrom(List* other);

private:
    int InsertNode(Type* object, int index, int owns);
};

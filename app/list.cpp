/*
 * Implements the linked list on one insertion routine and one removal routine: the four adding
 * methods differ in the index and ownership they pass to InsertNode, while Delete, Remove and
 * Clear all end in Unlink. Both routines keep head, tail, count and the GetAt cursor in step, so
 * code that changes links elsewhere must do the same.
 */
#include "app/list.h"

#include <new>

namespace {

Type* MakeList() { return new (std::nothrow) List(); }

// A count of 0 would give -1 for an index of 0 or more, so callers test for an empty list first.
int ClampIndex(int index, int count) {
    if (index < 0) {
        return 0;
    }
    return index >= count ? count - 1 : index;
}

}  // namespace

BW_DEFINE_TYPE(List, "List", MakeList, Type::StaticType());

List::~List() { List::Clear(); }

int List::Accepts(const TypeRecord*) { return 1; }

// Appending is inserting at count: the tail takes the node, and the cursor (always
// below count) stays where it is.
int List::InsertNode(Type* object, int index, int owns) {
    if (index < 0 || index > count) {
        return 0;
    }
    if (!object || !Accepts(object->GetType())) {
        return 0;
    }
    TypeRef* node = new (std::nothrow) TypeRef(object, owns);
    if (!node) {
        // An owning add takes the object over even when it fails.
        if (owns) {
            delete object;
        }
        return 0;
    }
    // A node put in at or before the cursor pushes the cursor's node one place on: cursor 3 and
    // index 1 make it 4. With no cursor the index is -1, which a valid index never matches.
    if (index <= cursorIndex) {
        ++cursorIndex;
    }
    if (index == 0) {
        node->next = head;
        head = node;
        if (!tail) {
            tail = node;
        }
    } else if (index == count) {
        tail->next = node;
        tail = node;
    } else {
        TypeRef* before = head;
        for (int i = 0; i < index - 1; ++i) {
            before = before->next;
        }
        node->next = before->next;
        before->next = node;
    }
    ++count;
    return 1;
}

int List::Add(Type* object) { return InsertNode(object, count, 1); }

int List::AddRef(Type* object) { return InsertNode(object, count, 0); }

int List::Insert(Type* object, int index) { return InsertNode(object, index, 1); }

int List::InsertRef(Type* object, int index) { return InsertNode(object, index, 0); }

TypeRef* List::Unlink(int index) {
    if (count <= 0 || !head) {
        return nullptr;
    }
    index = ClampIndex(index, count);

    // Keep the cursor on the same node, or on the one after a removed cursor node.
    if (cursorIndex >= 0) {
        if (index < cursorIndex) {
            --cursorIndex;
        } else if (index == cursorIndex) {
            // Removing index 2 with the cursor on it leaves the index at 2, now naming the former
            // node 3; removing the tail there ends the cursor.
            cursorNode = cursorNode ? cursorNode->next : nullptr;
            if (!cursorNode) {
                cursorIndex = -1;
            }
        }
    }

    TypeRef* node;
    if (index == 0) {
        node = head;
        head = node->next;
        if (!head) {
            tail = nullptr;
        }
    } else {
        TypeRef* before = head;
        for (int i = 0; i < index - 1; ++i) {
            before = before->next;
        }
        node = before->next;
        before->next = node->next;
        if (node == tail) {
            tail = before;
        }
    }
    --count;
    node->next = nullptr;
    return node;
}

int List::Delete(int index) {
    if (index < 0 || index >= count) {
        return 0;
    }
    delete Unlink(index);
    return 1;
}

Type* List::Remove(int index) {
    TypeRef* node = Unlink(index);
    if (!node) {
        return nullptr;
    }
    Type* object = node->object;
    // Giving up ownership before the delete is what keeps the returned object alive.
    node->owns = 0;
    delete node;
    return object;
}

void List::Clear() {
    while (count > 0) {
        Delete(0);
    }
    head = nullptr;
    count = 0;
    tail = nullptr;
    cursorNode = nullptr;
    cursorIndex = -1;
}

Type* List::GetAt(int index) {
    if (count <= 0 || !head) {
        return nullptr;
    }
    index = ClampIndex(index, count);
    // Links run forward, so a target behind the cursor restarts at the head. From cursor 4,
    // GetAt(5) takes one step, while GetAt(2) goes back to the head and takes two.
    if (cursorIndex < 0 || !cursorNode || cursorIndex > index) {
        cursorNode = head;
        cursorIndex = 0;
    }
    while (cursorIndex < index) {
        cursorNode = cursorNode->next;
        ++cursorIndex;
    }
    return cursorNode->object;
}

int List::IndexOf(Type* object) {
    if (!object || !Accepts(object->GetType())) {
        return -1;
    }
    int index = 0;
    for (TypeRef* node = head; node; node = node->next, ++index) {
        if (node->object == object) {
            return index;
        }
    }
    return -1;
}

void List::TakeFrom(List* other) {
    if (!other || other == this) {
        return;
    }
    Clear();
    head = other->head;
    count = other->count;
    tail = other->tail;
    cursorNode = other->cursorNode;
    cursorIndex = other->cursorIndex;
    // The source must forget its nodes, or its own Clear would delete the ones now held here.
    other->head = nullptr;
    other->count = 0;
    other->tail = nullptr;
    other->cursorNode = nullptr;
    other->cursorIndex = -1;
}

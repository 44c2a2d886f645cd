// Basic engine types: fixed-size integers and reals, the boolean, and the
// doubly linked list that engine objects and lists embed.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t RwInt8;
typedef uint8_t RwUInt8;
typedef int16_t RwInt16;
typedef uint16_t RwUInt16;
typedef int32_t RwInt32;
typedef uint32_t RwUInt32;
typedef int64_t RwInt64;
typedef uint64_t RwUInt64;
typedef float RwReal;
typedef int32_t RwBool;
typedef char RwChar;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Forward declarations of engine objects that the core names without using.
struct RwCamera;
struct RwWorld;
struct RwFrame;
struct RwRaster;
struct RwImage;
struct RwTexture;
struct RwStream;
struct RwFreeList;

// A link in a circular doubly linked list. A list's head is itself a link whose
// next and prev point at the head when the list is empty.
struct RwLLLink {
    RwLLLink* next;
    RwLLLink* prev;
};

struct RwLinkList {
    RwLLLink link;
};

inline void rwLinkListInitialize(RwLinkList* list) {
    list->link.next = &list->link;
    list->link.prev = &list->link;
}
inline bool rwLinkListEmpty(const RwLinkList* list) { return list->link.next == &list->link; }
inline RwLLLink* rwLinkListGetFirstLLLink(RwLinkList* list) { return list->link.next; }
inline RwLLLink* rwLinkListGetLastLLLink(RwLinkList* list) { return list->link.prev; }
inline RwLLLink* rwLinkListGetTerminator(RwLinkList* list) { return &list->link; }
inline void rwLLLinkInitialize(RwLLLink* link) {
    link->next = nullptr;
    link->prev = nullptr;
}
inline bool rwLLLinkAttached(const RwLLLink* link) { return link->next != nullptr; }
// Inserts at the head of the list.
inline void rwLinkListAddLLLink(RwLinkList* list, RwLLLink* link) {
    link->next = list->link.next;
    link->prev = &list->link;
    list->link.next->prev = link;
    list->link.next = link;
}
// Inserts at the tail of the list.
inline void rwLinkListAddLLLinkTail(RwLinkList* list, RwLLLink* link) {
    link->prev = list->link.prev;
    link->next = &list->link;
    list->link.prev->next = link;
    list->link.prev = link;
}
inline void rwLinkListRemoveLLLink(RwLLLink* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
}

// The structure that holds a link, found from the link's address.
#define rwLLLinkGetData(linkPtr, type, member) \
    (reinterpret_cast<type*>(reinterpret_cast<RwUInt8*>(linkPtr) - offsetof(type, member)))

// OBJECT: the base class of every level object. Only the fields the application core
// reads are here so far; the level code builds the class out.
#pragma once

#include <cstdint>

struct RwFrame;

// Kind codes of objects.
enum ObjectKind : int32_t {
    OBJECT_KIND_PLAYER = 3,
};

class OBJECT {
public:
    int32_t kind = 0;          // kind code (OBJECT_KIND_PLAYER marks the player)
    RwFrame* frame = nullptr;  // the object's frame

    virtual ~OBJECT() = default;
};

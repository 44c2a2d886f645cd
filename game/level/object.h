// OBJECT: the base class of every level object. Only the fields the application core
// reads are here so far (through ObjectLink); the level code builds the class out.
#pragma once

#include <cstdint>

#include "app/game_link.h"

class OBJECT : public ObjectLink {
public:
    virtual ~OBJECT() = default;
};

// One scripted sequence of the game mode: its steps in order (the sequence code fills and
// plays them).
#pragma once

#include "app/pointer_array.h"

struct Sequence {
    PointerArray<void*> steps{6};
};

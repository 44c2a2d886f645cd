// One step of a scripted sequence: the camera definition it selects, its length and start
// within the sequence, two lists the sequence code fills, and the actor it animates.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"

class Actor;

// Growth of a step's two lists: 64 entries at a time.
constexpr int32_t SEQUENCE_STEP_GROW_SHIFT = 6;

class SequenceStep {
public:
    int32_t camera = 0;   // camera definition index of "Camera.ini"
    float length = 0.0f;  // seconds the step lasts
    float start = 0.0f;   // seconds from the start of the sequence
    PointerArray<void*> first;
    PointerArray<void*> second;
    Actor* actor = nullptr;  // not owned

    SequenceStep();
    SequenceStep(const SequenceStep&) = delete;
    SequenceStep& operator=(const SequenceStep&) = delete;
};

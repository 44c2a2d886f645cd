// One scripted sequence of the game mode: its steps in playing order (owned), the sum of
// their lengths and their number. The game mode builds the step lists at level load and
// frees them at tear-down; a sequence also frees what is left when it goes.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/play/sequence_step.h"

class Actor;

// A step that selects no camera (the last two of the laboratory sequence).
constexpr int32_t SEQUENCE_NO_CAMERA = -1;

struct Sequence {
    PointerArray<SequenceStep*> steps{SEQUENCE_STEP_GROW_SHIFT};
    float totalTime = 0.0f;
    int32_t stepCount = 0;

    Sequence() = default;
    ~Sequence();
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Appends a step starting at the current total time. 0 when memory runs out (nothing
    // is added then).
    int AddStep(int32_t camera, float length, Actor* actor);
    // The step at the index, or null outside the list.
    SequenceStep* StepAt(int32_t index) const;
    // Frees every step: the list is empty and the total time 0.
    void Clear();
};

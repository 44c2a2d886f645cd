/*
 * Each step starts at the running total, so lengths 2 and 3 give starts 0 and 2 and a total of 5;
 * the steps belong to the list until Clear deletes them.
 */
#include "game/play/sequence.h"

#include <new>

Sequence::~Sequence() { Clear(); }

int Sequence::AddStep(int32_t camera, float length, Actor* actor) {
    auto* step = new (std::nothrow) SequenceStep();
    if (!step) return 0;
    step->camera = camera;
    step->length = length;
    step->start = totalTime;
    step->actor = actor;
    if (!steps.Add(&step)) {
        // The list did not take the pointer, so it is freed here and the total stays as it was.
        delete step;
        return 0;
    }
    totalTime += length;
    stepCount = steps.count;
    return 1;
}

SequenceStep* Sequence::StepAt(int32_t index) const {
    if (index < 0 || index >= steps.count) return nullptr;
    return steps.data[index];
}

void Sequence::Clear() {
    while (steps.count > 0) {
        delete steps.data[0];
        steps.RemoveAt(0);
    }
    steps.Free();
    totalTime = 0.0f;
    stepCount = 0;
}

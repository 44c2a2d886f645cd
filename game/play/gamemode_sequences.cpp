// The scripted sequences in their first form: none has steps yet, so a started sequence
// ends at once and the camera follows the object under control.
#include "game/play/gamemode.h"

void GAMEMODE::StartSequence(int32_t index) {
    if (index < 0 || index >= GAME_SEQUENCE_COUNT) return;
    currentSequence = sequences[index].steps.count > 0 ? index : -1;
    currentStep = 0;
    sequenceTime = 0.0f;
}

void GAMEMODE::UpdateSequence(float dt) {
    if (currentSequence < 0 || currentSequence >= GAME_SEQUENCE_COUNT) {
        currentSequence = -1;
        return;
    }
    if (!gamePaused) sequenceTime += dt;
    if (currentStep >= sequences[currentSequence].steps.count) currentSequence = -1;
}

void GAMEMODE::DestroySequences() {
    for (Sequence& sequence : sequences)
        sequence.steps.Free();
    currentSequence = -1;
}

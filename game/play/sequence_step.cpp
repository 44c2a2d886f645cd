/*
 * Gives both lists of a step their growth shift at construction.
 */
#include "game/play/sequence_step.h"

SequenceStep::SequenceStep() : first(SEQUENCE_STEP_GROW_SHIFT), second(SEQUENCE_STEP_GROW_SHIFT) {}

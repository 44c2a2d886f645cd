// The heading of a matrix: the angle of its at vector about the vertical axis, in degrees
// from 0 up to below 360, measured from +z towards +x. The game mode's compass and
// sequences, the player's turning and the cars share this one computation.
#pragma once

#include "engine/core/rw_math.h"

float HeadingOfMatrix(const RwMatrix* matrix);

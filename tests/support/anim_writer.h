// Skeleton animation files (".anm", chunk 0x1B) written through the engine's own keyframe
// writer: the toolkit's file header, then the rotation-translation keys of every node in
// the order the interpolator reads them.
#pragma once

#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "support/key_order.h"

struct HAnimKey {
    float time;
    RwQuat q;
    RwV3d t;
};

// A whole file from keys already in stored order (prev[i] names key i's previous key of
// the same node, -1 for none); empty when the writer fails.
std::vector<RwUInt8> HAnimAnimationFileOrdered(const OrderedKeys<HAnimKey>& keys, float duration);

// A whole file from each node's keys in time order (at least two per node, the last at
// the duration).
std::vector<RwUInt8> HAnimAnimationFile(const std::vector<std::vector<HAnimKey>>& nodes, float duration);

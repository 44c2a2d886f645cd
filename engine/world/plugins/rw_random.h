// The engine's random numbers: an additive lagged generator over a 31-word table, owned
// by the engine state, seeded and warmed up when the engine opens.
#pragma once

#include "engine/core/rw_types.h"

#define rwID_RANDOMPLUGIN 0x10C

// Registers the engine extension that holds the generator.
RwBool RwRandomPluginAttach(void);
// The next number, 0 .. 2^31 - 1.
RwUInt32 RwRandom(void);

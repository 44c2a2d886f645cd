// Attaches the modules of models to the engine: materials (0x501), meshes (0x502),
// geometries (0x503), clumps and atomics (0x504) and lights (0x505), in this order, with
// the render-plugin record of materials and atomics, the bin-mesh stream data of
// geometries (0x50E) and the clump link of lights and cameras. Call between RwEngineInit
// and RwEngineOpen; the world plugin calls it first when it attaches.
#pragma once

#include "engine/core/rw_types.h"

RwBool RwModelPluginAttach(void);

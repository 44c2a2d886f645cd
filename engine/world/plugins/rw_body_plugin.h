// The physics kit's link from atomics to bodies: an atomic extension holding the body
// that moves the atomic's frame. A bound body and the frame follow each other: after each
// step the kit writes the simulated pose into the frame's modelling matrix and marks the
// frame dirty; a pose the caller writes into that matrix is taken before the next step.
// Bodies are bound to root frames, whose modelling matrix is their world placement.
#pragma once

#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwpBody;

#define rwPLUGINPHYSICSBODY 0x901
#define rwPLUGINPHYSICSRAGDOLL 0x909

// Registers the atomic extension (plugin id 0x901). FALSE when already attached or when
// a registration fails.
RwBool RwpBodyPluginAttach(void);
// Registers the kit's ragdoll plugin with the engine (no per-object data).
RwBool RwpRagdollPluginAttach(void);

// Binds body to the atomic, releasing the atomic's previous body to its own matrix; a
// null body unbinds. The body takes the frame's placement as it stands. The atomic owns
// its body: destroying the atomic destroys the body, and destroying the body first
// leaves the atomic without one. Null when the plugin is not attached.
RwAtomic* RwpAtomicSetBody(RwAtomic* atomic, RwpBody* body);
RwpBody* RwpAtomicGetBody(const RwAtomic* atomic);

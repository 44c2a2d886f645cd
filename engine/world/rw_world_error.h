// Error codes of the world, geometry and clump modules (owner rwERROROWNERWORLD); the
// engine-wide codes with bit 31 set are raised with owner 0.
#pragma once

#include "engine/core/rw_error.h"

#define rwERROROWNERWORLD 2
#define rwERRORCLUMPNOTINWORLD 4  // a clump taken out of a world while in none
#define rwERRORATOMICNOFRAME 5    // a clump clone met an atomic without a frame
#define rwERRORTOOMANYVERTICES 6  // a geometry of 65536 or more vertices

inline void rwWorldRaise(RwInt32 code) { RwErrorRaise(code < 0 ? 0 : rwERROROWNERWORLD, code); }

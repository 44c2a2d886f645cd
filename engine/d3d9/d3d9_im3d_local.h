// Shared between the immediate-mode 3D module and its submit node.
#pragma once

#include "engine/d3d9/d3d9_im3d.h"

// The batch the transform node recorded for the submit node; null before the first.
extern RwIm3DTransformPacket* RwD3D9Im3DRecordedPacket;

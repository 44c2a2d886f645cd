// Test hook of the rasterizer: the number of pixels its specialised loop
// shades at once (8 where the processor allows it, otherwise 4; 1 runs its
// one-pixel form). Every width gives the same pixels; tests use this to run
// each of them.
#pragma once

void D3D9TestSetRasterLanes(int lanes);
// The eight-pixel loop's build: 32 (the default) its build for AVX-512's
// registers where the processor has them (sixteen lanes for all but the
// general flavour), 16 its AVX2 build. Both give the same pixels.
void D3D9TestSetRasterRegisters(int count);
// Whether the sixteen-lane loop may draw the pixels of several small
// triangles in one vector, their planes set up sixteen triangles at a time
// where the batch allows (2, the default) or one at a time (1), or draws each
// triangle alone (0). All give the same pixels.
void D3D9TestSetRasterPackets(int mode);

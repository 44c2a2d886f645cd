// Test control of the loop for screen-aligned 2D art.
#pragma once

// 16 (the default) draws sixteen pixels at a time where the processor has
// AVX-512, 8 always eight at a time.
void D3D9TestSetScreenLanes(int lanes);

// How many rectangles (pairs of triangles splitting a screen-aligned
// rectangle) the rasterizer has drawn as one since the first call (which
// starts the count and returns 0).
long D3D9TestScreenRectangles();

// How many triangles and rectangles the screen-art loop has drawn with the
// eye distance or the colour worked out per pixel (particles in perspective)
// since the first call (which starts the count and returns 0).
long D3D9TestScreenVaryingDraws();

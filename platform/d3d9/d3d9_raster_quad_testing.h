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

// Whether a clear of a whole X8R8G8B8 target marks its unused bytes as known
// to be 255 (true, the default), so that the fast paths leave the pixels under
// clear texels unwritten; false treats every such target as one whose unused
// bytes may hold anything (those pixels are written back, their unused byte
// set). The frame is the same either way: this measures what the knowledge saves.
void D3D9TestSetKnownOpaqueTargets(bool enable);

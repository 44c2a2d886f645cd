// A model clump for the tests, the fuzz corpus and the benchmarks: a frame hierarchy (root;
// children A and B, B scaled by 2 along x; grandchild C under A), two geometries shared by
// three atomics (G1 on A and C, G2 on B), materials with and without textures, a point
// light on B and a camera on the root. The atomics are added G1-on-A, G1-on-C, G2-on-B.
#pragma once

#include <cstdint>
#include <vector>

struct RwClump;
struct RwGeometry;
struct RwMaterial;

// A geometry of gridW x gridH quads (two triangles each) over numMaterials materials taken
// in turn, with one UV set and normals; the caller owns the materials' references through
// the geometry only.
RwGeometry* MakeGridGeometry(int gridW, int gridH, int numMaterials, bool strips, bool textured);

RwClump* MakeModelClump();

// A clump of numAtomics atomics, each with its own grid geometry, about trianglesTotal
// triangles in all (the benchmark's model).
RwClump* MakeLargeClump(int numAtomics, int trianglesTotal);

// A model file assembled byte by byte from the layouts, independent of the engine's
// writers: one frame at (1, 2, 3); one geometry (prelit, one UV set, one triangle, one
// material, bin-mesh data); one atomic.
std::vector<uint8_t> HandMadeModelFile();

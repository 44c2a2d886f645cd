// Collision fixtures: a builder of collision trees (the engine only reads them), random
// triangle soups and terrain, and worlds assembled from them as world-chunk bytes whose
// sectors carry trees written by the engine's own writer. Shared by the tests and the
// line-query benchmark, so nothing here depends on GoogleTest.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/world/plugins/rw_collision.h"

struct CollSoup {
    std::vector<RwV3d> vertices;
    std::vector<std::array<uint16_t, 3>> triangles;  // indices into vertices
};

// A tree over the given triangles (indices into triangles), split at the centroid median
// of the longest axis down to leaves of at most leafSize triangles; slots name the
// triangles through a map. The caller destroys it.
RwCollTree* CollBuildTree(const std::vector<RwV3d>& vertices, const std::vector<std::array<uint16_t, 3>>& triangles,
                          int leafSize = 4);

// count triangles of random orientation, edges up to size, inside the cube [-extent, extent].
CollSoup CollRandomSoup(std::mt19937& rng, int count, float extent, float size);
// A height field of cellsX by cellsY cells of the given size (two triangles each, facing
// up) with random heights up to height.
std::vector<std::array<RwV3d, 3>> CollTerrain(std::mt19937& rng, int cellsX, int cellsY, float cell, float height);
std::vector<std::array<RwV3d, 3>> CollSoupTriangles(const CollSoup& soup);

// The body of a world chunk (after its header) holding the triangles, split into world
// sectors of at most sectorSize triangles by planes with extents. Each sector carries a
// collision tree with leaves of at most leafSize triangles, unless withoutTreeEvery is
// n > 0, when every n-th sector has none.
std::vector<uint8_t> CollWorldBody(const std::vector<std::array<RwV3d, 3>>& triangles, int sectorSize,
                                   int withoutTreeEvery = 0, int leafSize = 4);
// Reads such a body; null on failure.
struct RwWorld;
RwWorld* CollReadWorld(const std::vector<uint8_t>& body);

// Collision fixtures and the world builder: a builder of collision trees (the engine only
// reads them), random triangle soups and terrain, and worlds assembled from triangles as
// world-chunk bytes whose sectors carry trees written by the engine's own writer. Shared by
// the tests, the line-query benchmark and the sample data generator, so nothing here
// depends on GoogleTest.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_geometry.h"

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
// A world's triangles with what each corner carries; the optional arrays are empty when
// the world has none of them.
struct WorldMesh {
    std::vector<std::array<RwV3d, 3>> triangles;  // counter-clockwise seen from the front
    std::vector<std::array<RwTexCoords, 3>> uvs;  // one UV set
    std::vector<std::array<RwRGBA, 3>> prelit;    // prelit colours
    std::vector<uint16_t> materials;              // index into textures, per triangle (none: 0)
    std::vector<std::string> textures;            // one material per entry, "" untextured (none: one)
    bool normals = false;                         // face normals, packed
    RwRGBA materialColour = {255, 255, 255, 255};

    // Appends another mesh's triangles with their corners; its materials keep their indices.
    void Add(const WorldMesh& more);
};

// The body of a world chunk holding the mesh, split into world sectors of at most
// sectorSize triangles by planes with extents, every sector with a collision tree of
// leaves of at most leafSize triangles. The material list is written by the engine's own
// writer, textures with filter mode 2 and wrap addressing.
std::vector<uint8_t> WorldMeshBody(const WorldMesh& mesh, int sectorSize, int leafSize = 4);

// Reads such a body; null on failure.
struct RwWorld;
RwWorld* CollReadWorld(const std::vector<uint8_t>& body);

// World chunks assembled byte by byte from their layout, for the world tests, the world
// fuzz seeds and the membership benchmark.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/world/rw_world.h"

using WorldBytes = std::vector<uint8_t>;

void PutU32(WorldBytes& b, uint32_t v);
void PutF32(WorldBytes& b, float f);
void PutU16(WorldBytes& b, uint16_t v);
void Append(WorldBytes& b, const WorldBytes& tail);
WorldBytes Chunk(uint32_t type, const WorldBytes& payload, uint32_t version = rwLIBRARYCURRENTVERSION);

// A world sector whose vertices run along x from x0 (vertex i at (x0 + i, i % 2, 0)), with
// the given polygons stored in the order of the version.
struct SectorShape {
    float x0 = 0.0f;
    uint16_t numVertices = 3;
    std::vector<std::array<uint16_t, 4>> polygons = {{0, 1, 2, 0}};
    uint32_t version = rwLIBRARYCURRENTVERSION;
};
WorldBytes SectorChunk(const SectorShape& s);

WorldBytes PlaneChunk(int32_t axis, float value, const WorldBytes& left, const WorldBytes& right,
                      bool leftIsSector = true, bool rightIsSector = true, float leftValue = 0.0f,
                      float rightValue = 0.0f);

struct WorldShape {
    bool rootIsSector = false;
    int32_t numPolygons = 2, numVertices = 6, numPlanes = 1, numSectors = 2, reserved = 0;
    uint32_t format = 0;
    int numMaterials = 1;
    float half = 10.0f;  // the world's box is [-half, half] on every axis
};

// The payload of a world chunk; its material list is written by the engine's own writer.
WorldBytes WorldBody(const WorldShape& w, const WorldBytes& root);

// A world over [-half, half] split into cellsX x cellsZ sectors of equal size by planes on
// x and z (x first), each sector holding a fan of trianglesPerSector polygons inside its cell.
// The format's normals, prelit and UV-set count add those arrays to every sector.
WorldBytes GridWorldBody(int cellsX, int cellsZ, float half, int trianglesPerSector, uint32_t format = 0);

// Reads a world chunk's payload from memory.
RwWorld* ReadWorldBytes(const WorldBytes& body);

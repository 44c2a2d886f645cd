// Writes a clump in memory as a model file (a whole clump chunk) by composing the
// engine's writers: the frame list, geometries with their materials and bin-mesh data,
// the extensions of atomics, lights and the clump, and cameras. The engine itself has no
// clump writer; tests, the fuzz corpus and the benchmarks make their model files here.
#pragma once

#include <cstdint>
#include <vector>

struct RwAtomic;
struct RwClump;

// Atomics and lights are written from the back of their lists, so that the reader, which
// adds each at the front, rebuilds the lists in their present order. With
// geometryInAtomics the geometry list is left empty and each atomic carries its geometry.
std::vector<uint8_t> WriteClumpFile(RwClump* clump, bool geometryInAtomics = false);

// A chunk: 12-byte header (the current version stamp) and payload.
std::vector<uint8_t> MakeChunk(uint32_t type, const std::vector<uint8_t>& payload);

// Reads a model file from memory: finds its clump chunk and reads the clump. Null when
// there is no clump chunk or the clump cannot be read.
RwClump* ReadClumpFile(const std::vector<uint8_t>& bytes);

// The first atomic in the clump's list, or null when it has none.
RwAtomic* ClumpFirstAtomic(RwClump* clump);

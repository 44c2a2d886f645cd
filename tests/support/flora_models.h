// The flora's data for the tests, the benchmarks and the sample-data tree, built with the
// engine's own writers: a tree model whose three atomics are tagged "lod0", "lod1" and
// "lod2", a rock model, and the colour map "Trees.png" with the [Map] keys of "Level.dat"
// that place it. The engine must be started with the world and user-data plugins.
#pragma once

#include <string>

struct RwClump;
struct RwWorld;

// A tree: three box atomics on frames below the root tagged "lod0" (the tallest), "lod1"
// and "lod2".
RwClump* MakeFloraTreeClump();
// A rock: one box atomic on the root.
RwClump* MakeFloraRockClump();

// Models\Trees\pine.dff and Models\Rocks\rock.dff below a host Models folder.
bool WriteFloraModels(const std::string& modelsFolder);

// The side of the sample colour map, in pixels and in world units.
constexpr int FLORA_MAP_SIDE = 64;
// A FLORA_MAP_SIDE square 32-bit PNG: the left half (columns below the middle) a faint
// green (0, 10, 0) that carries trees, the right half black (no flora).
bool WriteFloraMap(const std::string& path);
// The [Map] section placing that map over world x and z from -32 to 32.
std::string FloraMapSection();

// Makes the world's material at the index the flora's ground: a second pass of the named
// texture (matfx dual) over its own texture. False when the world has no such material.
bool MakeFloraGround(RwWorld* world, int materialIndex, const char* dualTexture);
// The sample tree's flora: Trees.png in the level folder (host path), the tree and rock
// models below the Models folder. The level's Level.dat takes FloraMapSection's keys.
bool WriteFloraSampleData(const std::string& levelFolder, const std::string& modelsFolder);

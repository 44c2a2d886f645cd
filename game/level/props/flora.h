// The trees and rocks over the open levels' ground. They are not level objects: one shared
// clump per design and a fixed pool of 512 instance records that each frame fills with the
// flora cells nearest the camera, walking square rings outward from the camera's cell.
// Which design stands on which ground cell comes from a grid of 8-byte cells, one per world
// unit of the mapped area, cached in the level folder as "Terrain.dat" and built once from
// line queries against the main world and the colour map "Trees.png". Two static physics
// boxes follow the two nearest instances.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"

class SCENE;
struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwImage;
struct RwpVolume;

// One cell of the grid and of "Terrain.dat".
struct TerrainCell {
    float groundHeight;  // world y of the ground; 1000.0 when no ground surface qualifies
    int32_t floraId;     // -1 none, else kind x 100 + model (60 + i: rock i of the kind)
};
static_assert(sizeof(TerrainCell) == 8, "a terrain cell is 8 bytes");

// One record of the pool.
struct FloraInstance {
    int32_t model = -1;  // tree index of the kind, or 60 + rock index; -1 unused this frame
    int32_t kind = 0;
    RwMatrix matrix = {};
    int32_t alpha = 0;
    float distance = 0.0f;
};

constexpr int32_t FLORA_POOL_SIZE = 512;
constexpr int32_t FLORA_KINDS = 3;
constexpr int32_t FLORA_ROCK_BASE = 60;
constexpr int32_t FLORA_LOD_COUNT = 3;
constexpr int32_t FLORA_COLLIDERS = 2;
constexpr float FLORA_NO_GROUND = 1000.0f;
// Each side of the mapped area is accepted from 1 to this many cells.
constexpr int32_t FLORA_MAP_MAX_SIDE = 4096;

class FLORA {
public:
    explicit FLORA(SCENE* owner);
    virtual ~FLORA();
    FLORA(const FLORA&) = delete;
    FLORA& operator=(const FLORA&) = delete;

    SCENE* scene = nullptr;
    TerrainCell* cells = nullptr;  // cellsX x cellsZ, owned
    PointerArray<FloraInstance*> instances{6};
    PointerArray<RwClump*> treeModels[FLORA_KINDS];
    PointerArray<RwClump*> rockModels[FLORA_KINDS];
    int32_t drawOrder[FLORA_POOL_SIZE] = {};
    RwpVolume* colliders[FLORA_COLLIDERS] = {};
    int32_t ringRadius = 20;
    RwImage* colourMap = nullptr;
    float mapOriginX = 0.0f, mapOriginZ = 0.0f;
    float mapWidthX = 0.0f, mapWidthZ = 0.0f;
    float pixelsPerUnitX = 0.0f, pixelsPerUnitZ = 0.0f;
    float lodDistance0 = 100.0f;
    float lodDistance1 = 200.0f;
    // The grid's size: trunc(mapWidthX) by trunc(mapWidthZ).
    int32_t cellsX = 0, cellsZ = 0;
    // The "lod0", "lod1", "lod2" atomics of each tree design, found once when it loads.
    PointerArray<RwAtomic*> treeLods[FLORA_KINDS];

    // Reads the colour map, the [Map] keys and the models, makes the pool and the
    // colliders, and loads or builds the grid. The number of main tree models, or 0.
    virtual int32_t Create(const char* levelFolder, int32_t radius);
    // 1 when "Terrain.dat" filled the grid.
    virtual int32_t LoadTerrain(const char* levelFolder);
    // Builds the grid from the main world and the colour map and writes "Terrain.dat": 1
    // when the grid was built (a file that cannot be written is logged; the grid is kept).
    virtual int32_t CreateTerrain(const char* levelFolder);
    // Fills the pool around the camera. 1.
    virtual int32_t Update(RwCamera* camera, int32_t unused);
    // Draws every used record. 1.
    virtual int32_t Render(void* unused);
    // Frees what exists: clumps, records, colliders, the colour map and the cells.
    virtual void Destroy();

    // The 512 records of the pool. 1, or 0 when they cannot be had.
    int32_t CreatePool();
    // The grid of cellsX x cellsZ cells (unset). 1, or 0 when it cannot be had.
    int32_t AllocateCells();
    // The cell that covers world cell (x, z), or null outside the map.
    const TerrainCell* CellAt(int32_t x, int32_t z) const;
    // The id a colour-map pixel and the cell's place give; -1 for none. Reseeds the runtime
    // generator (the grid builder's choices follow its sequence).
    int32_t PickFlora(int32_t x, int32_t z) const;
    // The [Map] keys of the level folder's "Level.dat" (origin and size of the colour map
    // in world units) and the grid they give; needs the colour map. 0 when the map is
    // refused (logged).
    int32_t ReadMap(const char* levelFolder);

private:
    int32_t LoadModels();
    void MakeColliders();
};

// Fade of a tree at a horizontal distance from the camera: 255 up to 35 units, then down
// to 127 from 235 units on.
int32_t FloraAlpha(float horizontalDistance);
// The kind (0 rock areas, 1 main, 2 swamp) and deciding intensity of a colour-map pixel;
// 0 when the pixel carries no flora.
int32_t FloraPixelClass(const uint8_t rgb[3], int32_t* kind, int32_t* intensity);
// The density value of a pixel's deciding intensity: (1 - intensity / 255) x 175 + 50;
// flora needs 210 or more.
float FloraDensity(int32_t intensity);
// The kind and model index an id decodes to.
void FloraDecodeId(int32_t floraId, int32_t* kind, int32_t* index);

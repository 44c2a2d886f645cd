/*
 * Plants trees and rocks on a level's ground around the camera and moves a few box volumes to the
 * nearest of them. Create reads a colour map, loads the models, then fills a grid with one cell
 * per unit, from a cache file if it fits the map and otherwise by probing the world with vertical
 * lines. Each cell holds a ground height and an id that packs the kind and the model. Update turns
 * the cells near the camera into pooled records, and Render draws those records by moving the
 * shared model clumps, so Update has to run before Render. Destroy releases what Create left, also
 * after a Create that stopped halfway.
 */
#include "game/level/props/flora.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "game/level/image_pixel.h"
#include "game/level/load_clump.h"
#include "game/level/object.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/static_volume.h"
#include "game/level/scene.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

namespace {

constexpr DWORD MAP_VALUE_SIZE = 16;
// A stored id is kind * KIND_ID_STEP + index, so these values are part of the cache format and
// also index treeModels, rockModels and treeLods.
constexpr int32_t KIND_ROCK_AREAS = 0;
constexpr int32_t KIND_MAIN = 1;
constexpr int32_t KIND_SWAMP = 2;
constexpr int32_t KIND_ID_STEP = 100;
// A rock's index is FLORA_ROCK_BASE plus its place in the list, so FLORA_ROCK_BASE plus this limit
// must not exceed KIND_ID_STEP, or a rock's id would decode as the next kind.
constexpr int32_t MAX_ROCK_MODELS = 40;
// The grid builder's line runs from this height down to its negative.
constexpr float PROBE_HEIGHT = 300.0f;
// The square of 600, the full length of the probe line from 300 down to -300.
constexpr float NO_HIT_DISTANCE2 = 360000.0f;
constexpr float PIXEL_SCALE = 1.0f / 255.0f;
constexpr float DENSITY_RANGE = 175.0f;
constexpr float DENSITY_BASE = 50.0f;
// Of the densities from 50 to 225, only those from here up can plant. Intensity 21 gives about
// 210.6 and passes, 22 gives about 209.9 and does not.
constexpr float DENSITY_THRESHOLD = 210.0f;
constexpr int32_t SWAMP_MIN_BLUE = 5;
constexpr int ROCK_CHANCE_RANGE = 10000;
// The draw has to exceed this, so 9991 to 9999 pass: 9 of 10000.
constexpr int ROCK_CHANCE_ABOVE = 9990;
// A candidate is seen from a point this far above its cell and must lie ahead of the camera.
constexpr float VIEW_RAISE = 10.0f;
// Compared with the cosine between the view direction and the vector from the candidate back to
// the camera, which is negative for things in front.
constexpr float AHEAD_LIMIT = -0.05f;
constexpr float FADE_START = 35.0f;
constexpr float FADE_RANGE = 200.0f;
// Over the full FADE_RANGE this takes away 200 * 0.0025 = 0.5, so a far tree fades to half and not
// to nothing.
constexpr float FADE_RATE = 0.0025f;
constexpr float MAX_FLORA_HEIGHT = 300.0f;
constexpr RwV3d COLLIDER_HALF = {0.25f, 1.5f, 0.25f};  // a 0.5 x 3.0 x 0.5 box
constexpr float COLLIDER_RESTITUTION = 0.1f;
constexpr float COLLIDER_FRICTION = 0.2f;
constexpr float SECOND_COLLIDER_X = 5.0f;
// Four bytes of height bits, then four bytes of id, both little-endian.
constexpr int32_t CELL_BYTES = 8;
// After the cells, "Terrain.dat" names the map it was built for: a tag, the grid's size and
// its origin, so that a cache of another map is rebuilt. A file of the cells alone (as
// older builds wrote it) is used when its size is the grid's.
constexpr uint8_t TERRAIN_TAG[4] = {'M', 'A', 'P', '1'};
// Four bytes of tag and four values of four bytes each.
constexpr size_t TERRAIN_TRAILER_BYTES = 20;
// "Terrain.dat" is read and written this many cells at a time.
constexpr size_t CELLS_PER_BLOCK = 8192;
// The order matters: Render computes 0, 1 or 2 from the distance and uses it as an offset into the
// atomics found by these names.
const char* const LOD_NAMES[FLORA_LOD_COUNT] = {"lod0", "lod1", "lod2"};

const char* ModelsFolder() { return g_Manager ? g_Manager->modelsFolder : ""; }
const char* TexturesFolder() { return g_Manager ? g_Manager->texturesFolder : ""; }

// One model folder of the flora and the list its files go to.
struct ModelFolder {
    const char* subfolder;  // below the Models folder, with its separators
    bool rocks;
    int32_t kind;
    bool required;  // "Trees" and "Rocks" must hold a model
};
constexpr ModelFolder MODEL_FOLDERS[] = {
    {"\\Trees\\", false, KIND_MAIN, true},
    {"\\Trees\\Swamp\\", false, KIND_SWAMP, false},
    {"\\Trees\\Rock\\", false, KIND_ROCK_AREAS, false},
    {"\\Rocks\\", true, KIND_MAIN, true},
    {"\\Rocks\\Swamp\\", true, KIND_SWAMP, false},
    {"\\Rocks\\Rock\\", true, KIND_ROCK_AREAS, false},
};

// Carries the target list through the untyped data pointer of the file enumeration to
// LoadModelFile.
struct ModelScan {
    const ModelFolder* folder;
    PointerArray<RwClump*>* list;
    int32_t limit;
};

// Called once per file found. The list's position becomes the model's index in the stored ids, so
// a cached grid means the same plants only while the files and their order stay the same.
void LoadModelFile(const char* fileName, void* data) {
    auto* scan = static_cast<ModelScan*>(data);
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s%s", ModelsFolder(), scan->folder->subfolder, fileName);
    if (scan->list->count >= scan->limit) {
        // The stored ids hold at most this many designs of a kind.
        Log("FLORA::Create:Too many models, %s left out", path);
        return;
    }
    RwClump* clump = LoadClump(path, 0, 0);
    if (!clump) return;
    Log(scan->folder->rocks ? "Loaded rock %s" : "Loaded tree %s", path);
    // The list owns the clump once it is added. If adding fails, nobody else holds it, so it is
    // destroyed here.
    if (!scan->list->Add(&clump)) RwClumpDestroy(clump);
}

// Puts the value together byte by byte, so neither the alignment of p nor the machine's byte order
// matters.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Writes the origins as raw float bits, so LoadTerrain can compare whole trailers with memcmp; an
// origin that differs in its last bit already counts as another map.
void MakeTerrainTrailer(const FLORA& flora, uint8_t (&out)[TERRAIN_TRAILER_BYTES]) {
    std::memcpy(out, TERRAIN_TAG, sizeof(TERRAIN_TAG));
    WriteU32(out + 4, static_cast<uint32_t>(flora.cellsX));
    WriteU32(out + 8, static_cast<uint32_t>(flora.cellsZ));
    uint32_t bits;
    std::memcpy(&bits, &flora.mapOriginX, sizeof(bits));
    WriteU32(out + 12, bits);
    std::memcpy(&bits, &flora.mapOriginZ, sizeof(bits));
    WriteU32(out + 16, bits);
}

// The name is appended directly, so levelFolder must end with a separator.
void TerrainPath(char (&path)[2048], const char* levelFolder) {
    std::snprintf(path, sizeof(path), "%sTerrain.dat", levelFolder);
}

// The nearest dual-pass ground under the grid builder's line.
struct TerrainHit {
    float best = NO_HIT_DISTANCE2;
    // Stays -1 until dual-pass ground is met; CreateTerrain reads a negative value as no ground.
    int32_t material = -1;
    RwV3d normal = {0.0f, 1.0f, 0.0f};
    RwV3d point = {};
    const RwWorld* world = nullptr;
};

// Runs for the triangles the probe line meets. They are ranked by the squared distance from the
// line's top to the closest point of the triangle, not to the crossing point. It returns the
// intersection in every case, because a null return would end the search early.
RwIntersection* TerrainHitCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                             RwReal distance, void* data) {
    auto* hit = static_cast<TerrainHit*>(data);
    const RwLine& line = intersection->t.line;
    RwV3d foot;
    const float d2 = ClosestPointOnTriangle(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2],
                                            &triangle->normal, &line.start, &foot);
    if (!(d2 < hit->best)) return intersection;
    const RwMaterial* material = nullptr;
    int32_t index = -1;
    // Both the triangle's index and the material index are checked before use; a triangle that
    // fails keeps a null material and is treated like ground of another kind.
    if (triangle->index >= 0 && triangle->index < sector->numPolygons) {
        const RwPolygon& polygon = sector->polygons[triangle->index];
        index = sector->matListWindowBase + polygon.matIndex;
        if (polygon.matIndex != 0xFFFF && index < hit->world->matList.numMaterials)
            material = hit->world->matList.materials[index];
    }
    if (material && material->texture && RwMatFXMaterialGetEffects(material) == rwMATFXEFFECTDUAL) {
        hit->material = index;
        hit->normal = triangle->normal;
        hit->best = d2;
        // distance is the fraction of the line covered so far. For the builder's line, 0.45 gives
        // a height of 300 - 600 * 0.45 = 30.
        hit->point = {line.start.x + (line.end.x - line.start.x) * distance,
                      line.start.y + (line.end.y - line.start.y) * distance,
                      line.start.z + (line.end.z - line.start.z) * distance};
    } else {
        // Nearer ground of another kind hides the dual-pass surface below it.
        hit->material = -1;
    }
    return intersection;
}

// Returns the material so that the walk over the geometry's materials goes on to the next one.
RwMaterial* SetMaterialAlphaCB(RwMaterial* material, void* data) {
    material->color.alpha = static_cast<RwUInt8>(*static_cast<const int32_t*>(data));
    return material;
}

// The flora whose records the draw-order sort compares (the game is single-threaded).
const FLORA* g_SortingFlora = nullptr;

// Sorts indices into the pool, nearest record first. Unused entries of -1 go to the end and
// compare equal to each other, so they are never used to index the pool.
int FloraDistanceCompare(const void* a, const void* b) {
    const int32_t ia = *static_cast<const int32_t*>(a), ib = *static_cast<const int32_t*>(b);
    if (ia < 0 || ib < 0) return (ia < 0) - (ib < 0);
    const float da = g_SortingFlora->instances.data[ia]->distance;
    const float db = g_SortingFlora->instances.data[ib]->distance;
    return da < db ? -1 : (da > db ? 1 : 0);
}

}  // namespace

// Full alpha up to 35 units, then a linear fall that stops at 235. A distance of 135 gives (1 -
// 100 * 0.0025) * 255 = 191, and 235 or more gives 127.
int32_t FloraAlpha(float horizontalDistance) {
    float over = horizontalDistance - FADE_START;
    over = over < 0.0f ? 0.0f : (over > FADE_RANGE ? FADE_RANGE : over);
    const int32_t alpha = static_cast<int32_t>((1.0f - over * FADE_RATE) * 255.0f);
    return alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
}

// The strictly strongest channel picks the kind, and ties go to the blue branch. The intensity is
// not always that channel: red areas use blue, blue areas use red. So (3, 20, 4) is KIND_MAIN at
// 20, white is KIND_SWAMP at 255, and (10, 10, 3) returns 0 with both outputs left unset.
int32_t FloraPixelClass(const uint8_t rgb[3], int32_t* kind, int32_t* intensity) {
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    if (g > r && g > b) {
        *kind = KIND_MAIN;
        *intensity = g;
    } else if (r > g && r > b) {
        *kind = KIND_ROCK_AREAS;
        *intensity = b;
    } else if (b >= SWAMP_MIN_BLUE) {
        *kind = KIND_SWAMP;
        *intensity = r;
    } else {
        return 0;
    }
    return 1;
}

// Falls as the intensity rises: 0 gives 225 and 255 gives 50, so dark map pixels are the ones that
// pass the threshold.
float FloraDensity(int32_t intensity) {
    return (1.0f - static_cast<float>(intensity) * PIXEL_SCALE) * DENSITY_RANGE + DENSITY_BASE;
}

// Undoes the packing of PickFlora: 203 becomes KIND_SWAMP with index 3. The empty id -1 comes out
// as KIND_ROCK_AREAS with index -1, so callers must test the index and not the kind.
void FloraDecodeId(int32_t floraId, int32_t* kind, int32_t* index) {
    if (floraId >= 2 * KIND_ID_STEP) {
        *kind = KIND_SWAMP;
        *index = floraId - 2 * KIND_ID_STEP;
    } else if (floraId >= KIND_ID_STEP) {
        *kind = KIND_MAIN;
        *index = floraId - KIND_ID_STEP;
    } else {
        *kind = KIND_ROCK_AREAS;
        *index = floraId;
    }
}

FLORA::FLORA(SCENE* owner) : scene(owner) {
    for (int32_t& entry : drawOrder)
        entry = -1;
}

FLORA::~FLORA() {
    Destroy();
    instances.Free();
    for (int k = 0; k < FLORA_KINDS; ++k) {
        treeModels[k].Free();
        rockModels[k].Free();
        treeLods[k].Free();
    }
}

// Needs colourMap to be loaded already, since the pixel scales come from its size.
int32_t FLORA::ReadMap(const char* levelFolder) {
    char path[2048];
    std::snprintf(path, sizeof(path), "%sLevel.dat", levelFolder);
    auto read = [&path](const char* key, const char* def) {
        char text[MAP_VALUE_SIZE];
        // The fallback passed here is empty so that a missing key can be told from a present one;
        // the real default is filled in below and goes through the same parser.
        GetPrivateProfileStringA("Map", key, "", text, MAP_VALUE_SIZE, path);
        if (!text[0]) {
            // A missing or damaged Level.dat gives the large default map: say so, as its
            // grid takes long to build and much room to cache.
            Log("FLORA::Create: %s has no [Map] %s, using %s", path, key, def);
            std::snprintf(text, sizeof(text), "%s", def);
        }
        return static_cast<float>(crt_atof(text));
    };
    mapOriginX = read("MapOriginX", "-1536.0");
    mapOriginZ = read("MapOriginZ", "512.0");
    mapWidthX = read("MapWidthX", "2560.0");
    mapWidthZ = read("MapWidthZ", "2560.0");
    // The grid holds one cell per unit: a side of 0 would divide, a huge or negative one
    // overflow the grid's size.
    const bool xOk = mapWidthX >= 1.0f && mapWidthX < static_cast<float>(FLORA_MAP_MAX_SIDE + 1);
    const bool zOk = mapWidthZ >= 1.0f && mapWidthZ < static_cast<float>(FLORA_MAP_MAX_SIDE + 1);
    // The range tests above already refuse widths that are not numbers; the origins have no range,
    // so they are tested for being finite.
    if (!xOk || !zOk || !std::isfinite(mapOriginX) || !std::isfinite(mapOriginZ)) {
        LogError("ERROR::FLORA:Create: map of %f by %f at %f, %f is outside 1..%i units: no flora", mapWidthX,
                 mapWidthZ, mapOriginX, mapOriginZ, FLORA_MAP_MAX_SIDE);
        return 0;
    }
    // A fraction is cut off, so a width of 2560.5 gives 2560 cells, while the pixel scale below
    // still uses the full width.
    cellsX = static_cast<int32_t>(mapWidthX);
    cellsZ = static_cast<int32_t>(mapWidthZ);
    // For example, a map 512 pixels wide over 2560 units gives 0.2 pixels per unit, so five cells
    // in a row share a pixel.
    pixelsPerUnitX = static_cast<float>(colourMap->width) / mapWidthX;
    pixelsPerUnitZ = static_cast<float>(colourMap->height) / mapWidthZ;
    lodDistance0 = 100.0f;
    lodDistance1 = 200.0f;
    return 1;
}

int32_t FLORA::LoadModels() {
    for (const ModelFolder& folder : MODEL_FOLDERS) {
        // Trees are limited to FLORA_ROCK_BASE because indices from there on mean rocks.
        ModelScan scan = {&folder, folder.rocks ? &rockModels[folder.kind] : &treeModels[folder.kind],
                          folder.rocks ? MAX_ROCK_MODELS : FLORA_ROCK_BASE};
        char pattern[2048];
        std::snprintf(pattern, sizeof(pattern), "%s%s*.dff", ModelsFolder(), folder.subfolder);
        if (ForEachPlacementFile(pattern, LoadModelFile, &scan) == 0 && folder.required) {
            Log("FLORA::Create:Could not find any Models at %s", pattern);
            return 0;
        }
    }
    // The level-of-detail atomics of each tree, found once.
    for (int k = 0; k < FLORA_KINDS; ++k) {
        for (int i = 0; i < treeModels[k].count; ++i) {
            for (const char* name : LOD_NAMES) {
                // The result is added without a test, null included, so each tree keeps
                // FLORA_LOD_COUNT entries and Render can find them at model * FLORA_LOD_COUNT +
                // lod.
                RwAtomic* atomic = FindAtomicByUserData(treeModels[k].data[i], name);
                treeLods[k].Add(&atomic);
            }
        }
    }
    return 1;
}

// Does nothing without a physics universe. A box that cannot be created leaves a null slot, which
// Update and Destroy skip.
void FLORA::MakeColliders() {
    RwpUniverse* universe = scene ? scene->universe : nullptr;
    if (!universe) return;
    for (int j = 0; j < FLORA_COLLIDERS; ++j) {
        const RwpV3d half = {COLLIDER_HALF.x, COLLIDER_HALF.y, COLLIDER_HALF.z};
        colliders[j] = RwpBoxCreate(&half);
        if (!colliders[j]) continue;
        RwpVolumeSetRestitution(colliders[j], COLLIDER_RESTITUTION);
        RwpVolumeSetFriction(colliders[j], COLLIDER_FRICTION);
        RwpUniverseAddVolume(universe, colliders[j], 0);
        RwMatrix place = {};
        place.right = {1.0f, 0.0f, 0.0f};
        place.up = {0.0f, 1.0f, 0.0f};
        place.at = {0.0f, 0.0f, 1.0f};
        // Only a starting place; Update moves the boxes to plants once there are some in view.
        place.pos = {j == 0 ? 0.0f : SECOND_COLLIDER_X, 0.0f, 0.0f};
        const RwpMatrix transform = ToPhysicsMatrix(place);
        RwpVolumeSetTransform(colliders[j], &transform);
    }
}

// Returns the number of KIND_MAIN tree models, or 0 on failure. The order of steps is fixed: the
// map image comes before ReadMap, the grid's size before AllocateCells, and the models before the
// terrain, because PickFlora draws from their counts. A failure leaves what was made so far for
// Destroy.
int32_t FLORA::Create(const char* levelFolder, int32_t radius) {
    char path[2048];
    std::snprintf(path, sizeof(path), "%s\\", TexturesFolder());
    // The image path is global engine state, and nothing here restores the former one.
    RwImageSetPath(path);
    Log("Loading Flora");
    ringRadius = radius;
    if (!levelFolder) return 0;

    std::snprintf(path, sizeof(path), "%sTrees.png", levelFolder);
    colourMap = RwImageRead(path);
    if (!colourMap) {
        // A level without the map has no flora; a map that is there but cannot be read is
        // damage.
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            LogError("ERROR::FLORA:Create: could not read %s: no flora", path);
        return 0;
    }
    if (colourMap->depth != 32) {
        // The map is sampled as 32-bit pixels.
        RwImage* full = RwImageCreate(colourMap->width, colourMap->height, 32);
        // The old image is released only after the copy has worked; on failure colourMap still
        // holds it and Destroy frees it.
        if (full && RwImageAllocatePixels(full) && RwImageCopy(full, colourMap)) {
            RwImageDestroy(colourMap);
            colourMap = full;
        } else {
            if (full) RwImageDestroy(full);
            LogError("ERROR::FLORA:Create: could not convert %s to 32 bits", path);
            return 0;
        }
    }
    if (!ReadMap(levelFolder)) return 0;
    if (!LoadModels()) return 0;

    if (!CreatePool()) return 0;
    MakeColliders();
    if (!AllocateCells()) return 0;
    // CreateTerrain runs only when the cache is refused. It writes every cell, so cells half
    // filled by a broken read do not matter.
    if (!LoadTerrain(levelFolder) && !CreateTerrain(levelFolder)) return 0;
    Log("FLORA MANAGER Created");
    return treeModels[KIND_MAIN].count;
}

// Fills the pool up to its fixed size, counting from what is already there. Update plants nothing
// while the pool is short.
int32_t FLORA::CreatePool() {
    while (instances.count < FLORA_POOL_SIZE) {
        auto* record = new (std::nothrow) FloraInstance();
        if (!record) return 0;
        RwMatrixSetIdentity(&record->matrix);
        if (!instances.Add(&record)) {
            delete record;
            return 0;
        }
    }
    return 1;
}

int32_t FLORA::AllocateCells() {
    delete[] cells;
    cells = nullptr;
    if (cellsX <= 0 || cellsZ <= 0) return 0;
    // Both sides are widened before the multiplication so that the product is not computed in
    // 32-bit signed arithmetic.
    cells = new (std::nothrow) TerrainCell[static_cast<size_t>(cellsX) * static_cast<size_t>(cellsZ)];
    return cells ? 1 : 0;
}

// Returns 1 only when all cells were read. It judges the file by its exact size first and, if
// there is a trailer, by comparing that with one made from the current map.
int32_t FLORA::LoadTerrain(const char* levelFolder) {
    Log("Loading Terrain Terrain");
    if (!cells || !levelFolder) return 0;
    char path[2048];
    TerrainPath(path, levelFolder);
    FILE* file = win32_fopen(path, "rb");
    if (!file) return 0;
    const size_t total = static_cast<size_t>(cellsX) * static_cast<size_t>(cellsZ);
    // The cells alone, or the cells and the trailer of this map; anything else was built
    // for another map (or cut short) and is rebuilt.
    const uint64_t cellBytes = static_cast<uint64_t>(total) * CELL_BYTES;
    // Stays 0 if the size cannot be found, which matches neither accepted size because the grid
    // has at least one cell.
    uint64_t size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        size = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    bool fits = size == cellBytes;
    if (size == cellBytes + TERRAIN_TRAILER_BYTES) {
        uint8_t stored[TERRAIN_TRAILER_BYTES], expected[TERRAIN_TRAILER_BYTES];
        MakeTerrainTrailer(*this, expected);
        fits = std::fseek(file, static_cast<long>(cellBytes), SEEK_SET) == 0 &&
               std::fread(stored, 1, sizeof(stored), file) == sizeof(stored) &&
               std::memcmp(stored, expected, sizeof(stored)) == 0;
    }
    // The size and trailer checks moved the file position, so it goes back to the first cell
    // before reading.
    if (!fits || std::fseek(file, 0, SEEK_SET) != 0) {
        Log("FLORA::LoadTerrain: %s was not built for this map of %i by %i at %g, %g: rebuilding", path, cellsX, cellsZ,
            static_cast<double>(mapOriginX), static_cast<double>(mapOriginZ));
        std::fclose(file);
        return 0;
    }
    // 8192 cells of 8 bytes make 64 KiB, held in static storage instead of on the stack; two loads
    // must therefore not run at once.
    static uint8_t block[CELLS_PER_BLOCK * CELL_BYTES];
    size_t done = 0;
    while (done < total) {
        const size_t n = total - done < CELLS_PER_BLOCK ? total - done : CELLS_PER_BLOCK;
        // A short read leaves done below total, and the function then returns 0.
        if (std::fread(block, CELL_BYTES, n, file) != n) break;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t height = ReadU32(block + i * CELL_BYTES);
            const uint32_t id = ReadU32(block + i * CELL_BYTES + 4);
            std::memcpy(&cells[done + i].groundHeight, &height, sizeof(float));
            cells[done + i].floraId = static_cast<int32_t>(id);
        }
        done += n;
    }
    std::fclose(file);
    return done == total ? 1 : 0;
}

// Takes grid indices, not world positions, and returns a packed id or -1 for an empty cell.
int32_t FLORA::PickFlora(int32_t x, int32_t z) const {
    const float px = std::fabs(static_cast<float>(x) * pixelsPerUnitX);
    const float pz = std::fabs(static_cast<float>(z) * pixelsPerUnitZ);
    uint8_t pixel[4];
    if (!GetImagePixel(colourMap, static_cast<int32_t>(px), static_cast<int32_t>(pz), pixel)) return -1;
    int32_t kind = 0, intensity = 0;
    if (!FloraPixelClass(pixel, &kind, &intensity)) return -1;
    const float v = FloraDensity(intensity);
    if (v < DENSITY_THRESHOLD) return -1;
    // Seeding from the map position makes the draws repeatable, so a rebuild with the same map and
    // models gives the same plants. It also resets the shared generator for whoever draws from it
    // next.
    crt_srand(static_cast<unsigned int>(px * pz));
    const int n = treeModels[kind].count;
    const int t = static_cast<int>(v);
    // The result runs from -t to n - 1, and only 0 and up plants. With 10 models and t = 220, that
    // is 10 of 230 cells. As t is at least 210 here, the divisor cannot be 0, and a kind without
    // tree models plants nothing, rocks included.
    int r = crt_rand() % (n + t) - t;
    if (r < 0) return -1;
    if (crt_rand() % ROCK_CHANCE_RANGE > ROCK_CHANCE_ABOVE) {
        // A rock pick of 0 stands tree model 0 of the kind there; a kind without rock
        // models keeps its tree pick.
        const int rocks = rockModels[kind].count;
        if (rocks > 0) {
            const int rock = crt_rand() % rocks;
            r = rock > 0 ? rock + FLORA_ROCK_BASE : 0;
        }
    }
    return kind * KIND_ID_STEP + r;
}

// Drops a vertical line through every cell and keeps the height and a plant where it finds
// dual-pass ground. The grid in memory is the result; saving it is optional, so a failed write
// still returns 1.
int32_t FLORA::CreateTerrain(const char* levelFolder) {
    Log("Creating Terrain Data");
    RwWorld* world = scene ? scene->world : nullptr;
    if (!cells || !levelFolder || !colourMap) return 0;
    for (int32_t z = 0; z < cellsZ; ++z) {
        for (int32_t x = 0; x < cellsX; ++x) {
            TerrainCell& cell = cells[static_cast<size_t>(z) * cellsX + x];
            // A cell stands for the world position index + origin; CellAt reverses this, and the
            // two have to stay in step.
            const float wx = static_cast<float>(x) + mapOriginX, wz = static_cast<float>(z) + mapOriginZ;
            RwIntersection line = {};
            line.type = rwINTERSECTLINE;
            line.t.line.start = {wx, PROBE_HEIGHT, wz};
            line.t.line.end = {wx, -PROBE_HEIGHT, wz};
            TerrainHit hit;
            hit.point = line.t.line.end;
            hit.world = world;
            if (world) RwCollisionWorldForAllIntersections(world, &line, TerrainHitCB, &hit);
            // Covers a line that met nothing, a missing world, and ground that is not dual-pass;
            // such cells get no plant.
            if (!(hit.best < NO_HIT_DISTANCE2) || hit.material < 0) {
                cell = {FLORA_NO_GROUND, -1};
                continue;
            }
            cell.groundHeight = hit.point.y;
            cell.floraId = PickFlora(x, z);
        }
    }
    Log("Saving terrain Data");
    char path[2048];
    TerrainPath(path, levelFolder);
    FILE* file = win32_fopen(path, "wb");
    bool written = file != nullptr;
    const size_t total = static_cast<size_t>(cellsX) * static_cast<size_t>(cellsZ);
    static uint8_t block[CELLS_PER_BLOCK * CELL_BYTES];
    for (size_t done = 0; written && done < total;) {
        const size_t n = total - done < CELLS_PER_BLOCK ? total - done : CELLS_PER_BLOCK;
        for (size_t i = 0; i < n; ++i) {
            uint32_t height;
            std::memcpy(&height, &cells[done + i].groundHeight, sizeof(float));
            WriteU32(block + i * CELL_BYTES, height);
            WriteU32(block + i * CELL_BYTES + 4, static_cast<uint32_t>(cells[done + i].floraId));
        }
        written = std::fwrite(block, CELL_BYTES, n, file) == n;
        done += n;
    }
    if (written) {
        uint8_t trailer[TERRAIN_TRAILER_BYTES];
        MakeTerrainTrailer(*this, trailer);
        written = std::fwrite(trailer, 1, sizeof(trailer), file) == sizeof(trailer);
    }
    // Buffered data may only reach the disk on closing, so a failed close counts as a failed
    // write.
    if (file && std::fclose(file) != 0) written = false;
    // The grid is built: a cache that cannot be written only costs the next load its build.
    if (!written) LogError("ERROR::FLORA:CreateTerrain: could not write %s", path);
    return 1;
}

// Takes world coordinates and returns null outside the map. The range is tested on the floats
// before they become unsigned indices, as a negative one must not be converted. With an origin of
// -1536, x = 0 is column 1536. The pointer is valid until the grid is allocated again or
// destroyed.
const TerrainCell* FLORA::CellAt(int32_t x, int32_t z) const {
    if (!cells) return nullptr;
    const float fx = static_cast<float>(x) - mapOriginX, fz = static_cast<float>(z) - mapOriginZ;
    if (!(fx >= 0.0f && fx < static_cast<float>(cellsX) && fz >= 0.0f && fz < static_cast<float>(cellsZ)))
        return nullptr;
    return &cells[static_cast<size_t>(fz) * cellsX + static_cast<size_t>(fx)];
}

// Rebuilds the set of visible plants from scratch on each call; nothing is carried over but the
// places of the colliders.
int32_t FLORA::Update(RwCamera* camera, int32_t) {
    // Done before the early return, so without a camera or a grid Render draws nothing instead of
    // the last set.
    for (int i = 0; i < instances.count; ++i)
        instances.data[i]->model = -1;
    for (int32_t& entry : drawOrder)
        entry = -1;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!frame || !cells || instances.count < FLORA_POOL_SIZE) return 1;
    const RwMatrix* view = RwFrameGetMatrix(frame);
    const RwV3d p = view->pos, a = view->at;
    const int32_t cx = static_cast<int32_t>(p.x), cz = static_cast<int32_t>(p.z);
    int32_t filled = 0;
    // Square rings grow outward from the camera, so when the pool runs full it is the outer plants
    // that are missing. Ring 0 has length 0, so the camera's own cell is never visited.
    for (int32_t r = 0; r <= 2 * ringRadius && filled < FLORA_POOL_SIZE; ++r) {
        const int32_t length = 2 * r;
        for (int32_t side = 0; side < 4 && filled < FLORA_POOL_SIZE; ++side) {
            for (int32_t k = 0; k < length && filled < FLORA_POOL_SIZE; ++k) {
                int32_t x, z;
                // Each side starts at one corner and stops one cell before the next, so a ring of
                // 8 * r cells visits no cell twice. For r = 1, side 0 covers (cx + 1, cz + 1) and
                // (cx + 1, cz).
                switch (side) {
                case 0: x = cx + r, z = cz + r - k; break;
                case 1: x = cx + r - k, z = cz - r; break;
                case 2: x = cx - r, z = cz - r + k; break;
                default: x = cx - r + k, z = cz + r; break;
                }
                // Uses one cell in four. The test is on world coordinates and not on the offset
                // from the camera, so plants stay in place as the camera moves.
                if (x % 2 != 0 || z % 2 != 0) continue;
                const TerrainCell* cell = CellAt(x, z);
                // Written so that a height that is not a number is refused too.
                if (!cell || !(cell->groundHeight <= MAX_FLORA_HEIGHT)) continue;
                int32_t kind, index;
                FloraDecodeId(cell->floraId, &kind, &index);
                // An empty cell's id of -1 ends up here as a negative index.
                if (index < 0) continue;
                // Raised from the camera's height, not the ground's, so slopes do not affect the
                // test or the distance; the distance is about 10 even for a plant close by.
                const RwV3d q = {static_cast<float>(x), p.y + VIEW_RAISE, static_cast<float>(z)};
                const RwV3d d = {p.x - q.x, p.y - q.y, p.z - q.z};
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                if (!(distance > 0.0f)) continue;
                // d points from the candidate to the camera, so a plant ahead gives a negative
                // value. At 30 units straight ahead on a level view it is -30 / 31.6 = -0.95 and
                // the plant is kept; one directly beside gives 0 and is dropped.
                if ((a.x * d.x + a.y * d.y + a.z * d.z) / distance >= AHEAD_LIMIT) continue;
                FloraInstance* record = instances.data[filled];
                record->model = index;
                record->kind = kind;
                RwMatrixSetIdentity(&record->matrix);
                record->matrix.pos = {q.x, cell->groundHeight, q.z};
                record->distance = distance;
                // Fading uses the distance on the ground plane, while record->distance, used for
                // sorting and the level of detail, includes the raise.
                const float hx = p.x - q.x, hz = p.z - q.z;
                record->alpha = FloraAlpha(std::sqrt(hx * hx + hz * hz));
                drawOrder[filled] = filled;
                ++filled;
            }
        }
    }
    // The comparison function gets no context argument, so the flora is handed over in this global
    // for the length of the sort.
    g_SortingFlora = this;
    crt_qsort(drawOrder, FLORA_POOL_SIZE, sizeof(drawOrder[0]), FloraDistanceCompare);
    g_SortingFlora = nullptr;
    // The first entries are now the nearest plants in view. With fewer plants than colliders, the
    // remaining boxes stay where they were last put.
    for (int j = 0; j < FLORA_COLLIDERS; ++j) {
        if (drawOrder[j] < 0 || !colliders[j]) continue;
        const RwpMatrix transform = ToPhysicsMatrix(instances.data[drawOrder[j]]->matrix);
        RwpVolumeSetTransform(colliders[j], &transform);
    }
    return 1;
}

// Many records share one clump, so its place and alpha are set for each record and drawn at once;
// they hold only until the next record with that model.
int32_t FLORA::Render(void*) {
    for (int i = 0; i < instances.count; ++i) {
        const FloraInstance* record = instances.data[i];
        if (record->model < 0 || record->kind < 0 || record->kind >= FLORA_KINDS) continue;
        RwClump* clump = nullptr;
        RwAtomic* atomic = nullptr;
        if (record->model >= FLORA_ROCK_BASE) {
            const int32_t rock = record->model - FLORA_ROCK_BASE;
            if (rock >= rockModels[record->kind].count) continue;
            clump = rockModels[record->kind].data[rock];
            atomic = GetAtomicByIndex(clump, 0);
        } else {
            if (record->model >= treeModels[record->kind].count) continue;
            clump = treeModels[record->kind].data[record->model];
            // Below 100 units it takes lod0, below 200 lod1, and lod2 beyond that.
            const int lod = record->distance < lodDistance0 ? 0 : (record->distance < lodDistance1 ? 1 : 2);
            atomic = treeLods[record->kind].data[record->model * FLORA_LOD_COUNT + lod];
            if (atomic) {
                if (RwGeometry* geometry = RwAtomicGetGeometry(atomic)) {
                    int32_t alpha = record->alpha;
                    RwGeometryForAllMaterials(geometry, SetMaterialAlphaCB, &alpha);
                    // Without this flag the renderer ignores the material colour, and the alpha
                    // set above would have no effect. Rocks skip this block and do not fade.
                    geometry->flags |= rwGEOMFLAGMATCOLOR;
                }
            }
        }
        if (!atomic) continue;
        RwFrame* root = RwClumpGetFrame(clump);
        if (!root) continue;
        *RwFrameGetMatrix(root) = record->matrix;
        // The matrix was written directly, so its internal flags are refreshed and the frame is
        // marked as changed before anything is derived from it.
        RwMatrixUpdate(RwFrameGetMatrix(root));
        RwFrameMarkDirty(root);
        // Called for its effect, not its result: it brings the atomic's world matrix up to date
        // with the moved root before drawing.
        if (RwFrame* own = RwAtomicGetFrame(atomic)) RwFrameGetWorldMatrix(own);
        // Draws the one atomic instead of the clump, since the clump holds all levels of detail of
        // a tree.
        if (atomic->renderCallBack) atomic->renderCallBack(atomic);
    }
    return 1;
}

// Can run again without harm, as lists are emptied and pointers cleared; the destructor relies on
// this after an explicit call. The scene must still exist if there are colliders.
void FLORA::Destroy() {
    for (int k = 0; k < FLORA_KINDS; ++k) {
        for (PointerArray<RwClump*>* list : {&treeModels[k], &rockModels[k]}) {
            for (int i = 0; i < list->count; ++i)
                RwClumpDestroy(list->data[i]);
            list->Free();
        }
        // These atomics belong to the tree clumps destroyed above, so only the list itself is
        // released.
        treeLods[k].Free();
    }
    for (int i = 0; i < instances.count; ++i)
        delete instances.data[i];
    instances.Free();
    for (RwpVolume*& collider : colliders) {
        if (!collider) continue;
        // The volume leaves the universe before it is destroyed, or the universe would keep a
        // dangling pointer.
        if (scene && scene->universe) RwpUniverseRemoveVolume(scene->universe, collider);
        RwpVolumeDestroy(collider);
        collider = nullptr;
    }
    if (colourMap) RwImageDestroy(colourMap);
    colourMap = nullptr;
    delete[] cells;
    cells = nullptr;
}

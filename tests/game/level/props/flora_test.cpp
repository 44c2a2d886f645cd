// Flora: the colour map's classes, the terrain grid built from the level's dual-pass
// ground and cached in "Terrain.dat", the ring walk that fills the pool around the
// camera, the fade and levels of detail of the drawing, and the map's bad sizes.
#include "game/level/props/flora.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_volume.h"
#include "support/flora_models.h"
#include "support/level_scene_models.h"
#include "support/model_kit.h"
#include "tests/game/level/props/prop_fixture.h"

namespace {

// Filled by the render callback below. It is shared by the whole file, so a test clears it before
// it draws.
std::vector<RwAtomic*> g_FloraDrawn;
// Takes the place of an atomic's own rendering. It returns the atomic, as a RenderWare render
// callback does on success.
RwAtomic* RecordFloraDraw(RwAtomic* atomic) {
    g_FloraDrawn.push_back(atomic);
    return atomic;
}

// The stand-in device keeps no pixels: rasters are records only.
RwBool FloraRasterRecord(void*, void*, RwInt32) { return TRUE; }

// Every texture a level names is found, as a 4 x 4 raster.
RwTexture* FloraAnyTexture(const RwChar* name, const RwChar*) { return MakeRasterTexture(name); }

// Gives the tests a level with real ground, image reading and textures that are always found, and
// an FLORA that is either created from files or filled by hand with MakeGrid.
class FloraTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        // Creating and destroying rasters goes through these two device entries, so both must
        // succeed for textures to exist here.
        RwEngineInstance->stdFunc[rwSTANDARDRASTERCREATE] = FloraRasterRecord;
        RwEngineInstance->stdFunc[rwSTANDARDRASTERDESTROY] = FloraRasterRecord;
        // The colour map is read from Trees.png, which needs the format to be registered first.
        ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
        // The read callback belongs to the whole engine, so the old one is kept for TearDown to
        // put back.
        savedRead_ = RwTextureGetReadCallBack();
        RwTextureSetReadCallBack(FloraAnyTexture);
        // The level's ground: a flat dual-pass "grass01" world at y = 0 over [-50, 50].
        ASSERT_TRUE(WriteFileWithFolders(LevelPath("world.bsp"), LevelWorldBytes()));
        RwWorldDestroy(scene_.world);
        // Cleared at once, so that a failed read leaves null for the assertion below and not the
        // destroyed world.
        scene_.world = nullptr;
        if (RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, LevelPath("world.bsp").c_str())) {
            if (RwStreamFindChunk(stream, rwCHUNKWORLD, nullptr, nullptr)) scene_.world = RwWorldStreamRead(stream);
            RwStreamClose(stream, nullptr);
        }
        ASSERT_NE(scene_.world, nullptr);
    }
    void TearDown() override {
        // Done while the scene and the engine still stand. The member's own destructor runs after
        // TearDown, when PropTest has already taken its part down.
        flora_.Destroy();
        RwTextureSetReadCallBack(savedRead_);
        PropTest::TearDown();
    }
    // Trees.png, the models and Level.dat's [Map] of the sample level.
    void WriteFloraFiles(const std::string& map = FloraMapSection()) {
        ASSERT_TRUE(WriteFloraMap(LevelPath("Trees.png")));
        ASSERT_TRUE(WriteFloraModels(tree_.Path("Models")));
        ASSERT_TRUE(WriteFileWithFolders(LevelPath("Level.dat"), map));
    }
    // A missing file gives an empty vector, so a size check also proves that the file exists.
    std::vector<char> TerrainBytes() const {
        std::ifstream in(LevelPath("Terrain.dat"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A grid of side x side cells from (origin, origin), every cell the same, and the pool.
    void MakeGrid(int side, float origin, TerrainCell fill) {
        // Drops the cells and pool of an earlier grid before new ones are allocated.
        flora_.Destroy();
        flora_.cellsX = flora_.cellsZ = side;
        flora_.mapOriginX = flora_.mapOriginZ = origin;
        // Width and cell count are equal, so one cell covers one unit. A side of 200 from -100
        // spans -100 up to 100.
        flora_.mapWidthX = flora_.mapWidthZ = static_cast<float>(side);
        ASSERT_EQ(flora_.AllocateCells(), 1);
        for (int i = 0; i < side * side; ++i)
            flora_.cells[i] = fill;
        ASSERT_EQ(flora_.CreatePool(), 1);
    }
    // Finds a cell by world position in a grid stored row by row along x. In the 64 x 64 map
    // starting at -32, Cell(0, 0) is entry 32 * 64 + 32 = 2080. The position must not lie below
    // the origin, since the offsets are turned into unsigned values.
    TerrainCell& Cell(int x, int z) {
        return flora_.cells[static_cast<size_t>(z - flora_.mapOriginZ) * flora_.cellsX +
                            static_cast<size_t>(x - flora_.mapOriginX)];
    }
    // A record with a negative model is free, so those from 0 up are in use.
    int UsedRecords() const {
        int used = 0;
        for (int i = 0; i < flora_.instances.count; ++i)
            used += flora_.instances.data[i]->model >= 0 ? 1 : 0;
        return used;
    }
    // The ring is the larger of the two distances along x and z, so (-4, 7) is on ring 7. It is
    // counted from the world origin, next to which the camera of the ring test stands.
    static int Ring(const FloraInstance* r) {
        return static_cast<int>(std::max(std::fabs(r->matrix.pos.x), std::fabs(r->matrix.pos.z)));
    }

    RwTextureCallBackRead savedRead_ = nullptr;
    // Made before SetUp swaps the world, which works because it is given the scene and not the
    // world itself.
    FLORA flora_{&scene_};
};

TEST(FloraPixels, TheColourMapsClassesAndTheDensityThreshold) {
    struct Case {
        uint8_t rgb[3];
        int32_t has, kind, intensity;
    };
    const Case cases[] = {
        {{0, 0, 255}, 1, 2, 0},     // pure blue: swamp, intensity from red
        {{255, 0, 0}, 1, 0, 0},     // pure red: rock areas, intensity from blue
        {{0, 10, 0}, 1, 1, 10},     // faint green: main trees
        {{0, 0, 0}, 0, 0, 0},       // black: none
        {{10, 10, 4}, 0, 0, 0},     // no dominant red or green, blue below 5
        {{10, 10, 5}, 1, 2, 10},    // blue of 5 is enough for the swamp
        {{30, 30, 200}, 1, 2, 30},  // blue area
    };
    for (const Case& c : cases) {
        int32_t kind = -1, intensity = -1;
        EXPECT_EQ(FloraPixelClass(c.rgb, &kind, &intensity), c.has) << int(c.rgb[0]) << "," << int(c.rgb[1]);
        // Without a class the kind and intensity are not part of the result, so they are not
        // compared.
        if (!c.has) continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(intensity, c.intensity);
    }
    EXPECT_FLOAT_EQ(FloraDensity(0), 225.0f);
    // A cell carries flora while its density is at least 210. Density falls as intensity rises, so
    // the faint colours are the ones that grow something, and 22 is the first intensity that does
    // not.
    EXPECT_GE(FloraDensity(21), 210.0f) << "intensities up to 21 carry flora";
    EXPECT_LT(FloraDensity(22), 210.0f);

    int32_t kind, index;
    // An id is kind * 100 + index: 201 is kind 2, index 1, and 160 is kind 1, index 60. Indices
    // from FLORA_ROCK_BASE up stand for rocks.
    FloraDecodeId(201, &kind, &index);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 1);
    FloraDecodeId(160, &kind, &index);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(index, 60);
    FloraDecodeId(-1, &kind, &index);
    // The id of an empty cell must decode to a negative index, so that it cannot be taken for
    // model 0.
    EXPECT_LT(index, 0);
}

TEST(FloraPixels, TreesFadeFrom35UnitsTo127From235) {
    // Alpha falls by 128 over 200 units and is held at both ends. Halfway, at 135, it has lost 64,
    // which gives 191.
    const std::pair<float, int32_t> cases[] = {{0.0f, 255}, {35.0f, 255}, {135.0f, 191}, {235.0f, 127}, {900.0f, 127}};
    for (const auto& [distance, alpha] : cases)
        EXPECT_EQ(FloraAlpha(distance), alpha) << distance;
}

TEST_F(FloraTest, CreateBuildsTheGridOnceFromTheDualPassGroundAndTheMap) {
    WriteFloraFiles();
    // Comes before Create, which needs the universe to make the colliders checked below.
    MakeUniverse();
    ASSERT_EQ(flora_.Create(LevelFolder().c_str(), 100), 1) << "one main tree model";
    for (const char* line : {"Loading Flora", "Loaded tree ", "Loaded rock ", "Loading Terrain Terrain",
                             "Creating Terrain Data", "Saving terrain Data", "FLORA MANAGER Created"})
        EXPECT_TRUE(LogHas(line)) << line;
    EXPECT_EQ(flora_.instances.count, FLORA_POOL_SIZE);
    EXPECT_NE(flora_.colliders[0], nullptr);
    EXPECT_FLOAT_EQ(flora_.colliders[1]->transform.pos.x, 5.0f);
    const std::vector<char> first = TerrainBytes();
    // The extra 20 bytes are a 4-byte tag, two 4-byte sizes and two 4-byte origins.
    ASSERT_EQ(first.size(), 32768u + 20u) << "64 x 64 cells of 8 bytes and the map they were built for";

    // Ground everywhere (y = 0) but the corners the world's fans leave open; flora only in
    // the green half and only trees of the main kind.
    int trees = 0;
    for (int z = -32; z < 32; ++z) {
        for (int x = -32; x < 32; ++x) {
            const TerrainCell& c = Cell(x, z);
            EXPECT_TRUE(c.groundHeight == 0.0f || c.groundHeight == FLORA_NO_GROUND);
            if (c.floraId < 0) continue;
            EXPECT_LT(x, 0) << "the right half of the map is black";
            // These are tree 0 and rock 0 of kind 1, the one tree and the first rock of the main
            // kind.
            EXPECT_TRUE(c.floraId == 100 || c.floraId == 160) << c.floraId;
            ++trees;
        }
    }
    // Keeps the loop from passing on a grid without any flora, where the checks on ids would never
    // run.
    EXPECT_GT(trees, 0);

    // A second build gives the same bytes.
    std::filesystem::remove(LevelPath("Terrain.dat"));
    // With the cached file gone the grid is built again from the start. Equal bytes show that the
    // random picks are repeatable.
    FLORA again(&scene_);
    ASSERT_EQ(again.Create(LevelFolder().c_str(), 100), 1);
    EXPECT_EQ(TerrainBytes(), first);
}

TEST_F(FloraTest, ATerrainFileOfAnotherMapOrCutShortIsRebuilt) {
    WriteFloraFiles();
    {
        // The block ends this FLORA before its file is read back and replaced.
        FLORA build(&scene_);
        ASSERT_EQ(build.Create(LevelFolder().c_str(), 100), 1);
    }
    const std::vector<char> built = TerrainBytes();
    // The cells, then the map they were built for: tag, size and origin.
    ASSERT_EQ(built.size(), 32768u + 20u);
    EXPECT_EQ(std::string(built.data() + 32768, 4), "MAP1");
    int32_t side = 0;
    std::memcpy(&side, built.data() + 32768 + 4, 4);
    EXPECT_EQ(side, 64);

    // Cell (0, 0) marked as a swamp tree in each variant: kept when the file is used.
    const int32_t marked = 200;
    // Copies the built file, marks the first cell and sets the final size, filling with zeros when
    // it grows. The mark goes to byte 4, behind the cell's 4-byte ground height. The patch is
    // written before the resize, so its place must lie inside the built file, and -1 means no
    // patch.
    auto variant = [&](size_t keep, int patchAt, float value) {
        std::vector<char> bytes = built;
        std::memcpy(&bytes[4], &marked, 4);
        if (patchAt >= 0) std::memcpy(&bytes[size_t(patchAt)], &value, 4);
        bytes.resize(keep, 0);
        return bytes;
    };
    // The origin patch goes to byte 12 of the trailer, behind the 4-byte tag and the two sizes,
    // which makes it the x origin.
    struct Case {
        const char* what;
        std::vector<char> bytes;
        bool used;
    } cases[] = {
        {"this map's file", variant(built.size(), -1, 0), true},
        {"the cells alone, as older builds wrote them", variant(32768, -1, 0), true},
        {"one byte short", variant(32767, -1, 0), false},
        {"another origin", variant(built.size(), 32768 + 12, -1536.0f), false},
        {"a larger map's cells", variant(2 * 32768 + 20, -1, 0), false},
        {"the cells and one byte more", variant(32769, -1, 0), false},
    };
    for (const Case& c : cases) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before Create opens it.
        std::ofstream(LevelPath("Terrain.dat"), std::ios::binary)
            .write(c.bytes.data(), std::streamsize(c.bytes.size()));
        log_.Clear();
        FLORA flora(&scene_);
        ASSERT_EQ(flora.Create(LevelFolder().c_str(), 100), 1) << c.what;
        EXPECT_EQ(LogHas("Creating Terrain Data"), !c.used) << c.what;
        EXPECT_EQ(LogHas("was not built for this map"), !c.used) << c.what;
        // The mark survives when the cells come from the file and is lost when they are built
        // again.
        EXPECT_EQ(flora.cells[0].floraId == 200, c.used) << c.what;
        if (!c.used) {
            EXPECT_EQ(TerrainBytes(), built) << c.what << ": rebuilt and written whole";
        }
    }
}

TEST_F(FloraTest, AMapMissingFromLevelDatIsLogged) {
    // MapOriginZ is left out on purpose. Create goes on with the default and logs the missing key,
    // but not the ones that are there.
    WriteFloraFiles("[Map]\nMapWidthX=64\nMapWidthZ=64\nMapOriginX=-1536.0\n");
    ASSERT_EQ(flora_.Create(LevelFolder().c_str(), 100), 1);
    EXPECT_TRUE(LogHas("has no [Map] MapOriginZ, using 512.0"));
    EXPECT_FALSE(LogHas("has no [Map] MapWidthX"));
}

TEST_F(FloraTest, ATerrainFileThatCannotBeWrittenKeepsTheBuiltGrid) {
    WriteFloraFiles();
    // A folder of that name makes opening the file fail for reading and writing alike.
    std::filesystem::create_directories(LevelPath("Terrain.dat"));  // neither read nor written
    ASSERT_EQ(flora_.Create(LevelFolder().c_str(), 100), 1);
    EXPECT_TRUE(LogHas("ERROR::FLORA:CreateTerrain: could not write"));
    // The failed write must not cost the level its flora, so the grid in memory still holds the
    // ground height.
    EXPECT_FLOAT_EQ(Cell(0, 0).groundHeight, 0.0f);
}

TEST_F(FloraTest, BadMapSizesMissingMapsAndModelsGiveNoFlora) {
    // Zero, negative, too large, not a number at all, and "nan", which needs care because
    // comparing it with a limit is false either way.
    for (const char* widths : {"0", "-64", "5000", "abc", "nan"}) {
        SCOPED_TRACE(widths);
        WriteFloraFiles(std::string("[Map]\nMapWidthX=") + widths + "\nMapWidthZ=64\n");
        // Each round needs its own error line, not one left by the round before.
        log_.Clear();
        FLORA bad(&scene_);
        EXPECT_EQ(bad.Create(LevelFolder().c_str(), 100), 0);
        EXPECT_TRUE(LogHas("ERROR::FLORA:Create: map of"));
        // The size is refused before any cells are allocated.
        EXPECT_EQ(bad.cells, nullptr);
    }
    WriteFloraFiles();
    std::filesystem::remove(LevelPath("Trees.png"));
    FLORA noMap(&scene_);
    EXPECT_EQ(noMap.Create(LevelFolder().c_str(), 100), 0);

    // Puts back the map removed above, so that the rock model is the one thing missing.
    WriteFloraFiles();
    std::filesystem::remove(tree_.Path("Models/Rocks/rock.dff"));
    log_.Clear();
    FLORA noRocks(&scene_);
    EXPECT_EQ(noRocks.Create(LevelFolder().c_str(), 100), 0);
    EXPECT_TRUE(LogHas("FLORA::Create:Could not find any Models at "));
}

TEST_F(FloraTest, ARockPickOfAKindWithoutRocksKeepsTheTree) {
    // Sixty main trees and no rocks over a wide map of the faintest green.
    WriteFloraFiles();
    FLORA flora(&scene_);
    ASSERT_EQ(flora.Create(LevelFolder().c_str(), 100), 1);
    // Starts at 1 because the sample level brings one main tree, and fills the list up to
    // FLORA_ROCK_BASE entries.
    for (int i = 1; i < FLORA_ROCK_BASE; ++i) {
        RwClump* extra = RwClumpCreate();
        flora.treeModels[1].Add(&extra);
    }
    // Freeing the list would not destroy the clumps it points to, so they go first.
    for (int i = 0; i < flora.rockModels[1].count; ++i)
        RwClumpDestroy(flora.rockModels[1].data[i]);
    flora.rockModels[1].Free();
    constexpr int SIDE = 512;
    RwImageDestroy(flora.colourMap);
    // The map is as large as the search area. Its green of 1 gives each pixel kind 1 with
    // intensity 1.
    flora.colourMap = RwImageCreate(SIDE, SIDE, 32);
    ASSERT_NE(RwImageAllocatePixels(flora.colourMap), nullptr);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            reinterpret_cast<RwRGBA*>(flora.colourMap->cpPixels + y * flora.colourMap->stride)[x] = {0, 1, 0, 255};
    // One pixel per unit makes cell (x, z) read pixel (x, z).
    flora.pixelsPerUnitX = flora.pixelsPerUnitZ = 1.0f;
    // A cell whose seed draws a tree and then the rare rock roll.
    const int t = static_cast<int>(FloraDensity(1));
    int hitX = -1, hitZ = -1;
    // Repeats the draws of PickFlora with the same generator to find a fitting cell. Row and
    // column 0 are left out because their product, and so their seed, is 0 throughout.
    for (int z = 1; z < SIDE && hitX < 0; ++z)
        for (int x = 1; x < SIDE && hitX < 0; ++x) {
            crt_srand(static_cast<unsigned>(x * z));
            // The draw runs from -t to FLORA_ROCK_BASE - 1, and a negative value means no flora.
            // As t lies between 210 and 225, about one draw in five gives a tree. The roll after
            // it passes for 9991 to 9999, 9 values in 10000.
            const int r = crt_rand() % (FLORA_ROCK_BASE + t) - t;
            if (r >= 0 && crt_rand() % 10000 > 9990) hitX = x, hitZ = z;
        }
    ASSERT_GE(hitX, 0) << "no seed of the map rolls a rock";
    // With no rocks to choose from, the pick must stay with the tree drawn first, so the id lies
    // between 100 and 159.
    const int32_t id = flora.PickFlora(hitX, hitZ);
    EXPECT_GE(id, 100);
    EXPECT_LT(id, 100 + FLORA_ROCK_BASE) << "a tree of the main kind";
}

TEST_F(FloraTest, ARockPickOfZeroStandsTreeModelZeroInTheWrittenGrid) {
    // A 3 x 2 grid on the ground (its rows pinned by the cell that carries flora), over a map that is black but for
    // the pixel of cell (1, 1), the faintest green; that cell's seed draws a tree other
    // than model 0 and then the rare rock roll, which picks rock 0.
    WriteFloraFiles();
    FLORA flora(&scene_);
    ASSERT_EQ(flora.Create(LevelFolder().c_str(), 100), 1);
    for (int i = flora.treeModels[1].count; i < FLORA_ROCK_BASE; ++i) {
        RwClump* extra = RwClumpCreate();
        flora.treeModels[1].Add(&extra);
    }
    // Both counts enter the draws below, so they are read after the tree list has been filled up.
    const int n = flora.treeModels[1].count, rocks = flora.rockModels[1].count;
    ASSERT_GT(rocks, 0);
    const int t = static_cast<int>(FloraDensity(1));
    int seed = -1;
    for (int s = 1; s < 1000000 && seed < 0; ++s) {
        crt_srand(static_cast<unsigned>(s));
        const int r = crt_rand() % (n + t) - t;
        // Tree 0 is ruled out here, so a 0 in the written cell can come from the rock pick alone.
        // The draws must stay in this order: tree, rare roll, rock.
        if (r > 0 && crt_rand() % 10000 > 9990 && crt_rand() % rocks == 0) seed = s;
    }
    ASSERT_GT(seed, 0) << "no seed draws a tree and then rock 0";
    flora.cellsX = 3;
    flora.cellsZ = 2;
    // The small grid from (-20, -20) lies well inside the ground, so its six cells all have a
    // height of 0.
    flora.mapOriginX = -20.0f;
    flora.mapOriginZ = -20.0f;
    // The cells are allocated again because the grid's size has changed.
    ASSERT_EQ(flora.AllocateCells(), 1);
    RwImageDestroy(flora.colourMap);
    // One pixel wider than the seed, so that column seed exists.
    flora.colourMap = RwImageCreate(seed + 1, 2, 32);
    ASSERT_NE(RwImageAllocatePixels(flora.colourMap), nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x <= seed; ++x)
            reinterpret_cast<RwRGBA*>(flora.colourMap->cpPixels + y * flora.colourMap->stride)[x] = {0, 0, 0, 255};
    // Adding one stride reaches the second row, the z of cell (1, 1).
    reinterpret_cast<RwRGBA*>(flora.colourMap->cpPixels + flora.colourMap->stride)[seed] = {0, 1, 0, 255};
    // Cell (2, 1) would read column 2 * seed, past the edge of the image, and is expected to stay
    // empty.
    flora.pixelsPerUnitX = static_cast<float>(seed);  // cell (1, 1): pixel (seed, 1), seed seed x 1
    flora.pixelsPerUnitZ = 1.0f;
    // With a file in place, CreateTerrain could load it and skip the picks under test.
    std::filesystem::remove(LevelPath("Terrain.dat"));
    ASSERT_EQ(flora.CreateTerrain(LevelFolder().c_str()), 1);
    // Cells row by row, each the ground height and the flora id, then the map's trailer.
    const std::vector<uint8_t> ground = {0, 0, 0, 0}, none = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> tree0 = {100, 0, 0, 0};  // kind 1, model 0
    std::vector<uint8_t> expected;
    // Cell (1, 1) is entry 1 * 3 + 1 = 4, so the tree stands in the fifth pair.
    for (const auto* part :
         {&ground, &none, &ground, &none, &ground, &none, &ground, &none, &ground, &tree0, &ground, &none})
        expected.insert(expected.end(), part->begin(), part->end());
    // The trailer repeats the values set above: the tag, sizes 3 and 2, and the origin -20 twice
    // as a float, lowest byte first.
    const uint8_t trailer[] = {'M', 'A', 'P',  '1',  3,    0,    0,    0,    2,    0,
                               0,   0,   0x00, 0x00, 0xA0, 0xC1, 0x00, 0x00, 0xA0, 0xC1};
    expected.insert(expected.end(), std::begin(trailer), std::end(trailer));
    const std::vector<char> bytes = TerrainBytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST_F(FloraTest, TheRingWalkFillsThePoolWithTheNearestEvenCellsAheadAndStopsMidRing) {
    MakeUniverse();
    MakeGrid(200, -100.0f, {0.0f, 100});
    // Ground too high, or not a number, carries nothing.
    Cell(0, 2) = {301.0f, 100};
    // A plain test for ground above the limit is false for NaN, so this cell shows that such a
    // height is refused too.
    Cell(2, 2) = {std::numeric_limits<float>::quiet_NaN(), 100};
    // The grid is made without Create, so the colliders have to be added by hand. The loop
    // variable is a reference, which stores the new boxes in flora_ itself.
    for (RwpVolume*& collider : flora_.colliders) {
        const RwpV3d half = {0.25f, 1.5f, 0.25f};
        collider = RwpBoxCreate(&half);
        RwpUniverseAddVolume(scene_.universe, collider, 0);
    }
    MoveCamera({0.5f, 2.0f, 0.5f});  // looking along +z
    ASSERT_EQ(flora_.Update(camera_, 0), 1);
    // The even cells ahead outnumber the pool, so every record must be taken.
    ASSERT_EQ(UsedRecords(), FLORA_POOL_SIZE);
    int lastRing = 0;
    std::set<std::pair<int, int>> used;
    for (int i = 0; i < FLORA_POOL_SIZE; ++i) {
        const FloraInstance* r = flora_.instances.data[i];
        const int x = static_cast<int>(r->matrix.pos.x), z = static_cast<int>(r->matrix.pos.z);
        // The walk uses every second cell in both directions.
        EXPECT_EQ(x % 2, 0);
        EXPECT_EQ(z % 2, 0);
        EXPECT_GT(z, 0) << "ahead of the camera";
        // The ring may stay the same or grow from one record to the next, which shows that near
        // cells get their records first.
        EXPECT_GE(Ring(r), lastRing) << "records fill in ring order";
        lastRing = Ring(r);
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(r->model, 0);
        used.insert({x, z});
    }
    EXPECT_EQ(used.count({0, 2}), 0u);
    EXPECT_EQ(used.count({2, 2}), 0u);
    // The walk stopped inside its last ring: some cell of that ring ahead is left out.
    bool leftOut = false;
    // lastRing is even, like the positions it comes from, so these steps meet the even cells along
    // the front edge. One of them missing is enough.
    for (int x = -lastRing; x <= lastRing; x += 2)
        leftOut = leftOut || !used.count({x, lastRing});
    EXPECT_TRUE(leftOut);
    // The draw order runs nearest first; the colliders stand on the two nearest.
    const FloraInstance* nearest = flora_.instances.data[flora_.drawOrder[0]];
    EXPECT_LE(nearest->distance, flora_.instances.data[flora_.drawOrder[1]]->distance);
    EXPECT_LE(flora_.instances.data[flora_.drawOrder[1]]->distance,
              flora_.instances.data[flora_.drawOrder[FLORA_POOL_SIZE - 1]]->distance);
    EXPECT_FLOAT_EQ(flora_.colliders[0]->transform.pos.x, nearest->matrix.pos.x);
    EXPECT_FLOAT_EQ(flora_.colliders[0]->transform.pos.z, nearest->matrix.pos.z);

    // An empty grid: all 201 rings walked, nothing used, the colliders stay.
    for (int i = 0; i < 200 * 200; ++i)
        flora_.cells[i].floraId = -1;
    // A copy, since Update works on the collider's own transform.
    const RwpMatrix kept = flora_.colliders[0]->transform;
    ASSERT_EQ(flora_.Update(camera_, 0), 1);
    EXPECT_EQ(UsedRecords(), 0);
    // -1 marks the end of the draw order, here already at its first place.
    EXPECT_EQ(flora_.drawOrder[0], -1);
    EXPECT_FLOAT_EQ(flora_.colliders[0]->transform.pos.x, kept.pos.x);
    EXPECT_FLOAT_EQ(flora_.colliders[0]->transform.pos.z, kept.pos.z);
}

TEST_F(FloraTest, TreesDrawTheirLevelOfDetailByDistanceWithTheirFade) {
    WriteFloraFiles();
    ASSERT_EQ(flora_.Create(LevelFolder().c_str(), 100), 1);
    RwAtomic* lods[3];
    for (int i = 0; i < 3; ++i) {
        // Tree model 0 has its three levels of detail in the first three entries, nearest level
        // first.
        lods[i] = flora_.treeLods[1].data[i];
        ASSERT_NE(lods[i], nullptr);
        // Replacing the callbacks records what would be drawn and needs no real device.
        RwAtomicSetRenderCallBack(lods[i], RecordFloraDraw);
    }
    RwAtomic* rock = GetAtomicByIndex(flora_.rockModels[1].data[0], 0);
    ASSERT_NE(rock, nullptr);
    RwAtomicSetRenderCallBack(rock, RecordFloraDraw);
    // The levels change at 100 and 200 units, and the limit belongs to the farther one: 99.9 gives
    // level 0, 100 gives level 1 and 200 gives level 2. The rock is given alpha 0 to show that its
    // fade is ignored.
    const struct {
        int32_t model;
        float distance;
        int32_t alpha;
    } records[] = {{0, 99.9f, 255}, {0, 100.0f, 191}, {0, 200.0f, 127}, {FLORA_ROCK_BASE, 10.0f, 0}, {5, 1.0f, 255}};
    for (int i = 0; i < flora_.instances.count; ++i)
        flora_.instances.data[i]->model = -1;
    // The pool was emptied first, so these five records are all that Render finds in use.
    for (int i = 0; i < 5; ++i) {
        FloraInstance* r = flora_.instances.data[i];
        r->model = records[i].model;
        r->kind = 1;
        r->distance = records[i].distance;
        r->alpha = records[i].alpha;
        RwMatrixSetIdentity(&r->matrix);
        r->matrix.pos = {static_cast<float>(i), 0.0f, 10.0f};
    }
    std::vector<int32_t> alphas;
    g_FloraDrawn.clear();
    ASSERT_EQ(flora_.Render(nullptr), 1);
    ASSERT_EQ(g_FloraDrawn.size(), 4u) << "model 5 is beyond the list and draws nothing";
    // The order follows the records in the pool: the three tree levels, then the rock.
    EXPECT_EQ(g_FloraDrawn[0], lods[0]);
    EXPECT_EQ(g_FloraDrawn[1], lods[1]);
    EXPECT_EQ(g_FloraDrawn[2], lods[2]);
    EXPECT_EQ(g_FloraDrawn[3], rock);
    EXPECT_EQ(RwAtomicGetGeometry(lods[2])->matList.materials[0]->color.alpha, 127);
    // RenderWare takes the material's colour into account with this flag set. Without it the alpha
    // written above would not show.
    EXPECT_TRUE(RwAtomicGetGeometry(lods[2])->flags & rwGEOMFLAGMATCOLOR);
    EXPECT_EQ(RwAtomicGetGeometry(rock)->matList.materials[0]->color.alpha, 255) << "rocks keep their alpha";
}

}  // namespace

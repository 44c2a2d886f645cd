#include "tools/sample_data/sample_levels.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "support/chunk_bytes.h"
#include "support/clump_writer.h"
#include "support/coll_fixture.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/temp_tree.h"
#include "support/txd_writer.h"
#include "support/world_sectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTextureSize = 64;
// Sectors of the small levels' worlds: a few for the visibility set to join.
constexpr int kSmallSectorTriangles = 200;
constexpr int kLeafTriangles = 4;
// D3DFORMAT and raster format of the dictionary's 32-bit textures.
constexpr RwUInt32 kD3DFormatA8R8G8B8 = 21;
constexpr RwUInt32 kRasterFormat8888 = 0x500;
constexpr RwUInt32 kFilterLinearWrap = 0x1102;
// The world's materials: the ground, the walls and the roofs.
constexpr uint16_t kGroundMaterial = 0;
constexpr uint16_t kWallMaterial = 1;
constexpr uint16_t kRoofMaterial = 2;
// The levels a level may link to, the link zones' half size, and the spacing of the row of
// links out of reach, 40 beyond the ground's south edge.
constexpr int32_t kLinkLevels = 11;
constexpr RwV3d kLinkHalf = {2.0f, 2.0f, 1.0f};
constexpr float kLinkRowStep = 15.0f;
constexpr float kLinkRowBeyond = 40.0f;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

RwUInt8 Clamp(int v) { return (RwUInt8)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

RwRGBA Grey(int level, int noise) {
    return {Clamp(level + noise), Clamp(level + noise), Clamp(level + 4 + noise), 255};
}

// Writes the files of one level and remembers whether every one was written.
class LevelFiles {
public:
    explicit LevelFiles(std::string root) : root_(std::move(root)) {}
    bool ok = true;

    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    void File(const std::string& relative, const Bytes& bytes) {
        if (bytes.empty() || !WriteFileWithFolders(Path(relative), bytes)) Fail(relative);
    }
    void Text(const std::string& relative, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\r\n";
        File(relative, Bytes(text.begin(), text.end()));
    }
    void Model(const std::string& relative, RwClump* clump) {
        if (clump == nullptr) return Fail(relative);
        File(relative, WriteClumpFile(clump));
        RwClumpDestroy(clump);
    }
    // A texture's picture through the engine's PNG writer.
    void Picture(const std::string& relative, const std::string& name) {
        RwImage* image = RwImageCreate(kTextureSize, kTextureSize, 32);
        if (image == nullptr || RwImageAllocatePixels(image) == nullptr) {
            if (image != nullptr) RwImageDestroy(image);
            return Fail(relative);
        }
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x) {
                const RwRGBA c = SampleLevelTexel(name, x, y);
                RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
                p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
            }
        const std::filesystem::path p = Path(relative);
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (RwImageWritePNG(image, WindowsPath(p.string()).c_str()) == nullptr) Fail(relative);
        RwImageDestroy(image);
    }
    void Fail(const std::string& relative) {
        std::fprintf(stderr, "sample_data: could not write %s\n", Path(relative).c_str());
        ok = false;
    }

private:
    std::string root_;
};

void WriteStarts(LevelFiles& f, const std::string& folder, const std::vector<SmallLevelStart>& starts) {
    for (const SmallLevelStart& s : starts)
        f.Model(folder + "Start" + std::to_string(s.index) + ".dff", MakePlacementClump(s.at, s.heading));
}

}  // namespace

std::vector<std::string> SmallLevelSettings(const RwRGBA& clip) {
    return {"[General]",
            "Clip=300",
            "ClipRed=" + std::to_string(clip.red),
            "ClipGreen=" + std::to_string(clip.green),
            "ClipBlue=" + std::to_string(clip.blue),
            "",
            "[Fog]",
            "On=0",
            "",
            "[Ambient]",
            "AmbientOn=1",
            "Red=1.0",
            "Green=1.0",
            "Blue=1.0",
            "Alpha=1.0",
            "",
            "[AmbientDff]",
            "AmbientOn=1",
            "Red=1.0",
            "Green=1.0",
            "Blue=1.0",
            "Alpha=1.0",
            ""};
}

RwRGBA SampleLevelTexel(const std::string& name, int x, int y) {
    const int noise = (int)(Hash((uint32_t)x, (uint32_t)y, (uint32_t)name.size()) % 41) - 20;
    if (name == "grass") return {Clamp(70 + noise / 2), Clamp(125 + noise), Clamp(50 + noise / 2), 255};
    if (name == "wall") {
        // Bricks of 16 x 8 texels in offset rows, with mortar lines.
        const int row = y / 8, bx = (x + (row % 2) * 8) % 16;
        if (y % 8 == 0 || bx == 0) return {Clamp(190 + noise / 4), Clamp(185 + noise / 4), Clamp(175 + noise / 4), 255};
        return {Clamp(150 + noise), Clamp(70 + noise / 2), Clamp(55 + noise / 2), 255};
    }
    if (name == "rooftile") {
        // Dark slate in stripes.
        const int stripe = (y / 6) % 2 == 0 ? 0 : 12;
        return {Clamp(80 + stripe + noise / 3), Clamp(82 + stripe + noise / 3), Clamp(95 + stripe + noise / 3), 255};
    }
    if (name == "concrete") {
        // Slabs of 32 texels with dark joints.
        if (x % 32 == 0 || y % 32 == 0) return Grey(95, noise / 4);
        return Grey(140, noise / 2);
    }
    if (name == "steel") {
        // Corrugated sheets: vertical ribs every 8 texels, a rust tint.
        const int rib = (x % 8 < 2) ? 25 : 0;
        return {Clamp(120 + rib + noise / 3), Clamp(118 + rib + noise / 3), Clamp(112 + rib + noise / 4), 255};
    }
    if (name == "labfloor") {
        // Pale squares of 16 texels in a chequer.
        const int check = ((x / 16) + (y / 16)) % 2 == 0 ? 0 : 30;
        return Grey(200 - check, noise / 5);
    }
    if (name == "labwall") {
        // White panels of 32 x 16 texels with grey seams.
        if (x % 32 == 0 || y % 16 == 0) return Grey(150, noise / 5);
        return {Clamp(225 + noise / 6), Clamp(232 + noise / 6), Clamp(235 + noise / 6), 255};
    }
    return Grey(128, noise);
}

bool WriteSmallLevel(const std::string& root, const SmallLevelDesc& desc) {
    LevelFiles f(root);
    WorldMesh mesh = MakeTerrainPatch(desc.cells, desc.cellSize, desc.relief, kGroundMaterial, desc.uvCells);
    for (const SmallLevelBox& b : desc.boxes) {
        // Seated below the lowest ground under the footprint, so no wall floats.
        float ground = 1e9f;
        for (float dx : {-b.w / 2, b.w / 2})
            for (float dz : {-b.d / 2, b.d / 2})
                ground = std::fmin(ground, TerrainHeight(b.x + dx, b.z + dz, desc.relief));
        WorldMesh box = MakeBoxBuilding({b.x - b.w / 2, ground - 1.0f, b.z - b.d / 2},
                                        {b.x + b.w / 2, ground + b.h, b.z + b.d / 2}, kWallMaterial, kRoofMaterial);
        if (b.hollow) {
            WorldMesh inside = box;
            for (size_t i = 0; i < inside.triangles.size(); ++i) {
                std::swap(inside.triangles[i][1], inside.triangles[i][2]);
                if (i < inside.uvs.size()) std::swap(inside.uvs[i][1], inside.uvs[i][2]);
                if (i < inside.prelit.size()) std::swap(inside.prelit[i][1], inside.prelit[i][2]);
            }
            box.Add(inside);
        }
        mesh.Add(box);
    }
    mesh.textures = desc.textures;
    mesh.normals = true;

    // The world read back through the engine, given a visibility set in which every sector
    // sees every other, and written by the engine's world writer.
    RwWorld* world = CollReadWorld(WorldMeshBody(mesh, desc.sectorTriangles, kLeafTriangles));
    Bytes bsp;
    if (world != nullptr) {
        if (desc.prepareWorld && !desc.prepareWorld(world)) f.Fail(desc.folder + "world.bsp");
        SeeAllSectors(world);
        bsp = WrittenBytes([&](RwStream* s) { RwWorldStreamWrite(world, s); });
        RwWorldDestroy(world);
    }
    f.File(desc.folder + "world.bsp", bsp);

    // The world's textures: the level's dictionary, and the same images as files.
    std::vector<std::vector<RwUInt8>> bodies;
    for (const std::string& name : desc.textures) {
        NativeBodyDesc body;
        body.filterAddressing = kFilterLinearWrap;
        body.name = name;
        body.format = kRasterFormat8888;
        body.d3dFormat = kD3DFormatA8R8G8B8;
        body.width = body.height = kTextureSize;
        std::vector<RwUInt8> texels;
        for (int y = 0; y < kTextureSize; ++y)
            for (int x = 0; x < kTextureSize; ++x) {
                const RwRGBA c = SampleLevelTexel(name, x, y);
                texels.insert(texels.end(), {c.blue, c.green, c.red, c.alpha});
            }
        body.levelData = {texels};
        bodies.push_back(NativeBodyBytes(body));
        if (desc.writeTexturePictures) f.Picture("Data/Textures/" + name + ".png", name);
    }
    f.File(desc.folder + "World.txd", TxdFromBodies(bodies));

    f.Text(desc.folder + "Level.dat", desc.levelDat.empty() ? SmallLevelSettings({150, 185, 225, 255}) : desc.levelDat);
    WriteStarts(f, desc.folder + "Objects/Spawns/", desc.playerStarts);
    WriteStarts(f, desc.folder + "Objects/Cars/", desc.carStarts);

    const float rowZ = -0.5f * desc.cellSize * desc.cells - kLinkRowBeyond;
    for (int32_t level = 0; level < kLinkLevels; ++level) {
        RwV3d at = {kLinkRowStep * static_cast<float>(level - kLinkLevels / 2), 0.0f, rowZ};
        for (const SmallLevelLink& link : desc.links)
            if (link.level == level) at = link.at;
        const std::string relative = desc.folder + "Objects/Links/Level" + std::to_string(level) + ".dff";
        if (!WriteZoneModel(f.Path(relative), at, kLinkHalf)) f.Fail(relative);
    }
    return f.ok;
}

bool WriteSampleLevels(const std::string& root) {
    // The plant: a concrete yard under a hazy sky, corrugated halls round an open middle.
    SmallLevelDesc plant;
    plant.folder = "Data/Levels/Level" + std::to_string(SAMPLE_PLANT_LEVEL) + "/";
    plant.cells = 16;
    plant.cellSize = 8.0f;
    plant.uvCells = 2.0f;
    plant.sectorTriangles = kSmallSectorTriangles;
    plant.textures = {"concrete", "steel", "rooftile"};
    plant.boxes = {{SAMPLE_PLANT_TOWER.x, SAMPLE_PLANT_TOWER.z, 10, 10, 24},
                   {SAMPLE_PLANT_REACTOR.x, SAMPLE_PLANT_REACTOR.z, 20, 16, 14},
                   {36, -30, 14, 24, 10},
                   {-38, -26, 12, 18, 8}};
    plant.levelDat = SmallLevelSettings({170, 170, 160, 255});
    plant.playerStarts = {{0, SAMPLE_PLANT_START, 0}};
    plant.links = {{SAMPLE_PLANT_EXIT_LEVEL, SAMPLE_PLANT_EXIT}};

    // The laboratory: a tiled floor and the lab's hall, under a dark sky.
    SmallLevelDesc lab;
    lab.folder = "Data/Levels/Level" + std::to_string(SAMPLE_LAB_LEVEL) + "/";
    lab.cells = 18;
    lab.cellSize = 8.0f;
    lab.uvCells = 1.0f;
    lab.sectorTriangles = kSmallSectorTriangles;
    lab.textures = {"labfloor", "labwall", "steel"};
    const RwV3d& a = SAMPLE_LAB_HALL_MIN;
    const RwV3d& b = SAMPLE_LAB_HALL_MAX;
    // The hall's four walls, one unit thick, open to the sky: the south wall leaves the
    // entrance, the east wall the back doorway.
    const float h = b.y - a.y;
    const float gapW = SAMPLE_LAB_ENTRANCE_X - SAMPLE_LAB_ENTRANCE_WIDTH / 2;
    const float gapE = SAMPLE_LAB_ENTRANCE_X + SAMPLE_LAB_ENTRANCE_WIDTH / 2;
    const float doorS = SAMPLE_LAB_DOORWAY_MIN_Z;
    const float doorN = SAMPLE_LAB_DOORWAY_MAX_Z;
    lab.boxes = {{a.x, (a.z + b.z) / 2, 1, b.z - a.z, h},
                 {(a.x + b.x) / 2, b.z, b.x - a.x, 1, h},
                 {(a.x + gapW) / 2, a.z, gapW - a.x, 1, h},
                 {(gapE + b.x) / 2, a.z, b.x - gapE, 1, h},
                 {b.x, (a.z + doorS) / 2, 1, doorS - a.z, h},
                 {b.x, (doorN + b.z) / 2, 1, b.z - doorN, h},
                 // A low bench inside, along the way from the entrance to the back door:
                 // the player walking in stops at it, level with the doorway; a shot from
                 // there flies over it.
                 {(gapW + b.x - 2) / 2, SAMPLE_LAB_EXIT.z + SAMPLE_LAB_BENCH_SOUTH_OF_EXIT + 0.5f, b.x - 2 - gapW, 1,
                  SAMPLE_LAB_BENCH_HEIGHT}};
    lab.levelDat = SmallLevelSettings({40, 45, 60, 255});
    lab.playerStarts = {{0, SAMPLE_LAB_START, 0}};
    lab.links = {{SAMPLE_LAB_EXIT_LEVEL, SAMPLE_LAB_EXIT}};

    const bool plantWritten = WriteSmallLevel(root, plant);
    return WriteSmallLevel(root, lab) && plantWritten;
}

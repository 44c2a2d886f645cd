#include "support/swamp_level.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/rw_stream.h"
#include "engine/world/rw_world.h"
#include "support/coll_fixture.h"
#include "support/model_kit.h"
#include "support/prop_models.h"
#include "support/temp_tree.h"
#include "support/chunk_bytes.h"
#include "support/txd_writer.h"
#include "support/world_sectors.h"
#include "support/world_bytes.h"

namespace {

// The ground: the channel's bed, the bank and the slope between them.
constexpr float kBedHeight = -2.0f;
constexpr float kBankHeight = 0.5f;
constexpr float kSlopeWidth = 6.0f;
// The level's ground grid, centred on the origin, and the water's grid over the channel.
constexpr int kGroundCells = 40;
constexpr float kCellSize = 6.0f;
constexpr float kUvCells = 2.0f;
// The main world draws the water's surface at the water world's height, and with no
// collision world of its own the physics meets both: the hull rests on both, and slides on
// both as on water.
constexpr int kSectorTriangles = 600;
constexpr int kLeafTriangles = 4;

enum SwampMaterial : uint16_t { kMud, kWater };
const char* const kSwampTextures[] = {"swampmud", "swampwater"};
constexpr int kTextureSize = 32;
constexpr RwUInt32 kRasterFormat8888 = 0x500;
constexpr RwUInt32 kD3DFormatA8R8G8B8 = 21;

// Starts: the player's sixteen (save point 15 takes the last) and the cars' seven.
constexpr int kPlayerStarts = 16;
constexpr int kCarStarts = 7;
constexpr float kStartHeight = 2.0f;

// How far outside the channel a point lies (negative inside).
float OutsideChannel(float x, float z) {
    const float dx = std::max(SWAMP_CHANNEL_MIN_X - x, x - SWAMP_CHANNEL_MAX_X);
    const float dz = std::max(SWAMP_CHANNEL_MIN_Z - z, z - SWAMP_CHANNEL_MAX_Z);
    return std::max(dx, dz);
}

float GroundHeight(float x, float z) {
    const float d = OutsideChannel(x, z);
    if (d <= 0.0f) return kBedHeight;
    if (d >= kSlopeWidth) return kBankHeight;
    return kBedHeight + (kBankHeight - kBedHeight) * d / kSlopeWidth;
}

HeightFieldGrid ChannelGrid() {
    return {SWAMP_CHANNEL_MIN_X, SWAMP_CHANNEL_MIN_Z,
            static_cast<int>((SWAMP_CHANNEL_MAX_X - SWAMP_CHANNEL_MIN_X) / kCellSize),
            static_cast<int>((SWAMP_CHANNEL_MAX_Z - SWAMP_CHANNEL_MIN_Z) / kCellSize), kCellSize};
}

std::vector<uint8_t> MainWorldFile() {
    const float half = kCellSize * kGroundCells / 2.0f;
    WorldMesh mesh =
        MakeHeightField({-half, -half, kGroundCells, kGroundCells, kCellSize}, GroundHeight, kMud, kUvCells);
    mesh.Add(MakeHeightField(
        ChannelGrid(), [](float, float) { return SWAMP_WATER_LEVEL; }, kWater, kUvCells));
    for (const char* name : kSwampTextures)
        mesh.textures.push_back(name);
    mesh.normals = true;
    // Read back and given a visibility set in which every sector sees every other, then
    // written by the engine's world writer.
    RwWorld* world = CollReadWorld(WorldMeshBody(mesh, kSectorTriangles, kLeafTriangles));
    if (!world) return {};
    SeeAllSectors(world);
    std::vector<uint8_t> bytes = WrittenBytes([world](RwStream* s) { RwWorldStreamWrite(world, s); });
    RwWorldDestroy(world);
    return bytes;
}

// The water world: the surface alone, untextured.
std::vector<uint8_t> WaterWorldFile() {
    WorldMesh mesh;
    mesh.triangles = MakeHeightField(
                         ChannelGrid(), [](float, float) { return SWAMP_WATER_LEVEL; }, 0, kUvCells)
                         .triangles;
    return Chunk(rwCHUNKWORLD, WorldMeshBody(mesh, kSectorTriangles, kLeafTriangles));
}

// Brown mud with darker specks; green-brown water with lighter ripples.
std::vector<RwUInt8> Texels(SwampMaterial material) {
    std::vector<RwUInt8> texels;
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const int noise = static_cast<int>((x * 37 + y * 91 + x * y * 7) % 23) - 11;
            const bool ripple = material == kWater && (x + 2 * y) % 11 == 0;
            const int r = material == kMud ? 105 + noise : (ripple ? 90 : 55) + noise / 2;
            const int g = material == kMud ? 80 + noise : (ripple ? 110 : 80) + noise / 2;
            const int b = material == kMud ? 50 + noise / 2 : (ripple ? 80 : 50) + noise / 2;
            texels.insert(texels.end(),
                          {static_cast<RwUInt8>(b), static_cast<RwUInt8>(g), static_cast<RwUInt8>(r), 255});
        }
    return texels;
}

std::vector<uint8_t> SwampTxd() {
    std::vector<std::vector<RwUInt8>> bodies;
    for (uint16_t m = kMud; m <= kWater; ++m) {
        NativeBodyDesc body;
        body.name = kSwampTextures[m];
        body.format = kRasterFormat8888;
        body.d3dFormat = kD3DFormatA8R8G8B8;
        body.width = body.height = kTextureSize;
        body.levelData = {Texels(static_cast<SwampMaterial>(m))};
        bodies.push_back(NativeBodyBytes(body));
    }
    return TxdFromBodies(bodies);
}

const char* const kLevelDat =
    "[General]\r\nClip=300\r\nClipRed=120\r\nClipGreen=140\r\nClipBlue=110\r\n\r\n[Fog]\r\nOn=0\r\n\r\n"
    "[Ambient]\r\nAmbientOn=1\r\nRed=1.0\r\nGreen=1.0\r\nBlue=1.0\r\nAlpha=1.0\r\n\r\n"
    "[AmbientDff]\r\nAmbientOn=1\r\nRed=1.0\r\nGreen=1.0\r\nBlue=1.0\r\nAlpha=1.0\r\n";

}  // namespace

bool WriteSwampLevel(const std::string& level) {
    bool ok = WriteFileWithFolders(level + "/World.txd", SwampTxd()) &&
              WriteFileWithFolders(level + "/world.bsp", MainWorldFile()) &&
              WriteFileWithFolders(level + "/water.bsp", WaterWorldFile()) &&
              WriteFileWithFolders(level + "/Level.dat", std::string(kLevelDat));
    // The player's starts in a row on the bank beside the channel, facing the water.
    for (int i = 0; ok && i < kPlayerStarts; ++i)
        ok = WritePlacementModel(level + "/Objects/Spawns/Start" + std::to_string(i) + ".dff",
                                 {-14.0f, kStartHeight, -15.0f + 2.0f * static_cast<float>(i)}, 270.0f);
    // The cars' starts in a row on the bank to the south.
    for (int i = 0; ok && i < kCarStarts; ++i)
        ok = WritePlacementModel(level + "/Objects/Cars/Start" + std::to_string(i) + ".dff",
                                 {5.0f * static_cast<float>(i), kStartHeight, -45.0f}, 0.0f);
    const std::string triggers = level + "/Objects/Triggers/";
    const float dockMiddle = (SWAMP_DOCK_NEAR_Z + SWAMP_DOCK_FAR_Z) / 2.0f;
    const float channelMiddle = (SWAMP_CHANNEL_MIN_X + SWAMP_CHANNEL_MAX_X) / 2.0f;
    const float channelHalf = (SWAMP_CHANNEL_MAX_X - SWAMP_CHANNEL_MIN_X) / 2.0f;
    // An ordinary zone far out of reach comes first, so the dock is not trigger 0 (a dock
    // index of 0 means "no dock").
    return ok && WritePlacementModel(level + "/Objects/Boats/Start0.dff", SWAMP_BOAT_START, 0.0f) &&
           WriteZoneModel(triggers + "Trigger0.dff", {110.0f, -30.0f, -110.0f}, {1.0f, 1.0f, 1.0f}) &&
           WriteZoneModel(triggers + "Dock0.dff", {channelMiddle, SWAMP_WATER_LEVEL, dockMiddle},
                          {channelHalf, 0.5f, (SWAMP_DOCK_FAR_Z - SWAMP_DOCK_NEAR_Z) / 2.0f}) &&
           WritePlacementModel(triggers + "Park0.dff", {SWAMP_CHANNEL_MAX_X - 3.0f, 1.0f, dockMiddle}, 0.0f);
}

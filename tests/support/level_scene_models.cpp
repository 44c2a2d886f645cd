/*
 * Builds the actor, sky box, vehicle, world and texture data of a sample level in memory and
 * writes them to host folders. The Make functions return clumps, the Bytes functions return file
 * contents, and the Write functions join these with paths, answering false at the first file that
 * fails and leaving the earlier ones on disk. Clumps passed to WriteModelFile and worlds passed to
 * WorldFileBytes are destroyed there and may not be used afterwards. The world's material names
 * the same two textures that the dictionary holds, so both have to change together.
 */
#include "support/level_scene_models.h"

#include <array>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "support/ragdoll_writer.h"
#include "support/chunk_bytes.h"
#include "support/txd_writer.h"
#include "support/truckboat_models.h"
#include "tests/support/clump_writer.h"
#include "tests/support/coll_fixture.h"
#include "tests/support/model_kit.h"
#include "tests/support/temp_tree.h"
#include "tests/support/world_bytes.h"
#include "tests/support/world_sectors.h"

namespace {

// Read by both BuildActor and SlideAnimBytes: a key replaces a bone's offset from its parent, so
// the two must agree or the chain would change length as soon as an animation plays.
constexpr float BONE_SPACING = 0.1f;

// A box atomic of half size h on the frame.
void AddBox(RwClump* clump, RwFrame* frame, float h) {
    RwGeometry* g = MakeBoxGeometry({h, h, h}, {0, 0, 0}, {255, 255, 255, 255});
    AddAtomic(clump, frame, g);
    RwGeometryDestroy(g);
}

// Both actor variants come from here and differ just in the hierarchy: frames, bone ids, names and
// boxes are the same. Offsets add up along the chain, so bone 10 stands at y = 10 x 0.1 = 1.0 in
// model space.
RwClump* BuildActor(bool withSkeleton) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    std::vector<RwFrame*> bones;
    RwFrame* parent = root;
    for (int32_t i = 0; i < ACTOR_BONE_COUNT; ++i) {
        RwFrame* bone = MakeFrameAt(parent, {0.0f, i == 0 ? 0.0f : BONE_SPACING, 0.0f});
        RwHAnimFrameSetID(bone, ACTOR_FIRST_BONE_ID + i);
        bones.push_back(bone);
        parent = bone;
    }
    if (withSkeleton) {
        // A chain: every node is the child of the one before; the last one ends it.
        std::vector<RwInt32> ids;
        std::vector<RwUInt32> flags(ACTOR_BONE_COUNT, 0);
        for (int32_t i = 0; i < ACTOR_BONE_COUNT; ++i)
            ids.push_back(ACTOR_FIRST_BONE_ID + i);
        flags.back() = rwHANIMPOPPARENTMATRIX;
        RwHAnimHierarchy* h =
            RwHAnimHierarchyCreate(ACTOR_BONE_COUNT, flags.data(), ids.data(), 0, sizeof(RwHAnimInterpFrame));
        // The hierarchy goes on bone 0 and not on the root, so an animation drives the chain while
        // the root frame stays free to place the actor.
        RwHAnimFrameSetHierarchy(bones[0], h);
    }
    NameFrame(bones[0], "body");
    AddBox(clump, bones[0], 0.2f);
    NameFrame(bones[1], "holster");
    AddBox(clump, bones[1], 0.05f);
    // The fixed indices need a chain of at least 11 bones; a smaller ACTOR_BONE_COUNT would read
    // past the end of the vector.
    NameFrame(bones[10], "head");
    AddBox(clump, bones[10], 0.1f);
    RwFrame* eyeL = MakeFrameAt(bones[10], {-0.03f, 0.02f, 0.08f});
    NameFrame(eyeL, "eyel");
    AddBox(clump, eyeL, 0.01f);
    RwFrame* eyeR = MakeFrameAt(bones[10], {0.03f, 0.02f, 0.08f});
    NameFrame(eyeR, "eyer");
    AddBox(clump, eyeR, 0.01f);
    RwFrame* rifle =
        MakeFrameAt(bones[ACTOR_RIFLE_NODE], {ACTOR_RIFLE_OFFSET[0], ACTOR_RIFLE_OFFSET[1], ACTOR_RIFLE_OFFSET[2]});
    NameFrame(rifle, "rifle");
    AddBox(clump, rifle, 0.05f);
    return clump;
}

// Each sector gets a collision tree over its triangles, so that world queries find them.
void AddCollisionTree(RwWorldSector* sector) {
    std::vector<RwV3d> vertices(sector->vertices, sector->vertices + sector->numVertices);
    std::vector<std::array<uint16_t, 3>> triangles;
    for (RwUInt16 i = 0; i < sector->numPolygons; ++i) {
        const RwPolygon& p = sector->polygons[i];
        triangles.push_back({p.vertIndex[0], p.vertIndex[1], p.vertIndex[2]});
    }
    if (!triangles.empty()) RwWorldSectorSetCollTree(sector, CollBuildTree(vertices, triangles));
}

// Takes over the world and destroys it once written. A null world gives an empty result, which
// lets callers pass on a failed read unchecked. The trees are attached first because the write has
// to find them on the sectors.
std::vector<uint8_t> WorldFileBytes(RwWorld* world) {
    if (!world) return {};
    for (RwWorldSector* sector : AllSectors(world))
        AddCollisionTree(sector);
    std::vector<uint8_t> bytes = WrittenBytes([&](RwStream* stream) { RwWorldStreamWrite(world, stream); });
    RwWorldDestroy(world);
    return bytes;
}

}  // namespace

RwClump* MakeRagdollActorClump() { return BuildActor(true); }

RwClump* MakeRagdollActorClumpWithoutSkeleton() { return BuildActor(false); }

std::vector<uint8_t> SlideAnimBytes(int32_t numNodes, float duration, float moveX) {
    // Keys in the file's order: every node's first key, then every node's second key,
    // each linked to its node's first (offsets of 36-byte stored keys).
    constexpr RwUInt32 STORED_KEY_SIZE = 36;
    std::vector<uint8_t> payload;
    // Five 4-byte values precede the keys, so the 11-node actor's payload is 20 + 22 x 36 = 812
    // bytes.
    AppendU32(payload, rwANIMSTREAMVERSION);
    AppendU32(payload, rwHANIMKEYFRAMETYPEID);
    AppendU32(payload, (RwUInt32)(2 * numNodes));
    AppendU32(payload, 0);
    AppendReal(payload, duration);
    for (int round = 0; round < 2; ++round)
        for (int32_t n = 0; n < numNodes; ++n) {
            const float y = n == 0 ? 0.0f : BONE_SPACING;
            const float x = n == 0 && round == 1 ? moveX : 0.0f;
            for (float f : {round ? duration : 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, x, y, 0.0f})
                AppendReal(payload, f);
            // Node n's first key is key n of the file, counted from 0, so node 3's second key
            // links to offset 3 x 36 = 108. First keys have nothing before them and store 0.
            AppendU32(payload, round ? (RwUInt32)n * STORED_KEY_SIZE : 0u);
        }
    std::vector<uint8_t> file;
    AppendChunk(file, rwCHUNKANIMANIMATION, payload);
    return file;
}

std::vector<uint8_t> ActorRagdollBytes() { return RagdollFile(RagdollDefinition()); }

bool WriteActorFiles(const std::string& folder) {
    return WriteModelFile(folder + "/actor.dff", MakeRagdollActorClump()) &&
           WriteFileWithFolders(folder + "/walk.anm", SlideAnimBytes(ACTOR_BONE_COUNT, 2.0f, 2.0f)) &&
           WriteFileWithFolders(folder + "/run.anm", SlideAnimBytes(ACTOR_BONE_COUNT, 1.0f, 4.0f)) &&
           WriteFileWithFolders(folder + "/actor.rws", ActorRagdollBytes());
}

// The lone node is both first and last of its chain, hence the pop flag. As with the actor, the
// hierarchy sits on the bone below the root, leaving the root frame for placement.
RwClump* MakeOneBoneBoxClump(const char* boneName, float half) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwFrame* bone = MakeFrameAt(root, {0, 0, 0});
    RwHAnimFrameSetID(bone, 1);
    const RwInt32 id = 1;
    const RwUInt32 flags = rwHANIMPOPPARENTMATRIX;
    RwHAnimFrameSetHierarchy(bone, RwHAnimHierarchyCreate(1, &flags, &id, 0, sizeof(RwHAnimInterpFrame)));
    NameFrame(bone, boneName);
    AddBox(clump, bone, half);
    return clump;
}

bool WriteSkyboxFiles(const std::string& modelsFolder) {
    const std::string folder = modelsFolder + "/Skybox/skybox0";
    return WriteModelFile(folder + "/skybox.dff", MakeOneBoneBoxClump("dome", 50.0f)) &&
           WriteFileWithFolders(folder + "/skybox.anm", SlideAnimBytes(1, 10.0f, 0.0f));
}

bool WriteVehicleModelFiles(const std::string& modelsFolder) {
    // Each pass builds a new clump, because WriteModelFile destroys the one it is given.
    for (const char* vehicle : {"truck", "JeepB", "Jeep"})
        if (!WriteModelFile(modelsFolder + "/Vehicles/" + vehicle + "/Car.dff", MakeVehicleClump(VehicleDesc{})))
            return false;
    return WriteBoatModelFile(modelsFolder + "/Vehicles/Swampboat/SWAMPBOAT.dff");
}

bool WriteOneBoneActorFiles(const std::string& folder, const std::string& model,
                            const std::vector<std::pair<std::string, float>>& anims) {
    if (!WriteModelFile(folder + "/" + model, MakeOneBoneBoxClump("body", 0.4f))) return false;
    for (const auto& [name, seconds] : anims)
        if (!WriteFileWithFolders(folder + "/" + name, SlideAnimBytes(1, seconds, 0.0f))) return false;
    return true;
}

std::vector<uint8_t> LevelWorldBytes() {
    RwWorld* world = ReadWorldBytes(GridWorldBody(2, 2, 50.0f, 4, rwGEOMFLAGONETEXSET | (1u << rwGEOMFLAGTEXSETSHIFT)));
    // A failed read ends as empty bytes, and a world without materials is written as it is, since
    // there would be no materials[0] to change.
    if (!world || world->matList.numMaterials < 1) return WorldFileBytes(world);
    RwMaterial* grass = world->matList.materials[0];
    RwTexture* base = MakeRasterTexture("grass01");
    RwTexture* dirt = MakeRasterTexture("dirt01");
    RwMaterialSetTexture(grass, base);
    if (RwMatFXMaterialSetEffects(grass, rwMATFXEFFECTDUAL)) {
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(grass);
        // The slot is assigned directly, which counts nothing, so a reference is added for it;
        // RwMaterialSetTexture takes its own for the base texture. The two destroys below
        // therefore release just the local references.
        data->slots[0].dualTexture = RwTextureAddRef(dirt);
    }
    RwTextureDestroy(base);
    RwTextureDestroy(dirt);
    return WorldFileBytes(world);
}

std::vector<uint8_t> PlainWorldBytes(float half) {
    return WorldFileBytes(ReadWorldBytes(GridWorldBody(1, 1, half, 2, 0)));
}

std::vector<uint8_t> LevelTxdBytes() {
    std::vector<std::vector<RwUInt8>> bodies;
    for (const char* name : {"grass01", "dirt01"}) {
        NativeBodyDesc d;
        d.name = name;
        d.format = rwRASTERFORMAT8888;
        d.d3dFormat = 21;  // A8R8G8B8
        // One level of 4 x 4 pixels at 4 bytes each is 64 bytes; this length has to follow the
        // format and the dimensions.
        d.levelData = {std::vector<RwUInt8>(64, 0x80)};
        bodies.push_back(NativeBodyBytes(d));
    }
    return TxdFromBodies(bodies);
}

bool WriteLevelSceneFiles(const std::string& levelsFolder, const std::string& levelName) {
    const std::string level = levelsFolder + "/" + levelName;
    return WriteFileWithFolders(level + "/World.txd", LevelTxdBytes()) &&
           WriteFileWithFolders(level + "/world.bsp", LevelWorldBytes()) &&
           WriteFileWithFolders(level + "/Level.dat",
                                "[General]\nClip=300\nClipRed=100\nClipGreen=150\nClipBlue=255\n"
                                "[Fog]\nOn=1\nFogDistance=80.0\nFogDensity=0.05\n") &&
           WriteFileWithFolders(levelsFolder + "/Surfaces.dat", "[Surface4]\nRollFrictionF=0.8\n");
}

// The level scene's data for the level tests, the benchmarks and the sample-data tree,
// built with the engine's own writers: an actor model on an 11-bone skeleton with its
// animation and ragdoll files, the sky box, and a level folder (World.txd, world.bsp with
// a "grass01" material whose dual-texture effect names "dirt01", Level.dat) with the
// shared Surfaces.dat. The engine must be started with the world, user-data, animation,
// hierarchical-animation, skin and material-effects plugins attached.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RwClump;

// Bone ids of the actor's skeleton: node i carries ACTOR_FIRST_BONE_ID + i. The ragdoll
// file's bodies name the same ids.
constexpr int32_t ACTOR_FIRST_BONE_ID = 100;
constexpr int32_t ACTOR_BONE_COUNT = 11;
// The node that carries the rifle (on a frame of its own, offset by ACTOR_RIFLE_OFFSET).
constexpr int32_t ACTOR_RIFLE_NODE = 5;
constexpr float ACTOR_RIFLE_OFFSET[3] = {0.3f, 0.0f, 0.2f};

// The actor: a chain of 11 bones 0.1 units apart along y from the root frame; atomics
// named by user data: "body" on bone 0, "holster" on bone 1, "head" on bone 10 with
// "eyel" and "eyer" on frames below it, and "rifle" on a frame below bone 5. Every frame
// that a bone drives carries the bone's id; bone 0 holds the skeleton.
RwClump* MakeRagdollActorClump();
// The same without the skeleton (no frame holds a hierarchy).
RwClump* MakeRagdollActorClumpWithoutSkeleton();

// An animation (".anm") for a skeleton of numNodes nodes lasting duration seconds: every
// node starts at its rest offset (0, 0.1, 0) from its parent (node 0 at the origin), and
// node 0 slides to (moveX, 0, 0) at the end.
std::vector<uint8_t> SlideAnimBytes(int32_t numNodes, float duration, float moveX);
// The humanoid ragdoll definition file (".rws") for the actor's skeleton.
std::vector<uint8_t> ActorRagdollBytes();

// Files below a host folder (made as needed): actor.dff, walk.anm (2 s, node 0 slides to
// x = 2), run.anm (1 s, slides to x = 4) and actor.rws.
bool WriteActorFiles(const std::string& folder);

// A model of one bone (a hierarchy root named boneName) carrying one box of the half size.
RwClump* MakeOneBoneBoxClump(const char* boneName, float half);
// Below a host folder (made as needed): the model (one bone, one box) and one animation
// per entry of the file name and its length in seconds, for that bone.
bool WriteOneBoneActorFiles(const std::string& folder, const std::string& model,
                            const std::vector<std::pair<std::string, float>>& anims);

// The sky box below the Models folder: Skybox\skybox0\skybox.dff (one bone, one dome
// atomic) and skybox.anm.
bool WriteSkyboxFiles(const std::string& modelsFolder);
// The models of the level's drivable vehicles (Vehicles\truck, JeepB and Jeep, each a
// Car.dff with the default vehicle shape; their tuning files fall back to defaults) and
// the swamp boat's Vehicles\Swampboat\SWAMPBOAT.dff.
bool WriteVehicleModelFiles(const std::string& modelsFolder);

// The main world of the sample level: a 2 x 2 sector grid over [-50, 50] with one material
// whose texture is "grass01" and whose dual-texture effect's second texture is "dirt01".
std::vector<uint8_t> LevelWorldBytes();
// A world chunk for a file with one plain material over [-half, half] (trap, water,
// reflection and world0 worlds of the tests).
std::vector<uint8_t> PlainWorldBytes(float half);
// The level's texture dictionary with "grass01" and "dirt01" (4 x 4 each).
std::vector<uint8_t> LevelTxdBytes();

// A level folder below levelsFolder (host path): <levelName>\World.txd, world.bsp and
// Level.dat ([General] Clip=300, ClipRed=100, ClipGreen=150, ClipBlue=255; [Fog] On=1,
// FogDistance=80.0, FogDensity=0.05), and levelsFolder\Surfaces.dat (Surface4
// RollFrictionF=0.8).
bool WriteLevelSceneFiles(const std::string& levelsFolder, const std::string& levelName);

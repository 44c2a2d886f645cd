// The sample data tree: everything the game reads to reach and walk its first level
// (settings, camera and particle definitions, the level's world, textures and placements,
// the vehicles, the fists, the player's figure, and the media: fonts, art, sounds and
// videos), written with the engine's own writers and the shared test-data writers. The same bytes on every run: no
// random seeds, clocks or addresses reach the files.
#pragma once

#include <functional>
#include <string>

#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"

// The saved player who rides as the gunner on the sheriff's jeep: the save point starts a
// loaded game on the first level in the jeep's gun seat. Listed second by the load panel,
// after the boater.
inline constexpr const char* SAMPLE_GUNNER_PROFILE_NAME = "Gunner";
constexpr int32_t SAMPLE_GUNNER_SAVE_POINT = 5;
// Two saved players further on, listed after the tester: the trucker drives the truck on
// the first level after the second ride (save point 9), the wheelman has come back from
// the last level to the first one and drives the other jeep (save point 20).
inline constexpr const char* SAMPLE_TRUCKER_PROFILE_NAME = "Trucker";
constexpr int32_t SAMPLE_TRUCKER_SAVE_POINT = 9;
inline constexpr const char* SAMPLE_WHEELMAN_PROFILE_NAME = "Wheelman";
constexpr int32_t SAMPLE_WHEELMAN_SAVE_POINT = 20;
// Two more, listed last: the yard hand has reached the plant (save point 16, level 3), the
// zookeeper the laboratory (save point 18, level 6).
inline constexpr const char* SAMPLE_YARDHAND_PROFILE_NAME = "Yardhand";
constexpr int32_t SAMPLE_YARDHAND_SAVE_POINT = 16;
inline constexpr const char* SAMPLE_ZOOKEEPER_PROFILE_NAME = "Zookeep";
constexpr int32_t SAMPLE_ZOOKEEPER_SAVE_POINT = 18;
// The body colour of the sheriff's jeep, which the level lights at full ambient.
inline constexpr RwRGBA SAMPLE_JEEPB_COLOUR = {90, 110, 60, 255};

struct PlayerProfile;

// A saved player who reached the save point, as a new profile that played up to it (the two
// bytes the profile's reset draws at random are fixed, so every run writes the same file);
// adjust, when given, changes the profile before it is written. Writes
// <root>/Save/<name>.pqd; false when it cannot be written.
bool WriteSampleSavedPlayer(const std::string& root, const char* name, int32_t savePoint,
                            const std::function<void(PlayerProfile&)>& adjust = {});

// Attaches the plugins whose data the tree's streams carry; call between RwEngineInit and
// RwEngineOpen.
RwBool SamplePluginsAttach(void);

// Mounts the host's files as the engine's drive "C" (engine paths "C:\\..."), which the
// image writer needs, and unmounts them.
bool SampleFileSystemOpen();
void SampleFileSystemClose();

// Starts the engine on the stand-in device with those plugins and the file system, and
// stops it again.
bool SampleEngineStart();
void SampleEngineStop();

// Writes the tree under root (a host folder, made when missing). Needs a started engine
// with the plugins and the file system above. False, with a line on stderr, when a file cannot be written.
bool SampleTreeWrite(const std::string& root);

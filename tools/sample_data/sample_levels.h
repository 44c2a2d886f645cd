// The sample tree's small levels: a square of ground (hilly or flat) with box buildings on
// it, the level's texture dictionary and settings, and the start points of the player and
// the cars. The first level is written this way (its own extras are added by the tree),
// and so are the plant (level 3) and the laboratory (level 6).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"

struct RwWorld;

// A box building standing on the ground: centre (x, z), width along x, depth along z and
// height above the lowest ground under its footprint (its walls reach 1 below that). Its
// walls and roof face out; a hollow one faces in as well, a hall that holds what stands
// inside from the outside (the world's triangles stop lines and bodies on their front
// side only).
struct SmallLevelBox {
    float x, z, w, d, h;
    bool hollow = false;
};

// A start point: "Start<index>.dff" at a position, turned by a heading in degrees.
struct SmallLevelStart {
    int32_t index;
    RwV3d at;
    float heading;
};

// A level link: the zone "Level<level>.dff" whose entry moves the game to that level, a
// box 4 x 4 x 2 around the point.
struct SmallLevelLink {
    int32_t level;
    RwV3d at;
};

struct SmallLevelDesc {
    // The level's folder under the tree's root, with a trailing slash ("Data/Levels/Level3/").
    std::string folder;
    // The ground: cells x cells square cells of cellSize centred on the origin, hills of
    // the relief (0 flat), one texture repeat per uvCells cells.
    int cells = 48;
    float cellSize = 4.0f;
    float relief = 0.0f;
    float uvCells = 4.0f;
    // The most triangles a world sector holds.
    int sectorTriangles = 600;
    std::vector<SmallLevelBox> boxes;
    // The ground's, the walls' and the roofs' textures, in the order of the world's
    // materials (ground 0, walls 1, roofs 2); each is also written as a picture under
    // Data/Textures when writeTexturePictures is set.
    std::vector<std::string> textures;
    bool writeTexturePictures = true;
    // Runs on the world read back before it is written (false fails the level).
    std::function<bool(RwWorld*)> prepareWorld;
    // Level.dat's lines; the level's sky and light settings when empty.
    std::vector<std::string> levelDat;
    // The player's Objects\Spawns and the cars' Objects\Cars start points.
    std::vector<SmallLevelStart> playerStarts;
    std::vector<SmallLevelStart> carStarts;
    // The level's links. The game looks for one to each of levels 0 to 10 and logs an error
    // for every one that is missing: those not given here are written in a row beyond the
    // ground's south edge, out of reach.
    std::vector<SmallLevelLink> links;
};

// The settings of a level with a clip distance of 300, a sky of the clip colour, no fog
// and full ambient light on the world and on the models.
std::vector<std::string> SmallLevelSettings(const RwRGBA& clipColour);

// The 64 x 64 pictures of the levels' textures, by name (grass, wall, rooftile, concrete,
// steel, labfloor, labwall; a grey noise for others).
RwRGBA SampleLevelTexel(const std::string& name, int x, int y);

// Writes the level under root: world.bsp (the ground and the boxes, one visibility set in
// which every sector sees every other), World.txd, Level.dat and the start points. Needs a
// started engine with the tree's plugins and file system. False, with a line on stderr,
// when a part cannot be written.
bool WriteSmallLevel(const std::string& root, const SmallLevelDesc& desc);

// The plant (level 3): a flat yard with four large halls on it. The one save point that
// starts there (16, from a loaded game or the move from the first level) starts the player
// at start point 0 in the yard's south; the yard's open middle lies 20 north of it, clear
// of every hall for 15 around. The way on (the link to level 5) lies 8 ahead of the start,
// a few steps' walk.
constexpr int32_t SAMPLE_PLANT_LEVEL = 3;
constexpr int32_t SAMPLE_PLANT_SAVE_POINT = 16;
constexpr RwV3d SAMPLE_PLANT_START = {0.0f, 1.0f, -20.0f};
constexpr RwV3d SAMPLE_PLANT_YARD = {0.0f, 0.0f, 0.0f};
constexpr float SAMPLE_PLANT_YARD_RADIUS = 15.0f;
// The plant's halls: the lift's tower north-east of the yard and the reactor hall to its
// north-west (the helpers that place the lift and the guards stand them beside these).
constexpr RwV3d SAMPLE_PLANT_TOWER = {30.0f, 0.0f, 30.0f};
constexpr RwV3d SAMPLE_PLANT_REACTOR = {-34.0f, 0.0f, 28.0f};
constexpr int32_t SAMPLE_PLANT_EXIT_LEVEL = 5;
// The game raises a link to level 5 by 30 when it loads it: the file's zone lies that far
// below the yard, so that the loaded one stands on it.
constexpr RwV3d SAMPLE_PLANT_EXIT = {SAMPLE_PLANT_START.x, 1.0f - 30.0f, SAMPLE_PLANT_START.z + 8.0f};

// The laboratory (level 6): a flat floor with the lab's large hall in its middle, round
// the boss's walk, his switch, arms and lift (x 0 to 40, z -4 to 8). The hall's walls hide
// him from the floor outside but for two openings: the entrance, a gap in the south wall
// straight north of the start (the boss sees a player who steps into it, and the switch
// lies straight ahead of him there), and the back doorway in the east wall, which the
// back door "bigdoor4" fills. Its one save point (18) starts the player at start point 0,
// 8 south of the entrance, facing it; the open floor south-west of the start is clear for
// 12 around. The way out (the link to level 7) lies just outside the back door.
constexpr int32_t SAMPLE_LAB_LEVEL = 6;
constexpr int32_t SAMPLE_LAB_SAVE_POINT = 18;
constexpr RwV3d SAMPLE_LAB_START = {12.0f, 1.0f, -20.0f};
constexpr RwV3d SAMPLE_LAB_FLOOR = {-20.0f, 0.0f, -40.0f};
constexpr float SAMPLE_LAB_FLOOR_RADIUS = 12.0f;
constexpr RwV3d SAMPLE_LAB_HALL_MIN = {-8.0f, 0.0f, -12.0f};
constexpr RwV3d SAMPLE_LAB_HALL_MAX = {48.0f, 14.0f, 16.0f};
// The entrance's middle (x) and width. The way out lies due east of a player a few steps
// inside the entrance: the back doorway (6 wide, the door's width) in the east wall, and
// the link just outside it.
constexpr float SAMPLE_LAB_ENTRANCE_X = 12.0f;
constexpr float SAMPLE_LAB_ENTRANCE_WIDTH = 4.0f;
constexpr int32_t SAMPLE_LAB_EXIT_LEVEL = 7;
constexpr RwV3d SAMPLE_LAB_EXIT = {52.0f, 1.0f, -8.0f};
constexpr float SAMPLE_LAB_DOORWAY_MIN_Z = SAMPLE_LAB_EXIT.z - 3.0f;
constexpr float SAMPLE_LAB_DOORWAY_MAX_Z = SAMPLE_LAB_EXIT.z + 3.0f;
// The bench's south face (this far north of the exit's line) and height.
constexpr float SAMPLE_LAB_BENCH_SOUTH_OF_EXIT = 0.5f;
constexpr float SAMPLE_LAB_BENCH_HEIGHT = 1.0f;

// Writes the plant and the laboratory under root.
bool WriteSampleLevels(const std::string& root);

#include "tools/sample_data/sample_tree.h"

#include "tests/support/camera_data.h"
#include "tests/support/creature_models.h"
#include "tests/support/decal_sign_textures.h"
#include "tests/support/effect_level_objects.h"
#include "tests/support/effect_textures.h"
#include "tests/support/fire_flare_models.h"
#include "tests/support/hud_textures.h"
#include "tests/support/level_object_models.h"
#include "tests/support/flora_models.h"
#include "tests/support/prop_models.h"
#include "tests/support/talker_models.h"
#include "tests/support/scenery_models.h"
#include "tests/support/prop_textures.h"
#include "tests/support/lab_boss_models.h"
#include "tests/support/sequence_actor_models.h"
#include "tests/support/sky_models.h"
#include "tests/support/story_voices.h"
#include "tests/support/weapon_models.h"
#include "tools/sample_data/sample_cerebrus.h"
#include "tools/sample_data/sample_chapters_rides.h"
#include "tools/sample_data/sample_crosshairs.h"
#include "tools/sample_data/sample_gadget.h"
#include "tools/sample_data/sample_chapters_catapult.h"
#include "tools/sample_data/sample_chapters_farm.h"
#include "tools/sample_data/sample_chickens.h"
#include "tools/sample_data/sample_emitters.h"
#include "tools/sample_data/sample_level_props.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_story_levels.h"
#include "tools/sample_data/sample_chapters_plant.h"
#include "tools/sample_data/sample_media.h"
#include "tools/sample_data/sample_counter_sound.h"
#include "tools/sample_data/sample_guards.h"
#include "tools/sample_data/sample_people.h"
#include "tools/sample_data/sample_zombies.h"
#include "tools/sample_data/sample_animals.h"
#include "tools/sample_data/sample_chapters_town.h"
#include "tools/sample_data/sample_crocs.h"
#include "tools/sample_data/sample_weapons.h"
#include "tools/sample_data/sample_dna.h"
#include "tools/sample_data/sample_goat_dog.h"
#include "tools/sample_data/sample_ghosts.h"
#include "tools/sample_data/sample_dragonflies.h"
#include "tools/sample_data/sample_chapters_lab.h"
#include "tools/sample_data/sample_level_people.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_png.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "support/anim_writer.h"
#include "support/chunk_bytes.h"
#include "support/clump_writer.h"
#include "support/coll_fixture.h"
#include "support/model_kit.h"
#include "support/ragdoll_writer.h"
#include "support/spline_writer.h"
#include "support/swamp_level.h"
#include "support/temp_tree.h"
#include "support/test_device.h"
#include "support/truckboat_models.h"
#include "support/txd_writer.h"
#include "support/world_sectors.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The level's terrain.
constexpr int kTerrainCells = 48;
constexpr float kTerrainCell = 4.0f;
constexpr float kTerrainRelief = 6.0f;

// The level's materials, in the order of the world's material list.
enum LevelMaterial : uint16_t { kGrass, kWall, kRoof };
// The grass is the ground's surface kind 4 (and the flora's dual-pass ground); the roofs'
// "tile" makes them surface kind 10.
const char* const kLevelTextures[] = {"grass", "wall", "rooftile"};

class Tree {
public:
    explicit Tree(std::string root) : root_(std::move(root)) {}
    bool ok = true;

    const std::string& Root() const { return root_; }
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
    void Folder(const std::string& relative) {
        std::error_code ec;
        std::filesystem::create_directories(Path(relative), ec);
        if (ec) Fail(relative);
    }
    // A model file; the clump is destroyed.
    void Model(const std::string& relative, RwClump* clump) {
        if (clump == nullptr) return Fail(relative);
        File(relative, WriteClumpFile(clump));
        RwClumpDestroy(clump);
    }
    // A 32-bit image through the engine's PNG writer.
    void Png(const std::string& relative, int width, int height, const std::function<RwRGBA(int, int)>& pixel) {
        RwImage* image = RwImageCreate(width, height, 32);
        if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return Fail(relative);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const RwRGBA c = pixel(x, y);
                RwUInt8* p = image->cpPixels + y * image->stride + 4 * x;
                p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = c.alpha;
            }
        const std::filesystem::path p = Path(relative);
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (RwImageWritePNG(image, WindowsPath(p.string()).c_str()) == nullptr) Fail(relative);
        RwImageDestroy(image);
    }

    // Records a part written by a shared writer: false says on stderr which part failed.
    void Part(bool written, const char* what) {
        if (written) return;
        std::fprintf(stderr, "sample_data: %s could not be written under %s\n", what, root_.c_str());
        ok = false;
    }

private:
    void Fail(const std::string& relative) {
        std::fprintf(stderr, "sample_data: could not write %s\n", Path(relative).c_str());
        ok = false;
    }
    std::string root_;
};

void WriteSettings(Tree& t) {
    // The settings file as the game creates it, with videos and the music scan off.
    t.Text("System/Brackwell.ini",
           {"[Display]", "Driver=0", "Mode=5", "Windowed=0", "Detail=0", "", "[Player]", "Default=0", "", "[Options]",
            "VideosOn=1", "MusicOn=0", "SoundOn=1", "MusicVolume=0.65", "SoundVolume=1.0", "Gamma=1.0", "Mouse=50"});

    // Camera definitions 0..68 in the form of the game's default file: the player's camera
    // follows, cameras 5 and 38 turn about their target.
    t.Text("System/Camera.ini", CameraIniLines());

    // Particle definitions 0..32 with the behaviour their users expect, one named "smoke"
    // for the level atomics of that name, and the section whose spawn number ends the file.
    std::vector<std::string> particles;
    auto kindOf = [](int i) {
        if (i == 1 || i == 4 || i == 5) return 1;    // bound to a frame (exhaust)
        if (i == 9 || i == 10 || i == 20) return 7;  // segments drawn as lines
        if (i == 11) return 3;                       // sparks
        if (i == 12 || i == 13) return 6;            // beams
        if (i == 6 || (i >= 15 && i <= 17)) return 2;
        return 0;
    };
    const int kSmoke = 33;
    for (int i = 0; i <= kSmoke; ++i) {
        const std::string n = std::to_string(i);
        particles.push_back("[Particle" + n + "]");
        particles.push_back("SpawnNumber=1");
        particles.push_back(i == kSmoke ? "Name=smoke" : "Name=p" + n);
        particles.push_back("Attached=" + std::to_string(i == kSmoke ? 0 : kindOf(i)));
        if (kindOf(i) == 6) {
            particles.push_back("LastAnimatedTexture#=3");
            particles.push_back("AnimSpeed=0.4");
        }
        particles.push_back("");
    }
    AppendSampleEmitterParticles(&particles, kSmoke + 1);
    t.Text("System/Particles.dat", particles);
    t.Folder("Save");
}

// A saved player who reached the save point.
void WriteProfile(Tree& t, const char* name, int32_t savePoint) {
    t.Part(WriteSampleSavedPlayer(t.Root(), name, savePoint), name);
}

// A saved player, "Tester", at save point 2, and the manual document the options panel
// opens, in the installation folder.
void WriteSaveAndManual(Tree& t) {
    WriteProfile(t, "Tester", 2);
    t.Text("Marrowfield Manual.doc",
           {"Brackwell sample manual", "", "Arrows or W A S D walk, Space uses, Esc pauses."});
}

// The first level: terrain with hills, box buildings, its dictionary, settings and starts.
void WriteLevel1(Tree& t) {
    const std::string level = "Data/Levels/Level1/";
    SmallLevelDesc desc;
    desc.folder = level;
    desc.cells = kTerrainCells;
    desc.cellSize = kTerrainCell;
    desc.relief = kTerrainRelief;
    desc.boxes = {
        {30, 30, 10, 8, 6}, {-34, 26, 12, 10, 8}, {40, -28, 8, 14, 5}, {-30, -36, 16, 8, 7}, {8, 52, 10, 10, 12}};
    desc.textures.assign(std::begin(kLevelTextures), std::end(kLevelTextures));
    // The grass is dual-pass ground: the flora grows on it.
    desc.prepareWorld = [](RwWorld* world) { return MakeFloraGround(world, kGrass, "grass"); };
    desc.levelDat = SmallLevelSettings({150, 185, 225, 255});
    // The flora's colour map, the trees and rocks, and the [Map] keys that place the map.
    t.Part(WriteFloraSampleData(t.Path(level), t.Path("Data/Models")), "the flora");
    std::istringstream map(FloraMapSection());
    for (std::string line; std::getline(map, line);)
        desc.levelDat.push_back(line);
    t.Part(WriteSmallLevel(t.Path(""), desc), "the first level");

    // Start points: the player at the origin, before the truck key and beside the truck; the truck (car 0) and
    // the jeep (car 3).
    t.Model(level + "Objects/Spawns/Start0.dff", MakePlacementClump({0, 1, 0}, 0));
    // The key giver puts the player on start 1, a few steps from the truck key.
    t.Model(level + "Objects/Spawns/Start1.dff", MakePlacementClump(FARM_START1, FARM_START1_HEADING));
    // (The truck's start stands clear of the first trigger zone, whose event would move a
    // game at save point 2 on to the next mission at once.)
    t.Model(level + "Objects/Spawns/Start2.dff", MakePlacementClump(FARM_START2, FARM_START2_HEADING));
    // The starts of the level's later save points (a loaded game starts at the one of its
    // save point): a row behind the first start, but those of the gun rides' save points 5
    // to 8 (WriteRideChapters).
    for (int sp = 3; sp <= 9; ++sp) {
        if (sp >= 5 && sp <= 8) continue;
        const RwV3d at = {3.0f * (sp - 6), 1, -3};
        t.Model(level + "Objects/Spawns/Start" + std::to_string(sp) + ".dff", MakePlacementClump(at, 0));
    }
    // The start of the return from the last level (20), beside the other jeep's start (car
    // 8), which only a game from that save point makes: a few steps south of the first
    // start, where the closing scene begins when the player walks onto it.
    t.Model(level + "Objects/Spawns/Start" + std::to_string(SAMPLE_WHEELMAN_SAVE_POINT) + ".dff",
            MakePlacementClump({-5, 1, -4.5f}, 0));
    t.Model(level + "Objects/Cars/Start8.dff", MakePlacementClump({-2, 1, -4.5f}, 0));
    t.Model(level + "Objects/Cars/Start0.dff", MakePlacementClump(FARM_TRUCK_START, FARM_TRUCK_HEADING));
    // A zombie walking a four-point path and one in its grave 40 units from the start.
    const std::vector<RwV3d> zombiePath = {{-10, 0, 10}, {10, 0, 10}, {10, 0, 25}, {-10, 0, 25}};
    t.File(level + "Objects/Zombies/man0_path.spl", SplineFile("man0_path", 2, zombiePath));
    t.Model(level + "Objects/Zombies/grave.dff", MakePlacementClump({0, 1, 40}, 180));
    // The farm's mutant, which the gun ride loads: in its grave ahead of the sheriff's jeep.
    t.Model(level + "Objects/Farm/Zombies/grave.dff", MakePlacementClump({-8, 1, 34}, 180));
    // The other vehicle starts in a row to the south, and the track every car falls back
    // to: a closed loop around the level's middle.
    // (The sheriff's jeep's starts 3 and 4 and its ride tracks are WriteRideChapters'.)
    const RwV3d row[] = {{12, 1, -6}, {16, 1, -6}, {-16, 1, -6}, {20, 1, -6}};
    const int rowStarts[] = {1, 2, 5, 6};
    for (int i = 0; i < 4; ++i)
        t.Model(level + "Objects/Cars/Start" + std::to_string(rowStarts[i]) + ".dff", MakePlacementClump(row[i], 90));
    std::vector<RwV3d> track;
    constexpr int kTrackPoints = 64;
    constexpr float kTrackRadius = 60.0f;
    // The loop's first point lies beside the sheriff's jeep (Start3): its gun ride drives
    // on from there towards the track's last point.
    constexpr int kTrackFirst = 57;
    for (int i = 0; i < kTrackPoints; ++i) {
        const float a = 6.2831853f * static_cast<float>(i + kTrackFirst) / kTrackPoints;
        track.push_back({kTrackRadius * std::sin(a), 0.0f, kTrackRadius * std::cos(a)});
    }
    t.File(level + "Objects/Cars/Spline0.spl", SplineFile("track0", rwSPLINETYPECLOSEDLOOPBSPLINE, track));
}

// The vehicle models stand on their origin, where the kit centres the chassis box: a box
// no deeper than the wheels reach keeps a vehicle on its wheels, so it can be driven (the
// default half height of 0.5 leaves it resting on the box).
constexpr const char* kChassisOnWheels = "DimsY=0.30";
// The jeeps' engines: the default torque scale (0.1) moves a jeep of the default mass at a
// walking pace under the level's gravity, so one driven along its track would hardly get
// going; five times it reaches about 10 m/s in five seconds.
constexpr const char* kJeepAcceleration = "Acceleration=0.50";

void WriteVehicles(Tree& t) {
    VehicleDesc truck;
    truck.bodyHalf = {1.0f, 0.6f, 2.4f};
    truck.bodyHeight = 1.05f;
    truck.track = 0.9f;
    truck.wheelBase = 1.5f;
    truck.colour = {60, 90, 150, 255};
    truck.extras = {{"catarm", {0, 1.9f, -1.2f}, {0.1f, 0.1f, 0.8f}, {120, 90, 60, 255}},
                    {"catchain", {0, 1.7f, -1.6f}, {0.03f, 0.2f, 0.03f}, {70, 70, 70, 255}},
                    {"catpiston", {0, 1.5f, -0.9f}, {0.06f, 0.3f, 0.06f}, {70, 70, 70, 255}},
                    {"catpistonb", {0, 1.3f, -0.9f}, {0.08f, 0.2f, 0.08f}, {70, 70, 70, 255}},
                    {"cathead", {0, 1.9f, -2.0f}, {0.4f, 0.15f, 0.3f}, {120, 90, 60, 255}}};
    truck.extras.push_back({"DriverRoot", {-0.4f, 1.2f, 0.2f}, {0.05f, 0.05f, 0.05f}, {60, 90, 150, 255}});
    t.Model("Data/Models/Vehicles/truck/Car.dff", MakeVehicleClump(truck));
    // The two doors of the truck and of both jeeps (player cars all, the plain one on the
    // rescue level and at the story's end) swing on the model's root node; the truck's
    // tuning file holds the values the game writes back.
    const RwQuat shut = {0, 0, 0, 1};
    for (const char* car : {"truck", "JeepB", "Jeep"})
        for (int d = 0; d < 2; ++d)
            t.File(
                std::string("Data/Models/Vehicles/") + car + "/door" + std::to_string(d) + ".anm",
                HAnimAnimationFile(
                    {{{0.0f, shut, {0, 0, 0}}, {0.5f, AxisRotation(0, 1, 0, d ? -70.0f : 70.0f), {0, 0, 0}}}}, 0.5f));
    t.Text("Data/Models/Vehicles/truck/Car.dat", {"[Wheel]",
                                                  "Steer Speed=0.50",
                                                  "SUSP_STIFF=5000.00",
                                                  "SUSP_DAMP=100.00",
                                                  "Wheel Angle Max=30.00",
                                                  "Mass=0.10",
                                                  "Height Adjust=0.0",
                                                  "",
                                                  "[Chassis]",
                                                  "Brake Strength=2.00",
                                                  "Acceleration=0.10",
                                                  "Drag Force=0.0000",
                                                  "Aero Drag=0.0100",
                                                  "Roll Control=2.00",
                                                  "Mass=1.00",
                                                  kChassisOnWheels,
                                                  "Gears=4",
                                                  "Final Drive=3.0",
                                                  "Gear Change RPM=3000.0",
                                                  "Max RPM=5000.0",
                                                  "",
                                                  "[Sound]",
                                                  "EngineSoundName=chevy"});
    VehicleDesc jeep;
    jeep.colour = SAMPLE_JEEPB_COLOUR;
    // The seat the sheriff sits on, behind the steering wheel on the body's top.
    jeep.extras = {{"gunattatch", {0, 1.5f, -0.8f}, {0.05f, 0.05f, 0.05f}, {40, 40, 40, 255}},
                   {"steeringwheel", {-0.4f, 1.2f, 0.6f}, {0.15f, 0.15f, 0.02f}, {40, 40, 40, 255}},
                   {"DriverRoot", {-0.2f, 1.4f, 0.0f}, {0.05f, 0.05f, 0.05f}, SAMPLE_JEEPB_COLOUR}};
    for (const NamedPart& part : VehicleLightParts(jeep.bodyHalf, jeep.bodyHeight))
        jeep.extras.push_back(part);
    t.Model("Data/Models/Vehicles/JeepB/Car.dff", MakeVehicleClump(jeep));
    t.Text("Data/Models/Vehicles/JeepB/Car.dat", {"[Chassis]", kChassisOnWheels, kJeepAcceleration});
    VehicleDesc plain;
    plain.colour = {150, 140, 110, 255};
    t.Model("Data/Models/Vehicles/Jeep/Car.dff", MakeVehicleClump(plain));
    t.Text("Data/Models/Vehicles/Jeep/Car.dat", {"[Chassis]", kChassisOnWheels, kJeepAcceleration});
}

void WriteFists(Tree& t) {
    const RwRGBA skin = {200, 160, 130, 255};
    t.Model("Data/Models/Weapons/Weapon0/Base.dff", MakeWeaponClump({"EyeBox", "GunPoint0"}, skin));
    const RwQuat still = {0, 0, 0, 1};
    t.File(
        "Data/Models/Weapons/Weapon0/Fire.anm",
        HAnimAnimationFile(
            {{{0.0f, still, {0, 0, 0}}, {0.25f, AxisRotation(1, 0, 0, -20), {0, 0, 0.2f}}, {0.5f, still, {0, 0, 0}}}},
            0.5f));
    // The rest of the set the game loads for a weapon: short slides of the first part.
    std::vector<std::string> others;
    for (const std::string& name : WeaponAnimNames())
        if (name != "Fire.anm") others.push_back(name);
    t.Part(WriteWeaponAnims(t.Path("Data/Models"), 0, others), "the fists' animations");
}

// The player's figure: eleven bones from the pelvis (the root, at the body's centre).
enum FigureBone {
    kPelvis,
    kChest,
    kHead,
    kLUpperArm,
    kLForearm,
    kRUpperArm,
    kRForearm,
    kLThigh,
    kLShin,
    kRThigh,
    kRShin
};
std::vector<Bone> FigureBones() {
    return {
        {"pelvis", -1, {0, 0, 0}, {0, 0, 0}, {0.18f, 0.1f, 0.1f}},
        {"chest", kPelvis, {0, 0.1f, 0}, {0, 0.25f, 0}, {0.2f, 0.25f, 0.12f}},
        {"head", kChest, {0, 0.55f, 0}, {0, 0.15f, 0}, {0.1f, 0.13f, 0.11f}},
        {"lupperarm", kChest, {-0.26f, 0.45f, 0}, {0, -0.15f, 0}, {0.05f, 0.15f, 0.05f}},
        {"lforearm", kLUpperArm, {0, -0.3f, 0}, {0, -0.14f, 0}, {0.045f, 0.14f, 0.045f}},
        {"rupperarm", kChest, {0.26f, 0.45f, 0}, {0, -0.15f, 0}, {0.05f, 0.15f, 0.05f}},
        {"rforearm", kRUpperArm, {0, -0.3f, 0}, {0, -0.14f, 0}, {0.045f, 0.14f, 0.045f}},
        {"lthigh", kPelvis, {-0.1f, -0.08f, 0}, {0, -0.2f, 0}, {0.07f, 0.2f, 0.07f}},
        {"lshin", kLThigh, {0, -0.42f, 0}, {0, -0.2f, 0}, {0.06f, 0.2f, 0.06f}},
        {"rthigh", kPelvis, {0.1f, -0.08f, 0}, {0, -0.2f, 0}, {0.07f, 0.2f, 0.07f}},
        {"rshin", kRThigh, {0, -0.42f, 0}, {0, -0.2f, 0}, {0.06f, 0.2f, 0.06f}},
    };
}

// A stride: legs and arms swing about x in opposite phase, the shins bend on the way back.
std::function<RwQuat(int, float)> Stride(float legDegrees, float armDegrees) {
    return [=](int bone, float phase) {
        const float s = std::sin(phase * 6.2831853f);
        switch (bone) {
        case kLThigh: return AxisRotation(1, 0, 0, legDegrees * s);
        case kRThigh: return AxisRotation(1, 0, 0, -legDegrees * s);
        case kLShin: return AxisRotation(1, 0, 0, legDegrees * 0.8f * std::fmax(0.0f, -s));
        case kRShin: return AxisRotation(1, 0, 0, legDegrees * 0.8f * std::fmax(0.0f, s));
        case kLUpperArm: return AxisRotation(1, 0, 0, -armDegrees * s);
        case kRUpperArm: return AxisRotation(1, 0, 0, armDegrees * s);
        default: return RwQuat{0, 0, 0, 1};
        }
    };
}

void WritePlayer(Tree& t) {
    const std::string folder = "Data/Models/Tobrin/";
    const std::vector<Bone> bones = FigureBones();
    t.Model(folder + "base.dff", MakeSkinnedFigure(bones, {70, 80, 120, 255}));
    t.File(folder + "idle.anm", FigureAnimation(bones, 2.0f, 4, [](int bone, float phase) {
               const float s = std::sin(phase * 6.2831853f);
               if (bone == kChest) return AxisRotation(1, 0, 0, 2.0f * s);
               if (bone == kHead) return AxisRotation(0, 1, 0, 6.0f * s);
               return RwQuat{0, 0, 0, 1};
           }));
    t.File(folder + "walk.anm", FigureAnimation(bones, 1.0f, 8, Stride(25.0f, 20.0f)));
    t.File(folder + "run.anm", FigureAnimation(bones, 0.6f, 8, Stride(45.0f, 40.0f), [](float phase) {
               return 0.05f * std::fabs(std::sin(phase * 6.2831853f));
           }));
    t.File(folder + "death.anm",
           FigureAnimation(
               bones, 1.0f, 4,
               [](int bone, float phase) {
                   return bone == kPelvis ? AxisRotation(1, 0, 0, -85.0f * phase) : RwQuat{0, 0, 0, 1};
               },
               [](float phase) { return -0.75f * phase; }, false));
    // The ragdoll's eleven bodies on the figure's bones (body order: pelvis, chest, head,
    // left upper arm, right upper arm, left thigh, right thigh, then the lower limbs).
    RagdollOptions ragdoll;
    ragdoll.boneCount = (RwUInt32)bones.size();
    for (int bone :
         {kPelvis, kChest, kHead, kLUpperArm, kRUpperArm, kLThigh, kRThigh, kLForearm, kRForearm, kLShin, kRShin})
        ragdoll.boneIdList.push_back((RwUInt32)BoneNodeId(bone));
    t.File(folder + "ragdoll.rws", RagdollFile(RagdollDefinition(ragdoll)));
}

}  // namespace

RwBool SamplePluginsAttach(void) {
    return RwWorldPluginAttach() && RwCollisionPluginAttach() && RwMatFXPluginAttach() && RwSkinPluginAttach() &&
           RwPVSPluginAttach() && RwHAnimPluginAttach() && RwSplinePluginAttach() && RwUserDataPluginAttach() &&
           RwAnimPluginAttach() && RwDMorphPluginAttach() && RwPTankPluginAttach() && RwParticlePluginAttach();
}

bool SampleFileSystemOpen() {
    if (!RwFileSystemManagerOpen(4)) return false;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) {
        RwFileSystemManagerClose();
        return false;
    }
    RwFileSystemManagerSetDefault(fs);
    return true;
}

void SampleFileSystemClose() { RwFileSystemManagerClose(); }

bool SampleEngineStart() {
    if (!TestEngineStartWith({SamplePluginsAttach}, 0x100000)) return false;
    if (SampleFileSystemOpen()) return true;
    TestEngineStop();
    return false;
}

void SampleEngineStop() {
    SampleFileSystemClose();
    TestEngineStop();
}

bool WriteSampleSavedPlayer(const std::string& root, const char* name, int32_t savePoint,
                            const std::function<void(PlayerProfile&)>& adjust) {
    PlayerProfile p{};  // the bytes Reset leaves alone are written as zeros
    ResetProfile(&p);
    p.random2A0 = 0;
    p.random2A1 = 11;
    std::snprintf(p.name, sizeof(p.name), "%s", name);
    p.savePoint = p.highestSavePoint = savePoint;
    if (adjust) adjust(p);
    Bytes bytes(kProfileFileSize);
    ProfileToBytes(&p, bytes.data());
    return WriteFileWithFolders(root + "/Save/" + name + ".pqd", bytes);
}

bool SampleTreeWrite(const std::string& root) {
    Tree t(root);
    t.Folder("");
    WriteSettings(t);
    WriteSaveAndManual(t);
    WriteLevel1(t);
    t.Part(WriteSampleLevels(root), "the plant and the laboratory");
    t.Part(WriteSampleStoryLevels(root), "the story's other small levels");
    WriteVehicles(t);
    WriteFists(t);
    WritePlayer(t);
    // The zombie model, the same in every zombie folder.
    for (const char* zombie :
         {"ZombieMan0", "ZombieMan1", "ZombieMan2", "ZombieMan3", "ZombieWoman0", "ZombieWoman1", "ZombieWoman2",
          "ZombieWoman3", "ZombieGuard", "ZombieDeputy", "ZombieGrubwellFat", "ZombieGrubwellSlim"}) {
        t.Part(WriteZombieModelFolder(t.Path(std::string("Data/Models/") + zombie)), "the zombie models");
    }
    t.Part(WriteZombieSampleData(t.Path("Data/Levels/Level1")), "the farmhouse door");
    t.Part(WriteAnimalSampleData(t.Path("Data/Models"), t.Path("Data/Sounds"), t.Path("Data/Levels/Level1")),
           "the animals and mutants");
    t.Part(WriteChickenSampleData(t.Path("Data/Models"), t.Path("Data/Levels/Level1")), "the chickens");
    // The talking characters' models, placements and voices, and the zombies' voices.
    t.Part(WriteTalkerModels(t.Path("Data/Models")) && WriteTalkerPlacements(t.Path("Data/Levels")) &&
               WriteTalkerSounds(t.Path("Data/Sounds")),
           "the talking characters");
    // The camera manager's damage flash and the flashlight's pool of light.
    t.Folder("Data/Textures/particles");
    t.Part(WriteDeathTexture(WindowsPath(t.Path("Data/Textures/particles/death.png"))) &&
               WriteFlashlightTexture(WindowsPath(t.Path("Data/Textures/particles/flashlight.png"))),
           "the camera textures");
    // The particle sets, decals and target icons of the effects.
    t.Part(WriteEffectSampleTextures(t.Path("Data/Textures")), "the effect textures");
    // The thrown weapons' landing sign and the level's sun and lighthouse lamp.
    t.Part(WriteFireFlareSampleData(t.Path("Data/Textures"), t.Path("Data/Levels/Level1")), "the flare objects");
    // The status display's gauges, compass, frames and weapon icons.
    t.Part(WriteHudSampleTextures(t.Path("Data/Textures")), "the status display art");
    t.Part(WriteSequenceActorModels(t.Path("Data/Models")), "the sequence actors");
    // The sheriff at the wheel of his jeep and the passenger the story rescues.
    t.Part(WriteStoryCharacterModels(t.Path("Data/Models")), "the story characters");
    // The laboratory boss: his model, path, tubes, switch, elevator, triggers and voices.
    t.Part(WriteLabBossModels(t.Path("Data/Models")) && WriteLabBossSounds(t.Path("Data/Sounds")),
           "the laboratory boss");
    // The player's, the sheriff's and the mission events' spoken lines.
    t.Part(WriteStoryVoices(t.Path("Data/Sounds")), "the story voices");
    // The level's props: doors, a lift, a ladder, triggers, a link, pickups, point objects.
    t.Part(WritePropModels(t.Path("Data/Levels/Level1"), t.Path("Data/Models")), "the props");
    // The farm chapters' key giver, truck key, jug and bridge zone, over the placements above.
    t.Part(WriteFarmChapterObjects(t.Path("Data/Levels/Level1")), "the farm chapters' objects");
    t.Part(WriteCatapultChapterObjects(t.Path("Data/Levels/Level1"), t.Path("Data/Models")),
           "the truck's catapult pickup");
    // Corn, a post with levels of detail, a corona, a smoker, a fan, a sign, an alarm, a camera.
    t.Part(WriteSceneryModels(t.Path("Data/Levels/Level1"), t.Path("Data/Models")), "the scenery");
    t.Part(WritePropSampleTextures(t.Path("Data/Textures")), "the door and lift screens and the skid mark");
    // The weapon table, the weapons' models and the pork chop (the fists are the player's).
    t.Part(WriteWeaponSampleFiles(t.Path("Data/Models")), "the weapons");
    // The cross-hairs and icons of the table's weapons beyond the effect and status sets.
    t.Part(WriteWeaponSampleArt(t.Path("Data/Textures")), "the weapons' cross-hairs and icons");
    t.Part(WriteCrosshairSampleArt(t.Path("Data/Textures")), "the cross-hairs of the other rows and icons");
    t.Part(WriteWeaponsAtWork(t.Path("Data/Models"), t.Path("Data/Levels/Level1"),
                              [](float x, float z) { return TerrainHeight(x, z, kTerrainRelief); }),
           "the creatures' weapons, the jug and the plant doors");
    t.Part(WriteLabBossSampleData(t.Path("Data/Models"), t.Path("Data/Levels/Level6")),
           "the lab's back door and row 7");
    // The bullet-hole and scorch decals and the rest of the ten, and the picture the
    // animated sign starts on.
    t.Part(WriteMarkDecalTextures(t.Path("Data/Textures")), "the mark decals");
    t.Part(WriteSignBaseTexture(t.Path("Data/Levels/Level1/Objects/AnimatedSign/Textures"), "sign"),
           "the animated sign's picture");
    // The truck's catapult animations and the swamp boat.
    t.Part(WriteTruckBoatFiles(t.Path("Data/Models")), "the truck's catapult and the swamp boat");
    // The swamp (level 0) with its water, the boat's start and the dock, and a player who
    // starts there in the boat (save point 15).
    t.Part(WriteSwampLevel(t.Path("Data/Levels/Level0")), "the swamp level");
    WriteProfile(t, SWAMP_PROFILE_NAME, SWAMP_PROFILE_SAVE_POINT);
    t.Part(WritePlantChapters(t.Path("Data/Levels")), "the swamp's start beside the boat and its links");
    // A player who rides as the gunner on the sheriff's jeep.
    WriteProfile(t, SAMPLE_GUNNER_PROFILE_NAME, SAMPLE_GUNNER_SAVE_POINT);
    // Players in the truck after the second ride and in the other jeep after the last level.
    WriteProfile(t, SAMPLE_TRUCKER_PROFILE_NAME, SAMPLE_TRUCKER_SAVE_POINT);
    WriteProfile(t, SAMPLE_WHEELMAN_PROFILE_NAME, SAMPLE_WHEELMAN_SAVE_POINT);
    // Players on the plant and in the laboratory.
    WriteProfile(t, SAMPLE_YARDHAND_PROFILE_NAME, SAMPLE_YARDHAND_SAVE_POINT);
    WriteProfile(t, SAMPLE_ZOOKEEPER_PROFILE_NAME, SAMPLE_ZOOKEEPER_SAVE_POINT);
    // The level's objects and light objects.
    t.Part(WriteLevelObjectModels(t.Path("Data/Levels/Level1")), "the level objects");
    // The jerky and winch pickups, the broken truck and a zombie pack, on the ground.
    t.Part(WriteLevelStoryObjects(t.Path("Data/Levels/Level1"), t.Path("Data/Models"),
                                  [](float x, float z) { return TerrainHeight(x, z, kTerrainRelief); }),
           "the story's level objects");
    // The hydrant and the fountain whose water the spray's colour change darkens.
    t.Part(WriteEffectLevelObjects(t.Path("Data/Levels/Level1"), t.Path("Data/Models")), "the effects' level objects");
    // The sky box every level draws behind its world.
    t.Part(WriteSkyboxModel(t.Path("Data/Models")), "the sky box");
    // The woods' further tree designs, a second ladder, and the mansion's door, key and storm.
    t.Part(WriteSampleLevelProps(t.Path("Data/Levels/Level1"), t.Path("Data/Levels/Level0"), t.Path("Data/Models")),
           "the woods, the second ladder and the mansion");
    // The sheriff's jeep's starts and ride tracks, the starts around the rides, the barn door and its key.
    t.Part(WriteRideChapters(t.Path("Data/Levels/Level1")), "the gun rides and the barn");
    // Fonts, cursors, menu and panel art, sounds and videos.
    t.Part(SampleMediaWrite(root), "the media");
    t.Part(WriteCounterSound(t.Path("Data/Sounds")), "the counter sound");
    t.Part(WritePeopleSampleData(t.Path("Data/Models"), t.Path("Data/Levels"), t.Path("Data/Sounds"),
                                 [](float x, float z) { return TerrainHeight(x, z, kTerrainRelief); }),
           "the farm family and the townspeople");
    t.Part(WriteGuardSampleData(t.Path("Data/Models"), t.Path("Data/Levels"), t.Path("Data/Sounds"),
                                [](float x, float z) { return TerrainHeight(x, z, kTerrainRelief); }),
           "the guards");
    t.Part(WriteSampleGadget(t.Path("Data/Models"), t.Path("Data/Textures")), "the recording gadget");
    t.Part(WriteCerebrusSampleData(t.Path("Data/Models"), t.Path("Data/Sounds"), t.Path("Data/Levels/Level1")),
           "the hound");
    t.Part(WriteGoatDogSampleData(t.Path("Data/Models"), t.Path("Data/Sounds"), t.Path("Data/Levels/Level1"),
                                  t.Path("Data/Levels/Level6")),
           "the goat and the dog");
    t.Part(WriteCrocSampleData(t.Path("Data/Models"), t.Path("Data/Sounds"), t.Path("Data/Levels/Level1"),
                               [](float x, float z) { return TerrainHeight(x, z, kTerrainRelief); }),
           "the crocodile and its pool");
    t.Part(WriteGhostSampleData(t.Path("Data/Models"), t.Path("Data/Levels/Level0")), "the ghost soldiers");
    t.Part(WriteDragonflySampleData(t.Path("Data/Models"), t.Path("Data/Sounds"), t.Path("Data/Levels/Level1")),
           "the dragonflies");
    t.Part(WriteTownChapters(t.Path("Data/Levels/Level1"), t.Path("Data/Levels/Level0")), "the way back to town");
    t.Part(WriteLabChapterData(root, t.Path("Data/Levels/Level1"), t.Path("Data/Models")),
           "the last chapters' saved players, start and switch weapon");
    t.Part(WriteLevelPeople(t.Path("Data/Models"), t.Path("Data/Levels")), "the later levels' testers and guards");
    return t.ok;
}

// The sample data tree: every file the generator writes reads back through the engine's
// readers with the parts the game looks up by name, a second run writes the same bytes,
// the fuzz targets get the files as seeds, and the program starts on a fresh tree without
// an error the tree could have prevented.
#include "tools/sample_data/sample_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "game/effects/particle_setup.h"
#include "game/play/weapons/weapon_def.h"
#include "support/clump_writer.h"
#include "support/decal_sign_textures.h"
#include "support/effect_textures.h"
#include "support/story_voices.h"
#include "support/swamp_level.h"
#include "support/fuzz_seed.h"
#include "support/model_kit.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/txd_writer.h"
#include "support/weapon_models.h"
#include "support/world_sectors.h"

namespace fs = std::filesystem;

namespace {

// Every file under root by its path relative to root, with its bytes.
std::map<std::string, std::vector<uint8_t>> TreeFiles(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path().string());
    return files;
}

// The skeleton of a frame just below the root (a model whose root keeps its placement).
RwHAnimHierarchy* SkeletonBelow(RwFrame* root) {
    for (RwFrame* c = root->child; c != nullptr; c = c->next)
        if (RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(c)) return h;
    return nullptr;
}

float Distance(const RwV3d& a, const RwV3d& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

std::string Extension(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return e;
}

// The tree is written as the generator's program writes it (the engine on the stand-in
// device); it is read back with the engine on the Direct3D 9 driver, whose rasters the
// dictionaries' textures need, with the texture module, the generator's plugins and its
// file system.
class SampleTreeTest : public ::testing::Test {
protected:
    static bool Generate(const std::string& root) {
        if (!SampleEngineStart()) return false;
        const bool ok = SampleTreeWrite(root);
        SampleEngineStop();
        return ok;
    }
    void StartReader() {
        RwD3D9InstallDriver();
        ASSERT_TRUE(RwTextureModuleRegister());
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x100000));
        ASSERT_TRUE(SamplePluginsAttach());
        ASSERT_TRUE(RwD3D9WorldAttach());
        ASSERT_TRUE(RwEngineOpen(&window_));
        ASSERT_TRUE(RwEngineSetVideoMode(0) && RwEngineStart());
        ASSERT_TRUE(SampleFileSystemOpen());
        reading_ = true;
    }
    void TearDown() override {
        if (!reading_) return;
        SampleFileSystemClose();
        if (RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
        if (RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }
    void* window_ = nullptr;
    bool reading_ = false;
};

// The frames of a clump by their user-data name, and whether an atomic sits on each.
struct NamedFrames {
    std::map<std::string, RwFrame*> frames;
    std::set<std::string> withAtomic;
};
NamedFrames Names(RwClump* clump) {
    NamedFrames out;
    std::vector<RwFrame*> stack = {RwClumpGetFrame(clump)};
    while (!stack.empty()) {
        RwFrame* f = stack.back();
        stack.pop_back();
        const std::string name = FrameName(f);
        if (!name.empty()) out.frames[name] = f;
        for (RwFrame* c = f->child; c != nullptr; c = c->next)
            stack.push_back(c);
    }
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* a, void* d) {
            const std::string name = FrameName(RwAtomicGetFrame(a));
            if (!name.empty()) static_cast<NamedFrames*>(d)->withAtomic.insert(name);
            return a;
        },
        &out);
    return out;
}

template <class T, class Read>
T* ReadChunk(const std::vector<uint8_t>& bytes, RwUInt32 type, Read read) {
    std::vector<uint8_t> copy = bytes;
    RwStreamMemory mem = {copy.data(), (RwUInt32)copy.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (s == nullptr) return nullptr;
    T* out = nullptr;
    if (type == 0 || RwStreamFindChunk(s, type, nullptr, nullptr)) out = read(s);
    RwStreamClose(s, nullptr);
    return out;
}

}  // namespace

TEST_F(SampleTreeTest, EveryFileReadsBackWithThePartsTheGameLooksUp) {
    TempTree tree;
    ASSERT_TRUE(Generate(tree.host()));
    ASSERT_NO_FATAL_FAILURE(StartReader());
    const auto files = TreeFiles(tree.host());
    ASSERT_FALSE(files.empty());
    size_t total = 0;
    for (const auto& [path, bytes] : files)
        total += bytes.size();
    EXPECT_LT(total, 30u << 20) << "the whole tree";

    // Each level's dictionary, made current before its world as the game does.
    std::map<std::string, RwTexDictionary*> dictionaries;
    for (const char* level : {"Data/Levels/Level0/", "Data/Levels/Level1/", "Data/Levels/Level2/",
                              "Data/Levels/Level3/", "Data/Levels/Level4/", "Data/Levels/Level5/",
                              "Data/Levels/Level6/", "Data/Levels/Level7/", "Data/Levels/Level8/"}) {
        dictionaries[level] = TxdRead(files.at(std::string(level) + "World.txd"));
        ASSERT_NE(dictionaries[level], nullptr) << level;
    }

    std::map<std::string, const char*> seedTargets = {
        {".dff", "clump_stream_fuzz"}, {".bsp", "world_stream_fuzz"}, {".anm", "anim_read"},
        {".txd", "txd_read"},          {".png", "png_read"},          {".rws", "ragdoll_def_read"},
        {".ini", "profile_ini"},       {".dat", "profile_ini"},       {".pqd", "player_profile_read"}};
    for (const auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        const std::string ext = Extension(path);
        if (ext == ".dff") {
            RwClump* clump = ReadClumpFile(bytes);
            ASSERT_NE(clump, nullptr);
            // Every model but a placement, a level object, a light object, a talking head
            // (a morph target) or one of the laboratory's fixed parts (the switch, the
            // elevator, the triggers) is animated by the game: its root, or for a character
            // that keeps its place the frame below the root, carries a skeleton.
            const bool labPart = path.rfind("Data/Models/dna/", 0) == 0 &&
                                 path.find("/base.dff") == std::string::npos && path.find("/tube") == std::string::npos;
            // (The chickens' egg lies still.)
            const bool egg = path.rfind("Data/Models/Egg/", 0) == 0;
            if (path.find("/Objects/") == std::string::npos && path.find("/Lights/") == std::string::npos &&
                path.find("/Heads/") == std::string::npos && !labPart && !egg) {
                RwFrame* root = RwClumpGetFrame(clump);
                RwHAnimHierarchy* skeleton = RwHAnimFrameGetHierarchy(root);
                if (!skeleton) skeleton = SkeletonBelow(root);
                EXPECT_NE(skeleton, nullptr);
                // A zombie's or a car's animations (the doors, the truck's catapult) must
                // not move its place: its root is no bone.
                const bool car = path.find("Data/Models/Vehicles/") != std::string::npos &&
                                 path.find("/Car.dff") != std::string::npos;
                if (path.find("Data/Models/Zombie") != std::string::npos || car) {
                    EXPECT_EQ(RwHAnimFrameGetHierarchy(root), nullptr);
                }
            }
            RwClumpDestroy(clump);
        } else if (ext == ".bsp") {
            RwTexDictionary* dict = dictionaries.at(path.substr(0, path.rfind('/') + 1));
            RwTexDictionarySetCurrent(dict);
            RwWorld* world = ReadChunk<RwWorld>(bytes, rwCHUNKWORLD, RwWorldStreamRead);
            ASSERT_NE(world, nullptr);
            const std::vector<RwWorldSector*> sectors = AllSectors(world);
            int polygons = 0;
            for (RwWorldSector* s : sectors) {
                polygons += s->numPolygons;
                EXPECT_NE(RwWorldSectorGetCollTree(s), nullptr) << "a sector without a collision tree";
            }
            // The water world is only probed and collided with: untextured, no visibility.
            if (fs::path(path).filename() == "water.bsp") {
                EXPECT_GT(polygons, 0);
            } else {
                // The first levels' hills are finely cut; the later levels' small grounds
                // have fewer, larger cells in a few sectors.
                const bool flat =
                    path.find("/Level0/") == std::string::npos && path.find("/Level1/") == std::string::npos;
                EXPECT_GT(sectors.size(), flat ? 1u : 4u);
                for (RwWorldSector* s : sectors)
                    EXPECT_GE(RwPVSSectorGetData(s)->index, 0);
                EXPECT_GT(polygons, flat ? 100 : 2000);
                EXPECT_TRUE(RwPVSWorldHasData(world));
                ASSERT_GT(world->matList.numMaterials, 0);
                for (RwInt32 m = 0; m < world->matList.numMaterials; ++m) {
                    const RwTexture* t = world->matList.materials[m]->texture;
                    ASSERT_NE(t, nullptr) << "material " << m << " lost its texture";
                    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, RwTextureGetName(t)), t);
                }
            }
            RwWorldDestroy(world);
        } else if (ext == ".anm") {
            RwAnimAnimation* a = ReadChunk<RwAnimAnimation>(bytes, 0, RwAnimAnimationStreamRead);
            ASSERT_NE(a, nullptr);
            EXPECT_GT(a->duration, 0.0f);
            RwFree(a);
        } else if (ext == ".rws") {
            RwRagdollDef* def = ReadChunk<RwRagdollDef>(bytes, rwCHUNKRAGDOLLDEF, RwRagdollDefStreamRead);
            ASSERT_NE(def, nullptr);
            if (RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
        } else if (ext == ".png") {
            RwImage* image = RwImageReadPNG(WindowsPath(tree.Path(path)).c_str());
            ASSERT_NE(image, nullptr);
            RwImageDestroy(image);
        }
        auto target = seedTargets.find(ext);
        if (target != seedTargets.end()) {
            std::vector<uint8_t> seed = bytes;
            if (ext == ".dff") seed.insert(seed.begin(), 0);  // the clump target's selector: a clump
            std::string name = path;
            std::replace(name.begin(), name.end(), '/', '_');
            WriteFuzzSeed(target->second, "sample_" + name, seed);
        }
    }
    RwTexDictionarySetCurrent(nullptr);
    for (auto& entry : dictionaries)
        RwTexDictionaryDestroy(entry.second);

    // The parts the game finds by name.
    struct Model {
        const char* path;
        std::vector<const char*> parts;
        std::vector<const char*> absent;
    };
    const Model models[] = {
        {"Data/Models/Vehicles/truck/Car.dff",
         {"MainBody", "TireLF", "TireRF", "TireLB", "TireRB", "catarm", "catchain", "catpiston", "catpistonb",
          "cathead", "DriverRoot"},
         {}},
        {"Data/Models/Vehicles/Swampboat/SWAMPBOAT.dff", {"Fan", "RudderLeft", "RudderRight", "DriverRoot"}, {}},
        {"Data/Models/Vehicles/JeepB/Car.dff",
         {"MainBody", "TireLF", "TireRF", "TireLB", "TireRB", "gunattatch", "steeringwheel", "DriverRoot"},
         {}},
        {"Data/Models/Vehicles/Jeep/Car.dff", {"MainBody", "TireLF", "TireRF", "TireLB", "TireRB"}, {}},
        {"Data/Models/Weapons/Weapon0/Base.dff", {"EyeBox", "GunPoint0"}, {}},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.path);
        RwClump* clump = ReadClumpFile(files.at(m.path));
        ASSERT_NE(clump, nullptr);
        const NamedFrames names = Names(clump);
        for (const char* part : m.parts)
            EXPECT_EQ(names.withAtomic.count(part), 1u) << part;
        for (const char* part : m.absent)
            EXPECT_EQ(names.frames.count(part), 0u) << part;
        RwClumpDestroy(clump);
    }
    // Every weapon keeps the place the game holds it at through its animations: the root
    // takes the placement and carries no skeleton, the eye stands still and the other
    // parts stay with the weapon (an animated root would put the view at the world origin).
    RwMatrix held;
    RwMatrixSetIdentity(&held);
    const RwV3d up = {0, 1, 0};
    RwMatrixRotate(&held, &up, 90.0f, rwCOMBINEREPLACE);
    held.pos = {40.0f, 3.0f, -25.0f};
    int weaponModels = 0;
    for (const auto& [path, bytes] : files) {
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        if (path.rfind("Data/Models/Weapons/Weapon", 0) != 0 || fs::path(path).filename() != "Base.dff") continue;
        SCOPED_TRACE(path);
        ++weaponModels;
        RwClump* clump = ReadClumpFile(bytes);
        ASSERT_NE(clump, nullptr);
        RwFrame* root = RwClumpGetFrame(clump);
        EXPECT_EQ(RwHAnimFrameGetHierarchy(root), nullptr) << "the placement is no bone";
        RwHAnimHierarchy* skeleton = SkeletonBelow(root);
        const NamedFrames names = Names(clump);
        if (!skeleton) RwClumpDestroy(clump);
        ASSERT_NE(skeleton, nullptr);
        EXPECT_EQ(names.withAtomic.count("EyeBox"), 1u);
        EXPECT_EQ(names.withAtomic.count("GunPoint0") + names.withAtomic.count("BaseballBat"), 1u);
        if (!names.frames.count("EyeBox") || !(names.frames.count("GunPoint0") || names.frames.count("BaseballBat"))) {
            RwClumpDestroy(clump);
            continue;
        }
        RwFrame* eye = names.frames.at("EyeBox");
        RwFrame* muzzle =
            names.frames.count("GunPoint0") ? names.frames.at("GunPoint0") : names.frames.at("BaseballBat");
        skeleton->flags |= rwHANIMHIERARCHYUPDATEMODELLINGMATRICES | rwHANIMHIERARCHYUPDATELTMS;
        RwHAnimHierarchyAttach(skeleton);
        *RwFrameGetMatrix(root) = held;
        RwFrameMarkDirty(root);
        const RwV3d eyeHeld = RwFrameGetLTM(eye)->pos;
        EXPECT_LT(Distance(eyeHeld, held.pos), 1.5f);
        for (const auto& [animPath, animBytes] : files) {
            if (animPath.rfind(folder, 0) != 0 || Extension(animPath) != ".anm") continue;
            SCOPED_TRACE(animPath);
            RwAnimAnimation* anim = ReadChunk<RwAnimAnimation>(animBytes, 0, RwAnimAnimationStreamRead);
            ASSERT_NE(anim, nullptr);
            RwAnimInterpolatorSetCurrentAnim(skeleton->interpolator, anim);
            for (const float at : {0.5f, 1.0f}) {
                RwAnimInterpolatorSetCurrentTime(skeleton->interpolator, at * anim->duration);
                RwHAnimHierarchyUpdateMatrices(skeleton);
                EXPECT_LT(Distance(RwFrameGetLTM(eye)->pos, eyeHeld), 1e-4f);
                EXPECT_LT(Distance(RwFrameGetLTM(muzzle)->pos, eyeHeld), 1.5f);
            }
            skeleton->interpolator->pCurrentAnim = nullptr;
            RwFree(anim);
        }
        RwClumpDestroy(clump);
    }
    // The gadget's row is appended by its own writer, beside the sample rows, and so is the
    // row-7 weapon that breaks the laboratory's switch.
    constexpr int kGadgetModels = 1;
    constexpr int kSwitchWeaponModels = 1;
    EXPECT_EQ(weaponModels, static_cast<int>(SampleWeaponTypes().size()) - 1 + kGadgetModels + kSwitchWeaponModels)
        << "the table's models but the catapult's, the gadget's and the switch weapon's";
    // The vehicles' start files, the track every car falls back to, the doors of the truck
    // and the sheriff's jeep, and the truck's tuning file.
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(files.count("Data/Levels/Level1/Objects/Cars/Start" + std::to_string(i) + ".dff"), 1u) << i;
    for (const char* file : {
             "Data/Levels/Level1/Objects/Cars/Spline0.spl",
             "Data/Models/Vehicles/truck/door0.anm",
             "Data/Models/Vehicles/truck/door1.anm",
             "Data/Models/Vehicles/JeepB/door0.anm",
             "Data/Models/Vehicles/JeepB/door1.anm",
             "Data/Models/Vehicles/truck/Car.dat",
             "Data/Models/Vehicles/truck/idle.anm",
             "Data/Models/Vehicles/truck/load.anm",
             "Data/Models/Vehicles/truck/shoot.anm",
             "Data/Models/Vehicles/truck/full.anm",
         })
        EXPECT_EQ(files.count(file), 1u) << file;
    // The player's figure: a skeleton of eleven bones and one skinned atomic over them.
    RwClump* figure = ReadClumpFile(files.at("Data/Models/Tobrin/base.dff"));
    ASSERT_NE(figure, nullptr);
    RwHAnimHierarchy* h = RwHAnimFrameGetHierarchy(RwClumpGetFrame(figure));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->numNodes, 11);
    const RwSkin* skin = RwSkinGeometryGetSkin(ClumpFirstAtomic(figure)->geometry);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->numBones, 11u);
    EXPECT_EQ(Names(figure).frames.count("head"), 1u);
    RwClumpDestroy(figure);
    for (const char* anim : {"idle.anm", "walk.anm", "run.anm", "death.anm", "ragdoll.rws"})
        EXPECT_EQ(files.count(std::string("Data/Models/Tobrin/") + anim), 1u) << anim;
    // What the player loads besides: the level's three start placements and the footsteps.
    for (const char* start : {"Start0.dff", "Start1.dff", "Start2.dff"})
        EXPECT_EQ(files.count(std::string("Data/Levels/Level1/Objects/Spawns/") + start), 1u) << start;
    for (const char* sound : {"footstepl.wav", "footstepr.wav", "keyhit.smx"})
        EXPECT_EQ(files.count(std::string("Data/Sounds/Menu/") + sound), 1u) << sound;
    // What the laboratory's boss loads from his folder, and his voices.
    for (const char* part :
         {"base.dff", "dancepoint.anm", "beenshot.anm", "ragdoll.rws", "spline.spl", "tube3.dff", "tube3.anm",
          "bullseye.dff", "HydralicElevator.dff", "ramptrigger1.dff", "triggerarm2.dff"})
        EXPECT_EQ(files.count(std::string("Data/Models/dna/") + part), 1u) << part;
    for (const char* sound : {"events/dnataunt.smx", "events/dnagroan.smx", "dnaevents/dna7.wav", "typing.wav"})
        EXPECT_EQ(files.count(std::string("Data/Sounds/") + sound), 1u) << sound;
    // The town levels' spoken lines: the player's, the sheriff's and the events'.
    for (const std::string& voice : StoryVoiceFiles())
        EXPECT_EQ(files.count("Data/Sounds/" + voice), 1u) << voice;
    // The sheriff at the wheel of the jeep and the seated passenger, with every animation the
    // game mode adds (their skeletons are checked with every model above).
    for (const char* file :
         {"Orvane/drivebase.dff", "Orvane/drivelook.anm", "Orvane/driveleft.anm", "Orvane/driveright.anm",
          "Orvane/drivetalka.anm", "Orvane/drivertalkb.anm", "velmira/base.dff", "velmira/sit.anm"})
        EXPECT_EQ(files.count(std::string("Data/Models/") + file), 1u) << file;
    // The story's level objects: each placement's folder with the model its loader names by
    // the file, and the zombie pack's placement with the extents the pack spreads over.
    for (const auto& [placement, model] :
         std::vector<std::pair<const char*, const char*>>{{"Jerky/jerky1.dff", "JerkyHealth.dff"},
                                                          {"Winch/winch1.dff", "Winch.dff"},
                                                          {"BrokenTruck/BrokenTruck0.dff", "brokentruck.dff"}}) {
        EXPECT_EQ(files.count(std::string("Data/Levels/Level1/Objects/") + placement), 1u) << placement;
        EXPECT_EQ(files.count(std::string("Data/Models/Objects/") + model), 1u) << model;
    }
    RwClump* pack = ReadClumpFile(files.at("Data/Levels/Level1/Objects/Packs/pack0.dff"));
    ASSERT_NE(pack, nullptr);
    const RwGeometry* packBox = ClumpFirstAtomic(pack)->geometry;
    RwBBox extents;
    RwBBoxCalculate(&extents, RwGeometryGetMorphTarget(packBox, 0)->verts, packBox->numVertices);
    EXPECT_GE(extents.sup.x - extents.inf.x, 2.0f);
    EXPECT_GE(extents.sup.z - extents.inf.z, 2.0f);
    RwClumpDestroy(pack);
    // Every weapon of the table has its cross-hairs and status-display icon.
    for (const int type : SampleWeaponTypes())
        for (const std::string name : {"Target", "TargetLocked", "Weapon"})
            EXPECT_EQ(files.count("Data/Textures/Interface/" + name + std::to_string(type) + ".png"), 1u)
                << name << type;
    // Every row the table reads and every target icon the effects read has both of its
    // cross-hairs, so that a new game misses none.
    for (int n = 0; n < std::max<int>(WEAPON_COUNT, TARGET_ICON_COUNT); ++n)
        for (const std::string name : {"Target", "TargetLocked"})
            EXPECT_EQ(files.count("Data/Textures/Interface/" + name + std::to_string(n) + ".png"), 1u) << name << n;
    // The decals are read up to the first missing number: the bullet hole and the scorch mark
    // need every decal below them, and the effects hold all ten for the level.
    for (int i = 0; i <= SAMPLE_LAST_DECAL; ++i)
        EXPECT_EQ(files.count("Data/Textures/particles/decal" + std::to_string(i) + ".png"), 1u) << i;
    // The animated sign's model names the picture it starts on, beside its frames.
    EXPECT_EQ(files.count("Data/Levels/Level1/Objects/AnimatedSign/Textures/sign.png"), 1u);
    // The particle sets' cells are soft round puffs of their cell's colour: opaque at the
    // centre, clear at the corners and the middle of the edges, half-way between.
    RwImage* set = RwImageReadPNG(WindowsPath(tree.Path("Data/Textures/particles/partiset3.png")).c_str());
    ASSERT_NE(set, nullptr);
    const int cell = EFFECT_SET_SIZE / 4;
    const auto texel = [set](int x, int y) { return set->cpPixels + y * set->stride + 4 * x; };
    for (const int c : {0, 5, 15}) {
        const int left = (c % 4) * cell, top = (c / 4) * cell;
        const RwRGBA colour = EffectCellColour(3, c);
        const RwUInt8* centre = texel(left + cell / 2, top + cell / 2);
        EXPECT_EQ(centre[0], colour.red) << c;
        EXPECT_EQ(centre[1], colour.green) << c;
        EXPECT_EQ(centre[2], colour.blue) << c;
        EXPECT_GT(centre[3], 250) << c;
        EXPECT_EQ(texel(left, top)[3], 0) << c;
        EXPECT_EQ(texel(left + cell / 2, top)[3], 0) << c;
        EXPECT_EQ(texel(left + cell - 1, top + cell / 2)[3], 0) << c;
        const RwUInt8 between = texel(left + cell / 4, top + cell / 2)[3];
        EXPECT_GT(between, 60) << c;
        EXPECT_LT(between, 200) << c;
    }
    RwImageDestroy(set);

    // The builders also make textured models while the texture module is open, as in the
    // game's own tests.
    RwGeometry* box = MakeBoxGeometry({1, 1, 1}, {0, 0, 0}, {255, 255, 255, 255}, "grass");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->matList.materials[0]->texture, nullptr);
    EXPECT_STREQ(RwTextureGetName(box->matList.materials[0]->texture), "grass");
    RwGeometryDestroy(box);

    const std::string ini(files.at("System/Brackwell.ini").begin(), files.at("System/Brackwell.ini").end());
    EXPECT_NE(ini.find("Detail=0\r\n"), std::string::npos);
    EXPECT_NE(ini.find("MusicOn=0\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(tree.Path("Save")));
    // The saved players, each at its save point, and the level-1 starts of the later ones:
    // the return from the last level stands beside the other jeep's start.
    const struct {
        const char* name;
        int32_t savePoint;
    } saved[] = {{"Tester", 2},
                 {SAMPLE_GUNNER_PROFILE_NAME, SAMPLE_GUNNER_SAVE_POINT},
                 {SAMPLE_TRUCKER_PROFILE_NAME, SAMPLE_TRUCKER_SAVE_POINT},
                 {SWAMP_PROFILE_NAME, SWAMP_PROFILE_SAVE_POINT},
                 {SAMPLE_WHEELMAN_PROFILE_NAME, SAMPLE_WHEELMAN_SAVE_POINT}};
    for (const auto& save : saved) {
        const std::string file = std::string("Save/") + save.name + ".pqd";
        ASSERT_EQ(files.count(file), 1u) << file;
        ASSERT_EQ(files.at(file).size(), static_cast<size_t>(kProfileFileSize)) << file;
        PlayerProfile profile;
        ProfileFromBytes(&profile, files.at(file).data());
        EXPECT_STREQ(profile.name, save.name);
        EXPECT_EQ(profile.savePoint, save.savePoint) << file;
        EXPECT_EQ(profile.highestSavePoint, save.savePoint) << file;
    }
    // Every vehicle's chassis box lies within the reach of its wheels.
    for (const char* vehicle : {"truck", "JeepB", "Jeep"}) {
        const std::string file = std::string("Data/Models/Vehicles/") + vehicle + "/Car.dat";
        ASSERT_EQ(files.count(file), 1u) << file;
        const std::string dat(files.at(file).begin(), files.at(file).end());
        EXPECT_NE(dat.find("[Chassis]"), std::string::npos) << file;
        EXPECT_NE(dat.find("DimsY=0.30\r\n"), std::string::npos) << file;
    }
    for (const char* start : {"Spawns/Start9.dff", "Spawns/Start20.dff", "Cars/Start8.dff"})
        EXPECT_EQ(files.count(std::string("Data/Levels/Level1/Objects/") + start), 1u) << start;

    // The particle definitions with the kinds their users expect, one for the level atomics
    // named "smoke" and one bound to the jeep's "steam" atomic; they also seed the definitions' fuzz target.
    const std::vector<uint8_t>& dat = files.at("System/Particles.dat");
    WriteFuzzSeed("particles_dat", "sample_System_Particles.dat", dat);
    const std::string particles(dat.begin(), dat.end());
    for (const char* part :
         {"[Particle1]\r\nSpawnNumber=1\r\nName=p1\r\nAttached=1\r\n", "Name=p10\r\nAttached=7\r\n",
          "Name=p11\r\nAttached=3\r\n", "Name=p12\r\nAttached=6\r\nLastAnimatedTexture#=3\r\nAnimSpeed=0.4",
          "Name=p16\r\nAttached=2\r\n", "Name=p32\r\nAttached=0\r\n", "Name=smoke\r\nAttached=0\r\n",
          "[Particle34]\r\nSpawnNumber=1\r\nName=steam\r\nAttached=1\r\n", "[Particle35]\r\nSpawnNumber=255"})
        EXPECT_NE(particles.find(part), std::string::npos) << part;
}

TEST_F(SampleTreeTest, ASecondRunWritesTheSameBytes) {
    TempTree first, second;
    ASSERT_TRUE(Generate(first.host()));
    ASSERT_TRUE(Generate(second.host()));
    const auto a = TreeFiles(first.host()), b = TreeFiles(second.host());
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [path, bytes] : a) {
        ASSERT_EQ(b.count(path), 1u) << path;
        EXPECT_TRUE(bytes == b.at(path)) << path << " differs between runs";
    }
}

#ifdef BRACKWELL_PROGRAM
TEST_F(SampleTreeTest, TheProgramStartsOnAFreshTreeWithoutErrorsTheTreeCouldPrevent) {
    TempTree tree;
    ASSERT_TRUE(Generate(tree.host()));
    const std::string registry = tree.Path("registry.ini");
    tree.WriteFile("registry.ini",
                   "[HKEY_LOCAL_MACHINE\\Software\\Harbrand\\Marrowfield]\nPath=" + tree.win() + "\\\n");
    // The program runs its front end until the start menu is up, then the script quits.
    tree.WriteFile("start.txt", "wait \"Start Menu Activated\" 600\n+5 quit\n");
    const ChildResult run = RunChildProcess(BRACKWELL_PROGRAM, {}, tree.Path("System"),
                                            {{"BRACKWELL_HEADLESS", "1"},
                                             {"SDL_VIDEODRIVER", "offscreen"},
                                             {"SDL_AUDIODRIVER", "dummy"},
                                             {"ALSOFT_DRIVERS", "null"},
                                             {"BRACKWELL_FIXED_STEP", "1"},
                                             {"BRACKWELL_INPUT_SCRIPT", tree.Path("start.txt")},
                                             {"BRACKWELL_REGISTRY", registry}},
                                            tree.Path("output.txt"), 120.0);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << TailOfFile(tree.Path("System/Brackwell.log"), 20);
    EXPECT_EQ(run.exitCode, 0) << TailOfFile(tree.Path("System/Brackwell.log"), 20);

    std::vector<std::string> allowed;
    for (const std::string& line : ReadLines(std::string(BRACKWELL_TEST_DIR) + "/start_allow_list.txt"))
        if (!line.empty() && line[0] != '#') allowed.push_back(line);
    const std::vector<std::string> log = tree.Lines("System/Brackwell.log");
    ASSERT_FALSE(log.empty()) << "no log was written";
    for (const std::string& line : log) {
        if (line.find("ERROR::") == std::string::npos) continue;
        const bool known = std::any_of(allowed.begin(), allowed.end(),
                                       [&](const std::string& a) { return line.find(a) != std::string::npos; });
        EXPECT_TRUE(known) << "start-up error: " << line;
    }
}
#endif  // BRACKWELL_PROGRAM

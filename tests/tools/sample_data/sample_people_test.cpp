// The farm family's and the townspeople's share of the sample tree: the models with the parts
// the game finds by their tags, every animation their classes add, the ragdolls, the talking
// heads, the placements and paths where the levels put them, and the voices; the new paths
// and ragdoll seed the fuzz targets.
#include "tools/sample_data/sample_people.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/level/object.h"
#include "support/clump_writer.h"
#include "support/fuzz_seed.h"
#include "support/temp_tree.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The game's distance gate: a character farther than this from the camera leaves the world.
constexpr float kActiveDistance = 100.0f;
// The player's camera stands this far behind the player.
constexpr float kCameraBehind = 8.0f;
// Chunk header of a file; the spline reader takes what follows it.
constexpr size_t kChunkHeader = 12;
constexpr int kRagdollBodies = 11;

float Flat(const RwV3d& a, const RwV3d& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Reads an object from a file with the reader, starting `skip` bytes in.
template <class T, class Read>
T* ReadFrom(std::vector<uint8_t> bytes, size_t skip, Read read) {
    if (bytes.size() <= skip) return nullptr;
    RwStreamMemory mem = {bytes.data() + skip, static_cast<RwUInt32>(bytes.size() - skip)};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!s) return nullptr;
    T* out = read(s);
    RwStreamClose(s, nullptr);
    return out;
}

class SamplePeopleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SampleEngineStart());
        started_ = true;
        ASSERT_TRUE(SampleTreeWrite(tree_.host()));
    }
    void TearDown() override {
        if (started_) SampleEngineStop();
    }
    std::vector<uint8_t> Bytes(const std::string& relative) const { return ReadBytes(tree_.Path(relative)); }
    // The placement of a placement model.
    RwV3d PlacedAt(const std::string& relative) const {
        RwClump* clump = ReadClumpFile(Bytes(relative));
        EXPECT_NE(clump, nullptr) << relative;
        if (!clump) return {1e6f, 1e6f, 1e6f};
        const RwV3d at = RwFrameGetMatrix(RwClumpGetFrame(clump))->pos;
        RwClumpDestroy(clump);
        return at;
    }
    // The control points of a path file (none when it does not read).
    std::vector<RwV3d> PathPoints(const std::string& relative, RwInt32* kind = nullptr) const {
        const std::vector<uint8_t> bytes = Bytes(relative);
        RwSpline* spline = ReadFrom<RwSpline>(bytes, kChunkHeader, RwSplineStreamRead);
        std::vector<RwV3d> points;
        if (!spline) return points;
        for (RwInt32 i = 0; i < RwSplineGetNumControlPoints(spline); ++i) {
            RwV3d p;
            if (RwSplineGetControlPoint(spline, i, &p)) points.push_back(p);
        }
        if (kind) *kind = spline->kind;
        RwSplineDestroy(spline);
        return points;
    }
    TempTree tree_;
    bool started_ = false;
};

}  // namespace

TEST_F(SamplePeopleTest, EveryModelFolderHasItsTaggedPartsAnimationsAndElevenBodyRagdoll) {
    const std::vector<const char*> grubwellAnims = {"walk.anm", "Idle.anm", "Fire.anm",  "Reload.anm",
                                                    "stow.anm", "Hit.anm",  "GettUp.anm"};
    const std::vector<const char*> townsfolkAnims = {"Idle.anm",        "Fire.anm",      "stow.anm",       "walk.anm",
                                                     "run.anm",         "DodgeLeft.anm", "DodgeRight.anm", "Duck.anm",
                                                     "DuckReverse.anm", "Hit.anm",       "GetUp.anm"};
    struct Folder {
        std::string name;
        std::vector<const char*> tags;
        const std::vector<const char*>* anims;
    };
    std::vector<Folder> folders = {{"GrubwellFat", {"head", "attack01", "rifle"}, &grubwellAnims},
                                   {"GrubwellSlim", {"head", "attack01", "rifle"}, &grubwellAnims}};
    for (int i = 0; i < 4; ++i)
        for (const char* kind : {"Man", "Woman"})
            folders.push_back({kind + std::to_string(i), {"head", "GunPoint", "gun"}, &townsfolkAnims});
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        const std::string folder = "Data/Models/" + f.name + "/";
        RwClump* clump = ReadClumpFile(Bytes(folder + "base.dff"));
        ASSERT_NE(clump, nullptr);
        // The model keeps its placement: the skeleton hangs below the root.
        EXPECT_EQ(RwHAnimFrameGetHierarchy(RwClumpGetFrame(clump)), nullptr);
        bool skeleton = false;
        for (RwFrame* c = RwClumpGetFrame(clump)->child; c; c = c->next)
            skeleton = skeleton || RwHAnimFrameGetHierarchy(c) != nullptr;
        EXPECT_TRUE(skeleton);
        for (const char* tag : f.tags) {
            RwAtomic* atomic = FindAtomicByUserData(clump, tag);
            EXPECT_NE(atomic, nullptr) << tag;
            // The game looks the tags up without regard to case.
            std::string upper = tag;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(FindAtomicByUserData(clump, upper.c_str()), atomic) << upper;
        }
        RwClumpDestroy(clump);
        for (const char* anim : *f.anims) {
            RwAnimAnimation* a = ReadFrom<RwAnimAnimation>(Bytes(folder + anim), 0, RwAnimAnimationStreamRead);
            ASSERT_NE(a, nullptr) << anim;
            EXPECT_GT(a->duration, 0.0f) << anim;
            RwFree(a);
        }
        RwRagdollDef* ragdoll =
            ReadFrom<RwRagdollDef>(Bytes(folder + "Ragdoll.rws"), kChunkHeader, RwRagdollDefStreamRead);
        ASSERT_NE(ragdoll, nullptr);
        // The hit reactions push the second and the fifth body.
        EXPECT_EQ(ragdoll->numBodies, kRagdollBodies);
        if (RwRagdollDefRelease(ragdoll) == 0) RwRagdollDefFree(ragdoll);
        if (f.name.rfind("Grubwell", 0) == 0) continue;
        // The townsperson's talking head: a head whose geometry opens its mouth, and the
        // mouth's animation.
        RwClump* head = ReadClumpFile(Bytes("Data/Models/Heads/" + f.name + ".dff"));
        ASSERT_NE(head, nullptr);
        RwAtomic* atomic = ClumpFirstAtomic(head);
        ASSERT_NE(atomic, nullptr);
        EXPECT_GT(RwDMorphGeometryGetNumDMorphTargets(RwAtomicGetGeometry(atomic)), 0u);
        RwClumpDestroy(head);
        EXPECT_FALSE(Bytes("Data/Models/Heads/" + f.name + ".dma").empty());
    }
    WriteFuzzSeed("ragdoll_def_read", "sample_people_ragdoll", Bytes("Data/Models/GrubwellFat/Ragdoll.rws"));
}

TEST_F(SamplePeopleTest, TheFarmFamilyStandsAwayFromTheOpeningAndTheTrackAndTheTownsfolkNearTheTownStarts) {
    // The farm: out of the opening's reach, beyond the rifle's reach of the cars' track, on
    // a path of at least four points.
    const RwV3d start0 = PlacedAt("Data/Levels/Level1/Objects/Spawns/Start0.dff");
    const RwV3d camera0 = {start0.x, start0.y, start0.z - kCameraBehind};
    const std::vector<RwV3d> track = PathPoints("Data/Levels/Level1/Objects/Cars/Spline0.spl");
    ASSERT_FALSE(track.empty());
    for (const char* group : {"group0.dff", "group1.dff"}) {
        SCOPED_TRACE(group);
        const RwV3d at = PlacedAt(std::string("Data/Levels/Level1/Objects/Grubwells/") + group);
        EXPECT_GT(Flat(at, start0), kActiveDistance);
        EXPECT_GT(Flat(at, camera0), kActiveDistance);
        for (const RwV3d& p : track)
            EXPECT_GT(Flat(at, p), 40.0f);
    }
    const std::vector<uint8_t> farmPath = Bytes("Data/Levels/Level1/Objects/Grubwells/throughhouse.spl");
    RwInt32 farmKind = 0;
    EXPECT_GE(PathPoints("Data/Levels/Level1/Objects/Grubwells/throughhouse.spl", &farmKind).size(), 4u)
        << "an open path needs four points";
    EXPECT_EQ(farmKind, rwSPLINETYPEOPENLOOPBSPLINE);

    // The town: every townsperson, standing or on the loop, within the distance gate of every
    // start of the level's player.
    std::vector<RwV3d> starts;
    for (int i = 0;; ++i) {
        const std::string file = "Data/Levels/Level0/Objects/Spawns/Start" + std::to_string(i) + ".dff";
        if (ReadBytes(tree_.Path(file)).empty()) break;
        starts.push_back(PlacedAt(file));
    }
    ASSERT_FALSE(starts.empty());
    RwInt32 kind = 0;
    const std::vector<RwV3d> loop = PathPoints("Data/Levels/Level0/Objects/Townsfolk/main.spl", &kind);
    EXPECT_EQ(loop.size(), static_cast<size_t>(SAMPLE_TOWNSFOLK_LOOP_POINTS));
    EXPECT_EQ(kind, rwSPLINETYPECLOSEDLOOPBSPLINE);
    std::vector<RwV3d> people = loop;
    for (int i = 0; i < 3; ++i)
        people.push_back(PlacedAt("Data/Levels/Level0/Objects/Townsfolk/stand" + std::to_string(i) + ".dff"));
    for (const RwV3d& start : starts)
        for (const RwV3d& p : people)
            EXPECT_LT(Flat(p, start) + kCameraBehind, kActiveDistance);

    std::vector<uint8_t> townPath = Bytes("Data/Levels/Level0/Objects/Townsfolk/main.spl");
    ASSERT_GT(farmPath.size(), kChunkHeader);
    ASSERT_GT(townPath.size(), kChunkHeader);
    WriteFuzzSeed("spline_read", "sample_throughhouse", {farmPath.begin() + kChunkHeader, farmPath.end()});
    WriteFuzzSeed("spline_read", "sample_townsfolk_loop", {townPath.begin() + kChunkHeader, townPath.end()});
}

TEST_F(SamplePeopleTest, TheVoiceSetsAndTheCreatureWeaponSoundsAreThere) {
    const struct {
        const char* folder;
        int greet1, greet2;
        bool death;
    } sets[] = {
        {"grubwellf", 3, 0, false}, {"grubwells", 3, 0, false}, {"townfolkm", 3, 2, true}, {"townfolkf", 3, 2, true}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.folder);
        const std::string folder = std::string("Data/Sounds/") + s.folder + "/";
        for (int i = 0; i < s.greet1; ++i)
            EXPECT_FALSE(Bytes(folder + "greet1-" + std::to_string(i) + ".wav").empty()) << i;
        for (int i = 0; i < s.greet2; ++i)
            EXPECT_FALSE(Bytes(folder + "greet2-" + std::to_string(i) + ".wav").empty()) << i;
        EXPECT_FALSE(Bytes(folder + "defend.smx").empty());
        EXPECT_EQ(Bytes(folder + "death.smx").empty(), !s.death);
    }
    for (const char* weapon : {"weapon2", "weapon3"})
        for (const char* sound : {"shoot.wav", "reload.wav"})
            EXPECT_FALSE(Bytes(std::string("Data/Sounds/weapons/") + weapon + "/" + sound).empty())
                << weapon << "/" << sound;
}

/*
 * Takes particle definitions through their whole life: reading System/Particles.dat, spawning,
 * updating, drawing, editing and writing back. A test writes the file's text and calls
 * ReadParticleDefs, which fills the global gParticleDefs, and then addresses definitions by index.
 * Spawning reads gParticleDensity and updating reads gParticleFrameTime, so both are set before
 * the call they affect. Update also writes the vertices that Render sends, which is why the draw
 * tests run spawn, update and render in that order. DestroyParticleDefs empties the list between
 * cases.
 */
#include "game/effects/particle_def.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_matrix.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"
#include "support/scoped.h"

namespace {

// "[Particle<i>]" with its key lines.
std::string DefSection(int i, const std::vector<std::string>& keys) {
    std::string text = "[Particle" + std::to_string(i) + "]\n";
    for (const std::string& key : keys)
        text += key + "\n";
    return text;
}

// A SpawnNumber of 255 ends the list and is not counted: three sections followed by this one read
// as three definitions.
std::string EndSection(int i) { return DefSection(i, {"SpawnNumber=255"}); }

// A frame at a position, looking along at.
RwFrame* FrameAt(RwV3d position, RwV3d at) {
    RwFrame* frame = RwFrameCreate();
    RwMatrix m = {};
    RwV3d up = {0.0f, 1.0f, 0.0f};
    // With at close to vertical, the y axis would be almost parallel to it and the cross product
    // below would shrink towards zero, so x stands in as up.
    if (std::fabs(at.y) > 0.9f) up = {1.0f, 0.0f, 0.0f};
    m.at = at;
    // right = up x at, then up = at x right, which makes up perpendicular to both. Nothing is
    // normalised, so at must be a unit vector at a right angle to the first up, as {0, 0, 1} is,
    // or the axes come out short.
    m.right = {up.y * at.z - up.z * at.y, up.z * at.x - up.x * at.z, up.x * at.y - up.y * at.x};
    m.up = {at.y * m.right.z - at.z * m.right.y, at.z * m.right.x - at.x * m.right.z,
            at.x * m.right.y - at.y * m.right.x};
    m.pos = position;
    RwFrameTransform(frame, &m, rwCOMBINEREPLACE);
    return frame;
}

class ParticleDefTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        tree_.MakeDir("System");
        // ReadParticleDefs takes no path, so the current directory settles which file it finds.
        // The folder has to exist before it can be entered.
        SetCurrentDirectoryA(WindowsPath(tree_.Path("System")).c_str());
    }
    void TearDown() override {
        for (RwFrame* frame : frames_)
            RwFrameDestroy(frame);
        EffectsTest::TearDown();
    }
    // Replaces the file and reads it. The result is that of the reader, so a caller can also test
    // for failure.
    int Read(const std::string& text) {
        tree_.WriteFile("System/Particles.dat", text);
        return ReadParticleDefs();
    }
    ParticleDef* Def(int i) { return gParticleDefs.data[i]; }
    // Definitions hold plain pointers to their frames, so frames_ keeps these until TearDown.
    RwFrame* Frame(RwV3d position, RwV3d at) {
        frames_.push_back(FrameAt(position, at));
        return frames_.back();
    }
    // Definition 0 of one kind with still velocities, long lives and two particles a spawn.
    ParticleDef* OneKind(int kind, const std::vector<std::string>& more = {}) {
        // The first of two equal keys is the one read: the extra keys go first.
        std::vector<std::string> keys = more;
        const std::vector<std::string> base = {"SpawnNumber=2",       "Attached=" + std::to_string(kind),
                                               "VelDeviationMin.x=0", "VelDeviationMin.y=0",
                                               "VelDeviationMin.z=0", "VelDeviationMax.x=0",
                                               "VelDeviationMax.y=0", "VelDeviationMax.z=0",
                                               "LifeMin=10",          "LifeMax=10"};
        keys.insert(keys.end(), base.begin(), base.end());
        // An ASSERT cannot stand in a function that returns a value. A failed read is recorded
        // here and shows up as null, which the caller has to check where it matters.
        EXPECT_EQ(Read(DefSection(0, keys) + EndSection(1)), 1);
        return gParticleDefs.count > 0 ? Def(0) : nullptr;
    }

    ScopedValue<int> errors_{g_ErrorCount};
    ScopedValue<int> selected_{gSelectedParticleDef};
    ScopedValue<float> frameTime_{gParticleFrameTime};
    std::vector<RwFrame*> frames_;
};

TEST_F(ParticleDefTest, ReadingGivesDefaultsDerivedFieldsAndTheKindTriple) {
    // One file with its expected outcome. check runs while the definitions are loaded and may be
    // null when the result and the count say it all.
    struct Case {
        const char* what;
        std::string file;
        int result;
        int count;
        std::function<void()> check;
    };
    const std::string longName = "Name=SMOKE_Of_The_Chimney_Over_The_Old_Barn";
    const std::vector<Case> cases = {
        {"only SpawnNumber: every default", DefSection(0, {"SpawnNumber=3"}), 1, 1,
         [this]() {
             const ParticleDef* d = Def(0);
             EXPECT_STREQ(d->name, "default");
             EXPECT_EQ(d->spawnNumber, 3);
             EXPECT_EQ(d->startColour.red, 255);
             EXPECT_EQ(d->startColour.alpha, 128);
             EXPECT_EQ(d->endColour.blue, 255);
             EXPECT_EQ(d->endColour.alpha, 128);
             EXPECT_EQ(d->rotating, 0);
             EXPECT_EQ(d->attached, 0);
             EXPECT_EQ(d->spawnFn, ParticleSpawnStandard);
             EXPECT_EQ(d->uvIndex, 0);
             EXPECT_FLOAT_EQ(d->force, 2.0f * gEffectSpeedScale);
             EXPECT_FLOAT_EQ(d->velocityMin.y, -0.5f);
             // The base is the minimum and the range is maximum less minimum, here 0.5 - (-0.5) =
             // 1, so that a random fraction of the range can be added to the base.
             EXPECT_FLOAT_EQ(d->velocityBase.z, -0.5f);
             EXPECT_FLOAT_EQ(d->velocityMax.x, 0.5f);
             EXPECT_FLOAT_EQ(d->velocityRange.x, 1.0f);
             EXPECT_FLOAT_EQ(d->gravity.y, 1.0f);
             EXPECT_FLOAT_EQ(d->sizeRange, 0.1f);
             EXPECT_FLOAT_EQ(d->lifeRange, 0.2f);
             EXPECT_FLOAT_EQ(d->fadeTime, 0.5f);
             EXPECT_FLOAT_EQ(d->intensity, 5.0f);
             EXPECT_FLOAT_EQ(d->scale, 1.0f) << "\"1.0f\" reads as 1.0";
             EXPECT_FLOAT_EQ(d->streakFactor, 0.06f);
             EXPECT_EQ(d->frameCount, 1);
             EXPECT_FLOAT_EQ(d->frameTime, 1.0f);
             EXPECT_EQ(d->raster, gPartiSetRasters[0]);
         }},
        {"section 0 without SpawnNumber", DefSection(0, {"Name=smoke"}), 1, 0, nullptr},
        {"LastAnimatedTexture# raised to UVIndex",
         DefSection(0, {"SpawnNumber=1", "UVIndex=5", "LastAnimatedTexture#=2", "AnimSpeed=0.5"}) + EndSection(1), 1, 1,
         [this]() {
             EXPECT_EQ(Def(0)->uvIndex, 5);
             EXPECT_EQ(Def(0)->lastAnimatedTexture, 5);
             // The animation runs from UVIndex to the last cell inclusive: 5 - 5 + 1 = 1 frame.
             EXPECT_EQ(Def(0)->frameCount, 1);
             EXPECT_FLOAT_EQ(Def(0)->frameTime, 0.5f);
         }},
        {"an unknown Attached takes kind 2's triple", DefSection(0, {"SpawnNumber=1", "Attached=11"}), 1, 1,
         [this]() {
             EXPECT_EQ(Def(0)->spawnFn, ParticleSpawnPlain);
             EXPECT_EQ(Def(0)->updateFn, ParticleUpdateStandard);
             EXPECT_EQ(Def(0)->renderFn, ParticleDrawQuads);
         }},
        {"Name lower-cased and cut at 31", DefSection(0, {"SpawnNumber=1", longName}) + EndSection(1), 1, 1,
         [this]() { EXPECT_STREQ(Def(0)->name, "smoke_of_the_chimney_over_the_o"); }},
        {"three sections then the marker",
         DefSection(0, {"SpawnNumber=1", "Attached=3"}) + DefSection(1, {"SpawnNumber=1", "Attached=6"}) +
             DefSection(2, {"SpawnNumber=1", "Attached=9"}) + EndSection(3),
         1, 3,
         [this]() {
             EXPECT_EQ(Def(0)->renderFn, ParticleDrawLines);
             EXPECT_EQ(Def(1)->spawnFn, ParticleSpawnArc);
             EXPECT_EQ(Def(2)->spawnFn, nullptr) << "kind 9 has no spawn";
         }},
        {"garbled values read as numbers or silence the definition",
         DefSection(0, {"SpawnNumber=abc", "LifeMax=0"}) + DefSection(1, {"SpawnNumber=1", "Force=1e999"}) +
             DefSection(2, {"SpawnNumber=1", "PartiSet texture#=12"}) + EndSection(3),
         1, 3,
         [this]() {
             // Text that is no number reads as 0, and the section still counts as a definition. It
             // takes a missing SpawnNumber or the 255 to end the list.
             EXPECT_EQ(Def(0)->spawnNumber, 0);
             // A silenced definition keeps its place in the list, so the indices of those after it
             // do not shift.
             EXPECT_TRUE(Def(0)->silenced) << "a life of 0";
             EXPECT_TRUE(Def(1)->silenced) << "an infinite force";
             EXPECT_EQ(Def(2)->raster, nullptr) << "no set 12";
             // A missing texture set is logged and leaves the raster null, but the definition may
             // still spawn.
             EXPECT_FALSE(Def(2)->silenced);
             // Calling the spawn function directly shows that silencing is respected there as
             // well.
             EXPECT_EQ(ParticleSpawnStandard(0), 0);
             EXPECT_EQ(Def(0)->particles.count, 0);
             EXPECT_TRUE(LogHas("Particle2: no particle texture set 12"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.file), c.result);
        // This one has to stop the test, because the checks index gParticleDefs without looking at
        // its count.
        ASSERT_EQ(gParticleDefs.count, c.count);
        if (c.check) c.check();
        DestroyParticleDefs();
    }
}

TEST_F(ParticleDefTest, MissingFileIsAnErrorAndAReadOnlyFileReads) {
    // Nothing has been written yet, so the System folder is empty.
    EXPECT_EQ(ReadParticleDefs(), 0);
    EXPECT_TRUE(LogHas("Cannot find particle dat file"));
    EXPECT_EQ(gParticleDefs.count, 0);
    // With no definitions every use and editor call does nothing.
    EXPECT_EQ(ParticleDefSpawn(0), 0);
    ParticleDefSetIntensity(3.0f);
    ParticleDefSetUVIndex(3);
    EXPECT_EQ(ParticleDefGetStartRed(), 0);

    tree_.WriteFile("System/Particles.dat", DefSection(0, {"SpawnNumber=1"}) + EndSection(1));
    // Without a write bit, an ordinary user could not open the file for writing, so the read has
    // to manage with read access.
    ASSERT_EQ(chmod(tree_.Path("System/Particles.dat").c_str(), 0444), 0);
    EXPECT_EQ(ReadParticleDefs(), 1) << "a read-only install";
    EXPECT_EQ(gParticleDefs.count, 1);
}

TEST_F(ParticleDefTest, EditorSettersRescaleAndClamp) {
    ASSERT_EQ(Read(DefSection(0, {"SpawnNumber=1"}) + EndSection(1)), 1);
    // The default intensity is 5, so the factor is 10 / 5 = 2. Speeds are scaled from an offset of
    // 0.1 and the force from 1, and the derived range follows: 0.9 - (-0.9) = 1.8.
    ParticleDefSetIntensity(10.0f);
    const ParticleDef* d = Def(0);
    EXPECT_NEAR(d->velocityMin.x, -0.9f, 1e-5f) << "(-0.5 + 0.1) x 2 - 0.1";
    EXPECT_NEAR(d->velocityMax.z, 0.9f, 1e-5f);
    EXPECT_NEAR(d->force, 3.0f, 1e-5f) << "1 + (2 - 1) x 2";
    EXPECT_NEAR(d->velocityRange.y, 1.8f, 1e-5f);
    EXPECT_EQ(d->spawnNumber, 3);
    EXPECT_FLOAT_EQ(ParticleDefGetIntensity(), 10.0f);
    // Lowering the intensity takes the spawn number down again, to a single particle.
    ParticleDefSetIntensity(1.5f);
    EXPECT_EQ(d->spawnNumber, 1);

    // A minimum above the maximum pulls the maximum up with it, which keeps the range from going
    // negative. LifeMin does the same to LifeMax below.
    ParticleDefSetMinSize(0.5f);
    EXPECT_FLOAT_EQ(d->minSize, 0.5f);
    EXPECT_FLOAT_EQ(d->maxSize, 0.5f);
    EXPECT_FLOAT_EQ(d->sizeRange, 0.0f);
    ParticleDefSetLifeMin(3.0f);
    EXPECT_FLOAT_EQ(d->lifeMax, 3.0f);
    // Out of range, so it is held at the highest cell, 15.
    ParticleDefSetUVIndex(20);
    EXPECT_EQ(d->uvIndex, 15);
    ParticleDefSetLastAnimatedTexture(2);
    EXPECT_EQ(d->lastAnimatedTexture, 15) << "kept at uvIndex or above";
    EXPECT_EQ(d->frameCount, 1) << "the setters leave the frame count";
    ParticleDefSetAnimSpeed(-1.0f);
    EXPECT_FLOAT_EQ(d->animSpeed, 0.0f);
    // The fraction is cut off, and the one setter changes both the start and the end colour.
    ParticleDefSetRed(40.9f);
    EXPECT_EQ(d->startColour.red, 40);
    EXPECT_EQ(d->endColour.red, 40);
}

TEST_F(ParticleDefTest, WriteReadBackKeepsWrittenFieldsAndTheOtherKeys) {
    // The file mixes keys that the editor writes with others, such as gravity.y and growth, that
    // it has to leave as they are.
    const std::string file = DefSection(0, {"SpawnNumber=1", "Name=Smoke", "Attached=4", "gravity.y=-2.5", "growth=0.7",
                                            "fadetime=0.3", "Rotating=1"}) +
                             DefSection(1, {"SpawnNumber=2", "Name=spark", "Attached=3"}) + EndSection(2);
    ASSERT_EQ(Read(file), 1);
    // The setters work on the selected definition. Definition 1 is changed directly further down,
    // to show that writing saves more than the selected one.
    gSelectedParticleDef = 0;
    ParticleDefSetIntensity(7.0f);
    ParticleDefSetGreen(12.0f);
    ParticleDefSetMaxSize(0.75f);
    ParticleDefSetLifeMax(2.25f);
    ParticleDefSetUVIndex(6);
    ParticleDefSetIsAnimated(1);
    Def(1)->scale = 1.5f;
    // What the editor holds, to two decimals as written.
    const RwV3d velocityMin = Def(0)->velocityMin, velocityMax = Def(0)->velocityMax;
    const float force = Def(0)->force;
    const int spawnNumber = Def(0)->spawnNumber;
    EXPECT_EQ(WriteParticleDefs(), 1);
    DestroyParticleDefs();

    ASSERT_EQ(ReadParticleDefs(), 1);
    ASSERT_EQ(gParticleDefs.count, 2);
    const ParticleDef* d = Def(0);
    // Half of the last written decimal: a value rounded to two places is off by 0.005 at most.
    EXPECT_NEAR(d->intensity, 7.0f, 0.005f);
    EXPECT_NEAR(d->force, force, 0.005f);
    EXPECT_NEAR(d->velocityMin.x, velocityMin.x, 0.005f);
    EXPECT_NEAR(d->velocityMax.y, velocityMax.y, 0.005f);
    EXPECT_EQ(d->startColour.green, 12);
    EXPECT_EQ(d->endColour.green, 12);
    EXPECT_NEAR(d->maxSize, 0.75f, 0.005f);
    EXPECT_NEAR(d->lifeMax, 2.25f, 0.005f);
    EXPECT_EQ(d->uvIndex, 6);
    EXPECT_EQ(d->isAnimated, 1);
    EXPECT_EQ(d->spawnNumber, spawnNumber);
    EXPECT_NEAR(Def(1)->scale, 1.5f, 0.005f);
    // Keys the editor does not write are as the file had them.
    EXPECT_STREQ(d->name, "smoke");
    EXPECT_EQ(d->attached, 4);
    EXPECT_FLOAT_EQ(d->gravity.y, -2.5f);
    EXPECT_FLOAT_EQ(d->growth, 0.7f);
    EXPECT_FLOAT_EQ(d->fadeTime, 0.3f);
    EXPECT_EQ(d->rotating, 1);
    EXPECT_EQ(Def(1)->attached, 3);
    const std::string text = tree_.ReadFile("System/Particles.dat");
    // Reading lowers the case of the name in memory alone; the text on disk must not pick that up.
    EXPECT_NE(text.find("Name=Smoke"), std::string::npos) << "the name keeps its case in the file";
    EXPECT_NE(text.find("StartGreen=12"), std::string::npos);
    // This key was not in the file before, so the writer adds missing keys, with two decimals.
    EXPECT_NE(text.find("AnimSpeed=1.00"), std::string::npos);
}

TEST_F(ParticleDefTest, SpawnCountsFollowTheDensity) {
    struct Case {
        int kind;
        float density;
        int spawnNumber;
        int expected;
    };
    // The count is SpawnNumber x density, cut to a whole number but at least 1 unless the density
    // is 0: 3 x 0.5 = 1.5 gives 1, 3 x 0.2 = 0.6 gives 1, and 3 x 2 gives 6.
    const Case cases[] = {
        {0, 1.0f, 3, 3}, {0, 0.5f, 3, 1}, {0, 0.2f, 3, 1}, {2, 2.0f, 3, 6}, {3, 1.0f, 4, 4}, {0, 0.0f, 3, 0},
        {2, 0.0f, 3, 0}, {3, 0.0f, 3, 0}, {5, 0.0f, 3, 0}, {7, 0.0f, 3, 0}, {6, 0.0f, 3, 3},  // the arc: 3 pieces per
                                                                                              // unit whatever the
                                                                                              // density
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " density " + std::to_string(c.density));
        ParticleDef* d = OneKind(c.kind, {"SpawnNumber=" + std::to_string(c.spawnNumber)});
        ASSERT_NE(d, nullptr);
        // A segment of length 1, so that the arc's 3 pieces per unit come to 3 pieces.
        d->segmentStart = {0.0f, 0.0f, 0.0f};
        d->segmentEnd = {-1.0f, 0.0f, 0.0f};
        gParticleDensity = c.density;
        ParticleDefSpawn(0);
        // Kinds 5 and 7 make at most one particle a spawn. In the rows above both have density 0
        // and expect none; a row with density 1 and SpawnNumber 3 would be held to 1.
        EXPECT_EQ(d->particles.count, c.kind == 5 || c.kind == 7 ? std::min(c.expected, 1) : c.expected);
        DestroyParticleDefs();
    }
}

TEST_F(ParticleDefTest, SpawnsPlaceTheirParticles) {
    // Standard at a frame: the frame's position, force along its look vector.
    ParticleDef* d = OneKind(0, {"Force=4"});
    d->frame = Frame({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
    ParticleDefSpawn(0);
    ASSERT_EQ(d->particles.count, 2);
    const EffectParticle* p = d->particles.data[0];
    EXPECT_FLOAT_EQ(p->position.x, 1.0f);
    EXPECT_FLOAT_EQ(p->position.z, 3.0f);
    // The velocity deviations are 0, so the force along z is the whole velocity.
    EXPECT_FLOAT_EQ(p->velocity.z, 4.0f);
    EXPECT_FLOAT_EQ(p->velocity.x, 0.0f);
    EXPECT_EQ(p->orientation, EFFECT_BILLBOARD_STILL);
    DestroyParticleDefs();

    // Burst: forward by velocity x 0.06 from the emission point, which the trail keeps.
    d = OneKind(3, {"VelDeviationMin.x=1", "VelDeviationMax.x=1"});
    d->emitPosition = {5.0f, 0.0f, 0.0f};
    ParticleDefSpawn(0);
    // Fetched again, since destroying the definitions made the old particle pointer stale.
    p = d->particles.data[0];
    EXPECT_GT(p->velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(p->position.x, 5.0f + p->velocity.x * 0.06f);
    EXPECT_FLOAT_EQ(p->trailPosition.x, 5.0f);
    DestroyParticleDefs();

    // Burst speed: random step x Force x (Scale + 1). One seed gives one random step, so
    // Scale 1 and Scale 3 give speeds in the ratio 2 : 4, and Scale 0 still moves.
    float speeds[3] = {};
    const char* scales[3] = {"Scale=0", "Scale=1", "Scale=3"};
    for (int i = 0; i < 3; ++i) {
        d = OneKind(3, {scales[i], "Force=2", "VelDeviationMin.x=1", "VelDeviationMax.x=1"});
        // Seeded after the read and right before the spawn, so that the three definitions draw the
        // same random step and the speeds differ by Scale alone.
        crt_srand(7);
        ParticleDefSpawn(0);
        speeds[i] = std::fabs(d->particles.data[0]->velocity.x);
        DestroyParticleDefs();
    }
    EXPECT_GE(speeds[0], 2.0f) << "(0 + 1) x Force 2, at least";
    EXPECT_LE(speeds[0], 2.0f * 2.2375f);
    // With the step and Force equal, the speeds go as Scale + 1: 1, 2 and 4.
    EXPECT_NEAR(speeds[1], 2.0f * speeds[0], 1e-4f);
    EXPECT_NEAR(speeds[2], 4.0f * speeds[0], 1e-4f);

    // Arc: pieces from segmentStart away from segmentEnd, 3 a unit.
    d = OneKind(6, {"LastAnimatedTexture#=3"});
    d->segmentStart = {0.0f, 0.0f, 0.0f};
    d->segmentEnd = {-2.0f, 0.0f, 0.0f};
    ParticleDefSpawn(0);
    // 2 units x 3 pieces = 6, whatever SpawnNumber says. As the end lies at -x, the pieces run
    // towards +x, and piece k reaches from k / 3 to (k + 1) / 3, where the next one begins.
    ASSERT_EQ(d->particles.count, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(d->particles.data[k]->position.x, k / 3.0f, 1e-5f);
        EXPECT_NEAR(d->particles.data[k]->trailPosition.x, (k + 1) / 3.0f, 1e-5f);
        EXPECT_LE(d->particles.data[k]->cell, 3);
    }
}

TEST_F(ParticleDefTest, DefinitionEightKeepsItsSpawnColours) {
    // Index 8 is the one treated differently, so the file needs all nine sections. They are
    // identical, which leaves the index as the sole difference between definitions 0 and 8.
    std::string file;
    for (int i = 0; i <= 8; ++i)
        file += DefSection(i, {"SpawnNumber=1", "StartRed=200", "EndRed=0", "LifeMin=2", "LifeMax=2"});
    ASSERT_EQ(Read(file + EndSection(9)), 1);
    ParticleDefSpawn(0);
    ParticleDefSpawn(8);
    // One second of a two second life: red is half way between 200 and 0, and the alpha has gone
    // from 128 to 64.
    gParticleFrameTime = 1.0f;
    ParticleDefUpdate(0);
    ParticleDefUpdate(8);
    EXPECT_EQ(Def(0)->particles.data[0]->red, 100) << "half way from 200 to 0";
    EXPECT_EQ(Def(8)->particles.data[0]->red, 200);
    EXPECT_EQ(Def(8)->particles.data[0]->alpha, 64) << "alpha fades all the same";
}

TEST_F(ParticleDefTest, DrawsQuadsRibbonsAndLines) {
    // Ribbons: the end whose view direction has the smaller y comes first.
    ParticleDef* d = OneKind(5);
    d->viewFrame = Frame({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // The ribbon is widened along this vector. Pointing it along x puts the two sides at exactly
    // minus and plus the particle's size.
    gBillboardRight[EFFECT_BILLBOARD_STILL] = {1.0f, 0.0f, 0.0f};
    struct Case {
        RwV3d start, end;
        float firstY;
    };
    // The camera above both ends: the upper end's view direction has the smaller y, so it
    // comes first whichever end is the particle's position.
    const Case cases[] = {{{0.0f, 0.0f, 5.0f}, {0.0f, 4.0f, 5.0f}, 4.0f},
                          {{0.0f, 4.0f, 5.0f}, {0.0f, 0.0f, 5.0f}, 4.0f}};
    for (const Case& c : cases) {
        // Clears the particles but leaves the definition usable, so each case draws its own ribbon
        // and data[0] is that ribbon.
        DestroyParticleDef(d);
        d->segmentStart = c.start;
        d->segmentEnd = c.end;
        ParticleDefSpawn(0);
        // A step of 0 builds the vertices without moving or ageing the ribbon.
        gParticleFrameTime = 0.0f;
        ParticleDefUpdate(0);
        EffectDrawCalls().clear();
        EXPECT_EQ(ParticleDefRender(0), 1);
        EXPECT_FLOAT_EQ(d->vertices[0].y, c.firstY);
        EXPECT_FLOAT_EQ(d->vertices[0].x, -d->particles.data[0]->size);
        EXPECT_FLOAT_EQ(d->vertices[2].x, d->particles.data[0]->size);
    }
    DestroyParticleDefs();

    // Lines: untextured, two coloured vertices a particle.
    d = OneKind(3);
    ParticleDefSpawn(0);
    ParticleDefUpdate(0);
    EffectDrawCalls().clear();
    EXPECT_EQ(ParticleDefRender(0), 1);
    // Two particles with two ends each give 4 vertices and 4 indices of a line list (primitive
    // type 1). The 0 after the vertex count says that no texture coordinates are sent.
    const std::vector<std::string> lines = {"state 1=0", "transform 4 0", "indexed 1 4", "end"};
    EXPECT_EQ(EffectDrawCalls(), lines);
    DestroyParticleDefs();

    // Quads: the set's raster, then six indices a particle.
    d = OneKind(0);
    ParticleDefSpawn(0);
    ParticleDefUpdate(0);
    EffectDrawCalls().clear();
    EXPECT_EQ(ParticleDefRender(0), 1);
    ASSERT_EQ(EffectDrawCalls().size(), 4u);
    // Two particles x 6 indices, as triangles.
    EXPECT_EQ(EffectDrawCalls()[2], "indexed 3 12");
    DestroyParticleDefs();

    // A life above LifeMax puts the animated cell below 0: clamped to cell 0 where the
    // texture coordinates are written.
    d = OneKind(0, {"LifeMin=3", "LifeMax=1", "IsAnimated=1", "LastAnimatedTexture#=3"});
    // The extra keys stand before the base ones and win, so the particle lives 3 seconds against a
    // LifeMax of 1. After the 0.01 step the time passed, taken as LifeMax less life, is 1 - 2.99 =
    // -1.99, which is what pushes the cell below 0.
    ParticleDefSpawn(0);
    gParticleFrameTime = 0.01f;
    ParticleDefUpdate(0);
    EXPECT_EQ(d->particles.data[0]->cell, 0);
    EXPECT_FLOAT_EQ(d->vertices[0].u, gAtlasCells[0].u0);
}

TEST_F(ParticleDefTest, StreaksAndSegmentLinesAgeAfterTheirStep) {
    // A step as long as the particles' life: the kinds that age first remove them at once;
    // streaks and segment lines step them once more at life 0 and remove them on the next
    // update.
    for (int kind = PARTICLE_KIND_STANDARD; kind <= PARTICLE_KIND_JITTER_BEAM; ++kind) {
        // This kind has no spawn function, so it has nothing to age.
        if (kind == PARTICLE_KIND_NONE) continue;
        SCOPED_TRACE(kind);
        ParticleDef* d = OneKind(kind);
        ASSERT_NE(d, nullptr);
        // Both frames and the segment are set for each kind, whichever of them it reads, so one
        // setup serves the whole loop.
        d->frame = Frame({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        d->secondFrame = Frame({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f});
        d->segmentStart = {0.0f, 0.0f, 0.0f};
        d->segmentEnd = {-1.0f, 0.0f, 0.0f};
        d->frameTime = 10.0f;  // the arc's pieces live one animation frame
        ASSERT_EQ(ParticleDefSpawn(0), 1);
        const int spawned = d->particles.count;
        ASSERT_GT(spawned, 0);
        // Exactly the life that OneKind gives: 10 - 10 = 0.
        gParticleFrameTime = 10.0f;
        ParticleDefUpdate(0);
        const bool agesLast = kind == PARTICLE_KIND_STREAK || kind == PARTICLE_KIND_SEGMENT_LINES;
        EXPECT_EQ(d->particles.count, agesLast ? spawned : 0) << "after the first update";
        ParticleDefUpdate(0);
        EXPECT_EQ(d->particles.count, 0) << "after the second update";
        DestroyParticleDefs();
    }
}

// The quads' atlas coordinates: each quad holds its particle's cell after every update, as
// the animation moves the cells on, dead particles close the list up, the buffers grow and
// the editor changes the cell settings.
TEST_F(ParticleDefTest, QuadCellsFollowTheirParticlesThroughUpdates) {
    ParticleDef* d = OneKind(PARTICLE_KIND_STANDARD, {"IsAnimated=1", "UVIndex=0", "LastAnimatedTexture#=7"});
    ASSERT_NE(d, nullptr);
    // Cells 0 to 7 inclusive: 7 - 0 + 1 = 8.
    ASSERT_EQ(d->frameCount, 8);
    // An ASSERT that fails in here leaves the lambda, not the test, so the steps after it still
    // run and report their own label.
    const auto expectCells = [d](const char* when) {
        ASSERT_NE(d->vertices, nullptr) << when;
        // drawCount comes from the last update, so the two agree only while nothing has been
        // spawned since.
        ASSERT_EQ(d->drawCount, d->particles.count) << when;
        for (int i = 0; i < d->drawCount; ++i) {
            // A particle's own cell counts while the definition is animated; otherwise the quads
            // share uvIndex.
            const int cell = d->isAnimated ? d->particles.data[i]->cell : d->uvIndex;
            const AtlasCell& uv = gAtlasCells[cell];
            // Quad i starts at i x EFFECT_QUAD_VERTICES. Vertices 0 and 2 are opposite corners, so
            // between them they cover both limits of the cell in u and v. The values are copied
            // from the table, so they are compared exactly.
            const RwIm3DVertex* quad = d->vertices + i * EFFECT_QUAD_VERTICES;
            EXPECT_EQ(quad[0].u, uv.u0) << when << ": quad " << i << " of cell " << cell;
            EXPECT_EQ(quad[0].v, uv.v0) << when << ": quad " << i;
            EXPECT_EQ(quad[2].u, uv.u1) << when << ": quad " << i;
            EXPECT_EQ(quad[2].v, uv.v1) << when << ": quad " << i;
        }
    };
    // Lives from 1 to 10 seconds, spread so that neighbours die at different updates.
    gParticleFrameTime = 0.5f;
    for (int n = 0; n < 5; ++n)
        ASSERT_EQ(ParticleDefSpawn(0), 1);
    for (int i = 0; i < d->particles.count; ++i)
        d->particles.data[i]->life = 1.0f + static_cast<float>((i * 7) % 10);
    for (int step = 0; step < 12; ++step) {
        ParticleDefUpdate(0);
        expectCells("animated");
        // New particles past the buffers' capacity make them grow.
        if (step == 3) {
            // 24 more particles with a life of 10. They are added after the check, because the
            // buffers do not show them until the next update, and they outlast the 12 steps of
            // 0.5, so the list does not run empty.
            for (int n = 0; n < 12; ++n)
                ASSERT_EQ(ParticleDefSpawn(0), 1);
        }
    }
    // With an empty list the checks below would loop over nothing and pass.
    ASSERT_GT(d->particles.count, 0);
    gSelectedParticleDef = 0;
    ParticleDefSetIsAnimated(0);
    ParticleDefSetUVIndex(9);
    // No update has run since the setters, so they must bring the existing quads to the new cell
    // themselves.
    expectCells("the editor's cell");
    ParticleDefUpdate(0);
    // A further update has to keep that cell and not fall back on the cells the particles had
    // while animated.
    expectCells("a still cell");
    // A change from one still cell to another must reach the quads too, though isAnimated stays as
    // it was.
    ParticleDefSetUVIndex(3);
    expectCells("a second still cell");
}

}  // namespace

/*
 * Drives the particle emitter code through UpdateParticles and checks what came out. A test
 * usually loads definitions with Defs, adds emitters and fills in their fields afterwards, then
 * calls Tick, which sets the shared countdown so that a single update emits. Results are read from
 * two places: the particle counts of the definitions, and the calls kept by the recording systems
 * that FillRecordingIndex installs. The emitter code works on globals, so the fixture resets them
 * before each test, and the game mode's answers come from variables that a test assigns.
 */
#include "game/effects/particle_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_matrix.h"
#include "game/effects/coronas.h"
#include "game/effects/effect_link.h"
#include "game/effects/particle_def.h"
#include "game/level/object.h"
#include "platform/win32/win32.h"
#include "support/scoped.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The axes form an identity rotation, so only the position matters, and the look vector is +z. The
// caller owns the frame unless it is hung under a clump's root.
RwFrame* EmitterFrameAt(RwV3d position) {
    RwFrame* frame = RwFrameCreate();
    RwMatrix m = {};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = position;
    RwFrameTransform(frame, &m, rwCOMBINEREPLACE);
    return frame;
}

// What the stand-in game mode answers.
OBJECT* g_controlled = nullptr;
// The link lambdas capture nothing, so their answers have to live at namespace level. A test
// changes an answer by assigning one of these, even between two updates.
int32_t g_icon = EFFECT_NO_ICON;
int32_t g_locked = 0;
RwV3d g_force = {};

class ParticleEmitterTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        tree_.MakeDir("System");
        // ReadParticleDefs is given no path, so the working directory has to be in place before
        // Defs writes and loads its file.
        SetCurrentDirectoryA(WindowsPath(tree_.Path("System")).c_str());
        g_controlled = nullptr;
        g_icon = EFFECT_NO_ICON;
        g_locked = 0;
        g_force = {};
        // Clearing the whole link first keeps hooks set by an earlier test from leaking into this
        // one; the four assigned below are the ones these tests answer.
        g_EffectLink = EffectLink{};
        g_EffectLink.controlledObject = [] { return g_controlled; };
        g_EffectLink.reticleIcon = [](OBJECT*) { return g_icon; };
        g_EffectLink.aimRayHitsCreature = [] { return g_locked; };
        g_EffectLink.forceAccumulator = [](OBJECT*) { return g_force; };
        gEmissionTimer = 0.0f;
        gBloodAmount = 1.0f;
    }
    void TearDown() override {
        // icon_ is a member of the fixture, so the global table must drop its address before the
        // fixture dies. Iterating by reference is what makes the write reach the table. It is done
        // ahead of the base TearDown so that nothing there meets the pointer.
        for (TargetIcon*& icon : gTargetIcons)
            if (icon == &icon_) icon = nullptr;
        EffectsTest::TearDown();
        // The object points at one of the frames in frames_, so it goes before they are destroyed.
        delete object_;
        for (RwFrame* frame : frames_)
            RwFrameDestroy(frame);
    }
    // Definitions of the given kinds, long-lived and still, one particle an emission.
    void Defs(const std::vector<std::string>& namesAndKinds) {
        std::string text;
        // Each entry reads "name:attached" and its place in the list becomes the definition's
        // index: {"p0:0", "p1:1"} yields sections Particle0 and Particle1, then a closing
        // Particle2. Lives of 1000 far exceed the time any test simulates, so a particle count
        // equals the number of emissions.
        for (size_t i = 0; i < namesAndKinds.size(); ++i) {
            const std::string& entry = namesAndKinds[i];
            const size_t colon = entry.find(':');
            text += "[Particle" + std::to_string(i) + "]\nSpawnNumber=1\nName=" + entry.substr(0, colon) +
                    "\nAttached=" + entry.substr(colon + 1) + "\nLifeMin=1000\nLifeMax=1000\n";
        }
        text += "[Particle" + std::to_string(namesAndKinds.size()) + "]\nSpawnNumber=255\n";
        tree_.WriteFile("System/Particles.dat", text);
        // A failed ASSERT in a helper returns from the helper alone; the calling test carries on,
        // without its definitions.
        ASSERT_EQ(ReadParticleDefs(), 1);
    }
    // A nonzero attached puts the emitter in gAttachedEmitters, 0 in gEmitters. The list keeps
    // this very pointer, which is why tests can set fields after adding. Once an update or a
    // removal has ended the emitter, the pointer must not be used again.
    ParticleEmitter* Emitter(int type, int attached) {
        ParticleEmitter* e = NewParticleEmitter();
        e->type = type;
        EXPECT_EQ(AddParticleEmitter(e, attached), 1);
        return e;
    }
    RwFrame* Frame(RwV3d position) {
        frames_.push_back(EmitterFrameAt(position));
        return frames_.back();
    }
    // One object is reused for the whole test, and a second call changes its kind and gives it a
    // new frame. The former frame stays in frames_ until TearDown.
    OBJECT* Controlled(int32_t kind, RwV3d position = {}) {
        if (!object_) object_ = new OBJECT(&scene_);
        object_->kind = kind;
        object_->frame = Frame(position);
        g_controlled = object_;
        return object_;
    }
    // One frame that is an emission tick: the countdown passes 0 in it.
    void Tick(float dt = kFrame) {
        // Half a frame is left on the countdown, so subtracting dt leaves -dt/2, which is a tick.
        // Density is forced to 1 here, so a test that needs another density calls UpdateParticles
        // directly.
        gEmissionTimer = dt * 0.5f;
        gParticleDensity = 1.0f;
        UpdateParticles(&scene_, dt);
    }
    // The cast is unchecked: FillRecordingIndex must have run first in the test.
    RecordingSystem* System(int i) { return static_cast<RecordingSystem*>(gEffectSystems.data[i]); }

    // Members are constructed before SetUp runs, so these take the globals' values before SetUp
    // overwrites them, and they are destroyed only after TearDown.
    ScopedValue<float> timer_{gEmissionTimer};
    ScopedValue<float> blood_{gBloodAmount};
    ScopedValue<EffectLink> link_{g_EffectLink};
    ScopedValue<Image2D*> icon__{g_TargetIcon};
    ScopedValue<float> iconTimer_{gTargetIconTimer};
    ScopedValue<int> lastIcon_{gLastTargetIcon};
    ScopedValue<int> errors_{g_ErrorCount};
    OBJECT* object_ = nullptr;
    std::vector<RwFrame*> frames_;
    TargetIcon icon_{};
};

TEST_F(ParticleEmitterTest, EmissionTickRestartsByTheDensity) {
    struct Case {
        float density, before, dt, after;
        bool tick;
    };
    // A countdown already below 0 restarts at 0.1 / density, and dt comes off in the same update:
    // 0.1 / 2 - 0.02 = 0.03. The tick shows as a negative value left behind.
    const Case cases[] = {
        {1.0f, -0.01f, 0.02f, 0.08f, false},  // restarts at 0.1
        {2.0f, -0.01f, 0.02f, 0.03f, false},  // at 0.1 / 2
        {1.0f, 0.01f, 0.02f, -0.01f, true},   // counts down into a tick
        {0.0f, 0.5f, 0.25f, 0.75f, false},    // no density: 1.0 - dt
        {0.0f, 0.5f, 1.5f, -0.5f, true},      // only a frame over a second ticks
    };
    for (const Case& c : cases) {
        gParticleDensity = c.density;
        gEmissionTimer = c.before;
        UpdateParticles(&scene_, c.dt);
        EXPECT_NEAR(gEmissionTimer, c.after, 1e-6f) << "density " << c.density << " before " << c.before;
        EXPECT_EQ(gEmissionTimer < 0.0f, c.tick);
    }
}

TEST_F(ParticleEmitterTest, ExhaustPuffsAboutTenTimesASecond) {
    Defs({"p0:0", "p1:1"});
    gParticleDensity = 1.0f;
    Emitter(EMITTER_KIND_EXHAUST, 0)->frame = Frame({0.0f, 0.0f, 0.0f});
    // 600 frames are ten seconds. A restart at 0.1 takes six frames of 1/60 to reach about 0, and
    // rounding decides whether a seventh is needed, so between 600 / 7 = 85 and 600 / 6 = 100
    // puffs are due.
    for (int frame = 0; frame < 600; ++frame)
        UpdateParticles(&scene_, kFrame);
    EXPECT_GE(gParticleDefs.data[1]->particles.count, 80);
    EXPECT_LE(gParticleDefs.data[1]->particles.count, 100) << "ten seconds at the default density";
}

TEST_F(ParticleEmitterTest, TimedAttachedEmitterEndsSilentlyWhenItsTimeIsSpent) {
    Defs({"smoke:0"});
    ParticleEmitter* e = Emitter(0, 1);
    e->timer = 20.0f;
    e->timed = 1;
    float sum = 0.0f;
    int emitted = 0;
    for (int tick = 0; tick < 1000 && gAttachedEmitters.count > 0; ++tick) {
        // A tick costs the emitter the restart period plus the frame, 0.1 + 1/60 = 0.1167, not
        // merely the dt that passed. After 171 ticks the sum is 19.95, and the 172nd brings it to
        // 20.07 and ends the emitter. The cap of 1000 stops the loop if it never ends.
        sum += 0.1f + kFrame;
        Tick();
        if (gAttachedEmitters.count > 0) {
            ++emitted;
            EXPECT_LE(sum, 20.0f + 1e-3f);
        } else {
            EXPECT_GT(sum, 20.0f - 1e-3f);
        }
        EXPECT_EQ(gParticleDefs.data[0]->particles.count, emitted) << "no emission in the last tick";
    }
    EXPECT_EQ(gAttachedEmitters.count, 0);
    EXPECT_EQ(emitted, 171) << "20 / (0.1 + 1/60) ticks";
}

TEST_F(ParticleEmitterTest, AttachedEmittersActOnlyInsideTheCameraBox) {
    Defs({"smoke:0"});
    // The limit is exclusive and applies to each axis separately: 99.9 is in and 100 is out. The
    // last place lies about 140 from the origin yet counts as in, which a radius test of 100 would
    // reject.
    const float places[][2] = {{99.9f, 0.0f}, {100.0f, 0.0f}, {0.0f, -100.0f}, {-99.0f, 99.0f}};
    const int expected[] = {1, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        ParticleEmitter* e = Emitter(0, 1);
        e->cullX = places[i][0];
        e->cullZ = places[i][1];
        // Empties the definition's particles but leaves the definition usable, so each round
        // counts from 0.
        DestroyParticleDef(gParticleDefs.data[0]);
        Tick();
        EXPECT_EQ(e->inRange, expected[i]) << places[i][0] << ", " << places[i][1];
        EXPECT_EQ(gParticleDefs.data[0]->particles.count, expected[i]);
        DestroyEmitters();
    }
}

TEST_F(ParticleEmitterTest, BleedingEmittersFollowBloodAndTheirOwners) {
    FillRecordingIndex(&scene_);
    // Blood switched off: both kinds go unspawned.
    gBloodAmount = 0.0f;
    // These emitters would otherwise act, so an empty list and no recorded call show that they are
    // dropped before emitting.
    Emitter(EMITTER_KIND_BLEEDING, 0)->frame = Frame({});
    Emitter(EMITTER_KIND_BLEEDING_STEERED, 0)->frame = Frame({});
    Tick();
    EXPECT_EQ(gEmitters.count, 0);
    EXPECT_TRUE(System(EMITTER_KIND_BLEEDING)->calls.empty());

    // Kind 48 whose owner word reads 0 steers by the controlled object's push.
    gBloodAmount = 1.0f;
    Controlled(EFFECT_KIND_PLAYER);
    g_force = {10.0f, 0.0f, 0.0f};
    // The emitter holds the addresses of these locals and reads them at each tick, so they must
    // outlive it.
    int32_t owner = 0, alive = 1;
    ParticleEmitter* steered = Emitter(EMITTER_KIND_BLEEDING_STEERED, 0);
    steered->frame = Frame({1.0f, 2.0f, 3.0f});
    steered->timer = 10.0f;
    steered->ownerFlag = &owner;
    steered->secondFlag = &alive;
    Tick();
    // The steered kind has no system of its own in this test: its call is recorded under
    // EMITTER_KIND_BLEEDING.
    ASSERT_EQ(System(EMITTER_KIND_BLEEDING)->calls.size(), 1u);
    const RecordingSystem::Call& call = System(EMITTER_KIND_BLEEDING)->calls[0];
    EXPECT_FLOAT_EQ(call.args[2].f, 2.0f) << "speed = |force| x 0.1 + 1";
    // The push (10, 0, 0) becomes (1, 0, 0), gets 0.35 added upwards and is normalised again: the
    // length is 1.0595, so the direction is about (0.944, 0.330, 0). The result is written back
    // into the emitter.
    const float length = std::sqrt(1.0f + 0.35f * 0.35f);
    EXPECT_NEAR(steered->direction.x, 1.0f / length, 1e-4f);
    EXPECT_NEAR(steered->direction.y, 0.35f / length, 1e-4f);
    EXPECT_EQ(gEmitters.count, 1);
    alive = 0;
    Tick();
    EXPECT_EQ(gEmitters.count, 0) << "ends when its second word is cleared";

    // Kind 30 at density 0 ends in its tick without dividing by the density.
    ParticleEmitter* drops = Emitter(EMITTER_KIND_BLEEDING, 0);
    drops->frame = Frame({});
    drops->timer = 100.0f;
    gParticleDensity = 0.0f;
    // Tick would put the density back to 1. At density 0 the countdown restarts at 1.0, so a frame
    // of 1.5 is needed to get below 0.
    UpdateParticles(&scene_, 1.5f);
    EXPECT_EQ(gEmitters.count, 0);
    // The total is cumulative. One call came from the first tick, so the two ticks in which an
    // emitter ended add two more, unlike the timed attached emitter, whose last tick is silent.
    EXPECT_EQ(System(EMITTER_KIND_BLEEDING)->calls.size(), 3u);
}

TEST_F(ParticleEmitterTest, RainStopsUnderARoofAndMistDoesNot) {
    FillRecordingIndex(&scene_);
    // Two triangles make a square at height 50 reaching from -10 to 10 in x and z.
    std::vector<std::array<RwV3d, 3>> roof = {
        {RwV3d{-10.0f, 50.0f, -10.0f}, RwV3d{10.0f, 50.0f, 10.0f}, RwV3d{-10.0f, 50.0f, 10.0f}},
        {RwV3d{-10.0f, 50.0f, -10.0f}, RwV3d{10.0f, 50.0f, -10.0f}, RwV3d{10.0f, 50.0f, 10.0f}},
    };
    scene_.world = CollReadWorld(CollWorldBody(roof, 8));
    ASSERT_NE(scene_.world, nullptr);
    Controlled(EFFECT_KIND_PLAYER);
    float intensity = 0.7f;
    for (int kind : {EMITTER_KIND_RAIN, EMITTER_KIND_GROUND_MIST}) {
        ParticleEmitter* e = Emitter(kind, 0);
        e->intensity = &intensity;
        // A line from the origin back along this slant crosses height 50 at about x = -10.1, z =
        // -10.1, just past the roof's corner, so the shelter expected below cannot come from
        // following the rain's direction.
        e->direction = {0.2f, -0.99f, 0.2f};
    }
    Tick();
    EXPECT_TRUE(System(EMITTER_KIND_RAIN)->calls.empty()) << "a roof 50 up";
    ASSERT_EQ(System(EMITTER_KIND_GROUND_MIST)->calls.size(), 1u);
    EXPECT_FLOAT_EQ(System(EMITTER_KIND_GROUND_MIST)->calls[0].args[3].f, 0.7f);

    // At x = 50 the object is well clear of the roof's edge at 10. The emitters are the same ones,
    // so rain was only held back under the roof, not removed.
    Controlled(EFFECT_KIND_PLAYER, {50.0f, 0.0f, 0.0f});
    Tick();
    EXPECT_EQ(System(EMITTER_KIND_RAIN)->calls.size(), 1u) << "in the open";
}

TEST_F(ParticleEmitterTest, DefinitionEntriesByTheirAttachedKind) {
    Defs({"plain:2", "p1:0", "beam:0"});
    // "Attached" 2 only moves the definition's point.
    ParticleEmitter* e = Emitter(0, 0);
    e->kindTag = EMITTER_TAG_BY_ATTACHED;
    e->position = {4.0f, 5.0f, 6.0f};
    e->direction = {0.0f, 1.0f, 0.0f};
    // "Attached" 0 emits at its matrix (index 1 is the exhaust kind's).
    ParticleEmitter* at = Emitter(2, 0);
    at->kindTag = EMITTER_TAG_BY_ATTACHED;
    at->matrix.pos = {7.0f, 0.0f, 0.0f};
    at->matrix.at = {1.0f, 0.0f, 0.0f};
    Tick();
    EXPECT_EQ(gParticleDefs.data[0]->particles.count, 0);
    EXPECT_FLOAT_EQ(gParticleDefs.data[0]->emitPosition.y, 5.0f);
    EXPECT_FLOAT_EQ(gParticleDefs.data[0]->emitDirection.y, 1.0f);
    ASSERT_EQ(gParticleDefs.data[2]->particles.count, 1);
    EXPECT_FLOAT_EQ(gParticleDefs.data[2]->emitPosition.x, 7.0f);

    // Their particles are counted and drawn in the frame they were emitted.
    EXPECT_EQ(gParticleDefs.data[2]->drawCount, 1);
    // Drops the calls recorded so far, so that a match can only come from RenderParticles.
    EffectDrawCalls().clear();
    RenderParticles();
    bool drawn = false;
    for (const std::string& call : EffectDrawCalls())
        drawn = drawn || call == "indexed 3 6";
    EXPECT_TRUE(drawn);
}

TEST_F(ParticleEmitterTest, NamedEmittersMatchByteForByteAndGoWithTheirFrame) {
    Defs({"smoke:0", "smoke2:0", "smoke:1"});
    RwFrame* frame = Frame({3.0f, 1.0f, -2.0f});
    AttachNamedEmitters("Smoke", frame);
    EXPECT_EQ(gAttachedEmitters.count, 0);
    AttachNamedEmitters("smoke", frame);
    // "smoke" takes definitions 0 and 2 and passes over "smoke2", so the whole name has to match,
    // not a prefix, and one call can add several emitters.
    ASSERT_EQ(gAttachedEmitters.count, 2);
    EXPECT_EQ(gAttachedEmitters.data[0]->type, 0);
    EXPECT_EQ(gAttachedEmitters.data[1]->type, 2);
    EXPECT_FLOAT_EQ(gAttachedEmitters.data[1]->cullZ, -2.0f);
    EXPECT_FLOAT_EQ(gAttachedEmitters.data[1]->kindTag, EMITTER_TAG_BY_ATTACHED);
    // Attached emitters take their place from the frame at the moment of attaching and keep no
    // link to it.
    EXPECT_EQ(gAttachedEmitters.data[1]->frame, nullptr);

    // An owner that goes takes its emitters and bound particles with it.
    ParticleEmitter* exhaust = Emitter(EMITTER_KIND_EXHAUST, 0);
    exhaust->frame = frame;
    Emitter(EMITTER_KIND_GROUND_MIST, 0);
    // Binding has to precede the spawn, so that the particle exists while its definition belongs
    // to the frame about to go.
    gParticleDefs.data[2]->frame = frame;
    ParticleDefSpawn(2);
    ASSERT_EQ(gParticleDefs.data[2]->particles.count, 1);
    RemoveEmittersOfFrame(frame);
    // The mist emitter has no frame and survives; the exhaust is the one removed.
    EXPECT_EQ(gEmitters.count, 1);
    EXPECT_EQ(gParticleDefs.data[2]->particles.count, 0);
    EXPECT_EQ(gParticleDefs.data[2]->frame, nullptr);
    RemoveEmittersOfType(EMITTER_KIND_GROUND_MIST);
    EXPECT_EQ(gEmitters.count, 0);
}

// A clump whose atomics, in the order the clump reports them, carry the names given, each on
// its own frame under the root at the offset given from the root.
RwClump* NamedAtomicsClump(const std::vector<const char*>& names, RwV3d offset) {
    // Destroying the clump takes its frame hierarchy along, so these frames must not be added to
    // frames_ as well, or they would be destroyed twice.
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    RwClumpSetFrame(clump, root);
    for (size_t i = 0; i < names.size(); ++i) {
        RwFrame* frame = EmitterFrameAt(offset);
        RwFrameAddChild(root, frame);
        RwAtomic* atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, frame);
        RwClumpAddAtomic(clump, atomic);
    }
    // Names are given after all atomics are in, because the clump may report them in another order
    // than they were added.
    NameAtomicsInClumpOrder(clump, names);
    return clump;
}

TEST_F(ParticleEmitterTest, LampFlameFeedsTheFlameTonguesNotTheLastDefinition) {
    Defs({"p0:0", "smoke:0"});
    FillRecordingIndex(&scene_);
    Coronas coronas(&scene_);
    RwClump* clump = NamedAtomicsClump({"corona_lamp"}, {-12.0f, 3.0f, 12.0f});
    RwAtomic* lamp = nullptr;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            *static_cast<RwAtomic**>(data) = atomic;
            // Returning the atomic keeps the iteration going; null would stop it. With a single
            // atomic, the last one stored is the lamp.
            return atomic;
        },
        &lamp);
    ASSERT_EQ(coronas.AddWorldCorona(lamp, nullptr, "corona_lamp", "objects\\coronas\\lamp"), 1);
    ASSERT_EQ(gAttachedEmitters.count, 1);
    Tick();
    const std::vector<RecordingSystem::Call>& calls = System(EMITTER_KIND_LAMP_FLAME)->calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 14);
    EXPECT_FLOAT_EQ(static_cast<RwV3d*>(calls[0].args[0].p)->y, 3.0f);
    // The flame has to reach its recording system alone, leaving each definition without
    // particles, the last one included.
    for (int i = 0; i < gParticleDefs.count; ++i)
        EXPECT_EQ(gParticleDefs.data[i]->particles.count, 0) << "definition " << i;
    RwClumpDestroy(clump);
}

TEST_F(ParticleEmitterTest, VehicleNamedEmittersActByTheirAttachedKindWhereTheVehicleIs) {
    // Definition 1 is the exhaust's; the named ones follow.
    Defs({"p0:0", "p1:1", "push:0", "bound:1", "point:2", "burst:3"});
    FillRecordingIndex(&scene_);
    Coronas coronas(&scene_);
    // Position 0 (the body) is never examined.
    RwClump* clump = NamedAtomicsClump({"body", "push", "bound", "point", "burst"}, {0.0f, 1.0f, 2.0f});
    VehicleLightBlock block = {};
    coronas.ScanVehicleAtomics(clump, &block);
    // All four named definitions get an emitter, even "burst", which will emit nothing: the
    // attached kind is judged at the tick, not during the scan.
    ASSERT_EQ(gEmitters.count, 4);
    // The vehicle drives on before the tick: the emitters go with it.
    RwFrame* root = RwClumpGetFrame(clump);
    RwMatrix moved = {};
    moved.right = {1.0f, 0.0f, 0.0f};
    moved.up = {0.0f, 1.0f, 0.0f};
    moved.at = {0.0f, 0.0f, 1.0f};
    moved.pos = {30.0f, 0.0f, 0.0f};
    RwFrameTransform(root, &moved, rwCOMBINEREPLACE);
    Tick();
    const struct {
        int def;
        int particles;
        const char* what;
    } cases[] = {{2, 1, "Attached 0 emits at the frame"},
                 {3, 1, "Attached 1 emits bound to the frame"},
                 {4, 0, "Attached 2 only moves the point"},
                 {5, 0, "Attached 3 and more emit nothing"}};
    for (const auto& c : cases) {
        const ParticleDef* def = gParticleDefs.data[c.def];
        ASSERT_EQ(def->particles.count, c.particles) << c.what;
        if (c.particles == 0) continue;
        const EffectParticle* p = def->particles.data[0];
        // The atomic's offset (0, 1, 2) plus the root's move gives (30, 1, 2). The tolerance
        // leaves room for the distance covered in the first frame, about 2 / 60 = 0.033.
        EXPECT_NEAR(p->position.x, 30.0f, 0.1f) << c.what;
        EXPECT_NEAR(p->position.z, 2.0f, 0.1f) << c.what;
        // The push of "Force" (2.0) along the frame's look vector.
        EXPECT_GT(p->velocity.z, 1.4f) << c.what;
    }
    const EffectParticle* bound = gParticleDefs.data[3]->particles.data[0];
    ASSERT_NE(bound->frame, nullptr);
    EXPECT_NEAR(RwFrameGetWorldMatrix(bound->frame)->pos.x, 30.0f, 1e-4f);
    EXPECT_NEAR(gParticleDefs.data[4]->emitPosition.x, 30.0f, 1e-4f);
    RwClumpDestroy(clump);
}

TEST_F(ParticleEmitterTest, ReticleAnimatesFromItsLastFrame) {
    Image2D* frames[4];
    // Each marker is the address of its own slot, which makes it distinct and non-null. The
    // markers are only compared here, never read as images.
    for (int k = 0; k < 4; ++k)
        frames[k] = reinterpret_cast<Image2D*>(&frames[k]);
    for (int k = 0; k < 4; ++k) {
        // The lists hold the addresses of the array's slots, so the array must live as long as the
        // updates that use the icon.
        icon_.normalFrames.Add(&frames[k]);
        icon_.lockedFrames.Add(&frames[k]);
    }
    icon_.normalFrameCount = icon_.lockedFrameCount = 4;
    icon_.normalDuration = icon_.lockedDuration = 0.4f;
    icon_.rate = 1.0f;
    gTargetIcons[5] = &icon_;
    g_icon = 5;

    // Nothing unless the player or the truck is under control.
    Controlled(OBJECT_KIND_CAR);
    UpdateParticles(&scene_, kFrame);
    EXPECT_EQ(g_TargetIcon, nullptr);
    EXPECT_EQ(gLastTargetIcon, EFFECT_NO_ICON);

    Controlled(EFFECT_KIND_TRUCK);
    UpdateParticles(&scene_, kFrame);
    EXPECT_EQ(g_TargetIcon, frames[3]) << "a new reticle shows its last frame";
    UpdateParticles(&scene_, kFrame);
    EXPECT_EQ(g_TargetIcon, frames[0]) << "then wraps to frame 0";

    // Locked: one frame span behind, frame 3 only at the end of the cycle.
    g_locked = 1;
    struct Case {
        float clock;
        int frame;
    };
    // Four frames over 0.4 give spans of 0.1. Locked, the index is the number of whole spans less
    // one, held at 0: 0.19 gives 1 - 1 = 0, 0.31 gives 3 - 1 = 2, and 0.4 gives 4 - 1 = 3.
    const Case cases[] = {{0.0f, 0}, {0.19f, 0}, {0.21f, 1}, {0.31f, 2}, {0.39f, 2}, {0.4f, 3}};
    for (const Case& c : cases) {
        gTargetIconTimer = c.clock;
        // A dt of 0 keeps the clock exactly where the case put it.
        UpdateParticles(&scene_, 0.0f);
        EXPECT_EQ(g_TargetIcon, frames[c.frame]) << "clock " << c.clock;
    }
    // An icon number beyond the table shows nothing.
    g_icon = 40;
    UpdateParticles(&scene_, kFrame);
    EXPECT_EQ(g_TargetIcon, nullptr);
}

}  // namespace

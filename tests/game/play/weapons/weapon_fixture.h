// Shared set-up of the weapon tests: the prop tests' level with a wall world (a wall
// across z = 50 facing the origin and a floor at y = -20), a game mode whose sound handles
// are markers, the player under control, and the weapon code's effect, sound and taunt
// calls recorded in order.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/explosion.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/coll_fixture.h"
#include "tests/support/model_kit.h"

constexpr float kWallZ = 50.0f;
constexpr float kFloorY = -20.0f;

// Base of the weapon tests. SetUp builds the world, the default weapon table, the mode and the
// player, then installs recording functions in g_WeaponCalls. A test runs weapon code and looks up
// what it asked for with Count, Find and Sounds.
class WeaponTest : public PropTest {
protected:
    // One recorded call: what, its definition or system index, where, a size or scale.
    struct Event {
        std::string what;
        // Holds whichever index the call carries; for sounds it is the restart flag.
        int32_t id;
        // The origin when the call gave no position, so a zero here does not prove a place.
        RwV3d at;
        float value;
        // Identifies a sound, clump or followed frame; it is meant for comparing.
        const void* ptr;
    };
    // A static list, because the recording lambdas capture nothing and so cannot reach a fixture
    // object. It outlives a test, which is why SetUp clears it.
    static std::vector<Event>& events() {
        static std::vector<Event> list;
        return list;
    }
    static void Record(const char* what, int32_t id, const RwV3d* at, float value, const void* ptr = nullptr) {
        events().push_back({what, id, at ? *at : RwV3d{0.0f, 0.0f, 0.0f}, value, ptr});
    }
    // A negative id matches any id, so the default counts all events of that name.
    int Count(const std::string& what, int32_t id = -1) const {
        int n = 0;
        for (const Event& e : events())
            if (e.what == what && (id < 0 || e.id == id)) ++n;
        return n;
    }
    // Returns the earliest match in call order, or null. The pointer goes into a vector, so a
    // later recorded call may invalidate it.
    const Event* Find(const std::string& what, int32_t id = -1) const {
        for (const Event& e : events())
            if (e.what == what && (id < 0 || e.id == id)) return &e;
        return nullptr;
    }
    // Sounds are recorded by the game mode field they came from.
    int Sounds(SoundRecord* sound) const {
        // Counts calls to playSoundAt; those to playSound are recorded as play and are left out.
        int n = 0;
        for (const Event& e : events())
            if (e.what == "sound" && e.ptr == sound) ++n;
        return n;
    }

    void SetUp() override {
        PropTest::SetUp();
        events().clear();
        // Replaces the world the base fixture made, so that the wall and floor are what shots and
        // throws meet.
        RwWorldDestroy(scene_.world);
        scene_.world = CollReadWorld(CollWorldBody(WallTriangles(), 8));
        ASSERT_NE(scene_.world, nullptr);
        // A weapons.dat without entries: every row takes its defaults.
        tree_.MakeDir("Models/Weapons");
        // A header without keys is enough for the load to succeed, since a file with no section is
        // refused.
        tree_.WriteFile("Models/Weapons/weapons.dat", "[Weapon0]\n");
        ASSERT_EQ(LoadWeapons(), 1);
        mode_ = new GAMEMODE(nullptr, 0, 0);
        mode_->scene = &scene_;
        SoundRecord** sounds[] = {&mode_->glassSound,          &mode_->explosionSound, &mode_->rangedHardSound,
                                  &mode_->rangedSoftSound,     &mode_->meleeHardSound, &mode_->meleeSoftSound,
                                  &mode_->waterExplosionSound, &mode_->waterShotSound};
        // Uses the address of one byte per field as a distinct handle. No SoundRecord lies behind
        // it, so it may be compared but not dereferenced. Eight fields share the eight bytes of
        // soundMarks_; a ninth would need a larger array.
        for (size_t i = 0; i < std::size(sounds); ++i)
            *sounds[i] = reinterpret_cast<SoundRecord*>(&soundMarks_[i]);
        // The global is set before the player is built, so code that looks up the mode finds this
        // one.
        g_GameMode = mode_;
        player_ = new PLAYER(&scene_);
        mode_->player = player_;
        mode_->controlled = player_;
        LevelLinkRecorder::state().controlled = player_;
        InstallRecorder();
    }
    void TearDown() override {
        DestroyWeapons();
        g_ExplodedObjects.count = 0;
        ClearTargets();
        ClearPropTargets();
        for (RwFrame* frame : frames_)
            RwFrameDestroy(frame);
        for (RwClump* clump : clumps_) {
            // The code under test may have taken the clump out of its world already, so the world
            // is asked for first; a clump leaves it before being destroyed.
            if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
            RwClumpDestroy(clump);
        }
        // The earlier mode goes back before this one is deleted, so the global does not point at
        // freed memory.
        g_GameMode = savedMode_;
        delete mode_;
        // Comes last, because the clumps above are removed from the world that belongs to the base
        // fixture's scene.
        PropTest::TearDown();
    }

    // The winding gives the facing: by the right-hand rule the first wall triangle has its normal
    // along -z, towards the origin, and the floor triangles have theirs along +y. Swapping two
    // corners would turn a surface round.
    static std::vector<std::array<RwV3d, 3>> WallTriangles() {
        const float w = 60.0f;
        return {
            {{{-w, -w, kWallZ}, {w, w, kWallZ}, {w, -w, kWallZ}}},
            {{{-w, -w, kWallZ}, {-w, w, kWallZ}, {w, w, kWallZ}}},
            {{{-w, kFloorY, -w}, {w, kFloorY, w}, {w, kFloorY, -w}}},
            {{{-w, kFloorY, -w}, {-w, kFloorY, w}, {w, kFloorY, w}}},
        };
    }

    // A box clump in the main world; the fixture destroys it unless an object takes it.
    RwClump* AddBox(const RwV3d& centre, const RwV3d& half, bool keep = true) {
        RwClump* clump = RwClumpCreate();
        RwFrame* frame = MakeFrameAt(nullptr, centre);
        // Marks the frame so that its world matrix is worked out again before use.
        RwFrameMarkDirty(frame);
        RwClumpSetFrame(clump, frame);
        RwGeometry* geometry = MakeBoxGeometry(half, {0.0f, 0.0f, 0.0f}, {200, 200, 200, 255});
        AddAtomic(clump, frame, geometry);
        // Gives up this function's reference; the atomic keeps the geometry alive through its own.
        RwGeometryDestroy(geometry);
        RwWorldAddClump(scene_.world, clump);
        // With keep false the clump is not listed for TearDown, and whoever takes it must destroy
        // it.
        if (keep) clumps_.push_back(clump);
        return clump;
    }
    // A target record for a clump in one of the lists.
    TargetRecord* AddTarget(TargetArray* list, RwClump* clump, int32_t kind, float health) {
        auto record = std::make_unique<TargetRecord>();
        record->clump = clump;
        record->targetKind = kind;
        record->health = record->maxHealth = health;
        // Taken before the move empties the unique_ptr. The record stays at its heap address when
        // records_ grows, so the list's pointer remains good.
        TargetRecord* raw = record.get();
        records_.push_back(std::move(record));
        list->Add(&raw);
        return raw;
    }
    // A prop object (such as a barrel) owning a box clump, with its record in the props.
    OBJECT* AddPropObject(const RwV3d& centre, int32_t kind, float health) {
        auto* object = new OBJECT(&scene_);
        // Not kept by the fixture, since the object owns the clump and a second destroy would
        // follow. The box reaches 1 unit from the centre on each axis.
        object->clump = AddBox(centre, {1.0f, 1.0f, 1.0f}, false);
        object->visible = object->collidable = object->enabled = 1;
        object->target.clump = object->clump;
        object->target.targetKind = kind;
        object->target.health = object->target.maxHealth = health;
        // The record is part of the object, so the pointer in g_PropTargets is good for as long as
        // the object lives.
        TargetRecord* record = &object->target;
        g_PropTargets.Add(&record);
        return object;
    }
    // A shooter's weapon without model: its eye and muzzle on one frame at the position,
    // looking along +z.
    PlayerWeapon Shooter(int32_t type, const RwV3d& position = {0.0f, 0.0f, 0.0f}) {
        PlayerWeapon weapon = {};
        weapon.type = type;
        RwFrame* frame = MakeFrameAt(nullptr, position);
        RwFrameMarkDirty(frame);
        frames_.push_back(frame);
        // Eye and muzzle share a frame, so there is no offset between the aiming line and the
        // start of the shot.
        weapon.eyeFrame = weapon.muzzleFrame = frame;
        // Copied when the weapon is made: a later change to the row's ShootDistance or HasTracer
        // does not reach it.
        weapon.shootDistance = WeaponDefAt(type)->ShootDistance;
        weapon.hasTracer = WeaponDefAt(type)->HasTracer;
        return weapon;
    }

    static void InstallRecorder() {
        WeaponCalls c;
        c.spawnParticle = [](int32_t def, const RwV3d* at, float scale, const RwRGBA*) {
            Record("particle", def, at, scale);
        };
        // Keeps the end point of the tracer and drops its start.
        c.spawnTracer = [](int32_t def, const RwV3d*, const RwV3d* end, float scale, float, RwFrame*) {
            Record("tracer", def, end, scale);
        };
        c.addEmitter = [](int32_t def, const RwV3d* at, float interval, RwFrame* follow) {
            Record("emitter", def, at, interval, follow);
        };
        c.killTaunt = [] { Record("taunt", 0, nullptr, 0.0f); };
        c.playSoundAt = [](SoundRecord* sound, const RwV3d* at, int32_t restart) {
            Record("sound", restart, at, 0.0f, sound);
        };
        c.stopSound = [](SoundRecord* sound) { Record("stop", 0, nullptr, 0.0f, sound); };
        c.playSound = [](SoundRecord* sound) { Record("play", 0, nullptr, 0.0f, sound); };
        // The effect functions return 1, so the caller sees a nonzero result as if an effect had
        // been made.
        c.spawnEffect0 = [](RwFrame*, const RwV3d*, const RwV3d* point, const RwRGBA*, float size, int32_t system) {
            Record("effect0", system, point, size);
            return 1;
        };
        c.spawnEffect7 = [](const RwV3d*, const RwV3d* at, int32_t system, float, const RwRGBA*, float size) {
            Record("blood", system, at, size);
            return 1;
        };
        c.spawnEffect13 = [](const RwV3d* at, int32_t system, float scale) {
            Record("effect13", system, at, scale);
            return 1;
        };
        // The matrix is not recorded, so these events show the origin as their place.
        c.spawnEffect16 = [](const RwMatrix*, float radius, int32_t system) {
            Record("effect16", system, nullptr, radius);
            return 1;
        };
        c.spawnBurst = [](const RwV3d*, const RwV3d* at, const RwRGBA*, float size, int32_t kind, int32_t, float*) {
            Record("burst", kind, at, size);
            return 1;
        };
        c.addDecal = [](const RwV3d*, const RwV3d* at, const RwRGBA*, float size, int32_t texture) {
            Record("decal", texture, at, size);
            return 1;
        };
        c.addAtomicDecal = [](RwAtomic*, const RwV3d*, const RwV3d* at, const RwRGBA*, float size, int32_t texture) {
            Record("atomicdecal", texture, at, size);
            return 1;
        };
        c.removeObjectDecals = [](RwClump* clump) {
            Record("removedecals", 0, nullptr, 0.0f, clump);
            return 1;
        };
        // Replaces the whole table, so calls not assigned above have the defaults of WeaponCalls.
        g_WeaponCalls = c;
    }

    GAMEMODE* mode_ = nullptr;
    // Read when the fixture is constructed, before SetUp installs its own mode.
    GAMEMODE* savedMode_ = g_GameMode;
    PLAYER* player_ = nullptr;
    char soundMarks_[8] = {};
    std::vector<RwFrame*> frames_;
    std::vector<RwClump*> clumps_;
    std::vector<std::unique_ptr<TargetRecord>> records_;
    // Both guards are built from the globals before SetUp changes them, so tests may overwrite
    // calls and weapon rows directly.
    ScopedValue<WeaponCalls> calls_{g_WeaponCalls};
    ScopedValue<WeaponDef[WEAPON_COUNT]> defs_{g_WeaponDefs};
};

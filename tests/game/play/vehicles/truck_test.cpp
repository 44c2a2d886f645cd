#include "game/play/vehicles/truck.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/level/target_record.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_car.h"
#include "tests/game/play/vehicles/car_fixture.h"
#include "tests/support/level_scene_models.h"
#include "tests/support/truckboat_models.h"

namespace {

const char* const kArmParts[] = {"catarm", "catchain", "catpiston", "catpistonb", "cathead"};

// What the catapult hands to the effects: blood colours and reticle colours.
struct CatapultEffects {
    std::vector<RwRGBA> blood;
    std::vector<RwRGBA> reticles;
};
CatapultEffects& Recorded() {
    static CatapultEffects effects;
    return effects;
}

class TruckTest : public CarTest {
protected:
    void SetUp() override {
        CarTest::SetUp();
        MakeCarUniverse();
        WriteStarts(1);
        Recorded() = {};
        g_WeaponCalls = WeaponCalls{};
        g_WeaponCalls.spawnEffect7 = [](const RwV3d*, const RwV3d*, int32_t, float, const RwRGBA* colour, float) {
            Recorded().blood.push_back(*colour);
            return 1;
        };
        g_WeaponCalls.spawnBurst = [](const RwV3d*, const RwV3d*, const RwRGBA* colour, float, int32_t, int32_t,
                                      float*) {
            Recorded().reticles.push_back(*colour);
            return 1;
        };
        g_WeaponDefs[WEAPON_CATAPULT].AnimReloadSpeed = 1.0f;
        mode_ = new GAMEMODE(nullptr, 0, 0);
        mode_->scene = &scene_;
        mode_->catapultAimY = 300.0f;  // straight ahead, 10 units out
        g_GameMode = mode_;
    }
    void TearDown() override {
        ClearProjectiles();
        for (RwClump* c : clumps_) {
            if (RwWorld* world = RwClumpGetWorld(c)) RwWorldRemoveClump(world, c);
            RwClumpDestroy(c);
        }
        clumps_.clear();
        ClearTargets();
        ClearPropTargets();
        g_GameMode = savedMode_;
        delete mode_;
        CarTest::TearDown();
    }
    // The truck model with the arm's parts (all but the head when asked), the arm at armZ.
    void WriteTruck(bool withHead, float armZ = -1.0f) {
        VehicleDesc desc;
        const RwRGBA grey = {90, 90, 90, 255};
        for (const char* part : kArmParts)
            if (withHead || std::string(part) != "cathead")
                desc.extras.push_back({part, {0, 1.6f, armZ}, {0.1f, 0.1f, 0.5f}, grey});
        WriteVehicle("truck", desc);
    }
    // The arm's animations: idle, load, shoot and full, each a second long.
    void WriteArmAnims() { ASSERT_TRUE(WriteCatapultAnimFiles(VehicleHost("truck"))); }
    TRUCK* CreateTruck(const std::string& name) {
        auto* truck = new TRUCK(&scene_);
        if (!truck->Create(nullptr, VehicleFolder(name).c_str(), 0, 1, -1.0f, nullptr)) {
            delete truck;
            return nullptr;
        }
        mode_->controlled = truck;
        return truck;
    }
    // A shown, loaded-ready truck standing still.
    TRUCK* ReadyTruck(float armZ = -1.0f) {
        WriteTruck(true, armZ);
        WriteArmAnims();
        TRUCK* truck = CreateTruck("truck");
        if (truck) truck->ShowCatapult(1);
        return truck;
    }
    static bool Shown(TRUCK* truck, const char* part) {
        RwAtomic* atomic = FindAtomicByName(truck->clump, part);
        return atomic && (RwAtomicGetFlags(atomic) & rwATOMICFLAGRENDER) != 0;
    }
    static RwV3d ArmPosition(TRUCK* truck) { return RwFrameGetLTM(truck->catapultWeapon->muzzleFrame)->pos; }
    // Where the pick-up probe looks: behind and below the arm.
    static RwV3d ProbeCentre(TRUCK* truck) {
        const RwMatrix* m = RwFrameGetLTM(truck->frame);
        const RwV3d a = ArmPosition(truck);
        return {a.x - 0.5f * m->up.x - 2.25f * m->at.x, a.y - 0.5f * m->up.y - 2.25f * m->at.y,
                a.z - 0.5f * m->up.z - 2.25f * m->at.z};
    }
    // A box object at the position in the level's world, with a kit body when asked.
    RwClump* MakeObject(const RwV3d& at, bool withBody) {
        RwClump* c = RwClumpCreate();
        RwFrame* root = MakeFrameAt(nullptr, at);
        RwClumpSetFrame(c, root);
        RwGeometry* g = MakeBoxGeometry({0.5f, 0.5f, 0.5f}, {0, 0, 0}, {200, 200, 200, 255});
        RwAtomic* atomic = AddAtomic(c, root, g);
        RwGeometryDestroy(g);
        if (withBody) {
            RwpBodyDef* def = RwpBodyDefCreate();
            const RwpV3d half = {0.5f, 0.5f, 0.5f};
            RwpBoxInit(&def->volume, &half);
            RwpBodyDefComputeMass(def, 1.0f, 0);
            RwpAtomicSetBody(atomic, RwpBodyCreate(def));
            RwpBodyDefRelease(def);
        }
        RwWorldAddClump(scene_.world, c);
        clumps_.push_back(c);
        return c;
    }
    // A target record for the clump in one of the lists.
    TargetRecord* Register(TargetArray* list, RwClump* c, int32_t kind) {
        records_.push_back(std::make_unique<TargetRecord>());
        TargetRecord* r = records_.back().get();
        r->clump = c;
        r->health = r->maxHealth = 100.0f;
        r->targetKind = kind;
        list->Add(&r);
        return r;
    }
    int32_t Anim(TRUCK* truck) const { return truck->catapultActor->currentAnimIndex; }

    GAMEMODE* mode_ = nullptr;
    GAMEMODE* savedMode_ = g_GameMode;
    std::vector<RwClump*> clumps_;
    std::vector<std::unique_ptr<TargetRecord>> records_;
    ScopedValue<WeaponCalls> calls_{g_WeaponCalls};
    ScopedValue<WeaponDef> row_{g_WeaponDefs[WEAPON_CATAPULT]};
};

TEST_F(TruckTest, ATruckWithoutItsCarIsNotCreated) { EXPECT_EQ(CreateTruck("missing"), nullptr); }

TEST_F(TruckTest, TheArmIsHiddenAtCreationAndShownWithTheCatapult) {
    WriteTruck(false);  // a model without the head: that part is skipped
    TRUCK* truck = CreateTruck("truck");
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->enabled, 1) << "the registry loops drive and update the truck";
    EXPECT_EQ(truck->catapultShown, 0u);
    for (const char* part : {"catarm", "catchain", "catpiston", "catpistonb"})
        EXPECT_FALSE(Shown(truck, part)) << part;
    truck->ShowCatapult(1);
    EXPECT_EQ(truck->catapultShown, 1u);
    for (const char* part : {"catarm", "catchain", "catpiston", "catpistonb"})
        EXPECT_TRUE(Shown(truck, part)) << part;
    truck->ShowCatapult(0);
    EXPECT_FALSE(Shown(truck, "catarm"));
}

TEST_F(TruckTest, MissingAnimationsAreLoggedAndMoveTheLaterOnesDown) {
    WriteTruck(true);
    ASSERT_TRUE(WriteFileWithFolders(VehicleHost("truck") + "/idle.anm", SlideAnimBytes(1, 1.0f, 0.0f)));
    ASSERT_TRUE(WriteFileWithFolders(VehicleHost("truck") + "/full.anm", SlideAnimBytes(1, 2.0f, 0.0f)));
    TRUCK* truck = CreateTruck("truck");
    ASSERT_NE(truck, nullptr);
    ASSERT_NE(truck->catapultActor, nullptr);
    EXPECT_EQ(truck->catapultActor->anims.count, 2);
    EXPECT_FLOAT_EQ(truck->catapultActor->anims.data[1]->duration, 2.0f);
    std::string log;
    for (const std::string& line : log_.Lines())
        log += line + "\n";
    EXPECT_NE(log.find("Truck anim 'load' not loaded"), std::string::npos);
    EXPECT_NE(log.find("Truck anim 'shoot' not loaded"), std::string::npos);
    EXPECT_EQ(log.find("Truck anim 'full' not loaded"), std::string::npos);
}

// A truck model without the arm has no catapult: a press only clicks and latches nothing.
TEST_F(TruckTest, ATruckWithoutItsArmOnlyClicks) {
    WriteVehicle("truck", VehicleDesc{});
    WriteArmAnims();
    TRUCK* truck = CreateTruck("truck");
    ASSERT_NE(truck, nullptr);
    EXPECT_EQ(truck->catapultWeapon, nullptr);
    truck->ShowCatapult(1);
    MakeObject({0, 1, -4}, true);
    truck->FireCatapult();
    EXPECT_EQ(truck->fireLatched, 0u);
    EXPECT_EQ(truck->loadedObject, nullptr);
    EXPECT_EQ(truck->Update(0.1f), 1);
}

TEST_F(TruckTest, APressIsHandledAtWalkingSpeedOnceUntilReleased) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    struct Case {
        float speed;
        uint32_t latched;
    };
    for (const Case& c : {Case{1.5f, 0u}, Case{-1.5f, 0u}, Case{1.0f, 1u}}) {
        truck->physicsCar->body->linearVelocity = {0.0f, 0.0f, c.speed};
        truck->FireCatapult();
        EXPECT_EQ(truck->fireLatched, c.latched) << c.speed;
    }
    // The empty press latched and changed nothing else; a second one before the release
    // does nothing even with an object behind the truck.
    EXPECT_EQ(truck->loadedObject, nullptr);
    EXPECT_EQ(Anim(truck), CATAPULT_ANIM_IDLE);
    truck->physicsCar->body->linearVelocity = {0.0f, 0.0f, 0.0f};
    MakeObject(ProbeCentre(truck), true);
    truck->FireCatapult();
    EXPECT_EQ(truck->loadedObject, nullptr);
    truck->ReleaseFire();
    EXPECT_EQ(truck->fireLatched, 0u);
    truck->FireCatapult();
    EXPECT_NE(truck->loadedObject, nullptr);
    EXPECT_EQ(Anim(truck), CATAPULT_ANIM_LOAD);
}

TEST_F(TruckTest, AHiddenCatapultDoesNotLatchThePress) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    truck->ShowCatapult(0);
    MakeObject(ProbeCentre(truck), true);
    truck->FireCatapult();
    EXPECT_EQ(truck->fireLatched, 0u);
    EXPECT_EQ(truck->loadedObject, nullptr);
}

TEST_F(TruckTest, TheProbeNeverTakesTheTruck) {
    TRUCK* truck = ReadyTruck(1.0f);  // the probe now lies inside the truck's own body
    ASSERT_NE(truck, nullptr);
    truck->FireCatapult();
    EXPECT_EQ(truck->fireLatched, 1u);
    EXPECT_EQ(truck->loadedObject, nullptr);
}

// Creatures bleed as they are picked up: green for kind 64, red for the others; props and
// wrecks do not. Only an object with a kit body is picked up and flagged as carried.
TEST_F(TruckTest, PickUpsFlagTheirTargetAndBleedByKind) {
    struct Case {
        const char* what;
        TargetArray* list;
        int32_t kind;
        bool body;
        std::vector<RwRGBA> blood;
    };
    const RwRGBA green = {65, 192, 0, 255}, red = {192, 0, 0, 255};
    const Case cases[] = {
        {"green creature", &g_CreatureTargets, 64, true, {green}},
        {"red creature", &g_CreatureTargets, 3, true, {red}},
        {"prop", &g_PropTargets, 11, true, {}},
        {"wreck", &g_VehicleTargets, 0, true, {}},
        {"creature without body", &g_CreatureTargets, 64, false, {green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRUCK* truck = ReadyTruck();
        ASSERT_NE(truck, nullptr);
        Recorded() = {};
        RwClump* object = MakeObject(ProbeCentre(truck), c.body);
        TargetRecord* record = Register(c.list, object, c.kind);
        truck->FireCatapult();
        EXPECT_EQ(truck->fireLatched, 1u);
        ASSERT_EQ(Recorded().blood.size(), c.blood.size());
        for (size_t i = 0; i < c.blood.size(); ++i) {
            EXPECT_EQ(Recorded().blood[i].red, c.blood[i].red);
            EXPECT_EQ(Recorded().blood[i].green, c.blood[i].green);
        }
        EXPECT_EQ(record->carried, c.body ? 1 : 0);
        EXPECT_EQ(truck->loadedObject, c.body ? object : nullptr);
        EXPECT_EQ(Anim(truck), c.body ? CATAPULT_ANIM_LOAD : CATAPULT_ANIM_IDLE);
        TearDown();
        SetUp();
    }
}

// A locked creature stays locked while the mouse moves less than a unit and the creature
// stays in the 10 x 30 rectangle ahead; outside it the lock drops.
TEST_F(TruckTest, TheReticleLocksOntoACreatureAhead) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    MakeObject(ProbeCentre(truck), true);
    truck->FireCatapult();
    ASSERT_NE(truck->loadedObject, nullptr);
    const RwMatrix* m = RwFrameGetLTM(truck->frame);
    const RwV3d a = ArmPosition(truck);
    const RwV3d ahead = {a.x + 10.0f * m->at.x, a.y, a.z + 10.0f * m->at.z};
    RwClump* creature = MakeObject(ahead, false);
    Register(&g_CreatureTargets, creature, 64);

    truck->Update(0.1f);
    EXPECT_EQ(truck->aimTarget, creature);
    ASSERT_FALSE(Recorded().reticles.empty());
    EXPECT_EQ(Recorded().reticles.back().green, 255);

    struct Step {
        float aimX;
        float sideways;  // the creature's offset across the truck
        bool locked;
    };
    for (const Step& s : {Step{0.5f, 4.0f, true}, Step{0.9f, 6.0f, false}}) {
        mode_->catapultAimX = s.aimX;
        RwFrame* f = RwClumpGetFrame(creature);
        RwFrameGetMatrix(f)->pos = {ahead.x + s.sideways * m->right.x, ahead.y, ahead.z + s.sideways * m->right.z};
        RwFrameMarkDirty(f);
        truck->Update(0.1f);
        EXPECT_EQ(truck->aimTarget != nullptr, s.locked) << s.sideways;
    }
}

// Driving the truck, the aim test of the cross-hair shoots from the truck's shot frame (the
// camera's place) through the truck, turned by the mouse's offset from the screen centre.
TEST_F(TruckTest, TheAimRayStartsAtTheShotFrameAndTurnsWithTheMouse) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    g_WeaponDefs[WEAPON_CATAPULT].ShootDistance = 100.0f;
    RwMatrix* shot = RwFrameGetMatrix(truck->aimFrame);
    RwMatrixSetIdentity(shot);
    shot->pos = {0.0f, 1.0f, -8.0f};  // behind the truck, looking along +z over it
    RwFrameMarkDirty(truck->aimFrame);
    Register(&g_CreatureTargets, MakeObject({0.0f, 1.0f, 20.0f}, false), 64);
    struct Aim {
        float x, y;
        int32_t hits;
    };
    for (const Aim& a : {Aim{0.0f, 0.0f, 1}, Aim{200.0f, 0.0f, 0}, Aim{0.0f, 100.0f, 0}, Aim{0.0f, -100.0f, 0}}) {
        mode_->catapultAimX = a.x;
        mode_->catapultAimY = a.y;
        EXPECT_EQ(AimRayHitsCreature(), a.hits) << a.x << ", " << a.y;
    }
}

// The aim test also names the human or car the aim rests on: the last object of the list of
// those kinds wearing the hit clump; any other kind, or a miss, leaves none.
TEST_F(TruckTest, TheAimTestNamesTheHumanOrCarItRestsOn) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    g_WeaponDefs[WEAPON_CATAPULT].ShootDistance = 100.0f;
    RwMatrix* shot = RwFrameGetMatrix(truck->aimFrame);
    RwMatrixSetIdentity(shot);
    shot->pos = {0.0f, 1.0f, -8.0f};
    RwFrameMarkDirty(truck->aimFrame);
    RwClump* ahead = MakeObject({0.0f, 1.0f, 20.0f}, false);
    // Two objects wearing the clump: the later of them is named.
    std::vector<std::unique_ptr<OBJECT>> objects;
    for (int i = 0; i < 2; ++i) {
        objects.push_back(std::make_unique<OBJECT>(&scene_));
        objects.back()->clump = ahead;
    }
    struct Case {
        int32_t firstKind, secondKind;
        float aimX;    // 200: the aim turned away from the clump
        int expected;  // index of the object named, -1 none
    } cases[] = {
        {OBJECT_KIND_HUMAN, OBJECT_KIND_CAR, 0.0f, 1},
        {OBJECT_KIND_CAR, OBJECT_KIND_DOOR, 0.0f, 0},
        {OBJECT_KIND_DOOR, OBJECT_KIND_DOOR, 0.0f, -1},
        {OBJECT_KIND_HUMAN, OBJECT_KIND_HUMAN, 200.0f, -1},
    };
    for (const Case& c : cases) {
        objects[0]->kind = c.firstKind;
        objects[1]->kind = c.secondKind;
        mode_->catapultAimX = c.aimX;
        mode_->catapultAimY = 0.0f;
        truck->aimedAt = objects[0].get();  // a stale answer is cleared
        AimRayHitsCreature();
        EXPECT_EQ(truck->aimedAt, c.expected < 0 ? nullptr : objects[c.expected].get())
            << c.firstKind << ", " << c.secondKind << ", " << c.aimX;
    }
    for (auto& object : objects)
        object->clump = nullptr;  // the fixture destroys the clump
}

// The load leaves the arm at 40 % of the throw, the throw jumps to its end at 80 %, and the
// arm is idle the frame after; with the catapult hidden the throw stands still.
TEST_F(TruckTest, AThrowLaunchesAtFortyPercentAndEndsAtEighty) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    RwClump* object = MakeObject(ProbeCentre(truck), true);
    Register(&g_PropTargets, object, 11);
    truck->FireCatapult();
    truck->ReleaseFire();
    truck->FireCatapult();
    ASSERT_EQ(Anim(truck), CATAPULT_ANIM_FULL);

    truck->ShowCatapult(0);
    truck->Update(0.125f);
    EXPECT_FLOAT_EQ(truck->catapultActor->GetAnimTime(), 0.0f);
    truck->ShowCatapult(1);

    int launched = -1, ended = -1, idle = -1;
    for (int frame = 1; frame <= 12 && idle < 0; ++frame) {
        truck->Update(0.125f);
        if (launched < 0 && g_Projectiles.count == 1) launched = frame;
        if (ended < 0 && truck->catapultActor->heldLast) ended = frame;
        if (Anim(truck) == CATAPULT_ANIM_IDLE) idle = frame;
    }
    EXPECT_EQ(launched, 5);  // progress 0.5 this frame, 0.375 the frame before
    EXPECT_EQ(ended, 8);     // progress 0.875, then the jump to the end
    EXPECT_EQ(idle, 9);
    EXPECT_EQ(truck->loadedObject, nullptr);
    EXPECT_EQ(truck->throwDone, 1u);
}

// A throw the projectile code refuses (the load lost its kit body) lets go of the target:
// it is no longer carried.
TEST_F(TruckTest, ARefusedThrowReleasesItsTarget) {
    TRUCK* truck = ReadyTruck();
    ASSERT_NE(truck, nullptr);
    RwClump* object = MakeObject(ProbeCentre(truck), true);
    TargetRecord* record = Register(&g_CreatureTargets, object, 3);
    truck->FireCatapult();
    ASSERT_EQ(record->carried, 1);
    RwAtomic* atomic = GetFirstAtomic(object);
    RwpBody* body = RwpAtomicGetBody(atomic);
    RwpAtomicSetBody(atomic, nullptr);
    RwpBodyDestroy(body);
    truck->ReleaseFire();
    truck->FireCatapult();
    for (int frame = 0; frame < 8; ++frame)
        truck->Update(0.125f);
    EXPECT_EQ(g_Projectiles.count, 0);
    EXPECT_EQ(truck->loadedObject, nullptr);
    EXPECT_EQ(record->carried, 0);
}

}  // namespace

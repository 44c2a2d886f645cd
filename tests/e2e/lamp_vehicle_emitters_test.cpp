// The level's emitters at work in the game mode on the sample tree: the street lamp's
// flame tongues, the sheriff's jeep's named emitter atomics acting by their definitions'
// "Attached" kinds, the definitions aged and drawn by the particle update and render, and
// the effects' view of a vehicle's speed.
#include <cmath>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_link.h"
#include "game/effects/impact_weather_effects.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/particle_setup.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "tools/sample_data/sample_emitters.h"

namespace {

// The slot of the sheriff's jeep among the game mode's vehicles on the first level.
constexpr int kJeepBSlot = 1;
// About two seconds of play: twenty emission ticks.
constexpr int kFrames = 120;

float Distance(const RwV3d& a, const RwV3d& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

int DefinitionNamed(const char* name) {
    for (int i = 0; i < gParticleDefs.count; ++i)
        if (std::string(gParticleDefs.data[i]->name) == name) return i;
    return -1;
}

class LampVehicleEmitters : public SampleGame {
protected:
    // Plays kFrames frames. The game draws the first two, whose drawing lets the scene's
    // time run after the load, and the last; the software device is slow for the rest.
    bool PlayDrawingFirstAndLast() { return Step(2, true) && Step(kFrames - 3) && Step(1, true); }
    CAR* JeepB() const {
        VEHICLE* vehicle = mode && mode->vehicleCount > kJeepBSlot ? mode->vehicles[kJeepBSlot] : nullptr;
        return vehicle && vehicle->GetType()->IsKindOf(CAR::StaticType()) ? static_cast<CAR*>(vehicle) : nullptr;
    }
};

TEST_F(LampVehicleEmitters, TheStreetLampFlickersWithFlameTonguesNotSmoke) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    const ParticleEmitter* lamp = nullptr;
    for (int i = 0; i < gAttachedEmitters.count; ++i)
        if (gAttachedEmitters.data[i]->type == EMITTER_KIND_LAMP_FLAME) lamp = gAttachedEmitters.data[i];
    ASSERT_NE(lamp, nullptr) << "the sample's street lamp has no flame\n" << Errors();
    ASSERT_TRUE(PlayDrawingFirstAndLast()) << Errors();

    // The flame tongues of system 35 burn at the lamp.
    ASSERT_GT(gEffectSystems.count, EFFECT_FLAME_FLICKER);
    const EffectSystem* flame = gEffectSystems.data[EFFECT_FLAME_FLICKER];
    ASSERT_GT(flame->particles.count, 0) << "no flame at the lamp";
    for (int i = 0; i < flame->particles.count; ++i)
        EXPECT_LT(Distance(flame->particles.data[i]->position, lamp->position), 0.01f);
    // No Particles.dat definition (the sample's last one is not smoke any more, but any)
    // puffs at the lamp.
    for (int d = 0; d < gParticleDefs.count; ++d) {
        const ParticleDef* def = gParticleDefs.data[d];
        for (int i = 0; i < def->particles.count; ++i)
            EXPECT_GT(Distance(def->particles.data[i]->position, lamp->position), 0.5f)
                << "definition " << def->name << " emits at the lamp";
    }
}

TEST_F(LampVehicleEmitters, TheJeepsNamedAtomicsEmitByTheirAttachedKinds) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    CAR* jeep = JeepB();
    ASSERT_NE(jeep, nullptr) << Errors();
    const int smoke = DefinitionNamed("smoke");
    const int steam = DefinitionNamed(SAMPLE_STEAM_PARTICLE_NAME);
    ASSERT_GE(smoke, 0);
    ASSERT_GE(steam, 0);
    ASSERT_EQ(gParticleDefs.data[smoke]->attached, PARTICLE_KIND_STANDARD);
    ASSERT_EQ(gParticleDefs.data[steam]->attached, PARTICLE_KIND_FRAME_BOUND);
    RwAtomic* smokeAtomic = FindAtomicByUserName(jeep->clump, "smoke");
    RwAtomic* steamAtomic = FindAtomicByUserName(jeep->clump, SAMPLE_STEAM_PARTICLE_NAME);
    ASSERT_NE(smokeAtomic, nullptr);
    ASSERT_NE(steamAtomic, nullptr);
    RwFrame* steamFrame = RwAtomicGetFrame(steamAtomic);

    ASSERT_TRUE(PlayDrawingFirstAndLast()) << Errors();
    // "Attached" 1: the steam's particles are bound to the atomic's frame and sit on it.
    const ParticleDef* bound = gParticleDefs.data[steam];
    ASSERT_GT(bound->particles.count, 0) << "the jeep's steam never rose";
    const RwV3d steamAt = RwFrameGetWorldMatrix(steamFrame)->pos;
    for (int i = 0; i < bound->particles.count; ++i) {
        EXPECT_EQ(bound->particles.data[i]->frame, steamFrame);
        EXPECT_LT(Distance(bound->particles.data[i]->position, steamAt), 3.0f);
    }
    // "Attached" 0: the smoke puffs from the atomic and is pushed along its look vector.
    const ParticleDef* pushed = gParticleDefs.data[smoke];
    ASSERT_GT(pushed->particles.count, 0) << "the jeep's smoke never puffed";
    const RwMatrix* smokeAt = RwFrameGetWorldMatrix(RwAtomicGetFrame(smokeAtomic));
    int near = 0;
    for (int i = 0; i < pushed->particles.count; ++i)
        if (Distance(pushed->particles.data[i]->position, smokeAt->pos) < 4.0f) ++near;
    EXPECT_GT(near, 0);
    // The last puff left from where the atomic stands now, along its look vector.
    EXPECT_LT(Distance(pushed->emitPosition, smokeAt->pos), 0.1f);
    EXPECT_LT(Distance(pushed->emitDirection, smokeAt->at), 0.1f);

    // The definitions age: at ten puffs a second and lives of at most 1.2 s none piles up.
    EXPECT_LE(bound->particles.count, 16);
    EXPECT_LE(pushed->particles.count, 16);
    // And they are drawn: the quads of the last frame stand at their particles.
    ASSERT_NE(bound->vertices, nullptr);
    const RwIm3DVertex& corner = bound->vertices[0];
    const RwV3d first = bound->particles.data[0]->position;
    EXPECT_LT(Distance({corner.x, corner.y, corner.z}, first), 1.0f);
}

TEST_F(LampVehicleEmitters, TheEffectsReadTheSpeedAndPushOfTheObjects) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, 0));
    CAR* jeep = JeepB();
    ASSERT_NE(jeep, nullptr);
    ASSERT_NE(jeep->physicsCar, nullptr);
    ASSERT_NE(jeep->physicsCar->body, nullptr);
    jeep->physicsCar->body->linearVelocity = {12.0f, 0.0f, -3.0f};
    const RwV3d v = EffectLinkVelocity(jeep);
    EXPECT_FLOAT_EQ(v.x, 12.0f);
    EXPECT_FLOAT_EQ(v.z, -3.0f);
    PLAYER* player = mode->player;
    ASSERT_NE(player->body, nullptr);
    player->body->linearVelocity = {0.0f, 2.0f, 0.0f};
    EXPECT_FLOAT_EQ(EffectLinkVelocity(player).y, 2.0f);
    // The steered bleeding reads the PLAYER's gathered push.
    player->force = {0.0f, 0.0f, 40.0f};
    EXPECT_FLOAT_EQ(EffectLinkForceAccumulator(player).z, 40.0f);
    EXPECT_FLOAT_EQ(EffectLinkForceAccumulator(jeep).z, 0.0f);
}

}  // namespace

// One fixed physics step of a level-sized scene: 100,000 level triangles, 200 active
// bodies (creatures walking, props tumbling), 20 ragdolls and 4 cars driving, on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

namespace {

// 16 sectors of 56 x 56 quads: 100,352 triangles over 448 x 448 units, gently rolling.
Mesh Terrain() {
    Mesh mesh;
    const float cell = 2.0f;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            // A tile is 56 cells of 2 units, 112 in all, so the origins -224, -112, 0 and 112 make
            // the tiles meet edge to edge and end at 224.
            mesh.AddGrid(-224.0f + i * 112.0f, -224.0f + j * 112.0f, cell, 56,
                         [](float x, float z) { return 0.3f * std::sin(x * 0.11f) * std::cos(z * 0.07f); });
        }
    }
    return mesh;
}

void BM_PhysicsStep(benchmark::State& state) {
    // The benchmark library may call this function several times while it looks for an iteration
    // count, and each call builds a fresh scene.
    Universe u;
    Mesh terrain = Terrain();
    AddLevel(u, terrain);
    std::vector<RwpBody*> walkers, props;
    const int numBodies = int(state.range(0)), numRagdolls = int(state.range(1)), numCars = int(state.range(2));
    for (int i = 0; i < numBodies; ++i) {
        // Rows of 16 with 12 units between neighbours: i = 37 is column 5, row 2, at x = -30, z =
        // -66. With 200 bodies z ends at 54, clear of the ragdolls at z = 100 and the cars at z =
        // -150.
        const float x = -90.0f + 12.0f * (i % 16), z = -90.0f + 12.0f * (i / 16);
        // Odd indices become walkers and even ones props, so 200 bodies split into 100 of each.
        if (i % 2) {
            RwpBody* b = MakeBody(rwpVOLUMECAPSULE, 0.5f, 0.25f, 0.75f, 0, 0.2f, 0.1f);
            Place(b, x, 1.5f, z);
            RwpWorldAddObject(u.world, b, -1, 7);
            walkers.push_back(b);
        } else {
            RwpBody* b = MakeBody(rwpVOLUMEBOX, 1.0f, 0.4f, 0.3f, 0.5f, 0.1f, 0.1f);
            Place(b, x, 1.0f + 0.1f * (i % 7), z);
            RwpWorldAddObject(u.world, b, -1, 7);
            props.push_back(b);
        }
    }
    // Both vectors get their full size before any address is taken, so the pointers handed to the
    // ragdolls are not moved by a reallocation.
    std::vector<std::vector<RwpMatrix>> poses(numRagdolls, HumanoidPose());
    std::vector<RwpMatrix> hierarchies(numRagdolls);
    for (int i = 0; i < numRagdolls; ++i) {
        RwRagdollDef* def = MakeHumanoidDef();
        RwpRagdoll* ragdoll = RwpRagdollCreate(def);
        RwRagdollDefRelease(def);
        hierarchies[i] = Translation(-100.0f + 10.0f * i, 2.0f, 100.0f);
        RwpRagdollSetHierarchy(ragdoll, &hierarchies[i]);
        RwpRagdollSetBoneMatrices(ragdoll, poses[i].data());
        RwpWorldAddObject(u.world, ragdoll, -1, 1);
    }
    std::vector<RwpCar*> cars;
    for (int i = 0; i < numCars; ++i) {
        RwpCar* car = AddCar(u, -150.0f + 40.0f * i, 1.5f, -150.0f);
        car->throttle = 0.6f;
        RwpCarSetSteerAngle(car, 15.0f);
        cars.push_back(car);
    }
    // Runs the scene ahead untimed, so the first drop onto the terrain is not part of the
    // measurement.
    u.Step(60);

    int frame = 0;
    for (auto _ : state) {
        // What the game writes before each step: creatures walk and stay upright, props
        // are kept awake, cars take their controls.
        for (size_t i = 0; i < walkers.size(); ++i) {
            RwpBody* b = walkers[i];
            // Walkers are 0.37 radians apart and turn 0.01 a frame: walker 2 at frame 100 heads
            // 1.74. Sine and cosine keep the horizontal speed at 3, and y is left to the
            // simulation.
            const float heading = 0.01f * float(frame + int(i) * 37);
            b->linearVelocity.x = 3.0f * std::sin(heading);
            b->linearVelocity.z = 3.0f * std::cos(heading);
            b->angularVelocity = RwpV3d{0, 0, 0};
            b->damping[0] = 6.0f;
            b->damping[1] = 6.0f;
            RwpWorldWakeObject(u.world, b);
        }
        for (RwpBody* b : props)
            RwpWorldWakeObject(u.world, b);
        for (RwpCar* car : cars) {
            car->airborne = 0;
            for (RwpCarWheel& w : car->wheels)
                w.noContact = 0;
        }
        RwpWorldStep(u.world, kStep);
        ++frame;
    }
    int asleep[2] = {0, 0};
    RwpWorldForEachObject(
        u.world,
        [](void* object, void* data) -> void* {
            auto* counts = static_cast<int*>(data);
            // The walk over an object's bodies ends at the first null, so a ragdoll adds one count
            // for each of its bodies. Slot 0 counts sleepers, slot 1 all bodies.
            for (int i = 0; RwpBody* b = RwpObjectGetBody(object, i); ++i) {
                counts[0] += int(b->asleep);
                ++counts[1];
            }
            return object;
        },
        asleep);
    state.counters["asleep"] = asleep[0];
    state.counters["bodies"] = asleep[1];
}

}  // namespace

// The whole scene, then its parts alone: bodies, ragdolls, cars.
BENCHMARK(BM_PhysicsStep)
    ->Args({200, 20, 4})
    ->Args({200, 0, 0})
    ->Args({0, 20, 0})
    ->Args({0, 0, 4})
    ->Unit(benchmark::kMicrosecond);

// Scenes for the physics kit's tests and benchmark: a universe, level triangles (flat
// ground, a slope, a kerb), a humanoid ragdoll definition and a car definition.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

namespace physics_scenes {

constexpr float kStep = 1.0f / 60.0f;

// A universe with the game's settings and the given gravity; destroys every object, joint
// and volume still in it when it goes.
struct Universe {
    RwpUniverse* universe = nullptr;
    RwpWorld* world = nullptr;
    explicit Universe(RwpV3d gravity = {0, -25, 0}) {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        params.contactsPerPair = 4;
        RwpRagdollAddToParams(&params, 100, 50);
        RwpCarAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 500, 200);
        RwpUniverseParamsSetVolumes(&params, 20);
        RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
        const RwpBBox bounds = {{10000, 10000, 10000}, {-10000, -10000, -10000}};
        universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        world = RwpUniverseGetWorld(universe);
        RwpPipelineSetParam8(10);
        RwpPipelineSetParam4(600);
        RwpPipelineSetGravity(&gravity);
        RwpPipelineSetParam12(0.05f);
    }
    ~Universe() {
        RwpWorldForEachObject(
            world,
            [](void* object, void*) -> void* {
                RwpRagdollDestroy(object);
                return object;
            },
            nullptr);
        RwpUniverseForEachVolume(
            universe,
            [](RwpVolume* volume, void*) -> RwpVolume* {
                RwpVolumeDestroy(volume);
                return volume;
            },
            nullptr);
        RwpUniverseDestroy(universe);
        const RwpV3d standard = {0, -25, 0};
        RwpPipelineSetGravity(&standard);
    }
    void Step(int steps, float dt = kStep) {
        for (int i = 0; i < steps; ++i)
            RwpWorldStep(world, dt);
    }
};

// Level triangles in the engine's record form: three u16 indices and a material word.
struct Triangle {
    uint16_t v[3];
    uint16_t material;
};

struct Mesh {
    std::vector<std::vector<RwpV3d>> vertices;
    std::vector<std::vector<Triangle>> triangles;
    std::vector<RwpTriangleSector> sectors;
    RwpTriangleWorld world{};

    // One sector of quads over a height function, cells x cells of the given size,
    // starting at (x0, z0); triangles face up.
    template <class Height>
    void AddGrid(float x0, float z0, float size, int cells, Height height) {
        std::vector<RwpV3d> v;
        std::vector<Triangle> t;
        for (int j = 0; j <= cells; ++j) {
            for (int i = 0; i <= cells; ++i) {
                const float x = x0 + i * size, z = z0 + j * size;
                v.push_back(RwpV3d{x, height(x, z), z});
            }
        }
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const uint16_t a = uint16_t(j * (cells + 1) + i), b = uint16_t(a + 1);
                const uint16_t c = uint16_t(a + cells + 1), d = uint16_t(c + 1);
                t.push_back(Triangle{{a, c, b}, 0});
                t.push_back(Triangle{{b, c, d}, 0});
            }
        }
        vertices.push_back(std::move(v));
        triangles.push_back(std::move(t));
    }
    void AddTriangles(std::vector<RwpV3d> v, std::vector<Triangle> t) {
        vertices.push_back(std::move(v));
        triangles.push_back(std::move(t));
    }
    const RwpTriangleWorld* Finish() {
        sectors.clear();
        for (size_t s = 0; s < vertices.size(); ++s) {
            sectors.push_back(RwpTriangleSector{vertices[s].data(), int32_t(vertices[s].size()), triangles[s].data(),
                                                int32_t(sizeof(Triangle)), int32_t(triangles[s].size()), nullptr});
        }
        world = RwpTriangleWorld{sectors.data(), int32_t(sectors.size())};
        return &world;
    }
};

// Flat ground at y = 0 over [-half, half] in x and z, in sectors x sectors sectors.
inline Mesh FlatGround(float half, int sectorsPerSide, int cellsPerSector) {
    Mesh mesh;
    const float sectorSize = 2.0f * half / sectorsPerSide;
    for (int j = 0; j < sectorsPerSide; ++j) {
        for (int i = 0; i < sectorsPerSide; ++i) {
            mesh.AddGrid(-half + i * sectorSize, -half + j * sectorSize, sectorSize / cellsPerSector, cellsPerSector,
                         [](float, float) { return 0.0f; });
        }
    }
    return mesh;
}

// Adds the level's triangles to the universe (friction 1.0, restitution 0.5, as levels
// are set up).
inline RwpVolume* AddLevel(Universe& u, Mesh& mesh) {
    RwpVolume* volume = RwpTrilistCreate(mesh.Finish(), 0);
    RwpVolumeSetFriction(volume, 1.0f);
    RwpVolumeSetRestitution(volume, 0.5f);
    RwpUniverseAddVolume(u.universe, volume, 0);
    return volume;
}

inline RwpMatrix Translation(float x, float y, float z) {
    RwpMatrix m;
    RwpMatrixSetIdentity(&m);
    m.pos = RwpV3d{x, y, z};
    return m;
}

// Rotation of angle radians about a unit axis, as a kit matrix.
inline RwpMatrix Rotation(RwpV3d axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    RwpMatrix m;
    RwpMatrixSetIdentity(&m);
    m.right = RwpV3d{t * x * x + c, t * x * y + s * z, t * x * z - s * y};
    m.up = RwpV3d{t * x * y - s * z, t * y * y + c, t * y * z + s * x};
    m.at = RwpV3d{t * x * z + s * y, t * y * z - s * x, t * z * z + c};
    m.flags = 0;
    return m;
}

// A body of one volume: kind sphere (a = radius), box (half extents a, b, c) or capsule
// standing upright (a = radius, b = half length).
inline RwpBody* MakeBody(RwpVolumeType kind, float mass, float a, float b = 0, float c = 0, float friction = 0.5f,
                         float restitution = 0.0f) {
    RwpBodyDef* def = RwpBodyDefCreate();
    if (kind == rwpVOLUMESPHERE) RwpSphereInit(&def->volume, a);
    if (kind == rwpVOLUMEBOX) {
        const RwpV3d half = {a, b, c};
        RwpBoxInit(&def->volume, &half);
    }
    if (kind == rwpVOLUMECAPSULE) {
        RwpCapsuleInit(&def->volume, a, b);
        const RwpMatrix upright = Rotation({1, 0, 0}, 1.5707964f);
        RwpVolumeSetTransform(&def->volume, &upright);
    }
    RwpVolumeSetFriction(&def->volume, friction);
    RwpVolumeSetRestitution(&def->volume, restitution);
    RwpBodyDefComputeMass(def, mass, 0);
    RwpBody* body = RwpBodyCreate(def);
    RwpBodyDefRelease(def);
    return body;
}

inline void Place(RwpBody* body, float x, float y, float z) {
    RwpMatrix* m = RwpObjectGetBodyMatrix(body, 0);
    *m = Translation(x, y, z);
}

// Body placements and joint points of the humanoid: pelvis, chest, head, the two upper
// arms, the two upper legs, forearms and shins; body 0 is the root.
struct Humanoid {
    RwpV3d bodies[11] = {{0, 0, 0},         {0, 0.45f, 0},      {0, 0.9f, 0},        {0.4f, 0.6f, 0},
                         {-0.4f, 0.6f, 0},  {0.15f, -0.45f, 0}, {-0.15f, -0.45f, 0}, {0.85f, 0.6f, 0},
                         {-0.85f, 0.6f, 0}, {0.15f, -0.95f, 0}, {-0.15f, -0.95f, 0}};
    RwpV3d joints[10] = {{0, 0.2f, 0},        {0, 0.72f, 0},     {0.2f, 0.6f, 0},  {0.62f, 0.6f, 0},
                         {0.15f, -0.15f, 0},  {0.15f, -0.7f, 0}, {-0.2f, 0.6f, 0}, {-0.62f, 0.6f, 0},
                         {-0.15f, -0.15f, 0}, {-0.15f, -0.7f, 0}};
    float twist = 0.866f;  // cosine of 30 degrees
    float swing = 0.766f;  // cosine of 40 degrees
};

// A ragdoll definition of the humanoid, with bone ids 100 + body index.
inline RwRagdollDef* MakeHumanoidDef(const Humanoid& h = Humanoid{}) {
    RwRagdollDef* def = RwRagdollDefCreate();
    def->numBodies = 11;
    def->numJoints = 10;
    const RwpMatrix alongX = Rotation({0, 1, 0}, 1.5707964f);
    const RwpMatrix alongY = Rotation({1, 0, 0}, 1.5707964f);
    for (int i = 0; i < 11; ++i) {
        RwpVolume* v = &def->volumes[i];
        const bool arm = i == 3 || i == 4 || i == 7 || i == 8;
        if (i == 2) {
            RwpSphereInit(v, 0.12f);
        } else {
            const float radius = i == 0 ? 0.12f : i == 1 ? 0.13f : arm ? 0.06f : 0.08f;
            const float half = i == 0 ? 0.08f : i == 1 ? 0.1f : arm ? 0.13f : 0.15f;
            RwpCapsuleInit(v, radius, half);
            RwpVolumeSetTransform(v, (i == 0 || arm) ? &alongX : &alongY);
        }
        RwpVolumeSetFriction(v, 0.1f);
        RwpVolumeSetRestitution(v, 0.5f);
        RwRagdollBodyDef& b = def->bodies[i];
        b.mass = 0.5f;
        b.scalarInertia = 0.01f;
        b.flags = 0;
        b.params[0] = 0.1f;
        b.params[1] = 0.5f;
        def->boneIds[i] = 100 + i;
    }
    // Joint frames: the twist axis along the bone (x for arms, y for the spine and legs),
    // the same orientation on both sides so the pose starts without relative rotation.
    const RwpQuat twistAlongY = {0, 0, 0.70710678f, 0.70710678f};
    for (int j = 0; j < 10; ++j) {
        const uint16_t a = rwpRagdollJointPairs[j][0], b = rwpRagdollJointPairs[j][1];
        def->pairs[j][0] = a;
        def->pairs[j][1] = b;
        RwRagdollJointDef& jd = def->joints[j];
        const bool arm = b == 3 || b == 4 || b == 7 || b == 8;
        const RwpQuat q = arm ? RwpQuat{0, 0, 0, 1} : twistAlongY;
        const RwpV3d p = h.joints[j];
        jd.frames[0] = RwpJointFrame{q, {p.x - h.bodies[a].x, p.y - h.bodies[a].y, p.z - h.bodies[a].z}};
        jd.frames[1] = RwpJointFrame{q, {p.x - h.bodies[b].x, p.y - h.bodies[b].y, p.z - h.bodies[b].z}};
        jd.locked = rwpJOINTLINEAR;
        jd.limits1 = rwpJOINTTWIST | rwpJOINTSWING1 | rwpJOINTSWING2;
        jd.group1 = RwpJointLimits{0.0f, h.twist, h.swing, h.swing};
    }
    // Bodies of one ragdoll never collide with each other.
    for (uint32_t w = 0; w < def->mask->numWords; ++w)
        def->mask->words[w] = 0xFFFFFFFFu;
    uint32_t ids[11];
    int32_t parents[11];
    for (int i = 0; i < 11; ++i) {
        ids[i] = 100 + i;
        parents[i] = -1;
    }
    RwRagdollDefMapBodiesToBones(def, ids, parents, 11);
    return def;
}

// Bone matrices of the humanoid's pose, relative to its hierarchy frame.
inline std::vector<RwpMatrix> HumanoidPose(const Humanoid& h = Humanoid{}) {
    std::vector<RwpMatrix> bones(11);
    for (int i = 0; i < 11; ++i)
        bones[i] = Translation(h.bodies[i].x, h.bodies[i].y, h.bodies[i].z);
    return bones;
}

// A car as the game sets one up: an aggregate of four wheel spheres and the chassis box,
// the game's suspension values for a chassis of the given mass, and its torque curve.
inline RwpCarDef* MakeCarDef(float mass = 1.0f) {
    RwpCarDef* def = RwpCarDefCreate();
    RwpAggregate* aggregate = RwpAggregateCreate(5);
    RwpVolumeInitAggregate(&def->body.volume, aggregate);
    const RwpV3d rest[4] = {{0.8f, -0.5f, 1.3f}, {-0.8f, -0.5f, 1.3f}, {0.8f, -0.5f, -1.3f}, {-0.8f, -0.5f, -1.3f}};
    for (int i = 0; i < 4; ++i) {
        RwpVolume* wheel = RwpAggregateGetChild(aggregate, i);
        RwpSphereInit(wheel, 0.4f);
        RwpVolumeSetRestitution(wheel, 0.5f);
        RwpVolumeSetFriction(wheel, 0.0f);
        const RwpMatrix at = Translation(rest[i].x, rest[i].y, rest[i].z);
        RwpVolumeSetTransform(wheel, &at);
        RwpCarWheelDef& w = def->wheels[i];
        w.restPos = rest[i];
        w.radius = 0.4f;
        w.spring = mass * 5000.0f;
        w.damper = mass * 100.0f;
        w.upperTravel = 0.1f;
        w.lowerTravel = -0.3f;
    }
    RwpVolume* chassis = RwpAggregateGetChild(aggregate, 4);
    const RwpV3d dims = {0.8f, 0.3f, 2.0f};
    RwpBoxInit(chassis, &dims);
    RwpVolumeSetRestitution(chassis, 0.05f);
    RwpVolumeSetFriction(chassis, 5.0f);
    RwpAggregateUpdate(aggregate);
    RwpAggregateRelease(aggregate);
    def->body.mass = mass;
    def->body.centreOfMass = RwpV3d{0, -0.3f, 0.0f};
    def->body.flags = rwpBODYDEFINERTIATENSOR;
    def->body.inertia = RwpV3d{mass * 1.4f, mass * 1.6f, mass * 0.3f};
    def->body.inertiaOrientation = RwpQuat{0, 0, 0, 1};
    const float m = mass * 0.1f;
    const RwpTorquePoint curve[4] = {{0, 1 * m, 0}, {1000, 6 * m, 0}, {3000, 3 * m, 2 * m}, {6000, 0, 20 * m}};
    RwpCarDefSetTorqueCurve(def, curve, 4);
    def->gearChangeSpeed = 3000.0f;
    def->airDrag = 0.01f;
    return def;
}

// A car placed with its frame at (x, y, z), facing +z, in the world with all-round grip.
inline RwpCar* AddCar(Universe& u, float x, float y, float z, float mass = 1.0f) {
    RwpCarDef* def = MakeCarDef(mass);
    RwpCar* car = RwpCarCreate(def);
    RwpCarDefRelease(def);
    *RwpObjectGetBodyMatrix(car, 0) = Translation(x, y, z);
    car->rollControl = 2.0f;
    RwpCarSetGear(car, 0);
    for (RwpCarWheel& w : car->wheels)
        w.grip[0] = w.grip[1] = 2.0f;
    RwpWorldAddObject(u.world, car, -1, 0);
    return car;
}

}  // namespace physics_scenes

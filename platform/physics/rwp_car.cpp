// The car model on a Bullet chassis body. Before each step every wheel sweeps its sphere
// down its suspension travel; the suspension, drive, brake and tyre forces are worked out
// as impulses for the coming step and handed to the chassis as forces.
#include <algorithm>
#include <cmath>

#include "platform/physics/rwp_local.h"

namespace {

constexpr float kMph = 2.2369363f;
constexpr float kRpmPerRadPerSec = 60.0f / (2.0f * SIMD_PI);

btVector3 Unit(const RwpV3d& v, const btVector3& fallback) {
    btVector3 b = RwpToBt(v);
    return RwpIsFinite(v) && b.length2() > 1e-12f ? b.normalized() : fallback;
}

float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The chassis' resistance to an impulse along dir at a point offset r from its centre.
float EffectiveMass(const btRigidBody& rigid, const btVector3& r, const btVector3& dir) {
    const btVector3 rn = r.cross(dir);
    const float inv = rigid.getInvMass() + rn.dot(rigid.getInvInertiaTensorWorld() * rn);
    return inv > 0.0f ? 1.0f / inv : 0.0f;
}

}  // namespace

struct RwpCarSim {
    btSphereShape* spheres[rwpCARWHEELS] = {};
    ~RwpCarSim() {
        for (btSphereShape* s : spheres)
            delete s;
    }
};

namespace {

struct WheelSweep : btCollisionWorld::ClosestConvexResultCallback {
    const btCollisionObject* self;
    WheelSweep(const btVector3& from, const btVector3& to, const btCollisionObject* chassis)
        : ClosestConvexResultCallback(from, to), self(chassis) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (proxy->m_clientObject == self) return false;
        return ClosestConvexResultCallback::needsCollision(proxy);
    }
};

// The static volume that is water (none when null).
RwpVolume* waterVolume = nullptr;

struct WheelContact {
    bool hit;
    btVector3 point;
    btVector3 normal;    // of the ground, facing the wheel
    float compression;   // above the bottom of the travel
    float travel;        // wheel centre above its rest position, within the travel
    btVector3 r;         // contact point from the centre of mass
    btRigidBody* under;  // a body the wheel stands on, which takes the reaction
    bool water;          // the ground is the water volume
};

// Sweeps wheel i's sphere down its suspension. The sweep starts a radius above the top of
// the travel, so that a kerb edge that the wheel already reaches at the top is still
// found; past the top, the wheel stays there and the spring, pressed further, lifts the
// chassis over the obstacle.
WheelContact SweepWheel(const RwpCar& car, RwpUniverse* universe, int32_t i, const btTransform& frame,
                        const btVector3& up) {
    const RwpCarWheelDef& wd = car.def->wheels[i];
    WheelContact c{};
    c.travel = wd.lowerTravel;
    const btVector3 rest = frame * RwpToBt(wd.restPos);
    const float reach = wd.upperTravel + std::max(wd.radius, 0.0f);
    const btVector3 top = rest + up * reach;
    const btVector3 bottom = rest + up * wd.lowerTravel;
    if (!((top - bottom).length2() > 1e-12f)) return c;
    const btRigidBody& rigid = *car.body->sim->rigid;
    WheelSweep sweep(top, bottom, &rigid);
    universe->dynamics->convexSweepTest(car.sim->spheres[i], btTransform(frame.getBasis(), top),
                                        btTransform(frame.getBasis(), bottom), sweep);
    if (!sweep.hasHit()) return c;
    const float travel = reach + sweep.m_closestHitFraction * (wd.lowerTravel - reach);
    c.hit = true;
    c.point = sweep.m_hitPointWorld;
    c.under = const_cast<btRigidBody*>(btRigidBody::upcast(sweep.m_hitCollisionObject));
    if (c.under && c.under->isStaticOrKinematicObject()) c.under = nullptr;
    c.water = waterVolume && waterVolume->placed && sweep.m_hitCollisionObject == waterVolume->placed->object.get();
    c.normal = sweep.m_hitNormalWorld.dot(up) > 0.1f ? sweep.m_hitNormalWorld.normalized() : up;
    c.compression = travel - wd.lowerTravel;
    c.travel = std::min(travel, wd.upperTravel);
    return c;
}
}  // namespace

RwpCarDef* RwpCarDefCreate() {
    auto* def = new RwpCarDef{};
    def->refCount = 1;
    RwpBodyDefInit(&def->body);
    const float forward[] = {3.0f, 1.5f, 1.0f, 0.75f};
    const float reverse[] = {3.0f};
    RwpCarDefSetGears(def, forward, 4, reverse, 1, 3.0f);
    const RwpTorquePoint curve[] = {{0, 0.1f, 0}, {1000, 0.6f, 0}, {3000, 0.3f, 0.2f}, {6000, 0, 2.0f}};
    RwpCarDefSetTorqueCurve(def, curve, 4);
    def->gearChangeSpeed = 3000.0f;
    const RwpV3d f{0, 0, 1}, u{0, 1, 0}, s{1, 0, 0};
    RwpCarDefSetAxes(def, &f, &u, &s);
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpCarWheelDef& w = def->wheels[i];
        w.restPos = RwpV3d{(i & 1) ? -0.8f : 0.8f, 0.0f, (i < 2) ? 1.3f : -1.3f};
        w.radius = 0.4f;
        w.spring = 5000.0f;
        w.damper = 100.0f;
        w.upperTravel = 0.1f;
        w.lowerTravel = -0.3f;
        w.values[0] = w.values[1] = 2.0f;
    }
    def->axleWidth = 1.6f;
    def->axleOffset = 1.3f;
    def->steeringRate = 0.01f;
    def->airDrag = 0.01f;
    def->quality = 1.0f;
    return def;
}

bool RwpCarDefSetGears(RwpCarDef* def, const float* forward, int32_t numForward, const float* reverse,
                       int32_t numReverse, float finalDrive) {
    if (!def || numForward < 0 || numForward > rwpCARMAXGEARS || numReverse < 0 || numReverse > rwpCARMAXGEARS ||
        (numForward && !forward) || (numReverse && !reverse))
        return false;
    // Forward gears end at the first ratio that is zero.
    def->numForward = 0;
    for (int32_t i = 0; i < numForward && std::isfinite(forward[i]) && forward[i] > 0.0f; ++i)
        def->forwardRatios[def->numForward++] = forward[i];
    def->numReverse = 0;
    for (int32_t i = 0; i < numReverse && std::isfinite(reverse[i]) && reverse[i] > 0.0f; ++i)
        def->reverseRatios[def->numReverse++] = reverse[i];
    def->finalDrive = std::isfinite(finalDrive) ? finalDrive : 0.0f;
    return true;
}

bool RwpCarDefSetTorqueCurve(RwpCarDef* def, const RwpTorquePoint* points, int32_t count) {
    if (!def || !points || count < 1 || count > rwpCARMAXTORQUEPOINTS) return false;
    for (int32_t i = 0; i < count; ++i) {
        const RwpTorquePoint& p = points[i];
        if (!std::isfinite(p.engineSpeed) || !std::isfinite(p.torque) || !std::isfinite(p.braking)) return false;
        if (i > 0 && p.engineSpeed < points[i - 1].engineSpeed) return false;
    }
    std::copy(points, points + count, def->torque);
    def->numTorque = count;
    return true;
}

void RwpCarDefSetAxes(RwpCarDef* def, const RwpV3d* forward, const RwpV3d* up, const RwpV3d* side) {
    def->forward = *forward;
    def->up = *up;
    def->side = *side;
}

void RwpCarDefRelease(RwpCarDef* def) {
    if (!def || --def->refCount > 0) return;
    RwpVolumeRelease(&def->body.volume);
    delete def;
}

RwpCar* RwpCarCreate(RwpCarDef* def) {
    if (!def) return nullptr;
    // The chassis collides through its own volume; an aggregate's first four children are
    // the wheels, which meet the ground through the suspension instead.
    RwpBodyDef chassis = def->body;
    chassis.volume.placed = nullptr;
    RwpAggregate* body = nullptr;
    if (def->body.volume.type == rwpVOLUMEAGGREGATE && def->body.volume.aggregate &&
        def->body.volume.aggregate->numChildren > rwpCARWHEELS) {
        const RwpAggregate* all = def->body.volume.aggregate;
        body = RwpAggregateCreate(all->numChildren - rwpCARWHEELS);
        for (int32_t i = rwpCARWHEELS; i < all->numChildren; ++i) {
            RwpVolume& child = body->children[i - rwpCARWHEELS];
            child = all->children[i];
            child.hull = nullptr;
            child.aggregate = nullptr;
            child.gridVolumes = nullptr;
            child.gridTable = nullptr;
            if (child.type == rwpVOLUMECONVEX || child.type == rwpVOLUMEAGGREGATE || child.type == rwpVOLUMEGRID)
                child.type = rwpVOLUMENULL;
        }
        RwpVolumeInit(&chassis.volume);
        RwpAggregateInit(&chassis.volume, body);
        chassis.volume.friction = body->children[0].friction;
        chassis.volume.restitution = body->children[0].restitution;
    }
    RwpBody* b = RwpBodyCreate(&chassis);
    if (body) {
        RwpVolumeRelease(&chassis.volume);
        RwpAggregateRelease(body);
    }
    if (!b) return nullptr;
    b->sim->rigid->setActivationState(DISABLE_DEACTIVATION);
    auto* car = new RwpCar{};
    car->type = rwpOBJECTCAR;
    car->body = b;
    b->owner = car;
    car->def = def;
    ++def->refCount;
    car->sim = new RwpCarSim;
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        const float r = def->wheels[i].radius;
        car->sim->spheres[i] = new btSphereShape(std::isfinite(r) && r > 0.01f ? r : 0.01f);
        car->wheels[i].grip[0] = car->wheels[i].grip[1] = 2.0f;
        car->wheels[i].values[0] = def->wheels[i].values[0];
        car->wheels[i].values[1] = def->wheels[i].values[1];
        car->wheels[i].travel = def->wheels[i].lowerTravel;
    }
    return car;
}

void RwpCarDestroy(RwpCar* car) {
    if (!car) return;
    if (car->body->world) RwpWorldRemoveObject(car->body->world, car);
    RwpBodyDestroy(car->body);
    RwpCarDefRelease(car->def);
    delete car->sim;
    delete car;
}

void RwpCarSetFrames(RwpCar* car, RwpMatrix* body, RwpMatrix* const* wheels) {
    car->bodyFrame = body;
    for (int32_t i = 0; i < rwpCARWHEELS; ++i)
        car->wheelFrames[i] = wheels ? wheels[i] : nullptr;
    if (body) RwpBodySetMatrix(car->body, body);
}

void RwpCarSetSteerAngle(RwpCar* car, float degrees) { car->steerAngle = std::isfinite(degrees) ? degrees : 0.0f; }
void RwpCarSetBrakes(RwpCar* car, float amount) { car->brakes = Clamp01(amount); }
void RwpCarSetGear(RwpCar* car, int32_t gear) {
    if (gear == rwpCARGEARREVERSE || (gear >= 0 && gear < std::max(car->def->numForward, 1))) car->gear = gear;
}

float RwpCarGetSpeed(const RwpCar* car) { return RwpToBt(car->body->linearVelocity).length(); }

float RwpCarGetForwardSpeed(const RwpCar* car) {
    btTransform frame = RwpBodyFrameTransform(car->body);
    const btVector3 fwd = frame.getBasis() * Unit(car->def->forward, btVector3(0, 0, 1));
    return RwpToBt(car->body->linearVelocity).dot(fwd);
}

float RwpCarGetSpeedMph(const RwpCar* car) { return RwpCarGetForwardSpeed(car) * kMph; }

uint16_t RwpCarGetType() { return rwpOBJECTCAR; }

void RwpCarSetWaterVolume(RwpVolume* volume) {
    waterVolume = volume;
    // The level's own triangles on the water's surface are the water too.
    RwpUniverse* universe = volume && volume->placed ? volume->placed->universe : nullptr;
    if (!universe) return;
    for (RwpVolume* other : universe->volumes)
        if (other != volume) RwpTrilistMarkWaterSurface(other, volume);
}

const RwpVolume* RwpWaterVolume() { return waterVolume; }

bool RwpIsWaterContact(const btCollisionObject* object, int part, int index) {
    if (!object || !waterVolume || !waterVolume->placed) return false;
    if (waterVolume->placed->object.get() == object) return true;
    if (object->getUserIndex() == kRwpBodyTag ||
        object->getCollisionShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return false;
    const auto* volume = static_cast<const RwpVolume*>(object->getUserPointer());
    const RwpStaticVolume* placed = RwpTrilistData(volume);
    if (!placed || placed->markedWater != waterVolume || part < 0 || size_t(part) >= placed->waterSurface.size())
        return false;
    const std::vector<uint8_t>& marks = placed->waterSurface[size_t(part)];
    return index >= 0 && size_t(index) < marks.size() && marks[size_t(index)];
}

namespace {

// Torque and engine braking at an engine speed, linear between the curve's points.
void CurveAt(const RwpCarDef& def, float rpm, float* torque, float* braking) {
    *torque = *braking = 0.0f;
    if (def.numTorque < 1) return;
    const RwpTorquePoint* p = def.torque;
    if (rpm <= p[0].engineSpeed) {
        *torque = p[0].torque;
        *braking = p[0].braking;
        return;
    }
    for (int32_t i = 1; i < def.numTorque; ++i) {
        if (rpm <= p[i].engineSpeed) {
            const float span = p[i].engineSpeed - p[i - 1].engineSpeed;
            const float t = span > 0.0f ? (rpm - p[i - 1].engineSpeed) / span : 1.0f;
            *torque = p[i - 1].torque + t * (p[i].torque - p[i - 1].torque);
            *braking = p[i - 1].braking + t * (p[i].braking - p[i - 1].braking);
            return;
        }
    }
    *torque = p[def.numTorque - 1].torque;
    *braking = p[def.numTorque - 1].braking;
}

float GearRatio(const RwpCar& car) {
    const RwpCarDef& def = *car.def;
    if (car.gear == rwpCARGEARREVERSE) return def.numReverse ? -def.reverseRatios[0] : 0.0f;
    if (car.gear >= 0 && car.gear < def.numForward) return def.forwardRatios[car.gear];
    return 0.0f;
}

}  // namespace

void RwpCarPreStepSim(RwpCar* car, RwpUniverse* universe, float dt) {
    RwpBody* body = car->body;
    if (body->sim->kinematic || !body->sim->inDynamics) return;
    const RwpCarDef& def = *car->def;
    btRigidBody& rigid = *body->sim->rigid;
    const btTransform frame = RwpBodyFrameTransform(body);
    const btMatrix3x3& basis = frame.getBasis();
    const btVector3 fwd = basis * Unit(def.forward, btVector3(0, 0, 1));
    const btVector3 up = basis * Unit(def.up, btVector3(0, 1, 0));
    const btVector3 side = basis * Unit(def.side, btVector3(1, 0, 0));
    const btVector3 com = rigid.getCenterOfMassPosition();
    const btVector3 v = rigid.getLinearVelocity();
    const btVector3 w = rigid.getAngularVelocity();
    const float forwardSpeed = v.dot(fwd);

    // Engine speed follows the driven (back) wheels' rolling speed through the gears;
    // the gearbox changes up past the change speed and down when the lower gear would
    // still run below seven tenths of it.
    const float meanRadius = 0.5f * (def.wheels[2].radius + def.wheels[3].radius);
    auto engineSpeedIn = [&](float ratio) {
        return meanRadius > 0.0f ? std::fabs(forwardSpeed / meanRadius * ratio * def.finalDrive) * kRpmPerRadPerSec
                                 : 0.0f;
    };
    if (car->gear >= 0 && def.numForward > 0) {
        car->gear = std::min(car->gear, def.numForward - 1);
        if (car->gear + 1 < def.numForward && engineSpeedIn(def.forwardRatios[car->gear]) > def.gearChangeSpeed)
            ++car->gear;
        else if (car->gear > 0 && engineSpeedIn(def.forwardRatios[car->gear - 1]) < 0.7f * def.gearChangeSpeed)
            --car->gear;
    }
    const float ratio = GearRatio(*car);
    car->reverse = car->gear == rwpCARGEARREVERSE ? 1 : 0;
    const float maxRpm = def.numTorque ? def.torque[def.numTorque - 1].engineSpeed : 0.0f;
    car->engineSpeed = std::min(engineSpeedIn(std::fabs(ratio)), maxRpm > 0.0f ? maxRpm : 1e9f);
    float torque, braking;
    CurveAt(def, car->engineSpeed, &torque, &braking);
    const float throttle = Clamp01(car->throttle);
    const float brakes = Clamp01(car->brakes);

    // Suspension: every wheel sweeps its sphere from above the top of its travel down.
    WheelContact contacts[rwpCARWHEELS];
    int32_t inContact = 0;
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        WheelContact& c = contacts[i];
        RwpCarWheel& wheel = car->wheels[i];
        c = SweepWheel(*car, universe, i, frame, up);
        if (c.hit) {
            c.r = c.point - com;
            ++inContact;
        }
        wheel.contact = c.hit ? std::max(c.compression, 1e-6f) : 0.0f;
        if (!c.hit) wheel.noContact = 1;
        if (c.water) wheel.water = 1;
        wheel.skid = 0;
    }
    if (!inContact) car->airborne = 1;

    int32_t drivenInContact = 0;
    for (int32_t i = 2; i < rwpCARWHEELS; ++i)
        drivenInContact += contacts[i].hit ? 1 : 0;
    btVector3 force(0, 0, 0), torqueSum(0, 0, 0);
    const float steer = car->steerAngle * SIMD_PI / 180.0f;
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        const WheelContact& c = contacts[i];
        if (!c.hit) continue;
        const RwpCarWheelDef& wd = def.wheels[i];
        RwpCarWheel& wheel = car->wheels[i];
        const btVector3 hard = frame * RwpToBt(wd.restPos) - com;
        // Spring and damper, solved implicitly for the wheel's share of the chassis so that
        // stiff springs stay stable at the game's step.
        const float share = EffectiveMass(rigid, hard, up) / float(inContact);
        const float vUp = (v + w.cross(hard)).dot(up);
        const float k = std::max(wd.spring, 0.0f), cd = std::max(wd.damper, 0.0f);
        float load = share > 0.0f
                         ? dt * (k * c.compression - (cd + k * dt) * vUp) / (1.0f + (cd * dt + k * dt * dt) / share)
                         : 0.0f;
        load = std::max(load, 0.0f);  // impulse over the step
        // The ground pushes back along its normal: level ground holds the chassis up
        // whatever its pitch, a kerb edge also pushes the wheel back.
        force += c.normal * (load / dt);
        torqueSum += hard.cross(c.normal * (load / dt));

        // Tyre: the wheel's own axes, the front pair turned by the steering.
        btVector3 wfwd = fwd, wside = side;
        if (i < 2 && steer != 0.0f) {
            wfwd = fwd.rotate(up, steer);
            wside = side.rotate(up, steer);
        }
        const btVector3 vp = v + w.cross(c.r);
        const float vLong = vp.dot(wfwd), vLat = vp.dot(wside);
        const float q = std::isfinite(def.quality) ? def.quality : 1.0f;
        const float limitLong = std::max(wheel.grip[0], 0.0f) * load;
        const float limitLat = std::max(wheel.grip[1] * q, 0.0f) * load;
        float jLong = 0.0f;
        if (i >= 2 && drivenInContact > 0 && wd.radius > 0.0f) {
            const float driveTorque = throttle * torque * ratio * def.finalDrive;
            jLong += driveTorque / wd.radius / float(drivenInContact) * dt;
            if (throttle == 0.0f && ratio != 0.0f && vLong != 0.0f) {
                const float engineBrake =
                    braking * std::fabs(ratio) * def.finalDrive / wd.radius / float(drivenInContact);
                jLong -= std::copysign(std::min(engineBrake * dt, std::fabs(vLong) * share), vLong);
            }
        }
        if (brakes > 0.0f) jLong -= brakes * EffectiveMass(rigid, c.r, wfwd) / float(inContact) * vLong;
        float jLat = -EffectiveMass(rigid, c.r, wside) / float(inContact) * vLat;
        if (std::fabs(jLong) > limitLong) {
            jLong = std::copysign(limitLong, jLong);
            wheel.skid = 1;
        }
        if (std::fabs(jLat) > limitLat) {
            jLat = std::copysign(limitLat, jLat);
            wheel.skid = 1;
        }
        const btVector3 f = (wfwd * jLong + wside * jLat) / dt;
        force += f;
        torqueSum += c.r.cross(f);
        // What the wheel stands on is pushed back: a body run over is pressed down.
        if (c.under) {
            c.under->activate(true);
            c.under->applyForce(-(f + c.normal * (load / dt)), c.point - c.under->getCenterOfMassPosition());
        }
        wheel.spinRate = wd.radius > 0.0f ? vLong / wd.radius : 0.0f;
    }
    // Air drag against the motion, down force with the square of the speed.
    const float speed2 = v.length2();
    if (speed2 > 0.0f && std::isfinite(def.airDrag)) force -= v * (std::fabs(def.airDrag) * std::sqrt(speed2));
    if (std::isfinite(def.downForce)) force -= up * (def.downForce * speed2);
    if (RwpIsFinite(RwpFromBt(force)) && RwpIsFinite(RwpFromBt(torqueSum))) {
        rigid.applyCentralForce(force);
        rigid.applyTorque(torqueSum);
    }
    // Roll control damps the chassis' roll about its forward axis.
    if (std::isfinite(car->rollControl) && car->rollControl > 0.0f) {
        const float roll = w.dot(fwd);
        rigid.setAngularVelocity(w - fwd * (roll * (1.0f - std::exp(-car->rollControl * dt))));
    }
    rigid.activate(true);
    (void)universe;
}

void RwpCarPostStepSim(RwpCar* car, RwpUniverse* universe, float dt) {
    const RwpCarDef& def = *car->def;
    // The wheels are placed where they touch the ground at the step's end.
    const bool live = !car->body->sim->kinematic && car->body->sim->inDynamics;
    const btTransform frame = RwpBodyFrameTransform(car->body);
    const btVector3 worldUp = frame.getBasis() * Unit(def.up, btVector3(0, 1, 0));
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpCarWheel& wheel = car->wheels[i];
        if (live) wheel.travel = SweepWheel(*car, universe, i, frame, worldUp).travel;
        wheel.spin = std::fmod(wheel.spin + wheel.spinRate * dt, 2.0f * SIMD_PI);
        RwpMatrix* m = car->wheelFrames[i];
        if (!m) continue;
        // Wheel frames live in the body frame: steered about up, turned about the axle.
        const btVector3 up = Unit(def.up, btVector3(0, 1, 0));
        const btVector3 side = Unit(def.side, btVector3(1, 0, 0));
        btQuaternion turn(side, wheel.spin);
        if (i < 2) turn = btQuaternion(up, car->steerAngle * SIMD_PI / 180.0f) * turn;
        const btTransform t(turn, RwpToBt(def.wheels[i].restPos) + up * wheel.travel);
        RwpTransformToMatrix(t, m);
    }
}

// The car model: a chassis body carried by four wheels. Each step a wheel sweeps its
// sphere down its suspension travel, a spring and damper push the chassis up, and the
// tyre turns engine torque, brakes and sideways slip into forces limited by its grip.
// The gearbox changes up and down by engine speed.
#pragma once

#include <cstdint>

#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_math.h"
#include "platform/physics/rwp_volume.h"

enum : int32_t {
    rwpCARWHEELS = 4,  // left front, right front, left back, right back
    rwpCARMAXGEARS = 10,
    rwpCARMAXTORQUEPOINTS = 8,
    rwpCARGEARREVERSE = -1,
};

struct RwpTorquePoint {
    float engineSpeed;  // revolutions per minute
    float torque;
    float braking;  // engine braking torque with the throttle closed
};

struct RwpCarWheelDef {
    RwpV3d restPos;  // wheel centre at rest, in the chassis frame
    float radius;
    float spring;  // per unit of compression
    float damper;
    float upperTravel;  // above restPos
    float lowerTravel;  // below restPos (negative)
    float values[2];
};

struct RwpCarDef {
    int32_t refCount;
    RwpBodyDef body;  // chassis shape and mass properties
    float forwardRatios[rwpCARMAXGEARS];
    int32_t numForward;
    float reverseRatios[rwpCARMAXGEARS];
    int32_t numReverse;
    float finalDrive;
    RwpTorquePoint torque[rwpCARMAXTORQUEPOINTS];
    int32_t numTorque;
    float gearChangeSpeed;  // engine speed for changing up
    RwpV3d forward;
    RwpV3d up;
    RwpV3d side;
    RwpCarWheelDef wheels[rwpCARWHEELS];
    float axleWidth;
    float axleOffset;
    float steeringRate;
    float airDrag;
    float downForce;
    float quality;
};

struct RwpCarWheel {
    float grip[2];  // longitudinal, lateral: largest force per unit of load
    float values[2];
    float contact;       // compression, 0 when the wheel is off the ground
    uint32_t skid;       // 1 while the tyre slides
    float spin;          // angle of the wheel about its axle
    uint32_t water;      // set when the wheel touched water; cleared by the caller
    uint32_t noContact;  // set by a step in which the wheel found no ground
    float travel;        // wheel centre above restPos
    float spinRate;
};

struct RwpCarSim;

struct RwpCar {
    uint16_t type;  // rwpOBJECTCAR
    uint16_t pad;
    uint32_t flags;
    RwpBody* body;  // the chassis
    RwpCarDef* def;
    uint32_t flagA;
    uint32_t flagB;
    float rollControl;  // damping of the chassis' roll rate per second
    float throttle;     // 0 to 1, written directly
    float brakes;
    float steerAngle;  // degrees
    int32_t gear;      // forward gear index, or rwpCARGEARREVERSE
    float engineSpeed;
    uint32_t reverse;
    uint32_t airborne;  // set by a step in which no wheel found ground
    RwpCarWheel wheels[rwpCARWHEELS];
    RwpMatrix* bodyFrame;
    RwpMatrix* wheelFrames[rwpCARWHEELS];  // relative to the body frame
    RwpCarSim* sim;
};

RwpCarDef* RwpCarDefCreate();
bool RwpCarDefSetGears(RwpCarDef* def, const float* forward, int32_t numForward, const float* reverse,
                       int32_t numReverse, float finalDrive);
bool RwpCarDefSetTorqueCurve(RwpCarDef* def, const RwpTorquePoint* points, int32_t count);
void RwpCarDefSetAxes(RwpCarDef* def, const RwpV3d* forward, const RwpV3d* up, const RwpV3d* side);
void RwpCarDefRelease(RwpCarDef* def);

// The car keeps a reference on its definition; a later change to the definition's torque
// curve acts from the next step.
RwpCar* RwpCarCreate(RwpCarDef* def);
void RwpCarDestroy(RwpCar* car);
void RwpCarSetFrames(RwpCar* car, RwpMatrix* body, RwpMatrix* const* wheels);
void RwpCarSetSteerAngle(RwpCar* car, float degrees);
void RwpCarSetBrakes(RwpCar* car, float amount);
void RwpCarSetGear(RwpCar* car, int32_t gear);
float RwpCarGetSpeed(const RwpCar* car);         // units per second
float RwpCarGetForwardSpeed(const RwpCar* car);  // signed, along the forward axis
float RwpCarGetSpeedMph(const RwpCar* car);      // signed forward speed in miles per hour
uint16_t RwpCarGetType();
// The static volume that is water: a wheel standing on it sets its water report.
void RwpCarSetWaterVolume(RwpVolume* volume);
